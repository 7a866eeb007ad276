/*
 * Pins the exact bytes that the static XCmdFrame builders produce. Most of the cases sit in one
 * table that pairs a built command with its expected hex, and a single slot compares them. The
 * remaining tests cover what a fixed row shows poorly: the value width of FlexRay parameters by
 * id, the merging of protocol sets, and the shortening of screen names. The last of these also
 * feeds a built command back into the reply parser, so builder and parser have to agree on the
 * layout.
 */
#include "testregistry.h"

#include <device/xcmdframe.h>

#include <QtTest>

#include <algorithm>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class XCmdFrameBuildersTest : public QObject
{
    Q_OBJECT

private slots:
    void commandBytes_data();
    void commandBytes();
    void flexRayParamWidths_data();
    void flexRayParamWidths();
    void unsupportedFlexRayParamLogs();
    void protocolSetExtendsTheGivenSet();
    void screenNamesStayWithinTheirLengthByte_data();
    void screenNamesStayWithinTheirLengthByte();
};

void XCmdFrameBuildersTest::commandBytes_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    // The builders run while the table is being filled, before the first comparison. An empty
    // expected string means that the builder refuses the arguments and returns no bytes at all.
    auto row = [](const char *name, const QByteArray &built, const char *expected) {
        QTest::newRow(name) << built << hex(expected);
    };
    using F = XCmdFrame;

    row("version", F::buildDeviceCmdGetVersion(), "08 92");
    row("info", F::buildDeviceCmdGetInfo(), "08 A5");
    row("save", F::buildDeviceCmdSave(), "08 C0");
    row("restore", F::buildDeviceCmdRestore(), "08 C1");
    row("reboot", F::buildDeviceCmdReboot(), "08 80");
    row("get protocols", F::buildDeviceCmdGetProtocols(), "08 A3");
    row("set protocols", F::buildDeviceCmdSetProtocols(hex("50 58 C0")), "08 A3 50 58 C0");
    // With nothing to list, only the header is left, which is the same as the get command. Several
    // setters below also shrink to their get form when a value is not accepted.
    row("set no protocols", F::buildDeviceCmdSetProtocols(QByteArray()), "08 A3");
    row("default protocols", F::buildDeviceCmdSetDefaultProtocols(), "08 A3 50 58 B0");
    row("get ip", F::buildDeviceCmdGetEthernetAddress(), "08 C5");
    // The three 32-bit values follow in argument order, each with its high byte first.
    row("set ip",
        F::buildDeviceCmdSetEthernetAddress(0xC0A8010A, 0xFFFFFF00, 0xC0A80101),
        "08 C5 C0 A8 01 0A FF FF FF 00 C0 A8 01 01");
    row("get port", F::buildDeviceCmdGetEthernetPort(), "08 C6");
    row("set port", F::buildDeviceCmdSetEthernetPort(8000), "08 C6 1F 40");

    row("get periodic", F::buildDeviceCmdGetPeriodicMsgs(), "08 70 70");
    row("get periodic delays", F::buildDeviceCmdGetPeriodicMsgDelays(), "08 70 A1");
    // 73 is 70 plus message number 3, then come the status, the rate 00 64 (100 ms) and the bus.
    // CAN 2 is 58, and the FD flag adds 80 to make D8. The status byte is inverted: 00 for on, 01
    // for off.
    row("periodic 3 CAN 2 FD on",
        F::buildDeviceCmdSetPeriodicMsg(3, true, 100, BusCan2, hex("01 23 AA BB"), true),
        "08 73 00 00 64 D8 01 23 AA BB");
    row("periodic 3 CAN 2 FD off",
        F::buildDeviceCmdSetPeriodicMsg(3, false, 100, BusCan2, hex("01 23 AA BB"), true),
        "08 73 01 00 64 D8 01 23 AA BB");
    row("periodic 15 LIN 1",
        F::buildDeviceCmdSetPeriodicMsg(15, true, 0x1234, BusLin1, hex("80 11"), false),
        "08 7F 00 12 34 B0 80 11");
    row("periodic delay", F::buildDeviceCmdSetPeriodicMsgDelay(2, 500), "08 72 A0 01 F4");
    row("periodic on", F::buildDeviceCmdSwitchPeriodicMsg(4, true), "08 74 00");
    row("periodic off", F::buildDeviceCmdSwitchPeriodicMsg(4, false), "08 74 01");
    row("periodic delete", F::buildDeviceCmdDeletePeriodicMsg(9), "08 79 10");
    // The number is added to 0x70 in eight bits and not checked: 0x70 + 0x90 = 0x100, which leaves
    // 00. Callers have to stay within 0 to 15 to keep the opcode in 70 to 7F.
    row("periodic index wraps", F::buildDeviceCmdDeletePeriodicMsg(0x90), "08 00 10");

    row("get filter", F::buildDeviceCmdGetFilter(7), "08 D7 00");
    // The opcode is D0 plus the filter number. The next byte is the action: 00 get, 01 set, 02
    // delete and 03 delete all.
    row("filter 2 LIN 1", F::buildDeviceCmdSetFilter(2, 1, BusLin1, hex("11 22")),
        "08 D2 01 01 03 B0 11 22");
    row("filter CAN 2", F::buildDeviceCmdSetFilter(0, 0, BusCan2, hex("07 FF")),
        "08 D0 01 00 03 58 07 FF");
    // A filter can't be built for FlexRay or for all buses at once. The result is empty rather
    // than a shortened command, so nothing can be mistaken for a valid filter.
    row("filter FlexRay is not sent", F::buildDeviceCmdSetFilter(0, 1, BusFlexRay1, hex("01")),
        "");
    row("filter all buses is not sent", F::buildDeviceCmdSetFilter(0, 1, BusAll, hex("01")), "");
    row("delete filter", F::buildDeviceCmdDeleteFilter(5), "08 D5 02");
    row("delete all filters", F::buildDeviceCmdDeleteAllFilters(), "08 D0 03");
    row("filter mode 2", F::buildDeviceCmdSetFilterMode(2), "08 DF 02");
    row("filter mode 3", F::buildDeviceCmdSetFilterMode(3), "");
    row("filter mode -1", F::buildDeviceCmdSetFilterMode(-1), "");

    row("CAN 1 get rate", F::buildCanCmdGetBaudRate(0), "54 01");
    // The second channel adds 8 to the header, 54 to 5C; LIN (B4, BC) and ISO-TP (C4, CC) follow
    // the same step. The rate travels as its table code, not as a number.
    row("CAN 2 500k", F::buildCanCmdSetBaudRate(1, 500000), "5C 01 C9 39");
    row("CAN 2 33333 not in the table", F::buildCanCmdSetBaudRate(1, 33333), "5C 01");
    row("CAN 1 33482", F::buildCanCmdSetBaudRate(0, 33482), "54 01 8D AF");
    row("CAN raw rate", F::buildCanCmdSetBaudRateRaw(0, hex("84 2A")), "54 01 84 2A");
    row("CAN op 02", F::buildCanCmdSetParam02(1, 7), "5C 02 07");
    row("get transceiver", F::buildCanCmdGetTransceiver(1), "5C 04");
    // The second value is checked against the first. A pair that does not fit loses only the
    // second byte, as with 0/2, while an unknown first value such as 3 drops both.
    row("transceiver 0/1", F::buildCanCmdSetTransceiver(0, 0, 1), "54 04 00 01");
    row("transceiver 0/2", F::buildCanCmdSetTransceiver(0, 0, 2), "54 04 00");
    row("transceiver 1/3", F::buildCanCmdSetTransceiver(0, 1, 3), "54 04 01 03");
    row("transceiver 1/2", F::buildCanCmdSetTransceiver(0, 1, 2), "54 04 01");
    row("transceiver 2/3", F::buildCanCmdSetTransceiver(0, 2, 3), "54 04 02 03");
    row("transceiver 2/4", F::buildCanCmdSetTransceiver(0, 2, 4), "54 04 02");
    row("transceiver 3", F::buildCanCmdSetTransceiver(0, 3, 0), "54 04");
    row("get FD options", F::buildCanCmdGetFdOptions(0), "54 10");
    row("FD options", F::buildCanCmdSetFdOptions(1, 1, 0, 2, 9), "5C 10 01 00 02 09");
    row("get FD enable", F::buildCanCmdGetFdEnable(1), "5C 11");
    row("FD enable", F::buildCanCmdSetFdEnable(0, 1, 1), "54 11 01 01");
    row("get bit timing", F::buildCanCmdGetBitTiming(0), "54 12");
    // The prescaler takes two bytes (01 0A), the rate four (500000 is 00 07 A1 20) and the value
    // after it two (875 is 03 6B); the other fields take one byte each.
    row("bit timing",
        F::buildCanCmdSetBitTiming(0, 1, 7, 3, 4, 0x010A, 4, 500000, 875, 0, 0),
        "54 12 01 07 03 04 01 0A 04 00 07 A1 20 03 6B 00 00");
    row("get data bit timing", F::buildCanCmdGetDataBitTiming(1), "5C 13");
    row("data bit timing",
        F::buildCanCmdSetDataBitTiming(1, 0, 29, 5, 5, 1, 2, 1000000, 800, 1, 0),
        "5C 13 00 1D 05 05 00 01 02 00 0F 42 40 03 20 01 00");
    row("get CAN type", F::buildCanCmdGetCanType(0), "54 20");
    row("CAN type FD", F::buildCanCmdSetCanType(1, 4), "5C 20 04");

    row("LIN get version", F::buildLinCmdGetVersion(0), "B4 01");
    row("LIN version", F::buildLinCmdSetVersion(1, 0x92), "BC 01 92");
    row("LIN get baud", F::buildLinCmdGetBaudRate(1), "BC 02");
    // The rate is divided by 100, and its decimal digits are packed two per byte: 19200 gives 192,
    // sent as 01 92. At least four digits are written, so 9600 becomes 00 96.
    row("LIN 2 19200", F::buildLinCmdSetBaudRate(1, 19200), "BC 02 01 92");
    row("LIN 9600", F::buildLinCmdSetBaudRate(0, 9600), "B4 02 00 96");
    // The division drops the remainder: 10417 becomes 104.
    row("LIN 10417", F::buildLinCmdSetBaudRate(0, 10417), "B4 02 01 04");
    row("LIN 20000", F::buildLinCmdSetBaudRate(0, 20000), "B4 02 02 00");
    // 10000 has five digits and is padded to six, which makes three bytes instead of two.
    row("LIN 1000000", F::buildLinCmdSetBaudRate(0, 1000000), "B4 02 01 00 00");
    // Below 100 the quotient is 0, so no rate bytes are added; a negative rate is treated the same
    // way.
    row("LIN 2 baud 50", F::buildLinCmdSetBaudRate(1, 50), "BC 02");
    row("LIN negative baud", F::buildLinCmdSetBaudRate(0, -19200), "B4 02");
    row("LIN get checksum", F::buildLinCmdGetChecksumMode(0), "B4 03");
    row("LIN checksum", F::buildLinCmdSetChecksumMode(1, 1), "BC 03 01");
    // Enhanced checksum over protected id 0x50 (id 0x10) and the data.
    row("LIN SST entry", F::buildLinCmdSetSstEntry(0, 0x10, hex("AA BB")), "B4 10 10 AA BB 49");
    // The diagnostic frames carry the classic checksum: the data alone.
    row("LIN SST entry 0x3D", F::buildLinCmdSetSstEntry(1, 0x3D, hex("01 02")), "BC 10 3D 01 02 FC");
    // The checksum byte is sent even without data: the inverted sum of nothing is FF.
    row("LIN SST entry no data", F::buildLinCmdSetSstEntry(1, 0x3C, QByteArray()), "BC 10 3C FF");
    // The classic sum skips the protected id: AA + BB = 165, the carry is added back to give 66,
    // and inverting that gives 99. With the id 50 included, as in the enhanced case above, the sum
    // is B6 and the result 49.
    row("LIN 1.x SST entry", F::buildLinCmdSetSstEntry(0, 0x10, hex("AA BB"), LinChecksumModel::Classic),
        "B4 10 10 AA BB 99");
    row("LIN delete SST", F::buildLinCmdDeleteSstEntry(0, 0x21), "B4 11 21");
    // FF in place of an id addresses all entries at once.
    row("LIN delete all SST", F::buildLinCmdDeleteAllSst(1), "BC 11 FF");
    row("LIN enable SST", F::buildLinCmdEnableSstEntry(0, 0x21, 1), "B4 12 21 01");
    row("LIN enable all", F::buildLinCmdEnableAllSst(0, true), "B4 12 FF 01");
    // Disabling is expressed by leaving out the byte that follows FF, not by sending 00.
    row("LIN disable all", F::buildLinCmdEnableAllSst(0, false), "B4 12 FF");
    row("LIN get SST", F::buildLinCmdGetSstAll(1), "BC 13 FF");

    row("FlexRay cluster all", F::buildFlexRayCmdGetParamAll(0), "E4 03 00");
    row("FlexRay node all", F::buildFlexRayCmdGetParamAll(1), "E4 03 01");
    // The value is cut to the width of the parameter and keeps its low bytes: four of them for
    // node parameter 7, so AABB is lost.
    row("FlexRay node 7", F::buildFlexRayCmdSetParam(1, 7, 0xAABB12345678ull),
        "E4 03 01 07 12 34 56 78");
    row("FlexRay cluster 6", F::buildFlexRayCmdSetParam(0, 6, 0x1234), "E4 03 00 06 12 34");
    row("FlexRay cluster 1", F::buildFlexRayCmdSetParam(0, 1, 0x1234), "E4 03 00 01 34");

    row("ISO-TP 1 tx", F::buildIsotpCmdGetTxOptions(0), "C4 06");
    row("ISO-TP 2 rx", F::buildIsotpCmdGetRxOptions(1), "CC 07");
    row("ISO-TP 1 flow control", F::buildIsotpCmdGetFlowControlOptions(0), "C4 08");

    row("screen message", F::buildScreenCmdSetMessage(2, 100, 0x0203, hex("D0 07 FF 01")),
        "08 F0 00 02 00 64 02 03 D0 07 FF 01");
    row("screen delete message", F::buildScreenCmdDeleteMessage(4), "08 F0 01 04");
    // Factor and offset are sent as 8-byte IEEE doubles, high byte first: 0.5 is 3F E0 followed by
    // zeros and -40.0 is C0 44 followed by zeros. The two limits after them are 64-bit integers.
    row("screen signal",
        F::buildScreenCmdSetSignal(1, 8, 16, 0, 1, 0.5, -40.0, 0, 0xFFFF),
        "08 F0 10 01 08 10 00 01 3F E0 00 00 00 00 00 00 C0 44 00 00 00 00 00 00"
        " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF");
    row("screen delete signal", F::buildScreenCmdDeleteSignal(3), "08 F0 11 03");
    row("hotkey",
        F::buildScreenCmdSetHotkeyWidget(0, 1, 2, 3, QStringLiteral("Go"), 0x0102030405060708ull),
        "08 F0 20 00 01 02 03 02 47 6F 01 02 03 04 05 06 07 08");
    // The length byte counts UTF-8 bytes, not characters: this single letter takes two.
    row("hotkey non-ASCII name",
        F::buildScreenCmdSetHotkeyWidget(0, 0, 0, 0, QString::fromUtf8("\xC3\xA9"), 1),
        "08 F0 20 00 00 00 00 02 C3 A9 00 00 00 00 00 00 00 01");
    row("checkbox", F::buildScreenCmdSetCheckboxWidget(1, 0, 2, 3, QStringLiteral("A"), 1, 0),
        "08 F0 30 01 00 02 03 01 41 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00");
    // A null name still writes its length byte, 00, so the following fields keep their place. The
    // value 50 takes one byte (32), the last argument eight.
    row("slider", F::buildScreenCmdSetSliderWidget(2, 0, 1, 1, QString(), 50, 0xFF),
        "08 F0 40 02 00 01 01 00 32 00 00 00 00 00 00 00 FF");
    row("monitor item",
        F::buildScreenCmdSetMonitorItem(5, 0, 4, 12, 1, 0, 1.0, 0.0, 0x18FF1234, 9,
                                        QStringLiteral("rpm")),
        "08 F0 80 05 00 04 0C 01 00 3F F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        " 18 FF 12 34 09 03 72 70 6D");
}

