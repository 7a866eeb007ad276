/*
 * Classifies replies from the device, words them for display and holds the fixed rate, version,
 * error and warning tables behind that. responseType() maps a frame's header and operation code to
 * a kind number; responseText() compares that with the requested kind and passes on to the device,
 * CAN or LIN wording. Bit rates, register codes and timings come from three rate tables that are
 * either searched by value or read by position, so the order of their rows is part of what callers
 * rely on. The tables are constant and built on first use.
 */
#include "xcmdframe.h"

#include "hextext.h"

namespace {

// Sets only the timing values passed in. bitRate, samplePoint and reserved keep their zero
// defaults, so a row's rate has to be read from row.rate, not from row.timing. Rows of both CAN FD
// tables omit code and carry 0.
CanRateEntry rateRow(qint32 key, qint32 rate, const char *name, quint8 prs, quint8 ps1, quint8 ps2,
                     quint16 brp, quint8 sjw, quint8 div8, quint16 code = 0)
{
    CanRateEntry row{key, rate, QString::fromLatin1(name), CanBitTiming(), {0, 0}};
    row.timing.prs = prs;
    row.timing.ps1 = ps1;
    row.timing.ps2 = ps2;
    row.timing.brp = brp;
    row.timing.sjw = sjw;
    row.timing.div8 = div8;
    row.code[0] = quint8(code >> 8);
    row.code[1] = quint8(code);
    return row;
}

quint16 rowCode(const CanRateEntry &row)
{
    return quint16((row.code[0] << 8) | row.code[1]);
}

// Reads one column of one row, the column being chosen by the getter. T is deduced from out and
// from the getter's return type, so the two must be the same type exactly.
template <typename T>
bool valueAt(const QVector<CanRateEntry> &table, uint index, T &out, T (*get)(const CanRateEntry &))
{
    // The index is unsigned, so a caller's -1 arrives as 4294967295 and this one test rejects it
    // too.
    if (index >= uint(table.size()))
        return false;
    out = get(table.at(int(index)));
    return true;
}

int rateOf(const CanRateEntry &row) { return row.rate; }
CanBitTiming timingOf(const CanRateEntry &row) { return row.timing; }

// Compares exactly, without tolerance: 83333 finds the 83.3 kBaud row, 83300 finds nothing. A hit
// overwrites the whole struct, including bitRate and samplePoint with the row's zeros.
bool timingForRate(const QVector<CanRateEntry> &table, int bitRate, CanBitTiming &timing)
{
    for (const CanRateEntry &row : table) {
        if (row.rate == bitRate) {
            timing = row.timing;
            return true;
        }
    }
    return false;
}

// Keeps the table order, so a position in this list is also the index that the matching lookup by
// position expects.
RateItemList itemsOf(const QVector<CanRateEntry> &table)
{
    RateItemList items;
    items.reserve(table.size());
    for (const CanRateEntry &row : table)
        items.append(qMakePair(row.name, int(row.rate)));
    return items;
}

// The payload up to its first zero byte.
QString textUpToZero(const QByteArray &payload)
{
    // indexOf() gives -1 when there is no zero byte, and then the whole payload is text. A zero in
    // front gives an empty string.
    const int end = payload.indexOf('\0');
    return QString::fromLatin1(end < 0 ? payload : payload.left(end));
}

} // namespace

