/*
 * Reads a BLF file object by object through the library's handle and makes entries of its CAN, LIN
 * and FlexRay frames. readNext() peeks at a header, skips objects of other kinds, and reads the
 * rest into m_buffer, where the converters pick fields at fixed offsets. CAN objects normally go
 * straight to an entry through m_canWork. FlexRay objects pass through the pairing, which may hold
 * one frame back, so one object can yield none, one or two frames; these wait in m_ready and are
 * served before the next object is read.
 */
#include "blflogparser.h"
#include "blfobjects.h"
#include "logframedecoding.h"

#include <device/framestatus.h>
#include <device/linstatus.h>
#include <project/databasemanager.h>

#include <QLoggingCategory>
#include <QtEndian>

#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcLogParser)

namespace {

// These read little-endian fields whatever the machine's byte order, and p need not be aligned.
quint16 u16(const quint8 *p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const quint8 *p) { return qFromLittleEndian<quint32>(p); }
quint64 u64(const quint8 *p) { return qFromLittleEndian<quint64>(p); }

quint64 objectNs(const quint8 *object)
{
    return BLFLogParser::objectTimeNs(object);
}

quint64 secondsRuleMs(const quint8 *object)
{
    // Goes through seconds as a double so that logTimeToMs() decides the rounding; the LIN
    // converter does not use this rule.
    return LogParser::logTimeToMs(double(objectNs(object)) / 1e9);
}

QByteArray bytesAt(const quint8 *p, int n)
{
    // Copies the bytes, so a frame stays valid when m_buffer takes the next object.
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

void setCanFlags(XBusFrame *frame, bool fd, bool extended)
{
    // Bit 7 stands for FD and bit 0 for an extended identifier; the other flag bits stay as they
    // were.
    quint8 flags = frame->flags();
    flags = fd ? quint8(flags | 0x80) : quint8(flags & 0x7F);
    flags = extended ? quint8(flags | 0x01) : quint8(flags & 0xFE);
    frame->setFlags(flags);
}

} // namespace

int FlexRayViewPairing::take(const quint8 *object, int size, XBusFrame out[2])
{
    // An object that does not convert cannot complete the held view, so the view is let go as a
    // frame of its own.
    XBusFrame frame;
    if (!BLFLogParser::flexRayObjectToFrame(object, size, &frame))
        return flush(out) ? 1 : 0;
    const quint64 ns = BLFLogParser::objectTimeNs(object);
    const bool view = BLFLogParser::isFlexRayPduView(object, size);
    int n = 0;
    // If the full message for the held view arrives, the message alone is returned and the view
    // dropped, or the frame would appear twice. In other cases the held view goes out first, which
    // keeps the file's order.
    if (m_holding) {
        m_holding = false;
        if (!view && sameFrame(frame, ns)) {
            out[0] = frame;
            return 1;
        }
        out[n++] = m_held;
    }
    // A view is held back until the next object shows whether its message follows. After two views
    // in a row the first is returned and the second held.
    if (view) {
        m_held = frame;
        m_heldNs = ns;
        m_holding = true;
        return n;
    }
    // Behind a released view this is the second frame, the most that out must have room for.
    out[n++] = frame;
    return n;
}

bool FlexRayViewPairing::completesHeldView(const quint8 *object, int size) const
{
    // Makes the same test as take() but leaves the held view in place.
    XBusFrame frame;
    return m_holding && BLFLogParser::flexRayObjectToFrame(object, size, &frame)
           && !BLFLogParser::isFlexRayPduView(object, size)
           && sameFrame(frame, BLFLogParser::objectTimeNs(object));
}

bool FlexRayViewPairing::flush(XBusFrame *out)
{
    if (!m_holding)
        return false;
    // The mark is cleared, so a held view is given out once.
    m_holding = false;
    *out = m_held;
    return true;
}

bool FlexRayViewPairing::sameFrame(const XBusFrame &frame, quint64 timeNs) const
{
    // The data is not compared: time, slot, cycle and channel decide that both show one frame.
    return timeNs == m_heldNs && frame.slotId() == m_held.slotId()
           && frame.cycleCount() == m_held.cycleCount()
           && frame.channelBits() == m_held.channelBits();
}

BLFLogParser::BLFLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                           ReplayFilter *filter, int unused)
    : LogParser(project, frames, fileName, filter, unused)
{
}

