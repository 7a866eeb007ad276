/*
 * Tests the LIN schedule model, the dialog around it, and the blocks that hold a LIN node's frames
 * or a schedule. The model tests feed the tables of one LDF fixture to a model and compare its
 * tree cells with the slot entries behind them. The dialog tests let the dialog fill its own
 * model, then start and stop the sending thread, whose headers end up in the project object. The
 * block tests run on a view rig, and one of them saves the project to a temporary file and reopens
 * it to see what was stored.
 */
#include "blocktestrig.h"
#include "linscheduletestrig.h"

#include <simulation/linsendframethread.h>
#include <simulation/scheduletabledialog.h>
#include <simulation/scheduletablemodel.h>
#include <simulation/simulationframe.h>
#include <simulation/xlinblocks.h>

#include <ldfcore/ldfnetwork.h>

#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

using namespace LinScheduleTest;

namespace {

// Reads one column from top to bottom under parent. A cell without data becomes an empty string,
// so the list has as many entries as parent has rows and a missing value shows up as a difference.
QStringList columnTexts(const QAbstractItemModel &model, const QModelIndex &parent, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts.append(model.index(row, column, parent).data().toString());
    return texts;
}

// "0x21:on:5a": identifier, enable flag and data of each LIN message.
QStringList linMessagesOf(XLinNodeBlock &block)
{
    // Hex digits come out in lower case and without padding: identifier 33 gives "0x21" and a
    // single data byte 0x5a gives "5a". The list keeps the order of the block, so comparing it
    // checks the order too.
    QStringList out;
    for (const XFrameData &message : block.linMessages())
        out.append(QStringLiteral("0x%1:%2:%3")
                       .arg(message.id(), 0, 16)
                       .arg(message.isEnabled() ? QStringLiteral("on") : QStringLiteral("off"))
                       .arg(QString::fromLatin1(message.data().toHex())));
    return out;
}

} // namespace

// A slot ending in _data fills the rows for the test of the same name, which then runs once for
// each row. The tests build their own fixtures as locals, so no test relies on what another one
// left behind.
class ScheduleTableTest : public QObject
{
    Q_OBJECT

private slots:
    void tablesKeepFramesAndEventSlotsOnly_data();
    void tablesKeepFramesAndEventSlotsOnly();
    void headerAndCells();
    void enableCheckFollowsTheSlotEntry();
    void enableIsLockedWhileRunning();
    void findTable_data();
    void findTable();
    void withoutLdfNothingIsAdded();

    void dialogShowsTheTablesExpanded();
    void dialogActionsFollowTheSchedule();
    void dialogBulkActionsSetEverySlot();
    void dialogWithoutLdfShowsTheHeaderOnly();

    void linNodeHoldsItsFramesWithInitialData();
    void linNodeWithoutItsNode_data();
    void linNodeWithoutItsNode();
    void linNodeRestoresEnableAndDataAfterReopen();
    void linNodesOfOneNameKeepSeparateCopies();
    void scheduleBlockSavesNothing();
    void viewBuildsLinBlocks();
};

void ScheduleTableTest::tablesKeepFramesAndEventSlotsOnly_data()
{
    // The table column is the row of the table in the model. The four lists run in parallel, one
    // entry for each expected slot, so a new slot needs an entry in all of them.
    QTest::addColumn<int>("table");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QList<double>>("delays");
    // The AssignNAD command and the diagnostic frames get no slot.
    QTest::newRow("normal table")
        << 0 << QStringList{"BCM_Command", "Door_Status", "Comfort_Event", "Seat_Status"}
        << QStringList{"0x10", "0x21", "0x3A", "0x25"}
        << QStringList{"UnconditionalFrame", "UnconditionalFrame", "EventTriggeredFrame",
                       "UnconditionalFrame"}
        << QList<double>{5, 10.9, 11, 25.7};
    QTest::newRow("collision table") << 1 << QStringList{"Door_Evt", "Seat_Evt"}
                                     << QStringList{"0x26", "0x27"}
                                     << QStringList{"UnconditionalFrame", "UnconditionalFrame"}
                                     << QList<double>{10, 10};
    // Nothing of this table is kept, but the table itself still gets its row. With empty lists the
    // slot loop of the test does not run, and the size comparisons are what this row checks.
    QTest::newRow("diagnostic frames only") << 2 << QStringList() << QStringList() << QStringList()
                                            << QList<double>();
}