// Classic CAN rates, slowest first, and the only rows with a register code. The key equals the
// row's position, so a row inserted in the middle renumbers those behind it. Timing of the 500
// kBaud row: one sync quantum plus 7 + 3 + 4 makes 15 quanta, times prescaler 10 gives 150 clocks
// per bit, which fits a 75 MHz clock.
const QVector<CanRateEntry> &canBaudRateTable()
{
    static const QVector<CanRateEntry> table{
        rateRow(0, 33482, "33.33 kBaud", 7, 9, 3, 14, 3, 1, 0x8DAF),
        rateRow(1, 83333, "83.3 kBaud", 7, 7, 3, 50, 3, 0, 0xB12D),
        rateRow(2, 95200, "95.2 kBaud", 7, 4, 4, 49, 4, 0, 0xF03A),
        rateRow(3, 100000, "100 kBaud", 7, 3, 4, 50, 4, 0, 0xF139),
        rateRow(4, 125000, "125 kBaud", 7, 8, 4, 30, 4, 0, 0xDD3E),
        rateRow(5, 200000, "200 kBaud", 7, 3, 4, 25, 4, 0, 0xD839),
        rateRow(6, 250000, "250 kBaud", 7, 8, 4, 15, 4, 0, 0xCE3E),
        rateRow(7, 500000, "500 kBaud", 7, 3, 4, 10, 4, 0, 0xC939),
        rateRow(8, 1000000, "1 MBaud", 7, 4, 3, 5, 3, 0, 0x842A),
    };
    return table;
}

// Arbitration rates, fastest first, the reverse of the classic table, so an index cannot be
// carried over: 7 is 125 kBaud here and 500 kBaud there. The 500 kBaud row has 1 + 8 + 8 + 3 = 20
// quanta at prescaler 4, 80 clocks at 40 MHz.
const QVector<CanRateEntry> &canFdArbitrationRateTable()
{
    static const QVector<CanRateEntry> table{
        rateRow(0, 1000000, "1 MBaud", 8, 8, 3, 2, 2, 0),
        rateRow(1, 800000, "800 kBaud", 5, 2, 2, 5, 2, 0),
        rateRow(2, 500000, "500 kBaud", 8, 8, 3, 4, 2, 0),
        rateRow(3, 400000, "400 kBaud", 8, 7, 4, 5, 2, 0),
        rateRow(4, 250000, "250 kBaud", 8, 7, 4, 8, 2, 0),
        rateRow(5, 200000, "200 kBaud", 8, 7, 4, 10, 2, 0),
        rateRow(6, 160000, "160 kBaud", 5, 2, 2, 25, 2, 0),
        rateRow(7, 125000, "125 kBaud", 8, 5, 2, 20, 2, 0),
        rateRow(8, 100000, "100 kBaud", 8, 5, 2, 25, 2, 0),
        rateRow(9, 83333, "83.3 kBaud", 8, 5, 2, 30, 2, 0),
        rateRow(10, 80000, "80 kBaud", 8, 8, 3, 25, 2, 0),
        rateRow(11, 62500, "62.5 kBaud", 8, 8, 3, 32, 2, 0),
        rateRow(12, 50000, "50 kBaud", 8, 8, 3, 40, 2, 0),
        rateRow(13, 40000, "40 kBaud", 8, 8, 3, 50, 2, 0),
        rateRow(14, 33333, "33.33 kBaud", 7, 2, 2, 101, 2, 0),
    };
    return table;
}

// Data phase rates, also fastest first. Rates shared with the arbitration table have other
// segments here: 500 kBaud is 1 + 29 + 5 + 5 = 40 quanta at prescaler 2, so take a timing from the
// table of its own phase.
const QVector<CanRateEntry> &canFdDataRateTable()
{
    static const QVector<CanRateEntry> table{
        rateRow(0, 5000000, "5 MBaud", 3, 2, 2, 1, 2, 0),
        rateRow(1, 4000000, "4 MBaud", 5, 2, 2, 1, 2, 0),
        rateRow(2, 3000000, "3 MBaud", 8, 2, 2, 1, 2, 0),
        rateRow(3, 2500000, "2.5 MBaud", 11, 2, 2, 1, 2, 0),
        rateRow(4, 2000000, "2 MBaud", 15, 2, 2, 1, 2, 0),
        rateRow(5, 1600000, "1.6 MBaud", 18, 3, 3, 1, 2, 0),
        rateRow(6, 1250000, "1.25 MBaud", 23, 4, 4, 1, 2, 0),
        rateRow(7, 1000000, "1 MBaud", 29, 5, 5, 1, 2, 0),
        rateRow(8, 800000, "800 kBaud", 16, 4, 4, 2, 2, 0),
        rateRow(9, 500000, "500 kBaud", 29, 5, 5, 2, 2, 0),
        rateRow(10, 400000, "400 kBaud", 16, 4, 4, 4, 2, 0),
        rateRow(11, 250000, "250 kBaud", 21, 5, 5, 5, 2, 0),
        rateRow(12, 200000, "200 kBaud", 16, 4, 4, 8, 2, 0),
    };
    return table;
}

