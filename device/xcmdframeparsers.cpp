// The reply parsers of XCmdFrame. Replies come from the device, so every
// parser checks the payload length before it reads a byte and never reads
// past it.
#include "xcmdframe.h"

#include <cstring>

namespace {

// Decodes reply payloads into the caller's output parameters. Most parsers compare the payload
// size with a fixed minimum, return -1 if it is too short, and otherwise fill the outputs and
// return 0. The reading helpers mostly do no checking themselves, so the size test has to come
// first. Offsets count from the start of the payload; the number of a periodic message or filter
// is taken from the operation code instead. The parsers are const and keep nothing between calls.
quint8 byteAt(const QByteArray &payload, int pos)
{
    return quint8(payload.at(pos));
}

// `width` bytes from pos, most significant first; the caller has checked
// that they are there.
quint64 bigEndianAt(const QByteArray &payload, int pos, int width)
{
    // Bytes 12 34 build up as 0x12, then 0x1234. byteAt returns an unsigned value, which matters:
    // a signed byte of 0x80 or more would be sign-extended and overwrite the bytes already
    // gathered. Widths up to 8 fit.
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | byteAt(payload, pos + i);
    return value;
}

// Inverse of appendDouble. Any bit pattern is accepted, so the result can be NaN or infinite.
double doubleAt(const QByteArray &payload, int pos)
{
    const quint64 bits = bigEndianAt(payload, pos, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A big-endian value that may run past the end: missing bytes make it 0,
// as a data stream reading past its end does.
quint64 bigEndianOrZero(const QByteArray &payload, int pos, int width)
{
    // A value that is only partly present also counts as 0: with 6 bytes of payload, four bytes
    // from position 4 are not all there. The subtraction is signed, so a position beyond the end
    // gives a negative number and is handled as well.
    return payload.size() - pos >= width ? bigEndianAt(payload, pos, width) : 0;
}

// The fields of a screen widget up to its name: sub, index, mode, message
// index, signal index, L, name.
struct WidgetHead
{
    // Read as a signed byte, so a received 0xFF becomes -1.
    int index;
    quint8 mode;
    quint8 messageIndex;
    quint8 signalIndex;
    quint8 nameLength;
    // The raw bytes as received, not decoded into a QString.
    QByteArray name;
    int end; // first byte after the name
};

// False when the payload is shorter than `minimum` or than `minimum` plus
// the name length.
bool readWidgetHead(const QByteArray &payload, int minimum, WidgetHead &head)
{
    // The minimum is the size of the reply with an empty name: 6 bytes of head plus the values
    // after it, such as 14 for a hotkey with one 8-byte value. It must be at least 6, because the
    // length at offset 5 is read right after this test.
    if (payload.size() < minimum)
        return false;
    const quint8 length = byteAt(payload, 5);
    // Extends the check to the bytes after the name. A hotkey with a 3-byte name needs 14 + 3 = 17
    // bytes; its name ends at 9 and the value fills 9 to 16.
    if (payload.size() < minimum + length)
        return false;
    head.index = qint8(byteAt(payload, 1));
    head.mode = byteAt(payload, 2);
    head.messageIndex = byteAt(payload, 3);
    head.signalIndex = byteAt(payload, 4);
    head.nameLength = length;
    head.name = payload.mid(6, length);
    head.end = 6 + length;
    return true;
}

// Copies the head to the parser's outputs. Parsers call it only after readWidgetHead has
// succeeded, so a rejected reply leaves the caller's variables as they were.
void writeWidgetHead(const WidgetHead &head, int &index, quint8 &mode, quint8 &messageIndex,
                     quint8 &signalIndex, quint8 &nameLength, QByteArray &name)
{
    index = head.index;
    mode = head.mode;
    messageIndex = head.messageIndex;
    signalIndex = head.signalIndex;
    nameLength = head.nameLength;
    name = head.name;
}

// The fields a screen signal and a monitor item share, from pos: start bit,
// bit length, byte order, value type, factor, offset (20 bytes).
void readSignalShape(const QByteArray &payload, int pos, quint8 &startBit, quint8 &bitLength,
                     quint8 &byteOrder, quint8 &valueType, double &factor, double &offset)
{
    // Does no length check: the caller must have made sure that 20 bytes from pos exist. The
    // doubles start at pos + 4 and pos + 12, right after the four single bytes.
    startBit = byteAt(payload, pos);
    bitLength = byteAt(payload, pos + 1);
    byteOrder = byteAt(payload, pos + 2);
    valueType = byteAt(payload, pos + 3);
    factor = doubleAt(payload, pos + 4);
    offset = doubleAt(payload, pos + 12);
}

// A CAN reply whose header and bus come from the frame itself; false, and
// nothing written, when the payload is shorter than `minimum`.
bool readCanReplyHead(const XCmdFrame &frame, int minimum, quint8 &header, int &busId)
{
    // Runs before anything is read from the payload, so a parser that gets true may read up to its
    // minimum without further tests.
    if (frame.dataRef().size() < minimum)
        return false;
    header = frame.header();
    busId = frame.busId();
    return true;
}

// A reply of one byte for a bus or channel: -1 when the payload is empty.
int oneByteReply(const QByteArray &payload, int id, int &idOut, quint8 &value)
{
    // The id is passed in by the caller because the payload holds only the value. On failure
    // neither output is touched.
    if (payload.isEmpty())
        return -1;
    idOut = id;
    value = byteAt(payload, 0);
    return 0;
}

} // namespace

int XCmdFrame::parseCmdResponsePeriodicMsg(int &n, bool &enabled, quint16 &periodMs,
                                           quint8 &header, QByteArray &frameBytes) const
{
    const QByteArray &payload = dataRef();
    // Replies for one periodic message share an opcode, so the first byte decides: 0 or 1 is a
    // message, while 0xA0 belongs to the delay parser and is refused here. Five bytes cover state,
    // period, header and at least one frame byte.
    if (payload.size() < 5 || byteAt(payload, 0) > 1)
        return -1;
    // Undoes the addition made by the builder: operation code 0x72 is message 2.
    n = quint8(operationCode() - 0x70);
    enabled = byteAt(payload, 0) == 0;
    periodMs = quint16(bigEndianAt(payload, 1, 2));
    // Handed over as received, so the FD mark in the top bit is still set and the caller has to
    // separate it from the bus header.
    header = byteAt(payload, 3);
    frameBytes = payload.mid(4);
    return 0;
}

// Counterpart of the parser above, accepting only a first byte of 0xA0. A payload of A0 00 32
// means a delay of 50 ms.
int XCmdFrame::parseCmdResponsePeriodicMsgDelay(int &n, quint16 &delayMs) const
{
    const QByteArray &payload = dataRef();
    if (payload.size() < 3 || byteAt(payload, 0) != 0xA0)
        return -1;
    n = quint8(operationCode() - 0x70);
    delayMs = quint16(bigEndianAt(payload, 1, 2));
    return 0;
}

// Only the number is decoded. The payload is returned whole, including the first byte that was
// checked, so offsets in the caller's copy start at that byte.
int XCmdFrame::parseCmdResponseFilter(quint8 &filterNumber, QByteArray &payload) const
{
    const QByteArray &data = dataRef();
    if (data.size() < 5 || byteAt(data, 0) > 1)
        return -1;
    filterNumber = quint8(operationCode() - 0xD0);
    payload = data;
    return 0;
}

int XCmdFrame::filterSubCommand() const
{
    return subCommand();
}

// Returns an int so that -1 for an empty payload stays distinct from every byte value, including
// 0xFF, which comes back as 255.
int XCmdFrame::subCommand() const
{
    return dataRef().isEmpty() ? -1 : byteAt(dataRef(), 0);
}

// Fills the buffer completely: 4 payload bytes into a buffer of 8 are followed by 4 zeros, and a
// longer payload is cut. With an empty payload the buffer is not written at all. The result is 0
// in every case, so it does not tell whether anything was copied.
int XCmdFrame::copyDataTo(quint8 *buffer, int length) const
{
    const QByteArray &payload = dataRef();
    if (payload.isEmpty() || !buffer || length <= 0)
        return 0;
    const int copied = qMin(length, payload.size());
    std::memcpy(buffer, payload.constData(), size_t(copied));
    std::memset(buffer + copied, 0, size_t(length - copied));
    return 0;
}

// Has no error result: each field that is not fully present reads as 0. A 12-byte reply gives all
// three addresses and a flag of 0. The signed types hold the raw bits of the addresses.
void XCmdFrame::parseCmdResponseDeviceGetEthernetAddress(qint32 &address, qint32 &mask,
                                                         qint32 &gateway, qint8 &flag) const
{
    const QByteArray &payload = dataRef();
    address = qint32(bigEndianOrZero(payload, 0, 4));
    mask = qint32(bigEndianOrZero(payload, 4, 4));
    gateway = qint32(bigEndianOrZero(payload, 8, 4));
    flag = qint8(bigEndianOrZero(payload, 12, 1));
}

// Ports above 32767 appear negative: C3 50 gives -15536, and a cast to quint16 restores 50000. A
// reply shorter than two bytes gives 0.
void XCmdFrame::parseCmdResponseDeviceGetEthernetPort(qint16 &port) const
{
    port = qint16(bigEndianOrZero(dataRef(), 0, 2));
}

int XCmdFrame::parseCmdResponseScreenMessage(int &index, quint16 &cycleTime, quint16 &delayTime,
                                             quint8 &headerByte, QByteArray &messageBytes) const
{
    const QByteArray &payload = dataRef();
    // Seven fixed bytes plus at least one message byte. buildScreenCmdSetMessage sends the header
    // byte as the first of its message bytes, whereas here it is split off.
    if (payload.size() < 8)
        return -1;
    index = qint8(byteAt(payload, 1));
    cycleTime = quint16(bigEndianAt(payload, 2, 2));
    delayTime = quint16(bigEndianAt(payload, 4, 2));
    headerByte = byteAt(payload, 6);
    messageBytes = payload.mid(7);
    return 0;
}

int XCmdFrame::parseCmdResponseScreenSignal(int &index, quint8 &startBit, quint8 &bitLength,
                                            quint8 &byteOrder, quint8 &valueType, double &factor,
                                            double &offset, quint64 &rawMinimum,
                                            quint64 &rawMaximum) const
{
    const QByteArray &payload = dataRef();
    // 2 bytes of sub-command and index, 20 of signal shape and two 8-byte limits make 38. The
    // limits therefore start at 22 and 30.
    if (payload.size() < 38)
        return -1;
    index = qint8(byteAt(payload, 1));
    readSignalShape(payload, 2, startBit, bitLength, byteOrder, valueType, factor, offset);
    rawMinimum = bigEndianAt(payload, 22, 8);
    rawMaximum = bigEndianAt(payload, 30, 8);
    return 0;
}

int XCmdFrame::parseCmdResponseScreenHotkeyWidget(int &index, quint8 &mode, quint8 &messageIndex,
                                                  quint8 &signalIndex, quint8 &nameLength,
                                                  QByteArray &name, quint64 &rawValue) const
{
    const QByteArray &payload = dataRef();
    WidgetHead head;
    // 14 is the 6-byte head plus one 8-byte value.
    if (!readWidgetHead(payload, 14, head))
        return -1;
    writeWidgetHead(head, index, mode, messageIndex, signalIndex, nameLength, name);
    rawValue = bigEndianAt(payload, head.end, 8);
    return 0;
}

int XCmdFrame::parseCmdResponseScreenCheckboxWidget(int &index, quint8 &mode,
                                                    quint8 &messageIndex, quint8 &signalIndex,
                                                    quint8 &nameLength, QByteArray &name,
                                                    quint64 &onRawValue,
                                                    quint64 &offRawValue) const
{
    const QByteArray &payload = dataRef();
    WidgetHead head;
    // 22 is the 6-byte head plus two 8-byte values, the on value first and the off value 8 bytes
    // later.
    if (!readWidgetHead(payload, 22, head))
        return -1;
    writeWidgetHead(head, index, mode, messageIndex, signalIndex, nameLength, name);
    onRawValue = bigEndianAt(payload, head.end, 8);
    offRawValue = bigEndianAt(payload, head.end + 8, 8);
    return 0;
}

int XCmdFrame::parseCmdResponseScreenSliderWidget(int &index, quint8 &mode, quint8 &messageIndex,
                                                  quint8 &signalIndex, quint8 &nameLength,
                                                  QByteArray &name, quint8 &position,
                                                  quint64 &rawValue) const
{
    const QByteArray &payload = dataRef();
    WidgetHead head;
    // The slider needs 15 bytes after its name, and never fewer than 16.
    if (payload.size() < 16 || !readWidgetHead(payload, 15, head))
        return -1;
    writeWidgetHead(head, index, mode, messageIndex, signalIndex, nameLength, name);
    position = byteAt(payload, head.end);
    rawValue = bigEndianAt(payload, head.end + 1, 8);
    return 0;
}

int XCmdFrame::parseCmdResponseScreenMonitorItem(int &index, quint8 &p1, quint8 &startBit,
                                                 quint8 &bitLength, quint8 &byteOrder,
                                                 quint8 &valueType, double &factor,
                                                 double &offset, quint32 &messageId,
                                                 quint8 &byteAfterId, QByteArray &name) const
{
    const QByteArray &payload = dataRef();
    // The length byte sits at offset 28, so 29 bytes must exist before it can be read. The second
    // test then covers the name itself.
    if (payload.size() < 29)
        return -1;
    const quint8 length = byteAt(payload, 28);
    if (payload.size() < 29 + length)
        return -1;
    index = qint8(byteAt(payload, 1));
    p1 = byteAt(payload, 2);
    readSignalShape(payload, 3, startBit, bitLength, byteOrder, valueType, factor, offset);
    messageId = quint32(bigEndianAt(payload, 23, 4));
    byteAfterId = byteAt(payload, 27);
    // The name is the last field, and bytes beyond its stated length are ignored.
    name = payload.mid(29, length);
    return 0;
}

// Returns the two code bytes as one number, without converting them to a bit rate.
int XCmdFrame::parseCmdResponseCanGetBaudRate(quint8 &header, int &busId, quint16 &code) const
{
    const QByteArray &payload = dataRef();
    if (!readCanReplyHead(*this, 2, header, busId))
        return -1;
    code = quint16(bigEndianAt(payload, 0, 2));
    return 0;
}

int XCmdFrame::parseCmdResponseCanGetTransceiver(int &busId, quint8 &type, quint8 &mode) const
{
    const QByteArray &payload = dataRef();
    if (payload.size() < 2)
        return -1;
    // The output parameter hides the method of the same name, so this-> is needed to call it.
    busId = this->busId();
    type = byteAt(payload, 0);
    mode = byteAt(payload, 1);
    return 0;
}

int XCmdFrame::parseCmdResponseCanGetFdOptions(quint8 &header, int &busId, quint8 &fdEnable,
                                               quint8 &brsEnable, quint8 &arbitrationRow,
                                               quint8 &dataRow) const
{
    const QByteArray &payload = dataRef();
    if (!readCanReplyHead(*this, 4, header, busId))
        return -1;
    fdEnable = byteAt(payload, 0);
    brsEnable = byteAt(payload, 1);
    arbitrationRow = byteAt(payload, 2);
    dataRow = byteAt(payload, 3);
    return 0;
}

int XCmdFrame::parseCmdResponseCanGetFdEnable(quint8 &header, int &busId, quint8 &fdEnable,
                                              quint8 &brsEnable) const
{
    // The device answers with the four bytes of the FD options reply.
    quint8 arbitrationRow = 0;
    quint8 dataRow = 0;
    return parseCmdResponseCanGetFdOptions(header, busId, fdEnable, brsEnable, arbitrationRow,
                                           dataRow);
}

int XCmdFrame::parseCmdResponseCanGetBitTiming(quint8 &header, int &busId, quint8 &mode,
                                               quint8 &prs, quint8 &ps1, quint8 &ps2,
                                               quint16 &brp, quint8 &sjw, quint32 &bitRate,
                                               quint16 &samplePoint, quint8 &div8,
                                               quint8 &reserved) const
{
    const QByteArray &payload = dataRef();
    // The fields take 15 bytes in the order bitTimingCommand writes them, with brp at 4, the bit
    // rate at 7 and the sample point at 11.
    if (!readCanReplyHead(*this, 15, header, busId))
        return -1;
    mode = byteAt(payload, 0);
    prs = byteAt(payload, 1);
    ps1 = byteAt(payload, 2);
    ps2 = byteAt(payload, 3);
    brp = quint16(bigEndianAt(payload, 4, 2));
    sjw = byteAt(payload, 6);
    bitRate = quint32(bigEndianAt(payload, 7, 4));
    samplePoint = quint16(bigEndianAt(payload, 11, 2));
    div8 = byteAt(payload, 13);
    reserved = byteAt(payload, 14);
    return 0;
}

int XCmdFrame::parseCmdResponseCanGetCanType(int &busId, quint8 &canType) const
{
    return oneByteReply(dataRef(), this->busId(), busId, canType);
}

// linChannel() is evaluated before the payload is examined, but it reaches the output only if a
// version byte is present.
int XCmdFrame::parseCmdResponseLinGetVersion(int &channel, quint8 &version) const
{
    return oneByteReply(dataRef(), linChannel(), channel, version);
}

// Reverses the decimal coding of buildLinCmdSetBaudRate: 01 92 gives 1, then 192, then 19200, and
// a single byte 96 gives 9600. The function returns 0 in every case; an empty payload yields the
// fixed rate 1920000. Bytes after the second are ignored.
int XCmdFrame::parseCmdResponseLinGetBaudRate(int &channel, int &baudRate) const
{
    const QByteArray &payload = dataRef();
    channel = linChannel();
    if (payload.isEmpty()) {
        baudRate = 1920000;
        return 0;
    }
    // Turns one packed byte into its two-digit value, 0x92 into 92. Nibbles above 9 are not
    // refused: 0x0F counts as 15.
    auto bcd = [](quint8 byte) { return (byte >> 4) * 10 + (byte & 0x0F); };
    int value = bcd(byteAt(payload, 0));
    if (payload.size() >= 2)
        value = value * 100 + bcd(byteAt(payload, 1));
    baudRate = value * 100;
    return 0;
}

int XCmdFrame::parseCmdResponseLinGetChecksumMode(int &channel, quint8 &mode) const
{
    return oneByteReply(dataRef(), linChannel(), channel, mode);
}

// A result of 0 does not mean that all outputs are set, so callers must look at frameId and then
// dataLength before using the rest. Channel and frameId are written early and may have changed
// even when the result is -1.
int XCmdFrame::parseCmdResponseLinGetSstEntry(int &channel, quint8 &frameId, quint8 &enable,
                                              quint8 &dataLength, QByteArray &data,
                                              quint8 &checksum) const
{
    const QByteArray &payload = dataRef();
    if (payload.isEmpty())
        return -1;
    channel = linChannel();
    frameId = byteAt(payload, 0);
    // Tested before the length because the end marker may arrive as a single byte. The remaining
    // outputs keep their previous values.
    if (frameId == 0xFF)
        return 0; // end of the table
    if (payload.size() <= 2)
        return -1;
    enable = byteAt(payload, 1);
    dataLength = byteAt(payload, 2);
    // An entry without data is valid and ends here, leaving data and checksum untouched.
    if (dataLength == 0)
        return 0;
    // With data, at least five bytes are needed: id, enable, length, one data byte and the
    // checksum.
    if (payload.size() <= 4)
        return -1;
    // The data run up to the checksum, whatever the length byte says.
    data = payload.mid(3, payload.size() - 4);
    checksum = byteAt(payload, payload.size() - 1);
    return 0;
}

// The options are returned uninterpreted, as the complete payload, so the caller has to know which
// request was answered. Fewer than two bytes are refused.
int XCmdFrame::parseCmdResponseIsotpGetOptions(int &busId, QByteArray &options) const
{
    if (dataRef().size() < 2)
        return -1;
    busId = this->busId();
    options = dataRef();
    return 0;
}