BLFLogParser::~BLFLogParser()
{
    close();
}

void BLFLogParser::close()
{
    // Calling this without an open file does nothing, so openLog() and the destructor need not ask
    // first.
    if (m_handle == blInvalidHandle())
        return;
    if (BLCloseHandle(m_handle))
        qCInfo(lcLogParser, "file close successfully!");
    else
        qCInfo(lcLogParser, "file close failed!");
    // Forgotten even when closing failed, so the same handle is not closed a second time.
    m_handle = blInvalidHandle();
}

quint64 BLFLogParser::countObjects(const QString &fileName)
{
    // Counts through a handle of its own, so a parser's place in the file is not disturbed. The
    // count stops at the first object that cannot be peeked at or skipped; a file that does not
    // open counts 0.
    BLHANDLE handle = BLCreateFile(fileName, BL_GENERIC_READ);
    if (handle == blInvalidHandle())
        return 0;
    quint64 count = 0;
    BLObjectHeaderBase header{};
    while (BLPeekObject(handle, &header) && BLSkipObject(handle, &header))
        ++count;
    BLCloseHandle(handle);
    return count;
}

bool BLFLogParser::openLog(QString *error)
{
    // Rewinding comes through here too. A held view or waiting frames of the last pass would
    // otherwise turn up at the start of the next.
    close();
    m_objectsTaken = 0;
    m_flexRayViews.clear();
    m_readyCount = m_readyAt = 0;
    m_handle = BLCreateFile(m_fileName, BL_GENERIC_READ);
    if (m_handle == blInvalidHandle()) {
        *error = tr("file can not be opened!");
        return false;
    }
    // The header's count serves progress; the end of the file is where the
    // library finds no further object.
    BLFileStatisticsEx statistics{};
    // The library expects the structure's size to be filled in before the call. Without statistics
    // the total is 0.
    statistics.statisticsSize = sizeof statistics;
    m_objectTotal = BLGetFileStatisticsEx(m_handle, &statistics) ? statistics.objectCount : 0;
    return true;
}

bool BLFLogParser::reopen(quint64 n)
{
    QString error;
    if (!openLog(&error))
        return false;
    BLObjectHeaderBase header{};
    // The place is reached by skipping objects from the start, so the cost grows with n. A file
    // with fewer than n objects gives false, with m_objectsTaken at the number passed.
    for (quint64 i = 0; i < n; ++i) {
        if (!BLPeekObject(m_handle, &header) || !BLSkipObject(m_handle, &header))
            return false;
        ++m_objectsTaken;
    }
    return true;
}

bool BLFLogParser::rewindLog(QString *error)
{
    if (!reopen(0)) {
        *error = tr("file can not be opened!");
        return false;
    }
    return true;
}