void ScheduleTableTest::tablesKeepFramesAndEventSlotsOnly()
{
    QFETCH(int, table);
    QFETCH(QStringList, names);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, types);
    QFETCH(QList<double>, delays);
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    // Locals are destroyed in reverse order, so the model goes before the project and the LDF it
    // was built from.
    ScheduleTableModel model(&project, BusLin1);
    for (const ASAM::LDF::LdfScheduleTable *ldfTable : ldf.network()->scheduleTables)
        model.addScheduleTable(ldfTable);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.slotEntries().size(), 3);

    const QModelIndex tableIndex = model.index(table, 0);
    // Column 1 of a table row holds the table's position, which follows the order of the
    // addScheduleTable() calls. An invalid parent marks the row as top level.
    QCOMPARE(model.index(table, 1).data().toInt(), table);
    QVERIFY(!model.parent(tableIndex).isValid());
    QCOMPARE(columnTexts(model, tableIndex, 0), names);
    QCOMPARE(columnTexts(model, tableIndex, 2), ids);
    QCOMPARE(columnTexts(model, tableIndex, 4), types);
    const QList<ScheduleSlotEntry *> &entries = model.slotEntries().at(table);
    QCOMPARE(entries.size(), names.size());
    for (int slot = 0; slot < names.size(); ++slot) {
        const QModelIndex slotIndex = model.index(slot, 0, tableIndex);
        QCOMPARE(model.parent(slotIndex), tableIndex);
        QCOMPARE(model.rowCount(slotIndex), 0);
        QCOMPARE(model.index(slot, 1, tableIndex).data().toInt(), slot);
        // QCOMPARE compares doubles with a small tolerance, which delays such as 10.9 and 25.7
        // need because they have no exact binary form.
        QCOMPARE(model.index(slot, 5, tableIndex).data().toDouble(), delays.at(slot));
        QVERIFY(entries.at(slot)->enabled);
        // toInt() with base 16 accepts the "0x" prefix, so "0x3A" is compared as 58 with the
        // stored identifier.
        QCOMPARE(int(entries.at(slot)->frameId), ids.at(slot).toInt(nullptr, 16));
        QCOMPARE(entries.at(slot)->delay, delays.at(slot));
        // The entry keeps the kind as a number, 1 for an event-triggered frame and 0 for an
        // unconditional one, while the cell in column 4 shows it as text.
        QCOMPARE(entries.at(slot)->type, types.at(slot) == QLatin1String("EventTriggeredFrame") ? 1 : 0);
        QVERIFY(entries.at(slot)->data.isEmpty());
    }
}

void ScheduleTableTest::headerAndCells()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    model.addScheduleTable(ldf.network()->scheduleTables.at(0));
    QCOMPARE(model.columnCount(), 6);
    QStringList headers;
    for (int column = 0; column < 6; ++column)
        headers.append(model.headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers, QStringList({"Table/Slot", "Index", "Frame ID", "Enable", "Type", "Delay[ms]"}));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    // The valid sections are 0 to 5, so 6 is the first one past the end.
    QVERIFY(!model.headerData(6, Qt::Horizontal).isValid());

    const QModelIndex table = model.index(0, 0);
    QCOMPARE(table.data().toString(), QStringLiteral("Normal"));
    // A table row has no identifier, check box, type or delay.
    for (int column = 2; column < 6; ++column) {
        QVERIFY(!model.index(0, column).data().isValid());
        QVERIFY(!model.index(0, column).data(Qt::CheckStateRole).isValid());
    }
    // The "Enable" column shows only its check box.
    QVERIFY(!model.index(0, 3, table).data().isValid());
    QCOMPARE(model.index(0, 3, table).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!model.index(0, 0, table).data(Qt::CheckStateRole).isValid());
    QVERIFY(!model.index(0, 0, table).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    // Row 9 and column 6 lie outside the table's four slots and six columns. index() must answer
    // with an invalid index there, because a valid one would lead to an entry that does not exist.
    QVERIFY(!model.index(9, 0, table).isValid());
    QVERIFY(!model.index(0, 6, table).isValid());
    QCOMPARE(model.rowCount(model.index(0, 1)), 0); // only column 0 has children
}

