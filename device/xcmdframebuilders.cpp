// The command builders of XCmdFrame: every command the program sends to the
// interface device, byte for byte.
#include "xcmdframe.h"

#include <QDataStream>
#include <QDebug>

#include <cstring>

namespace {

// Turns each request into a QByteArray and returns it; nothing is sent here. The small helpers
// below lay down the leading bytes: 0x08 plus an opcode for device and screen commands, or a
// channel-dependent byte plus an operation for CAN, LIN and ISO-TP. The public builders then
// append their arguments in a fixed order, with multi-byte numbers big-endian. A read request is
// often the bare prefix, and the matching write is that prefix followed by data. No state is kept
// between calls, though one protocol builder updates the set its caller passes in.
const char kDeviceCommand = char(0x08);

// Appends the low `width` bytes of value, most significant first.
void appendBigEndian(QByteArray &out, quint64 value, int width)
{
    // Width 2 and value 0x1234 give shifts 8 and 0, so 12 then 34. Bits above the width are
    // dropped without notice, and a width of 0 appends nothing.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.append(char(quint8(value >> shift)));
}

// The bit pattern is copied with memcpy because reading a double through an integer pointer is
// undefined behaviour. The shifts in appendBigEndian then make the result independent of the
// host's byte order: 1.0 becomes 3F F0 followed by six zero bytes.
void appendDouble(QByteArray &out, double value)
{
    quint64 bits = 0;
    static_assert(sizeof(bits) == sizeof(value), "IEEE 754 double expected");
    std::memcpy(&bits, &value, sizeof(bits));
    appendBigEndian(out, bits, 8);
}

QByteArray deviceCommand(quint8 opcode)
{
    QByteArray out;
    out.append(kDeviceCommand);
    out.append(char(opcode));
    return out;
}

QByteArray deviceCommand(quint8 opcode, quint8 argument)
{
    QByteArray out = deviceCommand(opcode);
    out.append(char(argument));
    return out;
}

// Channel 0 selects the first byte and every other value selects the second, so an out-of-range
// channel is treated like channel 1. A CAN command with channel 1 and op 0x12 starts 5C 12.
QByteArray channelCommand(quint8 first, quint8 second, int channel, quint8 op)
{
    QByteArray out;
    out.append(char(channel == 0 ? first : second));
    out.append(char(op));
    return out;
}

QByteArray canCommand(int channel, quint8 op)
{
    return channelCommand(0x54, 0x5C, channel, op);
}

QByteArray linCommand(int channel, quint8 op)
{
    return channelCommand(0xB4, 0xBC, channel, op);
}

QByteArray isotpCommand(int channel, quint8 op)
{
    return channelCommand(0xC4, 0xCC, channel, op);
}

// Screen commands share opcode 0xF0 and are told apart by the sub-command, so the prefix is four
// bytes: 08 F0 sub index.
QByteArray screenCommand(quint8 subCommand, quint8 index)
{
    QByteArray out = deviceCommand(0xF0, subCommand);
    out.append(char(index));
    return out;
}

// The length prefix is a single byte, which only works because screenNameBytes caps the result at
// 255. It counts UTF-8 bytes, not characters: "é" is sent as 02 C3 A9, and an empty name as a lone
// 00.
void appendName(QByteArray &out, const QString &name)
{
    const QByteArray bytes = XCmdFrame::screenNameBytes(name);
    out.append(char(quint8(bytes.size())));
    out.append(bytes);
}

// A screen widget up to its name: sub, index, mode, message index, signal
// index, L, name.
QByteArray widgetCommand(quint8 subCommand, quint8 index, quint8 mode, quint8 messageIndex,
                         quint8 signalIndex, const QString &name)
{
    // Eight bytes precede the name: the four-byte screen prefix, three selectors and the length.
    // Whatever a caller appends afterwards has no fixed offset, since it moves with the name
    // length.
    QByteArray out = screenCommand(subCommand, index);
    out.append(char(mode));
    out.append(char(messageIndex));
    out.append(char(signalIndex));
    appendName(out, name);
    return out;
}

// The fields a screen signal and a monitor item share: start bit, bit
// length, byte order, value type, factor, offset.
void appendSignalShape(QByteArray &out, quint8 startBit, quint8 bitLength, quint8 byteOrder,
                       quint8 valueType, double factor, double offset)
{
    // Four single bytes and two doubles make 20 bytes. readSignalShape reads them back in this
    // same order, so the two must change together.
    out.append(char(startBit));
    out.append(char(bitLength));
    out.append(char(byteOrder));
    out.append(char(valueType));
    appendDouble(out, factor);
    appendDouble(out, offset);
}

// Serves both the 0x12 and the 0x13 timing commands, which differ only in op. After the two prefix
// bytes come 15 bytes of fields, the same count and order that parseCmdResponseCanGetBitTiming
// expects.
QByteArray bitTimingCommand(int channel, quint8 op, quint8 mode, quint8 prs, quint8 ps1,
                            quint8 ps2, quint16 brp, quint8 sjw, quint32 bitRate,
                            quint16 samplePoint, quint8 div8, quint8 reserved)
{
    QByteArray out = canCommand(channel, op);
    out.append(char(mode));
    out.append(char(prs));
    out.append(char(ps1));
    out.append(char(ps2));
    appendBigEndian(out, brp, 2);
    out.append(char(sjw));
    appendBigEndian(out, bitRate, 4);
    appendBigEndian(out, samplePoint, 2);
    out.append(char(div8));
    out.append(char(reserved));
    return out;
}

} // namespace