void XCmdFrameBuildersTest::commandBytes()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Compares spaced hex text instead of raw bytes, so that a failure prints both commands in the
    // notation used by the table.
    QCOMPARE(built.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
}

// Lists parameter ids by the number of value bytes they take; width 0 stands for ids that are not
// supported.
void XCmdFrameBuildersTest::flexRayParamWidths_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("width");
    QTest::newRow("cluster 2 bytes") << 0 << QList<int>{6, 17, 21, 24, 25, 32} << 2;
    QTest::newRow("cluster 1 byte")
        << 0 << QList<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 18, 19, 20, 22, 23, 33, 34, 35} << 1;
    QTest::newRow("cluster unsupported")
        << 0 << QList<int>{10, 11, 12, 13, 14, 15, 26, 27, 28, 29, 30, 31, 36, 255} << 0;
    QTest::newRow("node 4 bytes") << 1 << QList<int>{7, 25} << 4;
    QTest::newRow("node 2 bytes") << 1 << QList<int>{2, 17, 20, 32, 33} << 2;
    QTest::newRow("node 1 byte")
        << 1 << QList<int>{0, 1, 3, 4, 5, 6, 9, 16, 18, 19, 21, 22, 23, 24, 34, 35, 36, 38} << 1;
    QTest::newRow("node unsupported")
        << 1 << QList<int>{8, 10, 11, 12, 13, 14, 15, 26, 27, 28, 29, 30, 31, 37, 39, 200} << 0;
    // Id 7 tells the two tables apart: it takes four bytes for a node but one for a cluster.
    QTest::newRow("any other selector is a node") << 7 << QList<int>{7} << 4;
}