// In a code, bit 7 marks SAE J2602, bits 4 to 6 are the major and bits 0 to 3 the minor version,
// so 0x92 is J2602 1.2. The names are spelled just as linVersionText() forms them.
const QVector<LinVersionEntry> &linVersionTable()
{
    static const QVector<LinVersionEntry> table{
        {0x13, QStringLiteral("LIN ver 1.3")},
        {0x20, QStringLiteral("LIN ver 2.0")},
        {0x80, QStringLiteral("SAE J2602 ver 0.0")},
        {0x92, QStringLiteral("SAE J2602 ver 1.2")},
    };
    return table;
}

const QVector<DeviceErrorText> &deviceErrorTable()
{
    static const QVector<DeviceErrorText> table{
        {0, QStringLiteral("Emulation is executing or CRC calculation is executing ")},
        {1, QStringLiteral("Undefined SD card error")},
        {2, QStringLiteral("No such file or directory - SD card")},
        {5, QStringLiteral("I/O Error - SD card")},
        {9, QStringLiteral("Bad file number - SD card")},
        {13, QStringLiteral("Permission denied - SD card")},
        {17, QStringLiteral("File Exists - SD card")},
        {19, QStringLiteral("No such device - SD card")},
        {22, QStringLiteral("Invalid Argument - SD card")},
        {24, QStringLiteral("Too many files open - SD card")},
        {28, QStringLiteral("No space left on device - SD card")},
        {30, QStringLiteral("Read only file system (Sharing error) - SD card")},
        {32, QStringLiteral("Buffer is busy")},
    };
    return table;
}

