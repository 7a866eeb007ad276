/*
 * Runs one item of the demo project at a time, collects the identifiers that come back from the
 * bus, restarts the engine process in the middle of the run and waits for the same identifiers
 * again. A single engine lasts across the rows and is replaced only by restartEngine, while each
 * row builds its own main window and project. The identifiers land in a set through queued
 * connections, so they arrive while the event loop runs, which the QTRY waits take care of.
 * Teardown runs from the users of the project to the window that holds it.
 */
#include "busenginetestsupport.h"
#include "projecttestsupport.h"
#include "testregistry.h"

#include <app/mainwindow.h>
#include <device/hal.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/frcommander.h>
#include <simulation/paneldialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xpanelblock.h>
#include <simulation/xsimulator.h>
#include <simulation/xsimulator_table.h>

#include <QDir>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;

// The demo's FlexRay frames: ChassisECU sends BrakeStatus (slot 20) and
// BodyStatus (slot 30); VehicleDynamics (slot 10) is nobody's.
const FibexFrameKey VehicleDynamics{10, 0, 1};
// The CAN identifier that the row of the Engine node waits for.
constexpr quint32 EngineDataId = 0x100;

// The test generator in its own thread, as the main window runs it.
struct GeneratorThread
{
    // The object is moved before the thread starts, so run, triggered by started, executes in the
    // new thread. The deleteLater tied to finished disposes of the generator there, which is why
    // the destructor has no delete.
    explicit GeneratorThread(QObject *target) : generator(new XSimulator(target))
    {
        generator->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, generator, &XSimulator::run);
        QObject::connect(&thread, &QThread::finished, generator, &QObject::deleteLater);
        thread.start();
    }
    ~GeneratorThread()
    {
        // Ends the event loop and blocks until the thread is done; destroying a QThread that still
        // runs would abort the program.
        thread.quit();
        thread.wait();
    }
    // Takes the bare slot name without parentheses. The call returns once the slot has run in the
    // generator's thread, so it must not be made from that thread, where it would deadlock.
    void call(const char *slot)
    {
        QMetaObject::invokeMethod(generator, slot, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    // Not to be deleted by hand, and not to be used once the thread has finished.
    XSimulator *generator;
};

enum Item { FlexRayNode, FlexRayGenerator, SignalPanel, TestGenerator, CanNode };

} // namespace

// Lets the enum travel through addColumn and QFETCH; the macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Item)

// The demo project on our engine, one simulated item at a time. The engine
// ended and started again on the same port stands for a device unplugged
// and plugged in: once the program has relinked by itself, the item's
// traffic is back on the bus.
class DeviceRelinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void trafficComesBack_data();
    void trafficComesBack();

private:
    // Its checks return from this helper alone on failure, so a caller has to ask
    // QTest::currentTestFailed() before going on.
    void restartEngine(IProject *project);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void DeviceRelinkTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    // The port is read from the running engine, so the settings can be set only after the start.
    m_settings->pointAt(m_engine->port());
}

void DeviceRelinkTest::cleanupTestCase()
{
    QCOMPARE(m_engine->stop(), QString());
    m_settings.reset();
    // The database manager is one shared instance that outlives the window of each row, so the
    // databases are unloaded here.
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadDbc(BusCan2);
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

void DeviceRelinkTest::restartEngine(IProject *project)
{
    // Read before the process object is replaced, as the new engine has to listen where the
    // settings already point.
    const quint16 port = m_engine->port();
    QCOMPARE(m_engine->stop(), QString());
    // The loss has to be noticed first; otherwise the wait for the new link could pass on the old
    // state.
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() != 1, kTimeout);
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({QStringLiteral("--no-demo")}, port), "our bus engine did not start again");
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);
}

void DeviceRelinkTest::trafficComesBack_data()
{
    QTest::addColumn<Item>("item");
    QTest::addColumn<int>("bus");
    // The identifiers (FlexRay: slots) the item puts on the bus.
    QTest::addColumn<QSet<quint32>>("sent");
    // A set, so table rows that share a slot count once.
    QSet<quint32> builtIn;
    for (int row = 0; row < XSimulator::builtInRowCount(); ++row)
        builtIn.insert(quint32(XSimulatorBuiltInTable[row].slotId));
    QTest::newRow("FlexRay node") << FlexRayNode << int(BusFlexRay1) << QSet<quint32>{20, 30};
    QTest::newRow("FlexRay generator") << FlexRayGenerator << int(BusFlexRay1) << QSet<quint32>{10};
    QTest::newRow("signal panel") << SignalPanel << int(BusFlexRay1) << QSet<quint32>{10};
    QTest::newRow("FlexRay test generator") << TestGenerator << int(BusFlexRay1) << builtIn;
    QTest::newRow("CAN node, cyclic") << CanNode << int(BusCan1) << QSet<quint32>{EngineDataId};
}

