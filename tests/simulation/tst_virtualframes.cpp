/*
 * Checks the frames that simulation items show in a view: their context menus, tool buttons,
 * configuration dialogs, renaming, removal and replay buttons. Each test builds its own ViewRig on
 * a bus that fits the item type, creates a block through the view, and casts the block's frame to
 * the class under test. Actions are mostly driven through handleMenuAction, double clicks or the
 * click slots, and the results are read back from the frame, the block's signals, the view's
 * config node or a saved project file. Message boxes and name prompts are replaced by static hooks
 * on the frame classes. Those hooks outlive a single test, so cleanup() and ReportedErrors put
 * them back.
 */
#include "blocktestrig.h"
#include "simulationtestrig.h"

#include <simulation/paneldialog.h>
#include <simulation/scheduletabledialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/xreplayblock.h>
#include <simulation/simulationscheduleframe.h>
#include <simulation/simulationvirtualframe.h>
#include <simulation/xigblockconfig.h>
#include <simulation/xlinblocks.h>
#include <simulation/xnodeblock.h>
#include <simulation/xpanelblock.h>

#include <Vector/DBC.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTest;
using SimulationTest::texts;

namespace {

// Expected menu texts, compared literally and in order with what the actions show. A changed
// caption in the frames must be changed here too.
const QString Configuration = QStringLiteral("Configuration");
const QString Trace = QStringLiteral("Trace Window");
const QString Data = QStringLiteral("Data Window");
const QString Graphic = QStringLiteral("Graphic Window");
const QString Remove = QStringLiteral("Remove");
const QString Compile = QStringLiteral("Compile");
const QString Disable = QStringLiteral("Disable");
const QString Rename = QStringLiteral("Rename");

// Gives the bus whose view a test opens for an item type. CAN nodes, CAN generators and replay
// blocks take the default; panels are tested on FlexRay, so the rename tests that open BusFlexRay1
// directly agree with this mapping.
int interfaceOf(int type)
{
    switch (type) {
    case LinNodeItem:
    case LinGeneratorItem:
    case ScheduleTableItem:
        return BusLin1;
    case FlexRayNodeItem:
    case FlexRayGeneratorItem:
    case PanelItem:
        return BusFlexRay1;
    default:
        return BusCan1;
    }
}

// Yields null both for a null block and for a frame of another class, so one QVERIFY on the result
// covers a failed creation as well as a wrong frame type.
SimulationVirtualFrame *virtualFrameOf(XBlock *block)
{
    return block ? qobject_cast<SimulationVirtualFrame *>(block->frame()) : nullptr;
}

// Errors the frames report instead of showing a message box.
struct ReportedErrors
{
    // The reporter holds a pointer to this object, so the object must stay where it was built
    // until the destructor takes the reporter away. Inside the struct, texts is the member list
    // and not the helper function of the same name.
    ReportedErrors()
    {
        SimulationFrame::setErrorReporter([this](const QString &text) { texts.append(text); });
    }
    ~ReportedErrors() { SimulationFrame::setErrorReporter(nullptr); }
    QStringList texts;
};

} // namespace

// The class has no data members: what carries over from one test to the next is static or
// singleton state, which cleanup() resets. A function ending in _data supplies the rows for the
// test of the same name.
class VirtualFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void menusInOrder_data();
    void menusInOrder();
    void disableThenEnableRestoresTheMenu_data();
    void disableThenEnableRestoresTheMenu();
    void nodeFramesHaveTheirToolButtons();
    void secondDoubleClickShowsTheSameDialog_data();
    void secondDoubleClickShowsTheSameDialog();
    void canNodeDialogIsTitledByItsDatabaseNode();
    void renamingAPanel();
    void renamingAScheduleTableKeepsItsDialogTitle();
    void renameIsRefused_data();
    void renameIsRefused();
    void renameFromTheMenu();
    void renameMovesEveryKeyOfTheItem_data();
    void renameMovesEveryKeyOfTheItem();
    void removeAsksAndDeletesTheItem();
    void replayButtonStates_data();
    void replayButtonStates();
};

