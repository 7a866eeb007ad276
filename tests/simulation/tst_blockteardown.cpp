/*
 * Checks that a block's worker threads have ended by the time its removal returns, and that its
 * window goes before the data it reads. Blocks made with newItem() start their workers, so the
 * tests wait until these run, hook QThread::finished and then call removeBlock(). The hook runs
 * directly in the ending thread and sets an atomic, which is read right after the removal with no
 * event loop in between. Further tests cover a block's default operations, the start of a FlexRay
 * buffer command, and the form and buttons of the car configuration window.
 */
#include "blocktestrig.h"
#include "linscheduletestrig.h"

#include <simulation/carconfigwindow.h>
#include <simulation/frcommander.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/xlinblocks.h>
#include <simulation/xnodeblock.h>
#include <simulation/xreplayblock.h>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace BlockTest;
using LinScheduleTest::ScheduleLdf;

class BlockTeardownTest : public QObject
{
    Q_OBJECT

private slots:
    void realBlockGoesAtOnce();
    void generatorGoesOnlyAfterItsSenderLeft_data();
    void generatorGoesOnlyAfterItsSenderLeft();
    void sleepingWorkersLeaveWithTheirItem_data();
    void sleepingWorkersLeaveWithTheirItem();
    void linNodeWindowGoesBeforeTheNodesFrames();
    void defaultOperationsOfABlock();
    void transmitBufferCommand_data();
    void transmitBufferCommand();
    void carConfigurationForm();
    void carConfigurationButtons();
};

void BlockTeardownTest::realBlockGoesAtOnce()
{
    ViewRig rig;
    auto real = std::make_unique<XRealBlock>(rig.view.get(), QStringLiteral("Brakes"));
    // The thread object exists from construction, but building the block directly, not through
    // newItem(), leaves it unstarted.
    QThread *thread = real->senderThread();
    QVERIFY(thread);
    QVERIFY(!thread->isRunning());
    QSignalSpy finished(thread, &QThread::finished);
    real.reset();
    // The thread never ran, so nothing was waited for.
    QCOMPARE(finished.count(), 0);
}

void BlockTeardownTest::generatorGoesOnlyAfterItsSenderLeft_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("CAN generator") << int(CanGeneratorItem);
    QTest::newRow("FlexRay generator") << int(FlexRayGeneratorItem);
}

void BlockTeardownTest::generatorGoesOnlyAfterItsSenderLeft()
{
    QFETCH(int, type);
    // The view's bus must suit the item type: a FlexRay generator gets a FlexRay view, the other a
    // CAN view.
    ViewRig rig(type == FlexRayGeneratorItem ? BusFlexRay1 : BusCan1);
    XBlock *block = rig.view->newItem(ItemType(type), QString());
    QVERIFY(block);
    // The thread starts in its own time. Removing the block before that would test the case of a
    // thread that never ran.
    QTRY_VERIFY_WITH_TIMEOUT(block->senderRunning(), WaitMs);
    QThread *thread = block->senderThread();
    // Atomic because the sender's thread writes it and the test's thread reads it. The thread
    // object lives in the test's thread, so without a direct connection the call would be queued
    // there and would not have run by the check below.
    std::atomic<bool> left{false};
    // Runs in the sender's thread as it ends.
    connect(thread, &QThread::finished, thread, [&left] { left = true; }, Qt::DirectConnection);
    rig.view->removeBlock(block);
    // No events are processed after removeBlock(), so a set flag means that the removal itself
    // waited for the thread.
    QVERIFY(left.load());
}

// Each row pairs an item type with a bus for its view. The replay row is the one with a second
// worker thread.
void BlockTeardownTest::sleepingWorkersLeaveWithTheirItem_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("type");
    QTest::newRow("CAN node") << int(BusCan1) << int(CanNodeItem);
    QTest::newRow("CAN generator") << int(BusCan1) << int(CanGeneratorItem);
    QTest::newRow("LIN node") << int(BusLin1) << int(LinNodeItem);
    QTest::newRow("LIN generator") << int(BusLin1) << int(LinGeneratorItem);
    QTest::newRow("FlexRay node") << int(BusFlexRay1) << int(FlexRayNodeItem);
    QTest::newRow("panel") << int(BusCan1) << int(PanelItem);
    QTest::newRow("schedule table") << int(BusLin1) << int(ScheduleTableItem);
    QTest::newRow("replay") << int(BusCan1) << int(ReplayItem);
}

