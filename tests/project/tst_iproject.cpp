/*
 * Drives a whole MainWindow, opened on a project file, against a bus engine in a process of its
 * own and watches what the window's blocks receive. Bytes from receivedCan() go into
 * IProject::handleFrame(), come out at the blocks and reach a BlockProbe by a queued call, so a
 * slot must wait for them or hand the posted calls over itself. The slots share the engine and the
 * settings, while init() and cleanup() give each of them a new window. Two logging slots read
 * their file back to check its times across a restart.
 */
#include "testregistry.h"
#include "projecttestsupport.h"
#include "busenginetestsupport.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <logging/asclogparser.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationrealframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;

// Lays out one frame as handleFrame() takes it: header, payload, then three closing bytes. The
// last two hold the device time, high byte first, so 65530 is written as ff fa. The time has 16
// bits and begins again at 0 after 65535, which framesReachChannelAndMixedBusRoots() relies on.
QByteArray receivedCan(quint32 id, const QByteArray &data, quint16 deviceTime, bool sent = false)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, !sent, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu += data;
    pdu.append(char(8));
    pdu.append(char(deviceTime >> 8));
    pdu.append(char(deviceTime & 0xFF));
    return pdu;
}

// Collects what a block hands to its windows, in the GUI thread.
class BlockProbe : public QObject
{
    Q_OBJECT

public:
    explicit BlockProbe(XBlock *block)
    {
        // The queued connection makes take() run in the probe's own thread, whichever thread
        // emits. The list therefore grows only while that thread handles events, and a test that
        // reads it right after handleFrame() sees nothing yet.
        connect(block, &XBlock::recvFrame, this, &BlockProbe::take, Qt::QueuedConnection);
    }
    QList<FrameDataWrapper> frames;

private slots:
    void take(FrameDataWrapper wrapper) { frames.append(wrapper); }
};

// The count our engine's flood puts in the first payload bytes.
quint32 floodCount(const XBusFrame &frame)
{
    // The count is stored high byte first: 00 00 01 02 gives 258. A payload of fewer than four
    // bytes gives 0 and so looks like the first frame of a flood.
    const QByteArray data = frame.data();
    return data.size() >= 4 ? qFromBigEndian<quint32>(data.constData()) : 0;
}

// The index must name an existing window, because value() yields null for an unknown one and the
// result is used directly.
XBlock *rootOf(MainWindow &window, int interfaceIndex)
{
    return window.simulationWindows().value(interfaceIndex)->view()->rootBlock();
}

// Gives null while no such block exists, so it can be polled until a node appears. The root block
// is passed over even if it bears the name.
XBlock *blockNamed(MainWindow &window, int interfaceIndex, const QString &name)
{
    for (XBlock *block : window.simulationWindows().value(interfaceIndex)->view()->blocks()) {
        if (block->name() == name && block->kind() != XBlock::RootBlock)
            return block;
    }
    return nullptr;
}

} // namespace

// QtTest calls init() and cleanup() around every test slot, and again for each row of a
// data-driven one, so a run state or block left behind by one row does not reach the next.
class IProjectTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void interfacesAnnouncedAndDatabaseLoaded();
    void deviceOpenedIsReported();
    void runStateGatesReceivedFrames_data();
    void runStateGatesReceivedFrames();
    void runStateGatesSentFrames();
    void framesReachChannelAndMixedBusRoots();
    void newSenderBecomesRealNode();
    void nodesGetFramesByName_data();
    void nodesGetFramesByName();
    void closingWhileFramesFlow();
    void loggingGoesOnAcrossStopAndStart();
    void loggingGoesOnAcrossARelink();
    void blockIdsAreHandedOutOnce();

private:
    QString writeProject();

    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    // Runs from initTestCase() to cleanupTestCase(), except in loggingGoesOnAcrossARelink(), which
    // stops it and starts it again on the same port.
    EngineProcess m_engine;
    std::unique_ptr<MainWindow> m_window;
};

void IProjectTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    // The port is asked for only once the engine has started, and the settings must point there
    // before init() builds the first window.
    m_settings->pointAt(m_engine.port());
}

void IProjectTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