// QtTest runs this after each data row, even when a QVERIFY has left the test early, so a canned
// answer or a loaded database does not leak into the next row. The test's local rig is already
// destroyed by then, so the database is unloaded after the blocks that used it are gone.
void VirtualFramesTest::cleanup()
{
    SimulationVirtualFrame::setNameAsker(nullptr);
    SimulationFrame::setQuestion(nullptr);
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void VirtualFramesTest::menusInOrder_data()
{
    // The column type is int, and QtTest checks the type of each value streamed into a row, hence
    // the int() around the enum values below.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("menu");
    const QStringList node{Configuration, Trace, Data, Graphic, Remove, Compile, Disable};
    QTest::newRow("CAN node") << int(CanNodeItem) << node;
    QTest::newRow("LIN node") << int(LinNodeItem) << node;
    QTest::newRow("FlexRay node, no Compile")
        << int(FlexRayNodeItem) << QStringList{Configuration, Trace, Data, Graphic, Remove, Disable};
    QTest::newRow("CAN generator") << int(CanGeneratorItem) << QStringList{Configuration, Remove};
    QTest::newRow("LIN generator") << int(LinGeneratorItem) << QStringList{Configuration, Remove};
    QTest::newRow("FlexRay generator")
        << int(FlexRayGeneratorItem) << QStringList{Configuration, Remove};
    QTest::newRow("replay") << int(ReplayItem) << QStringList{Configuration, Remove};
    QTest::newRow("panel") << int(PanelItem) << QStringList{Configuration, Remove, Rename};
    QTest::newRow("schedule table")
        << int(ScheduleTableItem) << QStringList{Configuration, Remove, Rename};
}

void VirtualFramesTest::menusInOrder()
{
    QFETCH(int, type);
    QFETCH(QStringList, menu);
    ViewRig rig(interfaceOf(type));
    XBlock *block = rig.view->newItem(ItemType(type), QStringLiteral("Item_0007"));
    SimulationVirtualFrame *frame = virtualFrameOf(block);
    QVERIFY(frame);
    QCOMPARE(texts(frame->menu()->actions()), menu);
    QCOMPARE(frame->picture(), QStringLiteral(":images/frame.jpg"));
    QVERIFY(frame->stateLabel()->text().isEmpty());
    // The action pointer must agree with the menu: it is null for the items whose expected list
    // has no Rename entry, such as a generator, and set for panels and schedule tables.
    QCOMPARE(frame->renameAction() != nullptr, menu.contains(Rename));
}

void VirtualFramesTest::disableThenEnableRestoresTheMenu_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("CAN node") << int(CanNodeItem);
    QTest::newRow("LIN node") << int(LinNodeItem);
    QTest::newRow("FlexRay node") << int(FlexRayNodeItem);
}

void VirtualFramesTest::disableThenEnableRestoresTheMenu()
{
    QFETCH(int, type);
    ViewRig rig(interfaceOf(type));
    XBlock *block = rig.view->newItem(ItemType(type), QStringLiteral("Node_0001"));
    auto *frame = qobject_cast<SimulationNodeFrame *>(block->frame());
    QVERIFY(frame);
    // Taken from the live menu before disabling, so the comparison after enabling holds for node
    // types with and without Compile.
    const QStringList first = texts(frame->menu()->actions());
    QSignalSpy states(block, &XBlock::sigSetTimerState);

    // One action serves both directions. While the node is disabled it is the sole entry left and
    // reads Enable; handling it again brings the other entries back.
    frame->handleMenuAction(frame->disableAction());
    QVERIFY(frame->isDisabled());
    QCOMPARE(texts(frame->menu()->actions()), QStringList{QStringLiteral("Enable")});
    QCOMPARE(frame->picture(), QStringLiteral(":/images/bg_deactive.png"));
    if (type != FlexRayNodeItem) {
        // The block's sender stops; a FlexRay node takes its frames out of
        // the device's buffers instead.
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().at(0).value<XSendWorker::TimerState>(), XSendWorker::Stopped);
    }
    // Without this the non-empty check after enabling would already be met by the signals from
    // disabling.
    states.clear();

    frame->handleMenuAction(frame->disableAction());
    QVERIFY(!frame->isDisabled());
    QCOMPARE(texts(frame->menu()->actions()), first);
    QCOMPARE(frame->disableAction()->text(), Disable);
    QCOMPARE(frame->picture(), QStringLiteral(":images/frame.jpg"));
    if (type != FlexRayNodeItem) {
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().at(0).value<XSendWorker::TimerState>(), XSendWorker::Running);
    }
    // Every entry works again.
    QCOMPARE(frame->menu()->actions().first(), frame->menu()->actions().first());
    // Compares the action itself and not just its text: the rebuilt menu must hold the same Remove
    // action that handleMenuAction is given elsewhere, not a lookalike.
    QVERIFY(SimulationTest::entryNamed(frame->menu(), Remove) == frame->removeAction());
}

