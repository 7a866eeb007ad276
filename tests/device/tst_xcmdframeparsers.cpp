/*
 * Pins down how the XCmdFrame reply parsers treat complete, short and malformed frames. Each data
 * row names a parser, gives the raw bytes and states the expected text: the return code, then the
 * output values. Rows for refused frames also fix which outputs keep the values they had before
 * the call. Two further tests run the parsers over every length of a growing payload and check how
 * copyDataTo fills a caller's buffer.
 */
#include "testregistry.h"

#include <device/xcmdframe.h>

#include <QtTest>

#include "tst_xcmdframeparsetext.h"

namespace {

using namespace CorvaneTest;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Expected content of a name or byte output that the parser did not write. The widget rows spell
// this word out in their result text, so a change here has to be made there too.
const char *const kUntouchedName = "untouched";

} // namespace

class XCmdFrameParsersTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void shortPayloadsNeverReadPastTheEnd();
    void copyDataTo_data();
    void copyDataTo();
};

void XCmdFrameParsersTest::parse_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("result");
    auto row = [](const char *name, const char *parser, const QByteArray &frame,
                  const QString &result) {
        QTest::newRow(name) << QString::fromLatin1(parser) << frame << result;
    };
    const QString u = QString::fromLatin1(kUntouchedName);
    // Byte outputs are shown as hex, names as plain text, so the same word is needed in both
    // forms.
    const QString untouchedHex = bytesText(u.toLatin1());

    // Opcode 75 is slot 5, status 01 means switched off, 01 F4 is 500 and 50 is 80 in decimal; the
    // remaining bytes are data.
    row("periodic", "periodic", hex("08 75 01 01 F4 50 07 FF 11"),
        "0|5|false|500|80|07 FF 11");
    row("periodic enabled FD", "periodic", hex("08 70 00 00 64 D8 01 23"),
        "0|0|true|100|216|01 23");
    // Only 00 and 01 are shown as accepted status bytes; with 02 the parser returns -1 and leaves
    // all outputs alone, which appear as -7, true and 7.
    row("periodic bad status", "periodic", hex("08 75 02 01 F4 50 07"),
        "-1|-7|true|7|7|" + untouchedHex);
    row("periodic 4 bytes", "periodic", hex("08 75 00 01 F4 50"), "-1|-7|true|7|7|" + untouchedHex);
    row("delay", "delay", hex("08 71 A0 00 0A"), "0|1|10");
    row("delay wrong marker", "delay", hex("08 71 A1 00 0A"), "-1|-7|7");
    row("delay short", "delay", hex("08 71 A0 00"), "-1|-7|7");
    row("filter", "filter", hex("08 D2 01 01 03 B0 11 22"), "0|2|01 01 03 B0 11 22");
    row("filter other header kept", "filter", hex("08 D0 00 00 03 E0 11"), "0|0|00 00 03 E0 11");
    row("filter bad sub-command", "filter", hex("08 D2 02 01 03 B0 11"), "-1|77|" + untouchedHex);
    row("filter short", "filter", hex("08 D2 01 01 03 B0"), "-1|77|" + untouchedHex);
    row("sub-command", "subCommand", hex("08 DF 02"), "0|2|2");
    row("sub-command high byte", "subCommand", hex("08 F0 82"), "0|130|130");
    // A missing sub-command gives -1, which no real byte can produce because 82 reads as 130 and
    // not as a negative number.
    row("sub-command empty", "subCommand", hex("08 DF"), "0|-1|-1");
    row("ip", "ip", hex("08 C5 C0 A8 01 0A FF FF FF 00 C0 A8 01 01 01"),
        "0|c0a8010a|ffffff00|c0a80101|1");
    // Short address replies are not refused. The first address is whole and kept; the second has
    // two of its four bytes and becomes 0.
    row("ip short", "ip", hex("08 C5 C0 A8 01 0A FF FF"), "0|c0a8010a|0|0|0");
    row("ip empty", "ip", hex("08 C5"), "0|0|0|0|0");
    row("port", "port", hex("08 C6 1F 40"), "0|8000");
    row("port short", "port", hex("08 C6 1F"), "0|0");

    // Item number FF reads as -1.
    row("screen message", "screenMessage", hex("08 F0 02 FF 00 64 00 0A D0 07 FF 01"),
        "0|-1|100|10|208|07 FF 01");
    row("screen message short", "screenMessage", hex("08 F0 02 01 00 64 00 0A D0"),
        "-1|-7|7|7|7|" + untouchedHex);
    // Behind the four one-byte fields come two eight-byte doubles, 3F E0 for 0.5 and C0 44 for
    // -40, and two eight-byte integers, high byte first. One byte less and nothing is written.
    row("screen signal", "screenSignal",
        hex("08 F0 12 03 08 10 01 00 3F E0 00 00 00 00 00 00 C0 44 00 00 00 00 00 00"
            " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF"),
        "0|3|8|16|1|0|0.5|-40|0|65535");
    row("screen signal short", "screenSignal",
        hex("08 F0 12 03 08 10 01 00 3F E0 00 00 00 00 00 00 C0 44 00 00 00 00 00 00"
            " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"),
        "-1|-7|7|7|7|7|7|7|7|7");
    row("hotkey", "hotkey", hex("08 F0 22 01 00 02 03 02 47 6F 01 02 03 04 05 06 07 08"),
        "0|1|0|2|3|2|Go|102030405060708");
    // Length 0A claims 10 name bytes. 14 bytes follow, enough for the name, but not for the name
    // and the eight-byte value behind it, which need 18.
    row("hotkey name longer than payload", "hotkey",
        hex("08 F0 22 01 00 02 03 0A 47 6F 01 02 03 04 05 06 07 08 09 0A 0B 0C"),
        "-1|-7|7|7|7|7|untouched|7");
    row("hotkey short", "hotkey", hex("08 F0 22 01 00 02 03 00 01 02 03 04 05 06 07"),
        "-1|-7|7|7|7|7|untouched|7");
    row("checkbox", "checkbox",
        hex("08 F0 32 01 00 02 03 01 41 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02"),
        "0|1|0|2|3|1|A|1|2");
    row("checkbox short", "checkbox",
        hex("08 F0 32 01 00 02 03 01 41 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"),
        "-1|-7|7|7|7|7|untouched|7|7");
    row("slider", "slider", hex("08 F0 42 02 00 01 01 01 53 32 00 00 00 00 00 00 00 FF"),
        "0|2|0|1|1|1|S|50|255");
    // With an empty name the fields add up to exactly these 15 bytes, yet the parser refuses the
    // frame.
    row("slider of 15 bytes", "slider", hex("08 F0 42 02 00 01 01 00 32 00 00 00 00 00 00 00 FF"),
        "-1|-7|7|7|7|7|untouched|7|7");
    row("slider name past the end", "slider",
        hex("08 F0 42 02 00 01 01 03 53 32 00 00 00 00 00 00 00 FF"),
        "-1|-7|7|7|7|7|untouched|7|7");
    row("monitor", "monitor",
        hex("08 F0 82 05 00 04 0C 01 00 3F F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            " 18 FF 12 34 09 03 72 70 6D"),
        "0|5|0|4|12|1|0|1|0|18ff1234|9|rpm");
    row("monitor name past the end", "monitor",
        hex("08 F0 82 05 00 04 0C 01 00 3F F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            " 18 FF 12 34 09 04 72 70 6D"),
        "-1|-7|7|7|7|7|7|7|7|7|7|untouched");

    row("CAN rate", "canRate", hex("5C 01 C9 39"), "0|58|1|c939");
    // The header is reported without its low bits: 5C becomes 58 and D5 becomes D0. The bit of
    // value 8 selects the channel, so D5 is channel 0. Bytes after the two rate bytes are ignored.
    row("CAN FD header cleared", "canRate", hex("D5 01 84 2A 00 10"), "0|d0|0|842a");
    row("CAN rate short", "canRate", hex("54 01 C9"), "-1|7|-7|7");
    row("transceiver", "transceiver", hex("5C 04 02 03"), "0|1|2|3");
    row("transceiver short", "transceiver", hex("5C 04 02"), "-1|-7|7|7");
    row("FD options", "fdOptions", hex("54 10 01 01 02 09"), "0|50|0|1|1|2|9");
    row("FD options short", "fdOptions", hex("54 10 01 01 02"), "-1|7|-7|7|7|7|7");
    row("FD enable", "fdEnable", hex("5C 11 01 00 02 09"), "0|58|1|1|0");
    // Both flags are present, but the reply normally has two more bytes, and without them it is
    // refused.
    row("FD enable of 2 bytes", "fdEnable", hex("5C 11 01 00"), "-1|7|-7|7|7");
    row("bit timing", "bitTiming", hex("54 12 01 07 03 04 01 0A 04 00 07 A1 20 03 6B 00 00"),
        "0|50|0|1|7|3|4|266|4|500000|875|0|0");
    row("data bit timing CAN 2", "bitTiming",
        hex("5C 13 00 1D 05 05 00 01 02 00 0F 42 40 03 20 01 05"),
        "0|58|1|0|29|5|5|1|2|1000000|800|1|5");
    row("bit timing of 14 bytes", "bitTiming", hex("54 12 01 07 03 04 01 0A 04 00 07 A1 20 03 6B 00"),
        "-1|7|-7|7|7|7|7|7|7|7|7|7|7");
    row("bit timing of 8 bytes", "bitTiming", hex("54 12 01 07 03 04 01 0A 04 00"),
        "-1|7|-7|7|7|7|7|7|7|7|7|7|7");
    row("CAN type", "canType", hex("5C 20 04"), "0|1|4");
    row("CAN type empty", "canType", hex("5C 20"), "-1|-7|7");

    row("LIN version", "linVersion", hex("BC 01 92"), "0|1|92");
    row("LIN version empty", "linVersion", hex("B4 01"), "-1|-7|7");
    // Hex digits are read as decimal and multiplied by 100: 01 92 is 192, so 19200, and 02 00 is
    // 20000. At most two bytes count.
    row("LIN baud", "linBaud", hex("B4 02 01 92"), "0|0|19200");
    row("LIN baud 20000", "linBaud", hex("BC 02 02 00"), "0|1|20000");
    row("LIN baud one byte", "linBaud", hex("B4 02 96"), "0|0|9600");
    row("LIN baud leading zero", "linBaud", hex("B4 02 00 96"), "0|0|9600");
    row("LIN baud extra bytes ignored", "linBaud", hex("B4 02 01 00 00"), "0|0|10000");
    row("LIN baud empty", "linBaud", hex("B4 02"), "0|0|1920000");
    row("LIN checksum", "linChecksum", hex("BC 03 01"), "0|1|1");
    row("LIN checksum empty", "linChecksum", hex("BC 03"), "-1|-7|7");
    // FF in place of the identifier ends the table. It counts as success, with only channel and
    // identifier written.
    row("SST end of table", "linSst", hex("BC 13 FF"), "0|1|ff|7|7|" + untouchedHex + "|7");
    row("SST entry", "linSst", hex("BC 13 10 01 02 AA BB 5C"), "0|1|10|1|2|AA BB|5c");
    row("SST entry no data", "linSst", hex("B4 13 10 01 00"), "0|0|10|1|0|" + untouchedHex + "|7");
    // The count byte says 1 but two data bytes are returned: data is whatever lies between the
    // count and the last byte. The count itself is passed on as received.
    row("SST data count from payload", "linSst", hex("B4 13 10 01 01 AA BB 5C"),
        "0|0|10|1|1|AA BB|5c");
    // A refused entry may still have written outputs. Channel and identifier are set here, and in
    // the next row the two values after them as well, so callers must check the return code first.
    row("SST 2 bytes", "linSst", hex("BC 13 10 01"), "-1|1|10|7|7|" + untouchedHex + "|7");
    row("SST 4 bytes", "linSst", hex("BC 13 10 01 02 AA"), "-1|1|10|1|2|" + untouchedHex + "|7");
    row("SST empty", "linSst", hex("BC 13"), "-1|-7|7|7|7|" + untouchedHex + "|7");

    row("ISO-TP options", "isotp", hex("CC 07 01 02 03"), "0|1|01 02 03");
    row("ISO-TP options short", "isotp", hex("C4 06 01"), "-1|-7|" + untouchedHex);
}

void XCmdFrameParsersTest::parse()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, frame);
    QFETCH(QString, result);
    // Without this check a misspelt parser name would fetch a default-constructed entry, and the
    // line below would call it.
    QVERIFY2(replyParserTexts().contains(parser), qPrintable(parser));
    QCOMPARE(replyParserTexts().value(parser)(XCmdFrame(frame)), result);
}

