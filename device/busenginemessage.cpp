/*
 * Builds the length-prefixed messages of a byte stream and cuts incoming bytes back into them. The
 * encoders write a finished message in one buffer. On the receiving side, append() collects bytes
 * as they arrive and next() is called repeatedly until it stops returning Message; dataFrame()
 * then unwraps the payload of a data message. Lengths and counts are checked against the bytes at
 * hand before anything is copied.
 */
#include "busenginemessage.h"

#include <cstring>

namespace {

// Shifts the value out byte by byte, so the result is little-endian on a host of either byte
// order: 0x0102 becomes 02 01 00 00.
void putUInt32(char *out, quint32 value)
{
    out[0] = char(value & 0xFF);
    out[1] = char((value >> 8) & 0xFF);
    out[2] = char((value >> 16) & 0xFF);
    out[3] = char((value >> 24) & 0xFF);
}

} // namespace

QByteArray BusEngineMessage::encode(quint8 code, const QByteArray &payload)
{
    QByteArray message(HeaderSize + payload.size(), Qt::Uninitialized);
    // The length counts the header too: a 3-byte payload gives 8.
    putUInt32(message.data(), quint32(message.size()));
    message[4] = char(code);
    if (!payload.isEmpty())
        std::memcpy(message.data() + HeaderSize, payload.constData(), size_t(payload.size()));
    return message;
}

QByteArray BusEngineMessage::encodeData(qint32 connId, const QByteArray &bytes)
{
    QByteArray message(HeaderSize + DataPrefixSize + bytes.size(), Qt::Uninitialized);
    char *out = message.data();
    putUInt32(out, quint32(message.size()));
    out[4] = char(DeviceData);
    putUInt32(out + 5, quint32(connId));
    putUInt32(out + 9, quint32(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(out + HeaderSize + DataPrefixSize, bytes.constData(), size_t(bytes.size()));
    return message;
}

QByteArray BusEngineMessage::encodeInt32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    putUInt32(bytes.data(), quint32(value));
    return bytes;
}

quint32 BusEngineMessage::readUInt32(const char *p)
{
    // Without the unsigned view, a byte of 0x80 or more could be sign-extended and spoil the
    // higher bytes.
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

bool BusEngineMessage::dataFrame(const QByteArray &payload, QByteArray *frame, qint32 *connId)
{
    if (payload.size() < DataPrefixSize)
        return false;
    const quint32 count = readUInt32(payload.constData() + 4);
    // The prefix is subtracted from the size rather than added to count, since a huge count would
    // wrap around. The check above keeps the difference from going negative.
    if (count > quint32(payload.size() - DataPrefixSize))
        return false;
    if (connId)
        *connId = readInt32(payload.constData());
    *frame = payload.mid(DataPrefixSize, int(count));
    return true;
}

void BusEngineMessageCutter::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void BusEngineMessageCutter::append(const char *data, int size)
{
    if (size <= 0)
        return;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

BusEngineMessageCutter::Result BusEngineMessageCutter::next(QByteArray *message)
{
    const int available = m_buffer.size() - m_pos;
    if (available < 4)
        return NeedMore;
    const quint32 length = BusEngineMessage::readUInt32(m_buffer.constData() + m_pos);
    if (length < quint32(BusEngineMessage::HeaderSize) || length > BusEngineMessage::MaxSize) {
        // m_pos stays where it is, so further calls give BadLength again until clear() is called.
        m_badLength = length;
        return BadLength;
    }
    if (length > quint32(available))
        return NeedMore;
    *message = m_buffer.mid(m_pos, int(length));
    m_pos += int(length);
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return Message;
}

void BusEngineMessageCutter::clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_badLength = 0;
}
