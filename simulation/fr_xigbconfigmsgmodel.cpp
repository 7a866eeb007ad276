/*
 * Fills the cells of the FlexRay message table from the block's frame map and turns an accepted
 * edit into a changed frame and, where the device is concerned, a write into it. An edit enters
 * through setData, which picks a setter by role and column; the setter changes the frame under the
 * lock, releases it, emits dataChanged and then sends. Sending and storing meet in placeFrame. The
 * map and its frames are shared with the block, so they are written here under its mutex. A
 * frame's row is its place in key order and can change with an insert, a removal or a rename.
 */
#include "fr_xigbconfigmsgmodel.h"

#include "frcommander.h"
#include "generatortables.h"
#include "simulationview.h"
#include "xblock.h"
#include "xnodeblock.h"

#include <device/framekeycache.h>
#include <device/hextext.h>
#include <project/deviceentryregistry.h>

#include <QDebug>
#include <QMutex>

using namespace GeneratorTables;

namespace {

// Flags word bits of a FlexRay frame.
constexpr quint16 PayloadBit = 0x20;  // clear: null frame
constexpr quint16 PreambleBit = 0x40; // payload preamble indicator

} // namespace

// The map belongs to the block and is reached through a plain pointer, so it must outlive the
// model's use of it. The cast gives null for a block that is no FlexRay node, which blockSends()
// takes as a generator that always sends.
FR_XIGBConfigMsgModel::FR_XIGBConfigMsgModel(Project *project, int busId, XBlock *block,
                                             const ASAM::FIBEX::Fibex *fibex, QObject *parent)
    : GeneratorTableModel(ColumnCount, parent, block ? block->messageMutex() : nullptr),
      m_project(project),
      m_busId(busId),
      m_fibex(fibex),
      m_frames(block ? block->frames() : nullptr),
      m_block(block),
      m_node(qobject_cast<XFlexRayNodeBlock *>(block))
{
    // The titles follow the Column enum: 1 name, 8 parameters, 2 for triggering, 9 for the data
    // field (columns 11 to 19) and 1 comment make the 21 of ColumnCount. A column added in one
    // place needs its partner in the other.
    buildHeader(&m_horizontalHeader,
                {{tr("Message Name"), {}},
                 {tr("Message Parameters"),
                  {tr("SlotID"), tr("Offset"), tr("Repetition"), tr("Channnel"), tr("Sync"),
                   tr("NF"), tr("PP"), tr("DataLen")}},
                 {tr("Triggering"), {tr("Enable"), tr("Tx Flag")}},
                 {tr("Data Field"), byteColumnTitles(8, true)},
                 {tr("Comment"), {}}});
}

FR_XIGBConfigMsgModel::~FR_XIGBConfigMsgModel() = default;

int FR_XIGBConfigMsgModel::frameCount() const
{
    return m_frames ? m_frames->size() : 0;
}

// The map has no access by position, so std::next walks from the start in key order. A row without
// a frame, a negative one included, gives a null pointer.
QSharedPointer<XFrameData> FR_XIGBConfigMsgModel::frameAt(int row) const
{
    if (!holdsMessage(row))
        return {};
    return std::next(m_frames->cbegin(), row).value();
}

// Compares addresses, not names, since rebindMessage may leave a frame under its old key. Callers
// find a frame again with it after the map may have changed.
int FR_XIGBConfigMsgModel::rowOfFrame(const XFrameData *frame) const
{
    if (!m_frames)
        return -1;
    int row = 0;
    for (auto it = m_frames->cbegin(); it != m_frames->cend(); ++it, ++row) {
        if (it.value().data() == frame)
            return row;
    }
    return -1;
}

int FR_XIGBConfigMsgModel::tableRowCount() const
{
    return RowCount;
}

// NF is shown inverted, as its bit is set for a frame with payload: a word of 0x60 leaves NF
// unchecked and checks PP, a word of 0 checks NF alone. The row must hold a message, as the frame
// is used without a null test.
QVariant FR_XIGBConfigMsgModel::checkState(const QModelIndex &index) const
{
    const QSharedPointer<XFrameData> frame = frameAt(index.row());
    switch (index.column()) {
    case NullFrameColumn:
        return checkedIf(!(frame->frameWord() & PayloadBit));
    case PreambleColumn:
        return checkedIf(frame->frameWord() & PreambleBit);
    case EnableColumn:
        return checkedIf(frame->isEnabled());
    default:
        return QVariant();
    }
}

