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
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udstracemodel.h>
#include <project/iproject.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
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

// The demo's "Firmware Download" group run once, its key library loaded
// from beside the project as the user loads it; empty once each of its
// services succeeded.
QString runFirmwareDownload(MainWindow &window)
{
    window.project()->showDiagnosticWindow();
    DiagnosticWindow *diagnostics = window.project()->diagnosticWindow();
    ServiceModel *model = diagnostics->serviceModel();
    const QList<ServiceTreeItem *> groups = model->groupItems();
    if (groups.size() < 2 || groups.at(1)->childCount() < 4)
        return QStringLiteral("the demo's groups are missing");
    ServiceTreeItem *download = groups.at(1);
    auto *tree = diagnostics->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(model->indexOfItem(download->child(2)));
    auto *path = diagnostics->findChild<QLineEdit *>(QStringLiteral("leScriptFileName0xFC"));
    if (!path)
        return QStringLiteral("the unlock page has no library field");
    QTest::keyClick(path, Qt::Key_Return);
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(download->child(2)->service());
    if (!unlock || !unlock->isKeyLibraryLoaded())
        return QStringLiteral("the key library did not load");
    emit tree->pressed(model->indexOfItem(download));
    auto *launch = diagnostics->findChild<QPushButton *>(QStringLiteral("pbLaunchGroupServices"));
    if (!launch || !diagnostics->isIdle())
        return QStringLiteral("the group cannot launch");
    launch->click();
    if (!QTest::qWaitFor([diagnostics] { return diagnostics->isIdle(); }, 4 * kTimeout))
        return QStringLiteral("the download did not end");
    // The demo's four services; the rows after them are the user's.
    for (int row = 0; row < 4; ++row) {
        if (download->child(row)->service()->state() != ServiceObject::Successed)
            return QStringLiteral("service %1 of the download did not succeed").arg(row);
    }
    return QString();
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
    void requestAnsweredAfterGeneratorSwitchAndReset_data();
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

void DiagnosticsAfterResetTest::requestAnsweredAfterGeneratorSwitchAndReset_data()
{
    // What the user does in the other project before the reset.
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("replayNode");
    QTest::newRow("nothing") << false << false << false;
    QTest::newRow("the firmware download run once, a replay node added") << false << true << true;
    QTest::newRow("started; the firmware download run once, a replay node added") << true << true << true;
}

void DiagnosticsAfterResetTest::requestAnsweredAfterGeneratorSwitchAndReset()
{
    QFETCH(bool, started);
    QFETCH(bool, download);
    QFETCH(bool, replayNode);
    QTemporaryDir folder;
    QVERIFY(copyDemoTo(folder.path(), {QStringLiteral("other.pelm")}));
    QVERIFY(QFile::copy(QStringLiteral(CORVANE_DEMO_KEYLIB), folder.filePath(QStringLiteral("libcorvane-demokey.so"))));
    const QString other = folder.filePath(QStringLiteral("other.pelm"));
    m_settings->set(QStringLiteral("recentProject"), QStringList{other});
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    auto window = openMainWindow(folder.filePath(QStringLiteral("demo.pelm")));
    QVERIFY(waitForDevice(*window));
    const QStringList answered = {QStringLiteral("RX"), QStringLiteral("Success"), QStringLiteral("50 03 00 32 01 F4")};
    QCOMPARE(launchExtendedSession(*window), answered);

    // The FlexRay test generator's items, then the other project from the
    // recent list (its changes not saved).
    if (started)
        action(*window, "actionStart_pelui")->trigger();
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
    if (download)
        QCOMPARE(runFirmwareDownload(*window), QString());
    else
        QCOMPARE(launchExtendedSession(*window), answered);
    if (replayNode)
        QVERIFY(window->simulationWindows().value(BusCan1)->view()->newVirtualItem(ReplayItem));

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
