/*
 * Turns the outcome of a reply parser into one comparable line of text, so a test table can hold
 * the expected outcome as a plain string. A test picks an entry by its key and passes it a frame.
 * The entry presets local outputs, calls one parser (the sub-command entry reads two getters
 * instead) and hands the result and outputs to a joining helper. Byte arrays pass through a hex
 * helper first, unless they hold a name. The entries keep no state between calls, so they can run
 * in any order and more than once on the same frame.
 */
#pragma once

// Shared by the reply tests: every reply parser of XCmdFrame, run on a frame,
// with its result and outputs as one text. Outputs start at 7 (or -7, or
// "untouched"), so a failed parse shows which outputs it wrote.

#include <device/xcmdframe.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace CorvaneTest {

// Runs one parser on a frame and describes its result and outputs as text,
// so that one table covers every parser.
using ReplyParse = std::function<QString(const XCmdFrame &)>;

// Gives upper-case hex pairs with a space between them, so bytes 0x0A 0xFF read "0A FF". An empty
// array gives an empty text, which differs from an output that was not written: the preset
// "untouched" comes out as "75 6E 74 6F 75 63 68 65 64".
inline QString bytesText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Puts the result first and then each value in argument order, with a bar between them: joined(0,
// 3, true) gives "0|3|true". Values go through QVariant, which turns a quint8 into a character, so
// callers cast bytes to int or format them as hex before passing them.
template <typename... T>
QString joined(int result, const T &...values)
{
    // The result goes in ahead of the others, and the comma fold below appends strictly from left
    // to right, so a field's position in the text is fixed by the call.
    QStringList parts{QString::number(result)};
    (parts.append(QVariant::fromValue(values).toString()), ...);
    // Bars inside a value are not escaped, so a name that contains one adds an apparent field to
    // the text.
    return parts.join(QLatin1Char('|'));
}

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid. Because the function is inline, test sources that include this header share one
// map. A new parser needs one more entry here, with a key not used yet.
inline const QMap<QString, ReplyParse> &replyParserTexts()
{
    static const QMap<QString, ReplyParse> map{
        {"periodic", [](const XCmdFrame &f) {
             int n = -7;
             // A bool has no spare value to mark it as unwritten. It starts as true, so a parser
             // that leaves the outputs alone gives "-7|true|7|7|" after the result, followed by
             // the hex form of "untouched".
             bool enabled = true;
             quint16 period = 7;
             quint8 header = 7;
             QByteArray bytes("untouched");
             const int r = f.parseCmdResponsePeriodicMsg(n, enabled, period, header, bytes);
             return joined(r, n, enabled, int(period), int(header), bytesText(bytes));
         }},
        {"delay", [](const XCmdFrame &f) {
             int n = -7;
             quint16 delay = 7;
             const int r = f.parseCmdResponsePeriodicMsgDelay(n, delay);
             return joined(r, n, int(delay));
         }},
        {"filter", [](const XCmdFrame &f) {
             // The preset is 77 here, so an unwritten number shows as 77 in this entry's text and
             // not as 7.
             quint8 n = 77;
             QByteArray payload("untouched");
             const int r = f.parseCmdResponseFilter(n, payload);
             return joined(r, int(n), bytesText(payload));
         }},
        {"subCommand", [](const XCmdFrame &f) {
             // Two getters with no outputs to fill; the leading 0 is a constant that keeps the
             // result column in place, not a status.
             return joined(0, f.subCommand(), f.filterSubCommand());
         }},
        {"ip", [](const XCmdFrame &f) {
             // The call's outcome shows only in the outputs: the 0 in front is fixed, and
             // unwritten values still read 7.
             qint32 address = 7, mask = 7, gateway = 7;
             qint8 flag = 7;
             f.parseCmdResponseDeviceGetEthernetAddress(address, mask, gateway, flag);
             // The addresses are signed, so they are cast to quint32 before the hex conversion. An
             // address with its top bit set then prints as plain digits, such as c0a80001, and the
             // flag keeps its sign.
             return joined(0, QString::number(quint32(address), 16), QString::number(quint32(mask), 16),
                           QString::number(quint32(gateway), 16), int(flag));
         }},
        {"port", [](const XCmdFrame &f) {
             qint16 port = 7;
             f.parseCmdResponseDeviceGetEthernetPort(port);
             // The port is a signed 16-bit value and is printed as such, so port 50000 reads
             // -15536 in the text.
             return joined(0, int(port));
         }},
        {"screenMessage", [](const XCmdFrame &f) {
             int index = -7;
             quint16 cycle = 7, delay = 7;
             quint8 header = 7;
             QByteArray bytes("untouched");
             const int r = f.parseCmdResponseScreenMessage(index, cycle, delay, header, bytes);
             return joined(r, index, int(cycle), int(delay), int(header), bytesText(bytes));
         }},
        {"screenSignal", [](const XCmdFrame &f) {
             int index = -7;
             quint8 startBit = 7, bitLength = 7, byteOrder = 7, valueType = 7;
             double factor = 7, offset = 7;
             quint64 rawMinimum = 7, rawMaximum = 7;
             const int r = f.parseCmdResponseScreenSignal(index, startBit, bitLength, byteOrder,
                                                          valueType, factor, offset, rawMinimum,
                                                          rawMaximum);
             // The factor and offset are doubles and print without trailing zeros, so an unwritten
             // one reads "7" like the integers. The raw limits are 64 bits wide and go in uncast,
             // because a cast to int would cut them.
             return joined(r, index, int(startBit), int(bitLength), int(byteOrder),
                           int(valueType), factor, offset, rawMinimum, rawMaximum);
         }},
        {"hotkey", [](const XCmdFrame &f) {
             int index = -7;
             quint8 mode = 7, message = 7, signal = 7, length = 7;
             QByteArray name("untouched");
             quint64 raw = 7;
             const int r = f.parseCmdResponseScreenHotkeyWidget(index, mode, message, signal,
                                                                length, name, raw);
             // The name is shown as text, so an unwritten one reads "untouched" literally and not
             // as hex. The raw value is in lower-case hex without a prefix; the preset 7 looks the
             // same in hex and decimal.
             return joined(r, index, int(mode), int(message), int(signal), int(length),
                           QString::fromUtf8(name), QString::number(raw, 16));
         }},
        {"checkbox", [](const XCmdFrame &f) {
             int index = -7;
             quint8 mode = 7, message = 7, signal = 7, length = 7;
             QByteArray name("untouched");
             quint64 on = 7, off = 7;
             const int r = f.parseCmdResponseScreenCheckboxWidget(index, mode, message, signal,
                                                                  length, name, on, off);
             // Unlike the raw value of the hotkey entry, the two values here are decimal, so 255
             // reads "255" and not "ff".
             return joined(r, index, int(mode), int(message), int(signal), int(length),
                           QString::fromUtf8(name), on, off);
         }},
        {"slider", [](const XCmdFrame &f) {
             int index = -7;
             quint8 mode = 7, message = 7, signal = 7, length = 7, position = 7;
             QByteArray name("untouched");
             quint64 raw = 7;
             const int r = f.parseCmdResponseScreenSliderWidget(index, mode, message, signal,
                                                                length, name, position, raw);
             // The text follows the parser's argument order, with the position between the name
             // and the raw value, which is decimal here.
             return joined(r, index, int(mode), int(message), int(signal), int(length),
                           QString::fromUtf8(name), int(position), raw);
         }},
        {"monitor", [](const XCmdFrame &f) {
             int index = -7;
             quint8 p1 = 7, startBit = 7, bitLength = 7, byteOrder = 7, valueType = 7, after = 7;
             double factor = 7, offset = 7;
             quint32 id = 7;
             QByteArray name("untouched");
             const int r = f.parseCmdResponseScreenMonitorItem(index, p1, startBit, bitLength,
                                                               byteOrder, valueType, factor,
                                                               offset, id, after, name);
             // Only the identifier is in hex, so 0x1A0 reads "1a0"; the fields around it are
             // decimal. The name comes last, as in the parser's arguments.
             return joined(r, index, int(p1), int(startBit), int(bitLength), int(byteOrder),
                           int(valueType), factor, offset, QString::number(id, 16), int(after),
                           QString::fromUtf8(name));
         }},
        {"canRate", [](const XCmdFrame &f) {
             quint8 header = 7;
             int bus = -7;
             quint16 code = 7;
             const int r = f.parseCmdResponseCanGetBaudRate(header, bus, code);
             // The header and code are in hex and the bus between them is decimal, so an unwritten
             // bus still stands out as -7.
             return joined(r, QString::number(header, 16), bus, QString::number(code, 16));
         }},
        {"transceiver", [](const XCmdFrame &f) {
             int bus = -7;
             quint8 type = 7, mode = 7;
             const int r = f.parseCmdResponseCanGetTransceiver(bus, type, mode);
             return joined(r, bus, int(type), int(mode));
         }},
        {"fdOptions", [](const XCmdFrame &f) {
             quint8 header = 7, fd = 7, brs = 7, arbitration = 7, data = 7;
             int bus = -7;
             const int r =
                 f.parseCmdResponseCanGetFdOptions(header, bus, fd, brs, arbitration, data);
             // The header comes before the bus, in the parser's order, and is the only field here
             // in hex.
             return joined(r, QString::number(header, 16), bus, int(fd), int(brs),
                           int(arbitration), int(data));
         }},
        {"fdEnable", [](const XCmdFrame &f) {
             quint8 header = 7, fd = 7, brs = 7;
             int bus = -7;
             const int r = f.parseCmdResponseCanGetFdEnable(header, bus, fd, brs);
             return joined(r, QString::number(header, 16), bus, int(fd), int(brs));
         }},
        {"bitTiming", [](const XCmdFrame &f) {
             quint8 header = 7, mode = 7, prs = 7, ps1 = 7, ps2 = 7, sjw = 7, div8 = 7, last = 7;
             int bus = -7;
             quint16 brp = 7, sample = 7;
             quint32 rate = 7;
             const int r = f.parseCmdResponseCanGetBitTiming(header, bus, mode, prs, ps1, ps2,
                                                             brp, sjw, rate, sample, div8, last);
             // Twelve outputs follow the result in the parser's order. Note that sjw stands after
             // brp and not next to the segment values, so an expected text must list them that
             // way. The rate is decimal and, as a quint32, needs no cast.
             return joined(r, QString::number(header, 16), bus, int(mode), int(prs), int(ps1),
                           int(ps2), int(brp), int(sjw), rate, int(sample), int(div8), int(last));
         }},
        {"canType", [](const XCmdFrame &f) {
             int bus = -7;
             quint8 type = 7;
             const int r = f.parseCmdResponseCanGetCanType(bus, type);
             return joined(r, bus, int(type));
         }},
        {"linVersion", [](const XCmdFrame &f) {
             int channel = -7;
             quint8 version = 7;
             const int r = f.parseCmdResponseLinGetVersion(channel, version);
             // The version is in hex, so a byte of 0x21 reads "21".
             return joined(r, channel, QString::number(version, 16));
         }},
        {"linBaud", [](const XCmdFrame &f) {
             int channel = -7, baud = 7;
             const int r = f.parseCmdResponseLinGetBaudRate(channel, baud);
             return joined(r, channel, baud);
         }},
        {"linChecksum", [](const XCmdFrame &f) {
             int channel = -7;
             quint8 mode = 7;
             const int r = f.parseCmdResponseLinGetChecksumMode(channel, mode);
             return joined(r, channel, int(mode));
         }},
        {"linSst", [](const XCmdFrame &f) {
             int channel = -7;
             quint8 id = 7, enable = 7, length = 7, checksum = 7;
             QByteArray data("untouched");
             const int r =
                 f.parseCmdResponseLinGetSstEntry(channel, id, enable, length, data, checksum);
             // The length is printed beside the data, so the text shows both the length reported
             // and the bytes delivered. The identifier and checksum are in hex without leading
             // zeros: 0x05 reads "5", whereas the same byte within the data reads "05".
             return joined(r, channel, QString::number(id, 16), int(enable), int(length),
                           bytesText(data), QString::number(checksum, 16));
         }},
        {"isotp", [](const XCmdFrame &f) {
             int bus = -7;
             QByteArray options("untouched");
             const int r = f.parseCmdResponseIsotpGetOptions(bus, options);
             // Options that were written but are empty leave nothing after the last bar; options
             // not written show the hex of "untouched".
             return joined(r, bus, bytesText(options));
         }},
    };
    return map;
}

} // namespace CorvaneTest
