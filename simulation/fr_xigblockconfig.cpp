/*
 * Runs the FlexRay generator dialog and keeps its two tables in step through their dataChanged
 * signals. A changed byte in the message table is decoded into signal values, and a changed signal
 * value is encoded into the payload and sent. A changed slot, offset or repetition rebuilds the
 * frame from the database. Single-cell changes count as edits in the message table while whole-row
 * refreshes do not, which keeps the two directions from calling each other without end. Frames are
 * held by shared pointer and looked up again by address, since rows move.
 */
#include "fr_xigblockconfig.h"
#include "ui_fr_xigblockconfig.h"

#include "fr_xigbconfigmsgmodel.h"
#include "fr_xigbconfigsignalmodel.h"
#include "frcommander.h"
#include "generatordialogs.h"
#include "generatortables.h"
#include "hexeditdialog.h"
#include "nodeswitchnotice.h"
#include "rightclickmenu.h"
#include "signalcoding.h"
#include "xblock.h"
#include "xdialogobjselect.h"
#include "xigbdelegates.h"
#include "xnodeblock.h"

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <ASAM/FIBEX.h>

#include <QAction>
#include <QDebug>
#include <QHeaderView>
#include <QMutex>
#include <QTimer>
#include <QWeakPointer>

using namespace GeneratorDialogs;

FR_XIGBlockConfig::FR_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent)
    : QDialog(parent),
      m_ui(new Ui::FR_XIGBlockConfig),
      m_project(project),
      m_block(block)
{
    const int busId = BusFlexRay1;
    // Needed before the tables are set up, as both models take the database pointer in their
    // constructors.
    m_fibex = DataBaseManager::instance()->fibexModel(busId);

    initResources();
    m_ui->setupUi(this);
    m_ui->tabWidget->removeTab(1);
    m_ui->tabWidget->setTabText(0, tr("FlexRay"));
    setupWindow(this, m_ui->m_toolBar, m_ui->m_btnGpWidget, m_ui->m_splMain);

    setupMessageTable(busId);
    connect(m_messageModel, &QAbstractItemModel::dataChanged, this,
            &FR_XIGBlockConfig::msgTableDataChanged);
    setupSignalTable();
    connect(m_messageModel, &FR_XIGBConfigMsgModel::activeMsgIdxChanged, m_signalModel,
            &FR_XIGBConfigSignalModel::activeMsgIdxChanged);
    connect(m_signalModel, &QAbstractItemModel::dataChanged, this,
            &FR_XIGBlockConfig::signalTableDataChanged);
    connect(m_signalModel, &FR_XIGBConfigSignalModel::sigResizeColumn, this,
            &FR_XIGBlockConfig::resizeSignalColumns);

    // Has to follow the connections above, or the signal table would miss the first frame.
    if (m_messageModel->frameCount() > 0)
        m_messageModel->setActiveRow(0);
    setWindowTitle(tr("IG"));
    if (auto *node = qobject_cast<XFlexRayNodeBlock *>(block)) {
        auto *notice = new NodeSwitchNotice(this);
        // The signal reports later switches, so the present state is shown once by hand.
        notice->showSwitchedOff(node->isSwitchedOff());
        connect(node, &XFlexRayNodeBlock::sigSwitchedOff, notice, &NodeSwitchNotice::showSwitchedOff);
    }
}

FR_XIGBlockConfig::~FR_XIGBlockConfig()
{
    // Deletes just the structure of widget pointers. The widgets go with the dialog, and the
    // models and delegates with the tables that are their parents.
    delete m_ui;
}

void FR_XIGBlockConfig::setupMessageTable(int busId)
{
    QTableView *table = m_ui->m_tblMessage;
    installHeader(table);
    m_messageModel = new FR_XIGBConfigMsgModel(m_project, busId, m_block, m_fibex, table);
    table->setModel(m_messageModel);
    m_messageDelegate = new FR_XIGBMsgDelegate(table);
    table->setItemDelegate(m_messageDelegate);

    m_menu = new RightClickMenu(this);
    connect(m_menu->addAction(tr("Save Frame")), &QAction::triggered, this,
            &FR_XIGBlockConfig::slotSaveFlexrayFrame);
    table->installEventFilter(m_menu);

    setupSections(table);
    table->setColumnWidth(FR_XIGBConfigMsgModel::EnableColumn, 48);
    for (int column = FR_XIGBConfigMsgModel::FirstByteColumn;
         column <= FR_XIGBConfigMsgModel::CommentColumn; ++column)
        table->setColumnWidth(column, 32);
    resizeColumns(table);
}

