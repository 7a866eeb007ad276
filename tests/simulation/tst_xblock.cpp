/*
 * Checks simulation blocks from the outside: how they pass on and log frames, take ids, find their
 * settings node, run a sender thread and hold messages, and which saved windows a root block
 * reopens. The tests build a ViewRig, which supplies a project, a view and the view's root block,
 * and attach further blocks to that view. Two things outlive a rig and link the tests: the shared
 * frame cache and the window creators, so each class resets the one it uses in cleanup().
 * Table-driven tests take their rows from the matching _data slot, which QtTest runs first.
 */
#include "blocktestrig.h"
#include "../logging/logtestrecords.h"

#include <logging/xframelogger.h>
#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <simulation/xnodeblock.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace BlockTest;

namespace {

// Builds a message on BusCan1 whose length comes from the payload. The tests also call it with an
// empty payload and cycle 0 just to get the frameName() key, which works because the key does not
// depend on either value.
XFrameData canMessage(quint32 id, const QByteArray &data, int cycle, bool enabled = true)
{
    XFrameData frame;
    frame.initFromDbcNetwork(BusCan1, data.size(), id, data, cycle, 0, enabled, nullptr);
    return frame;
}

} // namespace

// Blocks are declared after the rig whose view they point to, so they are destroyed before it.
// Keep that order in new tests.
class XBlockTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void deliverFrameSetsTheDirection_data();
    void deliverFrameSetsTheDirection();
    void onlyRootAndRealBlocksLog_data();
    void onlyRootAndRealBlocksLog();
    void blockIdsGoOnlyToSimulatedItems();
    void settingsLiveUnderTheInterfacesSimulation();
    void onlySimulatedBlocksRunTheirSender();
    void destroyingARunningGeneratorJoinsItsSender();
    void ownMessageKeepsItsValuesWhileTheSharedFrameIsTheCaches();
    void blocksSendSeparateCopiesOfOneSharedFrame();
    void enablingMessages_data();
    void enablingMessages();
    void closingAProjectEmptiesTheFrameRegistry();
};

void XBlockTest::cleanup()
{
    // QtTest runs this after every test function and data row. A key left behind would decide
    // which frame object the next test's blocks share.
    FrameKeyCache::instance()->clear();
}

void XBlockTest::deliverFrameSetsTheDirection_data()
{
    // Modes 0 and 1 start from the opposite direction, so a delivery that changed nothing would
    // fail. Mode 2 needs both starting values to show that it keeps either.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    QTest::newRow("received marks rx") << 0 << false << true;
    QTest::newRow("sent clears rx") << 1 << true << false;
    QTest::newRow("mode 2 keeps rx") << 2 << true << true;
    QTest::newRow("mode 2 keeps tx") << 2 << false << false;
}

void XBlockTest::deliverFrameSetsTheDirection()
{
    QFETCH(int, mode);
    QFETCH(bool, before);
    QFETCH(bool, after);
    ViewRig rig;
    XBlock *root = rig.view->rootBlock();
    QList<bool> seen;
    QObject sink; // destroyed before the values the slot below writes to
    connect(root, &XBlock::recvFrame, &sink,
            [&seen](const FrameDataWrapper &wrapper) { seen.append(wrapper.rx); });
    FrameDataWrapper wrapper{LogTest::can(0x123, hex("01")), before};
    root->deliverFrame(&wrapper, mode);
    QCOMPARE(wrapper.rx, after);
    // One entry means the signal came exactly once and during the call, as no event loop runs in
    // between. Its value shows the direction was set before the signal went out, not after.
    QCOMPARE(seen, QList<bool>{after});
}

void XBlockTest::onlyRootAndRealBlocksLog_data()
{
    QTest::addColumn<int>("itemType");
    QTest::addColumn<bool>("logged");
    QTest::newRow("root") << int(RootItem) << true;
    QTest::newRow("real ECU") << int(RealItem) << true;
    QTest::newRow("CAN generator") << int(CanGeneratorItem) << false;
}

void XBlockTest::onlyRootAndRealBlocksLog()
{
    QFETCH(int, itemType);
    QFETCH(bool, logged);
    ViewRig rig;
    // Stays empty for the root row, which uses the block the rig already has.
    std::unique_ptr<XBlock> owned;
    XBlock *block = rig.view->rootBlock();
    if (itemType == RealItem)
        owned = std::make_unique<XRealBlock>(rig.view.get(), QStringLiteral("Brakes"));
    else if (itemType == CanGeneratorItem)
        owned = std::make_unique<XCanIGBlock>(rig.view.get(), QStringLiteral("IGB1_0001"));
    if (owned)
        block = owned.get();
    // The generator has a logger too, so its row shows that delivery skips the log, not that there
    // is nothing to write to.
    QVERIFY(block->logger());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.asc"));
    QVERIFY(block->logger()->open(path, 0, 0));
    block->setLogging(true);
    FrameDataWrapper wrapper{LogTest::can(0x3A5, hex("0102"))};
    block->deliverFrame(&wrapper, 0);
    block->drainLog();
    // Drained first and closed second, so that the file is complete when it is read back below.
    block->logger()->close();
    block->setLogging(false);

    QFile file(path);
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The id 0x3A5 is looked for in lower case with a space on each side, so digits inside a
    // longer field do not match.
    QCOMPARE(text.contains(" 3a5 "), logged);
}