QString IProjectTest::writeProject()
{
    const QString path = m_dir.filePath(QStringLiteral("test.pelm"));
    // Each slot writes to the same path, so the file of the one before is removed first.
    QFile::remove(path);
    ProjectStore store(QString{});
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Bench"));
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    // Five interfaces are switched on here; interfacesAnnouncedAndDatabaseLoaded() expects six
    // simulation windows, one more than these.
    for (const QString &name : busNames().mid(0, 5))
        interfaces->child(name)->setValue(QStringLiteral("1"));
    // Test frames carry just an id and bytes. Names expected later, such as BodyStatus, DoorOpen
    // and Gateway for id 0x123, have to come from this database.
    interfaces->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))
        ->setValue(CorvaneTest::dataPath(QStringLiteral("dispatcher.dbc")));
    // A failed save is reported as an empty path, which init() checks before it builds the window.
    if (!store.save(&path))
        return QString();
    return path;
}

void IProjectTest::init()
{
    const QString path = writeProject();
    QVERIFY(!path.isEmpty());
    m_window = std::make_unique<MainWindow>(path);
    // Without this wait a slot could send its frames before the database is there to name messages
    // and senders.
    QVERIFY(waitForProjectDatabases(m_window->project()));
}

void IProjectTest::cleanup()
{
    m_window.reset();
    // The manager is shared and outlives the window, so the database is unloaded by hand, and only
    // after the window that used it is gone. The next slot then loads it afresh.
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void IProjectTest::interfacesAnnouncedAndDatabaseLoaded()
{
    QCOMPARE(m_window->simulationWindows().size(), 6);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane: Bench"));
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan1));
    QCOMPARE(m_window->project()->objectPickers().size(), 10);
}

void IProjectTest::deviceOpenedIsReported()
{
    // The window of init() may have connected while its databases loaded:
    // a window of its own, watched before its first event, sees it happen.
    m_window.reset();
    // The old window was destroyed first on purpose: a plain assignment would build the new one
    // while the old one still existed.
    m_window = std::make_unique<MainWindow>(writeProject());
    IProject *project = m_window->project();
    QSignalSpy messages(project, &IProject::showMessage);
    QSignalSpy raw(project, &Project::sigSendRawData);
    QVERIFY(waitForProjectDatabases(project));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);
    QVERIFY(!messages.isEmpty());
    QVERIFY(messages.last().at(0).toString().endsWith(QLatin1String(" has been connected")));
    // The reset can stand anywhere among the raw writes of the connection, so every recorded call
    // is compared, not just the last.
    bool resetSent = false;
    for (const QList<QVariant> &call : raw)
        resetSent |= call.at(0).toByteArray() == QByteArray::fromHex("e41001000030");
    QVERIFY(resetSent);
}

void IProjectTest::runStateGatesReceivedFrames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("stopped") << int(IProject::Stopped) << false;
    QTest::newRow("running") << int(IProject::Running) << true;
    QTest::newRow("paused") << int(IProject::Paused) << true;
}

void IProjectTest::runStateGatesReceivedFrames()
{
    QFETCH(int, state);
    QFETCH(bool, delivered);
    IProject *project = m_window->project();
    BlockProbe probe(rootOf(*m_window, BusCan1));
    project->setRunState(state);
    project->handleFrame(receivedCan(0x7FF, QByteArray::fromHex("01"), 1));
    // A frame that passes in every state shows the first one had its turn.
    project->setRunState(IProject::Paused);
    project->handleFrame(receivedCan(0x7FE, QByteArray::fromHex("02"), 2));
    // Waiting for the second frame by its id keeps the stopped case from passing merely because
    // nothing has arrived yet. The count then tells the cases apart: 1 if the first frame was held
    // back, 2 if both came through.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.frames.isEmpty() && probe.frames.last().data->id == 0x7FE, kTimeout);
    QCOMPARE(probe.frames.size(), delivered ? 2 : 1);
}

