/*
 * Runs the CAN generator dialog, whose two tables work on the block's own message list: the upper
 * shows the messages, the lower the signals of the active one. Edits travel both ways: a changed
 * payload byte is decoded into signal values, and a changed raw or physical value is encoded back
 * into the payload. Both paths start from the models' dataChanged signals, where a single changed
 * cell of the message table counts as an edit and a wider range as a mere refresh. Writes made
 * here to a record hold the block's message mutex and release it before the tables are refreshed.
 */
#include "xigblockconfig.h"
#include "ui_xigblockconfig.h"

#include "generatordialogs.h"
#include "generatortables.h"
#include "hexeditdialog.h"
#include "signalcoding.h"
#include "xblock.h"
#include "xdialogobjselect.h"
#include "xigbconfigmsgmodel.h"
#include "xigbconfigsignalmodel.h"
#include "xigbdelegates.h"

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <Vector/DBC.h>

#include <QDebug>
#include <QHeaderView>
#include <QMutex>
#include <QTimer>

using namespace GeneratorDialogs;

namespace {

// Locks for the length of a scope and accepts a null mutex, which is what the dialog has when
// built without a block. Copying is deleted because a second holder would unlock the same mutex
// twice.
class MutexHolder
{
public:
    explicit MutexHolder(QMutex *mutex) : m_mutex(mutex)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~MutexHolder()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    MutexHolder(const MutexHolder &) = delete;
    MutexHolder &operator=(const MutexHolder &) = delete;

private:
    QMutex *m_mutex;
};

} // namespace

// The bus is busId if that is 0 or more, else the block's interface, else BusCan1: -1 without a
// block gives BusCan1. Without a block the list and the mutex stay null, so the methods that read
// the list test m_messages first.
XIGBlockConfig::XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent, int busId)
    : QDialog(parent),
      m_ui(new Ui::XIGBlockConfig),
      m_project(project),
      m_block(block),
      m_busId(busId >= 0 ? busId : (block ? block->interfaceIndex() : BusCan1))
{
    // m_network stays null when there is no DBC file for the bus. The models are handed the
    // network, the list and the mutex as they stand after these lines, so the table setup has to
    // come later.
    if (Vector::DBC::File *file = DataBaseManager::instance()->dbcFile(m_busId))
        m_network = &file->network;
    if (block) {
        m_messages = block->messages();
        m_mutex = block->messageMutex();
    }

    initResources();
    m_ui->setupUi(this);
    setupWindow(this, m_ui->m_toolBar, m_ui->m_btnGpWidget, m_ui->m_splMain);
    setupMessageTable(m_busId);
    setupSignalTable(m_busId);

    // setModel gives a view a new selection model, so this connection has to follow
    // setupMessageTable; made earlier, it would miss the one in use.
    connect(m_ui->m_tblMessage->selectionModel(), &QItemSelectionModel::selectionChanged,
            m_messageModel, &XIGBConfigMsgModel::slotResetSignals);
    connect(m_messageModel, &XIGBConfigMsgModel::activeMsgIdxChanged, m_signalModel,
            &XIGBConfigSignalModel::activeMsgIdxChanged);
    connect(m_messageModel, &QAbstractItemModel::dataChanged, this,
            &XIGBlockConfig::msgTableDataChanged);
    connect(m_signalModel, &QAbstractItemModel::dataChanged, this,
            &XIGBlockConfig::signalTableDataChanged);

    // Selected only after the connections are made, so that this first selection already reaches
    // the message model.
    if (m_messages && !m_messages->isEmpty())
        m_messageModel->selectRow(0);
    setWindowTitle(tr("IG"));
}

XIGBlockConfig::~XIGBlockConfig()
{
    delete m_ui;
}

void XIGBlockConfig::setupMessageTable(int busId)
{
    QTableView *table = m_ui->m_tblMessage;
    installHeader(table);
    m_messageModel = new XIGBConfigMsgModel(busId, m_messages, m_network, table, m_mutex);
    table->setModel(m_messageModel);
    // A view does not take ownership of its delegate, so the table is passed as the delegate's
    // parent.
    m_messageDelegate = new XIGBMsgDelegate(busId, m_messages, table);
    table->setItemDelegate(m_messageDelegate);
    setupSections(table);
    table->setColumnWidth(XIGBConfigMsgModel::EnableColumn, 48);
    for (int column = XIGBConfigMsgModel::FirstByteColumn;
         column <= XIGBConfigMsgModel::CommentColumn; ++column)
        table->setColumnWidth(column, 32);
}

void XIGBlockConfig::setupSignalTable(int busId)
{
    QTableView *table = m_ui->m_tblSignal;
    installHeader(table);
    m_signalModel = new XIGBConfigSignalModel(busId, m_messages, m_network, table, m_mutex);
    table->setModel(m_signalModel);
    m_signalDelegate = new XIGBSignalDelegate(m_messages, table);
    table->setItemDelegate(m_signalDelegate);
    setupSections(table);
    table->setColumnWidth(XIGBConfigSignalModel::CommentColumn, 25);
}