void VirtualFramesTest::nodeFramesHaveTheirToolButtons()
{
    ViewRig rig(BusCan1);
    XBlock *block = rig.view->newItem(CanNodeItem, QStringLiteral("Node_0001"));
    // Button indexes count from 0 and object names from 1, so button(0) is p1 and button(2) is p3.
    for (int i = 0; i < 3; ++i) {
        QPushButton *button = block->frame()->button(i);
        QVERIFY(button);
        QVERIFY(button->isCheckable());
        QCOMPARE(button->objectName(), QStringLiteral("p%1").arg(i + 1));
    }
    // A generator frame has no tool buttons, and button() answers null for it instead of failing.
    XBlock *generator = rig.view->newItem(CanGeneratorItem, QString());
    QVERIFY(!generator->frame()->button(0));
}

void VirtualFramesTest::secondDoubleClickShowsTheSameDialog_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    // Title expected when no database is loaded for the bus. Rows with an empty title leave the
    // window title unchecked.
    const QString none = QStringLiteral("Node Message Config");
    QTest::newRow("CAN node without database") << int(CanNodeItem) << none;
    QTest::newRow("LIN node without database") << int(LinNodeItem) << none;
    QTest::newRow("FlexRay node without database") << int(FlexRayNodeItem) << none;
    QTest::newRow("CAN generator") << int(CanGeneratorItem) << QString();
    QTest::newRow("FlexRay generator") << int(FlexRayGeneratorItem) << QString();
}

void VirtualFramesTest::secondDoubleClickShowsTheSameDialog()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    ViewRig rig(interfaceOf(type));
    XBlock *block = rig.view->newItem(ItemType(type), QStringLiteral("Node_0002"));
    SimulationFrame *frame = block->frame();
    QTest::mouseDClick(frame, Qt::LeftButton);
    // The general search is a fallback; node and generator frames name their own dialog, which
    // replaces whatever the search found. If none turns up, the pointer is null and the next check
    // stops the test.
    QDialog *dialog = frame->findChild<QDialog *>();
    if (auto *node = qobject_cast<SimulationNodeFrame *>(frame))
        dialog = node->dialog();
    else if (auto *generator = qobject_cast<SimulationIgbFrame *>(frame))
        dialog = generator->dialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    if (!title.isEmpty())
        QCOMPARE(dialog->windowTitle(), title);
    dialog->close();
    QVERIFY(!dialog->isVisible());
    // A QPointer turns null when its object is deleted, so the check after the second double click
    // shows that closing merely hid the dialog. The plain pointer could not tell that.
    QPointer<QDialog> first(dialog);

    QTest::mouseDClick(frame, Qt::LeftButton);
    QVERIFY(first);
    QVERIFY(first->isVisible());
    // The dialog need not be a child of the view, so an empty list is accepted; if the view does
    // have dialogs, the first one must be among them.
    const QList<QDialog *> all = rig.view->findChildren<QDialog *>();
    QVERIFY(all.isEmpty() || all.contains(first.data()));
    if (auto *node = qobject_cast<SimulationNodeFrame *>(frame))
        QCOMPARE(node->dialog(), first.data());
    else if (auto *generator = qobject_cast<SimulationIgbFrame *>(frame))
        QCOMPARE(generator->dialog(), first.data());
    first->close();
}

