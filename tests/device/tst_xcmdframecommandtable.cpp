/*
 * Checks that the table of device commands agrees with the XCmdFrame builders and reply parsers.
 * One list of samples feeds two tests: each sample must be matched to its named row with the right
 * channel and index, and together the samples must reach every row of the table. A third test
 * sends frames that must match no row. The round trip stores the fields of set commands, has the
 * table lay out the reply to the matching query and parses it with XCmdFrame, so a field that
 * table and parser place differently comes back as a wrong value. A new table row therefore needs
 * a sample here.
 */
#include "testregistry.h"

#include <device/devicecommandtable.h>
#include <device/xcmdframe.h>

#include <QtTest>

#include "tst_xcmdframeparsetext.h"

using namespace CorvaneTest;

namespace {

// Kept in the unnamed namespace so that a helper of the same name in another test source does not
// clash at link time.
QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, which is what allows the spaces between
    // the bytes.
    return QByteArray::fromHex(text);
}

// A command together with the match it must give. The expected values are written by hand instead
// of being taken from the table, otherwise a wrong row would confirm itself.
struct Sample
{
    const char *name;
    QByteArray command;
    // Name of the table row that has to match. Samples may share a row: setting protocols and
    // setting the default protocols both land on buildDeviceCmdSetProtocols, and the raw CAN rate
    // shares the row of the normal one.
    const char *row;
    // Zero-based channel, and 0 too where the command has none. The FlexRay samples pass 1 to
    // their builders and still expect 0 here, while the ISO-TP tx sample passes 1 and expects 1.
    int channel;
    // Slot number found by the match, such as 15 for periodic message 15. Screen items and LIN SST
    // entries expect 0 even when their builder is given a number, because that number stays among
    // the arguments: screen message 1 has index 0.
    int index;
};

