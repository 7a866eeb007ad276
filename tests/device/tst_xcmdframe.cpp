/*
 * Checks how command codes and reply frames are turned into numbers and text. The first group of
 * tests reads the CAN rate tables and LIN version names in both directions, so that a rate, its
 * two-byte code, its table index and its bit timing stay in step. The second group wraps raw bytes
 * in an XCmdFrame and compares the kind number and the text it reports. Data-driven slots take
 * their rows from the slot of the same name ending in _data, which Qt Test runs first. The tests
 * share no state, so their order does not matter.
 */
#include "testregistry.h"

#include <device/xcmdframe.h>

#include <QtTest>

namespace {

// Accepts spaced hex because QByteArray::fromHex skips characters that are not hex digits. A
// mistyped letter is therefore dropped silently and yields different bytes instead of an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Compares field by field, with reserved included, so a lookup that fills in a stray reserved
// value also fails.
bool sameTiming(const CanBitTiming &a, const CanBitTiming &b)
{
    return a.prs == b.prs && a.ps1 == b.ps1 && a.ps2 == b.ps2 && a.brp == b.brp && a.sjw == b.sjw
           && a.div8 == b.div8 && a.reserved == b.reserved;
}

// Sets everything except reserved, which keeps the default that CanBitTiming gives it. A
// comparison through sameTiming thus also relies on that default matching the tables.
CanBitTiming timing(quint8 prs, quint8 ps1, quint8 ps2, quint16 brp, quint8 sjw, quint8 div8)
{
    CanBitTiming t;
    t.prs = prs;
    t.ps1 = ps1;
    t.ps2 = ps2;
    t.brp = brp;
    t.sjw = sjw;
    t.div8 = div8;
    return t;
}

} // namespace

// addColumn and QFETCH pass values through Qt's metatype system, which has to know this type. The
// macro specialises a Qt template, so it must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(CanBitTiming)

class XCmdFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void classicRates_data();
    void classicRates();
    void classicRateMissesLeaveOutputs();
    void fdRateTables();
    void rateItemLists();
    void linVersions_data();
    void linVersions();

    void responseType_data();
    void responseType();
    void responseText_data();
    void responseText();
    void periodicMsgText_data();
    void periodicMsgText();
    void warningRangesCoverAllButZeroAndSeven();
};

void XCmdFrameTest::classicRates_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    QTest::addColumn<CanBitTiming>("bitTiming");
    // The odd rate follows from the timing. With one sync quantum added, a bit has 1 + 7 + 9 + 3 =
    // 20 quanta, and 20 * 14 * 8 (div8 set) * 33482 is about 75,000,000. The 500 row gives the
    // same product: 15 * 10 * 500000. The 95.2 row only comes close to it.
    QTest::newRow("33.33") << 0 << 33482 << 0x8DAF << timing(7, 9, 3, 14, 3, 1);
    QTest::newRow("83.3") << 1 << 83333 << 0xB12D << timing(7, 7, 3, 50, 3, 0);
    QTest::newRow("95.2") << 2 << 95200 << 0xF03A << timing(7, 4, 4, 49, 4, 0);
    QTest::newRow("100") << 3 << 100000 << 0xF139 << timing(7, 3, 4, 50, 4, 0);
    QTest::newRow("125") << 4 << 125000 << 0xDD3E << timing(7, 8, 4, 30, 4, 0);
    QTest::newRow("200") << 5 << 200000 << 0xD839 << timing(7, 3, 4, 25, 4, 0);
    QTest::newRow("250") << 6 << 250000 << 0xCE3E << timing(7, 8, 4, 15, 4, 0);
    QTest::newRow("500") << 7 << 500000 << 0xC939 << timing(7, 3, 4, 10, 4, 0);
    QTest::newRow("1M") << 8 << 1000000 << 0x842A << timing(7, 4, 3, 5, 3, 0);
}

