/*
 * Packs CAN, CAN FD and LIN frames into short big-endian records: time in milliseconds, length,
 * flags, identifier, data, status. write() builds one record in m_record and passes it to
 * holdRecord(); writeHeld() gathers such bytes in m_records, and writeRecords() hands them to the
 * file in blocks. The length byte is the only mark between records, so both the reader and
 * lastRecordEnd() find their way by it. Flushing and closing must empty m_records before the base
 * does its part.
 */
#include "binlogwriter.h"

#include "logrecordfields.h"
#include "wholerecordwrite.h"

#include <device/xbusframe.h>

#include <project/framedata.h>

#include <QFile>

using namespace LogRecordFields;

namespace {

// Where the last whole record among the first written bytes of records
// ends: each record's fifth byte counts its bytes after the first five.
qint64 lastRecordEnd(const char *records, qint64 written)
{
    // With two records of 17 bytes and 20 bytes written, the first ends within them and the second
    // does not, so the result is 17.
    qint64 end = 0;
    while (end + 5 <= written && end + 5 + quint8(records[end + 4]) <= written)
        end += 5 + quint8(records[end + 4]);
    return end;
}

} // namespace

BINLogWriter::BINLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
    // The largest record is 266 bytes: 7 fixed, 4 of identifier and 255 of data.
    m_record.reserve(300);
    m_records.reserve(WholeRecordWrite::blockSize + 300);
    m_openMode = WholeRecordWrite::fileMode;
}

BINLogWriter::~BINLogWriter()
{
    close();
}

quint8 BINLogWriter::flagsByte(const XBusFrame &frame, bool sent)
{
    quint8 flags = 0;
    const bool one = frame.busId() == BusCan1 || frame.busId() == BusLin1;
    // A remote frame is tested before FD and takes the classic kind, the only one with which the
    // reader heeds the mark. A CAN frame on a bus above the second gets 0.
    if (frame.isCan() && frame.busId() <= BusCan2) {
        if (frame.isRemote())
            flags = quint8((one ? 0x10 : 0x18) | RemoteMark);
        else
            flags = frame.isFd() ? (one ? 0x20 : 0x28) : (one ? 0x10 : 0x18);
    } else if (frame.isLin()) {
        flags = one ? 0x30 : 0x38;
    } else {
        return 0;
    }
    // A sent frame on the second CAN bus has 0x18 and 0x02, which make 0x1A.
    return sent ? quint8(flags | 0x02) : flags;
}

bool BINLogWriter::appendRecord(QByteArray &out, const FrameData &record)
{
    qint64 ns = 0;
    return timeNs(record.timeText(), &ns) && appendRecord(out, record, ns);
}

bool BINLogWriter::appendRecord(QByteArray &out, const FrameData &record, qint64 ns)
{
    const XBusFrame *frame = record.frame.data();
    // A missing frame and a frame of no fitting bus both end as 0 and are refused before out is
    // touched.
    const quint8 flags = frame ? flagsByte(*frame, frame->isTx()) : 0;
    if (flags == 0)
        return false;
    quint32 id = 0;
    bool wide = false;
    if (frame->isCan()) {
        CanRecord can;
        if (!canRecord(record, &can))
            return false;
        id = can.id;
        // The four-byte form carries the extended mark; a 29-bit identifier
        // of small value needs it as much as a large one.
        wide = can.extended;
    } else {
        id = frame->id();
    }
    // Rounded, not truncated: 2.014 s is 2014 ms, whatever its binary form.
    const qint64 ms = ns >= 0 ? (ns + 500000) / 1000000 : -((-ns + 500000) / 1000000);
    // The low 32 bits are stored, so -1 ms becomes 0xFFFFFFFF.
    const quint32 time = quint32(quint64(ms));
    const QByteArray &bytes = frame->dataRef();
    const int n = bytes.size() & 0xFF;
    const int at = out.size();
    // Seven bytes are fixed: time, length, flags and status. Eight data bytes with a two-byte
    // identifier make 17.
    out.resize(at + 7 + (wide ? 4 : 2) + n);
    auto *p = reinterpret_cast<quint8 *>(out.data() + at);
    p[0] = quint8(time >> 24);
    p[1] = quint8(time >> 16);
    p[2] = quint8(time >> 8);
    p[3] = quint8(time);
    // Counts the identifier, the data and two more, as decodeRecord() takes it apart: eight data
    // bytes give 12 in the short form and 14 in the wide one.
    p[4] = quint8(n + (wide ? 6 : 4));
    p[5] = flags;
    p += 6;
    if (wide) {
        // The top bit of the first identifier byte is what tells the reader to take four bytes
        // instead of two.
        const quint32 marked = id | 0x80000000u;
        *p++ = quint8(marked >> 24);
        *p++ = quint8(marked >> 16);
        *p++ = quint8(marked >> 8);
        *p++ = quint8(marked);
    } else {
        *p++ = quint8(id >> 8);
        *p++ = quint8(id);
    }
    // A remote frame's bytes are zeros, as many as its DLC stands for.
    if (frame->isRemote())
        memset(p, 0, size_t(n));
    else
        memcpy(p, bytes.constData(), size_t(n));
    p += n;
    *p = frame->status();
    return true;
}

void BINLogWriter::write(FrameData *record)
{
    m_record.resize(0);
    qint64 ns = 0;
    // The time is read here and not left to appendRecord(), because fileTimeNs() needs it before
    // the record is built.
    if (!timeNs(record->timeText(), &ns)) {
        reportUnplaced(*record);
        return;
    }
    const qint64 fileNs = fileTimeNs(ns, *record);
    if (!appendRecord(m_record, *record, fileNs)) {
        reportUnplaced(*record);
        return;
    }
    // Two less than the bytes on disk, as the ring's limits always counted.
    holdRecord(fileNs, m_record.constData(), m_record.size(), quint64(m_record.size() - 2));
}

void BINLogWriter::writeHeld(const char *bytes, int size, quint64 counted)
{
    if (!beginRecord())
        return;
    m_records.append(bytes, size);
    m_byteCount += counted;
    if (m_records.size() >= WholeRecordWrite::blockSize)
        writeRecords();
    // Comes after the record is buffered and counted, so the record that crosses the limit stays
    // in this file.
    rotateWhenBeyond(m_byteCount);
}

void BINLogWriter::writeRecords()
{
    if (m_records.isEmpty())
        return;
    // lastRecordEnd lets a write that stops halfway be judged by whole records instead of by
    // bytes.
    if (!WholeRecordWrite::write(m_file, m_records.constData(), m_records.size(), &m_fileCut,
                                 lastRecordEnd))
        reportFileFailure();
    m_records.resize(0);
}

void BINLogWriter::flushFile()
{
    if (m_file && m_file->isOpen())
        writeRecords();
    LogWriter::flushFile();
}

void BINLogWriter::closeFile()
{
    // Only waiting records are left to write, as the format has no trailer.
    if (m_file && m_file->isOpen())
        writeRecords();
    LogWriter::closeFile();
}
