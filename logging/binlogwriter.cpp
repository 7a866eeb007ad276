#include "binlogwriter.h"

#include "logrecordfields.h"

#include <project/framedata.h>

#include <QFile>

using namespace LogRecordFields;

BINLogWriter::BINLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
    m_record.reserve(300);
}

BINLogWriter::~BINLogWriter()
{
    close();
}

quint8 BINLogWriter::flagsByte(const QString &busName, const QString &frameType,
                               const QString &direction)
{
    quint8 flags = 0;
    if (busName.contains(QLatin1String("CAN"), Qt::CaseInsensitive)) {
        const bool one = busName.contains(QLatin1Char('1'));
        if (frameType.contains(QLatin1String("CAN FD"), Qt::CaseInsensitive))
            flags = one ? 0x20 : 0x28;
        else if (frameType.contains(QLatin1String("CAN STD"), Qt::CaseInsensitive))
            flags = one ? 0x10 : 0x18;
    } else if (busName.contains(QLatin1String("LIN"), Qt::CaseInsensitive)) {
        if (busName.contains(QLatin1Char('1')))
            flags = 0x30;
        else if (busName.contains(QLatin1Char('2')))
            flags = 0x38;
    }
    if (flags == 0)
        return 0;
    if (direction.contains(QLatin1Char('T'), Qt::CaseInsensitive))
        return flags | 0x02;
    if (direction.contains(QLatin1Char('R'), Qt::CaseInsensitive))
        return flags;
    return 0;
}

bool BINLogWriter::appendRecord(QByteArray &out, const FrameData &record)
{
    qint64 ns = 0;
    return timeNs(record.timeText(), &ns) && appendRecord(out, record, ns);
}

bool BINLogWriter::appendRecord(QByteArray &out, const FrameData &record, qint64 ns)
{
    int length = 0;
    quint32 id = 0;
    if (!decimal(record.lengthText(), &length) || !hexId(record.idText(), &id))
        return false;
    // Rounded, not truncated: 2.014 s is 2014 ms, whatever its binary form.
    const qint64 ms = ns >= 0 ? (ns + 500000) / 1000000 : -((-ns + 500000) / 1000000);
    const quint32 time = quint32(quint64(ms));
    const int n = length & 0xFF;
    // The four-byte form carries the extended mark; a 29-bit identifier of
    // small value needs it as much as a large one.
    const bool wide = (id & 0x80000000u) || isExtended(record, plainId(id));
    id = plainId(id);
    const int at = out.size();
    out.resize(at + 7 + (wide ? 4 : 2) + n);
    auto *p = reinterpret_cast<quint8 *>(out.data() + at);
    p[0] = quint8(time >> 24);
    p[1] = quint8(time >> 16);
    p[2] = quint8(time >> 8);
    p[3] = quint8(time);
    p[4] = quint8(n + (wide ? 6 : 4));
    p[5] = flagsByte(record.channelText(), record.typeText(), record.dirText());
    p += 6;
    if (wide) {
        const quint32 marked = id | 0x80000000u;
        *p++ = quint8(marked >> 24);
        *p++ = quint8(marked >> 16);
        *p++ = quint8(marked >> 8);
        *p++ = quint8(marked);
    } else {
        *p++ = quint8(id >> 8);
        *p++ = quint8(id);
    }
    // A length text beyond the record's bytes is filled with zeros, so the
    // record stays as long as its length byte says.
    const int have = qMin(n, record.data.size());
    memcpy(p, record.data.constData(), size_t(have));
    memset(p + have, 0, size_t(n - have));
    p += n;
    *p = record.frame ? record.frame->status() : record.status;
    return true;
}

void BINLogWriter::write(FrameData *record)
{
    m_record.clear();
    qint64 ns = 0;
    if (!timeNs(record->timeText(), &ns)
        || !appendRecord(m_record, *record, fileTimeNs(ns, record->timeLine))) {
        return;
    }
    if (!beginRecord())
        return;
    if (m_file->write(m_record) != m_record.size())
        reportFileFailure();
    // Two less than the bytes on disk, as the ring's limits always counted.
    m_byteCount += quint64(m_record.size() - 2);
    rotateWhenBeyond(m_byteCount);
}
