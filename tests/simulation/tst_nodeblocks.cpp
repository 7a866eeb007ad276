#include "blocktestrig.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>
#include <simulation/frcommander.h>
#include <simulation/simulationframe.h>
#include <simulation/xnodeblock.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace BlockTest;

namespace {

struct MessageState
{
    quint32 id;
    bool enabled;
    bool operator==(const MessageState &other) const
    {
        return id == other.id && enabled == other.enabled;
    }
};

QList<MessageState> statesOf(XBlock &block)
{
    QList<MessageState> states;
    QMutexLocker locker(block.messageMutex());
    for (const XFrameData &message : *block.messages())
        states.append({message.id(), message.isEnabled()});
    return states;
}

// How often the block's sender has handed over its message with this id.
quint32 sendCountOf(XBlock &block, quint32 id)
{
    QMutexLocker locker(block.messageMutex());
    for (const XFrameData &message : *block.messages()) {
        if (message.id() == id)
            return message.sendCount();
    }
    return 0;
}

char *toString(const QList<MessageState> &states)
{
    QStringList parts;
    for (const MessageState &state : states)
        parts.append(QStringLiteral("0x%1:%2").arg(state.id, 0, 16).arg(state.enabled));
    return qstrdup(qPrintable(parts.join(QLatin1Char(' '))));
}

// The buffer index and operation byte of each entry command, and the
// variant numbers seen per index.
struct Placed
{
    QMap<quint16, QList<int>> variants;
    QSet<int> operations;
    QList<quint16> deleted;
    int clearAll = 0;
};

Placed readCommands(const QList<QByteArray> &commands)
{
    Placed placed;
    for (const QByteArray &command : commands) {
        if (command.size() < 6 || quint8(command.at(0)) != 0xE4)
            continue;
        const quint16 index = quint16((quint8(command.at(2)) << 8) | quint8(command.at(3)));
        const quint8 operation = quint8(command.at(5));
        if (operation == 0x30)
            ++placed.clearAll;
        else if (operation == 0x10)
            placed.deleted.append(index);
        else {
            placed.variants[index].append(quint8(command.at(4)));
            placed.operations.insert(operation);
        }
    }
    return placed;
}

const QList<int> kAllVariants{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

} // namespace

class NodeBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void canNodeTakesWhatItTransmits();
    void canNodeWithoutItsDatabase_data();
    void canNodeWithoutItsDatabase();
    void flexRayNodePlacesItsFramesWhenBuilt();
    void flexRayNodeStopAndStart();
    void reconnectPlacesEveryFrameAgain();
    void deletingAFlexRayGeneratorRemovesItsBuffers();
    void canNodeSendsThroughOurEngine();

private:
    const Vector::DBC::Network *network() const
    {
        return DataBaseManager::instance()->dbcNetwork(BusCan1);
    }

    ASAM::FIBEX::File m_fibex;
};

void NodeBlocksTest::initTestCase()
{
    QVERIFY2(m_fibex.load(CorvaneTest::dataPath(QStringLiteral("e2e_frames.xml"))),
             qPrintable(m_fibex.errorString()));
}

void NodeBlocksTest::init()
{
    TxBufferIndexPool::instance()->reset();
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("nodes.dbc")), BusCan1);
    QVERIFY(network());
}

void NodeBlocksTest::cleanup()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void NodeBlocksTest::canNodeTakesWhatItTransmits()
{
    ViewRig rig;
    XCanNodeBlock node(rig.view.get(), QStringLiteral("Engine"), network());
    QVERIFY(node.node());
    // 0x102 names Gateway as its transmitter: its list does not count.
    // 0x103 has no transmitter, and its list holds Engine. Only cyclic
    // messages start enabled.
    const QList<MessageState> expected{{0x100, true}, {0x101, false}, {0x103, true}};
    QCOMPARE(statesOf(node), expected);
    QCOMPARE(node.messages()->first().sendTimings().first().cycleTime, 20);
    QCOMPARE(node.frame()->kind(), int(CanNodeItem));
}

void NodeBlocksTest::canNodeWithoutItsDatabase_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::addColumn<QString>("name");
    QTest::newRow("no database") << false << "Engine";
    QTest::newRow("node not in the database") << true << "Nobody";
}

