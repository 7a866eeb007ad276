/*
 * Serves a list of CAN frame records, which it does not own, as table rows and writes cell edits
 * straight back into those records. Reading goes through cellText, which picks one property per
 * column. Edits arrive in setCellText and go on to setEditText, except for the identifier, which
 * has its own route. New records are built from the DBC network first and then put into the list
 * between lock() and unlock(), so that a thread reading the same list meets no half-changed
 * record. View signals follow after unlock().
 */
#include "xigbconfigmsgmodel.h"

#include "generatortables.h"

#include <Vector/DBC.h>
#include <device/hextext.h>

#include <QDebug>
#include <QMutex>

#include <limits>

using namespace GeneratorTables;

XIGBConfigMsgModel::XIGBConfigMsgModel(int busId, QList<XFrameData> *messages,
                                       const Vector::DBC::Network *network, QObject *parent,
                                       QMutex *mutex)
    : GeneratorMessageModel(ColumnCount, EnableColumn, messages, parent, mutex),
      m_busId(busId),
      m_network(network)
{
    // The leaf titles have to line up with the Column enum: 1 name, 5 parameters, 3 triggering and
    // 1 comment leave nine of the 19 columns, 9 to 17, for the data field.
    buildHeader(&m_horizontalHeader,
                {{tr("Message Name"), {}},
                 {tr("Message Parameters"),
                  {tr("Identifier"), tr("Frame Type"), tr("Channel"), tr("Format"), tr("DataLen")}},
                 {tr("Triggering"), {tr("Enable"), tr("Cycle Time"), tr("Delay")}},
                 {tr("Data Field"), byteColumnTitles(8, true)},
                 {tr("Comment"), {}}});
}

XIGBConfigMsgModel::~XIGBConfigMsgModel() = default;

// The pointer leads into the list itself, so it holds only until the list next changes. Code that
// keeps it for later has to ask rowOfRecord first.
const XFrameData *XIGBConfigMsgModel::record(int row) const
{
    return holdsMessage(row) ? &m_messages->at(row) : nullptr;
}

int XIGBConfigMsgModel::rowOfRecord(const XFrameData *record) const
{
    // Compares addresses, not contents: a row made by cloneRow equals its source in every field
    // and must still not be taken for it.
    for (int row = 0; row < messageCount(); ++row) {
        if (&m_messages->at(row) == record)
            return row;
    }
    return -1;
}

QVariant XIGBConfigMsgModel::cellText(const QModelIndex &index) const
{
    const XFrameData &message = m_messages->at(index.row());
    const int column = index.column();
    switch (column) {
    case NameColumn:
        return message.frameName();
    case IdColumn:
        return hexNumberString(message.id());
    case TypeColumn:
        return message.msgTypeName();
    case ChannelColumn:
        return message.channelName();
    case FormatColumn:
        return message.frameTypeName();
    case LengthColumn:
        return QString::number(message.dataLength());
    case CycleColumn:
        return message.sendTimings().isEmpty()
                   ? QString()
                   : QString::number(message.sendTimings().first().cycleTime);
    case DelayColumn:
        return QString::number(message.startDelay());
    // Eight byte columns fit in the table; the dots tell that a longer CAN FD payload goes on
    // beyond them.
    case MoreColumn:
        return message.dataLength() > 8 ? QStringLiteral("...") : QString();
    case CommentColumn:
        return message.comment();
    default:
        break;
    }
    // Byte columns run from 9 to 16, so column 12 shows payload byte 3. Enable has no text and
    // ends at the empty QVariant below.
    if (column >= FirstByteColumn && column < MoreColumn)
        return payloadByteText(message, column - FirstByteColumn);
    return QVariant();
}

bool XIGBConfigMsgModel::setCellText(const QModelIndex &index, const QVariant &value)
{
    // The identifier leaves before the common path, so neither setEditText nor the dataChanged
    // below runs for it; its result is that of setIdentifier.
    if (index.column() == IdColumn)
        return setIdentifier(index, value.toString());
    if (!setEditText(index, value.toString()))
        return false;
    emit dataChanged(index, index);
    return true;
}

