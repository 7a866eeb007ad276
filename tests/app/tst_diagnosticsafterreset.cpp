#include "testregistry.h"
#include "busenginetestsupport.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udstracemodel.h>
#include <project/iproject.h>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = 30000;

QAction *action(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The device open and its protocols reported: the set is emptied before the
// device opens, so an earlier device's set does not count.
bool waitForDevice(MainWindow &window)
{
    return QTest::qWaitFor(
        [&] {
            return window.project() && window.project()->deviceConnected() == 1
                && !DeviceFeatureFlags::instance().supportedProtocols().isEmpty();
        },
        kTimeout);
}

// The cells of the trace's last row: direction, state and data.
QStringList lastTraceRow(DiagnosticWindow *diagnostics)
{
    UdsTraceModel *trace = diagnostics->traceModel();
    const int row = trace->rowCount() - 1;
    if (row < 0)
        return {};
    return {trace->index(row, UdsTraceModel::DirColumn).data().toString(),
            trace->index(row, UdsTraceModel::StateColumn).data().toString(),
            trace->index(row, UdsTraceModel::DataColumn).data().toString()};
}

// The demo's "Extended Session" (10 03), launched from its page as the user
// launches it; the trace's last row once the run has ended.
QStringList launchExtendedSession(MainWindow &window)
{
    window.project()->showDiagnosticWindow();
    DiagnosticWindow *diagnostics = window.project()->diagnosticWindow();
    if (!diagnostics)
        return {QStringLiteral("no diagnostic window")};
    const QList<ServiceTreeItem *> groups = diagnostics->serviceModel()->groupItems();
    if (groups.size() < 2 || groups.at(1)->childCount() < 1)
        return {QStringLiteral("the demo's groups are missing")};
    ServiceTreeItem *session = groups.at(1)->child(0);
    auto *tree = diagnostics->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(diagnostics->serviceModel()->indexOfItem(session));
    auto *launch = diagnostics->findChild<QPushButton *>(QStringLiteral("pbLaunchService0x10"));
    if (!launch || !diagnostics->isIdle())
        return {QStringLiteral("the session page cannot launch")};
    launch->click();
    if (!QTest::qWaitFor([diagnostics] { return diagnostics->isIdle(); }, kTimeout))
        return {QStringLiteral("the run did not end")};
    return lastTraceRow(diagnostics);
}

} // namespace

// Diagnostics through the device's ISO-TP engine after Device > Reset: the
// device comes back with its saved settings, without the ISO-TP protocol and
// parameters the program gave it; the program sets them up again, whatever
// projects were open before.
class DiagnosticsAfterResetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestAnsweredAfterGeneratorSwitchAndReset();

private:
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void DiagnosticsAfterResetTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void DiagnosticsAfterResetTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void DiagnosticsAfterResetTest::requestAnsweredAfterGeneratorSwitchAndReset()
{
    QTemporaryDir folder;
    QVERIFY(copyDemoTo(folder.path(), {QStringLiteral("other.pelm")}));
    const QString other = folder.filePath(QStringLiteral("other.pelm"));
    m_settings->set(QStringLiteral("recentProject"), QStringList{other});
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    auto window = openMainWindow(folder.filePath(QStringLiteral("demo.pelm")));
    QVERIFY(waitForDevice(*window));
    const QStringList answered = {QStringLiteral("RX"), QStringLiteral("Success"), QStringLiteral("50 03 00 32 01 F4")};
    QCOMPARE(launchExtendedSession(*window), answered);

    // The FlexRay test generator's items, then the other project from the
    // recent list (its changes not saved).
    action(*window, "actionAddCAN1REAL")->trigger();
    action(*window, "actionAddCAN2REAL")->trigger();
    QAction *recent = nullptr;
    for (QAction *entry : window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions()) {
        if (entry->data().toString() == other)
            recent = entry;
    }
    QVERIFY(recent);
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::No));
        recent->trigger();
        QCOMPARE(answers.stuck, QStringList());
    }
    QCOMPARE(window->project()->filePath(), other);
    QVERIFY(waitForDevice(*window));
    QCOMPARE(launchExtendedSession(*window), answered);

    // Device > Reset, Yes. The device is back once it has answered the
    // program's questions after the reset (its protocol set).
    QSignalSpy replies(window->project(), &Project::halCmdFrameResponse);
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::Yes));
        action(*window, "actionDeviceReset")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return answers.seenClasses.contains(QLatin1String("TProgressDialog")); },
                                kTimeout));
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, kTimeout));
    }
    const auto protocolsTold = [&replies] {
        for (const QList<QVariant> &reply : replies) {
            if (XCmdFrame(reply.at(0).toByteArray()).responseType() == CmdResponseProtocols)
                return true;
        }
        return false;
    };
    // Not a verdict of its own: a program that never asks finds out at the
    // request below.
    (void)QTest::qWaitFor(protocolsTold, kTimeout);
    QCOMPARE(launchExtendedSession(*window), answered);
}

CORVANE_TEST_CLASS(DiagnosticsAfterResetTest);

#include "tst_diagnosticsafterreset.moc"