void XCmdFrameBuildersTest::flexRayParamWidths()
{
    QFETCH(int, selector);
    QFETCH(QList<int>, ids);
    QFETCH(int, width);
    for (int id : ids) {
        // Must be announced before the call, and once per id, since each announcement covers one
        // message. An announced message that never arrives fails the test as well.
        if (width == 0)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("unsupport"));
        const QByteArray command =
            XCmdFrame::buildFlexRayCmdSetParam(quint8(selector), quint8(id), 0x1122334455667788ull);
        // The four fixed bytes are E4 03, the selector and the id. The id is passed as the failure
        // text because one row loops over many of them.
        QVERIFY2(command.size() == 4 + width, qPrintable(QString::number(id)));
        // The value must end in its lowest bytes: width 2 gives 77 88. At width 0 both sides are
        // empty.
        QCOMPARE(command.right(width), hex("1122334455667788").right(width));
    }
}

void XCmdFrameBuildersTest::unsupportedFlexRayParamLogs()
{
    // A plain string has to match the logged text exactly, so a change to the wording in the
    // builder has to be repeated here. The command is still built, but ends after the id.
    QTest::ignoreMessage(QtDebugMsg, "buildFlexRayCmdSetParam: unsupport clustere id");
    QCOMPARE(XCmdFrame::buildFlexRayCmdSetParam(0, 12, 1), hex("E4 03 00 0C"));
    QTest::ignoreMessage(QtDebugMsg, "buildFlexRayCmdSetParam: unsupport node id");
    QCOMPARE(XCmdFrame::buildFlexRayCmdSetParam(1, 8, 1), hex("E4 03 01 08"));
}

