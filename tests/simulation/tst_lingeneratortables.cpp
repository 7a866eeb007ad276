/*
 * Tests the two table models of a LIN generator, one over a node's messages and one over the
 * signals of the active message, together with the delegates that open their cell editors and the
 * functions that pack raw signal values into payload bits. The models work on the node's own
 * message list, so a test edits through a model and then compares the list, the cells and the
 * commands recorded from the project. Building the message model already sends commands, so tests
 * that look at later traffic empty the record first. Activating a message row drives the signal
 * model through a connection, and that table shows blank rows while no message is active.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"
#include "lingeneratortestrig.h"

#include <simulation/lin_xigbcoding.h>
#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/lin_xigbconfigsignalmodel.h>
#include <simulation/lin_xigbdelegates.h>
#include <simulation/xlinblocks.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace BlockTest;
using namespace LinGeneratorTest;
using GeneratorTest::cell;
using GeneratorTest::checkState;
using MsgModel = Lin_XIGBConfigMsgModel;
using SigModel = Lin_XIGBConfigSignalModel;

namespace {

// The node Climate of lingenerator.ldf on a LIN channel, with both models
// over its messages and a record of the commands they send.
struct ClimateRig
{
    // The log is attached to the project here, before the body creates the message model. That
    // order matters: the model sends commands while it is being constructed, and a log made later
    // would miss them.
    explicit ClimateRig(int bus = BusLin1)
        : ldf(bus), rig(bus), log(&rig.project)
    {
        node = std::make_unique<XLinNodeBlock>(rig.view.get(), QStringLiteral("Climate"), ldf.network());
        // Both models receive a pointer to the node's list, not a copy, so what a test changes
        // through list() is what the models and delegates work on.
        messages = std::make_unique<MsgModel>(&rig.project, bus, &node->linMessages(), nullptr,
                                              node->messageMutex());
        signalModel = std::make_unique<SigModel>(bus, &node->linMessages(), ldf.network(), nullptr,
                                                 node->messageMutex());
        // Makes the signal table follow the row chosen in the message table. Some tests call the
        // receiver directly instead, which switches the signal table but leaves the active row of
        // the message model as it was.
        QObject::connect(messages.get(), &MsgModel::activeMsgIdxChanged, signalModel.get(),
                         &SigModel::activeMsgIdxChanged);
    }
    QList<XFrameData> &list() { return node->linMessages(); }
    // The row of the active message's signal of that name, -1 when none.
    int signalRow(const QString &name) const
    {
        // Searches the displayed names, so it finds signals of the active message only; select the
        // message first. The row found is also the position in that message's signalValues(),
        // which some tests rely on.
        for (int row = 0; row < signalModel->rowCount(); ++row) {
            if (cell(*signalModel, row, SigModel::NameColumn) == name)
                return row;
        }
        return -1;
    }

    // Members are destroyed from the bottom up: the models go before the node whose list they
    // point to, and the node goes before the network and the view it was built with. Keep this
    // order when adding members.
    GeneratorLdf ldf;
    ViewRig rig;
    CommandLog log;
    std::unique_ptr<XLinNodeBlock> node;
    std::unique_ptr<MsgModel> messages;
    std::unique_ptr<SigModel> signalModel;
};

// Flattens a two-level header into one text per group, so that a test can compare it with a plain
// list. A group with children becomes "Triggering > Enable", one without stays "Comment".
QStringList headerTexts(const QAbstractItemModel &model)
{
    // The models hand out their header as a QObject pointer under the user role of the invalid
    // index. If a model returns something else the cast gives null, and the empty list makes the
    // comparison fail instead of crashing.
    auto *header = qobject_cast<QStandardItemModel *>(model.data(QModelIndex(), Qt::UserRole).value<QObject *>());
    QStringList out;
    if (!header)
        return out;
    for (int column = 0; column < header->columnCount(); ++column) {
        const QStandardItem *group = header->item(0, column);
        QStringList leaves;
        // The leaf columns are children in row 0 of the group item, so "Message Parameters"
        // collects Identifier, Channel and DataLen in column order.
        for (int leaf = 0; leaf < group->columnCount(); ++leaf)
            leaves << group->child(0, leaf)->text();
        out << (leaves.isEmpty() ? group->text() : group->text() + QLatin1String(" > ") + leaves.join(QLatin1Char(',')));
    }
    return out;
}

} // namespace

// The LIN generator's table models and delegates over a LIN node's own
// messages, and the slave send table commands they send.
class LinGeneratorTablesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and skips them all if it fails.
    void initTestCase();
    void modelsPassTheModelTester();
    // Qt Test calls a slot with the _data suffix first and then runs the test of the same name
    // once per row it added. The column names and types there must match the QFETCH and QTEST
    // calls in the test.
    void constructionLoadsEveryEntryInListOrder_data();
    void constructionLoadsEveryEntryInListOrder();
    void messageTableShowsTheNodesFrames();
    void byteEdits_data();
    void byteEdits();
    void enableCommands();
    void enableAllSetsFlagsFirstThenSends();
    void deleteSendsOneCommandPerMessage();
    void readOnlyColumnsRefuseBadValues();
    void signalTableEmptyState();
    void signalTableShowsValuesAndUnits_data();
    void signalTableShowsValuesAndUnits();
    void signalEdits_data();
    void signalEdits();
    void encodingFollowsTheLdfBitOrder_data();
    void encodingFollowsTheLdfBitOrder();
    void rawValuesCrossAsUnsigned_data();
    void rawValuesCrossAsUnsigned();
    void byteEditorAcceptsOneOrTwoHexDigits_data();
    void byteEditorAcceptsOneOrTwoHexDigits();
    void valueEditorsTakeTheSignalsLimits_data();
    void valueEditorsTakeTheSignalsLimits();
    void symbolicEditorListsTheDescriptions();
    void noEditorOnReadOnlyColumns_data();
    void noEditorOnReadOnlyColumns();
};

void LinGeneratorTablesTest::initTestCase()
{
    // Every rig builds on this file; without it the models have no node.
    QVERIFY2(QFileInfo::exists(CorvaneTest::dataPath(QStringLiteral("lingenerator.ldf"))),
             "lingenerator.ldf not found: run through CTest or set CORVANE_TEST_DATA");
}

void LinGeneratorTablesTest::modelsPassTheModelTester()
{
    ClimateRig climate;
    // The testers listen to the models' signals and check consistency again on each change, so
    // both must be in place before the first activation or edit below.
    QAbstractItemModelTester messageTester(climate.messages.get(),
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester signalTester(climate.signalModel.get(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Moves forwards and backwards, to an empty row (7) and to no row (-1). It ends on 0 so that
    // the signal table has real rows for the raw value edit that follows.
    for (int row : {0, 2, 1, 7, -1, 0})
        climate.messages->setActiveRow(row);
    QVERIFY(climate.messages->setData(climate.messages->index(0, MsgModel::FirstByteColumn), "7f"));
    QVERIFY(climate.signalModel->setData(climate.signalModel->index(0, SigModel::RawColumn), 2));
    climate.messages->setAllEnabled(false);
    // Removes the last of the three messages, so the tester also sees the table shrink in content
    // and not just change values.
    climate.messages->removeRow(2);
}

void LinGeneratorTablesTest::constructionLoadsEveryEntryInListOrder_data()
{
    QTest::addColumn<int>("bus");
    QTest::newRow("LIN 1") << int(BusLin1);
    QTest::newRow("LIN 2") << int(BusLin2);
}

void LinGeneratorTablesTest::constructionLoadsEveryEntryInListOrder()
{
    QFETCH(int, bus);
    ClimateRig climate(bus);
    // Each message gives two commands, its data first and then its enable state, and the messages
    // follow in list order: three messages make six commands.
    const QList<QByteArray> expected{
        setEntry(bus, StatusId, hex("00 01")), enableEntry(bus, StatusId, true),
        setEntry(bus, ModeId, hex("00 00")),   enableEntry(bus, ModeId, true),
        setEntry(bus, AirId, hex("00 28")),    enableEntry(bus, AirId, true)};
    QCOMPARE(hexTexts(climate.log.take()), hexTexts(expected));

    // A disabled message is announced disabled.
    climate.list()[1].setEnabled(false);
    // A second model over the same list announces every message again, so its commands can be read
    // without rebuilding the node. The log was emptied above, so it holds only these.
    MsgModel again(&climate.rig.project, bus, &climate.list());
    const QList<QByteArray> sent = climate.log.take();
    QCOMPARE(sent.size(), 6);
    // With two commands per message, positions 2 and 3 belong to the second message, and 3 is its
    // enable command.
    QCOMPARE(hexTexts({sent.at(3)}), hexTexts({enableEntry(bus, ModeId, false)}));
}

void LinGeneratorTablesTest::messageTableShowsTheNodesFrames()
{
    ClimateRig climate;
    const MsgModel &model = *climate.messages;
    // The table has a fixed height: three rows hold messages here and the rest are blank.
    QCOMPARE(model.rowCount(), 256);
    QCOMPARE(model.columnCount(), 14);
    QCOMPARE(headerTexts(model),
             QStringList({"Message Name", "Message Parameters > Identifier,Channel,DataLen",
                          "Triggering > Enable", "Data Field > 0,1,2,3,4,5,6,7", "Comment"}));
    QStringList row0;
    for (int column = 0; column < MsgModel::ColumnCount; ++column)
        row0 << cell(model, 0, column);
    // The message has two data bytes, so columns 5 and 6 show 00 and 01 while the six byte columns
    // after them are empty texts. Column 4 is empty too, because its state is a check box.
    QCOMPARE(row0, QStringList({"Climate_Status", "0x21", "LIN 1", "2", "", "00", "01", "", "", "",
                                "", "", "", ""}));
    QCOMPARE(checkState(model, 0, MsgModel::EnableColumn), int(Qt::Checked));
    // 0x81 is Qt::AlignLeft combined with Qt::AlignVCenter.
    QCOMPARE(model.data(model.index(0, 5), Qt::TextAlignmentRole).toInt(), 0x81);
    QCOMPARE(model.data(model.index(0, 5), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));

    // Flags of a message row: 0-3 read-only, 4 checkable, 5-13 editable.
    for (int column = 0; column < MsgModel::ColumnCount; ++column) {
        const Qt::ItemFlags flags = model.flags(model.index(1, column));
        // All eight byte columns are editable, even those past the length of the message;
        // byteEdits() shows what an edit there does.
        QCOMPARE(bool(flags & Qt::ItemIsEditable), column >= 5);
        QCOMPARE(bool(flags & Qt::ItemIsUserCheckable), column == 4);
    }
    // Rows 3 to 255 are empty.
    for (int row : {3, 100, 255}) {
        for (int column = 0; column < MsgModel::ColumnCount; ++column) {
            QVERIFY(!model.data(model.index(row, column)).isValid());
            QVERIFY(!(model.flags(model.index(row, column)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)));
        }
    }

    // Only the first of the three calls below may emit. Rows 3 and 255 hold no message, so
    // selecting them neither signals nor moves the active row away from 1.
    QSignalSpy active(climate.messages.get(), &MsgModel::activeMsgIdxChanged);
    climate.messages->selectRow(1);
    climate.messages->selectRow(3);
    climate.messages->selectRow(255);
    QCOMPARE(active.size(), 1);
    QCOMPARE(climate.messages->activeRow(), 1);
    for (int row : {0, 2, 3, 255})
        QCOMPARE(model.headerData(row, Qt::Vertical).toString(), QStringLiteral("   "));
    // The marker in the vertical header belongs to the active row alone; the other rows have
    // blanks of the same width.
    QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QStringLiteral(" > "));
}

void LinGeneratorTablesTest::byteEdits_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    // The test edits row 0, whose payload is 00 01. Column 5 is byte 0, so "A5" gives a5 01;
    // column 6 is byte 1, so "f" gives 00 0f.
    QTest::newRow("byte 0") << 5 << "A5" << hex("a5 01");
    QTest::newRow("byte 1, lower case") << 6 << "f" << hex("00 0f");
    QTest::newRow("not hexadecimal writes 0") << 6 << "zz" << hex("00 00");
    // Past the two data bytes: nothing stored, the entry still resent.
    QTest::newRow("byte 5 past the length") << 10 << "55" << hex("00 01");
    QTest::newRow("byte 7 past the length") << 12 << "ff" << hex("00 01");
}

void LinGeneratorTablesTest::byteEdits()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    ClimateRig climate;
    // Drops the commands sent during construction, so that the comparison at the end sees the edit
    // alone.
    climate.log.take();
    QSignalSpy changed(climate.messages.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(climate.messages->setData(climate.messages->index(0, column), text));
    QCOMPARE(climate.list().at(0).data(), data);
    // An edit past the length also returns true and reports its cell once, although the payload
    // does not change.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), climate.messages->index(0, column));
    // The command carries the whole payload and not just the edited byte.
    QCOMPARE(hexTexts(climate.log.take()), hexTexts({setEntry(BusLin1, StatusId, data)}));
}

void LinGeneratorTablesTest::enableCommands()
{
    ClimateRig climate;
    climate.log.take();
    MsgModel &model = *climate.messages;
    const QModelIndex enable = model.index(0, MsgModel::EnableColumn);
    QVERIFY(model.setData(enable, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!climate.list().at(0).isEnabled());
    QCOMPARE(checkState(model, 0, MsgModel::EnableColumn), int(Qt::Unchecked));
    QVERIFY(model.setData(enable, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(climate.list().at(0).isEnabled());
    // The third byte is the message identifier and the last one the enable flag: off first, then
    // on, one command per change.
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"b4 12 21 00", "b4 12 21 01"}));
    // A partial check is no check: box and device entry both go off.
    QVERIFY(model.setData(enable, Qt::PartiallyChecked, Qt::CheckStateRole));
    QVERIFY(!climate.list().at(0).isEnabled());
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"b4 12 21 00"}));
    // Only the check state sets the box, only column 4 has one.
    QVERIFY(!model.setData(enable, Qt::Unchecked, Qt::EditRole));
    QVERIFY(!model.setData(model.index(0, 5), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(climate.log.take().isEmpty());
}

void LinGeneratorTablesTest::enableAllSetsFlagsFirstThenSends()
{
    ClimateRig climate;
    climate.log.take();
    MsgModel &model = *climate.messages;
    // Every flag is already cleared when the first command goes out.
    QList<bool> flagsAtFirstCommand;
    QObject probe;
    // The direct connection runs the lambda inside the send call, so it sees the flags as they are
    // at that moment. Only the first command fills the list, since it is no longer empty
    // afterwards. The probe is declared after that list and dies before it, which ends the
    // connection while the captured list still exists.
    QObject::connect(&climate.rig.project, &Project::sigSendRawData, &probe, [&] {
        if (flagsAtFirstCommand.isEmpty()) {
            for (const XFrameData &message : climate.list())
                flagsAtFirstCommand << message.isEnabled();
        }
    }, Qt::DirectConnection);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setAllEnabled(false);
    // Three false values prove that all flags were cleared before anything was sent. A loop that
    // cleared and sent message by message would give false, true, true.
    QCOMPARE(flagsAtFirstCommand, QList<bool>({false, false, false}));
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"b4 12 21 00", "b4 12 22 00", "b4 12 23 00"}));
    // One change is reported per message row, each for its check box cell, and none for the blank
    // rows.
    QCOMPARE(changed.size(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(changed.at(row).at(0).toModelIndex(), model.index(row, MsgModel::EnableColumn));
    model.setAllEnabled(true);
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"b4 12 21 01", "b4 12 22 01", "b4 12 23 01"}));
}

void LinGeneratorTablesTest::deleteSendsOneCommandPerMessage()
{
    ClimateRig climate(BusLin2);
    climate.log.take();
    climate.messages->deleteSstEntries();
    // On LIN 2 the commands start with bc where LIN 1 uses b4. The second byte is 11 for a removal
    // and 12 for an enable command.
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"bc 11 21", "bc 11 22", "bc 11 23"}));

    // A model without messages sends nothing, ever.
    MsgModel empty(&climate.rig.project, BusLin1, nullptr);
    empty.setAllEnabled(true);
    empty.deleteSstEntries();
    // Without a list the table keeps its full height, but no row can be edited.
    QCOMPARE(empty.rowCount(), 256);
    QVERIFY(!empty.flags(empty.index(0, 5)).testFlag(Qt::ItemIsEditable));
    QVERIFY(climate.log.take().isEmpty());
}

void LinGeneratorTablesTest::readOnlyColumnsRefuseBadValues()
{
    ClimateRig climate;
    MsgModel &model = *climate.messages;
    climate.log.take();
    QVERIFY(!model.setData(model.index(0, MsgModel::NameColumn), "x"));
    // A length a LIN frame cannot have is refused before any allocation.
    QVERIFY(!model.setData(model.index(0, MsgModel::LengthColumn), "4000000000"));
    QVERIFY(!model.setData(model.index(0, MsgModel::LengthColumn), "9"));
    QCOMPARE(climate.list().at(0).dataLength(), 2);
    // The new length is accepted and the payload grows by a zero byte, from 00 01 to 00 01 00,
    // with the old bytes kept.
    QVERIFY(model.setData(model.index(0, MsgModel::LengthColumn), "3"));
    QCOMPARE(climate.list().at(0).data(), hex("00 01 00"));
    QVERIFY(!model.setData(model.index(0, MsgModel::ChannelColumn), "CAN 1"));
    QVERIFY(model.setData(model.index(0, MsgModel::ChannelColumn), "LIN 2"));
    QVERIFY(model.setData(model.index(0, MsgModel::ChannelColumn), "LIN 1"));
    // Neither the refused values nor the accepted changes of length and channel send a command.
    QVERIFY(climate.log.take().isEmpty());
    QVERIFY(model.setData(model.index(0, MsgModel::CommentColumn), "front panel"));
    QCOMPARE(cell(model, 0, MsgModel::CommentColumn), QStringLiteral("front panel"));

    // The same identifier changes nothing; 0 removes the message and its
    // device entry, the row before becomes active.
    model.selectRow(2);
    // Row 2 already has the identifier 0x23, so the call returns false. The call with 0 below
    // returns false as well, although it does remove the message: the return value does not tell
    // whether the list changed.
    QVERIFY(!model.setData(model.index(2, MsgModel::IdColumn), "0x23"));
    QVERIFY(!model.setData(model.index(2, MsgModel::IdColumn), "0"));
    QCOMPARE(climate.list().size(), 2);
    QCOMPARE(model.activeRow(), 1);
    // Only the removal is in the record, so setting the same identifier again sent nothing.
    QCOMPARE(hexTexts(climate.log.take()), QStringList({"b4 11 23"}));
    // Row 2 has become a blank row after the removal and refuses a comment.
    QVERIFY(!model.setData(model.index(2, MsgModel::CommentColumn), "gone"));
}

void LinGeneratorTablesTest::signalTableEmptyState()
{
    ClimateRig climate;
    SigModel &model = *climate.signalModel;
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(headerTexts(model),
             QStringList({"Signal Name", "Signal Parameters > Raw Value,Phy Value,Symbolic Value,Unit",
                          "Comment"}));
    // The list has three messages, so -1 stands for no selection, 3 is one past the end and 200 is
    // far outside. All three must give the same eight blank rows.
    for (int active : {-1, 3, 200}) {
        model.activeMsgIdxChanged(active);
        QCOMPARE(model.rowCount(), 8);
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < SigModel::ColumnCount; ++column) {
                QVERIFY(!model.data(model.index(row, column)).isValid());
                QVERIFY(!(model.flags(model.index(row, column)) & Qt::ItemIsEditable));
            }
        }
        QVERIFY(!model.setData(model.index(0, SigModel::RawColumn), 1));
    }
    // With neither a list nor a network, even index 0 must leave the blank table and not be looked
    // up.
    SigModel withoutList(BusLin1, nullptr, nullptr);
    withoutList.activeMsgIdxChanged(0);
    QCOMPARE(withoutList.rowCount(), 8);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("   "));
}

void LinGeneratorTablesTest::signalTableShowsValuesAndUnits_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("cells"); // raw, phy, symbolic, unit, comment

    // Raw 0 shows as -5, the offset of this signal; its scale is 0.5 per raw step, as
    // signalEdits() shows with 21 giving 5.5. The unit cell is expected with a proper degree sign.
    QTest::newRow("physical range, lost degree sign") << 0 << "Temp" << QStringList({"0", "-5", "-", "\u00b0C", ""});
    QTest::newRow("logical values") << 0 << "Fan" << QStringList({"1", "1", "Low", "-", ""});
    // Without an encoding the physical value equals the raw value, the symbolic cell is "-" and
    // the unit is empty. Fan above has an encoding, and its unit shows "-" instead.
    QTest::newRow("no encoding") << 0 << "Spare" << QStringList({"0", "0", "-", "", ""});
    QTest::newRow("degree Fahrenheit") << 1 << "Mode" << QStringList({"0", "0", "-", "\u00b0F", ""});
    // Here the question mark stays in the unit, unlike in Temp, whose unit is shown with a degree
    // sign.
    QTest::newRow("unit that begins with a letter") << 2 << "Outside" << QStringList({"0", "-40", "-", "k?C", ""});
    QTest::newRow("percent") << 2 << "Humidity" << QStringList({"40", "20", "-", "%", ""});
    // Level lies outside the two data bytes of its message, yet it still has a row, with the value
    // 0.
    QTest::newRow("past the payload") << 1 << "Level" << QStringList({"0", "0", "-", "", ""});
}

void LinGeneratorTablesTest::signalTableShowsValuesAndUnits()
{
    QFETCH(int, message);
    QFETCH(QString, name);
    QFETCH(QStringList, cells);
    ClimateRig climate;
    climate.messages->selectRow(message);
    SigModel &model = *climate.signalModel;
    // With an active message the table has exactly one row per signal; it is not filled up to the
    // eight rows of the blank state.
    QCOMPARE(model.rowCount(), climate.list().at(message).signalValues().size());
    const int row = climate.signalRow(name);
    QVERIFY(row >= 0);
    QStringList shown;
    for (int column = SigModel::RawColumn; column < SigModel::ColumnCount; ++column)
        shown << cell(model, row, column);
    QCOMPARE(shown, cells);
    for (int column = 0; column < SigModel::ColumnCount; ++column) {
        const bool editable = model.flags(model.index(row, column)) & Qt::ItemIsEditable;
        // The comment column counts as editable here, but the model refuses the text below, so the
        // flag alone does not promise that an edit is stored.
        QCOMPARE(editable, column != SigModel::NameColumn && column != SigModel::UnitColumn);
    }
    // A comment is not kept.
    QVERIFY(!model.setData(model.index(row, SigModel::CommentColumn), "note"));
    QVERIFY(!model.setData(model.index(row, SigModel::UnitColumn), "V"));
}

void LinGeneratorTablesTest::signalEdits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("phy");
    QTest::addColumn<QString>("symbolic");

    // Raw 21 gives 21 * 0.5 - 5 = 5.5. An edit in any of the three value columns must leave the
    // other two in agreement with it.
    QTest::newRow("raw") << "Temp" << 1 << QVariant(21) << "21" << "5.5" << "-";
    // The fraction is cut off, not rounded: 4.75 becomes raw 4, and 4 * 0.5 - 5 = -3.
    QTest::newRow("raw with a fraction") << "Temp" << 1 << QVariant("4.75") << "4" << "-3" << "-";
    // Raw 31 has a description, so the scale is not applied: the physical cell shows 31 and not
    // 10.5.
    QTest::newRow("raw with a description") << "Temp" << 1 << QVariant(31) << "31" << "31" << "Invalid";
    // The way back from physical to raw is (7.5 + 5) / 0.5 = 25.
    QTest::newRow("physical") << "Temp" << 2 << QVariant("7.5") << "25" << "7.5" << "-";
    QTest::newRow("symbolic") << "Fan" << 3 << QVariant("High") << "2" << "2" << "High";
    // An unknown text leaves both values as they were.
    QTest::newRow("unknown symbolic") << "Fan" << 3 << QVariant("Turbo") << "1" << "1" << "Low";
    QTest::newRow("symbolic without encoding") << "Spare" << 3 << QVariant("-") << "0" << "0" << "-";
    QTest::newRow("raw without encoding") << "Spare" << 1 << QVariant(9) << "9" << "9" << "-";
}

void LinGeneratorTablesTest::signalEdits()
{
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    ClimateRig climate;
    climate.messages->selectRow(0);
    SigModel &model = *climate.signalModel;
    const int row = climate.signalRow(name);
    QVERIFY(row >= 0);
    // Taken before the edit, to show afterwards that the signal model changes values only and
    // leaves the payload bytes alone.
    const QByteArray payload = climate.list().at(0).data();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // This also holds for the unknown symbolic text: the model accepts the call and reports the
    // cell once, but the values stay.
    QVERIFY(model.setData(model.index(row, column), value));
    QCOMPARE(changed.size(), 1);
    // QTEST compares with the data column of the given name, which is why raw, phy and symbolic
    // are not fetched above.
    QTEST(cell(model, row, SigModel::RawColumn), "raw");
    QTEST(cell(model, row, SigModel::PhyColumn), "phy");
    QTEST(cell(model, row, SigModel::SymbolicColumn), "symbolic");
    // The payload is the dialog's to encode.
    QCOMPARE(climate.list().at(0).data(), payload);
    QVERIFY(!model.setData(model.index(row, column), value, Qt::DisplayRole));
}

void LinGeneratorTablesTest::encodingFollowsTheLdfBitOrder_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<double>("decoded");

    // Bits count from the lowest bit of byte 0 upwards: 0x15 shifted left by 3 is 0xa8.
    QTest::newRow("5 bits at bit 3") << 0 << "Temp" << double(0x15) << hex("00 00") << hex("a8 00") << double(0x15);
    // Writing 0 clears bits 3 to 7 only, so the first ff becomes 07 and the second byte stays ff.
    QTest::newRow("5 bits at bit 3 keep the bits around")
        << 0 << "Temp" << 0.0 << hex("ff ff") << hex("07 ff") << 0.0;
    // 0xF shifted left by 6 is 0x3c0. The low byte c0 goes into byte 0 and the high byte 03 into
    // byte 1.
    QTest::newRow("4 bits at bit 6 across two bytes") << 1 << "Mode" << double(0xF) << hex("00 00") << hex("c0 03") << 15.0;
    // Only the low four bits of 0x1F5 fit, which is 5; shifted left by 6 that is 0x140, stored as
    // 40 01. Decoding therefore gives 5 and not the value that was put in.
    QTest::newRow("only the signal's bits of a wider value")
        << 1 << "Mode" << double(0x1F5) << hex("00 00") << hex("40 01") << 5.0;
    // Level lies at bit 16 of a two-byte payload: nothing outside it.
    QTest::newRow("signal past the payload") << 1 << "Level" << 255.0 << hex("12 34") << hex("12 34") << 0.0;
}

void LinGeneratorTablesTest::encodingFollowsTheLdfBitOrder()
{
    QFETCH(int, message);
    QFETCH(QString, name);
    QFETCH(double, raw);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    ClimateRig climate;
    // A copy, so the new payload and raw values do not reach the node's list.
    XFrameData frame = climate.list().at(message);
    frame.setData(payload);
    int position = -1;
    for (int i = 0; i < frame.signalValues().size(); ++i) {
        if (frame.signalValues().at(i).signal.signalName() == name)
            position = i;
    }
    QVERIFY(position >= 0);
    frame.signalValues()[position].rawValue = raw;
    // Also true for the signal past the payload: coding succeeds there but writes no bit.
    QVERIFY(LinCoding::encodeSignal(&frame, position));
    QCOMPARE(frame.data(), expected);
    // A value that none of the rows expects, so the comparison after decoding fails if
    // decodeSignal() returns true without storing a result. Level must come back as 0.
    frame.signalValues()[position].rawValue = -1;
    QVERIFY(LinCoding::decodeSignal(&frame, position));
    QTEST(frame.signalValues().at(position).rawValue, "decoded");
    QCOMPARE(frame.data(), expected);

    // Without an LDF frame or signal nothing is coded.
    XFrameData unlinked;
    QVERIFY(!LinCoding::encodeSignal(&unlinked, 0));
    // An index equal to the size is one past the last signal and is refused, like the empty frame
    // above and the null frame below.
    QVERIFY(!LinCoding::decodeSignal(&frame, frame.signalValues().size()));
    QVERIFY(!LinCoding::encodeSignal(nullptr, 0));
}

void LinGeneratorTablesTest::rawValuesCrossAsUnsigned_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<quint64>("bits");

    QTest::newRow("whole") << 21.0 << quint64(21);
    QTest::newRow("fraction dropped") << 2.99 << quint64(2);
    QTest::newRow("negative") << -1.0 << quint64(0);
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << quint64(0);
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << quint64(0);
    // 2^63 does not fit a signed 64-bit integer, so a conversion that passes through one would
    // fail on this row and the next.
    QTest::newRow("2^63 stays unsigned") << 9223372036854775808.0 << (quint64(1) << 63);
    QTest::newRow("above 2^63") << 12345678901234567168.0 << quint64(12345678901234567168ULL);
    // 2^64 is one more than the largest quint64, so the result stops at the maximum and does not
    // wrap to 0.
    QTest::newRow("2^64 saturates") << 18446744073709551616.0 << std::numeric_limits<quint64>::max();
    QTest::newRow("infinity saturates") << std::numeric_limits<double>::infinity()
                                        << std::numeric_limits<quint64>::max();
}

void LinGeneratorTablesTest::rawValuesCrossAsUnsigned()
{
    QFETCH(double, raw);
    QFETCH(quint64, bits);
    QCOMPARE(LinCoding::rawBits(raw), bits);
    // A double holds every integer up to 2^53 exactly, so below that limit the way there and back
    // must return the same bits. Above it, 2^53 + 1 for example would be rounded.
    if (bits < (quint64(1) << 53))
        QCOMPARE(LinCoding::rawBits(LinCoding::rawDouble(bits)), bits);
}

void LinGeneratorTablesTest::byteEditorAcceptsOneOrTwoHexDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");

    QTest::newRow("one digit") << "a" << int(QValidator::Acceptable);
    QTest::newRow("two digits") << "0F" << int(QValidator::Acceptable);
    QTest::newRow("lower case") << "ff" << int(QValidator::Acceptable);
    QTest::newRow("third digit") << "fff" << int(QValidator::Invalid);
    QTest::newRow("not hexadecimal") << "g" << int(QValidator::Invalid);
    QTest::newRow("prefix") << "0x" << int(QValidator::Invalid);
    // An empty text is unfinished rather than wrong, so the user can clear the field before typing
    // a new value.
    QTest::newRow("empty") << "" << int(QValidator::Intermediate);
}

void LinGeneratorTablesTest::byteEditorAcceptsOneOrTwoHexDigits()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    ClimateRig climate;
    Lin_XIGBMsgDelegate delegate(BusLin1, &climate.list());
    QWidget parent;
    const QModelIndex index = climate.messages->index(0, MsgModel::FirstByteColumn + 1);
    // The editor is declared after its parent, so the smart pointer deletes it first and it leaves
    // the parent's child list. In the opposite order it would be deleted twice.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(line);
    delegate.setEditorData(line, index);
    // Column 6 is byte 1 of the payload 00 01, shown with two digits.
    QCOMPARE(line->text(), QStringLiteral("01"));
    int position = 0;
    // Asks the validator directly, because setText() on a line edit does not run it.
    QCOMPARE(int(line->validator()->validate(text, position)), state);

    // Written back as text with the edit role: the model sends the entry.
    climate.log.take();
    line->setText(QStringLiteral("3C"));
    delegate.setModelData(line, climate.messages.get(), index);
    QCOMPARE(climate.list().at(0).data(), hex("00 3c"));
    QCOMPARE(climate.log.take().size(), 1);

    // The comment is typed into a plain-text editor.
    const QModelIndex comment = climate.messages->index(0, MsgModel::CommentColumn);
    std::unique_ptr<QWidget> commentEditor(delegate.createEditor(&parent, QStyleOptionViewItem(), comment));
    auto *plain = qobject_cast<QPlainTextEdit *>(commentEditor.get());
    QVERIFY(plain);
    // A line break must survive the way through the delegate and the model into the message.
    plain->setPlainText(QStringLiteral("two\nlines"));
    delegate.setModelData(plain, climate.messages.get(), comment);
    QCOMPARE(climate.list().at(0).comment(), QStringLiteral("two\nlines"));
}

void LinGeneratorTablesTest::valueEditorsTakeTheSignalsLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");

    QTest::newRow("raw inside") << "Temp" << 1 << "30" << int(QValidator::Acceptable);
    QTest::newRow("raw with two decimals") << "Temp" << 1 << "3.25" << int(QValidator::Acceptable);
    QTest::newRow("raw with three decimals") << "Temp" << 1 << "3.125" << int(QValidator::Invalid);
    QTest::newRow("raw in exponent form") << "Temp" << 1 << "1e1" << int(QValidator::Invalid);
    QTest::newRow("physical inside") << "Temp" << 2 << "-4.5" << int(QValidator::Acceptable);
    QTest::newRow("physical with three decimals") << "Temp" << 2 << "1.125" << int(QValidator::Invalid);
    QTest::newRow("physical in exponent form") << "Temp" << 2 << "2e0" << int(QValidator::Invalid);
    QTest::newRow("raw below a bottom of 0") << "Temp" << 1 << "-1" << int(QValidator::Invalid);
}

void LinGeneratorTablesTest::valueEditorsTakeTheSignalsLimits()
{
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, state);
    ClimateRig climate;
    climate.messages->selectRow(0);
    Lin_XIGBSignalDelegate delegate(BusLin1, &climate.list());
    const int row = climate.signalRow(name);
    QVERIFY(row >= 0);
    const ASAM::LDF::LdfSignal *signal = climate.signalModel->signalAt(row);
    QVERIFY(signal);
    QWidget parent;
    const QModelIndex index = climate.signalModel->index(row, column);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(line);
    const auto *validator = qobject_cast<const QDoubleValidator *>(line->validator());
    QVERIFY(validator);
    const bool raw = column == SigModel::RawColumn;
    // Raw and physical columns have different limits, so the delegate has to choose by column. For
    // Temp the raw bottom is 0, which makes "-1" invalid, while the physical range reaches below
    // zero and accepts "-4.5".
    QCOMPARE(validator->bottom(), raw ? signal->minimumRawValue() : signal->minimumPhyValue());
    QCOMPARE(validator->top(), raw ? signal->maximumRawValue() : signal->maximumPhyValue());
    QCOMPARE(validator->decimals(), 2);
    // Standard notation is what rejects "1e1" and "2e0", although both values are plain numbers
    // when written out.
    QCOMPARE(validator->notation(), QDoubleValidator::StandardNotation);
    // validate() takes its text by non-const reference, so it works on a copy.
    QString typed = text;
    int position = 0;
    QCOMPARE(int(validator->validate(typed, position)), state);
    delegate.setEditorData(line, index);
    QCOMPARE(line->text(), cell(*climate.signalModel, row, column));

    // A signal without encoding: ldfcore gives the range of its bits.
    const int spare = climate.signalRow(QStringLiteral("Spare"));
    std::unique_ptr<QWidget> spareEditor(delegate.createEditor(
        &parent, QStyleOptionViewItem(), climate.signalModel->index(spare, column)));
    const auto *spareValidator = qobject_cast<const QDoubleValidator *>(
        qobject_cast<QLineEdit *>(spareEditor.get())->validator());
    QCOMPARE(spareValidator->bottom(), 0.0);
    // 15 is the largest value of four bits. The same limits apply to both columns, since the
    // physical value equals the raw one without an encoding.
    QCOMPARE(spareValidator->top(), 15.0);
}

void LinGeneratorTablesTest::symbolicEditorListsTheDescriptions()
{
    ClimateRig climate;
    climate.messages->selectRow(0);
    Lin_XIGBSignalDelegate delegate(BusLin1, &climate.list());
    QWidget parent;
    // Opens the symbolic editor for a signal of the active message and fills it as a view would.
    // The caller owns the box; the result is null if the delegate gives no combo box.
    auto comboFor = [&](const QString &name) {
        const QModelIndex index = climate.signalModel->index(climate.signalRow(name), SigModel::SymbolicColumn);
        auto *box = qobject_cast<QComboBox *>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
        if (box)
            delegate.setEditorData(box, index);
        return std::unique_ptr<QComboBox>(box);
    };
    auto items = [](const QComboBox &box) {
        QStringList out;
        for (int i = 0; i < box.count(); ++i)
            out << box.itemText(i);
        return out;
    };

    std::unique_ptr<QComboBox> fan = comboFor(QStringLiteral("Fan"));
    QVERIFY(fan);
    QVERIFY(!fan->isEditable());
    // The "-" entry comes first and stands for a value without description; the texts of the
    // encoding follow it.
    QCOMPARE(items(*fan), QStringList({"-", "Off", "Low", "High"}));
    QCOMPARE(fan->currentText(), QStringLiteral("Low"));
    // The box is not editable, so this selects the existing entry of that text instead of typing
    // it.
    fan->setCurrentText(QStringLiteral("High"));
    delegate.setModelData(fan.get(), climate.signalModel.get(),
                          climate.signalModel->index(climate.signalRow(QStringLiteral("Fan")), SigModel::SymbolicColumn));
    QCOMPARE(cell(*climate.signalModel, climate.signalRow(QStringLiteral("Fan")), SigModel::RawColumn),
             QStringLiteral("2"));

    std::unique_ptr<QComboBox> spare = comboFor(QStringLiteral("Spare"));
    // A signal without an encoding still gets a box, with "-" as its only choice.
    QCOMPARE(items(*spare), QStringList({"-"}));
    QCOMPARE(spare->currentIndex(), 0);

    // Temp's description list holds "Invalid" only; its "-" is found, a
    // text of no entry selects none.
    std::unique_ptr<QComboBox> temp = comboFor(QStringLiteral("Temp"));
    QCOMPARE(items(*temp), QStringList({"-", "Invalid"}));
    QCOMPARE(temp->currentIndex(), 0);
    // Writes straight into the node's list, past the model, to reach a value for which Fan has no
    // description.
    climate.list()[0].signalValues()[climate.signalRow(QStringLiteral("Fan"))].rawValue = 7;
    std::unique_ptr<QComboBox> unknown = comboFor(QStringLiteral("Fan"));
    QCOMPARE(unknown->currentIndex(), 0); // raw 7 has no text: "-"

    // No active message: no editor.
    climate.signalModel->activeMsgIdxChanged(-1);
    QVERIFY(!delegate.createEditor(&parent, QStyleOptionViewItem(),
                                   climate.signalModel->index(0, SigModel::RawColumn)));
}

void LinGeneratorTablesTest::noEditorOnReadOnlyColumns_data()
{
    QTest::addColumn<bool>("signalTable");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("opens");

    QTest::newRow("Message Name") << false << 0 << false;
    QTest::newRow("Identifier") << false << 1 << false;
    QTest::newRow("Channel") << false << 2 << false;
    QTest::newRow("DataLen") << false << 3 << false;
    QTest::newRow("data byte") << false << 5 << true;
    QTest::newRow("message comment") << false << 13 << true;
    QTest::newRow("Signal Name") << true << 0 << false;
    QTest::newRow("Raw Value") << true << 1 << true;
    QTest::newRow("Symbolic Value") << true << 3 << true;
    QTest::newRow("Unit") << true << 4 << false;
}

void LinGeneratorTablesTest::noEditorOnReadOnlyColumns()
{
    QFETCH(bool, signalTable);
    QFETCH(int, column);
    QFETCH(bool, opens);
    ClimateRig climate;
    climate.messages->selectRow(0);
    // Declared after the rig, so the view is destroyed while its model still exists.
    QTableView view;
    if (signalTable) {
        view.setModel(climate.signalModel.get());
        // A view does not own the delegate it is given; passing the view as parent is what deletes
        // it.
        view.setItemDelegate(new Lin_XIGBSignalDelegate(BusLin1, &climate.list(), &view));
    } else {
        view.setModel(climate.messages.get());
        view.setItemDelegate(new Lin_XIGBMsgDelegate(BusLin1, &climate.list(), &view));
    }
    view.resize(900, 300);
    view.show();
    const QModelIndex index = view.model()->index(0, column);
    view.setCurrentIndex(index);
    // Going through a real view checks item flags and delegate together: an editor appears only if
    // the flags allow editing and the delegate creates a widget.
    view.edit(index);
    // An open editor is a child of the viewport.
    QCOMPARE(view.viewport()->findChildren<QWidget *>().isEmpty(), !opens);
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below; Qt Test finds the slots through it.
CORVANE_TEST_CLASS(LinGeneratorTablesTest);

#include "tst_lingeneratortables.moc"