// One command of every row, as the builders (or, for the screen read-backs,
// the screen configuration) produce it.
QVector<Sample> samples()
{
    using F = XCmdFrame;
    // Some rows appear twice to cover both ends or both forms of a command: periodic slots 0 and
    // 15, switching on and off, a transceiver set with mode 3 and one whose mode argument differs.
    // The screen read-backs are raw bytes, a header, F0, the read operation and an item number,
    // where FF stands in the place of the number. When a row is added to the table, add its
    // command here or everyRowHasABuilder fails.
    return {
        {"version", F::buildDeviceCmdGetVersion(), "buildDeviceCmdGetVersion", 0, 0},
        {"info", F::buildDeviceCmdGetInfo(), "buildDeviceCmdGetInfo", 0, 0},
        {"save", F::buildDeviceCmdSave(), "buildDeviceCmdSave", 0, 0},
        {"restore", F::buildDeviceCmdRestore(), "buildDeviceCmdRestore", 0, 0},
        {"reboot", F::buildDeviceCmdReboot(), "buildDeviceCmdReboot", 0, 0},
        {"get protocols", F::buildDeviceCmdGetProtocols(), "buildDeviceCmdGetProtocols", 0, 0},
        {"set protocols", F::buildDeviceCmdSetProtocols(hex("50 58")),
         "buildDeviceCmdSetProtocols", 0, 0},
        {"default protocols", F::buildDeviceCmdSetDefaultProtocols(),
         "buildDeviceCmdSetProtocols", 0, 0},
        {"get ip", F::buildDeviceCmdGetEthernetAddress(), "buildDeviceCmdGetEthernetAddress", 0, 0},
        {"set ip", F::buildDeviceCmdSetEthernetAddress(1, 2, 3),
         "buildDeviceCmdSetEthernetAddress", 0, 0},
        {"get port", F::buildDeviceCmdGetEthernetPort(), "buildDeviceCmdGetEthernetPort", 0, 0},
        {"set port", F::buildDeviceCmdSetEthernetPort(80), "buildDeviceCmdSetEthernetPort", 0, 0},
        {"get periodic", F::buildDeviceCmdGetPeriodicMsgs(), "buildDeviceCmdGetPeriodicMsgs", 0, 0},
        {"get delays", F::buildDeviceCmdGetPeriodicMsgDelays(),
         "buildDeviceCmdGetPeriodicMsgDelays", 0, 0},
        {"set periodic 0", F::buildDeviceCmdSetPeriodicMsg(0, true, 10, BusCan1, hex("01 23"), false),
         "buildDeviceCmdSetPeriodicMsg", 0, 0},
        {"set periodic 15", F::buildDeviceCmdSetPeriodicMsg(15, false, 10, BusLin2, hex("80"), false),
         "buildDeviceCmdSetPeriodicMsg", 0, 15},
        {"set delay", F::buildDeviceCmdSetPeriodicMsgDelay(4, 20),
         "buildDeviceCmdSetPeriodicMsgDelay", 0, 4},
        {"switch on", F::buildDeviceCmdSwitchPeriodicMsg(0, true),
         "buildDeviceCmdSwitchPeriodicMsg", 0, 0},
        {"switch off", F::buildDeviceCmdSwitchPeriodicMsg(7, false),
         "buildDeviceCmdSwitchPeriodicMsg", 0, 7},
        {"delete periodic", F::buildDeviceCmdDeletePeriodicMsg(0),
         "buildDeviceCmdDeletePeriodicMsg", 0, 0},
        {"get filter", F::buildDeviceCmdGetFilter(14), "buildDeviceCmdGetFilter", 0, 14},
        {"set filter", F::buildDeviceCmdSetFilter(0, 1, BusCan1, hex("07 FF")),
         "buildDeviceCmdSetFilter", 0, 0},
        {"delete filter", F::buildDeviceCmdDeleteFilter(3), "buildDeviceCmdDeleteFilter", 0, 3},
        {"delete all filters", F::buildDeviceCmdDeleteAllFilters(),
         "buildDeviceCmdDeleteAllFilters", 0, 0},
        {"filter mode", F::buildDeviceCmdSetFilterMode(1), "buildDeviceCmdSetFilterMode", 0, 0},

        {"CAN get rate", F::buildCanCmdGetBaudRate(1), "buildCanCmdGetBaudRate", 1, 0},
        {"CAN set rate", F::buildCanCmdSetBaudRate(0, 250000), "buildCanCmdSetBaudRate", 0, 0},
        {"CAN raw rate", F::buildCanCmdSetBaudRateRaw(1, hex("C9 39")), "buildCanCmdSetBaudRate", 1, 0},
        {"CAN op 02", F::buildCanCmdSetParam02(0, 1), "buildCanCmdSetParam02", 0, 0},
        {"CAN get transceiver", F::buildCanCmdGetTransceiver(0), "buildCanCmdGetTransceiver", 0, 0},
        {"CAN transceiver", F::buildCanCmdSetTransceiver(1, 2, 3), "buildCanCmdSetTransceiver", 1, 0},
        {"CAN transceiver without mode", F::buildCanCmdSetTransceiver(1, 1, 2),
         "buildCanCmdSetTransceiver", 1, 0},
        {"CAN get FD options", F::buildCanCmdGetFdOptions(0), "buildCanCmdGetFdOptions", 0, 0},
        {"CAN FD options", F::buildCanCmdSetFdOptions(0, 1, 1, 2, 3), "buildCanCmdSetFdOptions", 0, 0},
        {"CAN get FD enable", F::buildCanCmdGetFdEnable(1), "buildCanCmdGetFdEnable", 1, 0},
        {"CAN FD enable", F::buildCanCmdSetFdEnable(1, 1, 0), "buildCanCmdSetFdEnable", 1, 0},
        {"CAN get bit timing", F::buildCanCmdGetBitTiming(0), "buildCanCmdGetBitTiming", 0, 0},
        {"CAN bit timing", F::buildCanCmdSetBitTiming(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0),
         "buildCanCmdSetBitTiming", 0, 0},
        {"CAN get data bit timing", F::buildCanCmdGetDataBitTiming(1),
         "buildCanCmdGetDataBitTiming", 1, 0},
        {"CAN data bit timing", F::buildCanCmdSetDataBitTiming(1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0),
         "buildCanCmdSetDataBitTiming", 1, 0},
        {"CAN get type", F::buildCanCmdGetCanType(0), "buildCanCmdGetCanType", 0, 0},
        {"CAN type", F::buildCanCmdSetCanType(0, 4), "buildCanCmdSetCanType", 0, 0},

        {"LIN get version", F::buildLinCmdGetVersion(1), "buildLinCmdGetVersion", 1, 0},
        {"LIN version", F::buildLinCmdSetVersion(0, 0x20), "buildLinCmdSetVersion", 0, 0},
        {"LIN get baud", F::buildLinCmdGetBaudRate(0), "buildLinCmdGetBaudRate", 0, 0},
        {"LIN baud", F::buildLinCmdSetBaudRate(1, 19200), "buildLinCmdSetBaudRate", 1, 0},
        {"LIN get checksum", F::buildLinCmdGetChecksumMode(0), "buildLinCmdGetChecksumMode", 0, 0},
        {"LIN checksum", F::buildLinCmdSetChecksumMode(0, 1), "buildLinCmdSetChecksumMode", 0, 0},
        {"LIN SST entry", F::buildLinCmdSetSstEntry(1, 0x10, hex("AA")), "buildLinCmdSetSstEntry", 1, 0},
        {"LIN delete SST", F::buildLinCmdDeleteSstEntry(0, 0x10), "buildLinCmdDeleteSstEntry", 0, 0},
        {"LIN delete all SST", F::buildLinCmdDeleteAllSst(0), "buildLinCmdDeleteAllSst", 0, 0},
        {"LIN enable SST", F::buildLinCmdEnableSstEntry(0, 0x10, 1), "buildLinCmdEnableSstEntry", 0, 0},
        {"LIN enable all", F::buildLinCmdEnableAllSst(1, true), "buildLinCmdEnableAllSst", 1, 0},
        {"LIN disable all", F::buildLinCmdEnableAllSst(1, false), "buildLinCmdEnableAllSst", 1, 0},
        {"LIN get SST", F::buildLinCmdGetSstAll(0), "buildLinCmdGetSstAll", 0, 0},

        {"FlexRay get", F::buildFlexRayCmdGetParamAll(1), "buildFlexRayCmdGetParamAll", 0, 0},
        {"FlexRay set", F::buildFlexRayCmdSetParam(1, 7, 1), "buildFlexRayCmdSetParam", 0, 0},
        {"ISO-TP tx", F::buildIsotpCmdGetTxOptions(1), "buildIsotpCmdGetTxOptions", 1, 0},
        {"ISO-TP rx", F::buildIsotpCmdGetRxOptions(0), "buildIsotpCmdGetRxOptions", 0, 0},
        {"ISO-TP flow control", F::buildIsotpCmdGetFlowControlOptions(0),
         "buildIsotpCmdGetFlowControlOptions", 0, 0},

        {"screen message", F::buildScreenCmdSetMessage(1, 10, 0, hex("50 01 23")),
         "buildScreenCmdSetMessage", 0, 0},
        {"screen delete message", F::buildScreenCmdDeleteMessage(1),
         "buildScreenCmdDeleteMessage", 0, 0},
        {"screen read messages", hex("08 F0 02 FF"), "screenReadMessages", 0, 0},
        {"screen signal", F::buildScreenCmdSetSignal(1, 0, 8, 0, 0, 1, 0, 0, 255),
         "buildScreenCmdSetSignal", 0, 0},
        {"screen delete signal", F::buildScreenCmdDeleteSignal(1), "buildScreenCmdDeleteSignal", 0, 0},
        {"screen read signals", hex("08 F0 12 01"), "screenReadSignals", 0, 0},
        {"hotkey", F::buildScreenCmdSetHotkeyWidget(0, 0, 1, 1, QStringLiteral("a"), 1),
         "buildScreenCmdSetHotkeyWidget", 0, 0},
        {"read hotkeys", hex("08 F0 22 FF"), "screenReadHotkeys", 0, 0},
        {"checkbox", F::buildScreenCmdSetCheckboxWidget(0, 0, 1, 1, QStringLiteral("a"), 1, 0),
         "buildScreenCmdSetCheckboxWidget", 0, 0},
        {"read checkboxes", hex("08 F0 32 FF"), "screenReadCheckboxes", 0, 0},
        {"slider", F::buildScreenCmdSetSliderWidget(0, 0, 1, 1, QStringLiteral("a"), 5, 1),
         "buildScreenCmdSetSliderWidget", 0, 0},
        {"read sliders", hex("08 F0 42 FF"), "screenReadSliders", 0, 0},
        {"monitor item",
         F::buildScreenCmdSetMonitorItem(0, 0, 0, 8, 0, 0, 1, 0, 0x123, 0, QStringLiteral("v")),
         "buildScreenCmdSetMonitorItem", 0, 0},
        {"read monitor items", hex("08 F0 82 FF"), "screenReadMonitorItems", 0, 0},
    };
}