void FR_XIGBlockConfig::setupSignalTable()
{
    QTableView *table = m_ui->m_tblSignal;
    installHeader(table);
    m_signalModel = new FR_XIGBConfigSignalModel(m_fibex, table);
    table->setModel(m_signalModel);
    m_signalDelegate = new FR_XIGBSignalDelegate(table);
    table->setItemDelegate(m_signalDelegate);
    setupSections(table);
    table->setColumnWidth(FR_XIGBConfigSignalModel::CommentColumn, 25);
    table->hide();
    table->resizeColumnToContents(FR_XIGBConfigSignalModel::NameColumn);
    table->show();
}

void FR_XIGBlockConfig::resizeSignalColumns()
{
    if (m_signalModel)
        resizeColumns(m_ui->m_tblSignal);
}

// Nothing in this code connects the on_... slots: setupUi ties them by name to the widgets and
// actions, so a renamed slot or widget loses its connection without a compile error.
void FR_XIGBlockConfig::on_m_tblMessage_clicked(const QModelIndex &index)
{
    if (index.isValid())
        m_messageModel->setActiveRow(index.row());
}

void FR_XIGBlockConfig::on_m_tblMessage_entered(const QModelIndex &index)
{
    Q_UNUSED(index)
}

void FR_XIGBlockConfig::on_m_tblMessage_activated(const QModelIndex &index)
{
    Q_UNUSED(index)
}

void FR_XIGBlockConfig::on_m_tblMessage_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int count = m_messageModel->frameCount();
    switch (index.column()) {
    case FR_XIGBConfigMsgModel::SlotColumn:
        // Works on the first empty row alone, where the new frame is appended.
        if (row == count)
            m_messageModel->appendMessage(FibexFrameKey{0, 0, 1});
        break;
    case FR_XIGBConfigMsgModel::MoreColumn: {
        // The click that comes before a double click has made this row active. The editor works on
        // a copy of the payload, and the shared pointer keeps the frame alive while the editor's
        // event loop runs.
        const QSharedPointer<XFrameData> frame = m_messageModel->activeFrame();
        if (!frame || row >= count)
            break;
        QByteArray bytes = frame->data();
        HexEditDialog editor(&bytes, this, GeneratorTables::MaxFlexRayLength);
        editor.exec();
        applyEditedPayload(frame, bytes);
        break;
    }
    case FR_XIGBConfigMsgModel::NameColumn: {
        if (row > count || !m_project)
            break;
        XDialogFibexMsgSelect *picker = nullptr;
        for (XDialogObjSelect *candidate : m_project->objectPickers()) {
            // The assignment leaves null after a candidate of another type, so picker is set after
            // the loop just when one was found.
            if ((picker = qobject_cast<XDialogFibexMsgSelect *>(candidate)))
                break;
        }
        if (!picker || picker->exec() != QDialog::Accepted)
            break;
        QString name;
        FibexFrameKey key{0, 0, 1};
        if (picker->selectedMessage(name, key))
            applyPickedFrame(row, key);
        break;
    }
    default:
        break;
    }
}

// A frame picked in the first empty row is appended. On an occupied row the call goes to
// replaceMessage, which leaves the row as it is.
void FR_XIGBlockConfig::applyPickedFrame(int row, const FibexFrameKey &key)
{
    const int count = m_messageModel->frameCount();
    if (row < 0 || row > count)
        return;
    if (row == count)
        m_messageModel->appendMessage(key);
    else
        m_messageModel->replaceMessage(row, key);
    m_ui->m_tblMessage->resizeColumnToContents(FR_XIGBConfigMsgModel::NameColumn);
}

void FR_XIGBlockConfig::applyEditedPayload(const QSharedPointer<XFrameData> &frame, QByteArray bytes)
{
    // The frame may have left the block while the editor ran.
    const int row = m_messageModel->rowOfFrame(frame.data());
    if (row < 0)
        return;
    // Cut first, then padded: FlexRay payloads count in two-byte words, so 7 bytes become 8, while
    // 300 become 254, which is even and cannot grow past the limit.
    if (bytes.size() > GeneratorTables::MaxFlexRayLength)
        bytes.truncate(GeneratorTables::MaxFlexRayLength);
    if (bytes.size() % 2)
        bytes.append('\0');
    if (m_block)
        m_block->messageMutex()->lock();
    frame->setData(bytes);
    if (m_block)
        m_block->messageMutex()->unlock();
    // The refresh covers the whole row, which msgTableDataChanged passes over, so decoding and
    // sending are called here.
    m_messageModel->refreshRow(row, 0, FR_XIGBConfigMsgModel::ColumnCount - 1);
    decodeSignals(row);
    m_messageModel->sendFrame(frame.data());
}