void NodeBlocksTest::canNodeWithoutItsDatabase()
{
    QFETCH(bool, withNetwork);
    QFETCH(QString, name);
    ViewRig rig;
    XCanNodeBlock node(rig.view.get(), name, withNetwork ? network() : nullptr);
    QVERIFY(!node.node());
    QVERIFY(node.messages()->isEmpty());
}

void NodeBlocksTest::flexRayNodePlacesItsFramesWhenBuilt()
{
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    XFlexRayNodeBlock node(rig.view.get(), QStringLiteral("BodyECU"), m_fibex.fibex());
    QVERIFY(node.ecu());
    QCOMPARE(node.messages()->size(), 3);

    const Placed placed = readCommands(log.take());
    // Two frames with counters (fifteen variants each) and a plain one.
    QCOMPARE(placed.variants.size(), 3);
    QList<QList<int>> variants = placed.variants.values();
    std::sort(variants.begin(), variants.end(),
              [](const QList<int> &a, const QList<int> &b) { return a.size() < b.size(); });
    QCOMPARE(variants.at(0), QList<int>{0});
    QCOMPARE(variants.at(1), kAllVariants);
    QCOMPARE(variants.at(2), kAllVariants);
    QCOMPARE(placed.operations, QSet<int>{0});

    // No ECU of that name, or no database: nothing placed.
    XFlexRayNodeBlock nobody(rig.view.get(), QStringLiteral("Nobody"), m_fibex.fibex());
    XFlexRayNodeBlock without(rig.view.get(), QStringLiteral("BodyECU2"), nullptr);
    QVERIFY(nobody.messages()->isEmpty());
    QVERIFY(without.messages()->isEmpty());
    QVERIFY(log.take().isEmpty());
}

void NodeBlocksTest::flexRayNodeStopAndStart()
{
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    XFlexRayNodeBlock node(rig.view.get(), QStringLiteral("BodyECU"), m_fibex.fibex());
    const QList<quint16> indexes = readCommands(log.take()).variants.keys();

    // All frames enabled: starting places nothing.
    node.start();
    QVERIFY(log.take().isEmpty());

    node.stop();
    Placed placed = readCommands(log.take());
    std::sort(placed.deleted.begin(), placed.deleted.end());
    QCOMPARE(placed.deleted, indexes);
    // The box's switch is not the window's Enable boxes: they stay.
    for (const QSharedPointer<XFrameData> &frame : qAsConst(*node.frames()))
        QVERIFY(frame->isEnabled());

    // A start places all of them again, each as the window left it: one
    // turned off meanwhile goes in as a disabled entry.
    node.frames()->first()->setEnabled(false);
    node.start();
    placed = readCommands(log.take());
    QCOMPARE(placed.variants.size(), 3);
    QCOMPARE(placed.operations, (QSet<int>{0, 1}));
}

// After a device connection the project clears every buffer and each block
// places its frames again, the disabled ones as disabled entries. A node
// places the same indexes, so a later stop deletes exactly those.
void NodeBlocksTest::reconnectPlacesEveryFrameAgain()
{
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    XFlexRayNodeBlock node(rig.view.get(), QStringLiteral("BodyECU"), m_fibex.fibex());
    XFlexRayIGBlock generator(rig.view.get(), QStringLiteral("IGBFR"));
    XFrameData message;
    message.initFromFibexNetwork(0x20, 9, 0, 1, 2, 1, hex("0102"), false, nullptr, BusFlexRay1);
    generator.addFrame(message);
    const QList<quint16> nodeIndexes = readCommands(log.take()).variants.keys();

    FRCommander::resetDeviceBuffers(&rig.project);
    node.onDevConnectedInternal();
    generator.onDevConnectedInternal();
    const QList<QByteArray> commands = log.take();
    QCOMPARE(commands.first(), hex("e41001000030"));
    Placed placed = readCommands(commands);
    QCOMPARE(placed.clearAll, 1);
    QCOMPARE(placed.variants.size(), 4);
    const quint16 generatorIndex = generator.sharedFrames().first()->txBufferIndex();
    QVERIFY(generatorIndex != 0xFFFF);
    QCOMPARE(placed.variants.value(generatorIndex), QList<int>{0});
    for (quint16 index : nodeIndexes)
        QVERIFY(placed.variants.contains(index));
    // The generator's message is disabled: placed as a disabled entry.
    QCOMPARE(quint8(commands.last().at(5)), quint8(1));

    // A node switched off in its box places nothing until it is switched on.
    node.stop();
    placed = readCommands(log.take());
    std::sort(placed.deleted.begin(), placed.deleted.end());
    QCOMPARE(placed.deleted, nodeIndexes);
    FRCommander::resetDeviceBuffers(&rig.project);
    node.onDevConnectedInternal();
    placed = readCommands(log.take());
    QVERIFY(placed.variants.isEmpty());
}

