/*
 * Turns device frames into XBusFrame objects and builds the bytes of frames to send, for CAN, LIN
 * and FlexRay. A received frame goes through parse(), which classifies the header byte, copies its
 * flag bits into the bus byte and hands the rest to the decoder of that bus; the decoder sizes the
 * payload and lets readTrailer() take the closing fields. For sending, buildHeader() or
 * buildFlexRayPdu() makes the leading bytes and escapePdu() the escaped form. Bus ids, names and
 * header bytes are all looked up in busTable(). Several members are shared between buses, so the
 * kind in m_header decides what they mean.
 */
#include "xbusframe.h"

#include "devicelog.h"
#include "receivedbusframe.h"

#include <cstring>
#include <utility>

namespace {

// The position counts: frameTypeName() takes entry 1 for an FD frame and entry 0 otherwise.
const QStringList &canFrameTypes()
{
    static const QStringList names{QStringLiteral("CAN STD"), QStringLiteral("CAN FD")};
    return names;
}

const QStringList &linFrameTypes()
{
    static const QStringList names{QStringLiteral("LIN STD")};
    return names;
}

// The position is the bit number in the LIN status byte, so errorText() depends on this order and
// on there being eight entries.
const QStringList &linErrorNames()
{
    static const QStringList names{
        QStringLiteral("SlaveNotResponding"), QStringLiteral("TframeError"),
        QStringLiteral("ChecksumError"),      QStringLiteral("ParityError"),
        QStringLiteral("SyncError"),          QStringLiteral("LoopBackError"),
        QStringLiteral("ReceiveFramingError"), QStringLiteral("RxBuffOverflow")};
    return names;
}

// Payload bytes by DLC. Up to 8 the two are equal; the codes above stand for the longer CAN FD
// sizes, so DLC 9 is 12 bytes.
const quint8 kDlcLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// Tests bits 11 to 28 only: 0x7FF fits the 11-bit form, 0x800 does not. Bits above the 29-bit
// range are ignored.
bool isStandardId(quint32 id)
{
    return (id & 0x1FFFF800u) == 0;
}

// Highest bit first, as CAN sends them: value 5 with count 4 appends 0101. Bits of value above
// count are dropped.
void appendBits(QString &bits, quint32 value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bits.append((value >> i) & 1 ? QLatin1Char('1') : QLatin1Char('0'));
}

// The CRC-15 of classic CAN, one bit at a time over the unstuffed bits. The incoming bit is
// compared with the register's top bit before the shift; if they differ, the polynomial is
// applied. A single 1 from the zero start gives 0x4599.
quint16 canCrc15(const QString &bits)
{
    quint16 crc = 0;
    for (QChar bit : bits) {
        const bool next = (bit == QLatin1Char('1')) != bool(crc & 0x4000);
        crc = quint16((crc << 1) & 0x7FFF);
        if (next)
            crc ^= 0x4599;
    }
    return crc;
}

QString stuffBits(const QString &bits)
{
    QString stuffed;
    stuffed.reserve(bits.size() + bits.size() / 4);
    // A null QChar equals neither 0 nor 1, so the first bit starts a run of one.
    QChar last;
    int run = 0;
    for (QChar bit : bits) {
        stuffed.append(bit);
        run = (bit == last) ? run + 1 : 1;
        last = bit;
        if (run == 5) {
            const QChar inserted = bit == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
            stuffed.append(inserted);
            // The inserted bit counts as the first of the next run. 0000011111 therefore becomes
            // 000001111101: the stuffed 1 and the next four ones make another run of five.
            last = inserted;
            run = 1;
        }
    }
    return stuffed;
}

} // namespace

// The CAN rows mask out bit 7, so a CAN FD header resolves to the plain CAN channel: 0xD0 & 0x78
// is 0x50, which is BusCan1. In the other direction BusCanFd1 finds the 0xD0 row before the 0xC0
// row. The name lists further down take rows 0 to 5 by position, so rows must not be moved or
// inserted there.
const QVector<BusTableRow> &busTable()
{
    static const QVector<BusTableRow> table{
        {0x50, 0x78, BusCan1, QStringLiteral("CAN 1")},
        {0x58, 0x78, BusCan2, QStringLiteral("CAN 2")},
        {0xB0, 0xF8, BusLin1, QStringLiteral("LIN 1")},
        {0xB8, 0xF8, BusLin2, QStringLiteral("LIN 2")},
        {0xE0, 0xF8, BusFlexRay1, QStringLiteral("FlexRay 1")},
        {0xF0, 0xF8, BusAll, QStringLiteral("ALL")},
        {0xD0, 0xF8, BusCanFd1, QStringLiteral("CANFD 1")},
        {0xD8, 0xF8, BusCanFd2, QStringLiteral("CANFD 2")},
        {0xC0, 0xF8, BusCanFd1, QStringLiteral("CANFD 1")},
        {0xC8, 0xF8, BusCanFd2, QStringLiteral("CANFD 2")},
    };
    return table;
}