void IProjectTest::runStateGatesSentFrames()
{
    IProject *project = m_window->project();
    QSignalSpy sent(project, &Project::sigSendFrame);
    // This frame lives on the stack and is sent twice, so it must not be marked for deletion.
    const XBusFrame frame(BusCan1, false, 0x123, QByteArray::fromHex("01"));
    project->setRunState(IProject::Stopped);
    project->sendFrame(&frame);
    QCOMPARE(sent.size(), 0);
    project->setRunState(IProject::Paused);
    project->sendFrame(&frame);
    QCOMPARE(sent.size(), 1);
    // A frame handed over for deletion is freed even when not sent.
    project->setRunState(IProject::Stopped);
    // Once handed over, the frame belongs to sendFrame() and must not be touched here again.
    auto *owned = new XBusFrame(BusCan1, false, 0x124, QByteArray());
    owned->setAutoDelete(true);
    project->sendFrame(owned);
    QCOMPARE(sent.size(), 1);
}

void IProjectTest::framesReachChannelAndMixedBusRoots()
{
    IProject *project = m_window->project();
    BlockProbe channel(rootOf(*m_window, BusCan1));
    BlockProbe mixed(rootOf(*m_window, BusAll));
    BlockProbe otherChannel(rootOf(*m_window, BusCan2));
    project->setRunState(IProject::Running);
    // The device time wraps between the two frames: 6 ms from 65530 to 65536 and 2 more make 8, so
    // the second frame reads 0.008 and not a time before the first.
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("aa"), 65530));
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("aa"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(mixed.frames.size(), 2, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(channel.frames.size(), 2, kTimeout);
    // This is checked after both other roots have their two frames, so the empty list is not just
    // a matter of looking too early.
    QVERIFY(otherChannel.frames.isEmpty());
    for (const BlockProbe *probe : {&channel, &mixed}) {
        QVERIFY(probe->frames.at(0).rx);
        QCOMPARE(probe->frames.at(0).data->name, QStringLiteral("BodyStatus"));
        QCOMPARE(probe->frames.at(0).data->timeText(), QStringLiteral("0.000"));
        QCOMPARE(probe->frames.at(1).data->timeText(), QStringLiteral("0.008"));
        QCOMPARE(probe->frames.at(0).data->signalValues.value(QStringLiteral("DoorOpen")).valueText(),
                 QStringLiteral("Closed"));
    }
}

void IProjectTest::newSenderBecomesRealNode()
{
    IProject *project = m_window->project();
    project->setRunState(IProject::Running);
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("01"), 10));
    // The sender of the message appears as a real ECU box on its channel only.
    QTRY_VERIFY_WITH_TIMEOUT(blockNamed(*m_window, BusCan1, QStringLiteral("Gateway")), kTimeout);
    QVERIFY(!blockNamed(*m_window, BusAll, QStringLiteral("Gateway")));

    XBlock *gateway = blockNamed(*m_window, BusCan1, QStringLiteral("Gateway"));
    QCOMPARE(gateway->frame()->kind(), int(SimulationFrame::RealKind));
    BlockProbe probe(gateway);
    // The probe was attached after the node appeared, so it counts from this frame on; the frame
    // that brought the node about is not in its list.
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("00"), 20));
    QTRY_COMPARE_WITH_TIMEOUT(probe.frames.size(), 1, kTimeout);
    QVERIFY(!probe.frames.first().rx); // the real node sent it

    auto *gatewayFrame = static_cast<SimulationRealFrame *>(gateway->frame());
    gatewayFrame->handleMenuAction(gatewayFrame->pauseAction());
    QVERIFY(gatewayFrame->isPaused());
    // The root goes on receiving while the node is paused. Its one frame shows that the dispatcher
    // has dealt with the third frame, so the gateway's unchanged count of 1 is due to the pause.
    BlockProbe root(rootOf(*m_window, BusCan1));
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("00"), 30));
    QTRY_COMPARE_WITH_TIMEOUT(root.frames.size(), 1, kTimeout);
    QCOMPARE(probe.frames.size(), 1);
}

