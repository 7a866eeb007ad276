/*
 * A list of messages owned elsewhere is shown and edited here in a table of fixed height.
 * setData() switches a message itself and passes text edits to the subclass, which can hand
 * identifiers back to setIdentifier(). Changes follow one pattern: write under the mutex, release
 * it, then emit signals and call the hooks, so that a slot or hook may take the mutex itself.
 * messageLeaving() is the exception in time, as it runs before the write.
 */
#include "generatormessagemodel.h"

#include <QDebug>

GeneratorMessageModel::GeneratorMessageModel(int columnCount, int enableColumn,
                                             QList<XFrameData> *messages, QObject *parent,
                                             QMutex *mutex)
    : GeneratorTableModel(columnCount, parent, mutex),
      m_messages(messages),
      m_enableColumn(enableColumn)
{
}

int GeneratorMessageModel::messageCount() const
{
    // Without a list the count is 0, so holdsMessage() refuses each row and the code behind it
    // need not test the pointer.
    return m_messages ? m_messages->size() : 0;
}

QVariant GeneratorMessageModel::checkState(const QModelIndex &index) const
{
    if (index.column() != m_enableColumn)
        return QVariant();
    // Reads the list unchecked; data() has made sure by then that the row holds a message.
    return checkedIf(m_messages->at(index.row()).isEnabled());
}

bool GeneratorMessageModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !holdsMessage(index.row()))
        return false;
    if (role == Qt::CheckStateRole) {
        if (index.column() != m_enableColumn)
            return false;
        // Only Qt::Checked switches on; a partially checked state counts as off.
        const bool checked = value.toInt() == Qt::Checked;
        lock();
        (*m_messages)[index.row()].setEnabled(checked);
        unlock();
        emit dataChanged(index, index);
        enabledSet(m_messages->at(index.row()), checked);
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    return setCellText(index, value);
}

bool GeneratorMessageModel::setIdentifier(const QModelIndex &index, const QString &text)
{
    // The text is read as hex with or without spaces around it: " 1A " gives 26. Text that does
    // not parse gives 0 and thus removes the row as well.
    const quint32 id = quint32(text.trimmed().toLongLong(nullptr, 16));
    const int row = index.row();
    if (id == 0) {
        removeRow(row);
        // After the removal index names the message that moved up, if there is one, so a caller
        // must not go on using it for the old one.
        return false;
    }
    if (id == m_messages->at(row).id())
        return false;
    messageLeaving(m_messages->at(row));
    lock();
    (*m_messages)[row].setId(id);
    unlock();
    emit dataChanged(index, index);
    messageRenumbered(m_messages->at(row));
    return true;
}

void GeneratorMessageModel::setActiveRow(int row)
{
    // Stored before the signals, so slots that ask activeRow() get the new row. The header is
    // refreshed over all rows because the marker leaves one row and appears in another.
    m_activeRow = row;
    emit activeMsgIdxChanged(row);
    emit headerDataChanged(Qt::Vertical, 0, RowCount - 1);
}

void GeneratorMessageModel::selectRow(int row)
{
    if (holdsMessage(row))
        setActiveRow(row);
}

void GeneratorMessageModel::slotResetSignals(const QItemSelection &selected,
                                             const QItemSelection &deselected)
{
    Q_UNUSED(deselected)
    const QModelIndexList indexes = selected.indexes();
    // A change that only deselects cells brings no new indexes, and the active row stays.
    if (indexes.isEmpty())
        return;
    selectRow(indexes.first().row());
}

void GeneratorMessageModel::removeRow(int row, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    const int count = messageCount();
    qDebug().noquote() << QStringLiteral("removeRow at %1, count = %2").arg(row).arg(count);
    if (!holdsMessage(row))
        return;
    // The hook gets a reference into the list, which is valid only until removeAt(); an override
    // must copy what it wants to keep.
    messageLeaving(m_messages->at(row));
    lock();
    m_messages->removeAt(row);
    unlock();
    // The row count stays 256: the old last row is empty now.
    emit dataChanged(index(row, 0), index(count - 1, columnCount() - 1));

    // The row above, else the first; -1 once the list is empty.
    int active = row - 1;
    // With five messages, removing row 2 refreshes rows 2 to 4 and makes row 1 active. Removing
    // row 0 would give -1, so row 0 stays active while messages remain.
    if (active < 0 && messageCount() > 0)
        active = 0;
    setActiveRow(active);
}

void GeneratorMessageModel::setAllEnabled(bool on)
{
    if (!m_messages)
        return;
    // One lock spans the whole loop, so another holder of the mutex never sees half the messages
    // switched. enabledSet() is not called for them; allEnabledSet() stands in for it.
    lock();
    for (XFrameData &message : *m_messages)
        message.setEnabled(on);
    unlock();
    allEnabledSet(on);
    for (int row = 0; row < messageCount(); ++row)
        emit dataChanged(index(row, m_enableColumn), index(row, m_enableColumn));
}

void GeneratorMessageModel::enabledSet(const XFrameData &message, bool on)
{
    Q_UNUSED(message)
    Q_UNUSED(on)
}

void GeneratorMessageModel::messageLeaving(const XFrameData &message)
{
    Q_UNUSED(message)
}

void GeneratorMessageModel::messageRenumbered(const XFrameData &message)
{
    Q_UNUSED(message)
}

void GeneratorMessageModel::allEnabledSet(bool on)
{
    Q_UNUSED(on)
}