// Both bounds are inclusive and no ranges overlap, so a code has at most one row. 0x00 and 0x07
// lie in none and are shown as Unknown, unlike codes whose row says Not Used or reserved.
const QVector<DeviceWarningRange> &deviceWarningRanges()
{
    static const QString notUsed = QStringLiteral("Not Used");
    static const QString reserved = QStringLiteral("reserved");
    static const QVector<DeviceWarningRange> table{
        {0x01, 0x01, QStringLiteral("Loop overrun detected")},
        {0x02, 0x02, QStringLiteral("USB buffer full detected")},
        {0x03, 0x03, QStringLiteral("Escape sequence error")},
        {0x04, 0x04, QStringLiteral("Message Too Long")},
        {0x05, 0x05, QStringLiteral("Message Buffer Full")},
        {0x06, 0x06, QStringLiteral("Message Truncated")},
        {0x08, 0x0F, QStringLiteral("Configuration setting warning")},
        {0x10, 0x17, QStringLiteral("Keyword 82 operation warning")},
        {0x18, 0x1F, QStringLiteral("Keyword 71 operation warning")},
        {0x20, 0x27, QStringLiteral("IIC operation warning")},
        {0x28, 0x2F, QStringLiteral("Keyword 2000 operation warning")},
        {0x30, 0x37, QStringLiteral("IDB operation warning")},
        {0x38, 0x3F, QStringLiteral("ACP operation warning")},
        {0x40, 0x47, QStringLiteral("E&C operation warning")},
        {0x48, 0x4F, QStringLiteral("J1708 operation warning")},
        {0x50, 0x50,
         QStringLiteral("The CAN1 TX buffer has overrun and CAN frames have been discarded")},
        {0x51, 0x51,
         QStringLiteral("The CAN1 RX buffer has overrun and CAN frames have been discarded")},
        {0x52, 0x57, QStringLiteral("reserved for CAN 1")},
        {0x58, 0x58,
         QStringLiteral("The CAN2 TX buffer has overrun and CAN frames have been discarded")},
        {0x59, 0x59,
         QStringLiteral("The CAN2 RX buffer has overrun and CAN frames have been discarded")},
        {0x5A, 0x5F, QStringLiteral("reserved for CAN 2")},
        {0x60, 0x67, QStringLiteral("Class 2 operation warning")},
        {0x68, 0x6F, QStringLiteral("AOS operation warning")},
        {0x70, 0x77, QStringLiteral("SPI operation warning")},
        {0x78, 0x7F, notUsed},
        {0x80, 0x87, QStringLiteral("UART operation warning")},
        {0x88, 0x8F, QStringLiteral("J1850 operation warning")},
        {0x90, 0x97, QStringLiteral("BEAN1 operation warning")},
        {0x98, 0x9F, QStringLiteral("BEAN2 operation warning")},
        {0xA0, 0xA7, notUsed},
        {0xA8, 0xAF, notUsed},
        {0xB0, 0xB7, QStringLiteral("IE bus operation warning")},
        {0xB8, 0xBF, QStringLiteral("LIN operation warning")},
        {0xC0, 0xC0, QStringLiteral("CAN packet buffer busy - rx message dropped (ISO15765-2)")},
        {0xC1, 0xC1,
         QStringLiteral("TX FIFO full - CAN packet message dropped (can't send FC - ISO15765-2)")},
        {0xC2, 0xC7, reserved},
        {0xC8, 0xCF, reserved},
        {0xD0, 0xD7, notUsed},
        {0xD8, 0xDF, notUsed},
        {0xE0, 0xE7, notUsed},
        {0xE8, 0xEF, notUsed},
        {0xF0, 0xF7, notUsed},
        {0xF8, 0xFF, reserved},
    };
    return table;
}

// 500000 gives the bytes C9 39. A rate outside the classic table gives an empty array, so test for
// that before building a command from it. The length is explicit because code has no terminating
// zero.
QByteArray canBaudCodeBytes(int bitRate)
{
    for (const CanRateEntry &row : canBaudRateTable()) {
        if (row.rate == bitRate)
            return QByteArray(reinterpret_cast<const char *>(row.code), 2);
    }
    return QByteArray();
}

int canBaudRateFromCode(quint16 code)
{
    const int index = canBaudIndexFromCode(code);
    return index < 0 ? -1 : canBaudRateTable().at(index).rate;
}

// The codes in the table are distinct, so the first match is the only one: 0xDD3E gives 4.
int canBaudIndexFromCode(quint16 code)
{
    const QVector<CanRateEntry> &table = canBaudRateTable();
    for (int i = 0; i < table.size(); ++i) {
        if (rowCode(table.at(i)) == code)
            return i;
    }
    return -1;
}

bool canBaudRateAt(uint index, int &rate)
{
    return valueAt(canBaudRateTable(), index, rate, rateOf);
}

bool canBitTimingAt(uint index, CanBitTiming &timing)
{
    return valueAt(canBaudRateTable(), index, timing, timingOf);
}

bool canBaudCodeAt(uint index, quint16 &code)
{
    return valueAt(canBaudRateTable(), index, code, rowCode);
}

bool canFdArbitrationRateAt(uint index, int &rate)
{
    return valueAt(canFdArbitrationRateTable(), index, rate, rateOf);
}

bool canFdArbitrationBitTimingAt(uint index, CanBitTiming &timing)
{
    return valueAt(canFdArbitrationRateTable(), index, timing, timingOf);
}