void XCmdFrameParsersTest::shortPayloadsNeverReadPastTheEnd()
{
    // Every parser on every prefix of a long reply: under the address
    // sanitizer a read past a payload that ends at a heap boundary fails.
    QByteArray longPayload;
    // The values run from 05 to 44 hex, so bytes used as lengths or counts often exceed what is
    // left of the payload.
    for (int i = 0; i < 64; ++i)
        longPayload.append(char(0x05 + i));
    const QList<QByteArray> heads{hex("08 70"), hex("08 D1"), hex("08 F0"), hex("08 C5"),
                                  hex("54 12"), hex("BC 13"), hex("CC 06")};
    for (const QByteArray &head : heads) {
        // Length 0 is included, which leaves a bare header and opcode.
        for (int length = 0; length <= longPayload.size(); ++length) {
            // Qt's own checks catch an index past the end in this debug
            // build; the address sanitizer catches raw reads.
            QByteArray frame = head + longPayload.left(length);
            // Drops spare capacity, so that the allocation ends close behind the last byte and an
            // overrun leaves it.
            frame.squeeze();
            const XCmdFrame cmd(frame);
            // Return codes and texts are ignored on purpose; the test is about which bytes are
            // read.
            for (const ReplyParse &parse : replyParserTexts())
                (void)parse(cmd);
            (void)cmd.responseText(CmdResponseAny);
        }
    }
}