void XBlockTest::blockIdsGoOnlyToSimulatedItems()
{
    ViewRig rig;
    XRealBlock real(rig.view.get(), QStringLiteral("Brakes"));
    XCanIGBlock first(rig.view.get(), QStringLiteral("IGB1_0001"));
    XCanIGBlock second(rig.view.get(), QStringLiteral("IGB1_0002"));
    // Id 0 means "no id". The real block is created before the generators, yet the first generator
    // still gets 1, so neither it nor the root used one up.
    QCOMPARE(rig.view->rootBlock()->blockId(), quint8(0));
    QCOMPARE(real.blockId(), quint8(0));
    QCOMPARE(first.blockId(), quint8(1));
    QCOMPARE(second.blockId(), quint8(2));
    // With every id taken a block still works, without one.
    while (rig.project.allocateBlockId() != 0) {
    }
    // The loop above ends because allocateBlockId() returns 0 once the ids have run out.
    XCanIGBlock third(rig.view.get(), QStringLiteral("IGB1_0003"));
    QCOMPARE(third.blockId(), quint8(0));
}

void XBlockTest::settingsLiveUnderTheInterfacesSimulation()
{
    ViewRig rig(BusLin1);
    XCanIGBlock block(rig.view.get(), QStringLiteral("IGB3_0003"), LinGeneratorItem);
    // Node names count interfaces from 1: BusLin1 is index 2, so its settings are under
    // Simulation3. The check compares node pointers, so the block must use this very node and not
    // one with equal content.
    ProjectStoreNode *expected = rig.storeRoot()
                                     ->child(QStringLiteral("Simulations"))
                                     ->child(QStringLiteral("Simulation3"))
                                     ->child(QStringLiteral("IGB3_0003"));
    QCOMPARE(block.configNode(), expected);
    QCOMPARE(block.frame()->kind(), int(LinGeneratorItem));
}

void XBlockTest::onlySimulatedBlocksRunTheirSender()
{
    ViewRig rig;
    XRealBlock real(rig.view.get(), QStringLiteral("Brakes"));
    XCanIGBlock generator(rig.view.get(), QStringLiteral("IGB1_0001"));
    QVERIFY(!rig.view->rootBlock()->senderRunning());
    QVERIFY(!real.senderRunning());
    // Nothing here calls start(): constructing the generator is enough. The thread comes up in its
    // own time, so the state is polled for up to WaitMs.
    QTRY_VERIFY_WITH_TIMEOUT(generator.senderRunning(), WaitMs);
    // Starting and stopping a block that never sends changes nothing.
    real.start();
    real.stop();
    QVERIFY(!real.senderRunning());
}