bool BLFLogParser::canObjectToFrame(const quint8 *o, int size, LogCanFrame *frame)
{
    // Forty bytes cover the type at 12, the time at 24 and the identifier at 36, which the three
    // layouts share. Each branch then checks the size again for its data.
    if (!o || size < 40 || !frame)
        return false;
    const quint32 type = u32(o + 12);
    quint32 rawId = 0;
    int channel = 0;
    bool tx = false;
    bool fd = false;
    bool remote = false;
    const quint8 *data = nullptr;
    int n = 0;
    if (type == BL_OBJ_TYPE_CAN_MESSAGE) {
        const int dlc = o[35];
        if (dlc > 8 || size < 40 + dlc)
            return false;
        channel = u16(o + 32);
        // A nonzero value in the low four bits means sent; bit 7 marks a remote frame.
        tx = (o[34] & 0x0F) != 0;
        remote = (o[34] & 0x80) != 0;
        rawId = u32(o + 36);
        data = o + 40;
        n = dlc;
    } else if (type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64) {
        const int dlc = o[33];
        if (dlc > 15 || size < 67)
            return false;
        // Above 8 the DLC is a code and not a count: 9 stands for 12 bytes, 15 for 64. With 15 the
        // object must therefore have at least 136 bytes.
        n = dlcToLength(quint8(dlc));
        if (size < 72 + n)
            return false;
        channel = o[32];
        tx = o[66] != 0;
        // Flags at 44: bit 4 a remote frame, bit 12 an FD frame.
        const quint32 flags = u32(o + 44);
        remote = (flags & 0x0010) != 0;
        // A data frame in this kind of object is taken as FD whatever bit 12 says; only for a
        // remote frame does the bit decide.
        fd = remote ? (flags & 0x1000) != 0 : true;
        rawId = u32(o + 36);
        data = o + 72;
    } else if (type == BlfObjects::OlderCanFdType) {
        // channel 16-bit at 32, flags at 34 (bit 0 sent), DLC at 35,
        // identifier at 36, FD flags at 45 (bit 0 EDL), data at 52.
        const int dlc = o[35];
        if (dlc > 15 || size < 52)
            return false;
        fd = (o[45] & 0x01) != 0;
        // In a classic frame a DLC from 9 to 15 still means 8 bytes, so it is capped there and not
        // looked up.
        n = fd ? dlcToLength(quint8(dlc)) : qMin(dlc, 8);
        if (size < 52 + n)
            return false;
        channel = u16(o + 32);
        tx = (o[34] & 0x01) != 0;
        // CAN FD has no remote frames, so the bit counts only for a classic frame.
        remote = !fd && (o[34] & 0x80) != 0;
        rawId = u32(o + 36);
        data = o + 52;
    } else {
        return false;
    }
    // The last guard before the copy: the length must fit the frame's own array.
    if (n < 0 || n > int(sizeof frame->data))
        return false;
    // A channel the program has no bus for is left out: given to another
    // bus, its traffic would read as that bus's.
    if (channel != 1 && channel != 2)
        return false;
    frame->bus = channel == 1 ? BusCan1 : BusCan2;
    // Bit 31 is the extended mark and not part of the number: 0x80000123 is the extended
    // identifier 0x123.
    frame->id = rawId & 0x7FFFFFFFu;
    // Only an FD frame gets a header here; with 0 the other overload leaves the header that
    // XBusFrame starts with.
    frame->header = fd ? quint8(frame->bus == BusCan1 ? 0xD0 : 0xD8) : 0;
    frame->tx = tx;
    frame->fd = fd;
    frame->extended = (rawId & 0x80000000u) != 0;
    frame->timeMs = secondsRuleMs(o);
    frame->remote = remote;
    frame->length = n;
    // The length stays although no data was carried, and the zeros keep bytes of the previous
    // frame from showing through in a reused LogCanFrame.
    if (remote)
        std::memset(frame->data, 0, size_t(n));
    else if (n > 0)
        std::memcpy(frame->data, data, size_t(n));
    return true;
}

bool BLFLogParser::canObjectToFrame(const quint8 *o, int size, XBusFrame *frame)
{
    // The checks and the reading of fields are left to the other overload; this one only carries
    // the result over into a frame.
    LogCanFrame read;
    if (!frame || !canObjectToFrame(o, size, &read))
        return false;
    *frame = XBusFrame(read.bus, !read.tx, read.id, QByteArray(read.data, read.length));
    if (read.header)
        frame->setHeader(read.header);
    setCanFlags(frame, read.fd, read.extended);
    // The length came from the DLC and is turned back here, as a remote frame is described by its
    // DLC.
    if (read.remote)
        frame->setRemote(lengthToDlc(quint8(read.length)));
    // A message object keeps no status: error frames are objects of their own.
    frame->setStatus(goodFrameStatus(read.bus));
    frame->setTimestamp(qint64(read.timeMs));
    return true;
}

