#include "busenginetestsupport.h"
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <device/canbittimingcal.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <devicedialogs/bittimingdialog.h>
#include <devicedialogs/connectdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <project/iproject.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::demoProject;
using DeviceConfigRigSupport::linkToEngine;

namespace {

constexpr int kTimeout = 30000;

// What the device answers about CAN 1, by its own replies: "code" the rate
// code, "timing" the nominal timing's mode and the rate its segments give
// at the family's clock, "sample" its sample point, "fd" its CAN FD enable
// and bit rate switch ("none" when it does not answer the query).
struct DeviceAnswers
{
    QMap<QString, QString> values;
    QString problem; // the timing's stated rate is not the one it gives
};

DeviceAnswers askDevice(IProject &project)
{
    using F = XCmdFrame;
    QList<QByteArray> got;
    bool done = false;
    {
        QObject sink;
        QObject::connect(&project, &Project::halCmdFrameResponse, &sink, [&](const QByteArray &pdu) {
            if (done)
                return;
            if (XCmdFrame(pdu).responseType() == CmdResponseVersion)
                done = true;
            else
                got << pdu;
        });
        // The version query comes last: its answer closes the others'.
        for (const QByteArray &query : {F::buildCanCmdGetBaudRate(0), F::buildCanCmdGetBitTiming(0),
                                        F::buildCanCmdGetFdOptions(0), F::buildDeviceCmdGetVersion()})
            project.sendRawData(query);
        done = QTest::qWaitFor([&done] { return done; }, kTimeout);
    }
    DeviceAnswers answers;
    if (!done) {
        answers.problem = QStringLiteral("the device did not answer");
        return answers;
    }
    answers.values.insert(QStringLiteral("fd"), QStringLiteral("none"));
    for (const QByteArray &pdu : qAsConst(got)) {
        const XCmdFrame frame(pdu);
        quint8 header = 0;
        int busId = 0;
        switch (frame.responseType()) {
        case CmdResponseCanBaudRate: {
            quint16 code = 0;
            if (frame.parseCmdResponseCanGetBaudRate(header, busId, code) == 0 && busId == 0)
                answers.values.insert(QStringLiteral("code"), QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')));
            break;
        }
        case CmdResponseCanFdOptions: {
            quint8 enable = 0, brs = 0, arbitration = 0, data = 0;
            if (frame.parseCmdResponseCanGetFdOptions(header, busId, enable, brs, arbitration, data) == 0 && busId == 0)
                answers.values.insert(QStringLiteral("fd"), QStringLiteral("%1 %2").arg(enable).arg(brs));
            break;
        }
        case CmdResponseCanBitTiming: {
            quint8 mode = 0, prs = 0, ps1 = 0, ps2 = 0, sjw = 0, div8 = 0, reserved = 0;
            quint16 brp = 0, samplePoint = 0;
            quint32 stated = 0;
            if (frame.parseCmdResponseCanGetBitTiming(header, busId, mode, prs, ps1, ps2, brp, sjw, stated,
                                                      samplePoint, div8, reserved)
                    != 0
                || busId != 0)
                break;
            quint32 computedSample = 0;
            quint32 rate = 0;
            if (!canBitRateFromSegments(prs, ps1, ps2, brp, computedSample, rate)) {
                answers.problem = QStringLiteral("no rate from the timing %1/%2/%3/%4").arg(prs).arg(ps1).arg(ps2).arg(brp);
                break;
            }
            if (div8)
                rate /= 8;
            if (rate != stated)
                answers.problem = QStringLiteral("the timing %1/%2/%3 prescaler %4 gives %5 bit/s, it says %6")
                                      .arg(prs).arg(ps1).arg(ps2).arg(brp).arg(rate).arg(stated);
            answers.values.insert(QStringLiteral("timing"), QStringLiteral("%1@%2").arg(mode).arg(rate));
            answers.values.insert(QStringLiteral("sample"), QString::number(samplePoint));
            break;
        }
        default:
            break;
        }
    }
    return answers;
}

} // namespace

// A user's choices on the CAN 1 page against our engine's devices: what
// the page shows after Apply and after a reconnect, and what the device
// itself answers, equal what the user chose. Each row is a script of user
// steps and checks:
//   click B            a button (radio buttons: the rate modes)
//   pick C=item        an item of a combo box, as the user activates it
//   check G=on|off     a check box or a checkable group box
//   type E=text        keystrokes into a line edit after clearing it
//   getlist S row      "GetList" (the slot S) and a double click on a row
//   apply              Apply, then the read-back that follows
//   reconnect          the device closed and opened again through the connect
//                      dialog, then Device > Configuration opened again
//   page W=value       what a widget shows ("on"/"off" for buttons and boxes)
//   shown W=yes|no     whether a widget is offered on the page
//   device K=value     the device's answer (see DeviceAnswers)
//   warned N           the number of warnings shown since the last check
class DeviceConfigCanChoicesEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void choicesReadBack_data();
    void choicesReadBack();

private:
    bool runStep(const QString &step, IProject &project, ConnectDialog &connect, DeviceConfig &dialog,
                 const QString &device);
    bool reconnect(IProject &project, ConnectDialog &connect, DeviceConfig &dialog, const QString &device);
    bool reopen(DeviceConfig &dialog);