void ScheduleTableTest::enableCheckFollowsTheSlotEntry()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    for (const ASAM::LDF::LdfScheduleTable *ldfTable : ldf.network()->scheduleTables)
        model.addScheduleTable(ldfTable);
    const QModelIndex collision = model.index(1, 0);
    // Row 1 under table 1 is Seat_Evt, and column 3 is its check box. The tree path and the entry
    // list use the same two numbers, so this cell belongs to slotEntries().at(1).at(1).
    const QModelIndex seatEvt = model.index(1, 3, collision);
    QVERIFY(model.setData(seatEvt, int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!model.slotEntries().at(1).at(1)->enabled);
    QVERIFY(model.slotEntries().at(1).at(0)->enabled);
    QVERIFY(model.slotEntries().at(0).at(1)->enabled); // the same row of another table
    QCOMPARE(seatEvt.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model.setData(seatEvt, int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(model.slotEntries().at(1).at(1)->enabled);

    // Other roles and columns are accepted and change nothing.
    QVERIFY(model.setData(seatEvt, int(Qt::Unchecked), Qt::EditRole));
    QVERIFY(model.setData(model.index(1, 0, collision), int(Qt::Unchecked), Qt::CheckStateRole));
    // setData() returned true for both calls although nothing was stored, so its result does not
    // prove a change. The entry was enabled just before, which means that an Unchecked taken over
    // by mistake would show here.
    QVERIFY(model.slotEntries().at(1).at(1)->enabled);
    // A table row has no entry; an invalid index nothing at all.
    QVERIFY(!model.setData(model.index(1, 3), int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!model.setData(QModelIndex(), int(Qt::Unchecked), Qt::CheckStateRole));
}

void ScheduleTableTest::enableIsLockedWhileRunning()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    model.addScheduleTable(ldf.network()->scheduleTables.at(0));
    // The index is taken once and used before, during and after the running state, so the checks
    // below differ in that state alone.
    const QModelIndex enable = model.index(0, 3, model.index(0, 0));
    QVERIFY(model.flags(enable) & Qt::ItemIsUserCheckable);
    QVERIFY(model.flags(enable) & Qt::ItemIsEnabled);
    QVERIFY(!(model.flags(model.index(0, 2, model.index(0, 0))) & Qt::ItemIsUserCheckable));

    model.thread()->setRunning(); // running, as far as the model can tell
    // flags() follows the running state at the time of the call, so the old index shows the lock
    // at once. thread() is the model's own accessor for its sending thread, not the one of
    // QObject, and setRunning() here marks it as running without a start() call.
    QVERIFY(!(model.flags(enable) & Qt::ItemIsUserCheckable));
    model.thread()->clearRunning();
    QVERIFY(model.flags(enable) & Qt::ItemIsUserCheckable);
}

void ScheduleTableTest::findTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("index");
    QTest::newRow("first table") << "Normal" << true << 0;
    QTest::newRow("collision table") << "Comfort_Collision" << true << 1;
    // Names are matched with their case, so a spelling that differs in capitals alone counts as
    // not found.
    QTest::newRow("case differs") << "comfort_collision" << false << 99;
    QTest::newRow("no such table") << "Sleep" << false << 99;
}

void ScheduleTableTest::findTable()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(int, index);
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    for (const ASAM::LDF::LdfScheduleTable *ldfTable : ldf.network()->scheduleTables)
        model.addScheduleTable(ldfTable);
    // 99 is no row of the three tables. Getting it back shows that a failed search leaves the
    // caller's value alone, so callers have to look at the returned bool and not at the index.
    int got = 99;
    QCOMPARE(model.findTable(name, got), found);
    QCOMPARE(got, index);
}

void ScheduleTableTest::withoutLdfNothingIsAdded()
{
    ScheduleLdf ldf; // on LIN 1; the model is of LIN 2
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin2);
    // The bus of the model decides, not the pointer passed in. The same table gives a row in a
    // model of LIN 1, while here both the tree and the entry list stay empty.
    model.addScheduleTable(ldf.network()->scheduleTables.at(0));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.slotEntries().isEmpty());
}