void XCmdFrameParsersTest::copyDataTo_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");
    // The rest of the buffer is filled with zeros, but an empty payload, two rows below, leaves it
    // as it was.
    QTest::newRow("3 bytes into 16") << hex("08 A3 50 58 B0") << 16
                                     << hex("50 58 B0 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("cut to the buffer") << hex("08 A3 50 58 B0") << 2 << hex("50 58");
    QTest::newRow("empty payload leaves the buffer") << hex("08 A3") << 4 << hex("EE EE EE EE");
    QTest::newRow("zero length") << hex("08 A3 50") << 0 << QByteArray();
}

void XCmdFrameParsersTest::copyDataTo()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    // The EE filling tells bytes that were set to zero from bytes that were never written.
    QByteArray buffer(length, char(0xEE));
    QCOMPARE(XCmdFrame(frame).copyDataTo(reinterpret_cast<quint8 *>(buffer.data()), length), 0);
    QCOMPARE(buffer, expected);
    // A null buffer returns 0 as well, even with a length of 16, so the return value does not show
    // whether anything was copied.
    QCOMPARE(XCmdFrame(frame).copyDataTo(nullptr, 16), 0);
}

CORVANE_TEST_CLASS(XCmdFrameParsersTest);
#include "tst_xcmdframeparsers.moc"