bool canFdArbitrationBitTimingForRate(int bitRate, CanBitTiming &timing)
{
    return timingForRate(canFdArbitrationRateTable(), bitRate, timing);
}

bool canFdDataRateAt(uint index, int &rate)
{
    return valueAt(canFdDataRateTable(), index, rate, rateOf);
}

bool canFdDataBitTimingAt(uint index, CanBitTiming &timing)
{
    return valueAt(canFdDataRateTable(), index, timing, timingOf);
}

bool canFdDataBitTimingForRate(int bitRate, CanBitTiming &timing)
{
    return timingForRate(canFdDataRateTable(), bitRate, timing);
}

// Knows the listed versions only: 0x21 gives a null string here, while linVersionText() still
// forms LIN ver 2.1.
QString linVersionName(quint8 code)
{
    for (const LinVersionEntry &row : linVersionTable()) {
        if (row.code == code)
            return row.name;
    }
    return QString();
}

quint8 linVersionCode(const QString &name)
{
    for (const LinVersionEntry &row : linVersionTable()) {
        if (row.name == name)
            return quint8(row.code);
    }
    return 0;
}

bool linVersionChecksClassic(quint8 code)
{
    // Bit 7 has to be tested because J2602 1.2 has major version 1 as well: 0x92 fails on that
    // bit, 0x20 fails on its major 2, and 0x13 passes both tests.
    return !(code & 0x80) && ((code >> 4) & 0x07) == 1;
}

QString linVersionText(quint8 code)
{
    const QString family = (code & 0x80) ? QStringLiteral("SAE J2602") : QStringLiteral("LIN");
    return family + QStringLiteral(" ver %1.%2").arg((code >> 4) & 0x07).arg(code & 0x0F);
}

XCmdFrame::XCmdFrame(const QByteArray &deviceFrame)
    : XBusFrame(deviceFrame, true)
{
}

XCmdFrame::~XCmdFrame() = default;

// The header comes first because operation codes are reused: 0x01 is the baud rate on CAN but the
// version on LIN. An ISO-TP frame is settled before the CAN test and never gets a CAN kind.
// Payload contents are not looked at, so a known kind does not mean that its parser will succeed.
int XCmdFrame::responseType() const
{
    const quint8 op = operationCode();
    if (header() == DeviceFrameHeader::DeviceCommand) {
        switch (op) {
        case 0x51: return CmdResponseError;
        case 0x86: return CmdResponseTimeStampOff;
        case 0x87: return CmdResponseTimeStampOn;
        case 0x92: return CmdResponseVersion;
        case 0xA1: return CmdResponseWarning;
        case 0x80: return CmdResponseReset;
        case 0xA5: return CmdResponseInfo;
        case 0xA3: return CmdResponseProtocols;
        case 0xF0: return CmdResponseScreen;
        case 0xC5: return CmdResponseEthernetAddress;
        case 0xC6: return CmdResponseEthernetPort;
        case 0x06: return CmdResponseIsotpTxOptions;
        case 0x07: return CmdResponseIsotpRxOptions;
        case 0x08: return CmdResponseIsotpFlowControlOptions;
        default:
            break;
        }
        // The low nibble is the message number, so sixteen codes are matched by their high nibble.
        // The delay reply shares them and differs by length alone: 0x73 with 3 payload bytes is a
        // delay, with 4 a periodic message.
        if ((op & 0xF0) == 0x70)
            return dataLength() == 3 ? CmdResponsePeriodicMsgDelay : CmdResponsePeriodicMsg;
        if ((op & 0xF0) == 0xD0)
            return CmdResponseFilter;
        return CmdResponseNone;
    }
    if (!isCommand())
        return CmdResponseNone;
    if (isIsoTp()) {
        switch (op) {
        case 0x06: return CmdResponseIsotpTxOptions;
        case 0x07: return CmdResponseIsotpRxOptions;
        case 0x08: return CmdResponseIsotpFlowControlOptions;
        default: return CmdResponseNone;
        }
    }
    if (isCan()) {
        switch (op) {
        case 0x01: return CmdResponseCanBaudRate;
        case 0x04: return CmdResponseCanTransceiver;
        case 0x10: return CmdResponseCanFdOptions;
        case 0x11: return CmdResponseCanFdEnable;
        case 0x12: return CmdResponseCanBitTiming;
        case 0x13: return CmdResponseCanDataBitTiming;
        case 0x20: return CmdResponseCanType;
        default: return CmdResponseNone;
        }
    }
    if (isLin()) {
        switch (op) {
        case 0x01: return CmdResponseLinVersion;
        case 0x02: return CmdResponseLinBaudRate;
        case 0x03: return CmdResponseLinChecksumMode;
        case 0x13: return CmdResponseLinSstEntry;
        default: return CmdResponseNone;
        }
    }
    if (isFlexRay())
        return op == 0x03 ? CmdResponseFlexRayParam : CmdResponseNone;
    return CmdResponseNone;
}