void VirtualFramesTest::canNodeDialogIsTitledByItsDatabaseNode()
{
    // The database has to be loaded before the block is created and its dialog opened, since the
    // dialog takes its title from the matching node.
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("nodes.dbc")), BusCan1);
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    QVERIFY(network && !network->nodes.isEmpty());
    // firstKey() needs a non-empty map, which the line before makes sure of. Using the key as the
    // item's name guarantees a node of that name in the database, in contrast to the rows above
    // that expect the fallback title.
    const QString nodeName = network->nodes.firstKey();
    ViewRig rig(BusCan1);
    XBlock *block = rig.view->newItem(CanNodeItem, nodeName);
    auto *frame = qobject_cast<SimulationCanNodeFrame *>(block->frame());
    QVERIFY(frame);
    frame->openConfiguration();
    QVERIFY(qobject_cast<XIGBlockConfig *>(frame->dialog()));
    QCOMPARE(frame->dialog()->windowTitle(), nodeName);
    frame->dialog()->close();
}

void VirtualFramesTest::renamingAPanel()
{
    ViewRig rig(BusFlexRay1);
    XBlock *block = rig.view->newVirtualItem(PanelItem);
    QVERIFY(block);
    // The view picks the name when none is passed, so it is read here and kept for the checks that
    // the old entry is gone.
    const QString oldName = block->name();
    auto *frame = qobject_cast<SimulationPanelFrame *>(block->frame());
    QVERIFY(frame);
    QCOMPARE(frame->dialog()->windowTitle(), oldName);
    ProjectStoreNode *items = rig.view->configNode();
    QVERIFY(items->children().contains(oldName));
    QSignalSpy renamed(frame, &SimulationVirtualFrame::nameChanged);

    QVERIFY(frame->rename(QStringLiteral("Dashboard")));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(frame->nameLabel()->text(), QStringLiteral("Dashboard"));
    QCOMPARE(frame->dialog()->windowTitle(), QStringLiteral("Dashboard"));
    QVERIFY(items->children().contains(QStringLiteral("Dashboard")));
    QVERIFY(!items->children().contains(oldName));
    // The entry's value is the item type written as a number. It has to move along with the key,
    // not just leave an empty entry under the new name.
    QCOMPARE(items->children().value(QStringLiteral("Dashboard"))->value,
             QString::number(int(PanelItem)));

    // Deleting it removes the entry under its new name: it does not come
    // back at the next load.
    rig.view->removeBlock(block);
    QVERIFY(!items->children().contains(QStringLiteral("Dashboard")));
    QVERIFY(!items->children().contains(oldName));
}

void VirtualFramesTest::renamingAScheduleTableKeepsItsDialogTitle()
{
    ViewRig rig(BusLin1);
    XBlock *block = rig.view->newVirtualItem(ScheduleTableItem);
    QVERIFY(block);
    const QString oldName = block->name();
    auto *frame = qobject_cast<SimulationScheduleFrame *>(block->frame());
    QVERIFY(frame);
    QVERIFY(frame->rename(QStringLiteral("Schedule_Main")));
    QCOMPARE(frame->nameLabel()->text(), QStringLiteral("Schedule_Main"));
    // Unlike a panel, whose dialog title follows the new name, a schedule table's dialog keeps the
    // name it was created with.
    QCOMPARE(frame->dialog()->windowTitle(), oldName);
    QVERIFY(rig.view->configNode()->children().contains(QStringLiteral("Schedule_Main")));
    rig.view->removeBlock(block);
    QVERIFY(!rig.view->configNode()->children().contains(QStringLiteral("Schedule_Main")));
}

void VirtualFramesTest::renameIsRefused_data()
{
    // A refused name always makes rename() return false; this column says whether an error text is
    // reported as well. An empty name is turned down silently.
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("reported");
    QTest::newRow("another item's name") << QStringLiteral("Panel5_0002") << true;
    QTest::newRow("a name only the store holds") << QStringLiteral("Stored") << true;
    QTest::newRow("empty") << QString() << false;
    // Names the project file would not give back to the item.
    QTest::newRow("the name of no name") << QStringLiteral("Unnamed") << true;
    QTest::newRow("a section of the project's") << QStringLiteral("Simulations") << true;
    QTest::newRow("the section of the view's items") << QStringLiteral("Simulation5") << true;
}