// Plays the device with the table alone: each set command stores its fields,
// the query lays the reply out from them.
QByteArray readBack(const QList<QByteArray> &setCommands, const QByteArray &query)
{
    // Fields are kept by name across all the set commands, so a later command replaces only the
    // fields it carries. After FD options 0, 0, 2, 9 and then FD enable 1, 1, the stored values
    // are 1, 1, 2, 9.
    QHash<QString, QByteArray> stored;
    QString setting;
    int index = 0;
    for (const QByteArray &command : setCommands) {
        // The match must have a row before its role can be read, hence the order of the two
        // conditions below. A query among the set commands is refused, since it has nothing to
        // store.
        const DeviceCommandMatch set = matchDeviceCommand(command);
        if (!set.info || set.info->role != CommandRole::Set)
            return QByteArray("not a set command");
        // Filled afresh for each command, so that nothing reaches the stored fields from a command
        // whose arguments do not fit the row's layout.
        QHash<QString, QByteArray> fields;
        if (!splitCommandFields(set.info->arguments, set.arguments, fields))
            return QByteArray("arguments do not fit");
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            stored.insert(it.key(), it.value());
        // The last command decides which setting and slot are read back. Commands for different
        // settings or slots would be merged without complaint, so a test row must keep to one of
        // each.
        setting = set.info->setting;
        index = set.index;
    }
    // The query has to belong to the same setting as the last set command. This is what ties the
    // two table rows together: a wrong setting name in either one ends here instead of giving a
    // reply built from unrelated fields.
    const DeviceCommandMatch read = matchDeviceCommand(query);
    if (!read.info || read.info->role != CommandRole::Query || read.info->setting != setting)
        return QByteArray("not the query of that setting");
    // Scope and channel come from the query, while the slot comes from the set command and is
    // added to the reply opcode, so filter slot 2 answers two opcodes after slot 0. A query such
    // as the one for all periodic messages names no slot, so the slot cannot be taken from there.
    return buildDeviceReply(read.info->scope, read.channel, quint8(read.info->replyOp + index),
                            joinCommandFields(read.info->reply, stored));
}

} // namespace

