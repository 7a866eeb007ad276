/*
 * Runs scripted sessions on the CAN 1 page, one per data row. A row pairs the engine's arguments
 * and a locale with a list of text steps. The steps act on widgets by object name, press Apply,
 * reconnect, and compare the page and the device with expected values. The test function only sets
 * the locale and hands the rest to a CanPageScript, which is made anew for each row. Step order
 * matters, since a check sees the state left by the steps before it.
 */
#include "canpagescript.h"
#include "testregistry.h"

#include <QLocale>
#include <QtTest>

#include <memory>

using CanPageScriptSupport::CanPageScript;

// A user's choices on the CAN 1 page against our engine's devices: what
// the page shows after Apply and after a reconnect, and what the device
// itself answers, equal what the user chose (steps: canpagescript.h).
class DeviceConfigCanChoicesEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not once per function, so no row
    // inherits the script object of the row before. cleanup also runs after a failed or skipped
    // row.
    void init() { m_script = std::make_unique<CanPageScript>(); }
    void cleanup() { m_script.reset(); }
    void choicesReadBack_data();
    void choicesReadBack();

private:
    std::unique_ptr<CanPageScript> m_script;
};

void DeviceConfigCanChoicesEngineTest::choicesReadBack_data()
{
    // The column names and types must match the QFETCH calls in choicesReadBack, which look them
    // up by name at run time.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("locale"); // empty: the C locale
    QTest::addColumn<QStringList>("steps");
    const QStringList pelmo;
    const QStringList talmor{QStringLiteral("--family"), QStringLiteral("TALMOR")};
    // The engine is told to leave the fd queries unanswered. The rows using this list then expect
    // the same as for a device with no CAN FD: the group is hidden and the device reports fd=none.
    const QStringList talmorWithoutFd = talmor + QStringList{QStringLiteral("--silent-queries"), QStringLiteral("fd")};

    // In "device timing=0@500000" the part after @ is the bit rate. The leading figure is 0 in the
    // rows that end on a predefined rate and 1 after a customised timing was applied.
    QTest::newRow("PELMO: the rate as read, no CAN FD")
        << pelmo << QString()
        << QStringList{"page canFreq1=500 kBaud", "page cbCan1BtRate=500000", "shown gpFdEnable1=no",
                       "device code=c939", "device timing=0@500000", "device fd=none", "reconnect",
                       "page canFreq1=500 kBaud", "page cbCan1BtRate=500000", "shown gpFdEnable1=no"};
    QTest::newRow("TALMOR: the factory timing gives its rate at 40 MHz")
        << talmor << QString()
        << QStringList{"page canFreq1=500 kBaud", "page cbCan1BtRate=500000", "shown gpFdEnable1=yes",
                       "device timing=0@500000", "device fd=0 0", "click rbCan1StdRateCtv",
                       "page cbCan1BtRate=500000", "page leCan1BtSpt=85.0", "warned 0"};
    QTest::newRow("TALMOR without CAN FD answers: the rate as read")
        << talmorWithoutFd << QString()
        << QStringList{"page canFreq1=500 kBaud", "page cbCan1BtRate=500000", "shown gpFdEnable1=no",
                       "device timing=0@500000", "device fd=none"};
    QTest::newRow("TALMOR without CAN FD answers: 250 kBaud applied")
        << talmorWithoutFd << QString()
        << QStringList{"pick canFreq1=250 kBaud", "apply", "page canFreq1=250 kBaud", "page cbCan1BtRate=250000",
                       "device timing=0@250000", "reconnect", "page canFreq1=250 kBaud",
                       "device timing=0@250000", "warned 0"};
    // The fd pair is CAN FD first, bit rate switching second. Both on reads 1 1; unchecking the
    // group alone reads 0 1, so the switching flag must survive turning CAN FD off.
    QTest::newRow("TALMOR: CAN FD on, then off")
        << talmor << QString()
        << QStringList{"check gpFdEnable1=on", "check fdBrsEnable1=on", "pick fdDataFreq1=4 MBaud", "apply",
                       "page gpFdEnable1=on", "page fdBrsEnable1=on", "page fdDataFreq1=4 MBaud", "device fd=1 1",
                       "reconnect", "page gpFdEnable1=on", "page fdDataFreq1=4 MBaud", "device fd=1 1",
                       "check gpFdEnable1=off", "apply", "page gpFdEnable1=off", "device fd=0 1", "reconnect",
                       "page gpFdEnable1=off", "device fd=0 1", "warned 0"};
    // The way back picks 250 kBaud, not the 500 kBaud used before, so a customised timing left in
    // place would show: the device must go from 1@500000 to 0@250000.
    QTest::newRow("PELMO: predefined, customised, predefined")
        << pelmo << QString()
        << QStringList{"click rbCan1StdRateCtv", "type leCan1BtSpt=80.0", "getlist on_btnCan1BtList_clicked 0",
                       "apply", "page rbCan1StdRateCtv=on", "page cbCan1BtRate=500000", "page leCan1BtPrs=6",
                       "device timing=1@500000", "click rbCan1StdRatePdv", "pick canFreq1=250 kBaud", "apply",
                       "page rbCan1StdRatePdv=on", "page canFreq1=250 kBaud", "page cbCan1BtRate=250000",
                       "device code=ce3e", "device timing=0@250000", "reconnect", "page rbCan1StdRatePdv=on",
                       "page canFreq1=250 kBaud", "device timing=0@250000", "warned 0"};
    QTest::newRow("TALMOR: predefined, customised, predefined")
        << talmor << QString()
        << QStringList{"click rbCan1StdRateCtv", "type leCan1BtSpt=87.5", "getlist on_btnCan1BtList_clicked 0",
                       "apply", "page rbCan1StdRateCtv=on", "page cbCan1BtRate=500000", "page leCan1BtPrs=6",
                       "device timing=1@500000", "click rbCan1StdRatePdv", "pick canFreq1=250 kBaud", "apply",
                       "page rbCan1StdRatePdv=on", "page canFreq1=250 kBaud", "page cbCan1BtRate=250000",
                       "device timing=0@250000", "reconnect", "page rbCan1StdRatePdv=on",
                       "page canFreq1=250 kBaud", "warned 0"};
    // The sample point is typed with the locale's decimal comma, yet the page shows it with a
    // point afterwards. The device gives it in tenths of a percent, so 80,0 typed is 80.0 on the
    // page and 800 on the device.
    QTest::newRow("PELMO: a sample point typed in French")
        << pelmo << QStringLiteral("fr_FR")
        << QStringList{"click rbCan1StdRateCtv", "type leCan1BtSpt=80,0", "getlist on_btnCan1BtList_clicked 1",
                       "apply", "page leCan1BtSpt=80.0", "page leCan1BtBrp=15", "device sample=800",
                       "device timing=1@500000", "reconnect", "page leCan1BtSpt=80.0", "device sample=800",
                       "warned 0"};
    QTest::newRow("TALMOR: a sample point typed in German")
        << talmor << QStringLiteral("de_DE")
        << QStringList{"click rbCan1StdRateCtv", "type leCan1BtSpt=87,5", "getlist on_btnCan1BtList_clicked 0",
                       "apply", "page leCan1BtSpt=87.5", "device sample=875", "device timing=1@500000", "reconnect",
                       "page leCan1BtSpt=87.5", "device sample=875", "warned 0"};
    // Letters leave the field empty. Apply must then warn once and leave the device at its
    // predefined 500000 with sample 733, that is 73.3 %.
    QTest::newRow("PELMO: a sample point of no number is never written")
        << pelmo << QStringLiteral("de_DE")
        << QStringList{"click rbCan1StdRateCtv", "type leCan1BtSpt=abc", "page leCan1BtSpt=", "apply", "warned 1",
                       "device timing=0@500000", "device sample=733"};
}

void DeviceConfigCanChoicesEngineTest::choicesReadBack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, locale);
    QFETCH(QStringList, steps);
    if (!locale.isEmpty()) {
        const QLocale chosen(locale);
        // QLocale falls back to another locale when it has no data for the requested one, so the
        // name is compared to notice that. The skip ends this row only; the other rows still run.
        if (chosen.name() != locale)
            QSKIP(qPrintable(QStringLiteral("the %1 locale is not available").arg(locale)));
        // Set before run, so that QLocale objects default-constructed from there on use the comma
        // or point the row's steps were written for.
        QLocale::setDefault(chosen);
    }
    m_script->run(arguments, steps);
}

CORVANE_TEST_CLASS(DeviceConfigCanChoicesEngineTest);

#include "tst_deviceconfig_can_choices_engine.moc"
