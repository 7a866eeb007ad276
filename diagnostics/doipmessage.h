#pragma once

#include <QByteArray>
#include <QtGlobal>

// DoIP (ISO 13400-2) messages: the 8-byte generic header and the payloads the
// tester exchanges with an entity. Everything read here comes from the
// network, so every length is checked before a byte is read.
namespace DoIP {

const int HeaderLength = 8;
const quint8 ProtocolVersion = 0x02;
const quint16 DefaultPort = 13400;
const quint16 DefaultTesterAddress = 0x0E80;

// The largest payload we accept: a diagnostic message with a UDS message of
// up to 64 KiB. Anything longer closes the connection without allocating.
const quint32 MaxPayloadLength = 4 + 0x10000;

enum PayloadType : quint16 {
    GenericNack = 0x0000,
    VehicleIdentificationRequest = 0x0001,
    VehicleIdentificationRequestByEid = 0x0002,
    VehicleIdentificationRequestByVin = 0x0003,
    VehicleAnnouncement = 0x0004,
    RoutingActivationRequest = 0x0005,
    RoutingActivationResponse = 0x0006,
    AliveCheckRequest = 0x0007,
    AliveCheckResponse = 0x0008,
    DiagnosticMessage = 0x8001,
    DiagnosticMessageAck = 0x8002,
    DiagnosticMessageNack = 0x8003,
};

// Generic NACK code for a header whose protocol version and inverse do not
// match or name no version we speak.
const quint8 NackIncorrectPattern = 0x00;

// The synchronisation pattern of the generic header: a protocol version of
// ISO 13400-2 (1 to 3, or 0xFF, the default of identification requests)
// followed by its inverse.
bool validPattern(quint8 version, quint8 inverse);

// Routing activation response code that activates routing.
const quint8 RoutingSuccessful = 0x10;
// Shortest useful payloads of the types whose fields we read.
const int MinDiagnosticMessagePayload = 4;
const int MinRoutingResponsePayload = 5;
const int MinAnnouncementPayload = 32;

struct Message
{
    quint16 type = 0;
    QByteArray payload;
};

// Header and payload as one message (protocol version 0x02, inverse 0xFD).
QByteArray encode(quint16 type, const QByteArray &payload = QByteArray());
QByteArray vehicleIdentificationRequest();
QByteArray routingActivationRequest(quint16 testerAddress);
QByteArray aliveCheckResponse(quint16 testerAddress);
QByteArray diagnosticMessage(quint16 source, quint16 target, const QByteArray &userData);
QByteArray genericNack(quint8 code);

quint16 readU16(const QByteArray &bytes, int at); // caller checks at + 2 <= size

// The fields of a vehicle announcement, as far as its payload reaches.
struct Announcement
{
    QByteArray vin;            // 17 bytes
    QByteArray logicalAddress; // 2 bytes
    QByteArray eid;            // 6 bytes
    QByteArray gid;            // 6 bytes
    bool complete = false;     // at least 32 bytes: VIN to further action
    quint16 address() const;
};
Announcement parseAnnouncement(const QByteArray &payload);

// Cuts a byte stream (one TCP connection, or one datagram) into messages.
// Bytes of an unfinished message wait for the next append. Consumed bytes
// are dropped in bulk, so a long stream costs linear time.
class StreamBuffer
{
public:
    enum Status { NeedMore, Complete, Oversized, BadPattern };

    void append(const QByteArray &bytes);
    void append(const char *data, int size);
    // The next whole message, if there is one. Oversized: the peer announced
    // a payload above MaxPayloadLength; BadPattern: the header does not start
    // with a valid version and its inverse. After either, the stream cannot
    // be trusted any more.
    Status next(Message &message);
    quint64 announcedLength() const { return m_announced; }
    // The header that made next() give up (Oversized or BadPattern).
    QByteArray badHeader() const { return m_badHeader; }
    int pending() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    QByteArray m_buffer;
    int m_offset = 0;
    quint64 m_announced = 0;
    QByteArray m_badHeader;
};

} // namespace DoIP