void XBlockTest::destroyingARunningGeneratorJoinsItsSender()
{
    ViewRig rig;
    rig.project.setRunState(IProject::Running);
    // Atomic because the direct connection runs the lambda on the sender's thread while the test
    // thread reads the count. It is declared before the block, so it is still there until the
    // sender has been joined.
    std::atomic<int> handedOver{0};
    connect(&rig.project, &Project::sigSendFrame, this, [&handedOver] { ++handedOver; },
            Qt::DirectConnection);
    auto block = std::make_unique<XCanIGBlock>(rig.view.get(), QStringLiteral("IGB1_0001"));
    block->addFrame(canMessage(0x10, hex("01"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(handedOver > 2, WaitMs);
    const QPointer<QThread> sender = block->senderThread();
    // Without this check a null thread pointer would make the last check pass without proving
    // anything.
    QVERIFY(sender);
    block.reset();
    // Once the block is gone its sender has left its loop: the thread was
    // joined and deleted with the block (a running QThread cannot be), so
    // nothing more can be handed over.
    QVERIFY(sender.isNull());
}

// Given and loaded values used to be lost when another block had cached the
// key first.
void XBlockTest::ownMessageKeepsItsValuesWhileTheSharedFrameIsTheCaches()
{
    ViewRig rig;
    XCanIGBlock first(rig.view.get(), QStringLiteral("IGB1_0001"));
    XCanIGBlock second(rig.view.get(), QStringLiteral("IGB1_0002"));
    first.addFrame(canMessage(0x200, hex("1111"), 10));
    second.addFrame(canMessage(0x200, hex("2222"), 20));

    QCOMPARE(second.messages()->first().data(), hex("2222"));
    QCOMPARE(second.messages()->first().sendTimings().first().cycleTime, 20);
    const QString key = canMessage(0x200, QByteArray(), 0).frameName();
    // Rules out two null pointers comparing equal in the next check.
    QVERIFY(second.frames()->value(key));
    QCOMPARE(second.frames()->value(key), first.frames()->value(key));
    // The first block to add a key supplies the shared frame, so the second block's map shows 1111
    // while its own message keeps 2222 and cycle 20.
    QCOMPARE(second.frames()->value(key)->data(), hex("1111"));
}

void XBlockTest::blocksSendSeparateCopiesOfOneSharedFrame()
{
    ViewRig rig;
    XCanIGBlock first(rig.view.get(), QStringLiteral("IGB1_0001"));
    XCanIGBlock second(rig.view.get(), QStringLiteral("IGB1_0002"));
    first.addFrame(canMessage(0x300, hex("01"), 10));
    second.addFrame(canMessage(0x300, hex("01"), 10));
    // The second argument includes single-shot messages. Both blocks hold the same key, so if
    // their messages were one object the second block's would go off as well.
    first.setMessagesEnabled(false, true);
    QVERIFY(!first.messages()->first().isEnabled());
    QVERIFY(second.messages()->first().isEnabled());

    first.clearMessages();
    QVERIFY(first.messages()->isEmpty());
    QCOMPARE(first.frames()->size(), 1); // the frames map stays
}

void XBlockTest::enablingMessages_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("cyclicAfter");
    QTest::addColumn<bool>("singleAfter");
    // The single-shot message starts the opposite way to show it is left.
    QTest::newRow("enable cyclic only") << true << false << true << false;
    QTest::newRow("enable all") << true << true << true << true;
    QTest::newRow("disable all") << false << true << false << false;
}

void XBlockTest::enablingMessages()
{
    QFETCH(bool, enabled);
    QFETCH(bool, all);
    QFETCH(bool, cyclicAfter);
    QFETCH(bool, singleAfter);
    ViewRig rig;
    XCanIGBlock block(rig.view.get(), QStringLiteral("IGB1_0001"));
    // Cycle 100 makes this the cyclic message and cycle 0 makes the next one single-shot. The
    // cyclic one starts opposite to the requested state, so every row has to change it.
    block.addFrame(canMessage(0x1, hex("00"), 100, !enabled));
    // With all set it also starts opposite: "disable all" gives !false && true, so it begins
    // enabled and must go off. For "enable cyclic only", !true && false leaves it disabled, and it
    // must stay so.
    block.addFrame(canMessage(0x2, hex("00"), 0, !enabled && all));
    block.setMessagesEnabled(enabled, all);
    QCOMPARE(block.messages()->at(0).isEnabled(), cyclicAfter);
    QCOMPARE(block.messages()->at(1).isEnabled(), singleAfter);
}

void XBlockTest::closingAProjectEmptiesTheFrameRegistry()
{
    // Declared outside the inner scope so that this reference outlives the block and the project.
    QSharedPointer<XFrameData> kept;
    {
        ViewRig rig;
        XCanIGBlock block(rig.view.get(), QStringLiteral("IGB1_0001"));
        block.addFrame(canMessage(0x400, hex("AA"), 10));
        kept = block.frames()->value(canMessage(0x400, QByteArray(), 0).frameName());
        QCOMPARE(FrameKeyCache::instance()->size(), 1);
    }
    QCOMPARE(FrameKeyCache::instance()->size(), 0);
    QCOMPARE(kept->data(), hex("AA")); // holders keep theirs

    // The next project's frame for the key is its own.
    ViewRig next;
    // The old AA frame is still alive through kept at this point, so a lookup that could still
    // find it would return AA instead of BB.
    XCanIGBlock block(next.view.get(), QStringLiteral("IGB1_0001"));
    block.addFrame(canMessage(0x400, hex("BB"), 10));
    QCOMPARE(block.frames()->value(canMessage(0x400, QByteArray(), 0).frameName())->data(), hex("BB"));
}

CORVANE_TEST_CLASS(XBlockTest);

// The saved data and graphic windows of every interface share two store
// nodes; each root block reopens only its own interface's.
class XRootBlockTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void restoresOnlyItsInterfacesWindows_data();
    void restoresOnlyItsInterfacesWindows();
    void realBlocksKeepNoSettings();

private:
    QStringList m_opened;
};

void XRootBlockTest::cleanup()
{
    // The creators are static and capture the test object, so they must be removed before it goes
    // away or other tests load a configuration.
    SimulationFrame::setWindowCreator(SimulationFrame::DataWindowKind, nullptr);
    SimulationFrame::setWindowCreator(SimulationFrame::GraphicWindowKind, nullptr);
    m_opened.clear();
}

void XRootBlockTest::restoresOnlyItsInterfacesWindows_data()
{
    // Names read kind, underscore, interface counted from 1, @, window number. Interface index 2
    // thus owns DataWindow_3@1 but not DataWindow_1@1. Number -1 marks an unnumbered window, which
    // is reopened only if its entry holds keys.
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("name");
    // Whether the entry holds keys. A deleted window takes its entry along,
    // so an entry without keys is a window kept without signals.
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("opened");
    const int lin = BusLin1;
    QTest::newRow("data window of interface 2") << lin << "DataWindows" << "DataWindow_3@1" << true << true;
    QTest::newRow("graphic window of interface 2") << lin << "GraphicWindows" << "GraphicWindow_3@2" << true << true;
    QTest::newRow("another interface's") << lin << "DataWindows" << "DataWindow_1@1" << true << false;
    QTest::newRow("no @ pair") << lin << "DataWindows" << "DataWindow_3" << true << false;
    QTest::newRow("other window kind") << lin << "DataWindows" << "TraceWindow_3@1" << true << false;
    QTest::newRow("prefix is case-sensitive") << lin << "GraphicWindows" << "graphicWindow_3@1" << true << false;
    QTest::newRow("a kept window without signals") << lin << "DataWindows" << "DataWindow_3@1" << false << true;
    QTest::newRow("a kept graphic window without curves") << lin << "GraphicWindows" << "GraphicWindow_3@4" << false << true;
    QTest::newRow("an unnumbered window without keys") << lin << "DataWindows" << "DataWindow_3@-1" << false << false;
    QTest::newRow("an unnumbered window with keys") << lin << "DataWindows" << "DataWindow_3@-1" << true << true;
    QTest::newRow("an item's data window") << lin << "DataWindows" << "Engine_DataWindow_3@-1" << true << false;
    QTest::newRow("an item's graphic window") << lin << "GraphicWindows" << "Engine_GraphicWindow_3@-1" << true << false;
    // The name begins with the right kind, but what follows the first underscore is not the
    // interface number, so matching the prefix alone is not enough.
    QTest::newRow("an item named like the kind") << lin << "DataWindows" << "DataWindow_DataWindow_3@-1" << true << false;
    QTest::newRow("no data windows on all buses") << int(BusAll) << "DataWindows" << "DataWindow_6@1" << true << false;
    QTest::newRow("graphic window on all buses") << int(BusAll) << "GraphicWindows" << "GraphicWindow_6@1" << true << true;
}

void XRootBlockTest::restoresOnlyItsInterfacesWindows()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QString, node);
    QFETCH(QString, name);
    QFETCH(bool, saved);
    QFETCH(bool, opened);
    // Both kinds are hooked for every row, so a window opened as the wrong kind is recorded too.
    // Returning null means no real window is made.
    for (int kind : {int(SimulationFrame::DataWindowKind), int(SimulationFrame::GraphicWindowKind)}) {
        SimulationFrame::setWindowCreator(kind, [this, kind](IProject *, int interface, const QString &title) {
            m_opened.append(QStringLiteral("%1:%2:%3").arg(kind).arg(interface).arg(title));
            return nullptr;
        });
    }
    ViewRig rig(interfaceIndex);
    ProjectStoreNode *entry = rig.storeRoot()->child(node)->child(name);
    entry->setValue(QString());
    if (saved)
        entry->child(QStringLiteral("Geometry"))->setValue(QStringLiteral("0,0,400,300"));
    // Only what loadConfig() opens should count, not anything opened while the rig was set up.
    m_opened.clear();
    rig.view->rootBlock()->loadConfig();
    // The creators record the enum's value, so these numbers must match it. The first row expects
    // "1:2:DataWindow_3@1".
    const int kind = node == QLatin1String("DataWindows") ? 1 : 2;
    const QStringList expected =
        opened ? QStringList{QStringLiteral("%1:%2:%3").arg(kind).arg(interfaceIndex).arg(name)}
               : QStringList{};
    // Comparing the whole list also catches a window opened twice or an extra one.
    QCOMPARE(m_opened, expected);
}

void XRootBlockTest::realBlocksKeepNoSettings()
{
    ViewRig rig;
    XRealBlock real(rig.view.get(), QStringLiteral("Brakes"));
    real.saveConfig();
    QVERIFY(real.configNode()->children().isEmpty());
    // Given a list of two node names instead of a single name, the block keeps both in order and
    // takes the fixed name "Unknown" rather than choosing one.
    XRealBlock unknown(rig.view.get(), QStringList{QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(unknown.name(), QStringLiteral("Unknown"));
    QCOMPARE(unknown.nodeNames(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
}

CORVANE_TEST_CLASS(XRootBlockTest);

#include "tst_xblock.moc"
