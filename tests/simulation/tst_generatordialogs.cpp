/*
 * Drives the CAN/LIN and FlexRay generator dialogs through their models, cell editors, toolbar
 * actions and slots, and checks what ends up in the block and in the commands sent to the device.
 * The databases are loaded once for all tests, while each test gets a new project, command log and
 * block from init(). A test typically picks a message or frame, edits a cell in one model and
 * reads the effect in the other model and in the payload. Where commands matter, the log is
 * usually emptied with take() just before the step being checked.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"
#include "timerorder.h"

#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/generatortables.h>
#include <simulation/rightclickmenu.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>
#include <simulation/xigblockconfig.h>

#include <device/framekeycache.h>
#include <project/databasemanager.h>

#include <QComboBox>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace GeneratorTest;
using BlockTest::CommandLog;

namespace {

// Upper limit for the waits on a send-once row. QTRY returns as soon as the box is clear, so the
// long limit costs time only when a test is about to fail.
constexpr int SendOnceWaitMs = 20000;

// The second byte tells a plain buffer write (0x10) from the store variant (0x11). A command with
// nothing after its first six bytes does not count.
bool isBufferWrite(const QByteArray &pdu, bool store = false)
{
    // The cast to quint8 matters: where char is signed, at(0) gives -28 for the byte 0xE4 and the
    // comparison would never hold.
    return pdu.size() > 6 && quint8(pdu.at(0)) == 0xE4 && quint8(pdu.at(1)) == (store ? 0x11 : 0x10);
}

// A plain FlexRay device frame sent by us: E0 with the transmit bit.
bool isFlexRayFrame(const QByteArray &pdu)
{
    return !pdu.isEmpty() && quint8(pdu.at(0)) == 0xE2;
}

} // namespace

// The CAN and FlexRay generator windows built on a block, over the
// databases written for these tests.
class GeneratorDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void canOpensOnFirstMessage();
    void canIdentifierEditRebindsAndActivates();
    void canByteEditToSignalsAndBack();
    void canSendOnceFollowsTheRecord();
    void canEnableAllAndToolBar();
    void canPickingAndHexPadding();
    void canLayoutSizesOverAllRows();
    void canEmptyBlock();
    void linGeneratorOffersLinChoices();

    void flexRayShowsOneTab();
    void flexRayKeyEditsRebind();
    void flexRayEnableSendsEventFrameOnce();
    void flexRaySignalEditSendsBuffers();
    void flexRayDeletingLastFrameStopsWrites();
    void flexRayHexEditPadsToEvenLength();

    void screenshots();

private:
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<CommandLog> m_log;
    std::unique_ptr<XBlock> m_block;
};

// Runs once before the first test. A failed load makes Qt Test skip the test functions, which look
// up messages, signals and frame keys from these two databases.
void GeneratorDialogsTest::initTestCase()
{
    DataBaseManager *databases = DataBaseManager::instance();
    QVERIFY(databases->loadDbc(CorvaneTest::dataPath(QStringLiteral("generators.dbc")), BusCan1).loaded);
    QVERIFY(databases->loadFibex(CorvaneTest::dataPath(QStringLiteral("generators.xml")), BusFlexRay1).loaded);
}

void GeneratorDialogsTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

// Runs before each test. The key cache and the buffer index pool are singletons that outlive a
// test, so they are reset first; otherwise what one test left in them would still be there for the
// next.
void GeneratorDialogsTest::init()
{
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_log = std::make_unique<CommandLog>(m_project.get());
    m_block = std::make_unique<XBlock>(nullptr, QStringLiteral("IG"), XBlock::GeneratorBlock);
}

// Takes things down in reverse order of init(): the log was built on the project, so it must go
// before it. Dialogs are locals of the test functions and are already gone by now.
void GeneratorDialogsTest::cleanup()
{
    m_block.reset();
    m_log.reset();
    m_project.reset();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

// The messages go into the block before the dialog exists, so the constructor itself has to make
// row 0 active and fill the signal table: 4 rows for EngineData, then 1 for Cyclic once row 1 is
// selected.
void GeneratorDialogsTest::canOpensOnFirstMessage()
{
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    for (uint id : {uint(EngineData), uint(Cyclic)}) {
        XFrameData message;
        message.initFromDbcMessage(id, network, BusCan1);
        m_block->messages()->append(message);
    }
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("IG"));
    QCOMPARE(dialog.messageModel()->activeRow(), 0);
    QCOMPARE(dialog.messageModel()->headerData(0, Qt::Vertical).toString(), QStringLiteral(" > "));
    QCOMPARE(dialog.signalModel()->rowCount(), 4);
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("m_tblMessage"));
    QVERIFY(table);
    // A click selects: the signal table follows the selection.
    table->selectionModel()->select(dialog.messageModel()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(dialog.messageModel()->activeRow(), 1);
    QCOMPARE(dialog.signalModel()->rowCount(), 1);
}

// An identifier typed into a row binds it to the database message with that identifier. Row 1
// starts as 0x20 and becomes 0x100, which gives it the name EngineData and 4 signals, and the
// edited row becomes the active one without being selected.
void GeneratorDialogsTest::canIdentifierEditRebindsAndActivates()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    model->appendMessage(0x10);
    model->appendMessage(0x20);
    QVERIFY(model->setData(model->index(1, XIGBConfigMsgModel::IdColumn), QStringLiteral("0x100")));
    QCOMPARE(cell(*model, 1, XIGBConfigMsgModel::NameColumn), QStringLiteral("EngineData"));
    QCOMPARE(m_block->messages()->at(1).signalValues().size(), 4);
    QCOMPARE(model->activeRow(), 1);
    QCOMPARE(dialog.signalModel()->rowCount(), 4);
}

void GeneratorDialogsTest::canByteEditToSignalsAndBack()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    XIGBConfigSignalModel *signalModel = dialog.signalModel();
    model->appendMessage(EngineData);
    model->selectRow(0);
    const int speed = signalRow(*signalModel, QStringLiteral("Speed"));
    const int level = signalRow(*signalModel, QStringLiteral("Level"));
    QVERIFY(speed >= 0 && level >= 0);

    // Byte 6 carries Level.
    QVERIFY(model->setData(model->index(0, XIGBConfigMsgModel::FirstByteColumn + 6), QStringLiteral("2A")));
    // Column 1 holds the raw value in decimal: 0x2A is 42.
    QCOMPARE(cell(*signalModel, level, 1), QStringLiteral("42"));

    // Speed's raw value goes into bytes 0-1, and stays there: the row
    // refresh that follows must not rebuild the message.
    QVERIFY(signalModel->setData(signalModel->index(speed, 2), 100.0));
    // Column 2 takes the physical value. 100.0 becomes raw 1000 = 0x03E8, a step of 0.1, stored
    // low byte first as E8 03. Byte 6 still holding 2A shows that the earlier edit survived.
    QCOMPARE(cell(*model, 0, XIGBConfigMsgModel::FirstByteColumn), QStringLiteral("E8"));
    QCOMPARE(cell(*model, 0, XIGBConfigMsgModel::FirstByteColumn + 1), QStringLiteral("03"));
    QCOMPARE(cell(*model, 0, XIGBConfigMsgModel::FirstByteColumn + 6), QStringLiteral("2A"));
    QCOMPARE(m_block->messages()->first().data().mid(0, 2), QByteArray::fromHex("e803"));
}

// Enabling a message with cycle time 0 sends it once, and a timer then clears its check box. Rows
// are moved and deleted while that timer is pending, so it has to find its message by identity and
// not by row number.
void GeneratorDialogsTest::canSendOnceFollowsTheRecord()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    model->appendMessage(0x10);
    model->appendMessage(0x20); // cycle time 0: send once
    model->appendMessage(Cyclic);
    QVERIFY(model->setData(model->index(1, XIGBConfigMsgModel::EnableColumn), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model->setData(model->index(2, XIGBConfigMsgModel::EnableColumn), Qt::Checked, Qt::CheckStateRole));
    // The row moves before the timer fires; the record is still found.
    model->removeRow(0);
    // With 0x10 gone, 0x20 is now row 0 and Cyclic row 1. The box must still be ticked here,
    // otherwise the wait below would pass without the timer having done anything.
    QCOMPARE(checkState(*model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));
    QTRY_COMPARE_WITH_TIMEOUT(checkState(*model, 0, XIGBConfigMsgModel::EnableColumn),
                              int(Qt::Unchecked), SendOnceWaitMs);
    // A cyclic message stays on.
    QCOMPARE(checkState(*model, 1, XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));

    // A message deleted before its timer fires is simply gone.
    QVERIFY(model->setData(model->index(0, XIGBConfigMsgModel::EnableColumn), Qt::Checked, Qt::CheckStateRole));
    model->removeRow(0);
    QVERIFY(CorvaneTest::timersStartedBeforeFired(GeneratorTables::SendOnceMs));
    // Only Cyclic is left, now in row 0 where the deleted message was. It must still be enabled: a
    // timer that used the old row number would have switched it off.
    QCOMPARE(m_block->messages()->size(), 1);
    QVERIFY(m_block->messages()->first().isEnabled());
}

void GeneratorDialogsTest::canEnableAllAndToolBar()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    model->appendMessage(Cyclic);
    model->appendMessage(EngineData);
    auto *toolBar = dialog.findChild<QToolBar *>(QStringLiteral("m_toolBar"));
    QVERIFY(toolBar);
    QStringList texts;
    for (QAction *action : toolBar->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    QCOMPARE(texts, (QStringList{"Clone", "Delete", "EnableAll", "DisableAll", "|", "Layout"}));
    for (QAction *action : toolBar->actions())
        QVERIFY(action->isSeparator() || !action->icon().pixmap(16, 16).isNull());

    // Cyclic in row 0 must stay on, while EngineData in row 1 behaves as send-once and goes off by
    // itself.
    dialog.findChild<QAction *>(QStringLiteral("actionEnableAll"))->trigger();
    QCOMPARE(checkState(*model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));
    // Send-once messages go off again after one send.
    QTRY_COMPARE_WITH_TIMEOUT(checkState(*model, 1, XIGBConfigMsgModel::EnableColumn),
                              int(Qt::Unchecked), SendOnceWaitMs);
    QCOMPARE(checkState(*model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));
    dialog.findChild<QAction *>(QStringLiteral("actionDisableAll"))->trigger();
    QCOMPARE(checkState(*model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Unchecked));

    model->selectRow(0);
    dialog.findChild<QAction *>(QStringLiteral("actionClone"))->trigger();
    QCOMPARE(m_block->messages()->size(), 3);
    dialog.findChild<QAction *>(QStringLiteral("actionDelete"))->trigger();
    QCOMPARE(m_block->messages()->size(), 2);
}

// A pick on an occupied row replaces its message, a pick on the first free row appends, and a pick
// further down is ignored. Edited payloads are then fitted to the lengths the frame type allows.
void GeneratorDialogsTest::canPickingAndHexPadding()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    dialog.applyPickedMessage(0, EngineData);
    dialog.applyPickedMessage(1, FdData);
    dialog.applyPickedMessage(0, Cyclic); // replaces
    dialog.applyPickedMessage(5, Cyclic); // not the first empty row
    QCOMPARE(m_block->messages()->size(), 2);
    QCOMPARE(cell(*model, 0, 0), QStringLiteral("Cyclic"));
    QCOMPARE(cell(*model, 1, 0), QStringLiteral("FdData"));

    // Grown past 8 on a classic frame: cut to 8. On FD: padded to 12.
    dialog.applyEditedPayload(0, QByteArray::fromHex("0102030405060708090a"));
    QCOMPARE(m_block->messages()->at(0).data(), QByteArray::fromHex("0102030405060708"));
    QCOMPARE(cell(*model, 0, XIGBConfigMsgModel::MoreColumn), QString());
    dialog.applyEditedPayload(1, QByteArray::fromHex("0102030405060708090a"));
    // CAN FD has no length between 8 and 12 bytes, so the 10 bytes given get two zero bytes at the
    // end.
    QCOMPARE(m_block->messages()->at(1).data(), QByteArray::fromHex("0102030405060708090a0000"));
    model->selectRow(1);
    QCOMPARE(cell(*dialog.signalModel(), signalRow(*dialog.signalModel(), QStringLiteral("Head")), 1),
             QStringLiteral("1"));
}

void GeneratorDialogsTest::canLayoutSizesOverAllRows()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    XIGBConfigMsgModel *model = dialog.messageModel();
    for (uint id = 1; id <= 60; ++id)
        model->appendMessage(id);
    model->appendMessage(FdData); // row 60: the widest name, far below the view
    model->setData(model->index(60, XIGBConfigMsgModel::NameColumn), QString());
    dialog.resize(700, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("m_tblMessage"));
    // Starts the column far too narrow, so that the Layout action has to widen it for the check to
    // pass.
    table->setColumnWidth(0, 10);
    dialog.findChild<QAction *>(QStringLiteral("actionLayout"))->trigger();
    const int needed = table->fontMetrics().horizontalAdvance(QStringLiteral("FdData"));
    QVERIFY2(table->columnWidth(0) >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(table->columnWidth(0)).arg(needed)));
    QVERIFY(table->isVisible());
}

// With no message in the block there is no active row (-1), yet the signal table still shows 8
// rows. Delete and Clone must then leave the block empty.
void GeneratorDialogsTest::canEmptyBlock()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get());
    QCOMPARE(dialog.messageModel()->activeRow(), -1);
    QCOMPARE(dialog.signalModel()->rowCount(), 8);
    dialog.findChild<QAction *>(QStringLiteral("actionDelete"))->trigger();
    dialog.findChild<QAction *>(QStringLiteral("actionClone"))->trigger();
    QVERIFY(m_block->messages()->isEmpty());
}

void GeneratorDialogsTest::linGeneratorOffersLinChoices()
{
    XIGBlockConfig dialog(m_project.get(), m_block.get(), nullptr, BusLin1);
    QCOMPARE(dialog.busId(), int(BusLin1));
    dialog.messageModel()->appendMessage(0x21);
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("m_tblMessage"));
    QStyleOptionViewItem option;
    // Asks the table's delegate for an editor, as opening a cell would, and lists its entries. An
    // editor that is not a combo box gives an empty list, which fails the comparison. The
    // unique_ptr may delete the editor although the viewport is its parent, because Qt then
    // removes it from the parent's children.
    const auto items = [&](int column) {
        const QModelIndex index = dialog.messageModel()->index(0, column);
        std::unique_ptr<QWidget> editor(
            table->itemDelegate()->createEditor(table->viewport(), option, index));
        QStringList texts;
        if (auto *combo = qobject_cast<QComboBox *>(editor.get())) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        return texts;
    };
    QCOMPARE(items(XIGBConfigMsgModel::ChannelColumn), (QStringList{"LIN 1", "LIN 2"}));
    QCOMPARE(items(XIGBConfigMsgModel::FormatColumn), QStringList{"LIN STD"});
    // No DBC picker off the CAN channels: a Message Name double-click picks nothing.
    QMetaObject::invokeMethod(&dialog, "on_m_tblMessage_doubleClicked",
                              Q_ARG(QModelIndex, dialog.messageModel()->index(1, 0)));
    // Row 1 is the first free row, where a picked message would have been appended, so a count of
    // 1 shows that none was.
    QCOMPARE(m_block->messages()->size(), 1);
}

void GeneratorDialogsTest::flexRayShowsOneTab()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("FlexRay"));
    QCOMPARE(dialog.rightClickMenu()->menu()->actions().size(), 1);
    QCOMPARE(dialog.rightClickMenu()->menu()->actions().first()->text(), QStringLiteral("Save Frame"));
    // Without an active frame, "Save Frame" sends nothing.
    dialog.slotSaveFlexrayFrame();
    // The log has not been emptied since init(), so this also shows that opening the dialog sent
    // no command.
    QVERIFY(m_log->take().isEmpty());
}

// A frame is found by slot, offset and repetition together, but these are edited one cell at a
// time. The row keeps its old name while the key matches no frame: {12,1,2} leaves AlphaDoor in
// place, and once the offset and repetition edits have made it {12,0,4} the row is MidLight.
void GeneratorDialogsTest::flexRayKeyEditsRebind()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    FR_XIGBConfigMsgModel *model = dialog.messageModel();
    dialog.applyPickedFrame(0, alphaKey());
    model->setActiveRow(0);
    using M = FR_XIGBConfigMsgModel;
    QVERIFY(model->setData(model->index(0, M::SlotColumn), QStringLiteral("0xC")));
    QCOMPARE(cell(*model, 0, M::NameColumn), QStringLiteral("AlphaDoor")); // {12,1,2} is no frame
    QVERIFY(model->setData(model->index(0, M::OffsetColumn), QStringLiteral("0")));
    QVERIFY(model->setData(model->index(0, M::RepetitionColumn), QStringLiteral("4")));
    QCOMPARE(cell(*model, 0, M::NameColumn), QStringLiteral("MidLight"));
    QCOMPARE(model->activeRow(), 0);
    QCOMPARE(dialog.signalModel()->rowCount(), 1);
    QCOMPARE(cell(*dialog.signalModel(), 0, 0), QStringLiteral("Lamp"));
    QVERIFY(m_block->frames()->contains(QStringLiteral("MidLight")));
}

// An event-driven frame (triggering 0) goes out directly as one command when it is enabled, and
// its box clears by timer. A time-triggered one (triggering 1) is written to a device buffer
// instead.
void GeneratorDialogsTest::flexRayEnableSendsEventFrameOnce()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    FR_XIGBConfigMsgModel *model = dialog.messageModel();
    dialog.applyPickedFrame(0, alphaKey());
    dialog.applyPickedFrame(1, zetaKey());
    model->setActiveRow(0);
    model->frameAt(0)->setTriggering(0);
    model->frameAt(1)->setTriggering(1);
    // Throws away whatever picking the frames and changing their triggering may have sent, so that
    // the count below covers the enable alone.
    m_log->take();
    using M = FR_XIGBConfigMsgModel;
    QVERIFY(model->setData(model->index(0, M::EnableColumn), int(Qt::Checked), Qt::CheckStateRole));
    QList<QByteArray> sent = m_log->take();
    QCOMPARE(sent.size(), 1);
    QVERIFY(isFlexRayFrame(sent.first()));
    QTRY_COMPARE_WITH_TIMEOUT(checkState(*model, 0, M::EnableColumn), int(Qt::Unchecked), SendOnceWaitMs);

    // A time-triggered frame is written to its buffer and stays on.
    QVERIFY(model->setData(model->index(1, M::EnableColumn), int(Qt::Checked), Qt::CheckStateRole));
    sent = m_log->take();
    QVERIFY(!sent.isEmpty());
    QVERIFY(isBufferWrite(sent.first()));
    QVERIFY(CorvaneTest::timersStartedBeforeFired(GeneratorTables::SendOnceMs));
    // Read only after the send-once time has passed, since a tick seen at once would prove
    // nothing.
    QCOMPARE(checkState(*model, 1, M::EnableColumn), int(Qt::Checked));
}

void GeneratorDialogsTest::flexRaySignalEditSendsBuffers()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    FR_XIGBConfigMsgModel *model = dialog.messageModel();
    FR_XIGBConfigSignalModel *signalModel = dialog.signalModel();
    dialog.applyPickedFrame(0, zetaKey());
    model->setActiveRow(0);
    QSharedPointer<XFrameData> frame = model->frameAt(0);
    const int pressure = signalRow(*signalModel, QStringLiteral("Pressure"));
    QVERIFY(pressure >= 0);

    frame->setTriggering(0);
    m_log->take();
    QVERIFY(signalModel->setData(signalModel->index(pressure, 1), 0x1234));
    // The frame is event-driven and not enabled, so the edit changes its payload and sends
    // nothing.
    QVERIFY(m_log->take().isEmpty());
    // Pressure lies in bytes 2 and 3, low byte first: 0x1234 is stored as 34 12.
    QCOMPARE(frame->data().mid(2, 2), QByteArray::fromHex("3412"));

    // For a time-triggered frame the device holds a copy of the payload, so an edit must be
    // written there, even though this test never ticks Enable.
    frame->setTriggering(1);
    QVERIFY(signalModel->setData(signalModel->index(pressure, 1), 0x55));
    const QList<QByteArray> sent = m_log->take();
    QVERIFY(!sent.isEmpty());
    QVERIFY(isBufferWrite(sent.first()));
    QVERIFY(sent.first().endsWith(frame->data()));
    QCOMPARE(cell(*model, 0, FR_XIGBConfigMsgModel::FirstByteColumn + 2), QStringLiteral("55"));

    // Byte edit: the signals read the payload again.
    QVERIFY(model->setData(model->index(0, FR_XIGBConfigMsgModel::FirstByteColumn + 3), QStringLiteral("01")));
    // Byte 2 holds 0x55 and byte 3 now 0x01, which makes 0x0155, shown as 341.
    QCOMPARE(cell(*signalModel, pressure, 1), QString::number(0x155));

    m_log->take();
    dialog.slotSaveFlexrayFrame();
    const QList<QByteArray> saved = m_log->take();
    QVERIFY(!saved.isEmpty());
    QVERIFY(isBufferWrite(saved.first(), true));
}

void GeneratorDialogsTest::flexRayDeletingLastFrameStopsWrites()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    FR_XIGBConfigMsgModel *model = dialog.messageModel();
    dialog.applyPickedFrame(0, zetaKey());
    model->setActiveRow(0);
    // This reference keeps the frame alive after its row is deleted, so the silence checked below
    // comes from the dialog letting go of it and not from the object being gone.
    QSharedPointer<XFrameData> frame = model->frameAt(0);
    frame->setTriggering(1);
    dialog.findChild<QAction *>(QStringLiteral("actionDelete"))->trigger();
    QVERIFY(m_block->frames()->isEmpty());
    m_log->take();
    dialog.slotSaveFlexrayFrame();
    QVERIFY(dialog.signalModel()->currentFrame().isNull());
    QVERIFY(!dialog.signalModel()->setData(dialog.signalModel()->index(0, 1), 3));
    QVERIFY(m_log->take().isEmpty());
}

void GeneratorDialogsTest::flexRayHexEditPadsToEvenLength()
{
    FR_XIGBlockConfig dialog(m_project.get(), m_block.get());
    FR_XIGBConfigMsgModel *model = dialog.messageModel();
    dialog.applyPickedFrame(0, alphaKey());
    model->setActiveRow(0);
    QSharedPointer<XFrameData> frame = model->frameAt(0);
    frame->setTriggering(1);
    m_log->take();
    dialog.applyEditedPayload(frame, QByteArray::fromHex("fe0102040a"));
    // FlexRay payloads are counted in two-byte words, so the 5 bytes given are padded with a zero
    // to 6.
    QCOMPARE(frame->data(), QByteArray::fromHex("fe0102040a00"));
    QCOMPARE(cell(*dialog.signalModel(), 0, 1), QStringLiteral("-2"));
    QVERIFY(!m_log->take().isEmpty());
    // A frame that left the table meanwhile is not written back.
    model->removeRow(0);
    m_log->take();
    dialog.applyEditedPayload(frame, QByteArray::fromHex("00"));
    // The frame object is still held here, so its payload can be compared: its row is gone, and
    // the edit is dropped instead of being applied or sent.
    QCOMPARE(frame->data(), QByteArray::fromHex("fe0102040a00"));
    QVERIFY(m_log->take().isEmpty());
}

// Writes pictures of both dialogs for viewing and compares nothing, so it is skipped unless a
// folder is named.
void GeneratorDialogsTest::screenshots()
{
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("CORVANE_SCREENSHOTS names no folder for the pictures");
    XIGBlockConfig can(m_project.get(), m_block.get());
    can.applyPickedMessage(0, EngineData);
    can.applyPickedMessage(1, FdData);
    can.messageModel()->selectRow(0);
    can.resize(900, 500);
    can.show();
    QVERIFY(QTest::qWaitForWindowExposed(&can));
    can.grab().save(folder + QStringLiteral("/can_generator.png"));

    // A block of its own keeps the FlexRay frames apart from the CAN messages in m_block. It is
    // declared before its dialog so that it outlives it.
    XBlock frBlock(nullptr, QStringLiteral("FR"), XBlock::GeneratorBlock);
    FR_XIGBlockConfig flexRay(m_project.get(), &frBlock);
    flexRay.applyPickedFrame(0, zetaKey());
    flexRay.applyPickedFrame(1, alphaKey());
    flexRay.messageModel()->setActiveRow(1);
    flexRay.resize(900, 500);
    flexRay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flexRay));
    flexRay.grab().save(folder + QStringLiteral("/flexray_generator.png"));
}

CORVANE_TEST_CLASS(GeneratorDialogsTest);

#include "tst_generatordialogs.moc"