void XCmdFrameTest::classicRates()
{
    QFETCH(int, index);
    QFETCH(int, rate);
    QFETCH(int, code);
    QFETCH(CanBitTiming, bitTiming);

    // The code goes out high byte first: 500000 has code 0xC939 and must give C9 39.
    QCOMPARE(canBaudCodeBytes(rate), QByteArray(1, char(code >> 8)) + char(code & 0xFF));
    QCOMPARE(canBaudRateFromCode(quint16(code)), rate);
    QCOMPARE(canBaudIndexFromCode(quint16(code)), index);
    // Starts from a value that no row expects, so a lookup that returns true without writing its
    // output is caught by the comparison.
    int rateAt = 0;
    QVERIFY(canBaudRateAt(uint(index), rateAt));
    QCOMPARE(rateAt, rate);
    quint16 codeAt = 0;
    QVERIFY(canBaudCodeAt(uint(index), codeAt));
    QCOMPARE(int(codeAt), code);
    CanBitTiming timingAt;
    QVERIFY(canBitTimingAt(uint(index), timingAt));
    QVERIFY(sameTiming(timingAt, bitTiming));
    // The key has to equal the position, because the lookups above are given that same index.
    QCOMPARE(canBaudRateTable().at(index).key, index);
}

// Each lookup has its own way to report a miss: an empty array, -1, or false. In the last case the
// caller's variable must keep its old value, which is why the outputs are preset and compared
// again afterwards.
void XCmdFrameTest::classicRateMissesLeaveOutputs()
{
    // 33333 is a CAN FD arbitration rate; the classic table holds 33482 for the same nominal
    // speed, and there is no rounding to the nearest entry.
    QCOMPARE(canBaudCodeBytes(33333), QByteArray());
    QCOMPARE(canBaudRateFromCode(0x1234), -1);
    QCOMPARE(canBaudIndexFromCode(0), -1);
    int rate = 42;
    // The nine classic rows have indexes 0 to 8, so 9 is the first one past the end. uint(-1) is
    // the largest uint and would slip through a bounds check done on a signed copy.
    QVERIFY(!canBaudRateAt(9, rate));
    QVERIFY(!canBaudRateAt(uint(-1), rate));
    QCOMPARE(rate, 42);
    quint16 code = 7;
    QVERIFY(!canBaudCodeAt(9, code));
    QCOMPARE(code, quint16(7));
    // Six different values, so that a write to one of these fields shows up in the comparison.
    CanBitTiming untouched = timing(1, 2, 3, 4, 5, 6);
    QVERIFY(!canBitTimingAt(9, untouched));
    QVERIFY(sameTiming(untouched, timing(1, 2, 3, 4, 5, 6)));
    QVERIFY(!canFdArbitrationBitTimingAt(15, untouched));
    QVERIFY(!canFdDataBitTimingAt(13, untouched));
    QVERIFY(!canFdArbitrationBitTimingForRate(33482, untouched));
    QVERIFY(!canFdDataBitTimingForRate(100000, untouched));
    QVERIFY(sameTiming(untouched, timing(1, 2, 3, 4, 5, 6)));
    QVERIFY(!canFdArbitrationRateAt(15, rate));
    QVERIFY(!canFdDataRateAt(13, rate));
    QCOMPARE(rate, 42);
}