QByteArray XCmdFrame::buildDeviceCmdGetVersion() { return deviceCommand(0x92); }
QByteArray XCmdFrame::buildDeviceCmdGetInfo() { return deviceCommand(0xA5); }
QByteArray XCmdFrame::buildDeviceCmdSave() { return deviceCommand(0xC0); }
QByteArray XCmdFrame::buildDeviceCmdRestore() { return deviceCommand(0xC1); }
QByteArray XCmdFrame::buildDeviceCmdReboot() { return deviceCommand(0x80); }
QByteArray XCmdFrame::buildDeviceCmdGetProtocols() { return deviceCommand(0xA3); }

// The read and write requests share opcode 0xA3, so the presence of protocol bytes is the only
// difference. An empty array yields exactly the bytes of buildDeviceCmdGetProtocols.
QByteArray XCmdFrame::buildDeviceCmdSetProtocols(const QByteArray &protocols)
{
    return deviceCommand(0xA3) + protocols;
}

QByteArray XCmdFrame::buildDeviceCmdSetProtocolSet(QSet<quint8> &protocols,
                                                   const QSet<quint8> &added)
{
    // The union is stored in the caller's set, so protocols build up over successive calls and
    // each command carries the full list rather than just the additions.
    protocols.unite(added);
    QByteArray out = deviceCommand(0xA3);
    // qAsConst keeps the range loop from calling the non-const begin(), which could make a shared
    // QSet copy itself. QSet has no defined order, so the protocol bytes may come out in any
    // sequence.
    for (quint8 protocol : qAsConst(protocols))
        out.append(char(protocol));
    return out;
}

QByteArray XCmdFrame::buildDeviceCmdSetDefaultProtocols()
{
    QByteArray out = deviceCommand(0xA3);
    // Unlike the set-based builder, this one has a fixed order, with each bus id translated to its
    // header byte first.
    for (int bus : {BusCan1, BusCan2, BusLin1})
        out.append(char(headerFromBusId(bus)));
    return out;
}

QByteArray XCmdFrame::buildDeviceCmdGetEthernetAddress() { return deviceCommand(0xC5); }

// The 16-bit constant 0x08C5 writes the command byte and opcode in one go, which takes the place
// of deviceCommand. The casts to signed types keep the bits, so an address of 0x01020304 goes out
// as 01 02 03 04. The whole command is 14 bytes.
QByteArray XCmdFrame::buildDeviceCmdSetEthernetAddress(quint32 address, quint32 mask,
                                                       quint32 gateway)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << qint16(0x08C5) << qint32(address) << qint32(mask) << qint32(gateway);
    return out;
}

