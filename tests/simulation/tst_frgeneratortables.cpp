/*
 * Exercises the FlexRay generator's message table and signal table directly on a plain block,
 * without a view or dialog. An edit goes through the model into the shared frame, and any
 * resulting device command ends up in a CommandLog, which the tests empty before the step they
 * measure. The signal table follows the message table through activeMsgIdxChanged and writes its
 * values into the loaded FIBEX signals. The project, log and block are built anew for each test,
 * while the FIBEX file is loaded once and shared. The frame cache and the buffer index pool are
 * process-wide and therefore cleared before and after each test.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/frcommander.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/signalcoding.h>
#include <simulation/xblock.h>

#include <device/framekeycache.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace GeneratorTest;
using BlockTest::CommandLog;

namespace {

// Transmit-buffer commands: [E4][10|11][index][index][variant][operation]
// and, for a write, the device frame.
bool isBufferDelete(const QByteArray &pdu)
{
    // A deletion carries no device frame, so it is exactly the six header bytes with operation
    // 0x10.
    return pdu.size() == 6 && quint8(pdu.at(0)) == 0xE4 && quint8(pdu.at(5)) == 0x10;
}

bool isBufferWrite(const QByteArray &pdu)
{
    // Length alone separates a write from a deletion; the operation byte is not looked at.
    return pdu.size() > 6 && quint8(pdu.at(0)) == 0xE4;
}

} // namespace

// The FlexRay generator's tables over a block's shared frames, and what
// their edits send to the device.
class FRGeneratorTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsInNameOrderAndAppendOnce();
    void columnsShowTheFrame();
    // QtTest runs the slot with the _data suffix first and then calls the slot of the same name
    // once for each row.
    void editsSendTimeTriggeredFrames_data();
    void editsSendTimeTriggeredFrames();
    void dataLengthEvenUpTo254Only_data();
    void dataLengthEvenUpTo254Only();
    void txFlagDeletesBeforeAndWritesAfter();
    void enableSendsOnlyOnChange();
    void slotZeroRemovesAndLastRemovalDropsActiveFrame();
    void rebindKeepsSharedFrameAndMapKey();
    void cloneAndReplaceDoNothing();
    void signalEditsReachFibexCurrentValues();
    void signalDisplayAndEmptyStates();
    void demoFibexHasAProtectedFrameOnChannelA();

private:
    // Appends Zeta, Alpha and Mid, deliberately out of order. The table sorts by name, so row 0 is
    // AlphaDoor, row 1 MidLight and row 2 ZetaStatus.
    void addFrames(FR_XIGBConfigMsgModel *model);

    // Shared by all tests in the class. Signal edits change current values inside it, so a test
    // must set the values it checks and not rely on what it finds.
    ASAM::FIBEX::File m_fibex;
    // The log points to the project, so the project has to be created first and destroyed last;
    // keep the declaration order in line with cleanup().
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<CommandLog> m_log;
    std::unique_ptr<XBlock> m_block;
};

void FRGeneratorTablesTest::initTestCase()
{
    QVERIFY2(loadFibex(&m_fibex), qPrintable(m_fibex.errorString()));
}

void FRGeneratorTablesTest::init()
{
    // Cached frames keep their edits, and the pool keeps its used indexes, so leftovers from an
    // earlier test would change what this one sees.
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_log = std::make_unique<CommandLog>(m_project.get());
    m_block = std::make_unique<XBlock>(nullptr, QStringLiteral("FlexRay IG"), XBlock::GeneratorBlock);
}

void FRGeneratorTablesTest::cleanup()
{
    // Block and log are released before the project, the reverse of their creation in init().
    m_block.reset();
    m_log.reset();
    m_project.reset();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void FRGeneratorTablesTest::addFrames(FR_XIGBConfigMsgModel *model)
{
    model->appendMessage(zetaKey());
    model->appendMessage(alphaKey());
    model->appendMessage(midKey());
}

void FRGeneratorTablesTest::rowsInNameOrderAndAppendOnce()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    // In QtTest mode the tester turns a breach of the item model rules into a failure of this
    // test, also during the appends below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The table has 256 rows however many frames the block holds; rows past the last frame are
    // blank and return invalid data.
    QCOMPARE(model.rowCount(), 256);
    QCOMPARE(model.columnCount(), 21);
    model.appendMessage(zetaKey());
    // The spy starts after Zeta was appended, so it counts the insertion of Alpha alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.appendMessage(alphaKey());
    // Alpha sorts before Zeta: the change starts at row 0.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    // The range ends at row 1 because Zeta moved down there from row 0.
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
    model.appendMessage(midKey());
    model.appendMessage(zetaKey()); // listed once
    QCOMPARE(m_block->frames()->size(), 3);
    QCOMPARE(cell(model, 0, 0), QStringLiteral("AlphaDoor"));
    QCOMPARE(cell(model, 1, 0), QStringLiteral("MidLight"));
    QCOMPARE(cell(model, 2, 0), QStringLiteral("ZetaStatus"));
    QVERIFY(!model.data(model.index(3, 0)).isValid());
    // The row shows the process-wide shared frame.
    QCOMPARE(model.frameAt(2),
             FrameKeyCache::instance()->sharedFibexFrame(zetaKey(), m_fibex.fibex(), BusFlexRay1));
}

void FRGeneratorTablesTest::columnsShowTheFrame()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    addFrames(&model);
    using M = FR_XIGBConfigMsgModel;
    // The slot is shown in hexadecimal, so slot 30 reads 0x1E, while offset, repetition and length
    // are decimal.
    QCOMPARE(cell(model, 0, M::SlotColumn), QStringLiteral("0x1E"));
    QCOMPARE(cell(model, 0, M::OffsetColumn), QStringLiteral("1"));
    QCOMPARE(cell(model, 0, M::RepetitionColumn), QStringLiteral("2"));
    QCOMPARE(cell(model, 0, M::LengthColumn), QStringLiteral("4"));
    QCOMPARE(cell(model, 2, M::LengthColumn), QStringLiteral("8"));
    // Eight bytes still fit the byte columns, so no marker for further bytes is shown.
    QCOMPARE(cell(model, 2, M::MoreColumn), QString());
    QVERIFY(model.flags(model.index(0, M::NullFrameColumn)) & Qt::ItemIsUserCheckable);
    QVERIFY(model.flags(model.index(0, M::PreambleColumn)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(model.index(0, M::EnableColumn)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, M::MoreColumn)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, M::TxFlagColumn)) & Qt::ItemIsEditable);
    // Row 3 is the first one without a frame, and there even a normally editable column refuses
    // edits.
    QVERIFY(!(model.flags(model.index(3, M::TxFlagColumn)) & Qt::ItemIsEditable));
    // The table hands out its header model through data() with an invalid index and Qt::UserRole,
    // wrapped as a QObject pointer; the cast yields null if another type is returned.
    auto *header = qobject_cast<QStandardItemModel *>(
        qvariant_cast<QObject *>(model.data(QModelIndex(), Qt::UserRole)));
    QVERIFY(header);
    QCOMPARE(header->index(0, 3, header->index(0, 1)).data().toString(), QStringLiteral("Channnel"));
}

void FRGeneratorTablesTest::editsSendTimeTriggeredFrames_data()
{
    // "shown" is the cell text expected after an edit and is not compared for check box rows.
    // "sends" holds for time-triggered frames; with triggering 0 nothing is expected in any row.
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("sends");
    using M = FR_XIGBConfigMsgModel;
    QTest::newRow("offset") << int(M::OffsetColumn) << QVariant(QStringLiteral("3")) << int(Qt::EditRole) << "3" << true;
    QTest::newRow("repetition") << int(M::RepetitionColumn) << QVariant(QStringLiteral("8")) << int(Qt::EditRole) << "8" << true;
    QTest::newRow("channel") << int(M::ChannelColumn) << QVariant(QStringLiteral("AB")) << int(Qt::EditRole) << "AB" << true;
    QTest::newRow("sync") << int(M::SyncColumn) << QVariant(QStringLiteral("Startup")) << int(Qt::EditRole) << "Startup" << true;
    QTest::newRow("byte") << int(M::FirstByteColumn + 1) << QVariant(QStringLiteral("5a")) << int(Qt::EditRole) << "5A" << true;
    // AlphaDoor has four payload bytes, so byte 7 has nowhere to go: the cell stays empty, yet the
    // edit is accepted and the frame is sent.
    QTest::newRow("byte past payload") << int(M::FirstByteColumn + 7) << QVariant(QStringLiteral("5a")) << int(Qt::EditRole) << "" << true;
    QTest::newRow("comment stored only") << int(M::CommentColumn) << QVariant(QStringLiteral("c")) << int(Qt::EditRole) << "c" << false;
    QTest::newRow("null frame checked") << int(M::NullFrameColumn) << QVariant(int(Qt::Checked)) << int(Qt::CheckStateRole) << "" << true;
    QTest::newRow("preamble checked") << int(M::PreambleColumn) << QVariant(int(Qt::Checked)) << int(Qt::CheckStateRole) << "" << true;
}

void FRGeneratorTablesTest::editsSendTimeTriggeredFrames()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(QString, shown);
    QFETCH(bool, sends);
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    model.appendMessage(alphaKey());
    QSharedPointer<XFrameData> frame = model.frameAt(0);
    // The same value is set twice on one frame, first with triggering 0, then with 1. The second
    // edit therefore changes nothing in the frame and must still send, except for the comment.
    for (quint8 triggering : {quint8(0), quint8(1)}) {
        frame->setTriggering(triggering);
        // Drops what was logged earlier, so that only this edit's commands are judged.
        m_log->take();
        QVERIFY(model.setData(model.index(0, column), value, role));
        const QList<QByteArray> sent = m_log->take();
        QCOMPARE(!sent.isEmpty(), sends && triggering == 1);
        for (const QByteArray &pdu : sent)
            QVERIFY(isBufferWrite(pdu));
    }
    if (role == Qt::EditRole)
        QCOMPARE(cell(model, 0, column), shown);
    else
        QCOMPARE(checkState(model, 0, column), int(Qt::Checked));
    // The two check boxes act in opposite directions on the frame word: ticking Null Frame clears
    // bit 0x20, ticking Preamble sets bit 0x40.
    if (column == FR_XIGBConfigMsgModel::NullFrameColumn)
        QVERIFY(!(frame->frameWord() & 0x20));
    if (column == FR_XIGBConfigMsgModel::PreambleColumn)
        QVERIFY(frame->frameWord() & 0x40);
}

void FRGeneratorTablesTest::dataLengthEvenUpTo254Only_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("even") << QStringLiteral("16") << 16;
    QTest::newRow("254") << QStringLiteral("254") << 254;
    // A refused text leaves the length AlphaDoor has from the FIBEX file, which is 4.
    QTest::newRow("odd refused") << QStringLiteral("7") << 4;
    QTest::newRow("256 refused") << QStringLiteral("256") << 4;
    // This number is even, so the parity rule alone would let it through. Read as a signed 32-bit
    // value it would be -2, which an upper limit alone would not catch either.
    QTest::newRow("huge refused") << QStringLiteral("4294967294") << 4;
    QTest::newRow("text refused") << QStringLiteral("x") << 4;
}

void FRGeneratorTablesTest::dataLengthEvenUpTo254Only()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    model.appendMessage(alphaKey());
    model.setData(model.index(0, FR_XIGBConfigMsgModel::LengthColumn), text);
    // Accepted and refused texts are told apart by the frame's length; the return value of setData
    // is not checked.
    QCOMPARE(model.frameAt(0)->dataLength(), length);
    if (length > 8)
        QCOMPARE(cell(model, 0, FR_XIGBConfigMsgModel::MoreColumn), QStringLiteral("..."));
}

void FRGeneratorTablesTest::txFlagDeletesBeforeAndWritesAfter()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    model.appendMessage(alphaKey());
    const QModelIndex tx = model.index(0, FR_XIGBConfigMsgModel::TxFlagColumn);
    QSharedPointer<XFrameData> frame = model.frameAt(0);
    // Starts from a frame that is not time-triggered, so that the first edit is a real change.
    frame->setTriggering(0);
    m_log->take();

    QVERIFY(model.setData(tx, QStringLiteral("Time Triggered")));
    QList<QByteArray> sent = m_log->take();
    QVERIFY(!sent.isEmpty());
    QVERIFY(isBufferWrite(sent.first()));
    // 0xFFFF stands for a frame without a transmit buffer, so any other value shows that the write
    // took an index from the pool.
    QVERIFY(frame->txBufferIndex() != 0xFFFF);

    QVERIFY(model.setData(tx, QStringLiteral("Time Triggered"))); // same: nothing
    QVERIFY(m_log->take().isEmpty());

    QVERIFY(model.setData(tx, QStringLiteral("Event Triggered")));
    sent = m_log->take();
    // Exactly one command: the buffer is deleted and no write follows, because an event-triggered
    // frame keeps no buffer. The index goes back to 0xFFFF.
    QCOMPARE(sent.size(), 1);
    QVERIFY(isBufferDelete(sent.first()));
    QCOMPARE(frame->txBufferIndex(), quint16(0xFFFF));
    QCOMPARE(cell(model, 0, FR_XIGBConfigMsgModel::TxFlagColumn), QStringLiteral("Event Triggered"));
}

void FRGeneratorTablesTest::enableSendsOnlyOnChange()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    addFrames(&model);
    // Enabling sends a command for time-triggered frames, so all three are made such before
    // commands are counted.
    for (int row = 0; row < 3; ++row)
        model.frameAt(row)->setTriggering(1);
    const QModelIndex enable = model.index(0, FR_XIGBConfigMsgModel::EnableColumn);
    m_log->take();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(enable, int(Qt::Checked), Qt::CheckStateRole));
    QCOMPARE(changed.size(), 1);
    QVERIFY(!m_log->take().isEmpty());
    QVERIFY(model.setData(enable, int(Qt::Checked), Qt::CheckStateRole));
    // Ticking a ticked box still returns true, but it neither signals a change nor sends anything;
    // the spy's count stays at 1.
    QCOMPARE(changed.size(), 1);
    QVERIFY(m_log->take().isEmpty());

    // Enable All sends the two frames that change, and refreshes all rows.
    changed.clear();
    model.setAllEnabled(true);
    QCOMPARE(m_log->take().size(), 2);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(checkState(model, 2, FR_XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));

    // Resetting a row also clears its enabled state.
    model.resetMessage(2);
    QCOMPARE(checkState(model, 2, FR_XIGBConfigMsgModel::EnableColumn), int(Qt::Unchecked));
}

void FRGeneratorTablesTest::slotZeroRemovesAndLastRemovalDropsActiveFrame()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    FR_XIGBConfigSignalModel signalModel(m_fibex.fibex());
    // Connected before a row becomes active, because the signal table learns of its frame through
    // this signal.
    connect(&model, &FR_XIGBConfigMsgModel::activeMsgIdxChanged, &signalModel,
            &FR_XIGBConfigSignalModel::activeMsgIdxChanged);
    model.appendMessage(alphaKey());
    model.appendMessage(midKey());
    model.frameAt(1)->setTriggering(1);
    model.setActiveRow(1);
    QCOMPARE(signalModel.currentFrame(), model.frameAt(1));
    QSharedPointer<XFrameData> mid = model.frameAt(1);
    // Puts the frame into a device buffer so that removing its row has something to delete; the
    // log is emptied afterwards to leave that deletion on its own.
    FRCommander::sendFrame(mid.data(), m_project.get(), true);
    m_log->take();

    // Slot 0 removes the row instead of storing a value, and setData reports false although the
    // block has changed.
    QVERIFY(!model.setData(model.index(1, FR_XIGBConfigMsgModel::SlotColumn), QStringLiteral("0")));
    QCOMPARE(m_block->frames()->size(), 1);
    const QList<QByteArray> sent = m_log->take();
    QCOMPARE(sent.size(), 1);
    QVERIFY(isBufferDelete(sent.first()));
    // Row 1 was active and is gone, so the remaining row 0 becomes active and the signal table
    // follows to its frame.
    QCOMPARE(model.activeRow(), 0);
    QCOMPARE(signalModel.currentFrame(), model.frameAt(0));

    QSignalSpy active(&model, &FR_XIGBConfigMsgModel::activeMsgIdxChanged);
    model.removeRow(0);
    QVERIFY(m_block->frames()->isEmpty());
    // Removing the last frame announces the change once, with no frame to show, and the signal
    // table falls back to its eight blank rows.
    QCOMPARE(active.size(), 1);
    QVERIFY(model.activeFrame().isNull());
    QVERIFY(signalModel.currentFrame().isNull());
    QCOMPARE(signalModel.rowCount(), 8);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("   "));
}

void FRGeneratorTablesTest::rebindKeepsSharedFrameAndMapKey()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    model.appendMessage(alphaKey());
    QSharedPointer<XFrameData> frame = model.frameAt(0);
    frame->setTriggering(1);
    frame->setEnabled(true);
    // The user types Mid's slot, offset and repetition into Alpha's row.
    QVERIFY(model.setData(model.index(0, FR_XIGBConfigMsgModel::SlotColumn), QStringLiteral("0xC")));
    // The slot edit may have sent commands of its own; they are dropped here.
    m_log->take();
    model.rebindMessage(0, midKey());
    // Rebinding refills the existing object instead of swapping it, so others that hold the shared
    // pointer see the new frame, and the enabled state survives.
    QCOMPARE(model.frameAt(0).data(), frame.data()); // the same shared object
    QCOMPARE(frame->frameName(), QStringLiteral("MidLight"));
    QVERIFY(frame->isEnabled());
    // The block's map is keyed by frame name, so the entry has to move to the new name; with the
    // old key left behind, the removal below would not leave the map empty.
    QVERIFY(m_block->frames()->contains(QStringLiteral("MidLight")));
    QVERIFY(!m_block->frames()->contains(QStringLiteral("AlphaDoor")));
    // Removal finds it under its new name.
    model.removeRow(0);
    QVERIFY(m_block->frames()->isEmpty());

    // An unknown key leaves the frame as it is and still sends it.
    model.appendMessage(zetaKey());
    model.frameAt(0)->setTriggering(1);
    m_log->take();
    // The key is slot 77, offset 0, repetition 1, which the FIBEX file does not have.
    model.rebindMessage(0, {77, 0, 1});
    QCOMPARE(cell(model, 0, 0), QStringLiteral("ZetaStatus"));
    QVERIFY(!m_log->take().isEmpty());
}

void FRGeneratorTablesTest::cloneAndReplaceDoNothing()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    model.appendMessage(alphaKey());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Both calls leave the table untouched: no change signal, no second entry and the same name in
    // row 0.
    model.cloneRow(0);
    model.replaceMessage(0, zetaKey());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_block->frames()->size(), 1);
    QCOMPARE(cell(model, 0, 0), QStringLiteral("AlphaDoor"));
}

void FRGeneratorTablesTest::signalEditsReachFibexCurrentValues()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    FR_XIGBConfigSignalModel signalModel(m_fibex.fibex());
    QAbstractItemModelTester tester(&signalModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    connect(&model, &FR_XIGBConfigMsgModel::activeMsgIdxChanged, &signalModel,
            &FR_XIGBConfigSignalModel::activeMsgIdxChanged);
    QSignalSpy resize(&signalModel, &FR_XIGBConfigSignalModel::sigResizeColumn);
    model.appendMessage(zetaKey());
    model.setActiveRow(0);
    // Making a row active asks the view once to resize its columns.
    QCOMPARE(resize.size(), 1);
    QCOMPARE(signalModel.rowCount(), 4);
    // The row is looked up by name, so the test does not depend on the order of the signals; -1
    // means not found.
    int pressure = -1;
    for (int row = 0; row < signalModel.rowCount(); ++row) {
        if (cell(signalModel, row, 0) == QLatin1String("Pressure"))
            pressure = row;
    }
    QVERIFY(pressure >= 0);
    // Column 2 takes the physical value and column 1 the raw one. Pressure has a factor of 0.5, so
    // physical 21.0 becomes raw 42, and raw 7 further down becomes physical 3.5.
    QVERIFY(signalModel.setData(signalModel.index(pressure, 2), 21.0));
    const FrameSignalValue *entry = signalModel.signalEntry(pressure);
    QCOMPARE(entry->rawValue, 42.0);
    // The edit also reaches the signal in the loaded FIBEX data, beyond the table's own entry.
    QCOMPARE(entry->signal.fibexSignal()->currentRawValue, 42.0);
    QCOMPARE(entry->signal.fibexSignal()->currentPhyValue, 21.0);
    QVERIFY(signalModel.setData(signalModel.index(pressure, 1), 7.0));
    QCOMPARE(entry->signal.fibexSignal()->currentRawValue, 7.0);
    QCOMPARE(entry->signal.fibexSignal()->currentPhyValue, 3.5);

    // Encoded into the shared frame's payload at bits 16-31.
    QSharedPointer<XFrameData> frame = signalModel.currentFrame();
    QVERIFY(SignalCoding::encodeSignal(frame.data(), pressure));
    // Bit 16 starts byte 2, and the low byte comes first, so raw value 7 stands there.
    QCOMPARE(quint8(frame->data().at(2)), quint8(7));
}

void FRGeneratorTablesTest::signalDisplayAndEmptyStates()
{
    FR_XIGBConfigMsgModel model(m_project.get(), BusFlexRay1, m_block.get(), m_fibex.fibex());
    FR_XIGBConfigSignalModel signalModel(m_fibex.fibex());
    QCOMPARE(signalModel.rowCount(), 8);
    QVERIFY(!(signalModel.flags(signalModel.index(0, 1)) & Qt::ItemIsEditable));
    model.appendMessage(zetaKey());
    model.appendMessage(alphaKey());
    // Calls the slot directly in place of a connection. Row 1 is ZetaStatus, since AlphaDoor sorts
    // first.
    signalModel.activeMsgIdxChanged(1, model.frameAt(1));
    QMap<QString, int> rows;
    for (int row = 0; row < signalModel.rowCount(); ++row)
        rows.insert(cell(signalModel, row, 0), row);
    // The default of -1 keeps a missing signal apart from one in row 0.
    const int mode = rows.value(QStringLiteral("Mode"), -1);
    const int temp = rows.value(QStringLiteral("Temp"), -1);
    QVERIFY(mode >= 0 && temp >= 0);
    // Raw value 1 has a text in the FIBEX data and is shown as "On"; 5 has none, so the number
    // itself appears.
    QVERIFY(signalModel.setData(signalModel.index(mode, 1), 1.0));
    QCOMPARE(cell(signalModel, mode, 2), QStringLiteral("On"));
    QVERIFY(signalModel.setData(signalModel.index(mode, 1), 5.0));
    QCOMPARE(cell(signalModel, mode, 2), QStringLiteral("5"));
    QCOMPARE(cell(signalModel, temp, 3), QString::fromUtf8("°C"));
    QCOMPARE(cell(signalModel, temp, 4), QStringLiteral("Value Range: -40 ~ 215"));
    QVERIFY(!signalModel.setData(signalModel.index(temp, 4), QStringLiteral("x")));

    // The signed signal shows its negative raw value and encodes it as
    // two's complement.
    signalModel.activeMsgIdxChanged(0, model.frameAt(0));
    QCOMPARE(cell(signalModel, 0, 0), QStringLiteral("Angle"));
    QVERIFY(signalModel.setData(signalModel.index(0, 1), -3.0));
    QCOMPARE(cell(signalModel, 0, 1), QStringLiteral("-3"));
    QSharedPointer<XFrameData> alpha = signalModel.currentFrame();
    QVERIFY(SignalCoding::encodeSignal(alpha.data(), 0));
    // In one byte, -3 is 256 - 3 = 253, or 0xFD.
    QCOMPARE(quint8(alpha->data().at(0)), quint8(0xFD));

    // A null frame clears the table, which then shows eight blank rows again.
    signalModel.activeMsgIdxChanged(-1, QSharedPointer<XFrameData>());
    QCOMPARE(signalModel.rowCount(), 8);
}

void FRGeneratorTablesTest::demoFibexHasAProtectedFrameOnChannelA()
{
    const QDir data = QFileInfo(CorvaneTest::dataPath(QStringLiteral("generators.xml"))).dir();
    // The demo file is found relative to the test data directory; where it is absent, the test is
    // skipped, not failed.
    const QString path = data.absoluteFilePath(QStringLiteral("../../../demo/chassis_flexray.xml"));
    if (!QFileInfo::exists(path))
        QSKIP("demo FIBEX not present");
    ASAM::FIBEX::File demo;
    QVERIFY2(demo.load(path), qPrintable(demo.errorString()));
    // The pickers and the test generator take the first channel.
    QCOMPARE(demo.fibex()->channels.first()->name(), QStringLiteral("Channel_A"));
    const ASAM::FIBEX::FBEcu *ecu = demo.fibex()->getNodeByName(QStringLiteral("ChassisECU"),
                                                                  QStringLiteral("Channel_A"));
    QVERIFY(ecu);
    QCOMPARE(ecu->outputFrames.size(), 2);

    // Built directly from the FIBEX data and not through the shared frame cache, so these two
    // frames leave nothing behind in it.
    XFrameData brake;
    brake.initFromFibexFrame({20, 0, 1}, demo.fibex(), BusFlexRay1);
    QCOMPARE(brake.frameName(), QStringLiteral("BrakeStatus"));
    brake.setTriggering(1);
    brake.setEnabled(true);
    // Counter and checksum: one buffer entry per counter value.
    QCOMPARE(FRCommander::buildBufferPdus(&brake, true, false).size(), 15);
    XFrameData dynamics;
    dynamics.initFromFibexFrame({10, 0, 1}, demo.fibex(), BusFlexRay1);
    QCOMPARE(dynamics.frameName(), QStringLiteral("VehicleDynamics"));
}

CORVANE_TEST_CLASS(FRGeneratorTablesTest);

#include "tst_frgeneratortables.moc"
