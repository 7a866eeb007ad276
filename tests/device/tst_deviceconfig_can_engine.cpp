/*
 * Drives the real device configuration dialog against a running engine, widget by widget, for two
 * device families. Both tests go through withDialog, which waits until the CAN 1 page has been
 * filled from the device before the test body touches it. A body then changes the page, calls the
 * dialog's slots by name, waits for the page to fill again and compares it with what was chosen.
 * Screenshots are saved at the main stages.
 */
#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <devicedialogs/bittimingdialog.h>
#include <device/busengine.h>
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::restorePhases;
using DeviceConfigRigSupport::saveShot;
using DeviceConfigRigSupport::withEngineDialog;

namespace {

// Milliseconds, and an upper limit only: the waiting macros poll while events are processed and go
// on as soon as the condition holds.
constexpr int kTimeout = 30000;

// Has to agree with the --family argument given beside it: {48, true} goes with TALMOR, {32,
// false} with PELMO.
struct Family
{
    quint8 code;
    bool fd;
};

} // namespace

// The CAN pages against our engine: what Apply writes, the next query
// cycle reads back.
class DeviceConfigCanEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test, also after one that failed halfway, so the restoring does not depend
    // on a test reaching its end.
    void cleanup();
    void family48CustomisedTimingReadsBack();
    void family32PredefinedRateReadsBack();

private:
    // Starts the engine with the arguments, connects a project and opens
    // the dialog on the filled pages; the body runs inside.
    void withDialog(const QStringList &arguments, Family family, const std::function<void(DeviceConfig &)> &body);
};

void DeviceConfigCanEngineTest::cleanup()
{
    restorePhases();
}

void DeviceConfigCanEngineTest::withDialog(const QStringList &arguments, Family family,
                                           const std::function<void(DeviceConfig &)> &body)
{
    withEngineDialog(family.code, family.fd, arguments, [&](IProject &, DeviceConfig &dialog) {
        dialog.refreshForDevice();
        // On a timeout the macro returns from this lambda, so the body never runs on a page that
        // has not been filled.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
        body(dialog);
    });
}