// Both FD tables run from the fastest rate to the slowest, the reverse of the classic table, so an
// index from one family must not be used in the other.
void XCmdFrameTest::fdRateTables()
{
    QCOMPARE(canFdArbitrationRateTable().size(), 15);
    QCOMPARE(canFdDataRateTable().size(), 13);

    int rate = 0;
    QVERIFY(canFdArbitrationRateAt(0, rate));
    QCOMPARE(rate, 1000000);
    QVERIFY(canFdArbitrationRateAt(14, rate));
    QCOMPARE(rate, 33333); // not the classic 33482
    QVERIFY(canFdDataRateAt(0, rate));
    QCOMPARE(rate, 5000000);
    QVERIFY(canFdDataRateAt(12, rate));
    QCOMPARE(rate, 200000);

    CanBitTiming t;
    QVERIFY(canFdArbitrationBitTimingAt(14, t));
    QVERIFY(sameTiming(t, timing(7, 2, 2, 101, 2, 0)));
    QVERIFY(canFdArbitrationBitTimingForRate(160000, t));
    QVERIFY(sameTiming(t, timing(5, 2, 2, 25, 2, 0)));
    QVERIFY(canFdDataBitTimingAt(5, t));
    QVERIFY(sameTiming(t, timing(18, 3, 3, 1, 2, 0)));
    QVERIFY(canFdDataBitTimingForRate(1000000, t));
    QVERIFY(sameTiming(t, timing(29, 5, 5, 1, 2, 0)));
    // Taking the address of the call results compiles only because both functions return
    // references; the loop then walks the tables themselves, without copying them.
    for (const QVector<CanRateEntry> *table : {&canFdArbitrationRateTable(), &canFdDataRateTable()}) {
        for (int i = 0; i < table->size(); ++i) {
            QCOMPARE(table->at(i).key, i);
            QCOMPARE(table->at(i).timing.reserved, quint8(0));
            // Strictly falling rates also rule out duplicates, so a lookup by rate can match one
            // row at most. The first row has no predecessor to compare with.
            if (i > 0)
                QVERIFY(table->at(i).rate < table->at(i - 1).rate);
        }
    }
}

void XCmdFrameTest::rateItemLists()
{
    const RateItemList classic = XCmdFrame::canBaudRateItems();
    QCOMPARE(classic.size(), 9);
    QCOMPARE(classic.first(), qMakePair(QStringLiteral("33.33 kBaud"), 33482));
    QCOMPARE(classic.last(), qMakePair(QStringLiteral("1 MBaud"), 1000000));
    const RateItemList arbitration = XCmdFrame::canFdArbitrationRateItems();
    QCOMPARE(arbitration.size(), 15);
    QCOMPARE(arbitration.at(9), qMakePair(QStringLiteral("83.3 kBaud"), 83333));
    const RateItemList data = XCmdFrame::canFdDataRateItems();
    QCOMPARE(data.size(), 13);
    QCOMPARE(data.at(3), qMakePair(QStringLiteral("2.5 MBaud"), 2500000));

    // These are the classic rates as plain digits, without 1000000. The extra parentheses keep the
    // commas inside the braces from being read as separate macro arguments.
    QCOMPARE(XCmdFrame::canRateValueTexts(),
             (QStringList{"33482", "83333", "95200", "100000", "125000", "200000", "250000",
                          "500000"}));
    // The name lists start with the slowest rate while the FD tables start with the fastest: the
    // first name here is 33.33 kBaud, which has key 14 in the table. A position in this list is
    // therefore no table key.
    const QStringList arbitrationNames = XCmdFrame::canFdArbitrationRateNames();
    QCOMPARE(arbitrationNames.size(), 15);
    QCOMPARE(arbitrationNames.first(), QStringLiteral("33.33 kBaud"));
    QCOMPARE(arbitrationNames.last(), QStringLiteral("1 MBaud"));
    const QStringList dataNames = XCmdFrame::canFdDataRateNames();
    QCOMPARE(dataNames.size(), 13);
    QCOMPARE(dataNames.first(), QStringLiteral("200 kBaud"));
    QCOMPARE(dataNames.last(), QStringLiteral("5 MBaud"));
}