void ScheduleTableTest::dialogShowsTheTablesExpanded()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    // No table is added by hand: the constructor takes them from the LDF loaded for its bus, so
    // the fixture has to exist before the dialog.
    ScheduleTableDialog dialog(QStringLiteral("Schedule3_0001"), nullptr, &project, BusLin1);
    QTreeView *tree = dialog.treeView();
    // QCOMPARE wants both sides to have the same type, hence the cast to the base class that the
    // tree returns.
    QCOMPARE(tree->model(), static_cast<QAbstractItemModel *>(dialog.model()));
    QCOMPARE(dialog.model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QVERIFY(tree->isExpanded(dialog.model()->index(row, 0)));
    QVERIFY(tree->rootIsDecorated());
    QCOMPARE(tree->styleSheet(), QStringLiteral("QTreeView::item { padding: 2px; font: 9pt \"Times New Roman\";}"));
    QCOMPARE(tree->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QCOMPARE(dialog.toolBar()->maximumHeight(), 30);
    QCOMPARE(dialog.size(), QSize(751, 475));
    QStringList texts;
    for (QAction *action : dialog.toolBar()->actions()) {
        texts.append(action->text());
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        // All four actions are enabled before the first start, the stop action included. The
        // comparison after the loop also fixes their order on the tool bar.
        QVERIFY(action->isEnabled());
    }
    QCOMPARE(texts, QStringList({"Start sending messages", "Stop sending messages",
                                 "Enable all messages", "Disable all messages"}));

    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // The dialog is put on screen just for the picture. The checks above work on one that was
    // never shown, so they need no exposed window.
    if (!shot.isEmpty()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(shot + QStringLiteral("/scheduletabledialog.png"));
    }
}

void ScheduleTableTest::dialogActionsFollowTheSchedule()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableDialog dialog(QStringLiteral("Schedule3_0001"), nullptr, &project, BusLin1);
    dialog.startAction()->trigger();
    // The model's state and the actions change inside trigger(), so they are compared without
    // waiting. The headers come from the sending thread and have to be polled.
    QVERIFY(dialog.model()->isRunning());
    QVERIFY(!dialog.startAction()->isEnabled());
    QVERIFY(!dialog.enableAllAction()->isEnabled());
    QVERIFY(!dialog.disableAllAction()->isEnabled());
    QVERIFY(dialog.stopAction()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!project.headers().isEmpty(), WaitMs);

    dialog.stopAction()->trigger();
    QVERIFY(!dialog.model()->isRunning());
    QVERIFY(dialog.startAction()->isEnabled());
    QVERIFY(dialog.enableAllAction()->isEnabled());
    QVERIFY(dialog.disableAllAction()->isEnabled());
    QVERIFY(!dialog.stopAction()->isEnabled());
    // isRunning() is already false while the thread may still be finishing its pass. Waiting for
    // its end matters because a QThread destroyed while it runs ends the program, and the dialog
    // goes out of scope here.
    QVERIFY(dialog.model()->thread()->wait(WaitMs));
}

void ScheduleTableTest::dialogBulkActionsSetEverySlot()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    HeaderProject project;
    ScheduleTableDialog dialog(QStringLiteral("Schedule3_0001"), nullptr, &project, BusLin1);
    // The spy is connected after the constructor has filled the model, so it counts just the bulk
    // changes that follow.
    QSignalSpy changed(dialog.model(), &QAbstractItemModel::dataChanged);
    const auto enabledCount = [&dialog] {
        int count = 0;
        for (const auto &table : dialog.model()->slotEntries())
            for (const ScheduleSlotEntry *entry : table)
                count += entry->enabled ? 1 : 0;
        return count;
    };
    dialog.disableAllAction()->trigger();
    QCOMPARE(enabledCount(), 0);
    QCOMPARE(changed.size(), 1);
    // A bulk change reports itself once for the whole model, with an invalid top-left index, and
    // not once for each slot. Code listening to dataChanged must cope with that index.
    QVERIFY(!changed.first().at(0).toModelIndex().isValid());
    dialog.enableAllAction()->trigger();
    // The three tables keep 4, 2 and 0 slots, which makes 6 in all.
    QCOMPARE(enabledCount(), 6);
}

