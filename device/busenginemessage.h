#pragma once

#include <QByteArray>
#include <QtGlobal>

// State of the link to the bus engine, kept in HAL::linkState().
enum BusEngineLinkState : int {
    LinkDown = -1,       // not connected to the bus engine
    LinkConnected = 0,   // TCP connected, registration sent
    LinkRegistered = 1,  // registration acknowledged, no device open
    LinkDeviceOpen = 2,  // a device is open (connection id valid)
};

// One message on the bus engine's TCP stream, in both directions:
// [total length, u32 little-endian, counting itself][code][payload].
struct BusEngineMessage
{
    enum Code : quint8 {
        RegisterClient = 0,
        RequestDevices = 3,
        ConnectToDevice = 4,
        DisconnectFromDevice = 5,
        DeviceData = 6,
        Notice = 7,
        DeviceClosed = 8,
    };

    static constexpr int HeaderSize = 5;
    // Far above any device frame or device list; a length beyond it means the
    // stream is out of step, and nothing is allocated from it.
    static constexpr quint32 MaxSize = 1u << 20;
    // connId and count in front of the frame of a data message.
    static constexpr int DataPrefixSize = 8;

    static QByteArray encode(quint8 code, const QByteArray &payload = QByteArray());
    // [n + 13][6][connId, i32 LE][n, u32 LE][bytes]
    static QByteArray encodeData(qint32 connId, const QByteArray &bytes);
    static QByteArray encodeInt32(qint32 value);

    static quint32 readUInt32(const char *p);
    static qint32 readInt32(const char *p) { return qint32(readUInt32(p)); }

    // Frame of a data message's payload ([connId][n][n bytes]); false when the
    // payload is shorter than its count says. Extra bytes after the frame are
    // ignored.
    static bool dataFrame(const QByteArray &payload, QByteArray *frame, qint32 *connId = nullptr);
};

// Cuts the messages out of a TCP byte stream: any split across reads and any
// number of messages in one read. Consumed bytes are dropped in one step per
// append, so a long burst costs no quadratic copying.
class BusEngineMessageCutter
{
public:
    enum Result {
        Message,   // *message holds one whole message
        NeedMore,  // an incomplete message waits for more bytes
        BadLength, // the length field is below 5 or above MaxSize
    };

    void append(const QByteArray &bytes);
    void append(const char *data, int size);
    Result next(QByteArray *message);
    void clear();

    int bufferedSize() const { return m_buffer.size() - m_pos; }
    // The offending length after BadLength.
    quint32 badLength() const { return m_badLength; }

private:
    QByteArray m_buffer;
    int m_pos = 0;
    quint32 m_badLength = 0;
};