void DeviceConfigCanEngineTest::family48CustomisedTimingReadsBack()
{
    withDialog({QStringLiteral("--family"), QStringLiteral("TALMOR")}, {48, true}, [this](DeviceConfig &dialog) {
        auto w = [&dialog](const char *name) { return dialog.findChild<QWidget *>(QLatin1String(name)); };
        auto text = [&dialog](const char *name) {
            return dialog.findChild<QLineEdit *>(QLatin1String(name))->text();
        };
        QVERIFY(qobject_cast<QCheckBox *>(w("cbCAN1Enable"))->isChecked());
        auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        // The page is found by its position in pageNames, which therefore has to list the pages in
        // the order of the stacked widget.
        stack->setCurrentIndex(DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 1")));
        dialog.resize(900, 760);
        saveShot(&dialog, QStringLiteral("can1_family48_read"));

        qobject_cast<QGroupBox *>(w("gpFdEnable1"))->setChecked(true);
        qobject_cast<QCheckBox *>(w("fdBrsEnable1"))->setChecked(true);
        // click() emits clicked as a user's press would; setChecked() would only emit toggled.
        qobject_cast<QRadioButton *>(w("rbCan1StdRateCtv"))->click();
        qobject_cast<QComboBox *>(w("cbCan1BtRate"))->setCurrentText(QStringLiteral("500000"));
        dialog.findChild<QLineEdit *>(QStringLiteral("leCan1BtSpt"))->setText(QStringLiteral("87.5"));

        // The candidate dialog: with FD on, the arbitration set offers two
        // splits; the second is the classic one.
        int rows = 0;
        // The slot invoked below blocks in the modal candidate dialog, so the timer must be
        // started first; it fires inside that dialog's event loop. If no such dialog is active,
        // rows stays 0 and the comparison after the call fails. The double click on row 1 takes
        // the second candidate.
        QTimer::singleShot(0, this, [&rows] {
            auto *candidates = qobject_cast<BitTimingDialog *>(QApplication::activeModalWidget());
            if (!candidates)
                return;
            rows = candidates->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount();
            saveShot(candidates, QStringLiteral("bittimingdialog_family48"));
            QMetaObject::invokeMethod(candidates, "on_tableWidget_cellDoubleClicked", Q_ARG(int, 1), Q_ARG(int, 0));
        });
        // invokeMethod finds the slot by its name and returns false if there is none, so a renamed
        // slot fails here instead of being passed over.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnCan1BtList_clicked"));
        QCOMPARE(rows, 2);
        QCOMPARE(text("leCan1BtPrs"), QStringLiteral("6"));
        saveShot(&dialog, QStringLiteral("can1_family48_chosen"));

        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
        // Apply must drop the filled flag at once. Otherwise the wait below would succeed on the
        // old contents and the comparisons would check the typed values, not those read back.
        QVERIFY(!dialog.pageFilled(DeviceConfig::FilledCan1));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);

        QVERIFY(qobject_cast<QRadioButton *>(w("rbCan1StdRateCtv"))->isChecked());
        QCOMPARE(qobject_cast<QComboBox *>(w("cbCan1BtRate"))->currentText(), QStringLiteral("500000"));
        QCOMPARE(text("leCan1BtSpt"), QStringLiteral("87.5"));
        const QStringList segments{text("leCan1BtPrs"), text("leCan1BtPs1"), text("leCan1BtPs2"),
                                   text("leCan1BtSjw"), text("leCan1BtBrp")};
        // Worked through: one sync quantum plus 6, 7 and 2 make 16 quanta. With prescaler 5 a bit
        // takes 80 clocks, which at 40 MHz is 500000 bit/s. The sample point lies after 1 + 6 + 7
        // = 14 of the 16 quanta, which is 87.5 %.
        QCOMPARE(segments, (QStringList{"6", "7", "2", "2", "5"}));
        QVERIFY(qobject_cast<QGroupBox *>(w("gpFdEnable1"))->isChecked());
        QVERIFY(qobject_cast<QCheckBox *>(w("fdBrsEnable1"))->isChecked());
        QVERIFY(w("gpCan1BtConfig")->isEnabled());
        // CAN 2 was left as it was.
        QVERIFY(qobject_cast<QRadioButton *>(w("rbCan2StdRatePdv"))->isChecked());
        // CAN FD was switched on for CAN 1 only, so a mix-up of the two channels when writing or
        // reading would show here.
        QVERIFY(!qobject_cast<QGroupBox *>(w("gpFdEnable2"))->isChecked());
        saveShot(&dialog, QStringLiteral("can1_family48_reloaded"));
        stack->setCurrentIndex(DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 2")));
        saveShot(&dialog, QStringLiteral("can2_family48"));
    });
}

void DeviceConfigCanEngineTest::family32PredefinedRateReadsBack()
{
    withDialog({QStringLiteral("--family"), QStringLiteral("PELMO"), QStringLiteral("--silent-queries"),
                QStringLiteral("fd")},
               {32, false}, [](DeviceConfig &dialog) {
                   auto *freq = dialog.findChild<QComboBox *>(QStringLiteral("canFreq1"));
                   auto *rate = dialog.findChild<QComboBox *>(QStringLiteral("cbCan1BtRate"));
                   auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
                   // The page has to be the current one before the visibility check below: a
                   // stacked widget hides its other pages, and the group box would then count as
                   // hidden whatever the family.
                   stack->setCurrentIndex(DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 1")));
                   dialog.resize(900, 760);
                   // The engine's factory rate is the classic 500 kBaud row.
                   QCOMPARE(freq->currentText(), QStringLiteral("500 kBaud"));
                   QCOMPARE(rate->currentText(), QStringLiteral("500000"));
                   // isVisibleTo asks whether the box would show if the dialog were shown, so the
                   // answer does not depend on the dialog being on screen.
                   QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("gpFdEnable1"))->isVisibleTo(&dialog));
                   saveShot(&dialog, QStringLiteral("can1_family32_read"));

                   freq->setCurrentIndex(freq->findText(QStringLiteral("250 kBaud")));
                   // Changing the index in code does not emit activated, which a combo box sends
                   // for a user's choice only, so the slot is called by hand with the new index.
                   QVERIFY(QMetaObject::invokeMethod(&dialog, "on_canFreq1_activated", Q_ARG(int, freq->currentIndex())));
                   QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"));
                   QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
                   freq->setCurrentIndex(0); // the read-back must set it
                   // Refresh starts another query cycle, so the values compared below come from
                   // the device and not from the choice made above. This only proves something
                   // while row 0 is a rate other than 250 kBaud.
                   QVERIFY(QMetaObject::invokeMethod(&dialog, "on_btnRefresh_clicked"));
                   QTRY_VERIFY_WITH_TIMEOUT(dialog.pageFilled(DeviceConfig::FilledCan1), kTimeout);
                   QCOMPARE(freq->currentText(), QStringLiteral("250 kBaud"));
                   // The predefined choice must also reach the customised timing fields: the rate
                   // box and the prescaler follow the 250 kBaud row, though neither was touched
                   // here.
                   QCOMPARE(rate->currentText(), QStringLiteral("250000"));
                   QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("leCan1BtBrp"))->text(), QStringLiteral("15"));
                   saveShot(&dialog, QStringLiteral("can1_family32_reloaded"));
                   stack->setCurrentIndex(DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 2")));
                   saveShot(&dialog, QStringLiteral("can2_family32"));
               });
}

CORVANE_TEST_CLASS(DeviceConfigCanEngineTest);

#include "tst_deviceconfig_can_engine.moc"
