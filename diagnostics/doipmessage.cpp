/*
 * Builds and takes apart DoIP messages: a fixed header of version, inverted version, 16-bit type
 * and 32-bit payload length, then the payload, with numbers big-endian. The request builders
 * assemble a payload and pass it to encode(), which adds the header. For the receiving side,
 * StreamBuffer collects TCP bytes through append(), and next() cuts one message per call, so a
 * caller repeats it until it returns something other than Complete.
 */
#include "doipmessage.h"

namespace DoIP {

static void appendU16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

static void appendU32(QByteArray &bytes, quint32 value)
{
    appendU16(bytes, quint16(value >> 16));
    appendU16(bytes, quint16(value & 0xFFFF));
}

QByteArray encode(quint16 type, const QByteArray &payload)
{
    QByteArray bytes;
    bytes.reserve(HeaderLength + payload.size());
    bytes.append(char(ProtocolVersion));
    // The inverse lets a receiver check that it is at the start of a header; validPattern() makes
    // the same test.
    bytes.append(char(~ProtocolVersion));
    appendU16(bytes, type);
    appendU32(bytes, quint32(payload.size()));
    bytes.append(payload);
    return bytes;
}

QByteArray vehicleIdentificationRequest()
{
    return encode(VehicleIdentificationRequest);
}

QByteArray routingActivationRequest(quint16 testerAddress)
{
    QByteArray payload;
    appendU16(payload, testerAddress);
    payload.append(char(0x00));          // activation type: default
    appendU32(payload, 0x00000000);      // reserved
    appendU32(payload, 0xFFFFFFFF);      // OEM specific
    return encode(RoutingActivationRequest, payload);
}

QByteArray aliveCheckResponse(quint16 testerAddress)
{
    QByteArray payload;
    appendU16(payload, testerAddress);
    return encode(AliveCheckResponse, payload);
}

QByteArray diagnosticMessage(quint16 source, quint16 target, const QByteArray &userData)
{
    QByteArray payload;
    payload.reserve(4 + userData.size());
    appendU16(payload, source);
    appendU16(payload, target);
    payload.append(userData);
    return encode(DiagnosticMessage, payload);
}

QByteArray genericNack(quint8 code)
{
    return encode(GenericNack, QByteArray(1, char(code)));
}

bool validPattern(quint8 version, quint8 inverse)
{
    // The cast matters because ~ works on int: for 0x02 it gives 0xFFFFFFFD, which equals the
    // expected 0xFD only after narrowing.
    return inverse == quint8(~version) && ((version >= 0x01 && version <= 0x03) || version == 0xFF);
}

quint16 readU16(const QByteArray &bytes, int at)
{
    // There is no length check here, so the caller must ensure that at + 1 lies inside the bytes.
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

quint16 Announcement::address() const
{
    return logicalAddress.size() == 2 ? readU16(logicalAddress, 0) : 0;
}

Announcement parseAnnouncement(const QByteArray &payload)
{
    Announcement a;
    const int n = payload.size();
    // A field is filled only when the payload covers it whole, else it stays empty: 20 bytes give
    // the VIN and logical address, but no EID or GID.
    if (n > 16)
        a.vin = payload.mid(0, 17);
    if (n > 18)
        a.logicalAddress = payload.mid(17, 2);
    if (n > 24)
        a.eid = payload.mid(19, 6);
    if (n > 30)
        a.gid = payload.mid(25, 6);
    a.complete = n >= MinAnnouncementPayload;
    return a;
}

void StreamBuffer::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void StreamBuffer::append(const char *data, int size)
{
    if (size <= 0)
        return;
    // Drop what was consumed before growing: at most the unfinished message
    // moves, and only once it is at least as long as what is dropped.
    if (m_offset > 0 && m_offset >= m_buffer.size() - m_offset) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

StreamBuffer::Status StreamBuffer::next(Message &message)
{
    const qint64 available = qint64(m_buffer.size()) - m_offset;
    if (available < HeaderLength)
        return NeedMore;
    const char *h = m_buffer.constData() + m_offset;
    // On a bad pattern or an oversized length nothing is consumed, so further calls meet the same
    // header until clear() is called.
    if (!validPattern(quint8(h[0]), quint8(h[1]))) {
        m_badHeader = QByteArray(h, HeaderLength);
        return BadPattern;
    }
    const quint16 type = quint16((quint8(h[2]) << 8) | quint8(h[3]));
    const quint64 length = (quint64(quint8(h[4])) << 24) | (quint64(quint8(h[5])) << 16)
                           | (quint64(quint8(h[6])) << 8) | quint64(quint8(h[7]));
    m_announced = length;
    if (length > MaxPayloadLength) {
        m_badHeader = QByteArray(h, HeaderLength);
        return Oversized;
    }
    // A partial message stays buffered, and its header is parsed again on the next call.
    if (quint64(available) < quint64(HeaderLength) + length)
        return NeedMore;
    message.type = type;
    // This constructor copies the bytes, so the payload outlives later changes to the buffer.
    message.payload = QByteArray(h + HeaderLength, int(length));
    m_offset += HeaderLength + int(length);
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return Complete;
}

void StreamBuffer::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_announced = 0;
    m_badHeader.clear();
}

} // namespace DoIP