QByteArray XCmdFrame::buildDeviceCmdGetEthernetPort() { return deviceCommand(0xC6); }

// Casting to qint16 does not harm ports above 32767, because the stream writes the same two bytes:
// 50000 is 0xC350 and is sent as C3 50.
QByteArray XCmdFrame::buildDeviceCmdSetEthernetPort(quint16 port)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << qint16(0x08C6) << qint16(port);
    return out;
}

// Both queries use opcode 0x70, which is also the opcode of periodic message 0. The second byte
// keeps them apart from the per-message commands, which use 00, 01, 10 and A0 there.
QByteArray XCmdFrame::buildDeviceCmdGetPeriodicMsgs() { return deviceCommand(0x70, 0x70); }
QByteArray XCmdFrame::buildDeviceCmdGetPeriodicMsgDelays() { return deviceCommand(0x70, 0xA1); }

// The message number is part of the opcode, and the state byte is inverted: 0 means enabled, 1
// disabled. Number 2, enabled, every 100 ms starts 08 72 00 00 64, followed by the header byte and
// the frame. n has to stay below 16, since 0x70 + 16 is 0x80, the reboot opcode.
QByteArray XCmdFrame::buildDeviceCmdSetPeriodicMsg(quint8 n, bool enabled, quint16 periodMs,
                                                   int busId, const QByteArray &frameBytes,
                                                   bool fd)
{
    QByteArray out = deviceCommand(quint8(0x70 + n), enabled ? 0x00 : 0x01);
    appendBigEndian(out, periodMs, 2);
    // The top bit of the header byte marks an FD frame; the remaining bits come from the bus id.
    out.append(char(headerFromBusId(busId) | (fd ? 0x80 : 0x00)));
    out.append(frameBytes);
    return out;
}

// The 0xA0 byte sits where the set command has its state byte, so a delay cannot be mistaken for a
// period. The delay parser checks for the same value.
QByteArray XCmdFrame::buildDeviceCmdSetPeriodicMsgDelay(quint8 n, quint16 delayMs)
{
    QByteArray out = deviceCommand(quint8(0x70 + n), 0xA0);
    appendBigEndian(out, delayMs, 2);
    return out;
}

// Uses the same opcode and inverted state byte as buildDeviceCmdSetPeriodicMsg but stops there,
// carrying no period or frame.
QByteArray XCmdFrame::buildDeviceCmdSwitchPeriodicMsg(quint8 n, bool on)
{
    return deviceCommand(quint8(0x70 + n), on ? 0x00 : 0x01);
}

QByteArray XCmdFrame::buildDeviceCmdDeletePeriodicMsg(quint8 n)
{
    return deviceCommand(quint8(0x70 + n), 0x10);
}

// Filter commands also add the number to the opcode, and the second byte picks the action: 00
// read, 01 write, 02 delete, 03 delete all. n has to stay below 15, because 0xD0 + 15 is 0xDF, the
// filter mode opcode.
QByteArray XCmdFrame::buildDeviceCmdGetFilter(quint8 n)
{
    return deviceCommand(quint8(0xD0 + n), 0x00);
}

// The result is 08, D0 + n, 01, enable, 03, the bus header and then the filter bytes as given. An
// empty array means the bus was refused, so callers must test for that before sending.
QByteArray XCmdFrame::buildDeviceCmdSetFilter(quint8 n, quint8 enable, int busIndex,
                                              const QByteArray &filterBytes)
{
    // Filters exist for CAN 1/2 and LIN 1/2 only; a filter with any other
    // header would be taken by the device as something else.
    if (busIndex < BusCan1 || busIndex > BusLin2)
        return QByteArray();
    QByteArray out = deviceCommand(quint8(0xD0 + n), 0x01);
    out.append(char(enable));
    out.append(char(0x03));
    out.append(char(headerFromBusId(busIndex)));
    out.append(filterBytes);
    return out;
}

QByteArray XCmdFrame::buildDeviceCmdDeleteFilter(quint8 n)
{
    return deviceCommand(quint8(0xD0 + n), 0x02);
}