void ScheduleTableTest::dialogWithoutLdfShowsTheHeaderOnly()
{
    HeaderProject project;
    ScheduleTableDialog dialog(QStringLiteral("Schedule4_0001"), nullptr, &project, BusLin2);
    QCOMPARE(dialog.model()->rowCount(), 0);
    QCOMPARE(dialog.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Table/Slot"));
    // Start runs a loop over no tables until stop.
    dialog.startSchedule();
    const quint64 passes = dialog.model()->thread()->passes();
    // The counter must grow by at least 3. If it read 5 before, the wait ends at 8, which shows
    // that the loop keeps going round without any table.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.model()->thread()->passes() > passes + 2, WaitMs);
    dialog.stopSchedule();
    QVERIFY(dialog.model()->thread()->wait(WaitMs));
    // The headers are read after the thread has ended, so a late one could not slip in behind the
    // check.
    QVERIFY(project.headers().isEmpty());
}

void ScheduleTableTest::linNodeHoldsItsFramesWithInitialData()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    BlockTest::ViewRig rig(BusLin1);
    XLinNodeBlock door(rig.view.get(), QStringLiteral("Door"), ldf.network());
    QVERIFY(door.node());
    // Door_Evt answers the event-triggered header 0x3A: its first byte is
    // its protected identifier, over the signal the file puts there.
    const QStringList expected{"0x21:on:5a", "0x22:on:20", "0x26:on:a6"};
    // The byte a6 comes from the LIN parity rule. For 0x26, bits 1, 2 and 5 are set: P0 is the XOR
    // of bits 0, 1, 2 and 4, which is 0, and P1 is the inverted XOR of bits 1, 3, 4 and 5, which
    // is 1. Putting P1 in bit 7 turns 0x26 into 0xa6.
    QCOMPARE(linMessagesOf(door), expected);
    for (const XFrameData &message : door.linMessages())
        QCOMPARE(message.busId(), int(BusLin1));
    // The schedule sends them, not the block's sender.
    QVERIFY(door.messages()->isEmpty());
    QVERIFY(door.frames()->isEmpty());
    QCOMPARE(door.frame()->kind(), int(LinNodeItem));
}

void ScheduleTableTest::linNodeWithoutItsNode_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::addColumn<QString>("name");
    QTest::newRow("no LDF") << false << "Door";
    QTest::newRow("not a node of the LDF") << true << "Roof";
}

void ScheduleTableTest::linNodeWithoutItsNode()
{
    QFETCH(bool, withNetwork);
    QFETCH(QString, name);
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    BlockTest::ViewRig rig(BusLin1);
    // The LDF is loaded in both rows, so a missing network is down to the null pointer passed
    // here. Either way the block is still built, with no node and an empty message list.
    XLinNodeBlock block(rig.view.get(), name, withNetwork ? ldf.network() : nullptr);
    QVERIFY(!block.node());
    QVERIFY(block.linMessages().isEmpty());
}