// --- XBusFrame ------------------------------------------------------------------

XBusFrame::XBusFrame(int busId)
{
    m_header = headerFromBusId(busId);
    // The valid bit stays clear.
    m_busByte = quint8((busId << 4) | TransmitBit);
    applyBusDefaults();
}

XBusFrame::XBusFrame(int busId, bool response, quint32 id, const QByteArray &data)
{
    setBus(busId);
    m_header = headerFromBusId(busId);
    // A bus id without a table row ends here, with the frame still invalid.
    if (m_header == 0)
        return;
    if (!response)
        m_busByte |= TransmitBit;
    // Must come before the fields are stored: for FlexRay the defaults overwrite the flags and
    // reset the slot id.
    applyBusDefaults();
    switch (m_header) {
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::Can2:
    case DeviceFrameHeader::CanFd1:
    case DeviceFrameHeader::CanFd2:
        m_canId = id;
        break;
    case DeviceFrameHeader::Lin1:
    case DeviceFrameHeader::Lin2:
        // Only the six identifier bits are stored; linFrameBytes() works out the parity bits when
        // the frame is written.
        m_flags = quint8((m_flags & 0xC0) | (id & 0x3F));
        break;
    case DeviceFrameHeader::FlexRay:
        m_slotId = quint16(id);
        break;
    default:
        // The mixed-bus interface has a header but no frame layout of its own, so the frame stays
        // invalid.
        return;
    }
    m_data = data;
    setValid(true);
}

XBusFrame::XBusFrame(int busId, bool hasTimeStamp, bool response, bool withStatus,
                     bool withChecksum, const QByteArray &busBytes)
{
    setBus(busId);
    m_header = headerFromBusId(busId);
    // Has to be set before decoding, because the decoders ask hasTimeStamp() how many bytes at the
    // end are not payload.
    if (hasTimeStamp)
        m_busByte |= TimeStampBit;
    if (!response)
        m_busByte |= TransmitBit;
    applyBusDefaults();
    // Stays -1 for a bus that is neither CAN 1/2 nor LIN 1/2, which leaves the frame invalid.
    int result = -1;
    if (m_header == DeviceFrameHeader::Can1 || m_header == DeviceFrameHeader::Can2) {
        result = decodeCanBytes(busBytes, 0, withStatus);
        if (result == 0)
            setFd(false);
    } else if (m_header == DeviceFrameHeader::Lin1 || m_header == DeviceFrameHeader::Lin2) {
        result = decodeLinBytes(busBytes, 0, withStatus, withChecksum);
    }
    setValid(result == 0);
}

XBusFrame::XBusFrame(const QByteArray &pdu, bool headerOnly)
{
    parse(pdu, headerOnly, nullptr);
}

void XBusFrame::readReceived(QByteArray &pdu)
{
    // Parsing an empty array returns at once, so this assigns a frame with its initial field
    // values. The qualified call replaces the XBusFrame part only and leaves the fields of a
    // derived class alone.
    XBusFrame::operator=(XBusFrame(QByteArray(), true));
    // A buffer someone else holds must keep its bytes: the payload is copied.
    if (!pdu.isDetached()) {
        parse(pdu, false, nullptr);
        return;
    }
    PayloadPlace at;
    parse(pdu, false, &at);
    // No place was noted: a remote frame, an ISO-TP or upgrade frame, or input that failed before
    // its payload. pdu stays as it is.
    if (at.pos < 0)
        return;
    if (!isValid()) {
        // An invalid frame keeps the bytes it read as a copy would, and the
        // device frame stays whole.
        m_data = pdu.mid(at.pos, at.length);
        return;
    }
    // The payload moves to the front of the buffer it arrived in; the bytes
    // before and after it are read already.
    char *bytes = pdu.data();
    // Source and target can overlap, which memcpy does not allow: 64 payload bytes of an 11-bit
    // CAN FD frame move from offset 3 to 0.
    std::memmove(bytes, bytes + at.pos, size_t(at.length));
    pdu.resize(at.length);
    // Both arrays now share one buffer through Qt's implicit sharing; a later write through either
    // one detaches it first.
    m_data = pdu;
}