void XCmdFrameTest::linVersions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.3") << 0x13 << "LIN ver 1.3" << "LIN ver 1.3";
    QTest::newRow("2.0") << 0x20 << "LIN ver 2.0" << "LIN ver 2.0";
    QTest::newRow("J2602 0.0") << 0x80 << "SAE J2602 ver 0.0" << "SAE J2602 ver 0.0";
    // The top bit selects the J2602 wording and the rest is the version: 0x92 without 0x80 is
    // 0x12, which reads as 1.2.
    QTest::newRow("J2602 1.2") << 0x92 << "SAE J2602 ver 1.2" << "SAE J2602 ver 1.2";
    // The name comes from a fixed list and is empty for unlisted codes, while the text is still
    // put together from the two halves of the byte.
    QTest::newRow("2.2 not in the table") << 0x22 << "" << "LIN ver 2.2";
    // The low half is printed as a decimal number: 0x7F gives 7 and 15.
    QTest::newRow("minor in decimal") << 0x7F << "" << "LIN ver 7.15";
}

void XCmdFrameTest::linVersions()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(linVersionName(quint8(code)), name);
    QCOMPARE(linVersionText(quint8(code)), text);
    // An unlisted code has an empty name, so there is nothing to convert back.
    if (!name.isEmpty())
        QCOMPARE(int(linVersionCode(name)), code);
    // The reverse lookup is case-sensitive and answers 0 when it finds nothing.
    QCOMPARE(int(linVersionCode(text.toLower())), 0);
}

void XCmdFrameTest::responseType_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("kind");
    auto row = [](const char *name, const char *bytes, int kind) {
        QTest::newRow(name) << hex(bytes) << kind;
    };
    row("error", "08 51 EE 16", 1);
    row("time stamp off", "08 86", 2);
    row("time stamp on", "08 87", 3);
    row("version", "08 92 56 31", 4);
    row("warning", "08 A1 5A", 5);
    // The low half of opcodes 70 to 7F is the message number, so 74 is message 4. The byte after
    // it decides the kind: A0 in the periodic delay row below gives 10 instead of 6.
    row("periodic message", "08 74 00 03 E8 50 01 23", 6);
    row("periodic one byte", "08 74 00", 6);
    row("reset", "08 80", 7);
    row("info", "08 A5 41", 8);
    row("protocols", "08 A3 50 58", 9);
    row("periodic delay", "08 72 A0 01 F4", 10);
    row("screen", "08 F0 20", 11);
    row("filter", "08 D3 01 01 03 50 11", 12);
    row("filter mode", "08 DF 01", 12);
    row("ip", "08 C5", 41);
    row("port", "08 C6", 42);
    // Device opcodes 06, 07 and 08 share their kinds with the same opcodes under the ISO-TP
    // headers C4 and CC further down.
    row("iso-tp via device", "08 06 01 02", 65);
    row("iso-tp 2 via device", "08 07", 66);
    row("iso-tp 3 via device", "08 08", 67);
    row("unknown device opcode", "08 55", 0);
    row("device frame time stamp", "09 92 56 00 12", 4);
    row("too short", "08", 0);
    row("CAN rate", "54 01 C9 39", 17);
    row("CAN 2 transceiver", "5C 04 01 01", 18);
    row("CAN FD options", "54 10", 19);
    // A bus header counts as a reply only with bit 0x04 set: 54 10 is kind 19, but 50 10 is 0.
    row("CAN FD options without reply bit", "50 10", 0);
    row("CAN FD enable", "5C 11", 20);
    row("CAN bit timing", "54 12", 21);
    row("CAN data bit timing", "54 13", 22);
    row("CAN type", "54 20", 23);
    row("CAN op 02", "54 02", 0);
    row("CAN op 00", "54 00", 0);
    row("CAN op above 20", "54 21", 0);
    row("CAN FD header", "D4 12", 21);
    row("CAN FD 2 header", "DC 20", 23);
    row("LIN version", "B4 01 20", 33);
    row("LIN 2 baud", "BC 02 01 92", 34);
    row("LIN checksum", "B4 03 01", 35);
    row("LIN SST", "BC 13 FF", 36);
    row("LIN op 10", "B4 10", 0);
    row("FlexRay params", "E4 03 00", 49);
    row("FlexRay other op", "E4 04", 0);
    row("iso-tp tx", "C4 06", 65);
    row("iso-tp rx", "C4 07", 66);
    row("iso-tp 2 flow control", "CC 08", 67);
    row("iso-tp other op", "C4 09", 0);
    row("iso-tp CAN op", "C4 01", 0);
    row("upgrade reply", "7C 01", 0);
    row("bus traffic", "50 01 23 AA", 0);
}