QVariant FR_XIGBConfigMsgModel::cellText(const QModelIndex &index) const
{
    const QSharedPointer<XFrameData> frame = frameAt(index.row());
    const int column = index.column();
    switch (column) {
    case NameColumn:
        return frame->frameName();
    case SlotColumn:
        return hexNumberString(frame->id());
    case OffsetColumn:
        return QString::number(frame->baseCycle());
    case RepetitionColumn:
        return QString::number(frame->repetition());
    case ChannelColumn:
        return frame->flexRayChannelName();
    case SyncColumn:
        return frame->flexRayFrameKindName();
    case LengthColumn:
        return QString::number(frame->dataLength());
    case TxFlagColumn:
        return frame->triggeringName();
    case MoreColumn:
        return frame->dataLength() > 8 ? QStringLiteral("...") : QString();
    case CommentColumn:
        return frame->comment();
    default:
        break;
    }
    // Columns 11 to 18 map to payload bytes 0 to 7, so column 13 shows byte 2.
    if (column >= FirstByteColumn && column < MoreColumn)
        return payloadByteText(*frame, column - FirstByteColumn);
    return QVariant();
}

bool FR_XIGBConfigMsgModel::blockSends() const
{
    return !(m_node && m_node->isSwitchedOff());
}

void FR_XIGBConfigMsgModel::sendFrame(XFrameData *frame)
{
    placeFrame(frame, false);
}

void FR_XIGBConfigMsgModel::saveFrame(XFrameData *frame)
{
    placeFrame(frame, true);
}

// A sending block registers as a holder first, which removeRow later undoes with letGo. A
// switched-off node does not register and goes on just when another item holds the frame, so that
// this item's buffer follows the edit.
void FR_XIGBConfigMsgModel::placeFrame(XFrameData *frame, bool store)
{
    if (!m_project || !frame)
        return;
    if (blockSends()) {
        // The block whose table places the frame sends it from now on.
        FRCommander::holdFrame(frame, m_frames);
    } else if (FRCommander::holderCount(frame) == 0) {
        // The node's start places it as the table leaves it.
        return;
    }
    // Has to live until the call below returns, so that a frame the device cannot take is named
    // under this block.
    const DeviceEntryRegistry::OwnerScope owner(
        m_block ? SimulationView::devicePlacingName(m_block->name(), m_block->interfaceIndex()) : QString());
    if (store)
        FRCommander::saveFrame(frame, m_project, true);
    else
        FRCommander::sendFrame(frame, m_project, true);
}

bool FR_XIGBConfigMsgModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    // Keeps the frame alive for the whole edit: the setters get a plain pointer and still use it
    // after dataChanged, when a slot may have taken the frame out of the map.
    const QSharedPointer<XFrameData> frame = frameAt(index.row());
    if (!frame)
        return false;
    if (role == Qt::CheckStateRole)
        return setCheckState(index, frame.data(), value.toInt() == Qt::Checked);
    if (role != Qt::EditRole)
        return false;
    if (index.column() == TxFlagColumn)
        return setTxFlag(index, frame.data(), value.toString());
    return setEditText(index, frame.data(), value.toString());
}

// NF and PP change one bit of the flags word and keep the rest: checking NF turns 0x60 into 0x40.
bool FR_XIGBConfigMsgModel::setCheckState(const QModelIndex &index, XFrameData *frame,
                                          bool checked)
{
    const int column = index.column();
    if (column == EnableColumn) {
        if (frame->isEnabled() == checked)
            return true;
        lock();
        frame->setEnabled(checked);
        unlock();
        // Comes after unlock() and before the send. The dialog's slot runs inside this call and
        // sends an event-triggered frame once when it has just been enabled.
        emit dataChanged(index, index);
        sendFrame(frame);
        return true;
    }
    quint16 word = frame->frameWord();
    if (column == NullFrameColumn)
        word = checked ? quint16(word & ~PayloadBit) : quint16(word | PayloadBit);
    else if (column == PreambleColumn)
        word = checked ? quint16(word | PreambleBit) : quint16(word & ~PreambleBit);
    else
        return false;
    lock();
    frame->setFrameWord(word);
    unlock();
    emit dataChanged(index, index);
    sendFrame(frame);
    return true;
}