// The rows spell out one rule. Real nodes get a received frame as its sender, with rx false, and a
// sent frame as its receiver, with rx true. Simulated nodes are the mirror image: they get a
// received frame as its receiver and a sent frame as its sender. The other pairings deliver
// nothing.
void IProjectTest::nodesGetFramesByName_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("renamed"); // empty: keeps its name
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<QStringList>("receivers");
    QTest::addColumn<int>("deliveries");
    QTest::addColumn<bool>("rx");
    const QStringList gateway{QStringLiteral("Gateway")};
    const QStringList dash{QStringLiteral("Dash")};
    const QStringList none;
    QTest::newRow("real sender of a received frame")
        << int(RealItem) << "Gateway" << "" << false << gateway << dash << 1 << false;
    QTest::newRow("real receiver of a received frame")
        << int(RealItem) << "Dash" << "" << false << gateway << dash << 0 << false;
    // Gateway stands twice among the senders and once among the receivers, yet the node must get
    // the frame once, in the sender's role.
    QTest::newRow("real node named twice")
        << int(RealItem) << "Gateway" << "" << false << QStringList{"Gateway", "Dash", "Gateway"}
        << QStringList{"Gateway"} << 1 << false;
    QTest::newRow("real node renamed to the sender")
        << int(RealItem) << "Spare" << "Gateway" << false << gateway << dash << 1 << false;
    // Checks that the old name is forgotten: a lookup still holding Gateway after the rename would
    // deliver here.
    QTest::newRow("real node renamed away from the sender")
        << int(RealItem) << "Gateway" << "Spare" << false << gateway << dash << 0 << false;
    QTest::newRow("real receiver of a sent frame")
        << int(RealItem) << "Dash" << "" << true << gateway << dash << 1 << true;
    QTest::newRow("real node renamed to the receiver of a sent frame")
        << int(RealItem) << "Spare" << "Dash" << true << gateway << dash << 1 << true;
    QTest::newRow("simulated receiver of a received frame")
        << int(CanGeneratorItem) << "Dash" << "" << false << gateway << dash << 1 << true;
    QTest::newRow("simulated node renamed to the receiver")
        << int(CanGeneratorItem) << "Spare" << "Dash" << false << gateway << dash << 1 << true;
    QTest::newRow("simulated node renamed to the sender of a sent frame")
        << int(CanGeneratorItem) << "Spare" << "Gateway" << true << gateway << none << 1 << false;
    QTest::newRow("simulated sender of a received frame")
        << int(CanGeneratorItem) << "Gateway" << "" << false << gateway << none << 0 << false;
}

void IProjectTest::nodesGetFramesByName()
{
    QFETCH(int, type);
    QFETCH(QString, created);
    QFETCH(QString, renamed);
    QFETCH(bool, sent);
    QFETCH(QStringList, senders);
    QFETCH(QStringList, receivers);
    QFETCH(int, deliveries);
    QFETCH(bool, rx);
    IProject *project = m_window->project();
    SimulationView *view = project->simulationView(BusCan1);
    QVERIFY(view);
    XBlock *block = view->newItem(ItemType(type), created);
    QVERIFY(block);
    QCOMPARE(block->name(), created);
    // The rename comes after the block is created, so routing has to follow the new name and not
    // the one known at creation.
    if (!renamed.isEmpty()) {
        block->setName(renamed);
        QCOMPARE(block->name(), renamed);
    }
    BlockProbe probe(block);
    FrameDataWrapper wrapper;
    // Empty frame data will do, since the names are passed to the routing calls directly and need
    // no lookup by id.
    wrapper.data = FrameDataPtr::create(QByteArray());
    if (sent)
        project->routeSentFrameToNodes(senders, receivers, &wrapper);
    else
        project->routeReceivedFrameToNodes(senders, receivers, &wrapper);
    // The probe's queued calls were posted by this thread: hand them over.
    QCoreApplication::sendPostedEvents(&probe, QEvent::MetaCall);
    // Everything posted to the probe has been handed over by now, so a count of 0 can be trusted
    // without a waiting time.
    QCOMPARE(probe.frames.size(), deliveries);
    // With no delivery there is no first frame to look at, and the row's rx value has no meaning.
    if (deliveries > 0)
        QCOMPARE(probe.frames.first().rx, rx);
}

void IProjectTest::closingWhileFramesFlow()
{
    IProject *project = m_window->project();
    project->setRunState(IProject::Running);
    // No events are handled inside this loop, so calls queued for the GUI thread pile up until the
    // window is destroyed. The payload byte is the low 8 bits of i: frame 300 carries 44.
    for (int i = 0; i < 5000; ++i)
        project->handleFrame(receivedCan(0x123, QByteArray(8, char(i)), quint16(i)));
    // The dispatcher must be drained and stopped before the windows go.
    m_window.reset();
}