    DeviceConfig::WarningFunction m_previousWarning = nullptr;
};

void DeviceConfigCanChoicesEngineTest::init()
{
    ConnectDialog::queryDelayMs = 0;
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 20000;
    m_previousWarning = DeviceConfig::showWarning;
    DeviceConfig::showWarning = &DeviceConfigRigSupport::recordWarning;
    DeviceConfigRigSupport::warnings().clear();
}

void DeviceConfigCanChoicesEngineTest::cleanup()
{
    QLocale::setDefault(QLocale::c());
    ConnectDialog::queryDelayMs = 150;
    DeviceConfig::showWarning = m_previousWarning;
    DeviceConfigRigSupport::restorePhases();
}

void DeviceConfigCanChoicesEngineTest::choicesReadBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("locale"); // empty: the C locale
    QTest::addColumn<QStringList>("steps");
    const QStringList pelmo;
    const QStringList talmor{QStringLiteral("--family"), QStringLiteral("TALMOR")};
    const QStringList talmorWithoutFd = talmor + QStringList{QStringLiteral("--silent-queries"), QStringLiteral("fd")};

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
    QTest::newRow("TALMOR: CAN FD on, then off")
        << talmor << QString()
        << QStringList{"check gpFdEnable1=on", "check fdBrsEnable1=on", "pick fdDataFreq1=4 MBaud", "apply",
                       "page gpFdEnable1=on", "page fdBrsEnable1=on", "page fdDataFreq1=4 MBaud", "device fd=1 1",
                       "reconnect", "page gpFdEnable1=on", "page fdDataFreq1=4 MBaud", "device fd=1 1",
                       "check gpFdEnable1=off", "apply", "page gpFdEnable1=off", "device fd=0 1", "reconnect",
                       "page gpFdEnable1=off", "device fd=0 1", "warned 0"};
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
        if (chosen.name() != locale)
            QSKIP(qPrintable(QStringLiteral("the %1 locale is not available").arg(locale)));
        QLocale::setDefault(chosen);
    }
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    QVERIFY2(QFileInfo::exists(demoProject()), qPrintable(demoProject()));
    TestSettings settings;
    EngineProcess engine;
    QVERIFY2(engine.start(QStringList{QStringLiteral("--no-demo")} + arguments), "our bus engine did not start");
    settings.pointAt(engine.port(), false);
    {
        IProject project(nullptr, demoProject());
        BusEngine *link = linkToEngine(project);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);
        const QString device = link->currentDevice();
        QVERIFY(!device.isEmpty());
        ConnectDialog connect(&project);
        QObject::connect(link, &HAL::updateDeviceConnState, &connect, &ConnectDialog::updateDeviceConnState);
        DeviceConfig dialog(&project);
        // The user looks at the CAN 1 page.
        dialog.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
            ->setCurrentIndex(DeviceConfig::pageNames().indexOf(QStringLiteral("CAN 1")));
        // What the program learns when the device connects, as a user gets it.
        QVERIFY(reconnect(project, connect, dialog, device));
        for (const QString &step : qAsConst(steps))
            QVERIFY2(runStep(step, project, connect, dialog, device), qPrintable(step));
        dialog.close();
    }
    QCOMPARE(engine.stop(), QString());
}

bool DeviceConfigCanChoicesEngineTest::reopen(DeviceConfig &dialog)
{
    dialog.refreshForDevice();
    return QTest::qWaitFor([&dialog] { return dialog.pageFilled(DeviceConfig::FilledCan1); }, kTimeout);
}

bool DeviceConfigCanChoicesEngineTest::reconnect(IProject &project, ConnectDialog &connect, DeviceConfig &dialog,
                                                 const QString &device)
{
    auto *info = connect.findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));
    emit project.sigCloseDevice();
    if (!QTest::qWaitFor([&project] { return project.deviceConnected() == 0; }, kTimeout))
        return false;
    connect.tryOpen(device);
    if (!QTest::qWaitFor([info] { return info->toPlainText().contains(QLatin1String("Version")); }, kTimeout))
        return false;
    return reopen(dialog);
}