QByteArray XCmdFrame::buildDeviceCmdDeleteAllFilters() { return deviceCommand(0xD0, 0x03); }

// Accepts modes 0 to 2, so mode 1 gives 08 DF 01. Anything else returns an empty array, checked
// before the cast so that a value such as 257 cannot wrap round to a valid mode.
QByteArray XCmdFrame::buildDeviceCmdSetFilterMode(int mode)
{
    if (mode < 0 || mode > 2)
        return QByteArray();
    return deviceCommand(0xDF, quint8(mode));
}

QByteArray XCmdFrame::buildCanCmdGetBaudRate(int channel) { return canCommand(channel, 0x01); }

// Same prefix as the read request; the bit rate is not sent as a number but as the code bytes that
// canBaudCodeBytes derives from it.
QByteArray XCmdFrame::buildCanCmdSetBaudRate(int channel, int bitRate)
{
    return canCommand(channel, 0x01) + canBaudCodeBytes(bitRate);
}

// Skips the bit rate conversion and sends the given code bytes unchanged. An empty array leaves
// the same bytes as buildCanCmdGetBaudRate.
QByteArray XCmdFrame::buildCanCmdSetBaudRateRaw(int channel, const QByteArray &codeBytes)
{
    return canCommand(channel, 0x01) + codeBytes;
}

QByteArray XCmdFrame::buildCanCmdSetParam02(int channel, quint8 value)
{
    QByteArray out = canCommand(channel, 0x02);
    out.append(char(value));
    return out;
}

QByteArray XCmdFrame::buildCanCmdGetTransceiver(int channel) { return canCommand(channel, 0x04); }

// Which modes are accepted depends on the type: 0 or 1 for type 0, 1 or 3 for type 1, and 0 to 3
// for type 2. An unknown type returns the bare prefix, which equals the read request. A mode that
// does not fit its type is left out while the type stays, so type 1 with mode 2 on channel 0 gives
// 54 04 01.
QByteArray XCmdFrame::buildCanCmdSetTransceiver(int channel, quint8 type, quint8 mode)
{
    QByteArray out = canCommand(channel, 0x04);
    bool modeAllowed = false;
    switch (type) {
    case 0: modeAllowed = mode < 2; break;
    case 1: modeAllowed = mode == 1 || mode == 3; break;
    case 2: modeAllowed = mode < 4; break;
    default: return out;
    }
    out.append(char(type));
    if (modeAllowed)
        out.append(char(mode));
    return out;
}

QByteArray XCmdFrame::buildCanCmdGetFdOptions(int channel) { return canCommand(channel, 0x10); }

// The four argument bytes are sent unchecked, in the order in which
// parseCmdResponseCanGetFdOptions reads them.
QByteArray XCmdFrame::buildCanCmdSetFdOptions(int channel, quint8 fdEnable, quint8 brsEnable,
                                              quint8 arbitrationRow, quint8 dataRow)
{
    QByteArray out = canCommand(channel, 0x10);
    out.append(char(fdEnable));
    out.append(char(brsEnable));
    out.append(char(arbitrationRow));
    out.append(char(dataRow));
    return out;
}

QByteArray XCmdFrame::buildCanCmdGetFdEnable(int channel) { return canCommand(channel, 0x11); }

// Carries just the two switches under its own op 0x11, without the arbitration and data rows that
// op 0x10 needs.
QByteArray XCmdFrame::buildCanCmdSetFdEnable(int channel, quint8 fdEnable, quint8 brsEnable)
{
    QByteArray out = canCommand(channel, 0x11);
    out.append(char(fdEnable));
    out.append(char(brsEnable));
    return out;
}

QByteArray XCmdFrame::buildCanCmdGetBitTiming(int channel) { return canCommand(channel, 0x12); }

QByteArray XCmdFrame::buildCanCmdSetBitTiming(int channel, quint8 mode, quint8 prs, quint8 ps1,
                                              quint8 ps2, quint16 brp, quint8 sjw,
                                              quint32 bitRate, quint16 samplePoint, quint8 div8,
                                              quint8 reserved)
{
    return bitTimingCommand(channel, 0x12, mode, prs, ps1, ps2, brp, sjw, bitRate, samplePoint,
                            div8, reserved);
}