// The first set is both input and output: the builder adds the new protocols to it and then sends
// the union. 0x50 is in both sets and must be listed once.
void XCmdFrameBuildersTest::protocolSetExtendsTheGivenSet()
{
    QSet<quint8> protocols{0x50, 0x58};
    const QByteArray command = XCmdFrame::buildDeviceCmdSetProtocolSet(protocols, {0xC0, 0x50});
    QCOMPARE(protocols, (QSet<quint8>{0x50, 0x58, 0xC0}));
    QCOMPARE(command.left(2), hex("08 A3"));
    // QSet has no fixed order, so the listed bytes are sorted before comparing. The cast matters
    // where char is signed: 0xC0 would be negative and sort ahead of 0x50.
    QByteArray listed = command.mid(2);
    std::sort(listed.begin(), listed.end(),
              [](char a, char b) { return quint8(a) < quint8(b); });
    QCOMPARE(listed, hex("50 58 C0"));
}

void XCmdFrameBuildersTest::screenNamesStayWithinTheirLengthByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");
    const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // 3 bytes in UTF-8
    QTest::newRow("255 ASCII bytes") << QString(255, QLatin1Char('a')) << 255;
    QTest::newRow("300 ASCII bytes") << QString(300, QLatin1Char('a')) << 255;
    // 85 euro signs are 255 bytes; one more would split at byte 255.
    QTest::newRow("86 three-byte characters") << euro.repeated(86) << 255;
    // 254 + 3 bytes is 257. A plain cut at 255 would keep one byte of the euro sign, so the cut
    // moves back to 254.
    QTest::newRow("cut inside a character") << QString(254, QLatin1Char('a')) + euro << 254;
    // Here 253 + 4 is also 257, and a cut at 255 would leave half of the character, so two more
    // bytes are given up.
    QTest::newRow("four-byte character at the edge")
        << QString(253, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") << 253;
}