// With the measurement stopped every worker of an item sleeps, stopped or
// until a message is due: removing the item wakes each, and the removal
// returns only after all have left, before what they read is freed.
void BlockTeardownTest::sleepingWorkersLeaveWithTheirItem()
{
    QFETCH(int, bus);
    QFETCH(int, type);
    ViewRig rig(bus);
    // A precondition: with a running measurement the workers could be awake and the test would not
    // show that a sleeping one is woken.
    QCOMPARE(rig.project.runState(), int(IProject::Stopped));
    XBlock *block = rig.view->newItem(ItemType(type), QString());
    QVERIFY(block);
    QList<QThread *> threads{block->senderThread()};
    if (auto *replay = qobject_cast<XReplayBlock *>(block))
        threads.append(replay->replayThread());
    // Counts rather than flags, as a replay block has two threads that may end at the same moment;
    // the atomic keeps both increments.
    std::atomic<int> left{0};
    for (QThread *thread : qAsConst(threads)) {
        QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), WaitMs);
        // Runs in the worker's thread as it ends.
        connect(thread, &QThread::finished, thread, [&left] { ++left; }, Qt::DirectConnection);
    }
    rig.view->removeBlock(block);
    // Needs the exact number: 2 for the replay block and 1 for the others. A smaller count means
    // that the removal returned while a worker was still running.
    QCOMPARE(left.load(), threads.size());
}

// The LIN generator window deletes the node's slave responses from the
// device as it goes, reading the node's own list of frames: the window must
// go while that list still stands (ASan reports it otherwise).
void BlockTeardownTest::linNodeWindowGoesBeforeTheNodesFrames()
{
    // Declared before the node block, so the network it lends to the block is destroyed after it,
    // whatever way the test ends.
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    ViewRig rig(BusLin1);
    CommandLog log(&rig.project);
    auto door = std::make_unique<XLinNodeBlock>(rig.view.get(), QStringLiteral("Door"),
                                                ldf.network());
    // Without frames there would be nothing to delete and the check at the end would have no
    // meaning.
    QVERIFY(!door->linMessages().isEmpty());
    auto *frame = qobject_cast<SimulationLinNodeFrame *>(door->frame());
    QVERIFY(frame);
    frame->openConfiguration();
    QVERIFY(frame->dialog());
    // Closing the window must not be what the test measures, so the commands logged up to here are
    // taken out next. What the log holds after the reset then comes from the teardown.
    frame->dialog()->close();
    log.take();
    door.reset();
    // One delete command per frame of the node went out as the window went.
    QCOMPARE(log.take().size() >= 3, true);
}

void BlockTeardownTest::defaultOperationsOfABlock()
{
    ViewRig rig;
    XRealBlock real(rig.view.get(), QStringLiteral("Brakes"));
    // start(), stop() and setTimerState() all end in this one signal, so the spy sees the
    // requested states in order. It shows what was asked for, not what a worker did with it.
    QSignalSpy states(&real, &XBlock::sigSetTimerState);
    real.start();
    real.stop();
    real.setTimerState(XSendWorker::Held);
    QCOMPARE(states.count(), 3);
    QCOMPARE(states.at(0).at(0).value<XSendWorker::TimerState>(), XSendWorker::Running);
    QCOMPARE(states.at(1).at(0).value<XSendWorker::TimerState>(), XSendWorker::Stopped);
    QCOMPARE(states.at(2).at(0).value<XSendWorker::TimerState>(), XSendWorker::Held);
    // The empty hooks change nothing.
    real.onDevConnectedInternal();
    real.restoreWindows(nullptr);
    real.loadConfig();
    real.saveConfig();
    // Follows saveConfig() on purpose: saving such a block must not leave any entry under its
    // node.
    QVERIFY(real.configNode()->children().isEmpty());
}

// The expected bytes carry the buffer index 0x0105 as 01 05, high byte first. Between the two
// rows, which switch both flags together, the second and the sixth byte differ.
void BlockTeardownTest::transmitBufferCommand_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("store");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("stored, enabled") << true << true << hex("e41101050000e2");
    QTest::newRow("disabled, not stored") << false << false << hex("e41001050001e2");
}