// Each return before setValid(true) leaves the frame invalid. What was read up to there, such as
// the kind and the bus, remains set.
void XBusFrame::parse(const QByteArray &pdu, bool headerOnly, PayloadPlace *inPlace)
{
    if (pdu.isEmpty())
        return;
    const quint8 first = quint8(pdu.at(0));
    m_header = DeviceFrameHeader::kind(first);
    switch (m_header) {
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::CanFd1:
    case DeviceFrameHeader::IsoTp1:
        setBus(BusCan1);
        break;
    case DeviceFrameHeader::Can2:
    case DeviceFrameHeader::CanFd2:
    case DeviceFrameHeader::IsoTp2:
        setBus(BusCan2);
        break;
    case DeviceFrameHeader::Lin1:
        setBus(BusLin1);
        break;
    case DeviceFrameHeader::Lin2:
        setBus(BusLin2);
        break;
    case DeviceFrameHeader::FlexRay:
        setBus(BusFlexRay1);
        break;
    case DeviceFrameHeader::DeviceCommand:
    case DeviceFrameHeader::Upgrade:
        break;
    default:
        return;
    }
    // The flags sit on other bits in the header than in the bus byte, so they are moved one by
    // one. Header 0x53 is CAN 1 with Transmit and TimeStamp and gives bus byte 0x06, or 0x0E once
    // the frame is valid.
    if (first & DeviceFrameHeader::ChannelCommand)
        m_busByte |= CommandBit;
    if (first & DeviceFrameHeader::Transmit)
        m_busByte |= TransmitBit;
    if (first & DeviceFrameHeader::TimeStamp)
        m_busByte |= TimeStampBit;

    // Commands are decoded before the headerOnly test, so they are complete in both modes. The
    // byte after the header is the operation code, kept in m_flags.
    if (m_header == DeviceFrameHeader::DeviceCommand || isCommand()) {
        if (pdu.size() < 2)
            return;
        m_flags = quint8(pdu.at(1));
        // Header and operation code take two bytes, a time stamp two more: a 10-byte command with
        // a stamp has 6 payload bytes. The stamp is left out of the payload and not read.
        const int length = pdu.size() - 2 - (hasTimeStamp() ? 2 : 0);
        if (length < 0)
            return;
        takePayload(pdu, 2, length, inPlace);
        setValid(true);
        return;
    }
    // These are only classified; they count as valid but get no payload here.
    if (isIsoTp() || m_header == DeviceFrameHeader::Upgrade) {
        setValid(true);
        return;
    }
    // A plain bus frame read this way has its kind, bus and flag bits but is not marked valid.
    if (headerOnly)
        return;

    applyBusDefaults();
    int result = -1;
    switch (m_header) {
    case DeviceFrameHeader::CanFd1:
    case DeviceFrameHeader::CanFd2:
        // Set after applyBusDefaults(), which clears the FD bit, and before decodeCanBytes(),
        // which uses it to refuse remote frames.
        m_flags |= 0x80;
        Q_FALLTHROUGH();
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::Can2:
        result = decodeCanBytes(pdu, 1, true, inPlace);
        break;
    case DeviceFrameHeader::Lin1:
    case DeviceFrameHeader::Lin2:
        result = decodeLinBytes(pdu, 1, true, true, inPlace);
        break;
    case DeviceFrameHeader::FlexRay:
        result = decodeFlexRayBytes(pdu, 1, true, inPlace);
        break;
    default:
        break;
    }
    setValid(result == 0);
}

XBusFrame::~XBusFrame() = default;

void XBusFrame::setTx(bool tx)
{
    m_busByte = tx ? quint8(m_busByte | TransmitBit) : quint8(m_busByte & ~TransmitBit);
}

void XBusFrame::setFd(bool fd)
{
    m_flags = fd ? quint8(m_flags | 0x80) : quint8(m_flags & 0x7F);
}

void XBusFrame::setExtended(bool extended)
{
    // Other buses keep their own use of the flags.
    if (!isCan())
        return;
    m_flags = extended ? quint8(m_flags | 0x01) : quint8(m_flags & 0xFE);
}

// The data become zeros of the length the DLC stands for, so the DLC needs no field of its own:
// DLC 9 gives 12 zeros, and remoteDlc() turns 12 back into 9. Values above 15 count as 15.
void XBusFrame::setRemote(quint8 dlc)
{
    m_triggering = CanRemoteFrame;
    m_data = QByteArray(dlcToLength(quint8(qMin<int>(dlc, 15))), '\0');
}

quint8 XBusFrame::remoteDlc() const
{
    // The cap at 64 comes before the cast to a byte, which would turn a size of 256 into 0.
    return lengthToDlc(quint8(qMin(m_data.size(), 64)));
}

void XBusFrame::setValid(bool valid)
{
    m_busByte = valid ? quint8(m_busByte | ValidBit) : quint8(m_busByte & ~ValidBit);
}