// An empty result can mean an invalid frame, another kind than requested, or a kind without
// wording, such as filters. A CAN command with code 0x7n has no kind of its own, so its periodic
// text comes out for type 0 or 255 only.
QString XCmdFrame::responseText(int type) const
{
    if (!isValid())
        return QString();
    const bool kindMatches = type == CmdResponseAny || type == responseType();
    if (header() == DeviceFrameHeader::DeviceCommand)
        return kindMatches ? commandReplyText() : QString();
    if (!isCommand() || !kindMatches)
        return QString();
    if (isCan())
        return canReplyText();
    if (isLin())
        return linReplyText();
    return QString();
}

// Relies on responseText() to have checked validity, header and kind. Codes without a wording give
// an empty string.
QString XCmdFrame::commandReplyText() const
{
    const QByteArray &payload = dataRef();
    const quint8 op = operationCode();
    switch (op) {
    case 0x51:
        // Length separates the two uses of 0x51. Five bytes are a CRC report whose first byte is
        // skipped: 00 12 34 AB CD reads CRC data 1234abcd.
        if (payload.size() == 5)
            return QStringLiteral("CRC data %1").arg(QString::fromLatin1(payload.mid(1).toHex()));
        if (payload.size() == 2) {
            QString text = QStringLiteral("Error: ");
            // 0xEE announces an error code in the second byte: EE 05 gives the I/O error text, EE
            // 03 has no row and stays Unknown Error. Without the cast a signed char would hold -18
            // and never match.
            if (quint8(payload.at(0)) == 0xEE) {
                const quint8 code = quint8(payload.at(1));
                QString error = QStringLiteral("Unknown Error");
                for (const DeviceErrorText &row : deviceErrorTable()) {
                    if (row.code == code) {
                        error = row.text;
                        break;
                    }
                }
                text += error;
            }
            return text;
        }
        return QString();
    case 0x80:
        return QStringLiteral("Device is going to be reset");
    case 0x86:
        return QStringLiteral("Turn timestamp information OFF");
    case 0x87:
        return QStringLiteral("Turn timestamp information ON");
    case 0x92:
    case 0xA5:
        return textUpToZero(payload);
    case 0xA1: {
        if (payload.size() != 1)
            return QString();
        const quint8 code = quint8(payload.at(0));
        QString warning = QStringLiteral("Unknown");
        for (const DeviceWarningRange &row : deviceWarningRanges()) {
            if (row.first <= code && code <= row.last) {
                warning = row.text;
                break;
            }
        }
        return QStringLiteral("OperationWarningCode(0x%1) - %2")
            .arg(uint(code), 2, 16, QLatin1Char('0'))
            .arg(warning);
    }
    default:
        break;
    }
    // More than 3 bytes keeps out the delay reply, which has exactly 3. One-byte payloads are kept
    // out too, so just the set-up wording can result here.
    if ((op & 0xF0) == 0x70 && payload.size() > 3)
        return periodicMsgText(op, payload);
    return QString();
}

