#pragma once

// A script of user steps and checks on the CAN 1 page of the device
// configuration dialog against our engine's devices: what the page shows
// and what the device itself answers. The steps:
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
//   refresh            Refresh, then the read-back
//   save F             "Download Settings" into the file F
//   file F=L1|L2       the file F written with these lines
//   load F             "Upload Settings" of the file F, then the read-back
//                      and the device's save of what was loaded
//   engine FAMILY      the device gone and a fresh device of that family in
//                      its place (files stay); the row starts with a PELMO
//                      unless its first step names one

#include "busenginetestsupport.h"
#include "deviceconfigrig.h"

#include <device/busengine.h>
#include <device/canbittimingcal.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <devicedialogs/bittimingdialog.h>
#include <devicedialogs/connectdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/deviceconfigprompts.h>
#include <project/iproject.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace CanPageScriptSupport {

using namespace BusEngineTestSupport;
using DeviceConfigRigSupport::demoProject;
using DeviceConfigRigSupport::linkToEngine;

constexpr int kTimeout = 30000;

// What the device answers about CAN 1, by its own replies: "code" the rate
// code, "timing" and "data" the nominal and the data timing's mode and the
// rate its segments give at the family's clock, "sample" the nominal
// sample point, "fd" its CAN FD enable and bit rate switch ("none" when it
// does not answer the query), "rows" its predefined nominal and data rows.
struct DeviceAnswers
{
    QMap<QString, QString> values;
    QString problem; // the timing's stated rate is not the one it gives
};

inline DeviceAnswers askDevice(IProject &project)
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
                                        F::buildCanCmdGetDataBitTiming(0), F::buildCanCmdGetFdOptions(0),
                                        F::buildDeviceCmdGetVersion()})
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
            if (frame.parseCmdResponseCanGetFdOptions(header, busId, enable, brs, arbitration, data) == 0
                && busId == 0) {
                answers.values.insert(QStringLiteral("fd"), QStringLiteral("%1 %2").arg(enable).arg(brs));
                answers.values.insert(QStringLiteral("rows"), QStringLiteral("%1 %2").arg(arbitration).arg(data));
            }
            break;
        }
        case CmdResponseCanBitTiming:
        case CmdResponseCanDataBitTiming: {
            const QString phase = frame.responseType() == CmdResponseCanBitTiming ? QStringLiteral("timing")
                                                                                  : QStringLiteral("data");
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
            answers.values.insert(phase, QStringLiteral("%1@%2").arg(mode).arg(rate));
            if (phase == QLatin1String("timing"))
                answers.values.insert(QStringLiteral("sample"), QString::number(samplePoint));
            break;
        }
        default:
            break;
        }
    }
    return answers;
}

inline QStringList familyArguments(const QString &family)
{
    if (family == QLatin1String("PELMO"))
        return {};
    return {QStringLiteral("--family"), family};
}

// Runs scripts; while it lives, the dialog's phases suit our engine and its
// warnings are recorded.
class CanPageScript
{
public:
    CanPageScript();
    ~CanPageScript();
    // Runs the steps against devices of our engine, a fresh one at each
    // "engine" step; `arguments` start the first.
    void run(const QStringList &arguments, const QStringList &steps);

private:
    void runSession(const QStringList &arguments, const QStringList &steps);
    bool runStep(const QString &step, IProject &project, ConnectDialog &connect, DeviceConfig &dialog,
                 const QString &device);
    bool reconnect(IProject &project, ConnectDialog &connect, DeviceConfig &dialog, const QString &device);
    bool reopen(DeviceConfig &dialog);
    bool loadFile(IProject &project, DeviceConfig &dialog, const QString &path);

    DeviceConfig::WarningFunction m_previousWarning = nullptr;
    QTemporaryDir m_files;
};

inline CanPageScript::CanPageScript()
{
    ConnectDialog::queryDelayMs = 0;
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 20000;
    m_previousWarning = DeviceConfig::showWarning;
    DeviceConfig::showWarning = &DeviceConfigRigSupport::recordWarning;
    DeviceConfigRigSupport::warnings().clear();
    // Our engine saves at once: the wait a real device needs holds nothing.
    DeviceConfig::waitDialogMs = 100;
}