// Changes the upper four bits only and keeps the flag bits. m_header is not touched, and isCan(),
// isLin() and isFlexRay() go by that, not by the bus id.
void XBusFrame::setBus(int busId)
{
    m_busByte = quint8((m_busByte & 0x0F) | ((busId & 0x0F) << 4));
}

QString XBusFrame::channelName() const
{
    return busName(busId());
}

void XBusFrame::setChannelName(const QString &name)
{
    // The lookup's -1 cut to four bits.
    setBus(busIdFromName(name));
}

QStringList XBusFrame::compatibleChannelNames(int busId)
{
    switch (busId) {
    case BusCan1:
    case BusCan2:
        return canBusNames();
    case BusLin1:
    case BusLin2:
        return linBusNames();
    default:
        return busNames();
    }
}

void XBusFrame::applyBusDefaults()
{
    if (isCan()) {
        // Has the same value as CanDataFrame, so a new CAN frame is a data frame.
        m_triggering = TimeTriggered;
        setFd(false);
    } else if (isFlexRay()) {
        // Bit 0x20 marks the payload as valid; without it isNullFrame() would be true for a new
        // frame.
        setFrameWord(0x0020);
        m_slotId = 0;
        setBaseCycle(0);
        setRepetition(0);
        // Channel A alone.
        setChannelBits(2);
        m_triggering = EventTriggered;
    }
}

quint32 XBusFrame::id() const
{
    if (isCan())
        return m_canId;
    if (isLin())
        return m_flags & 0x3F;
    if (isFlexRay())
        return m_slotId;
    return 0;
}

// For LIN the parity bits are computed and stored along with the identifier; id() masks them off
// again. For CAN the extended flag is not changed, so a caller who needs the 29-bit form for a
// small value sets it separately.
void XBusFrame::setId(quint32 id)
{
    if (isCan())
        m_canId = id;
    else if (isLin())
        m_flags = linProtectedId(quint8(id));
    else if (isFlexRay())
        m_slotId = quint16(id);
}

void XBusFrame::resizeData(int n)
{
    const int old = m_data.size();
    m_data.resize(qMax(0, n));
    // QByteArray::resize() leaves added bytes uninitialized, so they are zeroed here. A negative n
    // empties the data.
    if (n > old)
        std::fill(m_data.begin() + old, m_data.end(), '\0');
}

// Takes a DLC, not a byte count: 9 gives 12 bytes. Existing bytes that still fit are kept.
void XBusFrame::setDlc(int dlc)
{
    resizeData(dlcToLength(quint8(dlc)));
}

// The high byte goes into the member that holds the checksum on LIN.
void XBusFrame::setFrameWord(quint16 word)
{
    m_flags = quint8(word & 0xFF);
    m_linChecksum = quint8(word >> 8);
}

// Replaces one byte of m_canId and keeps the other three: with 0x02000000 stored, index 1 and
// value 4 give 0x02000400. index must be 0 to 3, as a shift by 32 is undefined.
void XBusFrame::setCycleByte(int index, quint8 value)
{
    const int shift = 8 * index;
    m_canId = (m_canId & ~(0xFFu << shift)) | (quint32(value) << shift);
}

QString XBusFrame::frameTypeName() const
{
    switch (busId()) {
    case BusCan1:
    case BusCan2:
        return canFrameTypes().at(isFd() ? 1 : 0);
    case BusLin1:
    case BusLin2:
        return linFrameTypes().at(0);
    case BusFlexRay1:
        return isNullFrame() ? QStringLiteral("Null Frame") : QStringLiteral("Raw Frame");
    default:
        return QString();
    }
}

void XBusFrame::setFrameTypeName(const QString &name)
{
    if (isCan())
        setFd(canFrameTypes().indexOf(name) != 0);
}

QString XBusFrame::flexRayChannelName() const
{
    if (!isFlexRay())
        return QString();
    QString name;
    if (channelBits() & 0x02)
        name += QLatin1Char('A');
    if (channelBits() & 0x01)
        name += QLatin1Char('B');
    return name;
}

void XBusFrame::setFlexRayChannelName(const QString &name)
{
    quint8 bits = 0;
    if (name.contains(QLatin1Char('A')))
        bits |= 0x02;
    if (name.contains(QLatin1Char('B')))
        bits |= 0x01;
    setChannelBits(bits);
}

QString XBusFrame::flexRayFrameKindName() const
{
    // Tested first because a startup frame has the sync bit set too and would otherwise read as
    // Sync.
    if (m_flags & 0x08)
        return QStringLiteral("Startup");
    if (m_flags & 0x10)
        return QStringLiteral("Sync");
    return QStringLiteral("None");
}