bool DeviceConfigCanChoicesEngineTest::runStep(const QString &step, IProject &project, ConnectDialog &connect,
                                               DeviceConfig &dialog, const QString &device)
{
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString rest = step.section(QLatin1Char(' '), 1);
    const QString name = rest.section(QLatin1Char('='), 0, 0);
    const QString value = rest.section(QLatin1Char('='), 1);
    QWidget *w = name.isEmpty() ? nullptr : dialog.findChild<QWidget *>(name);
    auto fail = [&step](const QString &why) {
        qWarning("%s: %s", qPrintable(step), qPrintable(why));
        return false;
    };

    if (verb == QLatin1String("apply")) {
        if (!QMetaObject::invokeMethod(&dialog, "on_btnApply_clicked"))
            return fail(QStringLiteral("no Apply"));
        return QTest::qWaitFor([&dialog] { return dialog.pageFilled(DeviceConfig::FilledCan1); }, kTimeout)
            || fail(QStringLiteral("not read back"));
    }
    if (verb == QLatin1String("reconnect"))
        return reconnect(project, connect, dialog, device) || fail(QStringLiteral("no reconnect"));
    if (verb == QLatin1String("warned")) {
        QList<DeviceConfigRigSupport::Warning> &warnings = DeviceConfigRigSupport::warnings();
        QStringList texts;
        for (const DeviceConfigRigSupport::Warning &warning : qAsConst(warnings))
            texts << warning.text + QLatin1Char(' ') + warning.detail;
        const bool same = warnings.size() == rest.toInt();
        warnings.clear();
        return same || fail(texts.join(QLatin1String(" | ")));
    }
    if (verb == QLatin1String("device")) {
        const DeviceAnswers answers = askDevice(project);
        if (!answers.problem.isEmpty())
            return fail(answers.problem);
        const QString got = answers.values.value(name, QStringLiteral("(no answer)"));
        return got == value || fail(QStringLiteral("the device answers %1").arg(got));
    }
    if (verb == QLatin1String("getlist")) {
        const QString slot = rest.section(QLatin1Char(' '), 0, 0);
        const int row = rest.section(QLatin1Char(' '), 1).toInt();
        int rows = -1;
        QTimer::singleShot(0, &dialog, [&rows, row] {
            auto *candidates = qobject_cast<BitTimingDialog *>(QApplication::activeModalWidget());
            if (!candidates)
                return;
            rows = candidates->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount();
            if (row < rows)
                QMetaObject::invokeMethod(candidates, "on_tableWidget_cellDoubleClicked", Q_ARG(int, row), Q_ARG(int, 0));
            if (candidates->isVisible())
                candidates->reject();
        });
        if (!QMetaObject::invokeMethod(&dialog, slot.toLatin1().constData()))
            return fail(QStringLiteral("no slot"));
        return row < rows || fail(QStringLiteral("%1 candidates listed").arg(rows));
    }
    if (!w)
        return fail(QStringLiteral("no widget %1").arg(name));
    const bool on = value == QLatin1String("on");

    if (verb == QLatin1String("click")) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!button || !button->isEnabled())
            return fail(QStringLiteral("no enabled button"));
        button->click();
        return true;
    }
    if (verb == QLatin1String("pick")) {
        auto *box = qobject_cast<QComboBox *>(w);
        const int index = box ? box->findText(value) : -1;
        if (index < 0 || !box->isEnabled())
            return fail(QStringLiteral("not offered"));
        box->setCurrentIndex(index);
        emit box->activated(index);
        return true;
    }
    if (verb == QLatin1String("check")) {
        if (!w->isEnabled())
            return fail(QStringLiteral("disabled"));
        if (auto *group = qobject_cast<QGroupBox *>(w))
            group->setChecked(on);
        else if (auto *box = qobject_cast<QCheckBox *>(w))
            box->setChecked(on);
        else
            return fail(QStringLiteral("not a check box"));
        return true;
    }
    if (verb == QLatin1String("type")) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (!edit || !edit->isEnabled())
            return fail(QStringLiteral("no enabled field"));
        edit->clear();
        QTest::keyClicks(edit, value);
        return true;
    }
    if (verb == QLatin1String("shown"))
        return w->isVisibleTo(&dialog) == (value == QLatin1String("yes")) || fail(QStringLiteral("the other way"));
    if (verb == QLatin1String("page")) {
        QString got;
        if (auto *box = qobject_cast<QComboBox *>(w))
            got = box->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            got = edit->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            got = group->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            got = button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        return got == value || fail(QStringLiteral("the page shows \"%1\"").arg(got));
    }
    return fail(QStringLiteral("unknown step"));
}

CORVANE_TEST_CLASS(DeviceConfigCanChoicesEngineTest);

#include "tst_deviceconfig_can_choices_engine.moc"