// Stop, then Start, while the root box logs: the measurement's time begins
// again, the file's time goes on from its last frame.
void IProjectTest::loggingGoesOnAcrossStopAndStart()
{
    IProject *project = m_window->project();
    XBlock *root = rootOf(*m_window, BusCan1);
    BlockProbe probe(root);
    const QString path = m_dir.filePath(QStringLiteral("restart.asc"));
    project->setRunState(IProject::Running);
    QVERIFY(root->frame()->startLogging(path));
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("01"), 1000));
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("02"), 1500));
    // A block writes a frame before it hands it to its windows.
    QTRY_COMPARE_WITH_TIMEOUT(probe.frames.size(), 2, kTimeout);
    project->setRunState(IProject::Stopped);
    project->setRunState(IProject::Running);
    // The device time falls from 1500 to 100 here. Taken for a counter wrap, that would put 64136
    // ms between the two frames.
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("03"), 100));
    project->handleFrame(receivedCan(0x123, QByteArray::fromHex("04"), 300));
    QTRY_COMPARE_WITH_TIMEOUT(probe.frames.size(), 4, kTimeout);
    QVERIFY(root->frame()->isLogging());
    root->frame()->stopLogging();
    // Logging is stopped and drained before the parser opens the file, so that the last frames are
    // in it.
    root->drainLog();

    QList<XFrameData> frames;
    ASCLogParser reader(nullptr, &frames, path, nullptr, 0);
    reader.setReadToEnd(true);
    QVERIFY(reader.startParsing());
    QList<qint64> times;
    for (const XFrameData &frame : frames)
        times << frame.timestamp();
    // The first frame sets 0 and the second follows 500 ms later. After the restart, device time
    // 100 takes up the file's last time, 500, and 300 lies 200 ms beyond it, at 700.
    QCOMPARE(times, (QList<qint64>{0, 500, 500, 700}));
}