void XBusFrame::setFlexRayFrameKindName(const QString &name)
{
    if (name == QLatin1String("Startup")) {
        m_flags |= 0x18; // a startup frame is also a sync frame
        return;
    }
    m_flags &= quint8(~0x18);
    if (name == QLatin1String("Sync"))
        m_flags |= 0x10;
}

QString XBusFrame::triggeringName() const
{
    const QStringList names = triggeringNames();
    // A CAN remote frame has the value 3, which lies beyond the two names and gives an empty
    // string.
    return m_triggering < names.size() ? names.at(m_triggering) : QString();
}

void XBusFrame::setTriggeringName(const QString &name)
{
    m_triggering = name == QLatin1String("Event Triggered") ? EventTriggered : TimeTriggered;
}

// The LIN status is a set of bits, so several errors can be named at once: 0x05 gives
// SlaveNotResponding|ChecksumError. For other buses the status is one code.
QString XBusFrame::errorText() const
{
    if (!isLin())
        return canErrorName(m_status);
    QStringList names;
    for (int bit = 0; bit < 8; ++bit) {
        if (m_status & (1 << bit))
            names << linErrorNames().at(bit);
    }
    return names.isEmpty() ? QStringLiteral("Success") : names.join(QLatin1Char('|'));
}

// Sends the data passed in, not the frame's own; only the identifier comes from the frame, with
// its parity computed afresh.
QByteArray XBusFrame::linFrameBytes(const QByteArray &data, quint8 checksum) const
{
    const quint8 pid = linProtectedId(m_flags & 0x3F);
    QByteArray bytes;
    bytes.reserve(data.size() + 2);
    bytes.append(char(pid));
    bytes.append(data);
    bytes.append(char(checksum == 0 ? linChecksum(data, pid, true) : checksum));
    return bytes;
}

// Builds the frame as a string of bits, from the start bit to the CRC, and counts them after
// stuffing. An 11-bit frame without data has 1 + 11 + 3 + 4 + 15 = 34 bits before stuffing, so its
// total is at least 47.
int XBusFrame::bitStreamLength() const
{
    QString bits(QStringLiteral("0"));
    if (!isExtended() && isStandardId(m_canId)) {
        appendBits(bits, m_canId, 11);
        bits += QLatin1String("000");
    } else {
        appendBits(bits, m_canId >> 18, 11);
        // The two recessive bits between the identifier halves mark the 29-bit format.
        bits += QLatin1String("11");
        appendBits(bits, m_canId & 0x3FFFF, 18);
        bits += QLatin1String("000");
    }
    appendBits(bits, lengthToDlc(quint8(qMin(m_data.size(), 255))), 4);
    for (char byte : m_data)
        appendBits(bits, quint8(byte), 8);
    // The CRC covers all bits so far, without stuffing. Stuffing follows in the next step and
    // includes the CRC itself.
    appendBits(bits, canCrc15(bits), 15);
    return stuffBits(bits).size() + 13; // delimiters, ACK, end of frame, intermission
}

qint64 XBusFrame::transmitTimeNs(quint32 bitRate, int bitCount) const
{
    if (bitRate == 0)
        return 0;
    if (bitCount == 0)
        bitCount = bitStreamLength();
    // The three intermission bits are not counted. The time of one bit is worked out first, in
    // whole nanoseconds: at 500000 bit/s it is 2000, so 47 bits take 44 * 2000 = 88000 ns.
    return qint64(1000000000u / bitRate) * (bitCount - 3);
}

// Reads the fields that close a received frame: the LIN checksum, the status
// byte and the time stamp, each when present. pos is where they start.
void XBusFrame::takePayload(const QByteArray &bytes, int pos, int length, PayloadPlace *inPlace)
{
    // With a place to fill in, m_data is left alone; readReceived() moves the bytes once parsing
    // is done.
    if (inPlace) {
        inPlace->pos = pos;
        inPlace->length = length;
        return;
    }
    m_data = bytes.mid(pos, length);
}

// Does no range check: the decoders size the payload so that exactly these fields remain after it.
// The order is checksum, status, time stamp. The result is 0, which the decoders pass on as their
// success value.
int XBusFrame::readTrailer(const QByteArray &bytes, int pos, bool withChecksum, bool withStatus)
{
    if (withChecksum)
        m_linChecksum = quint8(bytes.at(pos++));
    if (withStatus)
        m_status = quint8(bytes.at(pos++));
    if (hasTimeStamp()) {
        // High byte first: 0x12 0x34 is 0x1234.
        m_timestamp = (quint8(bytes.at(pos)) << 8) | quint8(bytes.at(pos + 1));
    }
    return 0;
}