void DeviceRelinkTest::trafficComesBack()
{
    QFETCH(Item, item);
    QFETCH(int, bus);
    QFETCH(QSet<quint32>, sent);
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = std::make_unique<MainWindow>(demo + QStringLiteral("/demo.pelm"));
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);
    // Both databases must be there before the FIBEX pointer is taken below and before items are
    // placed.
    QTRY_VERIFY_WITH_TIMEOUT(DataBaseManager::instance()->fibexModel(BusFlexRay1)
                                 && DataBaseManager::instance()->dbcNetwork(BusCan1),
                             kTimeout);
    const ASAM::FIBEX::Fibex *fibex = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    SimulationView *view = window->simulationWindows().at(bus)->view();

    // What comes back from the bus: FlexRay frames from their buffers
    // through the root block, CAN 1 frames wired over to CAN 2.
    QSet<quint32> seen;
    // Declared after seen and destroyed before it, so on an early return the connections end
    // before the set their lambdas refer to. As the context object it also makes the lambdas run
    // in the test's thread, so the set needs no lock.
    QObject receiver;
    connect(view->rootBlock(), &XBlock::recvFrame, &receiver,
            [&seen](FrameDataWrapper wrapper) { seen.insert(wrapper.data->id); },
            Qt::QueuedConnection);
    connect(project->hal(), &HAL::normalFrame, &receiver, [&seen](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        if (frame.isCan() && frame.busId() == BusCan2 && !frame.isTx())
            seen.insert(frame.id());
    }, Qt::QueuedConnection);
    project->setRunState(IProject::Running);

    // Declared outside the switch so that the item keeps sending through the restart.
    std::unique_ptr<FR_XIGBConfigMsgModel> model;
    std::unique_ptr<GeneratorThread> generator;
    switch (item) {
    case FlexRayNode:
        QVERIFY(view->newItem(FlexRayNodeItem, QStringLiteral("ChassisECU")));
        break;
    case FlexRayGenerator: {
        XBlock *block = view->newItem(FlexRayGeneratorItem, QString());
        QVERIFY(block);
        model = std::make_unique<FR_XIGBConfigMsgModel>(project, BusFlexRay1, block, fibex);
        model->appendMessage(VehicleDynamics);
        // Its Enable box places the frame switched on.
        QVERIFY(model->setData(model->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                               Qt::CheckStateRole));
        break;
    }
    case SignalPanel: {
        auto *block = qobject_cast<XPanelBlock *>(view->newItem(PanelItem, QString()));
        QVERIFY(block && block->panelFrame() && block->panelFrame()->dialog());
        PanelDialog *panel = block->panelFrame()->dialog();
        QVERIFY(panel->addSignal(QStringLiteral("YawRate"), VehicleDynamics));
        panel->on_startSignalButton_clicked();
        QVERIFY(panel->isRunning());
        break;
    }
    case TestGenerator:
        generator = std::make_unique<GeneratorThread>(project);
        generator->call("configureFrEntries");
        break;
    case CanNode:
        QVERIFY(view->newItem(CanNodeItem, QStringLiteral("Engine")));
        break;
    }
    // Passes once every expected identifier was seen; others do no harm. With 20 and 30 expected,
    // a set of 10, 20 and 30 leaves nothing over.
    QTRY_VERIFY_WITH_TIMEOUT(sent - seen == QSet<quint32>(), kTimeout);

    restartEngine(project);
    if (QTest::currentTestFailed())
        return;
    // Whatever the former engine sent has been taken in by now.
    QCoreApplication::processEvents();
    seen.clear();
    QTRY_VERIFY_WITH_TIMEOUT(sent - seen == QSet<quint32>(), kTimeout);

    // The generator and the model were built on the project, so they go first. The buffers are
    // reset while the project still exists, since the engine stays for the next row.
    generator.reset();
    model.reset();
    project->setRunState(IProject::Stopped);
    FRCommander::resetDeviceBuffers(project);
    window.reset();
}

CORVANE_TEST_CLASS(DeviceRelinkTest);

#include "tst_devicerelink.moc"