void NodeBlocksTest::deletingAFlexRayGeneratorRemovesItsBuffers()
{
    ViewRig rig(BusFlexRay1);
    CommandLog log(&rig.project);
    auto generator = std::make_unique<XFlexRayIGBlock>(rig.view.get(), QStringLiteral("IGBFR"));
    for (quint16 slot : {7, 8}) {
        XFrameData message;
        message.initFromFibexNetwork(0x20, slot, 0, 1, 2, 1, hex("01"), true, nullptr, BusFlexRay1);
        generator->addFrame(message);
    }
    generator->onDevConnectedInternal();
    const QList<quint16> indexes = readCommands(log.take()).variants.keys();
    QCOMPARE(indexes.size(), 2);
    generator.reset();
    Placed placed = readCommands(log.take());
    std::sort(placed.deleted.begin(), placed.deleted.end());
    QCOMPARE(placed.deleted, indexes);
}

// A node's cyclic messages leave through the project and the link to our
// engine, which puts them on CAN 1 and, wired, receives them on CAN 2.
void NodeBlocksTest::canNodeSendsThroughOurEngine()
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    settings.pointAt(engine.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, WaitMs);

    QElapsedTimer clock;
    QMap<quint32, QList<qint64>> received; // on CAN 2, ms after the node was built
    connect(&link, &HAL::normalFrame, this, [&](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        if (frame.isCan() && frame.busId() == BusCan2 && !frame.isTx())
            received[frame.id()].append(clock.elapsed());
    });

    ViewRig rig;
    rig.project.setRunState(IProject::Running);
    connect(&rig.project, &Project::sigSendFrame, &link, &HAL::sendBusFrame);
    clock.start();
    QObject probe; // lives in the node's sender thread, and outlives it
    XCanNodeBlock node(rig.view.get(), QStringLiteral("Engine"), network());
    QTRY_VERIFY_WITH_TIMEOUT(received.value(0x100).size() >= 5 && received.value(0x103).size() >= 5,
                             WaitMs);
    QVERIFY(!received.contains(0x101)); // no cycle time: disabled
    QVERIFY(!received.contains(0x102)); // another node's
    // Never early: the k-th frame of a message needs k cycles.
    for (const auto &[id, cycle] : {std::pair<quint32, int>{0x100, 20}, {0x103, 30}}) {
        const QList<qint64> times = received.value(id);
        for (int k = 0; k < times.size(); ++k)
            QVERIFY2(times.at(k) >= qint64(k + 1) * cycle,
                     qPrintable(QStringLiteral("0x%1 #%2 at %3 ms").arg(id, 0, 16).arg(k + 1).arg(times.at(k))));
    }

    // The sender takes queued calls in the order they were posted: a probe
    // connected after it hears the stop once the sender has taken it in, so
    // whatever the sender handed over was posted to the link before the
    // probe's marker frame. The engine keeps the order, so once the marker
    // is back on CAN 2 everything that was on its way has arrived.
    constexpr quint32 markerId = 0x7AB;
    std::atomic<bool> senderStopped{false};
    quint32 sentAtStop = 0;
    probe.moveToThread(node.senderThread());
    connect(&node, &XBlock::sigSetTimerState, &probe, [&](XSendWorker::TimerState state) {
        if (state != XSendWorker::Stopped)
            return;
        sentAtStop = sendCountOf(node, 0x100);
        senderStopped = true;
        QMetaObject::invokeMethod(&link, [&link] {
            link.sendBusFrame(XBusFrame(BusCan1, false, markerId, QByteArray(1, '\x5a')));
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    node.stop();
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(markerId), WaitMs);
    QVERIFY(senderStopped);
    // All that the sender handed over arrived, and it handed over nothing
    // after the stop.
    const int stoppedAt = received.value(0x100).size();
    QCOMPARE(stoppedAt, int(sentAtStop));
    QCOMPARE(sendCountOf(node, 0x100), sentAtStop);

    node.start();
    QTRY_VERIFY_WITH_TIMEOUT(received.value(0x100).size() >= stoppedAt + 3, WaitMs);
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(NodeBlocksTest);

#include "tst_nodeblocks.moc"