QByteArray XCmdFrame::buildCanCmdGetDataBitTiming(int channel)
{
    return canCommand(channel, 0x13);
}

QByteArray XCmdFrame::buildCanCmdSetDataBitTiming(int channel, quint8 mode, quint8 prs,
                                                  quint8 ps1, quint8 ps2, quint16 brp,
                                                  quint8 sjw, quint32 bitRate,
                                                  quint16 samplePoint, quint8 div8,
                                                  quint8 reserved)
{
    return bitTimingCommand(channel, 0x13, mode, prs, ps1, ps2, brp, sjw, bitRate, samplePoint,
                            div8, reserved);
}

QByteArray XCmdFrame::buildCanCmdGetCanType(int channel) { return canCommand(channel, 0x20); }

QByteArray XCmdFrame::buildCanCmdSetCanType(int channel, quint8 type)
{
    QByteArray out = canCommand(channel, 0x20);
    out.append(char(type));
    return out;
}

QByteArray XCmdFrame::buildLinCmdGetVersion(int channel) { return linCommand(channel, 0x01); }

QByteArray XCmdFrame::buildLinCmdSetVersion(int channel, quint8 version)
{
    QByteArray out = linCommand(channel, 0x01);
    out.append(char(version));
    return out;
}

QByteArray XCmdFrame::buildLinCmdGetBaudRate(int channel) { return linCommand(channel, 0x02); }

// The rate travels as binary-coded decimal hundreds: 19200 becomes 192 and is sent as 01 92.
// Whatever lies below 100 is cut off, so 10417 is sent as 01 04. A rate under 100, or a negative
// one, returns the bare prefix, which is the read request.
QByteArray XCmdFrame::buildLinCmdSetBaudRate(int channel, int baudRate)
{
    QByteArray out = linCommand(channel, 0x02);
    int hundreds = baudRate / 100;
    if (hundreds <= 0)
        return out;
    QByteArray bcd;
    while (hundreds > 0) {
        const int digits = hundreds % 100;
        // Each pass packs two decimal digits into one byte, tens in the high nibble. The lowest
        // pair comes out first, hence prepend rather than append.
        bcd.prepend(char(((digits / 10) << 4) | (digits % 10)));
        hundreds /= 100;
    }
    // Pads to two bytes so that 9600 becomes 00 96. Rates up to 999900 then always take exactly
    // two bytes.
    if (bcd.size() == 1)
        bcd.prepend('\0');
    return out + bcd;
}

QByteArray XCmdFrame::buildLinCmdGetChecksumMode(int channel) { return linCommand(channel, 0x03); }

QByteArray XCmdFrame::buildLinCmdSetChecksumMode(int channel, quint8 value)
{
    QByteArray out = linCommand(channel, 0x03);
    out.append(char(value));
    return out;
}

// Convenience form that lets linChecksumModel choose the checksum model from the frame id, then
// hands over to the overload below.
QByteArray XCmdFrame::buildLinCmdSetSstEntry(int channel, quint8 frameId, const QByteArray &data)
{
    return buildLinCmdSetSstEntry(channel, frameId, data, linChecksumModel(false, frameId));
}

// No length byte is sent: the data run from the frame id up to the checksum, which must stay the
// last byte. The checksum is computed over the data exactly as passed, and their length is not
// checked here.
QByteArray XCmdFrame::buildLinCmdSetSstEntry(int channel, quint8 frameId, const QByteArray &data,
                                             LinChecksumModel model)
{
    QByteArray out = linCommand(channel, 0x10);
    out.append(char(frameId));
    out.append(data);
    out.append(char(linChecksumOf(data, frameId, model)));
    return out;
}

QByteArray XCmdFrame::buildLinCmdDeleteSstEntry(int channel, quint8 frameId)
{
    QByteArray out = linCommand(channel, 0x11);
    out.append(char(frameId));
    return out;
}