// Slots ending in _data fill the rows for the test slot of the same name, which Qt Test then runs
// once per row. The names must stay paired.
class XCmdFrameCommandTableTest : public QObject
{
    Q_OBJECT

private slots:
    void buildersMatchTheirRows_data();
    void buildersMatchTheirRows();
    void everyRowHasABuilder();
    void unknownCommands_data();
    void unknownCommands();
    void setThenReadBack_data();
    void setThenReadBack();
};

void XCmdFrameCommandTableTest::buildersMatchTheirRows_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("index");
    for (const Sample &s : samples())
        QTest::newRow(s.name) << s.command << QString::fromLatin1(s.row) << s.channel << s.index;
}

// Looks the command up by its bytes and then the row by its name, and expects both ways to end at
// the same table entry.
void XCmdFrameCommandTableTest::buildersMatchTheirRows()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, row);
    QFETCH(int, channel);
    QFETCH(int, index);
    const DeviceCommandMatch match = matchDeviceCommand(command);
    // Returns from the test on failure, which keeps the comparisons below from following a null
    // row. The message shows the command bytes.
    QVERIFY2(match.info, qPrintable(QString::fromLatin1(command.toHex(' '))));
    QCOMPARE(match.info->name, row);
    QCOMPARE(match.channel, channel);
    QCOMPARE(match.index, index);
    // Compares pointers, not contents. Two rows with one name would fail here for at least one of
    // them, since the lookup by name can give back only one entry.
    QCOMPARE(deviceCommandByName(row), match.info);
}