// Bit 7 of the first byte selects the 29-bit form and bit 5 marks a remote frame; the low bits
// begin the identifier. 01 23 is the 11-bit 0x123, while 81 23 45 67 is the 29-bit 0x01234567.
// Returns 0 on success and -1 on malformed input.
int XBusFrame::decodeCanBytes(const QByteArray &bytes, int pos, bool withStatus,
                              PayloadPlace *inPlace)
{
    const int size = bytes.size();
    if (pos >= size)
        return -1;
    const quint8 b = quint8(bytes.at(pos));
    // Bit 0 takes the extended mark; the other flags, FD among them, are kept.
    m_flags = quint8((m_flags & 0xFE) | (b >> 7));
    if (b & 0x80) {
        if (size <= 4 || pos + 4 > size) {
            qCDebug(lcDevice, "extended frame with size invalid");
            return -1;
        }
        m_canId = quint32(b & 0x1F) << 24 | quint32(quint8(bytes.at(pos + 1))) << 16
                  | quint32(quint8(bytes.at(pos + 2))) << 8 | quint8(bytes.at(pos + 3));
        pos += 4;
    } else {
        if (pos + 2 > size)
            return -1;
        m_canId = quint32(b & 0x07) << 8 | quint8(bytes.at(pos + 1));
        pos += 2;
    }
    m_triggering = CanDataFrame;
    // What remains after the closing fields. A 12-byte device frame with an 11-bit identifier,
    // status and stamp has 12 - 3 - 1 - 2 = 6 payload bytes. Negative means the input was cut
    // short.
    const int n = size - pos - (withStatus ? 1 : 0) - (hasTimeStamp() ? 2 : 0);
    if (b & 0x20) {
        // A remote frame carries one byte, its DLC, and no data. Classic CAN
        // only: an FD kind with the mark is no frame.
        m_triggering = CanRemoteFrame;
        if (n != 1 || isFd() || quint8(bytes.at(pos)) > 15) {
            qCDebug(lcDevice, "frame is not data frame");
            return -1;
        }
        setRemote(quint8(bytes.at(pos)));
        return readTrailer(bytes, pos + 1, false, withStatus);
    }
    if (n < 0)
        return -1;
    takePayload(bytes, pos, n, inPlace);
    return readTrailer(bytes, pos + n, false, withStatus);
}

// Layout: protected identifier, data, then the closing fields. The identifier byte is stored as
// received, parity bits included; neither parity nor checksum is verified here.
int XBusFrame::decodeLinBytes(const QByteArray &bytes, int pos, bool withStatus, bool withChecksum,
                              PayloadPlace *inPlace)
{
    const int size = bytes.size();
    if (pos >= size)
        return -1;
    m_flags = quint8(bytes.at(pos));
    const int n = size - (pos + 1) - (withChecksum ? 1 : 0) - (withStatus ? 1 : 0)
                  - (hasTimeStamp() ? 2 : 0);
    if (n < 0)
        return -1;
    takePayload(bytes, pos + 1, n, inPlace);
    return readTrailer(bytes, pos + 1 + n, withChecksum, withStatus);
}

// Five bytes come before the payload. The first holds the flags in its upper five bits and the top
// of the slot id in the lower three: 21 05 gives flags 0x20 and slot 0x105. The channel bits and
// cycle count follow; the fifth byte is skipped.
int XBusFrame::decodeFlexRayBytes(const QByteArray &bytes, int pos, bool withStatus,
                                  PayloadPlace *inPlace)
{
    const int size = bytes.size();
    if (pos >= size || pos + 5 > size)
        return -1;
    const quint8 b0 = quint8(bytes.at(pos));
    setFrameWord(b0 & 0xF8);
    m_slotId = quint16((b0 & 0x07) << 8 | quint8(bytes.at(pos + 1)));
    setChannelBits(quint8(bytes.at(pos + 2)) & 0x03);
    setBaseCycle(0);
    setRepetition(0);
    setCycleCount(quint8(bytes.at(pos + 3)));
    pos += 5;
    const int n = size - pos - (withStatus ? 1 : 0) - (hasTimeStamp() ? 2 : 0);
    if (n < 0)
        return -1;
    takePayload(bytes, pos, n, inPlace);
    return readTrailer(bytes, pos + n, false, withStatus);
}

// --- free functions ---------------------------------------------------------------

int busIdFromHeader(quint8 header)
{
    // The masks drop the three flag bits, so 0xD3 still finds CAN 1. Kinds outside the table, such
    // as device commands, give -1.
    for (const BusTableRow &row : busTable()) {
        if ((header & row.mask) == row.header)
            return row.busId;
    }
    return -1;
}