// The bus engine ends and starts again on the same port while the root box
// logs. The restarted device's counter starts low again, below where the
// old one stood: the file's time goes on from its last frame instead of
// taking the restart for a counter wrap.
void IProjectTest::loggingGoesOnAcrossARelink()
{
    // The port is noted while the engine still runs, because the window looks for the device there
    // and each engine of this slot must come up on it.
    const quint16 port = m_engine.port();
    QCOMPARE(m_engine.stop(), QString());
    // The other slots find the shared engine back whatever happens here.
    auto restore = qScopeGuard([this, port] { m_engine.start({QStringLiteral("--no-demo")}, port); });
    const QStringList flood{QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"),
                            QStringLiteral("50")};
    IProject *project = m_window->project();
    XBlock *root = rootOf(*m_window, BusCan1);
    BlockProbe probe(root);
    const QString path = m_dir.filePath(QStringLiteral("relink.asc"));
    project->setRunState(IProject::Running);
    QVERIFY(root->frame()->startLogging(path));

    // Both engines of this slot are declared after the guard. Locals are destroyed in reverse
    // order, so they are gone before the guard starts the shared engine on their port, even when a
    // failed check leaves the slot early.
    EngineProcess first;
    // Starting at 40000 makes a misread restart stand out: a wrap from there to near 0 would add
    // about 25 seconds, well above the 10 second limit used below.
    QVERIFY(first.start(flood + QStringList{QStringLiteral("--clock-start"), QStringLiteral("40000")},
                        port));
    QTRY_VERIFY_WITH_TIMEOUT(probe.frames.size() >= 10, kTimeout);
    // From before the stop until a frame of the restarted engine is seen:
    // the longest the measurement can have gone on between the two.
    QElapsedTimer sinceStop;
    sinceStop.start();
    QCOMPARE(first.stop(), QString());
    // This clock starts once the engine has ended and is read before the next one is launched, so
    // awayMs is the least time the device can have been away. sinceStop, begun before the stop,
    // gives the most.
    QElapsedTimer away;
    away.start();
    const int beforeRelink = probe.frames.size();
    // The project must notice the loss before the next engine starts, or the slot would not test a
    // new link.
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() != 1, kTimeout);
    EngineProcess second;
    const qint64 awayMs = away.elapsed();
    QVERIFY(second.start(flood, port));
    // Looks for the first fall in the flood count: 11, 12, 0 gives true, 11, 12, 13 false. Entries
    // without a frame are skipped, as they carry no count. Frames of the old engine may still
    // arrive after the stop, so a growing list alone would prove nothing.
    const auto restartedSeen = [&probe] {
        quint32 before = 0;
        for (const FrameDataWrapper &wrapper : qAsConst(probe.frames)) {
            if (!wrapper.data->frame)
                continue;
            const quint32 count = floodCount(*wrapper.data->frame);
            if (count < before)
                return true;
            before = count;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restartedSeen(), kTimeout);
    const qint64 untilSeenMs = sinceStop.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(probe.frames.size() >= beforeRelink + 10, kTimeout);
    root->frame()->stopLogging();
    root->drainLog();
    QCOMPARE(second.stop(), QString());

    QList<XFrameData> frames;
    ASCLogParser reader(nullptr, &frames, path, nullptr, 0);
    reader.setReadToEnd(true);
    QVERIFY(reader.startParsing());
    // At least 10 frames were seen before the stop and 10 more were awaited after it.
    QVERIFY(frames.size() >= 20);
    // Each engine counts its frames from 0 in the first payload bytes: the
    // count falls where the restarted engine's frames begin.
    // Each engine's frames come a few ms apart by its own counter; a counter
    // wrap read into the restart would put tens of seconds between them.
    int relinkAt = -1;
    // The first fall of the count marks the relink. Its step is left out of the check here because
    // it spans the time away and is judged on its own below. Starting at 1 gives each frame a
    // predecessor and keeps relinkAt above 0 once it is found.
    for (int i = 1; i < frames.size(); ++i) {
        if (relinkAt < 0 && floodCount(frames.at(i)) < floodCount(frames.at(i - 1))) {
            relinkAt = i;
            continue;
        }
        const qint64 step = frames.at(i).timestamp() - frames.at(i - 1).timestamp();
        QVERIFY2(step >= 0 && step < 10000,
                 qPrintable(QStringLiteral("frame %1: %2 ms after the one before").arg(i).arg(step)));
    }
    QVERIFY2(relinkAt > 0, "no frame of the restarted engine in the file");
    // The measurement went on while the device was away: so does the file,
    // by the time the relink took on this machine, however long, and no
    // more than a step of the old engine before the stop beyond it.
    const qint64 gap = frames.at(relinkAt).timestamp() - frames.at(relinkAt - 1).timestamp();
    // With 600 ms away and the restart seen after 2000 ms, a gap from 200 up to just under 12000
    // passes. The lower bound fails a file that stood still during the relink, the upper one a
    // restart read as a wrap.
    QVERIFY2(gap >= awayMs - 400 && gap < untilSeenMs + 10000,
             qPrintable(QStringLiteral("%1 ms for %2 ms away, the restarted engine seen after %3 ms")
                            .arg(gap)
                            .arg(awayMs)
                            .arg(untilSeenMs)));
}

// A project of its own is used, so no block of the window has taken an id beforehand.
void IProjectTest::blockIdsAreHandedOutOnce()
{
    IProject project(nullptr, QString());
    QCOMPARE(project.allocateBlockId(), quint8(1));
    for (int id = 2; id <= 254; ++id)
        QCOMPARE(project.allocateBlockId(), quint8(id));
    // All 254 ids are taken at this point, and 0 says that none is left.
    QCOMPARE(project.allocateBlockId(), quint8(0));
    // A deleted block's id is handed out again; ids outside 1 to 254 are
    // never taken.
    project.releaseBlockId(7);
    project.releaseBlockId(0);
    project.releaseBlockId(255);
    QCOMPARE(project.allocateBlockId(), quint8(7));
    // Only 7 had come back, and it is taken again. Had the release of 255 been accepted, that id
    // would come out here instead of 0.
    QCOMPARE(project.allocateBlockId(), quint8(0));
}

CORVANE_TEST_CLASS(IProjectTest);

#include "tst_iproject.moc"