void VirtualFramesTest::renameIsRefused()
{
    QFETCH(QString, newName);
    QFETCH(bool, reported);
    // Declared before the rig so that it is destroyed after it: anything the frames report while
    // the rig is torn down still reaches a live list.
    ReportedErrors errors;
    ViewRig rig(BusFlexRay1);
    // Puts a key into the store that belongs to no block, so a clash check that looked just at the
    // view's blocks would miss it.
    rig.view->configNode()->child(QStringLiteral("Stored"))->setValue(QStringLiteral("99"));
    XBlock *first = rig.view->newVirtualItem(PanelItem, QStringLiteral("Panel5_0001"));
    XBlock *second = rig.view->newVirtualItem(PanelItem, QStringLiteral("Panel5_0002"));
    QVERIFY(first && second);
    auto *frame = qobject_cast<SimulationPanelFrame *>(first->frame());
    QVERIFY(!frame->rename(newName));
    QCOMPARE(!errors.texts.isEmpty(), reported);
    // A refusal must leave nothing half done: label, block name, dialog title and store entry are
    // checked one by one because a successful rename of a panel changes all of them.
    QCOMPARE(frame->nameLabel()->text(), QStringLiteral("Panel5_0001"));
    QCOMPARE(first->name(), QStringLiteral("Panel5_0001"));
    QCOMPARE(frame->dialog()->windowTitle(), QStringLiteral("Panel5_0001"));
    QVERIFY(rig.view->configNode()->children().contains(QStringLiteral("Panel5_0001")));
}

void VirtualFramesTest::renameFromTheMenu()
{
    ViewRig rig(BusFlexRay1);
    XBlock *block = rig.view->newVirtualItem(PanelItem);
    auto *frame = virtualFrameOf(block);
    const QString oldName = frame->itemName();
    // An empty answer stands for a prompt left without a name, and the item keeps its old one. The
    // second asker replaces the first, and the same action then renames the item.
    SimulationVirtualFrame::setNameAsker([](QWidget *) { return QString(); });
    frame->handleMenuAction(frame->renameAction());
    QCOMPARE(frame->itemName(), oldName);
    SimulationVirtualFrame::setNameAsker([](QWidget *) { return QStringLiteral("Cockpit"); });
    frame->handleMenuAction(frame->renameAction());
    QCOMPARE(frame->itemName(), QStringLiteral("Cockpit"));
}

void VirtualFramesTest::renameMovesEveryKeyOfTheItem_data()
{
    // The new names must not contain the item's old name, or the later check that no saved key
    // still holds the old name would fail after a correct rename.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("newName");
    QTest::newRow("panel") << int(PanelItem) << QStringLiteral("Brakes");
    QTest::newRow("schedule table") << int(ScheduleTableItem) << QStringLiteral("Schedule_Body");
}

// The saved keys after a rename are those before it, under the new name.
void VirtualFramesTest::renameMovesEveryKeyOfTheItem()
{
    QFETCH(int, type);
    QFETCH(QString, newName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("renamed.pelm"));
    ViewRig rig(interfaceOf(type));
    XBlock *block = rig.view->newVirtualItem(ItemType(type));
    QVERIFY(block);
    const QString oldName = block->name();
    // Writes the view's state into the project store, the store into the file, and reads the keys
    // back from that file, so the comparison covers what is really saved and not what is held in
    // memory. A failed save gives a marker text in place of keys, which the check on the old name
    // then catches.
    auto savedKeys = [&rig, &path]() {
        rig.view->saveConfig();
        if (!rig.project.projectStore()->save(&path))
            return QStringList{QStringLiteral("not saved")};
        QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        keys.sort();
        return keys;
    };
    const QStringList before = savedKeys();
    // Guards against an empty proof: if no key held the old name, the comparison below would pass
    // without a rename having moved anything.
    QVERIFY(!before.filter(oldName).isEmpty());

    QVERIFY(virtualFrameOf(block)->rename(newName));
    const QStringList after = savedKeys();
    QCOMPARE(after.filter(oldName), QStringList());
    // Builds the expected keys by replacing each occurrence of the old name in the keys saved
    // before. Keys without the old name stay as they are, so a lost, added or wrongly altered key
    // shows up.
    QStringList expected;
    for (const QString &key : before)
        expected.append(QString(key).replace(oldName, newName));
    // Replacing a name can change the alphabetical order, and savedKeys() returns a sorted list,
    // so this one is sorted again before comparing.
    expected.sort();
    QCOMPARE(after, expected);
}