void FR_XIGBlockConfig::decodeSignals(int row)
{
    const QSharedPointer<XFrameData> frame = m_messageModel->frameAt(row);
    if (!frame)
        return;
    // The copy keeps the bytes in place for the whole loop, even when refreshing a shown signal
    // encodes into the frame meanwhile.
    const QByteArray payload = frame->data();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const bool shown = m_signalModel->currentFrame() == frame;
    QList<FrameSignalValue> &entries = frame->signalValues();
    for (int i = 0; i < entries.size(); ++i) {
        const ASAM::FIBEX::FBSignal *signal = entries.at(i).signal.fibexSignal();
        if (!signal)
            continue;
        double physical = 0;
        signal->processAsDouble(bytes, payload.size(), physical);
        // Compared by the bits the entry gives the payload, so a byte edit
        // refreshes just the signals it touched, also in the lowest bits
        // of a double.
        if (physical == signal->physicalOfBits(entries.at(i).payloadBits()))
            continue;
        // The entry takes both forms from the payload: the decoded physical value, and the raw
        // value computed back from it.
        entries[i].phyValue = physical;
        entries[i].rawValue = signal->physicalToRawValue(physical);
        SignalCoding::storeFibexCurrentValues(*frame, i);
        // This reaches signalTableDataChanged, which encodes the value back into the payload and
        // sends the frame. Its own refresh covers the whole message row, so it does not lead back
        // here.
        if (shown)
            m_signalModel->refreshRow(i, 0, FR_XIGBConfigSignalModel::ColumnCount - 1);
    }
}

// Used for event-triggered frames that have just been enabled. The timer starts even when the node
// is switched off and nothing was sent, so the frame is reset in that case too.
void FR_XIGBlockConfig::sendOnce(int row)
{
    const QSharedPointer<XFrameData> frame = m_messageModel->frameAt(row);
    if (!frame)
        return;
    // A switched-off node sends nothing, not even once.
    if (m_project && m_messageModel->blockSends())
        FRCommander::sendFrameOnce(frame.data(), m_project);
    // Holds the frame, not the row: it is looked up again when the timer
    // fires, and nothing happens when it has left the table.
    const QWeakPointer<XFrameData> weak = frame;
    // With the dialog as context object, the timer does not fire into a dialog that has been
    // closed and destroyed.
    QTimer::singleShot(GeneratorTables::SendOnceMs, this, [this, weak] {
        const QSharedPointer<XFrameData> held = weak.toStrongRef();
        const int now = held ? m_messageModel->rowOfFrame(held.data()) : -1;
        if (now < 0)
            return;
        m_messageModel->resetMessage(now);
        m_messageModel->refreshRow(now, 0, FR_XIGBConfigMsgModel::ColumnCount - 1);
    });
}