void ScheduleTableTest::linNodeRestoresEnableAndDataAfterReopen()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lin.pelm"));
    {
        BlockTest::ViewRig rig(BusLin1);
        XLinNodeBlock door(rig.view.get(), QStringLiteral("Door"), ldf.network());
        // The number becomes part of the stored names, where 3 appears as "0003". It therefore has
        // to be set before saveConfig().
        door.setNumber(3);
        door.linMessages()[1].setEnabled(false);
        door.linMessages()[2].setData(QByteArray::fromHex("7f"));
        door.saveConfig();
        QCOMPARE(door.savedCount(), 3);
        // Stored messages count from 1, so msg0002 is the one at index 1 that was disabled above.
        // Its identifier is stored as hex digits without a prefix, "22" for 0x22.
        ProjectStoreNode *node = door.configNode()->child(QStringLiteral("IGBLin3_0003_msg0002"));
        QStringList keys;
        node->childNames(keys);
        keys.sort();
        QCOMPARE(keys, QStringList({"channel", "comment", "data", "dlen", "en", "id", "isDb"}));
        QCOMPARE(node->child(QStringLiteral("en"))->value, QStringLiteral("false"));
        QCOMPARE(node->child(QStringLiteral("id"))->value, QStringLiteral("22"));
        // A saved message the LDF no longer publishes, and "True" that is not "true".
        ProjectStoreNode *gone = door.configNode()->child(QStringLiteral("IGBLin3_0003_msg0009"));
        // The block saved three messages, so msg0009 is new: child() creates a node that is not
        // there yet.
        gone->child(QStringLiteral("id"))->setValue(QStringLiteral("30"));
        gone->child(QStringLiteral("en"))->setValue(QStringLiteral("true"));
        door.configNode()->child(QStringLiteral("IGBLin3_0003_msg0001"))->child(QStringLiteral("en"))
            ->setValue(QStringLiteral("True"));
        QVERIFY(rig.project.projectStore()->save(&path));
    }
    // The first rig is gone by now, so whatever the second block restores has come from the saved
    // file.
    BlockTest::ViewRig reopened(BusLin1, path);
    XLinNodeBlock door(reopened.view.get(), QStringLiteral("Door"), ldf.network());
    const QStringList expected{"0x21:off:5a", "0x22:off:20", "0x26:on:7f"};
    // The value "True" is not accepted as enabled, so 0x21 is off. 0x22 keeps its saved off state,
    // and for 0x26 the saved byte 7f replaces the initial a6. The stored 0x30 gets no message,
    // since messages come from the LDF and the store just adjusts them.
    QCOMPARE(linMessagesOf(door), expected);
    // This counts what the store holds, three saved messages and the added one, and so may exceed
    // the number of messages in the block.
    QCOMPARE(door.savedCount(), 4);
}

void ScheduleTableTest::linNodesOfOneNameKeepSeparateCopies()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    BlockTest::ViewRig rig(BusLin1);
    XLinNodeBlock first(rig.view.get(), QStringLiteral("Door"), ldf.network());
    XLinNodeBlock second(rig.view.get(), QStringLiteral("Door"), ldf.network());
    // linMessages() gives access to the block's own list. Both blocks come from the same LDF node,
    // so a list shared between them would show these edits in the second block.
    first.linMessages()[0].setData(QByteArray::fromHex("ff"));
    first.linMessages()[1].setEnabled(false);
    QCOMPARE(second.linMessages().at(0).data(), QByteArray::fromHex("5a"));
    QVERIFY(second.linMessages().at(1).isEnabled());
}

void ScheduleTableTest::scheduleBlockSavesNothing()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    BlockTest::ViewRig rig(BusLin1);
    XScheduleTableBlock block(rig.view.get(), QStringLiteral("Schedule3_0002"));
    QVERIFY(block.dialog());
    QCOMPARE(block.dialog()->windowTitle(), QStringLiteral("Schedule3_0002"));
    QCOMPARE(block.kind(), int(XBlock::ScheduleTableBlock));
    block.saveConfig();
    // Loading after an empty save has to work as well. The block has a node in the store but puts
    // nothing below it.
    block.loadConfig();
    QVERIFY(block.configNode());
    QVERIFY(block.configNode()->children().isEmpty());
}

void ScheduleTableTest::viewBuildsLinBlocks()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    BlockTest::ViewRig rig(BusLin1);
    rig.view->newRootItem(QStringLiteral("Network"));
    // newItem() picks the class from the item type and returns the base type. The cast gives null
    // if another kind of block was built.
    auto *node = qobject_cast<XLinNodeBlock *>(rig.view->newItem(LinNodeItem, QStringLiteral("Seat")));
    QVERIFY(node);
    QCOMPARE(node->linMessages().size(), 2);
    auto *schedule = qobject_cast<XScheduleTableBlock *>(rig.view->newItem(ScheduleTableItem, QString()));
    QVERIFY(schedule);
    QVERIFY(schedule->dialog());
    QCOMPARE(schedule->dialog()->model()->rowCount(), 3);
}

CORVANE_TEST_CLASS(ScheduleTableTest);

#include "tst_scheduletable.moc"