inline CanPageScript::~CanPageScript()
{
    QLocale::setDefault(QLocale::c());
    ConnectDialog::queryDelayMs = 150;
    DeviceConfig::showWarning = m_previousWarning;
    DeviceConfig::waitDialogMs = 1000;
    DeviceConfigPrompts::reset();
    DeviceConfigRigSupport::restorePhases();
}

inline void CanPageScript::run(const QStringList &arguments, const QStringList &steps)
{
    QStringList sessionArguments = arguments;
    QStringList sessionSteps;
    for (const QString &step : steps) {
        if (!step.startsWith(QLatin1String("engine "))) {
            sessionSteps << step;
            continue;
        }
        if (!sessionSteps.isEmpty()) {
            runSession(sessionArguments, sessionSteps);
            if (QTest::currentTestFailed())
                return;
        }
        sessionArguments = familyArguments(step.section(QLatin1Char(' '), 1));
        sessionSteps.clear();
    }
    runSession(sessionArguments, sessionSteps);
}

inline void CanPageScript::runSession(const QStringList &arguments, const QStringList &steps)
{
    TestSettings settings;
    EngineProcess engine;
    DeviceConfigRigSupport::startEngine(settings, engine, arguments);
    if (QTest::currentTestFailed())
        return;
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
        for (const QString &step : steps)
            QVERIFY2(runStep(step, project, connect, dialog, device), qPrintable(step));
        dialog.close();
    }
    QCOMPARE(engine.stop(), QString());
}

inline bool CanPageScript::reopen(DeviceConfig &dialog)
{
    dialog.refreshForDevice();
    return QTest::qWaitFor([&dialog] { return dialog.pageFilled(DeviceConfig::FilledCan1); }, kTimeout);
}

inline bool CanPageScript::loadFile(IProject &project, DeviceConfig &dialog, const QString &path)
{
    DeviceConfigPrompts::openFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    QSignalSpy sent(&project, &Project::sigSendRawData);
    if (!QMetaObject::invokeMethod(&dialog, "on_btnLoadConfig_clicked"))
        return false;
    // The device keeps what was loaded once it saved it.
    const QByteArray save = XCmdFrame::buildDeviceCmdSave();
    return QTest::qWaitFor(
               [&sent, &save] {
                   return std::any_of(sent.cbegin(), sent.cend(),
                                      [&save](const QList<QVariant> &c) { return c.at(0).toByteArray() == save; });
               },
               kTimeout)
        && QTest::qWaitFor([&dialog] { return dialog.pageFilled(DeviceConfig::FilledCan1); }, kTimeout);
}

inline bool CanPageScript::reconnect(IProject &project, ConnectDialog &connect, DeviceConfig &dialog,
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

inline bool CanPageScript::runStep(const QString &step, IProject &project, ConnectDialog &connect,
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
    if (verb == QLatin1String("refresh")) {
        if (!QMetaObject::invokeMethod(&dialog, "on_btnRefresh_clicked"))
            return fail(QStringLiteral("no Refresh"));
        return QTest::qWaitFor([&dialog] { return dialog.pageFilled(DeviceConfig::FilledCan1); }, kTimeout)
            || fail(QStringLiteral("not read back"));
    }
    if (verb == QLatin1String("save")) {
        const QString path = m_files.filePath(rest);
        DeviceConfigPrompts::saveFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
            return path;
        };
        return (QMetaObject::invokeMethod(&dialog, "on_btnSaveConfig_clicked") && QFileInfo(path).size() > 0)
            || fail(QStringLiteral("nothing saved"));
    }
    if (verb == QLatin1String("file")) {
        QFile file(m_files.filePath(name));
        const QByteArray text = value.split(QLatin1Char('|')).join(QLatin1Char('\n')).toUtf8() + '\n';
        return (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) || fail(file.errorString());
    }
    if (verb == QLatin1String("load"))
        return loadFile(project, dialog, m_files.filePath(rest)) || fail(QStringLiteral("not loaded and read back"));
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

} // namespace CanPageScriptSupport