bool FR_XIGBConfigMsgModel::setEditText(const QModelIndex &index, XFrameData *frame,
                                        const QString &text)
{
    const int column = index.column();
    const QString trimmed = text.trimmed();
    bool send = true;

    if (column == SlotColumn) {
        // Slots are typed in hexadecimal, so 1A is slot 26. Zero, which text that is no hex number
        // also gives, removes the row; removeRow locks by itself, so this must come before lock().
        const quint32 slot = quint32(trimmed.toLongLong(nullptr, 16));
        if (slot == 0) {
            removeRow(index.row());
            return false;
        }
        if (slot == frame->id())
            return false;
    }
    if (column == LengthColumn) {
        bool ok = false;
        const uint length = trimmed.toUInt(&ok);
        // Even lengths up to 254 only: anything else would resize the
        // shared frame to whatever was typed.
        if (!ok || length > uint(MaxFlexRayLength) || !isFlexRayLength(int(length)))
            return false;
    }

    lock();
    switch (column) {
    case SlotColumn:
        frame->setId(quint32(trimmed.toLongLong(nullptr, 16)));
        break;
    case OffsetColumn:
        frame->setBaseCycle(quint8(trimmed.toUInt()));
        break;
    case RepetitionColumn:
        frame->setRepetition(quint8(trimmed.toUInt()));
        break;
    case ChannelColumn:
        frame->setFlexRayChannelName(text);
        break;
    case SyncColumn:
        frame->setFlexRayFrameKindName(text);
        break;
    case LengthColumn:
        frame->resizeData(int(trimmed.toUInt()));
        break;
    case CommentColumn:
        frame->setComment(text);
        send = false;
        break;
    default:
        if (column >= FirstByteColumn && column < MoreColumn) {
            setPayloadByte(frame, column - FirstByteColumn, trimmed);
        } else {
            // This way out skips the common unlock() below and so needs its own.
            unlock();
            return false;
        }
        break;
    }
    unlock();
    // The lock must be free here: after a slot, offset or repetition edit the dialog's slot calls
    // rebindMessage, which locks again. The send below then places the frame as rebuilt.
    emit dataChanged(index, index);
    if (send)
        sendFrame(frame);
    return true;
}

// Two changes touch the device. Leaving time-triggered stops the frame first, while it still has
// its old triggering; going from event-triggered to time-triggered sends it. The new state is read
// back from the frame, so text that does not lead to TimeTriggered sends nothing.
bool FR_XIGBConfigMsgModel::setTxFlag(const QModelIndex &index, XFrameData *frame,
                                      const QString &text)
{
    const quint8 old = frame->triggering();
    if (old == XBusFrame::TimeTriggered && text != frame->triggeringName() && m_project)
        FRCommander::stopFrame(frame, m_project);
    lock();
    frame->setTriggeringName(text);
    unlock();
    emit dataChanged(index, index);
    if (old == XBusFrame::EventTriggered && frame->triggering() == XBusFrame::TimeTriggered)
        sendFrame(frame);
    return true;
}

Qt::ItemFlags FR_XIGBConfigMsgModel::recordFlags(const QModelIndex &index) const
{
    switch (index.column()) {
    case NullFrameColumn:
    case PreambleColumn:
    case EnableColumn:
        return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    case NameColumn:
    case MoreColumn:
        return Qt::NoItemFlags;
    default:
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    }
}

// Emits activeMsgIdxChanged even when the active row stays the same, so the signal table reloads
// after a rebuild. With 3 frames, row 5 keeps the former active row; in an empty table the row
// becomes 0 with a null frame.
void FR_XIGBConfigMsgModel::setActiveRow(int row)
{
    if (row < 0)
        return;
    if (frameCount() == 0) {
        m_activeRow = 0;
        m_activeFrame.reset();
    } else if (row < frameCount()) {
        m_activeRow = row;
        m_activeFrame = frameAt(row);
        emit headerDataChanged(Qt::Vertical, 0, RowCount - 1);
    }
    emit activeMsgIdxChanged(m_activeRow, m_activeFrame);
}

void FR_XIGBConfigMsgModel::slotResetSignals(const QItemSelection &selected,
                                             const QItemSelection &deselected)
{
    Q_UNUSED(deselected)
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty())
        setActiveRow(indexes.first().row());
}

void FR_XIGBConfigMsgModel::appendMessage(const FibexFrameKey &key)
{
    if (!m_frames || frameCount() >= RowCount)
        return;
    const int oldSize = frameCount();
    qDebug().noquote() << QStringLiteral("insert data at %1, id %2, bus %3")
                              .arg(oldSize)
                              .arg(key.slotId)
                              .arg(m_busId);
    const QSharedPointer<XFrameData> frame =
        FrameKeyCache::instance()->sharedFibexFrame(key, m_fibex, BusFlexRay1);
    if (!frame)
        return;
    const QString name = frame->frameName();
    // Test and insert share one lock, so no other user of the mutex can add the name in between.
    lock();
    const bool listed = m_frames->contains(name);
    if (!listed)
        m_frames->insert(name, frame);
    unlock();
    if (listed)
        return;
    // A frame another item keeps enabled (a switched-off node's) is on the
    // bus as its Enable box shows it.
    if (frame->isEnabled())
        sendFrame(frame.data());
    else if (blockSends())
        FRCommander::holdFrame(frame.data(), m_frames);
    // The new frame takes its place in name order: every row from the
    // first one that moved changes.
    const int row = rowOfFrame(frame.data());
    // With 3 frames and a new one that sorts to row 1, rows 1 to 3 have new content.
    emit dataChanged(index(qMin(row, oldSize), 0), index(oldSize, ColumnCount - 1));
    emit headerDataChanged(Qt::Vertical, 0, RowCount - 1);
}