bool BLFLogParser::linObjectToFrame(const quint8 *o, int size, XBusFrame *frame)
{
    if (o && size >= 72 && u32(o + 12) == BL_OBJ_TYPE_LIN_SND_ERROR2) {
        // A header nobody answered: sent by the logging node, as a LIN frame
        // without data.
        const int bus = o[44] == 1 ? BusLin1 : BusLin2;
        *frame = XBusFrame(bus, false, 0, QByteArray());
        // The low six bits are the LIN identifier and the upper two its parity: 0x80 is identifier
        // 0.
        frame->setId(o[69] & 0x3F);
        frame->setStatus(LinSlaveNotResponding);
        // Cut to whole milliseconds, not rounded: 2999999 ns gives 2.
        frame->setTimestamp(qint64(double(objectNs(o)) / 1e6));
        return true;
    }
    // The direction at offset 154 is the last byte read, hence 155. The data at 144 has at most
    // eight bytes and ends before it.
    if (!o || size < 155 || u32(o + 12) != BL_OBJ_TYPE_LIN_MESSAGE2)
        return false;
    const int dlc = o[70];
    if (dlc > 8)
        return false;
    // Channel 1 is the first LIN bus and any other number the second; unlike in the CAN converter,
    // no channel is refused.
    const int bus = o[44] == 1 ? BusLin1 : BusLin2;
    const bool tx = o[154] == 1;
    *frame = XBusFrame(bus, !tx, 0, bytesAt(o + 144, dlc));
    frame->setId(o[69] & 0x3F);
    frame->setTimestamp(qint64(double(objectNs(o)) / 1e6));
    return true;
}

bool BLFLogParser::flexRayObjectToFrame(const quint8 *o, int size, XBusFrame *frame)
{
    if (!o || size < 116 || u32(o + 12) != BL_OBJ_TYPE_FR_RCVMESSAGE_EX)
        return false;
    const int n = u16(o + 56);
    // The payload starts at 116 and has at most 254 bytes, the FlexRay limit of 127 two-byte
    // words.
    if (n > 254 || size < 116 + n)
        return false;
    const bool tx = u16(o + 38) == 1;
    const quint8 mask = quint8(u16(o + 36));
    *frame = XBusFrame(BusFlexRay1, !tx, u16(o + 48), bytesAt(o + 116, n));
    frame->setCycleCount(quint8(u16(o + 58)));
    // The file and the frame number the channels the other way round: 1 becomes 2 and 2 becomes 1,
    // while 3, with both bits set, stays.
    frame->setChannelBits(mask == 1 ? 2 : mask == 2 ? 1 : mask);
    frame->setFrameWord((u32(o + 68) & 1) ? 0 : 0x20);
    frame->setStatus(goodFrameStatus(BusFlexRay1));
    frame->setTimestamp(qint64(secondsRuleMs(o)));
    return true;
}

bool BLFLogParser::isFlexRayPduView(const quint8 *o, int size)
{
    // The flags word fills bytes 68 to 71, so 72 bytes are needed; a shorter object is no view.
    return o && size >= 72 && (u32(o + 68) & BlfObjects::FlexRayPduMark);
}

quint64 BLFLogParser::objectTimeNs(const quint8 *object)
{
    // The flag tells the unit of the stamp, 10 microseconds or a nanosecond. A stamp of 250 with
    // the flag set is 2500000 ns.
    const quint64 stamp = u64(object + 24);
    return (u32(object + 16) & BL_OBJ_FLAG_TIME_TEN_MICS) ? stamp * 10000u : stamp;
}

// Whichever call finds the damage, the log names the file and the reason,
// as the user's message names the file.
LogParser::ReadResult BLFLogParser::broken() const
{
    const char *why = BLGetLastErrorText(m_handle);
    qCWarning(lcLogParser).noquote() << m_fileName << (why && *why ? why : "damaged object");
    return ReadResult::Broken;
}

