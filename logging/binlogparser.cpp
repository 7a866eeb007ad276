/*
 * Reads a binary log from front to back through a sliding buffer. openLog() steps over the header,
 * if there is one, and resets the buffer; readNext() then decodes the record at m_pos, calls
 * fill() while the record is incomplete, and turns an accepted one into an entry. m_consumed moves
 * with m_pos and gives the record's file offset for progress and messages. A record's start is
 * known only from the length of the one before it, so a broken length ends the reading.
 */
#include "binlogparser.h"

#include "binlogwriter.h"

#include <settings/boundedread.h>

#include <project/databasemanager.h>

#include <QDataStream>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLogParser)

namespace {

constexpr int kChunk = 1 << 16;

} // namespace

BINLogParser::BINLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                           ReplayFilter *filter, int unused)
    : LogParser(project, frames, fileName, filter, unused)
    , m_file(fileName)
{
}

BINLogParser::~BINLogParser() = default;

QString BINLogParser::openFailureText() const
{
    return tr("open log bin file failed");
}

int BINLogParser::busFromBinFlags(quint8 flags)
{
    // Bits 3 to 6 alone name the bus; the direction bit 0x02 and the remote mark 0x04 are masked
    // off. 0x1A, a frame sent on the second CAN bus, becomes 0x18.
    switch (flags & 0x78) {
    case 0x10: return BusCan1;
    case 0x18: return BusCan2;
    case 0x20: return BusCanFd1;
    case 0x28: return BusCanFd2;
    case 0x30: return BusLin1;
    case 0x38: return BusLin2;
    default: return -1;
    }
}

int BINLogParser::decodeRecord(const quint8 *p, qint64 available, BinRecord *record)
{
    // time (4), length (1), flags (1), identifier (2 or 4), data, status (1);
    // the length byte counts identifier, data, and 2 more bytes.
    if (available < 7)
        return 0;
    // Seven bytes reach the first identifier byte, whose top bit tells whether the identifier
    // takes four bytes or two.
    const int length = p[4];
    const bool wide = p[6] & 0x80;
    const int idBytes = wide ? 4 : 2;
    // A smaller length would make dataLength negative. With a two-byte identifier the least is 4:
    // no data, and a record of 9 bytes.
    if (length < idBytes + 2)
        return -1;
    // The length leaves out the time and itself, five bytes. Eight data bytes behind a two-byte
    // identifier give length 12 and a total of 17.
    const int total = length + 5;
    if (available < total)
        return 0;
    record->timeMs = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    record->flags = p[5];
    if (wide) {
        record->id = quint32(p[6] & 0x7F) << 24 | quint32(p[7]) << 16 | quint32(p[8]) << 8 | p[9];
    } else {
        record->id = quint32(p[6]) << 8 | p[7];
    }
    record->wideId = wide;
    const quint8 kind = record->flags & 0x78;
    // The mark counts only with the two classic CAN kinds; in the flags of another kind the bit is
    // ignored.
    record->remote = (record->flags & BINLogWriter::RemoteMark) && (kind == 0x10 || kind == 0x18);
    // Points into the caller's buffer and is good only until that buffer changes; readNext() uses
    // it before the next fill().
    record->data = p + 6 + idBytes;
    record->dataLength = length - idBytes - 2;
    record->status = p[total - 1];
    return total;
}

qint64 BINLogParser::readHeader(QDataStream &stream, QFile &file)
{
    char header[12] = {};
    const int n = stream.readRawData(header, qMin(m_headerSize, int(sizeof header)));
    const QString magic = QString::fromLatin1(header, int(qstrnlen(header, 8)));
    if (n == int(sizeof header) && magic == m_magic) {
        m_binHeaderByte9 = qint8(header[9]);
        m_binHeaderByte10 = quint8(header[10]);
        // Byte 11 gives the header's whole length: with 32 the first record starts at 32. A value
        // of 12 or less, or a failed seek, places it right after these twelve bytes.
        const int length = quint8(header[11]);
        if (length > 12 && file.seek(length))
            return length;
        file.seek(12);
        return 12;
    }
    // Without the magic the bytes just read already belong to the first record, so reading goes
    // back to them.
    file.seek(0);
    return 0;
}

bool BINLogParser::openLog(QString *error)
{
    // The file is opened once; rewindLog() comes here with it still open and set back to 0.
    if (!m_file.isOpen()) {
        *error = openRegularFile(m_file, m_fileName, NoLogSizeLimit);
        if (!error->isEmpty())
            return false;
    }
    m_size = m_file.size();
    QDataStream stream(&m_file);
    m_consumed = readHeader(stream, m_file);
    // Bytes left from an earlier pass belong to another offset than the new m_consumed and must
    // go.
    m_buffer.clear();
    m_pos = 0;
    return true;
}

bool BINLogParser::rewindLog(QString *error)
{
    if (!m_file.seek(0)) {
        *error = m_file.errorString();
        return false;
    }
    return openLog(error);
}

bool BINLogParser::fill()
{
    // Used bytes are dropped before reading on, so the buffer keeps just the start of an
    // unfinished record plus one chunk.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const int have = m_buffer.size();
    m_buffer.resize(have + kChunk);
    const qint64 got = m_file.read(m_buffer.data() + have, kChunk);
    // A failed read returns -1, which counts as no bytes. False means the end or a failure;
    // readNext() tells them apart.
    m_buffer.resize(have + int(qMax<qint64>(got, 0)));
    return got > 0;
}

LogParser::ReadResult BINLogParser::readNext(XFrameData *entry)
{
    for (;;) {
        BinRecord record;
        // Worked out anew in each round, because fill() shifts the buffer and may move it.
        const auto *p = reinterpret_cast<const quint8 *>(m_buffer.constData()) + m_pos;
        const int used = decodeRecord(p, m_buffer.size() - m_pos, &record);
        if (used < 0) {
            qCWarning(lcLogParser).noquote()
                << tr("%1: broken record at offset %2; the rest of the file is not read")
                       .arg(m_fileName)
                       .arg(m_consumed);
            return ReadResult::Broken;
        }
        if (used == 0) {
            if (fill())
                continue;
            // A read failure is looked for first, or its leftover bytes would be reported as a
            // truncated record.
            const QString failure = readFailure(m_file);
            if (!failure.isEmpty())
                return readFailed(failure);
            if (m_pos < m_buffer.size()) {
                qCWarning(lcLogParser).noquote()
                    << tr("%1: truncated record at offset %2").arg(m_fileName).arg(m_consumed);
                return ReadResult::Broken;
            }
            return ReadResult::End;
        }
        // Moved on before the filters, so a skipped record is passed as well and the next call
        // starts behind it.
        m_pos += used;
        m_consumed += used;
        const int bus = busFromBinFlags(record.flags);
        if (bus < 0)
            return ReadResult::Skip;
        const bool tx = record.flags & 0x02;
        if (!acceptsId(record.id, bus, tx))
            return ReadResult::Skip;
        const bool fd = bus == BusCanFd1 || bus == BusCanFd2;
        // The filter was asked with the CAN FD bus; the entry gets the matching CAN bus, and fd
        // alone keeps the difference.
        const int entryBus = bus == BusCanFd1 ? BusCan1 : bus == BusCanFd2 ? BusCan2 : bus;
        makeDbcEntry(entry, record.id, entryBus, reinterpret_cast<const char *>(record.data),
                     record.dataLength, fd, record.wideId, tx, record.timeMs, record.status);
        if (record.remote)
            entry->setTriggering(XBusFrame::CanRemoteFrame);
        return ReadResult::Entry;
    }
}