// Writes one cell's text into the record under the lock and returns false when the column takes no
// text or the length does not suit the format. Emitting dataChanged for the edited cell is left to
// setCellText.
bool XIGBConfigMsgModel::setEditText(const QModelIndex &index, const QString &text)
{
    XFrameData &message = (*m_messages)[index.row()];
    const int column = index.column();
    bool accepted = true;
    bool sendOnce = false;

    lock();
    switch (column) {
    case TypeColumn:
        message.setMsgTypeName(text);
        break;
    case ChannelColumn:
        message.setChannelName(text);
        break;
    case FormatColumn:
        message.setFrameTypeName(text);
        // Only a CAN FD frame may keep more than 8 bytes. Changing a 64-byte FD frame to another
        // format cuts its payload to 8.
        if (!(message.isCan() && message.isFd()) && message.dataLength() > 8)
            message.resizeData(8);
        break;
    case LengthColumn: {
        // Only what the frame's format can carry: a stray number would
        // otherwise resize the payload to anything up to 4 GiB.
        bool ok = false;
        const uint length = text.trimmed().toUInt(&ok);
        // The limit of 64 is tested before the cast to int, so a huge unsigned number cannot turn
        // negative on its way into isCanLength.
        accepted = ok && length <= 64 && isCanLength(int(length), message.isFd());
        if (accepted)
            message.resizeData(int(length));
        break;
    }
    case CycleColumn: {
        // The time is kept as an int, so larger input is capped: 3000000000 becomes 2147483647.
        const int cycle = int(qMin<uint>(text.trimmed().toUInt(), uint(std::numeric_limits<int>::max())));
        // first() needs an element, so a record without timings gets one before it is edited.
        // Later timings in the list stay as they are.
        if (message.sendTimings().isEmpty())
            message.sendTimings().append(FrameSendTiming::forCycle(cycle));
        FrameSendTiming &timing = message.sendTimings().first();
        timing.cycleTime = cycle;
        // A cycle of 0 means one send per trigger, hence the limit of 1. With a real cycle the
        // limit goes back to 0, or a former one-shot message would keep its limit of 1.
        timing.sendLimit = cycle == 0 ? 1 : 0;
        sendOnce = cycle == 0;
        break;
    }
    case DelayColumn:
        message.setStartDelay(int(qMin<uint>(text.trimmed().toUInt(), uint(std::numeric_limits<int>::max()))));
        break;
    case CommentColumn:
        message.setComment(text);
        break;
    default:
        if (column >= FirstByteColumn && column < MoreColumn)
            setPayloadByte(&message, column - FirstByteColumn, text);
        else
            accepted = false;
        break;
    }
    unlock();
    // This waits until after unlock() because resetMessage takes the lock itself; calling it
    // inside the locked part could block on a mutex this thread already holds.
    if (sendOnce) {
        // Event-triggered now: the Enable box goes off until switched on.
        resetMessage(index.row());
        const QModelIndex enable = this->index(index.row(), EnableColumn);
        emit dataChanged(enable, enable);
    }
    return accepted;
}

Qt::ItemFlags XIGBConfigMsgModel::recordFlags(const QModelIndex &index) const
{
    switch (index.column()) {
    case EnableColumn:
        return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    case NameColumn:
    case MoreColumn:
        return Qt::NoItemFlags;
    default:
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    }
}

// Splits the key into number and frame form before the lookup, since the same number can exist as
// a standard and an extended message. Key 0x80000123 asks for number 0x123 in extended form.
XFrameData XIGBConfigMsgModel::buildRecord(uint messageKey) const
{
    using Vector::DBC::Network;
    XFrameData record;
    record.initFromDbcMessage(Network::keyId(messageKey), m_network, m_busId,
                              Network::keyExtended(messageKey));
    return record;
}

void XIGBConfigMsgModel::appendMessage(uint id)
{
    if (!m_messages || messageCount() >= RowCount)
        return;
    const int row = messageCount();
    qDebug().noquote() << QStringLiteral("insert data at %1, id %2").arg(row).arg(id);
    // Built before lock(), so the database lookup does not hold up a thread waiting for the list.
    XFrameData record = buildRecord(id);
    lock();
    m_messages->append(record);
    unlock();
    // The row was there already as an empty one, so filling it is a data change and not a row
    // insertion.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// The new record takes the place of the whole old one, so timings, payload and comment edited in
// that row are lost.
void XIGBConfigMsgModel::replaceMessage(int row, uint id)
{
    if (!holdsMessage(row))
        return;
    qDebug().noquote() << QStringLiteral("insert data at %1, id %2").arg(row).arg(id);
    XFrameData record = buildRecord(id);
    lock();
    (*m_messages)[row] = record;
    unlock();
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// Swaps the record as replaceMessage does but emits nothing; the caller has to tell the views.
void XIGBConfigMsgModel::rebindMessage(int row, uint id)
{
    if (!holdsMessage(row))
        return;
    XFrameData record = buildRecord(id);
    lock();
    (*m_messages)[row] = record;
    unlock();
}

void XIGBConfigMsgModel::cloneRow(int row, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    qDebug().noquote() << QStringLiteral("insertRow at %1, count = %2").arg(row).arg(messageCount());
    if (!holdsMessage(row) || messageCount() >= RowCount)
        return;
    // The row count stays 256: the rows from row on change, none is added.
    lock();
    // The copy takes the given row and the source moves down by one. Cloning row 1 of three
    // messages moves the old rows 1 and 2 to 2 and 3, so rows 1 to 3 are reported as changed.
    m_messages->insert(row, m_messages->at(row));
    unlock();
    emit dataChanged(index(row, 0), index(messageCount() - 1, ColumnCount - 1));
    emit headerDataChanged(Qt::Vertical, 0, RowCount - 1);
}

// Stops the sending of one record under the lock. No signal is emitted, so a caller that wants the
// Enable box redrawn has to do it, as setEditText does.
void XIGBConfigMsgModel::resetMessage(int row)
{
    if (!holdsMessage(row))
        return;
    lock();
    stopSending(&(*m_messages)[row]);
    unlock();
}
