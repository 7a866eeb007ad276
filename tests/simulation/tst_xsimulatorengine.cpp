#include "busenginetestsupport.h"
#include "projecttestsupport.h"
#include "testregistry.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/frcommander.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xsimulator.h>
#include <simulation/xsimulator_table.h>

#include <ASAM/FIBEX.h>

#include <QDir>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;

// The generator in its own thread, as the main window runs it; the slots
// are called as the main window's actions call them.
struct GeneratorThread
{
    explicit GeneratorThread(QObject *target) : generator(new XSimulator(target))
    {
        generator->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, generator, &XSimulator::run);
        QObject::connect(&thread, &QThread::finished, generator, &QObject::deleteLater);
        thread.start(QThread::HighPriority);
    }
    ~GeneratorThread()
    {
        thread.quit();
        thread.wait();
    }
    void call(const char *slot)
    {
        QMetaObject::invokeMethod(generator, slot, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    XSimulator *generator;
};

} // namespace

// The test generator on the demo project and our engine: its built-in
// frames go into the device's transmit buffers and come back from the bus,
// and its FIBEX frames reach the FlexRay root block like received frames.
class XSimulatorEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void builtInFramesComeBackFromTheirBuffers();
    void fibexFramesReachTheFlexRayTrace();

private:
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void XSimulatorEngineTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void XSimulatorEngineTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void XSimulatorEngineTest::builtInFramesComeBackFromTheirBuffers()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = std::make_unique<MainWindow>(demo + QStringLiteral("/demo.pelm"));
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);
    XBlock *root = window->simulationWindows().at(BusFlexRay1)->view()->rootBlock();
    QSet<quint32> seen;
    QObject receiver;
    connect(root, &XBlock::recvFrame, &receiver,
            [&seen](FrameDataWrapper wrapper) { seen.insert(wrapper.data->id); },
            Qt::QueuedConnection);
    project->setRunState(IProject::Running);
    {
        GeneratorThread generator(project);
        generator.call("configureFrEntries");
        QSet<quint32> builtIn;
        for (int row = 0; row < XSimulator::builtInRowCount(); ++row)
            builtIn.insert(XSimulatorBuiltInTable[row].slotId);
        // Every built-in slot is sent by the device from its buffer; the
        // generator's timer is not running, so these are not its packets.
        QTRY_VERIFY_WITH_TIMEOUT(builtIn - seen == QSet<quint32>(), kTimeout);
    }
    project->setRunState(IProject::Stopped);
    FRCommander::resetDeviceBuffers(project);
    window.reset();
}

void XSimulatorEngineTest::fibexFramesReachTheFlexRayTrace()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = std::make_unique<MainWindow>(demo + QStringLiteral("/demo.pelm"));
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    QVERIFY(model && !model->channels.isEmpty());
    QSet<quint32> sent;
    for (const ASAM::FIBEX::FBFrame *frame : model->channels.first()->frames) {
        if (frame->sendFlag && frame->period > 0)
            sent.insert(quint32(frame->slotId));
    }
    QVERIFY(!sent.isEmpty());
    XBlock *root = window->simulationWindows().at(BusFlexRay1)->view()->rootBlock();
    QSet<quint32> seen;
    int payloadBytes = -1;
    QObject receiver;
    connect(root, &XBlock::recvFrame, &receiver, [&](FrameDataWrapper wrapper) {
        seen.insert(wrapper.data->id);
        payloadBytes = wrapper.data->data.size();
    }, Qt::QueuedConnection);
    project->setRunState(IProject::Running);
    {
        GeneratorThread generator(project);
        generator.call("startTxFrFrames");
        QTRY_VERIFY_WITH_TIMEOUT(sent - seen == QSet<quint32>(), kTimeout);
    }
    project->setRunState(IProject::Stopped);
    QCOMPARE(payloadBytes, XSimulator::PayloadSize);
    window.reset();
}

CORVANE_TEST_CLASS(XSimulatorEngineTest);
#include "tst_xsimulatorengine.moc"
