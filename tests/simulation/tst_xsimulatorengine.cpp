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

#include <project/xframedispatcher.h>

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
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

// A CAN frame as the device reports one it received.
QByteArray receivedCan(quint32 id, quint16 deviceTime)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += QByteArray::fromHex("0102030405060708");
    pdu.append(char(8));
    pdu.append(char(deviceTime >> 8));
    pdu.append(char(deviceTime & 0xFF));
    return pdu;
}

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
    void generatorNeverHoldsTheWindow();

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

// The dispatcher held with its backlog full, and a link waiting for room,
// while the generator runs: the window's thread goes on serving its events,
// and the generator's frames that could not be taken are counted and told;
// so it does while a project switch waits for the backlog to be delivered.
void XSimulatorEngineTest::generatorNeverHoldsTheWindow()
{
    // Far beyond what serving a few queued calls takes on a loaded machine,
    // far below the hold itself.
    constexpr qint64 kServeBoundMs = 5000;
    constexpr int kHoldGuardMs = 120000;
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = std::make_unique<MainWindow>(demo + QStringLiteral("/demo.pelm"));
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    XFrameDispatcher *dispatcher = project->dispatcher();
    QVERIFY(dispatcher);
    QSignalSpy told(project, &IProject::showMessage);
    project->setRunState(IProject::Running);

    // The mixed-bus root takes the first frame and holds the dispatcher.
    XBlock *all = window->simulationWindows().at(BusAll)->view()->rootBlock();
    QSemaphore release;
    std::atomic<bool> held{false};
    QObject holder;
    connect(all, &XBlock::recvFrame, &holder, [&](FrameDataWrapper) {
        if (!held.exchange(true))
            release.tryAcquire(1, kHoldGuardMs);
    }, Qt::DirectConnection);
    // A link that brings more than the backlog holds, and waits for room.
    std::atomic<bool> linkDone{false};
    std::unique_ptr<QThread> link(QThread::create([project, &linkDone] {
        for (quint16 i = 0; !linkDone.load(); ++i)
            project->handleFrame(receivedCan(0x7FF, i));
    }));
    link->start();
    // Whatever fails below, the link is let go before it is destroyed.
    const auto letGo = qScopeGuard([&] {
        linkDone = true;
        release.release();
        link->wait();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(held.load() && dispatcher->queuedFrames() >= XFrameDispatcher::MaxBacklog,
                              qPrintable(QStringLiteral("held %1, %2 frames waiting")
                                             .arg(held.load())
                                             .arg(dispatcher->queuedFrames())),
                              kTimeout);

    qint64 longestGapMs = 0;
    int ticks = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &holder, [&] {
        longestGapMs = qMax(longestGapMs, sinceTick.restart());
        ++ticks;
    });
    ticker.start(20);
    {
        GeneratorThread generator(project);
        generator.call("startTxFrFrames");
        const auto toldLeftOut = [&told] {
            for (const QList<QVariant> &message : told) {
                if (message.value(0).toString().contains(QLatin1String("left out")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dispatcher->programFramesLeftOut() >= 50 && ticks >= 25 && toldLeftOut(),
                                 kTimeout);
        QVERIFY2(longestGapMs < kServeBoundMs,
                 qPrintable(QStringLiteral("the window's thread stood still for %1 ms").arg(longestGapMs)));
        // Still held: nothing of the generator's was taken meanwhile.
        QVERIFY(held.load() && link->isRunning());
    }

    // The project closed as a switch from the menus closes it, still held
    // with its backlog full: the window is served while the backlog is
    // delivered. The window's own timer lets the dispatcher go.
    int ticksWhileClosing = 0;
    bool closing = false;
    connect(&ticker, &QTimer::timeout, &holder, [&] {
        if (closing && ++ticksWhileClosing == 10) {
            linkDone = true;
            release.release();
        }
    });
    project->setRunState(IProject::Stopped);
    longestGapMs = 0;
    sinceTick.restart();
    closing = true;
    project->shutdownRouting(IProject::DrainWait::ServingWindow);
    closing = false;
    QVERIFY(ticksWhileClosing >= 10);
    QVERIFY2(longestGapMs < kServeBoundMs,
             qPrintable(QStringLiteral("the window's thread stood still for %1 ms").arg(longestGapMs)));
    QVERIFY(!project->dispatcher());
    QVERIFY(link->wait(kHoldGuardMs));
    ticker.stop();
    window.reset();
}

CORVANE_TEST_CLASS(XSimulatorEngineTest);
#include "tst_xsimulatorengine.moc"
