/*
 * Connects a LIN node's message table with the table of the active message's signals and keeps
 * payload and signal values in step. A byte edit decodes the payload into the signals; a signal
 * edit encodes it into the payload, refreshes the message row and sends the entry to the device.
 * Both directions start from dataChanged and react to single-cell changes only, which stops them
 * from triggering each other. The node owns the messages and the mutex that guards writes to them,
 * while the models work on that same list.
 */
#include "lin_xigblockconfig.h"
#include "ui_lin_xigblockconfig.h"

#include "generatordialogs.h"
#include "lin_xigbcoding.h"
#include "lin_xigbconfigmsgmodel.h"
#include "lin_xigbconfigsignalmodel.h"
#include "lin_xigbdelegates.h"
#include "nodeswitchnotice.h"
#include "xlinblocks.h"

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QDebug>
#include <QHeaderView>
#include <QMutex>
#include <QMutexLocker>

using namespace GeneratorDialogs;

Lin_XIGBlockConfig::Lin_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent)
    : QDialog(parent),
      m_ui(new Ui::Lin_XIGBlockConfig),
      m_project(project),
      m_block(block)
{
    // For any other block the list and the mutex stay null. The models are still created, so the
    // slots can use them without a null check.
    if (auto *node = qobject_cast<XLinNodeBlock *>(block)) {
        m_messages = &node->linMessages();
        m_mutex = node->messageMutex();
    }
    initResources();
    m_ui->setupUi(this);
    const int busId = block ? block->interfaceIndex() : BusLin1;
    m_network = DataBaseManager::instance()->ldfNetwork(busId);

    m_ui->tabWidget->setTabText(0, tr("Lin"));
    setupWindow(this, m_ui->m_toolBar, m_ui->m_btnGpWidget, m_ui->m_splMain);
    setupMessageTable(busId);
    setupSignalTable(busId);

    // Only clicks move the active message, not the selection.
    connect(m_messageModel, &QAbstractItemModel::dataChanged, this,
            &Lin_XIGBlockConfig::msgTableDataChanged);
    connect(m_messageModel, &Lin_XIGBConfigMsgModel::activeMsgIdxChanged, m_signalModel,
            &Lin_XIGBConfigSignalModel::activeMsgIdxChanged);
    connect(m_signalModel, &QAbstractItemModel::dataChanged, this,
            &Lin_XIGBlockConfig::signalTableDataChanged);

    // This follows the connections above so that a change of the active row reaches the signal
    // model while the window is being built.
    if (m_messages && !m_messages->isEmpty())
        m_messageModel->selectRow(0);
    on_actionLayout_triggered();
    m_node = qobject_cast<XLinNodeBlock *>(block);
    if (m_node) {
        // The destructor sets this back to false, so the node knows for how long the window has
        // its entries placed.
        m_node->setSlaveEntriesPlaced(true);
        auto *notice = new NodeSwitchNotice(this);
        // The signal connected below reports later changes only, so the present state has to be
        // shown once by hand.
        notice->showSwitchedOff(m_node->isSwitchedOff());
        connect(m_node, &XLinNodeBlock::sigSwitchedOff, notice, &NodeSwitchNotice::showSwitchedOff);
    }
}

Lin_XIGBlockConfig::~Lin_XIGBlockConfig()
{
    // The models are children of the tables, which the base class destroys after this body, so the
    // model can still be used here. Deleting m_ui frees only the structure of pointers, not the
    // widgets.
    m_messageModel->deleteSstEntries();
    // The QPointer turns null if the node was destroyed before the window.
    if (m_node)
        m_node->setSlaveEntriesPlaced(false);
    delete m_ui;
}

void Lin_XIGBlockConfig::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void Lin_XIGBlockConfig::setupMessageTable(int busId)
{
    QTableView *table = m_ui->m_tblMessage;
    installHeader(table);
    // Without a LIN node (no message list) the model sends nothing.
    m_messageModel = new Lin_XIGBConfigMsgModel(m_messages ? m_project : nullptr, busId, m_messages,
                                                table, m_mutex, qobject_cast<XLinNodeBlock *>(m_block));
    table->setModel(m_messageModel);
    m_messageDelegate = new Lin_XIGBMsgDelegate(busId, m_messages, table);
    table->setItemDelegate(m_messageDelegate);
    setupSections(table);
    table->setColumnWidth(Lin_XIGBConfigMsgModel::EnableColumn, 200);
    for (int column = Lin_XIGBConfigMsgModel::FirstByteColumn;
         column <= Lin_XIGBConfigMsgModel::CommentColumn; ++column)
        table->setColumnWidth(column, 32);
}