void XCmdFrameTest::responseType()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, kind);
    QCOMPARE(XCmdFrame(frame).responseType(), kind);
}

// The asked kind works as a filter: text comes back only if it equals the frame's own kind, or if
// it is 255, which accepts whatever kind the frame has.
void XCmdFrameTest::responseText_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("text");
    auto row = [](const char *name, const QByteArray &frame, int asked, const QString &text) {
        QTest::newRow(name) << frame << asked << text;
    };
    row("SD card error", hex("08 51 EE 16"), 1, "Error: Invalid Argument - SD card");
    row("first error row keeps its blank", hex("08 51 EE 00"), 1,
        "Error: Emulation is executing or CRC calculation is executing ");
    row("unknown error", hex("08 51 EE 03"), 1, "Error: Unknown Error");
    // Without EE in front, the second byte is not looked up and only the prefix remains. A payload
    // of another length, as in the next row, gives no text at all.
    row("error without EE", hex("08 51 01 02"), 1, "Error: ");
    row("error of 3 bytes", hex("08 51 EE 16 00"), 1, "");
    row("CRC", hex("08 51 00 DE AD BE EF"), 255, "CRC data deadbeef");
    row("reset", hex("08 80"), 7, "Device is going to be reset");
    row("time stamp off", hex("08 86"), 2, "Turn timestamp information OFF");
    row("time stamp on", hex("08 87"), 255, "Turn timestamp information ON");
    // Text ends at the first zero byte, so the FF behind it is ignored; without a zero it runs to
    // the end of the frame.
    row("version up to zero", hex("08 92 56 31 2E 32 00 FF"), 4, "V1.2");
    row("version without zero", hex("08 92 56 31"), 4, "V1");
    // A lone E9 is not valid UTF-8, so this row fails if the decoding is changed from Latin-1.
    row("version as Latin-1", hex("08 92 E9"), 4, QString(QChar(0xE9)));
    row("info", hex("08 A5 53 4E 31"), 8, "SN1");
    row("info asked as version", hex("08 A5 53 4E 31"), 4, "");
    row("info asked with 255", hex("08 A5 53 4E 31"), 255, "SN1");
    row("warning reserved CAN 2", hex("08 A1 5A"), 5, "OperationWarningCode(0x5a) - reserved for CAN 2");
    row("warning 7 unknown", hex("08 A1 07"), 5, "OperationWarningCode(0x07) - Unknown");
    row("warning 0 unknown", hex("08 A1 00"), 5, "OperationWarningCode(0x00) - Unknown");
    row("warning FF", hex("08 A1 FF"), 5, "OperationWarningCode(0xff) - reserved");
    row("warning ISO-TP", hex("08 A1 C1"), 5,
        "OperationWarningCode(0xc1) - TX FIFO full - CAN packet message dropped (can't send FC - ISO15765-2)");
    row("warning of 2 bytes", hex("08 A1 5A 00"), 5, "");
    // 74 is message 4, 00 means on, 03 E8 is 1000 ms, and the rest is printed as data.
    row("periodic message", hex("08 74 00 03 E8 50 01 23"), 6,
        "Set Up Periodic Message: #4 - Status: On, Rate: 1000ms, Data: 50 01 23");
    row("periodic delay has no text", hex("08 72 A0 01 F4"), 255, "");
    row("periodic of 4 bytes", hex("08 72 00 01 F4 50"), 255, "");
    // Header 09 marks a frame whose last two bytes are a time stamp. They are removed first,
    // leaving 86 here; in the next row too few bytes remain for an opcode.
    row("device frame with time stamp", hex("09 86 12 34"), 2, "Turn timestamp information OFF");
    row("truncated time-stamped frame", hex("09 86 12"), 255, "");
    row("CAN rate reply", hex("54 01 C9 39"), 17, "to be added");
    row("CAN rate asked as other kind", hex("54 01 C9 39"), 18, "");
    row("LIN version reply", hex("BC 01 20"), 255, "to be added");
    row("CAN reply without reply bit", hex("50 01 C9 39"), 255, "");
    row("CAN other op", hex("54 04 01 01"), 18, "");
    row("FlexRay reply", hex("E4 03 00"), 255, "");
}