// setupUi connects the slots named after a widget and its signal, so these have no connect call in
// the constructor; renaming a slot or its widget would silently cut the link.
void XIGBlockConfig::on_m_tblMessage_clicked(const QModelIndex &index)
{
    Q_UNUSED(index)
}

void XIGBlockConfig::on_m_tblMessage_entered(const QModelIndex &index)
{
    Q_UNUSED(index)
}

void XIGBlockConfig::on_m_tblMessage_activated(const QModelIndex &index)
{
    Q_UNUSED(index)
}

// The limit follows the record's current FD flag, so it is asked again when a payload is stored
// rather than kept from before the editor ran.
int XIGBlockConfig::largestLength(const XFrameData &message) const
{
    return message.isFd() ? GeneratorTables::MaxCanFdLength : 8;
}

void XIGBlockConfig::on_m_tblMessage_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || !m_messages)
        return;
    const int row = index.row();
    // Rows 0 to count - 1 hold messages and row count is the first empty one: with 3 messages, row
    // 3 can take a new message and row 4 does nothing.
    const int count = m_messages->size();
    switch (index.column()) {
    case XIGBConfigMsgModel::IdColumn:
        if (row == count)
            m_messageModel->appendMessage(0);
        break;
    case XIGBConfigMsgModel::MoreColumn:
        if (row < count) {
            // The editor works on a copy, so the record keeps its old payload until
            // applyEditedPayload stores the new one.
            QByteArray bytes = m_messages->at(row).data();
            const XFrameData *record = &m_messages->at(row);
            HexEditDialog editor(&bytes, this, largestLength(*record));
            editor.exec();
            // The editor ran its own event loop: the row may hold another
            // message now, or none.
            const int now = m_messageModel->rowOfRecord(record);
            if (now >= 0)
                applyEditedPayload(now, bytes);
        }
        break;
    case XIGBConfigMsgModel::NameColumn: {
        if (row > count || (m_busId != BusCan1 && m_busId != BusCan2) || !m_project)
            break;
        XDialogDbcMsgSelect *picker = nullptr;
        // A failed cast sets picker back to null, so after the loop it is either the first DBC
        // message picker or null.
        for (XDialogObjSelect *candidate : m_project->objectPickers()) {
            if ((picker = qobject_cast<XDialogDbcMsgSelect *>(candidate)))
                break;
        }
        if (!picker || picker->exec() != QDialog::Accepted)
            break;
        QString name;
        uint id = 0;
        if (picker->selectedMessage(name, id))
            applyPickedMessage(row, id);
        break;
    }
    default:
        break;
    }
}

void XIGBlockConfig::applyPickedMessage(int row, uint id)
{
    if (!m_messages || row < 0 || row > m_messages->size())
        return;
    if (row == m_messages->size())
        m_messageModel->appendMessage(id);
    else
        m_messageModel->replaceMessage(row, id);
    m_ui->m_tblMessage->resizeColumnToContents(XIGBConfigMsgModel::NameColumn);
}

// Fits the bytes to the message's format before storing them. On an FD frame 9 bytes grow to 12
// with three zero bytes; on a classic frame 10 bytes are cut to 8.
void XIGBlockConfig::applyEditedPayload(int row, QByteArray bytes)
{
    if (!m_messages || row < 0 || row >= m_messages->size())
        return;
    {
        // The inner scope ends the lock before decodeSignals, which takes the same mutex: a plain
        // QMutex locked twice by one thread would deadlock.
        MutexHolder hold(m_mutex);
        XFrameData &message = (*m_messages)[row];
        // Cut first, so that the next valid length is only looked up for a size the format can
        // hold.
        const int largest = largestLength(message);
        if (bytes.size() > largest)
            bytes.truncate(largest);
        if (!GeneratorTables::isCanLength(bytes.size(), message.isFd())) {
            const int length = GeneratorTables::nextCanLength(bytes.size(), message.isFd());
            bytes.append(QByteArray(length - bytes.size(), '\0'));
        }
        message.setData(bytes);
    }
    // This refresh spans the whole row, which msgTableDataChanged ignores, so the signals have to
    // be decoded by an explicit call.
    m_messageModel->refreshRow(row, 0, XIGBConfigMsgModel::ColumnCount - 1);
    decodeSignals(row);
}

