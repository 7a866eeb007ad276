#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The one numbering of buses and channels: interfaces, database slots and the
// high nibble of a frame's bus byte.
enum BusId : int {
    BusCan1 = 0,     // also CAN FD on channel 1
    BusCan2 = 1,     // also CAN FD on channel 2
    BusLin1 = 2,
    BusLin2 = 3,
    BusFlexRay1 = 4,
    BusAll = 5,      // the mixed-bus interface
    BusCanFd1 = 6,
    BusCanFd2 = 7,
};

// First byte of every device frame: kind in bits 7-3, three flag bits below.
struct DeviceFrameHeader
{
    enum Kind : quint8 {
        Can1 = 0x50,
        Can2 = 0x58,
        CanFd1 = 0xD0,
        CanFd2 = 0xD8,
        IsoTp1 = 0xC0,
        IsoTp2 = 0xC8,
        Lin1 = 0xB0,
        Lin2 = 0xB8,
        FlexRay = 0xE0,
        AllBuses = 0xF0,
        DeviceCommand = 0x08,
        Upgrade = 0x78,
    };
    enum Bits : quint8 {
        KindMask = 0xF8,
        ChannelCommand = 0x04, // the byte after the header is an operation code
        Transmit = 0x02,       // sent by this program
        TimeStamp = 0x01,      // a 2-byte time stamp closes the frame
    };
    static quint8 kind(quint8 header) { return header & KindMask; }
};

struct BusTableRow
{
    quint8 header;
    quint8 mask;
    qint32 busId;
    QString name;
};

// Header byte to bus. Order matters: every lookup takes the first match.
const QVector<BusTableRow> &busTable();

class XBusFrame
{
public:
    // Bits of the bus byte below the bus nibble.
    enum BusByteBits : quint8 {
        ValidBit = 0x08,
        TimeStampBit = 0x04,
        TransmitBit = 0x02,
        CommandBit = 0x01,
    };
    enum Triggering : quint8 {
        EventTriggered = 0,
        TimeTriggered = 1,
        CanDataFrame = 1,
        CanRemoteFrame = 3,
    };

    // A frame to be filled and sent; never valid on its own.
    explicit XBusFrame(int busId = BusCan1);
    // A complete frame; invalid for a bus without a bus-table row or the
    // mixed-bus interface.
    XBusFrame(int busId, bool response, quint32 id, const QByteArray &data);
    // A CAN 1/2 or LIN 1/2 frame from bus bytes that carry no device header.
    XBusFrame(int busId, bool hasTimeStamp, bool response, bool withStatus, bool withChecksum,
              const QByteArray &busBytes);
    // From a device frame. With headerOnly only the kind is classified
    // (commands, ISO-TP and upgrade frames are still decoded as far as the
    // link needs them). Truncated input gives an invalid frame.
    XBusFrame(const QByteArray &pdu, bool headerOnly);
    virtual ~XBusFrame();

    // Reads a received device frame into this frame's bus-frame part, as
    // XBusFrame(pdu, false) reads it, with the payload kept in pdu's own
    // buffer where nothing else holds that buffer: the receive path then
    // copies no payload. pdu is left holding the frame's payload (the same
    // bytes as data()) when the frame is valid and carries one; otherwise,
    // or when the buffer is shared, pdu stays as it was and the payload is a
    // copy.
    void readReceived(QByteArray &pdu);

    XBusFrame(const XBusFrame &) = default;
    XBusFrame &operator=(const XBusFrame &) = default;

    quint8 header() const { return m_header; }
    // The device header kind alone; bus byte and fields stay as they are
    // (a log reader keeps a CAN FD object's own header on a CAN bus).
    void setHeader(quint8 header) { m_header = header; }
    int busId() const { return m_busByte >> 4; }
    quint8 busByte() const { return m_busByte; }

    bool isTx() const { return m_busByte & TransmitBit; }
    void setTx(bool tx);
    bool isValid() const { return m_busByte & ValidBit; }
    bool hasTimeStamp() const { return m_busByte & TimeStampBit; }
    bool isCommand() const { return m_busByte & CommandBit; }
    bool isFd() const { return m_flags & 0x80; }
    void setFd(bool fd);

    bool isCan() const { return (m_header & 0x70) == 0x50 || (m_header & 0xF7) == 0xD0; }
    bool isLin() const { return (m_header & 0xF7) == 0xB0; }
    bool isFlexRay() const { return m_header == DeviceFrameHeader::FlexRay; }
    bool isIsoTp() const { return (m_header & 0xF7) == 0xC0; }

    quint32 id() const;
    void setId(quint32 id);

    QByteArray data() const { return m_data; }
    const QByteArray &dataRef() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    int dataLength() const { return m_data.size(); }
    void resizeData(int n);
    void setDlc(int dlc);

    quint8 flags() const { return m_flags; }
    void setFlags(quint8 flags) { m_flags = flags; }
    // CAN: the identifier is in its 29-bit form, whatever its value: a
    // 29-bit 0x123 is another frame than the 11-bit 0x123.
    bool isExtended() const { return m_flags & 0x01; }
    void setExtended(bool extended);
    // CAN: a remote frame, which asks for the bytes of its identifier. It
    // carries no bytes; its data are zeros of the length its DLC stands for.
    bool isRemote() const { return isCan() && m_triggering == CanRemoteFrame; }
    void setRemote(quint8 dlc);
    quint8 remoteDlc() const;
    // Command frames: the operation code.
    quint8 operationCode() const { return m_flags; }
    quint8 linChecksumByte() const { return m_linChecksum; }

