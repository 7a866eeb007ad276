/*
 * Answers the view's questions for a generator table and leaves the content to virtual functions.
 * data() and flags() ask holdsRecord() before they call the subclass for a cell, so cellText(),
 * checkState() and recordFlags() may rely on a row that has a record. The static payload and
 * sending helpers change a frame without locking; a caller whose frame is shared with a sender
 * thread holds the mutex through lock() and unlock().
 */
#include "generatortablemodel.h"

#include "generatortables.h"

#include <device/hextext.h>
#include <device/xframedata.h>

#include <QColor>
#include <QMutex>

GeneratorTableModel::GeneratorTableModel(int columnCount, QObject *parent, QMutex *mutex)
    : QAbstractTableModel(parent),
      m_mutex(mutex),
      m_columnCount(columnCount)
{
}

void GeneratorTableModel::lock() const
{
    // With a non-recursive mutex a second lock() from the same thread would block forever, so
    // nothing that locks may be called in between.
    if (m_mutex)
        m_mutex->lock();
}

void GeneratorTableModel::unlock() const
{
    if (m_mutex)
        m_mutex->unlock();
}

int GeneratorTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : tableRowCount();
}

int GeneratorTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant GeneratorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return GeneratorTables::rowMarker(section == markedRow());
    return QAbstractItemModel::headerData(section, orientation, role);
}

QVariant GeneratorTableModel::data(const QModelIndex &index, int role) const
{
    // Answered before the index is checked, because the header models belong to the table and not
    // to a cell.
    if (const QVariant header = headerModelData(role); header.isValid())
        return header;
    if (!index.isValid() || !holdsRecord(index.row()))
        return QVariant();
    // Must precede cellStyle(), which answers the same role with white for any cell.
    if (role == Qt::ForegroundRole && !isOnTheBus(index.row()))
        return QColor(Qt::gray);
    if (const QVariant style = cellStyle(role); style.isValid())
        return style;
    if (role == Qt::CheckStateRole)
        return checkState(index);
    if (!isTextRole(role))
        return QVariant();
    return cellText(index);
}

QVariant GeneratorTableModel::checkState(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return QVariant();
}

void GeneratorTableModel::refreshRow(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

QVariant GeneratorTableModel::headerModelData(int role) const
{
    // The header view reads the models through the table's data(), which is
    // const; it only reads them.
    if (role == Qt::UserRole)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_horizontalHeader)));
    // Stored as a QObject pointer, so a reader has to take it out as one and cast it back to the
    // item model.
    if (role == Qt::UserRole + 1)
        return QVariant::fromValue(static_cast<QObject *>(const_cast<QStandardItemModel *>(&m_verticalHeader)));
    return QVariant();
}

QVariant GeneratorTableModel::cellStyle(int role)
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole)
        return QColor(Qt::white);
    return QVariant();
}

QVariant GeneratorTableModel::payloadByteText(const XFrameData &frame, int n)
{
    if (n < 0 || n >= frame.dataLength())
        return QVariant();
    // Through quint8, since a signed char would turn the byte FF into -1.
    return hexNumberDigits(quint8(frame.dataRef().at(n)));
}

void GeneratorTableModel::setPayloadByte(XFrameData *frame, int n, const QString &text)
{
    if (n < 0 || n >= frame->dataLength())
        return;
    QByteArray payload = frame->data();
    // "1FF" is cut to FF, and text that is not hex stores 0. The change is made in a copy of the
    // payload, which setData() then puts back as a whole.
    payload[n] = char(text.trimmed().toInt(nullptr, 16) & 0xFF);
    frame->setData(payload);
}

void GeneratorTableModel::stopSending(XFrameData *frame)
{
    // Read before the switch and restored after it, so the flag survives whatever setEnabled()
    // does to it.
    const bool pending = frame->isFirstDelayPending();
    frame->setEnabled(false);
    frame->setFirstDelayPending(pending);
    for (FrameSendTiming &timing : frame->sendTimings()) {
        timing.elapsed = 0;
        timing.sendsDone = 0;
    }
}

Qt::ItemFlags GeneratorTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    // Editable is taken away first, so a cell becomes editable only where recordFlags() says so.
    const Qt::ItemFlags plain = QAbstractItemModel::flags(index) & ~Qt::ItemIsEditable;
    if (!holdsRecord(index.row()))
        return plain;
    return plain | recordFlags(index);
}