// Frame id 0xFF stands for the whole table in the SST commands, so deleting everything is an
// ordinary delete with that id.
QByteArray XCmdFrame::buildLinCmdDeleteAllSst(int channel)
{
    return buildLinCmdDeleteSstEntry(channel, 0xFF);
}

QByteArray XCmdFrame::buildLinCmdEnableSstEntry(int channel, quint8 frameId, quint8 enable)
{
    QByteArray out = linCommand(channel, 0x12);
    out.append(char(frameId));
    out.append(char(enable));
    return out;
}

// The two states differ in length, not in value: on channel 0, enabling gives B4 12 FF 01, while
// disabling ends after FF.
QByteArray XCmdFrame::buildLinCmdEnableAllSst(int channel, bool enable)
{
    QByteArray out = linCommand(channel, 0x12);
    out.append(char(0xFF));
    if (enable)
        out.append(char(0x01));
    return out;
}

QByteArray XCmdFrame::buildLinCmdGetSstAll(int channel)
{
    QByteArray out = linCommand(channel, 0x13);
    out.append(char(0xFF));
    return out;
}

// FlexRay commands have no channel; the selector decides which parameter group is addressed.
// buildFlexRayCmdSetParam reuses these three bytes as its prefix.
QByteArray XCmdFrame::buildFlexRayCmdGetParamAll(quint8 selector)
{
    QByteArray out;
    out.append(char(0xE4));
    out.append(char(0x03));
    out.append(char(selector));
    return out;
}

// Returns the number of value bytes a parameter takes, or 0 if the id is not supported. Selector 0
// uses the cluster table and any other selector the node table, so the same id can differ: id 7
// takes one byte in the first and four in the second.
int XCmdFrame::flexRayParamWidth(quint8 selector, quint8 id)
{
    if (selector == 0) {
        switch (id) {
        case 6: case 17: case 21: case 24: case 25: case 32:
            return 2;
        default:
            break;
        }
        // Reached only by ids without a special width. The gaps 10 to 15 and 26 to 31 and
        // everything above 35 are unsupported; what remains takes one byte.
        if ((id >= 10 && id <= 15) || (id >= 26 && id <= 31) || id > 35)
            return 0;
        return 1;
    }
    switch (id) {
    case 7: case 25:
        return 4;
    case 2: case 17: case 20: case 32: case 33:
        return 2;
    case 8: case 37:
        return 0;
    default:
        break;
    }
    if ((id >= 10 && id <= 15) || (id >= 26 && id <= 31) || id > 38)
        return 0;
    return 1;
}

// A write is the read prefix plus the parameter id and its value. The value is cut to the
// parameter's width, so 300 (0x12C) for a one-byte parameter is sent as 2C.
QByteArray XCmdFrame::buildFlexRayCmdSetParam(quint8 selector, quint8 parameterId, quint64 value)
{
    QByteArray out = buildFlexRayCmdGetParamAll(selector);
    out.append(char(parameterId));
    const int width = flexRayParamWidth(selector, parameterId);
    // An unsupported id is logged, and the command is still returned, ending after the id with no
    // value. Callers therefore cannot detect this case from an empty result.
    if (width == 0) {
        qDebug() << (selector == 0 ? "buildFlexRayCmdSetParam: unsupport clustere id"
                                   : "buildFlexRayCmdSetParam: unsupport node id");
        return out;
    }
    appendBigEndian(out, value, width);
    return out;
}

// Only the read side of the ISO-TP options is built; each request is the two-byte prefix alone.
QByteArray XCmdFrame::buildIsotpCmdGetTxOptions(int channel) { return isotpCommand(channel, 0x06); }
QByteArray XCmdFrame::buildIsotpCmdGetRxOptions(int channel) { return isotpCommand(channel, 0x07); }

QByteArray XCmdFrame::buildIsotpCmdGetFlowControlOptions(int channel)
{
    return isotpCommand(channel, 0x08);
}