void XCmdFrameBuildersTest::screenNamesStayWithinTheirLengthByte()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    const QByteArray cut = XCmdFrame::screenNameBytes(name);
    QCOMPARE(cut.size(), bytes);
    // Together these two checks show that the result is an unchanged beginning of the name and
    // that it ends between characters; a split one would decode to the replacement character.
    QVERIFY(name.toUtf8().startsWith(cut));
    QVERIFY(!QString::fromUtf8(cut).contains(QChar::ReplacementCharacter));

    // Every screen builder writes the cut name with its true length, so the
    // fields after the name are where the parser looks for them.
    const QByteArray monitor =
        XCmdFrame::buildScreenCmdSetMonitorItem(0, 0, 0, 8, 0, 0, 1.0, 0.0, 0x100, 0, name);
    // After the two header bytes come 28 bytes of fixed fields: the opcode, six single bytes, two
    // doubles, the 4-byte message id and one more byte. The length byte follows, which makes 29 in
    // the size check.
    QCOMPARE(quint8(monitor.at(2 + 28)), quint8(bytes));
    QCOMPARE(monitor.size(), 2 + 29 + bytes);
    // The built command doubles as a reply, since the parser reads the same layout.
    XCmdFrame reply(monitor);
    // These are left unset on purpose of the call below: they may be read only after it has
    // returned 0, and a failed QCOMPARE leaves the function before that.
    int index;
    quint8 p1, startBit, bitLength, byteOrder, valueType, byteAfterId;
    double factor, offset;
    quint32 messageId;
    QByteArray replyName;
    QCOMPARE(reply.parseCmdResponseScreenMonitorItem(index, p1, startBit, bitLength, byteOrder,
                                                     valueType, factor, offset, messageId,
                                                     byteAfterId, replyName),
             0);
    QCOMPARE(replyName, cut);
    QCOMPARE(messageId, quint32(0x100));
    QCOMPARE(factor, 1.0);

    const QByteArray hotkey =
        XCmdFrame::buildScreenCmdSetHotkeyWidget(0, 0, 0, 0, name, 0x0102030405060708ull);
    // The name sits in the middle of this command: an opcode, four single bytes and the length
    // come before it, and an 8-byte value after it. A wrong length would shift that value, so its
    // bytes are checked from the end.
    QCOMPARE(quint8(hotkey.at(7)), quint8(bytes));
    QCOMPARE(hotkey.right(8), hex("0102030405060708"));
    QCOMPARE(hotkey.size(), 2 + 14 + bytes);
}

CORVANE_TEST_CLASS(XCmdFrameBuildersTest);
#include "tst_xcmdframebuilders.moc"