// Does the follow-up work of a single edited cell by its column; the model has changed the frame
// already and sends it after this returns.
void FR_XIGBlockConfig::msgTableDataChanged(const QModelIndex &topLeft,
                                            const QModelIndex &bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int row = topLeft.row();
    qDebug().noquote() << QStringLiteral("msgTableDataChanged row = %1, column = %2")
                              .arg(row)
                              .arg(topLeft.column());
    if (!m_messageModel->activeFrame())
        return;
    // Single edited cells only: a refresh of whole rows must not rebuild
    // the frame from the database (see XIGBlockConfig).
    if (topLeft != bottomRight || row >= m_messageModel->frameCount())
        return;
    const int column = topLeft.column();
    if (column >= FR_XIGBConfigMsgModel::SlotColumn && column <= FR_XIGBConfigMsgModel::RepetitionColumn) {
        FibexFrameKey key;
        // The three cells together identify the frame, so they are all read whichever one changed.
        // The slot cell is hexadecimal, the other two decimal: 1A, 2 and 4 give slot 26, offset 2
        // and repetition 4.
        key.slotId = qint32(m_messageModel->data(m_messageModel->index(row, 1)).toString().toLongLong(nullptr, 16));
        key.baseCycle = qint16(m_messageModel->data(m_messageModel->index(row, 2)).toInt());
        key.repetition = qint16(m_messageModel->data(m_messageModel->index(row, 3)).toInt());
        if (key.slotId != 0) {
            qDebug().noquote() << QStringLiteral("id data = %1, count = %2")
                                      .arg(key.slotId)
                                      .arg(m_messageModel->frameCount());
            const QSharedPointer<XFrameData> frame = m_messageModel->frameAt(row);
            m_messageModel->rebindMessage(row, key);
            // Rebuilt under another name, the frame may sort elsewhere.
            const int now = m_messageModel->rowOfFrame(frame.data());
            // Called even when the row is the same, because the rebuild replaced the frame's
            // signals and the signal table has to reload them.
            m_messageModel->setActiveRow(now >= 0 ? now : row);
        }
    } else if (column == FR_XIGBConfigMsgModel::EnableColumn) {
        const QSharedPointer<XFrameData> frame = m_messageModel->frameAt(row);
        if (frame->isEnabled() && frame->triggering() == XBusFrame::EventTriggered)
            sendOnce(row);
    } else if (column >= FR_XIGBConfigMsgModel::FirstByteColumn
               && column < FR_XIGBConfigMsgModel::MoreColumn) {
        // Brings the signal values in line with the edited byte; the model sends the frame.
        decodeSignals(row);
    }
}

// Takes the row from topLeft and handles just the raw and physical columns. A typed value arrives
// as one cell and is sent once; a refreshed row covers both columns and passes through the loop
// twice.
void FR_XIGBlockConfig::signalTableDataChanged(const QModelIndex &topLeft,
                                               const QModelIndex &bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || bottomRight.column() < topLeft.column())
        return;
    const int row = topLeft.row();
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (column != FR_XIGBConfigSignalModel::RawColumn
            && column != FR_XIGBConfigSignalModel::PhyColumn)
            continue;
        qDebug() << (column == FR_XIGBConfigSignalModel::RawColumn ? "raw value changed"
                                                                   : "phy value changed");
        const QSharedPointer<XFrameData> frame = m_messageModel->activeFrame();
        if (!frame || m_messageModel->activeRow() < 0 || row >= frame->signalValues().size())
            return;
        if (frame->signalValues().at(row).signal.fibexSignal()) {
            if (m_block)
                m_block->messageMutex()->lock();
            // Writes the entry's value into the shared payload, hence the lock. It is released
            // before the refresh and the send, which follow with the new bytes.
            SignalCoding::encodeSignal(frame.data(), row);
            if (m_block)
                m_block->messageMutex()->unlock();
            // Found by address, so the refresh hits the row the frame has now.
            const int shownRow = m_messageModel->rowOfFrame(frame.data());
            if (shownRow >= 0)
                m_messageModel->refreshRow(shownRow, 0, FR_XIGBConfigMsgModel::ColumnCount - 1);
        }
        m_messageModel->sendFrame(frame.data());
    }
}

// Stores the active frame through the model, so the block's switch and ownership rules in
// placeFrame apply here too.
void FR_XIGBlockConfig::slotSaveFlexrayFrame()
{
    const QSharedPointer<XFrameData> frame = m_messageModel->activeFrame();
    if (frame)
        m_messageModel->saveFrame(frame.data());
}

void FR_XIGBlockConfig::on_actionClone_triggered()
{
    m_messageModel->cloneRow(m_messageModel->activeRow(), QModelIndex());
}

void FR_XIGBlockConfig::on_actionDelete_triggered()
{
    // Without an active frame the row is -1, which removeRow turns away.
    m_messageModel->removeRow(m_messageModel->activeRow(), QModelIndex());
}

void FR_XIGBlockConfig::on_actionLayout_triggered()
{
    layoutTable(m_ui->m_tblMessage);
    layoutTable(m_ui->m_tblSignal);
}

void FR_XIGBlockConfig::on_actionEnableAll_triggered()
{
    // Frames that were off are placed in the device; event-triggered ones go out once through
    // msgTableDataChanged.
    m_messageModel->setAllEnabled(true);
}

void FR_XIGBlockConfig::on_actionDisableAll_triggered()
{
    // Frames that were on are passed to the device again as disabled, and no single send follows,
    // since msgTableDataChanged asks for an enabled frame.
    m_messageModel->setAllEnabled(false);
}