// Overwrites the existing object instead of replacing it, so the shared pointers to it, the signal
// table's included, see the new content. The database lookup fills a local frame first, which
// leaves the table's frame untouched when the key is not found.
void FR_XIGBConfigMsgModel::rebindMessage(int row, const FibexFrameKey &key)
{
    const QSharedPointer<XFrameData> frame = frameAt(row);
    if (!frame)
        return;
    XFrameData rebuilt;
    rebuilt.initFromFibexFrame(key, m_fibex, BusFlexRay1);
    if (!rebuilt.dbFrame().isNull()) {
        // The rebuilt frame starts from database values, so its enable state and transmit buffer
        // index are carried over.
        rebuilt.setEnabled(frame->isEnabled());
        rebuilt.setTxBufferIndex(frame->txBufferIndex());
        const QString oldKey = std::next(m_frames->cbegin(), row).key();
        lock();
        *frame = rebuilt;
        // The map stays keyed by name, so the frame can still be found and
        // removed under the name it has now; a name another frame holds
        // leaves the old key.
        const QString newKey = frame->frameName();
        if (newKey != oldKey && !m_frames->contains(newKey)) {
            m_frames->remove(oldKey);
            m_frames->insert(newKey, frame);
        }
        unlock();
        emit dataChanged(index(0, 0), index(frameCount() - 1, ColumnCount - 1));
    }
    // Also reached when the database has no frame for the key: the frame is then placed as edited.
    sendFrame(frame.data());
}

void FR_XIGBConfigMsgModel::removeRow(int row, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    const int count = frameCount();
    qDebug().noquote() << QStringLiteral("removeRow at %1, count = %2").arg(row).arg(count);
    if (!holdsMessage(row))
        return;
    const auto it = std::next(m_frames->begin(), row);
    const QSharedPointer<XFrameData> frame = it.value();
    // Another item that still sends the frame keeps its buffer.
    if (FRCommander::letGo(frame.data(), m_frames) && m_project)
        FRCommander::stopFrame(frame.data(), m_project);
    lock();
    // By position, not by name: the entry is the one the row shows.
    m_frames->erase(it);
    unlock();
    // Runs to the old last row, which is blank now: removing row 1 of 5 repaints rows 1 to 4, and
    // row 0 becomes active below.
    emit dataChanged(index(row, 0), index(count - 1, ColumnCount - 1));

    if (frameCount() == 0) {
        // Nothing may write the removed frame back into the device.
        m_activeRow = -1;
        m_activeFrame.reset();
        emit headerDataChanged(Qt::Vertical, 0, RowCount - 1);
        emit activeMsgIdxChanged(m_activeRow, m_activeFrame);
        return;
    }
    setActiveRow(qMax(0, row - 1));
}

// Switches and places the frames first, then announces the Enable cells one by one, because the
// dialog's msgTableDataChanged passes over ranges. This is how event-triggered frames go out once
// when they are switched on together.
void FR_XIGBConfigMsgModel::setAllEnabled(bool on)
{
    for (int row = 0; row < frameCount(); ++row) {
        const QSharedPointer<XFrameData> frame = frameAt(row);
        if (frame->isEnabled() == on)
            continue;
        lock();
        frame->setEnabled(on);
        unlock();
        sendFrame(frame.data());
    }
    for (int row = 0; row < frameCount(); ++row)
        emit dataChanged(index(row, EnableColumn), index(row, EnableColumn));
}

// Ends a single send; the dialog's timer calls it with the row the frame has by then.
void FR_XIGBConfigMsgModel::resetMessage(int row)
{
    const QSharedPointer<XFrameData> frame = frameAt(row);
    if (!frame)
        return;
    lock();
    stopSending(frame.data());
    unlock();
}

void FR_XIGBConfigMsgModel::cloneRow(int row, const QModelIndex &parent)
{
    Q_UNUSED(row)
    Q_UNUSED(parent)
}

void FR_XIGBConfigMsgModel::replaceMessage(int row, const FibexFrameKey &key)
{
    Q_UNUSED(row)
    Q_UNUSED(key)
}