void XCmdFrameTest::responseText()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, asked);
    QFETCH(QString, text);
    QCOMPARE(XCmdFrame(frame).responseText(asked), text);
}

void XCmdFrameTest::periodicMsgText_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("set up off") << 0x7F << hex("01 00 64 D8 01 23 AA")
                                << "Set Up Periodic Message: #15 - Status: Off, Rate: 100ms, "
                                   "Data: D8 01 23 AA";
    // The shortest set-up payload has five bytes: status, two for the rate and two of data. The
    // rate is unsigned, so FF FF is 65535.
    QTest::newRow("set up minimal") << 0x70 << hex("00 FF FF 50 07")
                                    << "Set Up Periodic Message: #0 - Status: On, Rate: 65535ms, "
                                       "Data: 50 07";
    // A payload of one byte is a switch or delete command. 00 means on and 01 means off, the
    // opposite of a usual flag.
    QTest::newRow("on") << 0x73 << hex("00") << "Turn periodic message #3 ON";
    QTest::newRow("off") << 0x73 << hex("01") << "Turn periodic message #3 OFF";
    QTest::newRow("delete") << 0x7A << hex("10") << "Delete periodic message #10";
    QTest::newRow("delete off") << 0x70 << hex("20")
                                << "Delete all periodic messages that have been turned OFF";
    QTest::newRow("delete all") << 0x70 << hex("30") << "Delete all periodic messages";
    QTest::newRow("other byte") << 0x70 << hex("40") << "";
    QTest::newRow("empty") << 0x70 << QByteArray() << "";
    QTest::newRow("status with 4 bytes") << 0x70 << hex("00 00 64 50") << "";
    QTest::newRow("status above 1") << 0x70 << hex("02 00 64 50 07") << "";
}

void XCmdFrameTest::periodicMsgText()
{
    QFETCH(int, opcode);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(XCmdFrame::periodicMsgText(quint8(opcode), payload), text);
}

void XCmdFrameTest::warningRangesCoverAllButZeroAndSeven()
{
    // The rows must not overlap, or a code would read as the wrong warning.
    QVector<int> covered(256, 0);
    for (const DeviceWarningRange &row : deviceWarningRanges()) {
        QVERIFY(row.first <= row.last);
        // The counter is an int because a row reaches up to 255; an 8-bit counter would wrap to 0
        // there and the loop would not end.
        for (int code = row.first; code <= row.last; ++code)
            ++covered[code];
    }
    QCOMPARE(deviceWarningRanges().size(), 43);
    // A count of 2 means two rows overlap, and 0 means a gap. Codes 0 and 7 belong to no row and
    // read as Unknown in the text test.
    for (int code = 0; code < 256; ++code)
        QCOMPARE(covered[code], (code == 0 || code == 7) ? 0 : 1);
}

// The class is defined in a .cpp, so the moc output must be included after it. It holds the
// meta-object through which Qt Test finds the private slots.
CORVANE_TEST_CLASS(XCmdFrameTest);
#include "tst_xcmdframe.moc"