LogParser::ReadResult BLFLogParser::readNext(XFrameData *entry)
{
    // Frames waiting from the last object go first; reading on would overwrite them in m_ready.
    if (m_readyAt < m_readyCount)
        return entryFrom(m_ready[m_readyAt++], entry);
    m_readyCount = m_readyAt = 0;
    BLObjectHeaderBase header{};
    if (m_handle == blInvalidHandle() || !BLPeekObject(m_handle, &header)) {
        // No message can follow a held view now, so it goes out as a frame. The next call comes
        // here again, finds nothing held and reports the end or the damage.
        if (m_flexRayViews.flush(&m_work))
            return entryFrom(m_work, entry);
        if (m_skipped)
            qCDebug(lcLogParser) << "objects of other kinds skipped:" << m_skipped;
        // The library tells damage from the end, a file cut short included.
        if (m_handle != blInvalidHandle()) {
            const char *why = BLGetLastErrorText(m_handle);
            if (why && *why)
                return broken();
        }
        return ReadResult::End;
    }
    // Counted before any filter, so objects that are skipped or refused count as well and the
    // number can be set against m_objectTotal.
    ++m_objectsTaken;
    const quint32 type = header.objectType;
    // The converters' offsets hold for a 32-byte header only, so a frame object with another
    // header size is skipped as well.
    if (!BlfObjects::isFrameObject(type) || header.headerSize != 32) {
        ++m_skipped;
        return BLSkipObject(m_handle, &header) ? ReadResult::Skip : broken();
    }
    auto *object = reinterpret_cast<BLObjectHeaderBase *>(m_buffer);
    // The converters read no further than the object: the buffer behind it
    // is neither read nor cleared.
    const int size = int(qMin<quint32>(header.objectSize, sizeof m_buffer));
    // The size is capped at the buffer, so a larger object is read only in part; the converters
    // check their offsets against this size.
    if (!BLReadObjectSecure(m_handle, object, std::size_t(size)))
        return broken();
    // The short way is open only while no view is held; otherwise the CAN frame would overtake the
    // FlexRay frame that stands before it.
    if (type != BL_OBJ_TYPE_FR_RCVMESSAGE_EX && !BlfObjects::isLinFrameObject(type)
        && !m_flexRayViews.holding()) {
        // A CAN frame goes straight into the entry, without a frame between.
        const bool ok = canObjectToFrame(m_buffer, size, &m_canWork);
        // Freed before the result is looked at, so a refused object is released too. m_canWork has
        // its own copy of the data.
        if (!BLFreeObject(m_handle, object))
            return broken();
        if (!ok || !acceptsId(m_canWork.id, m_canWork.bus, m_canWork.tx))
            return ReadResult::Skip;
        makeDbcEntry(entry, m_canWork);
        return ReadResult::Entry;
    }
    if (type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX) {
        // This may be 0, either because the object did not convert or because its view is now
        // held.
        m_readyCount = m_flexRayViews.take(m_buffer, size, m_ready);
    } else {
        const bool ok = BlfObjects::isLinFrameObject(type) ? linObjectToFrame(m_buffer, size, &m_work)
                                                           : canObjectToFrame(m_buffer, size, &m_work);
        // A view held before a frame of another bus was a frame of its own.
        if (m_flexRayViews.flush(&m_ready[0]))
            m_readyCount = 1;
        // Behind a released view this takes the second place, so both leave in the order of the
        // file.
        if (ok)
            m_ready[m_readyCount++] = m_work;
    }
    if (!BLFreeObject(m_handle, object))
        return broken();
    // Skip, unlike End, tells the caller that there may be more to read.
    if (m_readyCount == 0)
        return ReadResult::Skip;
    // A second frame stays in m_ready for the next call.
    return entryFrom(m_ready[m_readyAt++], entry);
}

LogParser::ReadResult BLFLogParser::entryFrom(const XBusFrame &frame, XFrameData *entry) const
{
    const bool tx = frame.isTx();
    const int bus = frame.busId();
    if (frame.isCan()) {
        if (!acceptsId(frame.id(), bus, tx))
            return ReadResult::Skip;
        makeDbcEntry(entry, frame.id(), bus, frame.dataRef().constData(), frame.dataLength(),
                     frame.isFd(), frame.isExtended(), tx, quint64(frame.timestamp()));
        // makeDbcEntry() is not given the header or the remote mark, so both are set on the
        // finished entry.
        entry->setHeader(frame.header());
        if (frame.isRemote())
            entry->setTriggering(XBusFrame::CanRemoteFrame);
        return ReadResult::Entry;
    }
    if (frame.isLin()) {
        if (!acceptsId(frame.id(), bus, tx))
            return ReadResult::Skip;
        // LIN entries are built from the LDF network of their bus, so data, direction, status and
        // time are set one by one afterwards.
        entry->initFromLdfFrame(frame.id(), DataBaseManager::instance()->ldfNetwork(bus), bus);
        entry->setEnabled(true);
        entry->setData(frame.dataRef());
        entry->setTx(tx);
        // An unanswered header keeps its error bit.
        entry->setStatus(frame.status());
        entry->setTimestamp(frame.timestamp());
        return ReadResult::Entry;
    }
    return flexRayEntry(frame, entry);
}