quint8 headerFromBusId(int bus)
{
    for (const BusTableRow &row : busTable()) {
        if (row.busId == bus)
            return row.header;
    }
    // No row has header 0, so callers can test for it as "no such bus".
    return 0;
}

QString busName(int bus)
{
    for (const BusTableRow &row : busTable()) {
        if (row.busId == bus)
            return row.name;
    }
    return QString();
}

int busIdFromName(const QString &name)
{
    for (const BusTableRow &row : busTable()) {
        if (row.name == name)
            return row.busId;
    }
    return -1;
}

QStringList busNames()
{
    // Rows 0 to 5 only; the later rows name the CAN FD kinds.
    QStringList names;
    for (int row = 0; row <= 5; ++row)
        names << busTable().at(row).name;
    return names;
}

QStringList canBusNames()
{
    return {busTable().at(0).name, busTable().at(1).name};
}

QStringList linBusNames()
{
    return {busTable().at(2).name, busTable().at(3).name};
}

QStringList frameTypeNames(int bus)
{
    return (bus == BusCan1 || bus == BusCan2) ? canFrameTypes() : linFrameTypes();
}

// The position in the list is the DLC, so an index can go straight to setDlc().
QStringList dataLengthNames(bool fd)
{
    QStringList names;
    const int last = fd ? 15 : 8;
    for (int dlc = 0; dlc <= last; ++dlc)
        names << QString::number(dlcToLength(quint8(dlc)));
    return names;
}

QStringList flexRayChannelNames()
{
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")};
}

// The order must follow the values of EventTriggered and TimeTriggered, since triggeringName()
// uses them as an index.
QStringList triggeringNames()
{
    return {QStringLiteral("Event Triggered"), QStringLiteral("Time Triggered")};
}

QStringList flexRayFrameKindNames()
{
    return {QStringLiteral("None"), QStringLiteral("Sync"), QStringLiteral("Startup")};
}

QList<int> flexRayRepetitionValues()
{
    return {1, 2, 4, 8, 16, 32, 64};
}

QStringList configuredFrameKindNames()
{
    return {QStringLiteral("Data")};
}

QString canErrorName(quint8 status)
{
    switch (status) {
    case 0: return QStringLiteral("Reserved");
    case 1: return QStringLiteral("StuffError");
    case 2: return QStringLiteral("FormError");
    case 3: return QStringLiteral("AckError");
    case 4: return QStringLiteral("Bit1Error");
    case 5: return QStringLiteral("Bit0Error");
    case 6: return QStringLiteral("CRCError");
    case 7: return QStringLiteral("Reserved");
    case 8: return QStringLiteral("Success");
    case 9: return QStringLiteral("Reserved");
    case 0x10: return QStringLiteral("Success");
    case 0x20: return QStringLiteral("BufferOverrun");
    case 0x30: return QStringLiteral("OutofOrder");
    default: return QStringLiteral("UnknowError");
    }
}

// Works on the text of errorText() and canErrorName(), so the word Success there must stay as it
// is. Reserved codes and an empty text count as errors.
bool isErrorText(const QString &text)
{
    return !text.contains(QLatin1String("Success"));
}

quint8 dlcToLength(quint8 dlc)
{
    return dlc < 16 ? kDlcLengths[dlc] : 0;
}

// Needs an exact match: 12 gives 9, but 10 is no CAN length and gives 0, the same as an empty
// payload.
quint8 lengthToDlc(quint8 length)
{
    for (quint8 dlc = 0; dlc < 16; ++dlc) {
        if (kDlcLengths[dlc] == length)
            return dlc;
    }
    return 0;
}