// Gives the UTF-8 form of a name in at most 255 bytes, the most a one-byte length can describe.
QByteArray XCmdFrame::screenNameBytes(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= 255)
        return bytes;
    // Step back over continuation bytes so no character is split.
    int cut = 255;
    // Continuation bytes have the form 10xxxxxx, which the mask tests. With 254 ASCII letters
    // followed by "é", byte 255 is the second half of that letter, so cut moves to 254 and the
    // whole letter is dropped. Index 255 exists because the size is known to exceed 255.
    while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

// The message bytes follow the two times directly and without a length, so they must come last. A
// cycle time of 500 is sent as 01 F4.
QByteArray XCmdFrame::buildScreenCmdSetMessage(quint8 index, quint16 cycleTime, quint16 delayTime,
                                               const QByteArray &messageBytes)
{
    QByteArray out = screenCommand(0x00, index);
    appendBigEndian(out, cycleTime, 2);
    appendBigEndian(out, delayTime, 2);
    out.append(messageBytes);
    return out;
}

QByteArray XCmdFrame::buildScreenCmdDeleteMessage(quint8 index)
{
    return screenCommand(0x01, index);
}

// The command is always 40 bytes: 4 of prefix, 20 of signal shape and 8 for each limit. Leaving
// out the first two gives the 38 bytes the signal parser asks for.
QByteArray XCmdFrame::buildScreenCmdSetSignal(quint8 index, quint8 startBit, quint8 bitLength,
                                              quint8 byteOrder, quint8 valueType, double factor,
                                              double offset, quint64 rawMinimum,
                                              quint64 rawMaximum)
{
    QByteArray out = screenCommand(0x10, index);
    appendSignalShape(out, startBit, bitLength, byteOrder, valueType, factor, offset);
    appendBigEndian(out, rawMinimum, 8);
    appendBigEndian(out, rawMaximum, 8);
    return out;
}

QByteArray XCmdFrame::buildScreenCmdDeleteSignal(quint8 index)
{
    return screenCommand(0x11, index);
}

// Widget kinds differ in sub-command and in what follows the name: one raw value here, two for a
// checkbox, and a position byte plus a value for a slider.
QByteArray XCmdFrame::buildScreenCmdSetHotkeyWidget(quint8 index, quint8 mode,
                                                    quint8 messageIndex, quint8 signalIndex,
                                                    const QString &name, quint64 rawValue)
{
    QByteArray out = widgetCommand(0x20, index, mode, messageIndex, signalIndex, name);
    appendBigEndian(out, rawValue, 8);
    return out;
}

QByteArray XCmdFrame::buildScreenCmdSetCheckboxWidget(quint8 index, quint8 mode,
                                                      quint8 messageIndex, quint8 signalIndex,
                                                      const QString &name, quint64 onRawValue,
                                                      quint64 offRawValue)
{
    QByteArray out = widgetCommand(0x30, index, mode, messageIndex, signalIndex, name);
    appendBigEndian(out, onRawValue, 8);
    appendBigEndian(out, offRawValue, 8);
    return out;
}

// The one-byte position comes before the raw value, and the slider parser depends on that order.
QByteArray XCmdFrame::buildScreenCmdSetSliderWidget(quint8 index, quint8 mode,
                                                    quint8 messageIndex, quint8 signalIndex,
                                                    const QString &name, quint8 position,
                                                    quint64 rawValue)
{
    QByteArray out = widgetCommand(0x40, index, mode, messageIndex, signalIndex, name);
    out.append(char(position));
    appendBigEndian(out, rawValue, 8);
    return out;
}

// Here the name comes last, after all numeric fields, so unlike in the widgets every other field
// has a fixed offset.
QByteArray XCmdFrame::buildScreenCmdSetMonitorItem(quint8 index, quint8 p1, quint8 startBit,
                                                   quint8 bitLength, quint8 byteOrder,
                                                   quint8 valueType, double factor,
                                                   double offset, quint32 messageId,
                                                   quint8 byteAfterId, const QString &name)
{
    QByteArray out = screenCommand(0x80, index);
    out.append(char(p1));
    appendSignalShape(out, startBit, bitLength, byteOrder, valueType, factor, offset);
    appendBigEndian(out, messageId, 4);
    out.append(char(byteAfterId));
    appendName(out, name);
    return out;
}