void XCmdFrameCommandTableTest::everyRowHasABuilder()
{
    // A row no builder produces would describe a command nobody sends.
    QSet<QString> reached;
    // Only the row names are collected here. That each command really leads to the named row is
    // proved by buildersMatchTheirRows, so the two tests belong together.
    for (const Sample &s : samples())
        reached.insert(QString::fromLatin1(s.row));
    for (const DeviceCommandInfo &info : deviceCommandTable())
        QVERIFY2(reached.contains(info.name), qPrintable(info.name));
}

// Most of these frames are one step away from a valid command, so a row that matches on the opcode
// alone, without looking at its arguments, is caught.
void XCmdFrameCommandTableTest::unknownCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << hex("08");
    QTest::newRow("unknown opcode") << hex("08 55");
    // Header 50 is the CAN channel itself, with an identifier and data behind it. Commands to that
    // channel start with 54, so the bit of value 4 is what keeps traffic from being read as a baud
    // rate command with opcode 01.
    QTest::newRow("bus traffic") << hex("50 01 23 AA");
    QTest::newRow("CAN op 02 without value") << hex("54 02");
    QTest::newRow("periodic of 2 argument bytes") << hex("08 74 00 01");
    QTest::newRow("FlexRay without selector") << hex("E4 03");
    QTest::newRow("screen read without index") << hex("08 F0 02");
    // The byte after the first two arguments has to be 03, as in the filter 01 01 03 B0 11 22 that
    // is read back below. Here it is 04, and nothing else is out of place.
    QTest::newRow("filter without its 03") << hex("08 D2 01 01 04 B0 11");
    // The fields take 1+1+1+1+2+1+4+2+1+1 = 15 bytes. These are the values 1 to 9 in that layout
    // with the final one-byte field left off.
    QTest::newRow("bit timing of 14 bytes") << hex("54 12 01 02 03 04 00 05 06 00 00 00 07 00 08 09");
    QTest::newRow("upgrade") << hex("7C 01");
}

void XCmdFrameCommandTableTest::unknownCommands()
{
    QFETCH(QByteArray, command);
    QVERIFY(!matchDeviceCommand(command).info);
}