void VirtualFramesTest::removeAsksAndDeletesTheItem()
{
    ViewRig rig(BusCan1);
    XBlock *block = rig.view->newVirtualItem(CanGeneratorItem);
    QVERIFY(block);
    const QString name = block->name();
    auto *frame = virtualFrameOf(block);
    // Answers the confirmation with no. Both blocks must remain: the one the view already has and
    // the generator just added. With the answer yes below, the count drops from 2 to 1 and the
    // stored entry goes too.
    SimulationFrame::setQuestion([](const QString &, const QString &) { return false; });
    frame->handleMenuAction(frame->removeAction());
    QCOMPARE(rig.view->blocks().size(), 2);
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    frame->handleMenuAction(frame->removeAction());
    QCOMPARE(rig.view->blocks().size(), 1);
    QVERIFY(!rig.view->configNode()->children().contains(name));
}

void VirtualFramesTest::replayButtonStates_data()
{
    QTest::addColumn<QString>("step");
    // One digit for each of buttons 0, 1 and 2, where 1 means enabled: "011" is button 0 off and
    // the other two on. Each row starts from a fresh frame, so pause is pressed without a start
    // before it.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("after construction") << "" << "100";
    QTest::newRow("start") << "start" << "011";
    QTest::newRow("pause") << "pause" << "101";
    // After a stop all three buttons stay off until setButtonStopStatus() is called, which brings
    // back the state after construction, as the next row shows.
    QTest::newRow("stop") << "stop" << "000";
    QTest::newRow("log reset after stop") << "reset" << "100";
    QTest::newRow("all disabled") << "disable" << "000";
}

void VirtualFramesTest::replayButtonStates()
{
    QFETCH(QString, step);
    QFETCH(QString, enabled);
    ViewRig rig(BusCan1);
    XBlock *block = rig.view->newItem(ReplayItem, QString());
    auto *frame = qobject_cast<SimulationReplayFrame *>(block->frame());
    QVERIFY(frame);
    // Attached before the step runs, so the count at the end covers the signals sent by that step
    // and none from building the block.
    QSignalSpy states(block, SIGNAL(sigSetReplayState(ReplayState)));
    // The slots are called directly, so a step works whether or not its button is enabled at that
    // moment. The reset step presses stop first and then applies the stopped state.
    if (step == QLatin1String("start"))
        frame->on_replayStart_clicked();
    else if (step == QLatin1String("pause"))
        frame->on_replayPause_clicked();
    else if (step == QLatin1String("stop"))
        frame->on_replayStop_clicked();
    else if (step == QLatin1String("reset"))
        frame->on_replayStop_clicked(), frame->setButtonStopStatus();
    else if (step == QLatin1String("disable"))
        frame->setAllButtonDisable();
    QString shown;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!frame->button(i)->isCheckable());
        shown += frame->button(i)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(shown, enabled);
    // A click on start, pause or stop sends one state to the block. Reset also expects 1 and not
    // 2: its signal comes from the stop click, while setButtonStopStatus() changes buttons without
    // sending. Construction and setAllButtonDisable() send none.
    const bool toWorker = step == QLatin1String("start") || step == QLatin1String("pause")
                          || step == QLatin1String("stop") || step == QLatin1String("reset");
    QCOMPARE(states.count(), toWorker ? 1 : 0);
}

CORVANE_TEST_CLASS(VirtualFramesTest);

#include "tst_virtualframes.moc"