    quint8 status() const { return m_status; }
    void setStatus(quint8 status) { m_status = status; }
    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 timestamp) { m_timestamp = timestamp; }
    quint8 triggering() const { return m_triggering; }
    void setTriggering(quint8 triggering) { m_triggering = triggering; }
    bool autoDelete() const { return m_autoDelete; }
    void setAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }

    // FlexRay: flags in the low byte, the next byte high (0 for FlexRay).
    quint16 frameWord() const { return quint16(m_flags | (m_linChecksum << 8)); }
    void setFrameWord(quint16 word);
    // FlexRay: a null frame, sent in its slot without valid payload (the
    // payload-valid bit 0x20 of the flags is clear).
    bool isNullFrame() const { return busId() == BusFlexRay1 && !(m_flags & 0x20); }
    quint16 slotId() const { return m_slotId; }
    quint8 baseCycle() const { return cycleByte(0); }
    void setBaseCycle(quint8 cycle) { setCycleByte(0, cycle); }
    quint8 repetition() const { return cycleByte(1); }
    void setRepetition(quint8 repetition) { setCycleByte(1, repetition); }
    quint8 cycleCount() const { return cycleByte(2); }
    void setCycleCount(quint8 count) { setCycleByte(2, count); }
    // Bit 1 channel A, bit 0 channel B.
    quint8 channelBits() const { return cycleByte(3); }
    void setChannelBits(quint8 bits) { setCycleByte(3, bits); }

    // busName() of the bus id; a name that names no bus gives bus id 15.
    QString channelName() const;
    void setChannelName(const QString &name);
    // The channels a frame of that bus may be moved to.
    static QStringList compatibleChannelNames(int busId);

    QString frameTypeName() const;
    void setFrameTypeName(const QString &name);
    QString flexRayChannelName() const;
    void setFlexRayChannelName(const QString &name);
    QString flexRayFrameKindName() const;
    void setFlexRayFrameKindName(const QString &name);
    QString triggeringName() const;
    void setTriggeringName(const QString &name);
    QString errorText() const;

    // [protected id][data][checksum]; a checksum of 0 is computed.
    QByteArray linFrameBytes(const QByteArray &data, quint8 checksum) const;

    int bitStreamLength() const;
    qint64 transmitTimeNs(quint32 bitRate, int bitCount = 0) const;

protected:
    // Where a frame's payload lies in the bytes it is read from, for a read
    // that leaves it there; pos -1 when no payload was read.
    struct PayloadPlace
    {
        int pos = -1;
        int length = 0;
    };

    void setValid(bool valid);
    void setBus(int busId);
    void applyBusDefaults();
    // With inPlace the payload is not copied but its place noted there.
    int decodeCanBytes(const QByteArray &bytes, int pos, bool withStatus,
                       PayloadPlace *inPlace = nullptr);
    int decodeLinBytes(const QByteArray &bytes, int pos, bool withStatus, bool withChecksum,
                       PayloadPlace *inPlace = nullptr);
    int decodeFlexRayBytes(const QByteArray &bytes, int pos, bool withStatus,
                           PayloadPlace *inPlace = nullptr);

private:
    void parse(const QByteArray &pdu, bool headerOnly, PayloadPlace *inPlace);
    void takePayload(const QByteArray &bytes, int pos, int length, PayloadPlace *inPlace);
    quint8 cycleByte(int index) const { return quint8(m_canId >> (8 * index)); }
    void setCycleByte(int index, quint8 value);
    int readTrailer(const QByteArray &bytes, int pos, bool withChecksum, bool withStatus);

    // Ordered for size: every trace row keeps a frame.
    quint8 m_header = 0;
    quint8 m_busByte = 0;
    quint8 m_flags = 0;
    quint8 m_linChecksum = 0;
    quint16 m_slotId = 0;
    quint8 m_triggering = 0;
    quint8 m_status = 0;
    // CAN identifier, or the FlexRay cycle fields as bytes 0-3.
    quint32 m_canId = 0;
    bool m_autoDelete = false;
    QByteArray m_data;
    qint64 m_timestamp = 0;
};

int busIdFromHeader(quint8 header);
quint8 headerFromBusId(int bus);
QString busName(int bus);
int busIdFromName(const QString &name);
QStringList busNames();
QStringList canBusNames();
QStringList linBusNames();
QStringList frameTypeNames(int bus);
QStringList dataLengthNames(bool fd);
QStringList flexRayChannelNames();
QStringList triggeringNames();
QStringList flexRayFrameKindNames();
QList<int> flexRayRepetitionValues();
QStringList configuredFrameKindNames();
QString canErrorName(quint8 status);
bool isErrorText(const QString &text);

quint8 dlcToLength(quint8 dlc);
quint8 lengthToDlc(quint8 length);

quint8 linProtectedId(quint8 id);
quint8 linChecksum(const QByteArray &data, quint8 id, bool idIsProtected);

// CAN identifiers take their 29-bit form when extended is set or the value
// needs it; dataFrame 1 is a data frame, anything else a remote frame.
QByteArray buildIdBytes(quint32 id, int bus, int dataFrame, bool extended = false);
QByteArray buildHeader(quint32 id, int bus, bool fd, quint8 kindOffset, bool response,
                       int dataFrame, bool extended = false);
QByteArray buildFlexRayPdu(quint16 frameBits, quint16 slotId, quint8 baseCycle, quint8 repetition,
                           quint8 channel, quint8 triggering, const QByteArray &data);

// Doubles every 0xFF and closes the frame with FF 00. The closing pair can
// also appear inside (a payload FF 00 escapes to FF FF 00), so a reader must
// unescape sequentially, never search for FF 00.
QByteArray escapePdu(const QByteArray &pdu);
// The escaped form of head followed by payload, built in one pass.
QByteArray escapePdu(const QByteArray &head, const QByteArray &payload);