void XIGBlockConfig::decodeSignals(int row)
{
    if (!m_messages || row < 0 || row >= m_messages->size())
        return;
    // Counted under the lock, so that the refresh loop below can run without it.
    int signalCount = 0;
    {
        MutexHolder hold(m_mutex);
        XFrameData &message = (*m_messages)[row];
        SignalCoding::decodeSignals(&message);
        signalCount = message.signalValues().size();
    }
    // The values of an inactive message are decoded as well, but the signal table shows only the
    // active one and needs no refresh.
    if (row != m_messageModel->activeRow())
        return;
    for (int i = 0; i < signalCount; ++i)
        m_signalModel->refreshRow(i, 0, XIGBConfigSignalModel::ColumnCount - 1);
}

void XIGBlockConfig::startSendOnceTimer(int row)
{
    // The timer holds the record, not the row: by the time it fires the
    // message may have moved or gone.
    const XFrameData *record = m_messageModel->record(row);
    // With the dialog as context object, the callback is dropped if the window is destroyed first.
    // If the message was on row 2 and row 0 was deleted meanwhile, row 1 is reset.
    QTimer::singleShot(GeneratorTables::SendOnceMs, this, [this, record] {
        const int now = m_messageModel->rowOfRecord(record);
        if (now < 0)
            return;
        m_messageModel->resetMessage(now);
        m_messageModel->refreshRow(now, 0, XIGBConfigMsgModel::ColumnCount - 1);
    });
}

void XIGBlockConfig::msgTableDataChanged(const QModelIndex &topLeft,
                                         const QModelIndex &bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || !m_messages)
        return;
    const int row = topLeft.row();
    qDebug().noquote() << QStringLiteral("msgTableDataChanged row = %1, column = %2")
                              .arg(row)
                              .arg(topLeft.column());
    // Only a single edited cell has a follow-up. A refresh of a whole row
    // (after an append, a pick or a signal edit) must not rebind the
    // message: that would rebuild it with the database's defaults and lose
    // the edit that caused the refresh.
    if (topLeft != bottomRight || row >= m_messages->size())
        return;
    // The check above leaves exactly one cell, so the loop runs once and picks the follow-up by
    // column.
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (column == XIGBConfigMsgModel::IdColumn) {
            const QString text = m_messageModel->data(m_messageModel->index(row, column)).toString();
            // The cell is read as hexadecimal: "1A0" gives 416. Text that does not parse gives 0,
            // and 0 leaves the message bound as it was.
            const uint id = uint(text.toLongLong(nullptr, 16));
            if (id != 0) {
                m_messageModel->rebindMessage(row, id);
                m_messageModel->selectRow(row);
            }
        } else if (column == XIGBConfigMsgModel::EnableColumn) {
            // Enabling a message whose first cycle time is 0 means sending it once, so a timer
            // resets it afterwards. The emptiness test must precede first(), which needs a
            // non-empty list.
            const XFrameData &message = m_messages->at(row);
            if (message.isEnabled() && !message.sendTimings().isEmpty()
                && message.sendTimings().first().cycleTime == 0)
                startSendOnceTimer(row);
        } else if (column >= XIGBConfigMsgModel::FirstByteColumn
                   && column < XIGBConfigMsgModel::MoreColumn) {
            decodeSignals(row);
        }
    }
}

// The changed row is the signal's position in the active message. Changes in columns other than
// the raw and physical value do not touch the payload.
void XIGBlockConfig::signalTableDataChanged(const QModelIndex &topLeft,
                                            const QModelIndex &bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || bottomRight.column() < topLeft.column())
        return;
    const int row = topLeft.row();
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (column != XIGBConfigSignalModel::RawColumn && column != XIGBConfigSignalModel::PhyColumn)
            continue;
        if (column == XIGBConfigSignalModel::RawColumn)
            qDebug() << "raw value changed";
        const int active = m_messageModel->activeRow();
        if (!m_messages || active < 0 || active >= m_messages->size())
            return;
        {
            MutexHolder hold(m_mutex);
            SignalCoding::encodeSignal(&(*m_messages)[active], row);
        }
        // Refreshed as a whole row, so msgTableDataChanged returns early and the encoded bytes are
        // not decoded again in a circle.
        m_messageModel->refreshRow(active, 0, XIGBConfigMsgModel::ColumnCount - 1);
    }
}

void XIGBlockConfig::on_actionClone_triggered()
{
    m_messageModel->cloneRow(m_messageModel->activeRow(), QModelIndex());
}

void XIGBlockConfig::on_actionDelete_triggered()
{
    m_messageModel->removeRow(m_messageModel->activeRow(), QModelIndex());
}

void XIGBlockConfig::on_actionLayout_triggered()
{
    layoutTable(m_ui->m_tblMessage);
    layoutTable(m_ui->m_tblSignal);
}

void XIGBlockConfig::on_actionEnableAll_triggered()
{
    m_messageModel->setAllEnabled(true);
}

void XIGBlockConfig::on_actionDisableAll_triggered()
{
    m_messageModel->setAllEnabled(false);
}
