/*
 * Runs the demo project in a real main window against a bus engine started as a separate process,
 * and follows it from opening to teardown. The engine's port goes into the test settings before
 * the window is built. The single test then waits for the device, starts the run, waits for nodes
 * in both CAN views, and optionally saves pictures. It ends by stopping, destroying the window and
 * unloading the databases the project used.
 */
#include "busenginetestsupport.h"
#include "testregistry.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;

} // namespace

// The demo project on our engine: every interface shows its root frame on
// its bus line, the lights go on when the device opens, and the nodes that
// the traffic reveals appear in the lower rows. With CORVANE_SCREENSHOT_DIR
// set, each interface's node editor is written there as a PNG.
class NodeEditorDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void demoShowsBusesLightsAndRealNodes();

private:
    // Held for the whole test class, because the window is built later and has to find the
    // engine's port in it.
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void NodeEditorDemoTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
    // The port is known only once the engine runs, so this step must follow start().
    m_settings->pointAt(m_engine.port());
}

void NodeEditorDemoTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void NodeEditorDemoTest::demoShowsBusesLightsAndRealNodes()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = std::make_unique<MainWindow>(demo + QStringLiteral("/demo.pelm"));
    window->resize(1400, 800);
    window->show();
    const QList<SimulationWindow *> windows = window->simulationWindows();
    QCOMPARE(windows.size(), 6);
    for (int i = 0; i < windows.size(); ++i) {
        // The cast is unchecked: it relies on the root block of an interface view holding a
        // SimulationRootFrame. The loop also pins the window order to the bus numbers, on which
        // the lookups by BusCan1 and BusCan2 below depend.
        auto *root = static_cast<SimulationRootFrame *>(windows.at(i)->view()->rootBlock()->frame());
        QCOMPARE(root->nameLabel()->text(), busName(i));
        QCOMPARE(root->links().size(), 1);
    }
    // Connecting goes on in the event loop, so the test waits here before it looks at the lights.
    QVERIFY(QTest::qWaitFor([&] { return window->project()->deviceConnected() == 1; }, kTimeout));
    for (SimulationWindow *simulation : windows) {
        auto *root = static_cast<SimulationRootFrame *>(simulation->view()->rootBlock()->frame());
        QTRY_VERIFY_WITH_TIMEOUT(!root->deviceDisconnected(), kTimeout);
    }

    window->project()->setRunState(IProject::Running);
    SimulationView *can1 = windows.at(BusCan1)->view();
    SimulationView *can2 = windows.at(BusCan2)->view();
    QTRY_VERIFY_WITH_TIMEOUT(!can1->realRow().isEmpty() && !can2->realRow().isEmpty(), kTimeout);
    for (const ItemSlot &slot : can1->realRow())
        QCOMPARE(slot.y, can1->realRowOrigin().y());

    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // Layouts and updates still queued are done before the picture.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        window->grab().save(shots + QStringLiteral("/mainwindow.png"));
        for (int i = 0; i < windows.size(); ++i)
            windows.at(i)->grab().save(shots + QStringLiteral("/interface%1.png").arg(i + 1));
    }
    window->project()->setRunState(IProject::Stopped);
    // The window goes before the databases its views were built on. The singleton would otherwise
    // carry them into later tests of the same program.
    window.reset();
    for (int bus = BusCan1; bus <= BusCan2; ++bus)
        DataBaseManager::instance()->unloadDbc(bus);
    DataBaseManager::instance()->unloadLdf(BusLin1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

CORVANE_TEST_CLASS(NodeEditorDemoTest);
#include "tst_nodeeditordemo.moc"