void BlockTeardownTest::transmitBufferCommand()
{
    QFETCH(bool, enabled);
    QFETCH(bool, store);
    QFETCH(QByteArray, start);
    XFrameData frame;
    frame.initFromFibexNetwork(0x20, 0x12, 0, 1, 2, 1, QByteArray(8, '\x5a'), enabled, nullptr,
                               BusFlexRay1);
    // The index must be set before the command is built, since it is part of the command. The last
    // check makes sure that building left it unchanged.
    frame.setTxBufferIndex(0x0105);
    const QList<QByteArray> commands = FRCommander::buildBufferPdus(&frame, false, store);
    QCOMPARE(commands.size(), 1);
    // Compares the first seven bytes; what follows them is not checked here.
    QCOMPARE(commands.first().left(7), start);
    QCOMPARE(frame.txBufferIndex(), quint16(0x0105));
}

namespace {

// Finds a child of the given type by its object name, at any depth. The warning names the missing
// part, which the single QVERIFY over all of them could not do; the result is then null.
template<typename T>
T *part(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

} // namespace

void BlockTeardownTest::carConfigurationForm()
{
    CarConfigWindow window(nullptr);
    QCOMPARE(window.objectName(), QStringLiteral("CarConfigWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Car Config Window"));
    QCOMPARE(window.size(), QSize(642, 161));
    auto *group = part<QGroupBox>(window, "groupBox_2");
    auto *label = part<QLabel>(window, "label");
    auto *path = part<QLineEdit>(window, "leCarCfgPath");
    auto *load = part<QPushButton>(window, "pbLoadCarCfg");
    auto *setup = part<QPushButton>(window, "pbSetupCarCfg");
    auto *start = part<QPushButton>(window, "pbStart");
    auto *buttons = part<QDialogButtonBox>(window, "buttonBox");
    auto *vertical = part<QVBoxLayout>(window, "verticalLayout");
    auto *pathRow = part<QHBoxLayout>(window, "horizontalLayout");
    auto *startRow = part<QHBoxLayout>(window, "horizontalLayout_4");
    // Guards the checks below, which use the pointers without testing them: QVERIFY leaves the
    // test function when one is null.
    QVERIFY(group && label && path && load && setup && start && buttons && vertical && pathRow
            && startRow);
    QCOMPARE(group->title(), QStringLiteral("CarConfig:"));
    QCOMPARE(label->text(), QStringLiteral("File Path:"));
    QCOMPARE(load->text(), QStringLiteral("Load Cfg"));
    QCOMPARE(setup->text(), QStringLiteral("Setup Cfg"));
    QCOMPARE(start->text(), QStringLiteral("Start CarConfig"));
    QVERIFY(path->text().isEmpty());
    QVERIFY(path->isReadOnly());
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Layout order: group box, start row, buttons; in the group box the
    // label, path, load and set-up; the start button between two spacers.
    QCOMPARE(vertical->itemAt(0)->widget(), group);
    QCOMPARE(vertical->itemAt(1)->layout(), startRow);
    QCOMPARE(vertical->itemAt(2)->widget(), buttons);
    QCOMPARE(group->layout(), pathRow);
    QCOMPARE(pathRow->itemAt(0)->widget(), label);
    QCOMPARE(pathRow->itemAt(1)->widget(), path);
    QCOMPARE(pathRow->itemAt(2)->widget(), load);
    QCOMPARE(pathRow->itemAt(3)->widget(), setup);
    // Spacers are not QObjects, so part() cannot find them by name and they are reached by their
    // place in the row. At another kind of item spacerItem() returns null, hence the check before
    // use.
    for (int position : {0, 2}) {
        QSpacerItem *spacer = startRow->itemAt(position)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(40, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    QCOMPARE(startRow->itemAt(1)->widget(), start);
}

void BlockTeardownTest::carConfigurationButtons()
{
    CarConfigWindow window(nullptr);
    // The window is not shown and no event loop runs: click() calls the connected slots at once,
    // so both signals have been counted when the checks are reached.
    QSignalSpy accepted(&window, &QDialog::accepted);
    QSignalSpy rejected(&window, &QDialog::rejected);
    auto *buttons = part<QDialogButtonBox>(window, "buttonBox");
    buttons->button(QDialogButtonBox::Ok)->click();
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 1);
    // What the push buttons do is tested with the window's sending
    // (tst_carconfigwindow.cpp).
}

CORVANE_TEST_CLASS(BlockTeardownTest);

#include "tst_blockteardown.moc"