void XCmdFrameCommandTableTest::setThenReadBack_data()
{
    QTest::addColumn<QList<QByteArray>>("setCommands");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QString>("values");
    using F = XCmdFrame;
    // In the values text the first part is the parser's return code, 0 for success, and the others
    // are the parsed fields in order, parted by bars. The kind is the response type the frame must
    // report before it is parsed.
    auto row = [](const char *name, const QList<QByteArray> &sets, const QByteArray &query,
                  int kind, const char *parser, const QString &values) {
        QTest::newRow(name) << sets << query << kind << QString::fromLatin1(parser) << values;
    };

    // 216 is D8: the 58 of the second CAN channel plus 80, which the last builder argument adds.
    // The next row passes false there and gets 88, which is 58.
    row("periodic message", {F::buildDeviceCmdSetPeriodicMsg(3, true, 100, BusCan2, hex("01 23 AA BB"), true)},
        F::buildDeviceCmdGetPeriodicMsgs(), CmdResponsePeriodicMsg, "periodic",
        "0|3|true|100|216|01 23 AA BB");
    // The switch command carries only the state, so delay, header and data must survive from the
    // first command while true turns into false.
    row("periodic message switched off",
        {F::buildDeviceCmdSetPeriodicMsg(3, true, 100, BusCan2, hex("01 23"), false),
         F::buildDeviceCmdSwitchPeriodicMsg(3, false)},
        F::buildDeviceCmdGetPeriodicMsgs(), CmdResponsePeriodicMsg, "periodic",
        "0|3|false|100|88|01 23");
    row("periodic delay", {F::buildDeviceCmdSetPeriodicMsgDelay(2, 500)},
        F::buildDeviceCmdGetPeriodicMsgDelays(), CmdResponsePeriodicMsgDelay, "delay", "0|2|500");
    row("filter", {F::buildDeviceCmdSetFilter(2, 1, BusLin1, hex("11 22"))},
        F::buildDeviceCmdGetFilter(2), CmdResponseFilter, "filter", "0|2|01 01 03 B0 11 22");
    // The addresses are printed in hex. The builder passes three values only, so the last field of
    // the result stays 0.
    row("ip", {F::buildDeviceCmdSetEthernetAddress(0xC0A8010A, 0xFFFFFF00, 0xC0A80101)},
        F::buildDeviceCmdGetEthernetAddress(), CmdResponseEthernetAddress, "ip",
        "0|c0a8010a|ffffff00|c0a80101|0");
    row("port", {F::buildDeviceCmdSetEthernetPort(8000)}, F::buildDeviceCmdGetEthernetPort(),
        CmdResponseEthernetPort, "port", "0|8000");

    // The rate travels as a two-byte code and not as a number: 500000 becomes C9 39, printed as
    // c939.
    row("CAN 2 rate", {F::buildCanCmdSetBaudRate(1, 500000)}, F::buildCanCmdGetBaudRate(1),
        CmdResponseCanBaudRate, "canRate", "0|58|1|c939");
    row("CAN transceiver", {F::buildCanCmdSetTransceiver(0, 2, 3)}, F::buildCanCmdGetTransceiver(0),
        CmdResponseCanTransceiver, "transceiver", "0|0|2|3");
    row("CAN FD options", {F::buildCanCmdSetFdOptions(1, 1, 1, 2, 9)}, F::buildCanCmdGetFdOptions(1),
        CmdResponseCanFdOptions, "fdOptions", "0|58|1|1|1|2|9");
    // The FD enable reply holds two more values behind its two flags, and the parser refuses a
    // payload of the flags alone. The options are set first to supply those values, here 2 and 9,
    // and the enable command then overrides the flags.
    row("CAN FD enable", {F::buildCanCmdSetFdOptions(0, 0, 0, 2, 9), F::buildCanCmdSetFdEnable(0, 1, 1)},
        F::buildCanCmdGetFdEnable(0), CmdResponseCanFdEnable, "fdEnable", "0|50|0|1|1");
    // The same two commands read through the other query: flags 1 and 1 come from the enable
    // command, 2 and 9 from the options. It holds only while both rows share the setting and the
    // names of the flag fields.
    row("FD enable seen in the options",
        {F::buildCanCmdSetFdOptions(0, 0, 0, 2, 9), F::buildCanCmdSetFdEnable(0, 1, 1)},
        F::buildCanCmdGetFdOptions(0), CmdResponseCanFdOptions, "fdOptions", "0|50|0|1|1|2|9");
    // 266 does not fit in one byte and 500000 not in two, so a field given too few bytes in the
    // table shows up here.
    row("CAN bit timing", {F::buildCanCmdSetBitTiming(0, 1, 7, 3, 4, 266, 4, 500000, 875, 0, 0)},
        F::buildCanCmdGetBitTiming(0), CmdResponseCanBitTiming, "bitTiming",
        "0|50|0|1|7|3|4|266|4|500000|875|0|0");
    row("CAN data bit timing",
        {F::buildCanCmdSetDataBitTiming(1, 0, 29, 5, 5, 1, 2, 1000000, 800, 1, 0)},
        F::buildCanCmdGetDataBitTiming(1), CmdResponseCanDataBitTiming, "bitTiming",
        "0|58|1|0|29|5|5|1|2|1000000|800|1|0");
    row("CAN type", {F::buildCanCmdSetCanType(1, 4)}, F::buildCanCmdGetCanType(1),
        CmdResponseCanType, "canType", "0|1|4");

    row("LIN version", {F::buildLinCmdSetVersion(1, 0x92)}, F::buildLinCmdGetVersion(1),
        CmdResponseLinVersion, "linVersion", "0|1|92");
    // The rate is sent as decimal digits in units of 100 baud: 19200 becomes 192 and travels as
    // the bytes 01 92.
    row("LIN baud", {F::buildLinCmdSetBaudRate(0, 19200)}, F::buildLinCmdGetBaudRate(0),
        CmdResponseLinBaudRate, "linBaud", "0|0|19200");
    row("LIN baud 9600", {F::buildLinCmdSetBaudRate(1, 9600)}, F::buildLinCmdGetBaudRate(1),
        CmdResponseLinBaudRate, "linBaud", "0|1|9600");
    row("LIN checksum", {F::buildLinCmdSetChecksumMode(1, 1)}, F::buildLinCmdGetChecksumMode(1),
        CmdResponseLinChecksumMode, "linChecksum", "0|1|1");

    // The first byte of the message, D0, comes back as a field of its own, 208, and the remaining
    // bytes as data. The query ends in the item number, 2, which the reply must carry from the
    // stored fields.
    row("screen message", {F::buildScreenCmdSetMessage(2, 100, 10, hex("D0 07 FF 01"))},
        hex("08 F0 02 02"), CmdResponseScreen, "screenMessage", "0|2|100|10|208|07 FF 01");
    // 0.5 and -40 cross as eight-byte floating point values, both exact in binary, so the text
    // comparison needs no tolerance.
    row("screen signal", {F::buildScreenCmdSetSignal(3, 8, 16, 1, 0, 0.5, -40, 0, 65535)},
        hex("08 F0 12 03"), CmdResponseScreen, "screenSignal", "0|3|8|16|1|0|0.5|-40|0|65535");
    // The 2 before the name is its length, which the builder derives from the text. The last value
    // is printed in hex, hence 10 for 0x10.
    row("hotkey", {F::buildScreenCmdSetHotkeyWidget(1, 0, 2, 3, QStringLiteral("Go"), 0x10)},
        hex("08 F0 22 01"), CmdResponseScreen, "hotkey", "0|1|0|2|3|2|Go|10");
    row("checkbox", {F::buildScreenCmdSetCheckboxWidget(1, 0, 2, 3, QStringLiteral("A"), 1, 2)},
        hex("08 F0 32 01"), CmdResponseScreen, "checkbox", "0|1|0|2|3|1|A|1|2");
    row("slider", {F::buildScreenCmdSetSliderWidget(2, 0, 1, 1, QStringLiteral("S"), 50, 255)},
        hex("08 F0 42 02"), CmdResponseScreen, "slider", "0|2|0|1|1|1|S|50|255");
    row("monitor item",
        {F::buildScreenCmdSetMonitorItem(5, 0, 4, 12, 1, 0, 1, 0, 0x18FF1234, 9, QStringLiteral("rpm"))},
        hex("08 F0 82 05"), CmdResponseScreen, "monitor", "0|5|0|4|12|1|0|1|0|18ff1234|9|rpm");
}

// Runs table and parser against each other; neither the reply bytes nor their layout are written
// down in this test.
void XCmdFrameCommandTableTest::setThenReadBack()
{
    QFETCH(QList<QByteArray>, setCommands);
    QFETCH(QByteArray, query);
    QFETCH(int, kind);
    QFETCH(QString, parser);
    QFETCH(QString, values);
    const QByteArray reply = readBack(setCommands, query);
    const XCmdFrame frame(reply);
    // When readBack refuses, it returns a sentence instead of a frame. Passing the reply as the
    // message prints that sentence if it is not a valid frame.
    QVERIFY2(frame.isValid(), reply.constData());
    // All screen replies share one response type, so for those rows it is the parser's own check
    // of the operation byte and the values that tell them apart.
    QCOMPARE(frame.responseType(), kind);
    QCOMPARE(replyParserTexts().value(parser)(frame), values);
}

// Q_OBJECT in a .cpp file needs the generated .moc included in that same file, after the class;
// without it the meta-object code is missing at link time.
CORVANE_TEST_CLASS(XCmdFrameCommandTableTest);
#include "tst_xcmdframecommandtable.moc"