// Puts the two LIN parity bits above the six identifier bits; the second one is inverted.
// Identifier 0x01 gives 0xC1. The upper two bits of the input are ignored, so a protected
// identifier comes back with the same parity as its plain form.
quint8 linProtectedId(quint8 id)
{
    auto bit = [id](int n) { return (id >> n) & 1; };
    const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const int p1 = 1 ^ (bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
    return quint8((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

quint8 linChecksum(const QByteArray &data, quint8 id, bool idIsProtected)
{
    const quint8 pid = idIsProtected ? id : linProtectedId(id);
    quint32 sum = pid;
    for (char byte : data) {
        sum += quint8(byte);
        // The carry is added back at once, so the sum stays within a byte. With identifier 0xC1
        // and one data byte 0x50 the sum 0x111 folds to 0x12, and its inverse 0xED is the
        // checksum.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return quint8(~sum & 0xFF);
}

namespace {

// Writes the identifier bytes of a sent frame to out (room for 4); returns
// their count.
int writeIdBytes(char *out, quint32 id, int bus, int dataFrame, bool extended)
{
    const quint8 header = headerFromBusId(bus);
    const char remote = dataFrame == 1 ? 0 : 0x20;
    if (header == DeviceFrameHeader::Can1 || header == DeviceFrameHeader::Can2) {
        // An identifier too large for 11 bits takes the long form even when not asked for. 0x123
        // is written as 01 23, or as 80 00 01 23 when extended.
        if (extended || !isStandardId(id)) {
            out[0] = char(0x80 | ((id >> 24) & 0x1F) | remote);
            out[1] = char(id >> 16);
            out[2] = char(id >> 8);
            out[3] = char(id);
            return 4;
        }
        out[0] = char(((id >> 8) & 0x07) | remote);
        out[1] = char(id & 0xFF);
        return 2;
    }
    if (header == DeviceFrameHeader::Lin1 || header == DeviceFrameHeader::Lin2) {
        out[0] = char(linProtectedId(quint8(id & 0xFF)));
        return 1;
    }
    return 0;
}

// Does no bounds check: out needs one extra byte for each 0xFF in bytes. Returns the position
// after the last byte written, where the next part goes on.
char *writeEscaped(char *out, const QByteArray &bytes)
{
    for (char byte : bytes) {
        *out++ = byte;
        if (quint8(byte) == 0xFF)
            *out++ = char(0xFF);
    }
    return out;
}

} // namespace

QByteArray buildIdBytes(quint32 id, int bus, int dataFrame, bool extended)
{
    char bytes[4];
    const int count = writeIdBytes(bytes, id, bus, dataFrame, extended);
    return QByteArray(bytes, count);
}

QByteArray buildHeader(quint32 id, int bus, bool fd, quint8 kindOffset, bool response,
                       int dataFrame, bool extended)
{
    quint8 header = headerFromBusId(bus);
    if (header == 0) {
        qCDebug(lcDevice, "buildHeader with wrong bus parameter");
        return QByteArray();
    }
    // Bit 7 turns a CAN kind into its CAN FD kind, 0x50 into 0xD0.
    if ((bus == BusCan1 || bus == BusCan2) && fd)
        header |= 0x80;
    char bytes[5];
    // The 2 is the Transmit bit. It is added, not or-ed, so a kindOffset that already has that bit
    // would carry into the next one. CAN 1 with FD, offset 0 and data frame 0x123 gives D2 01 23.
    bytes[0] = char(header + kindOffset + (response ? 0 : 2));
    const int count = writeIdBytes(bytes + 1, id, bus, dataFrame, extended);
    return QByteArray(bytes, 1 + count);
}

QByteArray buildFlexRayPdu(quint16 frameBits, quint16 slotId, quint8 baseCycle, quint8 repetition,
                           quint8 channel, quint8 triggering, const QByteArray &data)
{
    QByteArray bytes;
    bytes.reserve(6 + data.size());
    // The FlexRay kind with the Transmit bit.
    bytes.append(char(0xE2));
    // Flags and the top three slot bits share this byte, so the low three bits of frameBits must
    // be clear. Flags 0x20 with slot 0x105 give 21 05, as decodeFlexRayBytes() reads them; the
    // later head bytes differ from a received frame's.
    bytes.append(char((frameBits & 0xFF) | ((slotId >> 8) & 0x07)));
    bytes.append(char(slotId & 0xFF));
    bytes.append(char(channel | (triggering == 1 ? 0x04 : 0)));
    bytes.append(char(baseCycle));
    bytes.append(char(repetition));
    bytes.append(data);
    return bytes;
}

QByteArray escapePdu(const QByteArray &pdu)
{
    return escapePdu(pdu, QByteArray());
}

QByteArray escapePdu(const QByteArray &head, const QByteArray &payload)
{
    // The count makes the allocation exact, and the array starts uninitialized, so the two writes
    // and the closing pair must fill it completely. Head 50 with payload FF 01 takes 1 + 2 + 1 + 2
    // = 6 bytes: 50 FF FF 01 FF 00.
    const int escapes = head.count(char(0xFF)) + payload.count(char(0xFF));
    QByteArray escaped(head.size() + payload.size() + escapes + 2, Qt::Uninitialized);
    char *out = writeEscaped(escaped.data(), head);
    out = writeEscaped(out, payload);
    out[0] = char(0xFF);
    out[1] = char(0x00);
    return escaped;
}

// pdu can change here: after a valid frame with a payload it holds that payload, no longer the
// device frame. Anything else needed from the device frame must be read first.
QSharedPointer<XBusFrame> takeReceivedBusFrame(QByteArray &pdu)
{
    auto frame = QSharedPointer<XBusFrame>::create();
    frame->readReceived(pdu);
    return frame;
}