void Lin_XIGBlockConfig::setupSignalTable(int busId)
{
    QTableView *table = m_ui->m_tblSignal;
    installHeader(table);
    // setModel() and setItemDelegate() take no ownership; having the table as parent is what frees
    // the model and the delegate. m_network and m_messages must be set before this, since the
    // model keeps the pointers it is given here.
    m_signalModel = new Lin_XIGBConfigSignalModel(busId, m_messages, m_network, table, m_mutex);
    table->setModel(m_signalModel);
    m_signalDelegate = new Lin_XIGBSignalDelegate(busId, m_messages, table);
    table->setItemDelegate(m_signalDelegate);
    setupSections(table);
}

void Lin_XIGBlockConfig::on_m_tblMessage_clicked(const QModelIndex &index)
{
    m_messageModel->selectRow(index.row());
    // The new active message brings other signals, so the sizes are fitted after the selection and
    // not before it.
    m_ui->m_tblSignal->resizeColumnsToContents();
    m_ui->m_tblSignal->resizeRowsToContents();
}

void Lin_XIGBlockConfig::on_m_tblMessage_doubleClicked(const QModelIndex &index)
{
    // Messages come from the LDF: nothing is added or picked here.
    Q_UNUSED(index)
}

void Lin_XIGBlockConfig::on_actionLayout_triggered()
{
    layoutTable(m_ui->m_tblMessage);
    layoutTable(m_ui->m_tblSignal);
}

void Lin_XIGBlockConfig::on_actionEnableAll_triggered()
{
    m_messageModel->setAllEnabled(true);
}

void Lin_XIGBlockConfig::on_actionDisableAll_triggered()
{
    m_messageModel->setAllEnabled(false);
}

void Lin_XIGBlockConfig::msgTableDataChanged(const QModelIndex &topLeft,
                                             const QModelIndex &bottomRight)
{
    // Only an edited cell has a follow-up. A refreshed row (after a
    // signal edit) must not decode the signals again: their refresh would
    // encode them again, which refreshes the row, and so on without end.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft != bottomRight)
        return;
    const int row = topLeft.row();
    // The check above leaves one cell, so this loop runs once. An edit of a byte in row 2, for
    // example, leads to a single decodeSignals(2).
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        // This refresh covers the whole row, so the check above ignores the dataChanged it causes
        // and the slot does not call itself without end.
        if (column == Lin_XIGBConfigMsgModel::EnableColumn)
            m_messageModel->refreshRow(row, 0, Lin_XIGBConfigMsgModel::ColumnCount - 1);
        else if (column >= Lin_XIGBConfigMsgModel::FirstByteColumn
                 && column <= Lin_XIGBConfigMsgModel::LastByteColumn)
            decodeSignals(row);
    }
}

void Lin_XIGBlockConfig::signalTableDataChanged(const QModelIndex &topLeft,
                                                const QModelIndex &bottomRight)
{
    // Only an edited cell is encoded: a row refreshed after a byte edit
    // already holds the values decoded from the payload.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft != bottomRight)
        return;
    const int row = topLeft.row();
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (column != Lin_XIGBConfigSignalModel::RawColumn
            && column != Lin_XIGBConfigSignalModel::PhyColumn
            && column != Lin_XIGBConfigSignalModel::SymbolicColumn)
            continue;
        if (column == Lin_XIGBConfigSignalModel::RawColumn)
            qDebug() << "raw value changed";
        const int active = m_messageModel->activeRow();
        // The check also protects the list access below: without a message list or an active
        // message there is nothing to encode into.
        if (!m_messageModel->holdsMessage(active))
            continue;
        XFrameData &message = (*m_messages)[active];
        bool encoded;
        {
            // The lock covers the encoding only. The model calls below run without it, because the
            // models share this mutex and it cannot be locked twice by one thread. The table row
            // serves as the index of the signal within the message.
            QMutexLocker locker(m_mutex);
            encoded = LinCoding::encodeSignal(&message, row);
        }
        // If encoding fails, the message row is not refreshed and nothing is sent.
        if (!encoded)
            continue;
        m_messageModel->refreshRow(active, 0, Lin_XIGBConfigMsgModel::ColumnCount - 1);
        m_messageModel->sendSstEntry(message);
    }
}

void Lin_XIGBlockConfig::decodeSignals(int row)
{
    if (!m_messageModel->holdsMessage(row))
        return;
    XFrameData &message = (*m_messages)[row];
    for (int i = 0; i < message.signalValues().size(); ++i) {
        bool decoded;
        {
            // Locking for each signal separately leaves the mutex free during the refresh below
            // and lets other users of it in between two signals.
            QMutexLocker locker(m_mutex);
            decoded = LinCoding::decodeSignal(&message, i);
        }
        // Rows of the signal table belong to the active message only. If a byte of message 2 is
        // edited while message 0 is active, the values of message 2 are updated, but the rows on
        // screen are left alone; they show the new values once message 2 becomes active.
        if (decoded && row == m_signalModel->activeRow())
            m_signalModel->refreshRow(i, 0, Lin_XIGBConfigSignalModel::ColumnCount - 1);
    }
}