QString XCmdFrame::canReplyText() const
{
    const quint8 op = operationCode();
    if (op == 0x01)
        return QStringLiteral("to be added");
    if ((op & 0xF0) == 0x70)
        return periodicMsgText(op, dataRef());
    return QString();
}

QString XCmdFrame::linReplyText() const
{
    // Channel replies share one wording; only the op numbers matter.
    return canReplyText();
}

// Words two payload forms. The set-up form is a status byte, a period with its high byte first,
// and at least two more bytes shown as hex; the short form is a single action byte. Lengths 2 to 4
// fit neither and give an empty string. Code 0x73 with 00 03 E8 and further bytes reads as message
// #3, On, 1000ms.
QString XCmdFrame::periodicMsgText(quint8 opcode, const QByteArray &payload)
{
    if (payload.isEmpty())
        return QString();
    const int n = quint8(opcode - 0x70);
    const quint8 first = quint8(payload.at(0));
    // 0 means on and 1 off, opposite to the usual truth value. The length test lets a lone 00 or
    // 01 fall through to the switch below.
    if (first <= 1 && payload.size() >= 5) {
        const int rate = (quint8(payload.at(1)) << 8) | quint8(payload.at(2));
        return QStringLiteral("Set Up Periodic Message: #%1 - Status: %2, Rate: %3ms, Data: %4")
            .arg(n)
            .arg(first == 0 ? QStringLiteral("On") : QStringLiteral("Off"))
            .arg(rate)
            .arg(hexByteString(payload.mid(3)));
    }
    if (payload.size() != 1)
        return QString();
    switch (first) {
    case 0x00: return QStringLiteral("Turn periodic message #%1 ON").arg(n);
    case 0x01: return QStringLiteral("Turn periodic message #%1 OFF").arg(n);
    case 0x10: return QStringLiteral("Delete periodic message #%1").arg(n);
    case 0x20: return QStringLiteral("Delete all periodic messages that have been turned OFF");
    case 0x30: return QStringLiteral("Delete all periodic messages");
    default: return QString();
    }
}

RateItemList XCmdFrame::canBaudRateItems()
{
    return itemsOf(canBaudRateTable());
}

RateItemList XCmdFrame::canFdArbitrationRateItems()
{
    return itemsOf(canFdArbitrationRateTable());
}

RateItemList XCmdFrame::canFdDataRateItems()
{
    return itemsOf(canFdDataRateTable());
}

// Written out by hand, not derived from canBaudRateTable(), so a changed rate has to be changed in
// both places. These are the exact rates, which canBaudCodeBytes() can find again.
QStringList XCmdFrame::canRateValueTexts()
{
    // The classic rates without the 1 MBaud row.
    static const QStringList texts{
        QStringLiteral("33482"),  QStringLiteral("83333"),  QStringLiteral("95200"),
        QStringLiteral("100000"), QStringLiteral("125000"), QStringLiteral("200000"),
        QStringLiteral("250000"), QStringLiteral("500000")};
    return texts;
}

// With 15 rows, position i in this list is table row 14 - i. Convert a selected position before
// passing it to canFdArbitrationRateAt().
QStringList XCmdFrame::canFdArbitrationRateNames()
{
    // Slowest first, unlike the table.
    QStringList names;
    const QVector<CanRateEntry> &table = canFdArbitrationRateTable();
    for (auto it = table.crbegin(); it != table.crend(); ++it)
        names.append(it->name);
    return names;
}

// Reversed in the same way, but over 13 rows: 200 kBaud comes first, and position i is row 12 - i.
QStringList XCmdFrame::canFdDataRateNames()
{
    QStringList names;
    const QVector<CanRateEntry> &table = canFdDataRateTable();
    for (auto it = table.crbegin(); it != table.crend(); ++it)
        names.append(it->name);
    return names;
}
