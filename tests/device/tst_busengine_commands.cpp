/*
 * Sends raw command frames to a running bus engine over its link and checks what comes back, frame
 * by frame, through the same kind of parsers the program uses. The data functions build rows of
 * commands, a query and the expected reply text, many of them by walking the device command table.
 * The tests pass their commands to exchange(), which closes each batch with a version query and
 * takes that query's reply as the sign that the batch has been dealt with. One engine serves all
 * the tests, so init() puts it back to saved factory settings before each row. Asynchronous
 * traffic, the periodic messages, is watched through a separate signal of the link.
 */
#include "testregistry.h"
#include "linkedengine.h"
#include "tst_xcmdframeparsetext.h"

#include <device/busengine.h>
#include <device/devicecommandtable.h>
#include <device/xcmdframe.h>

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace BusEngineTestSupport;
using namespace CorvaneTest;

namespace {

// fromHex() skips characters that are not hex digits, so the spacing in the literals is free: "53
// 0123 1122 08" gives the six bytes 53 01 23 11 22 08.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Upper limit in milliseconds for one exchange and for each wait on periodic traffic. The waits
// end as soon as their condition holds, so only a failing test takes this long.
const int LinkTimeout = kTryTimeoutMs;

// Every parser of the reply tests, and the protocol list read as the device
// configuration reads it.
QString parseReply(const QString &parser, const XCmdFrame &frame)
{
    // The protocol list is read into a fixed 16-byte buffer instead of going through
    // replyParserTexts(). The buffer starts zeroed, so places the copy does not fill print as 00,
    // and the whole buffer is printed whatever the payload's length.
    if (parser == QLatin1String("protocols")) {
        quint8 buffer[16] = {};
        const int r = frame.copyDataTo(buffer, int(sizeof buffer));
        return joined(r, bytesText(QByteArray(reinterpret_cast<const char *>(buffer), int(sizeof buffer))));
    }
    // The name has to be a key of replyParserTexts(), because whatever the lookup returns is
    // called at once.
    return replyParserTexts().value(parser)(frame);
}

// Expected text of one slave response entry, in the field order of the "linSst" parser: result,
// channel, frame id in hex, enable, length, data, checksum in hex.
QString sstText(int channel, quint8 frameId, quint8 enable, const QByteArray &data)
{
    // The checksum is worked out here from the entry, since the set command is given only id and
    // data. It takes the protected id, the frame id with its two LIN parity bits on top: 0x10
    // becomes 0x50.
    const quint8 checksum = linChecksum(data, linProtectedId(frameId), true);
    return joined(0, channel, QString::number(frameId, 16), int(enable), data.size(),
                  bytesText(data), QString::number(checksum, 16));
}

// Expected text of the reply that ends a slave response listing. It has ff where an entry has its
// frame id, and the other fields hold fixed filler instead of entry data. An empty table therefore
// still gives this one text, not an empty list.
QString sstEnd(int channel)
{
    return joined(0, channel, QStringLiteral("ff"), 7, 7, bytesText("untouched"),
                  QStringLiteral("7"));
}

// A set command of one settable row, the query that reads it back and what
// the program's parser makes of the replies.
struct ReadBackSample
{
    // Both names are compared with the names in the device command table, so a renamed row there
    // loses its sample and its test row fails.
    const char *setRow;
    const char *queryRow;
    // Sent in this order within one exchange; the commands before the last one set up the state it
    // acts on.
    QList<QByteArray> commands; // the last one is the row's own command
    QByteArray query;
    // "protocols" or a key of replyParserTexts(), as parseReply() takes it.
    const char *parser;
    // One text for each reply of the query's kind, in the order the engine sends them.
    QStringList replies;
};

// A sample belongs to one pair of set row and query row, so a set command whose setting has two
// queries needs two samples, as buildCanCmdSetFdOptions does. The leading commands make the last
// one's effect visible: buildCanCmdSetFdEnable(0, 1, 1) follows options 0, 0, 3, 5 and the reply
// reads 1, 1, 3, 5, so the two enable fields must change and the other two must stay.
QVector<ReadBackSample> readBackSamples()
{
    using F = XCmdFrame;
    // Three bytes that were set and thirteen zeros fill the 16 bytes parseReply() prints.
    const QString protocols = QStringLiteral("0|50 58 C0") + QStringLiteral(" 00").repeated(13);
    // Listings are expected in ascending order, whatever the order of setting: LIN entry 0x11 is
    // set before 0x10 and hotkey 4 before 1, yet 0x10 and 1 are read first. Periodic messages show
    // their bus byte in decimal: 80 is 0x50 for CAN 1, and 216 is 0xD8, the 0x58 of CAN 2 plus
    // 0x80 for FD. Enabling LIN entry 0x22, which was never set, must not create it.
    return {
        {"buildDeviceCmdSetProtocols", "buildDeviceCmdGetProtocols",
         {F::buildDeviceCmdSetProtocols(hex("50 58 C0"))}, F::buildDeviceCmdGetProtocols(),
         "protocols", {protocols}},
        {"buildDeviceCmdSetEthernetAddress", "buildDeviceCmdGetEthernetAddress",
         {F::buildDeviceCmdSetEthernetAddress(0x0A000002, 0xFF000000, 0x0A000001)},
         F::buildDeviceCmdGetEthernetAddress(), "ip", {"0|a000002|ff000000|a000001|0"}},
        {"buildDeviceCmdSetEthernetPort", "buildDeviceCmdGetEthernetPort",
         {F::buildDeviceCmdSetEthernetPort(9000)}, F::buildDeviceCmdGetEthernetPort(), "port",
         {"0|9000"}},
        {"buildDeviceCmdSetPeriodicMsg", "buildDeviceCmdGetPeriodicMsgs",
         {F::buildDeviceCmdSetPeriodicMsg(3, true, 100, BusCan2, hex("01 23 AA BB"), true)},
         F::buildDeviceCmdGetPeriodicMsgs(), "periodic", {"0|3|true|100|216|01 23 AA BB"}},
        {"buildDeviceCmdSetPeriodicMsgDelay", "buildDeviceCmdGetPeriodicMsgDelays",
         {F::buildDeviceCmdSetPeriodicMsgDelay(2, 500), F::buildDeviceCmdSetPeriodicMsgDelay(9, 20)},
         F::buildDeviceCmdGetPeriodicMsgDelays(), "delay", {"0|2|500", "0|9|20"}},
        {"buildDeviceCmdSwitchPeriodicMsg", "buildDeviceCmdGetPeriodicMsgs",
         {F::buildDeviceCmdSetPeriodicMsg(5, true, 1000, BusCan1, hex("01 00 11"), false),
          F::buildDeviceCmdSwitchPeriodicMsg(7, true), // no message 7: nothing to switch
          F::buildDeviceCmdSwitchPeriodicMsg(5, false)},
         F::buildDeviceCmdGetPeriodicMsgs(), "periodic", {"0|5|false|1000|80|01 00 11"}},
        {"buildDeviceCmdSetFilter", "buildDeviceCmdGetFilter",
         {F::buildDeviceCmdSetFilter(2, 1, BusLin1, hex("11 F8 22"))}, F::buildDeviceCmdGetFilter(2),
         "filter", {"0|2|01 01 03 B0 11 F8 22"}},

        {"buildCanCmdSetBaudRate", "buildCanCmdGetBaudRate", {F::buildCanCmdSetBaudRate(1, 250000)},
         F::buildCanCmdGetBaudRate(1), "canRate", {"0|58|1|ce3e"}},
        {"buildCanCmdSetTransceiver", "buildCanCmdGetTransceiver",
         {F::buildCanCmdSetTransceiver(0, 2, 3)}, F::buildCanCmdGetTransceiver(0), "transceiver",
         {"0|0|2|3"}},
        {"buildCanCmdSetFdOptions", "buildCanCmdGetFdOptions",
         {F::buildCanCmdSetFdOptions(1, 1, 1, 2, 9)}, F::buildCanCmdGetFdOptions(1), "fdOptions",
         {"0|58|1|1|1|2|9"}},
        {"buildCanCmdSetFdOptions", "buildCanCmdGetFdEnable",
         {F::buildCanCmdSetFdOptions(1, 1, 0, 2, 9)}, F::buildCanCmdGetFdEnable(1), "fdEnable",
         {"0|58|1|1|0"}},
        {"buildCanCmdSetFdEnable", "buildCanCmdGetFdOptions",
         {F::buildCanCmdSetFdOptions(0, 0, 0, 3, 5), F::buildCanCmdSetFdEnable(0, 1, 1)},
         F::buildCanCmdGetFdOptions(0), "fdOptions", {"0|50|0|1|1|3|5"}},
        {"buildCanCmdSetFdEnable", "buildCanCmdGetFdEnable", {F::buildCanCmdSetFdEnable(1, 1, 0)},
         F::buildCanCmdGetFdEnable(1), "fdEnable", {"0|58|1|1|0"}},
        {"buildCanCmdSetBitTiming", "buildCanCmdGetBitTiming",
         {F::buildCanCmdSetBitTiming(1, 1, 6, 7, 2, 5, 2, 500000, 875, 0, 0)},
         F::buildCanCmdGetBitTiming(1), "bitTiming", {"0|58|1|1|6|7|2|5|2|500000|875|0|0"}},
        {"buildCanCmdSetDataBitTiming", "buildCanCmdGetDataBitTiming",
         {F::buildCanCmdSetDataBitTiming(0, 1, 29, 5, 5, 1, 2, 1000000, 800, 1, 0)},
         F::buildCanCmdGetDataBitTiming(0), "bitTiming", {"0|50|0|1|29|5|5|1|2|1000000|800|1|0"}},
        {"buildCanCmdSetCanType", "buildCanCmdGetCanType", {F::buildCanCmdSetCanType(1, 4)},
         F::buildCanCmdGetCanType(1), "canType", {"0|1|4"}},

        {"buildLinCmdSetVersion", "buildLinCmdGetVersion", {F::buildLinCmdSetVersion(1, 0x13)},
         F::buildLinCmdGetVersion(1), "linVersion", {"0|1|13"}},
        {"buildLinCmdSetBaudRate", "buildLinCmdGetBaudRate", {F::buildLinCmdSetBaudRate(0, 9600)},
         F::buildLinCmdGetBaudRate(0), "linBaud", {"0|0|9600"}},
        {"buildLinCmdSetChecksumMode", "buildLinCmdGetChecksumMode",
         {F::buildLinCmdSetChecksumMode(1, 0)}, F::buildLinCmdGetChecksumMode(1), "linChecksum",
         {"0|1|0"}},
        {"buildLinCmdSetSstEntry", "buildLinCmdGetSstAll",
         {F::buildLinCmdSetSstEntry(0, 0x11, hex("01 02 03 04 05 06 07 08")),
          F::buildLinCmdSetSstEntry(0, 0x10, hex("AA BB"))},
         F::buildLinCmdGetSstAll(0), "linSst",
         {sstText(0, 0x10, 1, hex("AA BB")), sstText(0, 0x11, 1, hex("01 02 03 04 05 06 07 08")),
          sstEnd(0)}},
        {"buildLinCmdEnableSstEntry", "buildLinCmdGetSstAll",
         {F::buildLinCmdSetSstEntry(1, 0x21, hex("01")), F::buildLinCmdEnableSstEntry(1, 0x22, 0),
          F::buildLinCmdEnableSstEntry(1, 0x21, 0)},
         F::buildLinCmdGetSstAll(1), "linSst", {sstText(1, 0x21, 0, hex("01")), sstEnd(1)}},
        {"buildLinCmdEnableAllSst", "buildLinCmdGetSstAll",
         {F::buildLinCmdSetSstEntry(0, 0x10, hex("AA")), F::buildLinCmdSetSstEntry(0, 0x11, hex("BB")),
          F::buildLinCmdEnableAllSst(0, false)},
         F::buildLinCmdGetSstAll(0), "linSst",
         {sstText(0, 0x10, 0, hex("AA")), sstText(0, 0x11, 0, hex("BB")), sstEnd(0)}},

        {"buildScreenCmdSetMessage", "screenReadMessages",
         {F::buildScreenCmdSetMessage(2, 100, 10, hex("D0 07 FF 01"))}, hex("08 F0 02 02"),
         "screenMessage", {"0|2|100|10|208|07 FF 01"}},
        {"buildScreenCmdSetSignal", "screenReadSignals",
         {F::buildScreenCmdSetSignal(3, 8, 16, 1, 0, 0.5, -40, 0, 65535)}, hex("08 F0 12 03"),
         "screenSignal", {"0|3|8|16|1|0|0.5|-40|0|65535"}},
        {"buildScreenCmdSetHotkeyWidget", "screenReadHotkeys",
         {F::buildScreenCmdSetHotkeyWidget(4, 0, 2, 3, QStringLiteral("Stop"), 0x11),
          F::buildScreenCmdSetHotkeyWidget(1, 0, 2, 3, QStringLiteral("Go"), 0x10)},
         hex("08 F0 22 FF"), "hotkey", {"0|1|0|2|3|2|Go|10", "0|4|0|2|3|4|Stop|11"}},
        {"buildScreenCmdSetCheckboxWidget", "screenReadCheckboxes",
         {F::buildScreenCmdSetCheckboxWidget(1, 0, 2, 3, QStringLiteral("A"), 1, 2)},
         hex("08 F0 32 01"), "checkbox", {"0|1|0|2|3|1|A|1|2"}},
        {"buildScreenCmdSetSliderWidget", "screenReadSliders",
         {F::buildScreenCmdSetSliderWidget(2, 0, 1, 1, QStringLiteral("S"), 50, 255)},
         hex("08 F0 42 02"), "slider", {"0|2|0|1|1|1|S|50|255"}},
        {"buildScreenCmdSetMonitorItem", "screenReadMonitorItems",
         {F::buildScreenCmdSetMonitorItem(5, 0, 4, 12, 1, 0, 1, 0, 0x18FF1234, 9,
                                          QStringLiteral("rpm"))},
         hex("08 F0 82 05"), "monitor", {"0|5|0|4|12|1|0|1|0|18ff1234|9|rpm"}},
    };
}

// The frame without its 2-byte device time stamp.
QByteArray withoutTimeStamp(const QByteArray &pdu)
{
    // The stamp differs from copy to copy, so it has to go before a frame can be compared with a
    // fixed expected one.
    return pdu.left(pdu.size() - 2);
}

} // namespace

// Our bus engine answers the device commands from the command table: what a
// set command writes, the matching query reads back.
class BusEngineCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls these private slots by name: initTestCase() and cleanupTestCase() once each,
    // init() before every data row, and a slot ending in _data ahead of the test whose rows it
    // supplies.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void settingReadsBackAsSet_data();
    void settingReadsBackAsSet();
    void entriesAreRemoved_data();
    void entriesAreRemoved();
    void flexRayParameterReadsBack_data();
    void flexRayParameterReadsBack();
    void factorySettingsAreAnswered_data();
    void factorySettingsAreAnswered();
    void identityRepliesAreRecognised_data();
    void identityRepliesAreRecognised();
    void periodicMessagesAreSent_data();
    void periodicMessagesAreSent();
    void malformedCommandsDoNotDisturbTheLink();

private:
    // Sends the commands, then a version query, and returns the command
    // replies that came before the version reply: the engine answers in order.
    bool exchange(const QList<QByteArray> &commands, QList<QByteArray> *replies = nullptr);
    static QList<QByteArray> ofKind(const QList<QByteArray> &replies, int kind);

    // Started once and shared by all the tests; whatever a test leaves in it stays until the next
    // init().
    LinkedEngine m_engine;
    // The marker reply of the last exchange that succeeded. A timed-out exchange leaves the older
    // one here, so read it only after exchange() has returned true.
    QByteArray m_versionReply;
};

void BusEngineCommandsTest::initTestCase()
{
    // A family with CAN FD: the round trips cover its commands too.
    const QString failure = m_engine.start(kTryTimeoutMs, {QStringLiteral("--family"), QStringLiteral("TALMOR")});
    // start() gives back an empty text on success. If this check fails, QtTest skips the test
    // functions, none of which could do anything without a link.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void BusEngineCommandsTest::cleanupTestCase()
{
    // Errors the engine reports on stopping fail the run here, even when each test has passed.
    const QString errors = m_engine.stop();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void BusEngineCommandsTest::init()
{
    // A link lost in an earlier test is reported at this point, before the next test times out on
    // it. When init() fails, QtTest does not run the row's test function.
    QCOMPARE(m_engine.link()->linkState(), int(LinkDeviceOpen));
    // Every case starts from the factory settings, saved, with no periodic
    // traffic left over.
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdRestore(), XCmdFrame::buildDeviceCmdSave()}));
}

bool BusEngineCommandsTest::exchange(const QList<QByteArray> &commands, QList<QByteArray> *replies)
{
    // The marker works because replies come in command order: once its reply is in, the replies to
    // the commands sent ahead of it are in too. That also makes silence testable, since a query
    // without an answer shows as an empty list and not as a timeout.
    const QByteArray marker = XCmdFrame::buildDeviceCmdGetVersion();
    // Version queries among the commands are answered before the marker.
    int versionsAhead = int(std::count(commands.cbegin(), commands.cend(), marker));
    QList<QByteArray> got;
    bool done = false;
    QObject sink; // destroyed before the values the slot below writes to
    // Connected before anything is sent, so that no reply can be missed. Replies arriving after
    // the marker are ignored.
    const QMetaObject::Connection connection =
        connect(m_engine.link(), &HAL::cmdFrameResponse, &sink, [&](const QByteArray &pdu) {
            if (done)
                return;
            // The counter goes down only on version replies, because && stops at the first false
            // operand. With one version query among the commands it starts at 1: the first version
            // reply finds 1, lowers it to 0 and is kept as an ordinary reply, and the second finds
            // 0 and ends the exchange.
            if (XCmdFrame(pdu).responseType() == CmdResponseVersion && versionsAhead-- == 0) {
                m_versionReply = pdu;
                done = true;
                return;
            }
            got.append(pdu);
        });
    for (const QByteArray &command : commands)
        m_engine.link()->sendRawData(command);
    m_engine.link()->sendRawData(marker);
    // qWaitFor() runs the event loop while it waits, which lets the link deliver its signals. It
    // returns false if the marker reply does not come within LinkTimeout.
    const bool answered = QTest::qWaitFor([&] { return done; }, LinkTimeout);
    disconnect(connection);
    // Filled on a timeout as well, with whatever had arrived by then; the return value tells
    // whether the list is complete.
    if (replies)
        *replies = got;
    return answered;
}

// Keeps the replies of one response type in their order of arrival. Tests use it to drop replies
// to other commands of the same exchange before they count or compare.
QList<QByteArray> BusEngineCommandsTest::ofKind(const QList<QByteArray> &replies, int kind)
{
    QList<QByteArray> out;
    for (const QByteArray &reply : replies) {
        if (XCmdFrame(reply).responseType() == kind)
            out.append(reply);
    }
    return out;
}

void BusEngineCommandsTest::settingReadsBackAsSet_data()
{
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QStringList>("replies");

    const QVector<ReadBackSample> samples = readBackSamples();
    const QVector<DeviceCommandInfo> &table = deviceCommandTable();
    // Every settable row of the table against every query of its setting. A
    // setting without a query (filter mode, CAN operation 0x02) cannot be read
    // back; the FlexRay parameters have a test of their own.
    for (const DeviceCommandInfo &set : table) {
        if (set.role != CommandRole::Set || set.scope == CommandScope::FlexRay)
            continue;
        for (const DeviceCommandInfo &query : table) {
            // Set and query rows are paired by their setting, not by name, so one set row gives as
            // many test rows as its setting has queries.
            if (query.role != CommandRole::Query || query.setting != set.setting)
                continue;
            const QString tag = set.name + QLatin1String(" / ") + query.name;
            const auto sample = std::find_if(samples.cbegin(), samples.cend(), [&](const ReadBackSample &s) {
                return set.name == QLatin1String(s.setRow) && query.name == QLatin1String(s.queryRow);
            });
            // The row is added with an empty query, which settingReadsBackAsSet() turns into a
            // failure with its own message. Skipping the pair here would leave the new command
            // untested without a sign.
            if (sample == samples.cend()) {
                // A new settable row needs a sample here.
                QTest::newRow(qPrintable(tag)) << QList<QByteArray>() << QByteArray() << 0
                                               << QString() << QStringList();
                continue;
            }
            // The reply kind comes from the table's query row and not from the sample, so the
            // table's own entry is tested along with the engine.
            QTest::newRow(qPrintable(tag))
                << sample->commands << sample->query << query.replyKind
                << QString::fromLatin1(sample->parser) << sample->replies;
        }
    }

    // The ISO-TP option blocks are written with the op of their query.
    QTest::newRow("ISO-TP transmit options over CAN 1")
        << QList<QByteArray>{hex("C4 06 05 0A 07 E8")} << XCmdFrame::buildIsotpCmdGetTxOptions(0)
        << int(CmdResponseIsotpTxOptions) << "isotp" << QStringList{"0|0|05 0A 07 E8"};
    QTest::newRow("ISO-TP receive options over CAN 2")
        << QList<QByteArray>{hex("CC 07 04 98 DA F1 10 22 9F FF FF FF FF")}
        << XCmdFrame::buildIsotpCmdGetRxOptions(1) << int(CmdResponseIsotpRxOptions) << "isotp"
        << QStringList{"0|1|04 98 DA F1 10 22 9F FF FF FF FF"};
    QTest::newRow("ISO-TP flow control options over CAN 1")
        << QList<QByteArray>{hex("C4 08 01 08 14 07 E0")}
        << XCmdFrame::buildIsotpCmdGetFlowControlOptions(0) << int(CmdResponseIsotpFlowControlOptions)
        << "isotp" << QStringList{"0|0|01 08 14 07 E0"};
    // The factory block for CAN 1 also ends in 07 E8, so the first two bytes decide: 00 00 is the
    // untouched block, and 05 0A would mean the CAN 2 write had landed on CAN 1.
    QTest::newRow("ISO-TP over CAN 2 leaves CAN 1 alone")
        << QList<QByteArray>{hex("CC 06 05 0A 07 E8")} << XCmdFrame::buildIsotpCmdGetTxOptions(0)
        << int(CmdResponseIsotpTxOptions) << "isotp" << QStringList{"0|0|00 00 07 E8"};
    QTest::newRow("CAN 2 setting leaves CAN 1 alone")
        << QList<QByteArray>{XCmdFrame::buildCanCmdSetBaudRate(1, 125000)}
        << XCmdFrame::buildCanCmdGetBaudRate(0) << int(CmdResponseCanBaudRate) << "canRate"
        << QStringList{"0|50|0|c939"};
    // 0x40 is the first id past the six-bit range, and FF is the value that marks the end of a
    // listing, so a stored FF could not be told from the end. The valid entry set before them has
    // to survive both.
    QTest::newRow("LIN entry with frame id above 0x3F is refused")
        << QList<QByteArray>{XCmdFrame::buildLinCmdSetSstEntry(0, 0x10, hex("AA")),
                             hex("B4 10 FF AA 00"), hex("B4 10 40 AA 00")}
        << XCmdFrame::buildLinCmdGetSstAll(0) << int(CmdResponseLinSstEntry) << "linSst"
        << QStringList{sstText(0, 0x10, 1, hex("AA")), sstEnd(0)};
}

void BusEngineCommandsTest::settingReadsBackAsSet()
{
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QByteArray, query);
    QFETCH(int, kind);
    QFETCH(QString, parser);
    QFETCH(QStringList, replies);
    // Rows without a sample stop here, before an empty command is sent.
    QVERIFY2(!query.isEmpty(), "this settable row has no read-back sample in this test");

    // Writing and querying are separate exchanges, so replies to the set commands cannot be
    // counted as answers to the query.
    QVERIFY(exchange(commands));
    QList<QByteArray> got;
    QVERIFY(exchange({query}, &got));
    QStringList texts;
    // Comparing whole lists checks number and order too: a missing, extra or misplaced reply fails
    // just as a wrong value does.
    for (const QByteArray &reply : ofKind(got, kind))
        texts.append(parseReply(parser, XCmdFrame(reply)));
    QCOMPARE(texts, replies);
}

void BusEngineCommandsTest::entriesAreRemoved_data()
{
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QStringList>("replies");
    using F = XCmdFrame;

    QTest::newRow("periodic message")
        << QList<QByteArray>{F::buildDeviceCmdSetPeriodicMsg(1, false, 10, BusCan1, hex("01 00"), false),
                             F::buildDeviceCmdSetPeriodicMsg(2, false, 20, BusCan1, hex("02 00"), false),
                             F::buildDeviceCmdDeletePeriodicMsg(1)}
        << F::buildDeviceCmdGetPeriodicMsgs() << int(CmdResponsePeriodicMsg) << "periodic"
        << QStringList{"0|2|false|20|80|02 00"};
    // The expected list is empty because a filter that does not exist gets no filter reply. The
    // exchange itself must still be closed by its marker, so an engine that has stopped answering
    // does not pass.
    QTest::newRow("filter")
        << QList<QByteArray>{F::buildDeviceCmdSetFilter(0, 1, BusCan1, hex("01 23 F8 FF")),
                             F::buildDeviceCmdDeleteFilter(0)}
        << F::buildDeviceCmdGetFilter(0) << int(CmdResponseFilter) << "filter" << QStringList();
    QTest::newRow("all filters")
        << QList<QByteArray>{F::buildDeviceCmdSetFilter(0, 1, BusCan1, hex("01 23 F8 FF")),
                             F::buildDeviceCmdSetFilter(1, 1, BusCan2, hex("01 24 F8 FF")),
                             F::buildDeviceCmdDeleteAllFilters()}
        << F::buildDeviceCmdGetFilter(1) << int(CmdResponseFilter) << "filter" << QStringList();
    // Deleting one entry must leave the other in place, still enabled and with its data.
    QTest::newRow("slave response entry")
        << QList<QByteArray>{F::buildLinCmdSetSstEntry(1, 0x10, hex("AA")),
                             F::buildLinCmdSetSstEntry(1, 0x11, hex("BB")),
                             F::buildLinCmdDeleteSstEntry(1, 0x10)}
        << F::buildLinCmdGetSstAll(1) << int(CmdResponseLinSstEntry) << "linSst"
        << QStringList{sstText(1, 0x11, 1, hex("BB")), sstEnd(1)};
    QTest::newRow("slave response table")
        << QList<QByteArray>{F::buildLinCmdSetSstEntry(0, 0x10, hex("AA")),
                             F::buildLinCmdDeleteAllSst(0)}
        << F::buildLinCmdGetSstAll(0) << int(CmdResponseLinSstEntry) << "linSst"
        << QStringList{sstEnd(0)};
    QTest::newRow("screen message")
        << QList<QByteArray>{F::buildScreenCmdSetMessage(1, 10, 0, hex("50 01 23")),
                             F::buildScreenCmdSetMessage(2, 10, 0, hex("50 01 24")),
                             F::buildScreenCmdDeleteMessage(1)}
        << hex("08 F0 02 FF") << int(CmdResponseScreen) << "screenMessage"
        << QStringList{"0|2|10|0|80|01 24"};
    QTest::newRow("screen signal")
        << QList<QByteArray>{F::buildScreenCmdSetSignal(1, 0, 8, 0, 0, 1, 0, 0, 255),
                             F::buildScreenCmdDeleteSignal(1)}
        << hex("08 F0 12 FF") << int(CmdResponseScreen) << "screenSignal" << QStringList();
    // c939 is the text of the factory rate on CAN 1, the same as in the row where only CAN 2 is
    // changed.
    QTest::newRow("restore brings the factory rate back")
        << QList<QByteArray>{F::buildCanCmdSetBaudRate(0, 125000), F::buildDeviceCmdRestore()}
        << F::buildCanCmdGetBaudRate(0) << int(CmdResponseCanBaudRate) << "canRate"
        << QStringList{"0|50|0|c939"};
    // Three rates are in play, so the result shows which one came back: 125000 was saved and reads
    // as dd3e, 1000000 was set later without saving, and the factory rate would read as c939. The
    // saved rate would outlast this row if init() only restored and did not save as well.
    QTest::newRow("reboot comes back with what was saved")
        << QList<QByteArray>{F::buildCanCmdSetBaudRate(0, 125000), F::buildDeviceCmdSave(),
                             F::buildCanCmdSetBaudRate(0, 1000000), F::buildDeviceCmdReboot()}
        << F::buildCanCmdGetBaudRate(0) << int(CmdResponseCanBaudRate) << "canRate"
        << QStringList{"0|50|0|dd3e"};
    // The saved state is the factory one from init(), so after the reboot the listing holds
    // nothing but its end.
    QTest::newRow("reboot drops what was not saved")
        << QList<QByteArray>{F::buildLinCmdSetSstEntry(0, 0x10, hex("AA")), F::buildDeviceCmdReboot()}
        << F::buildLinCmdGetSstAll(0) << int(CmdResponseLinSstEntry) << "linSst"
        << QStringList{sstEnd(0)};
}

void BusEngineCommandsTest::entriesAreRemoved()
{
    // QFETCH reads the current row of the running test by column name, so the shared body works as
    // long as both data functions declare the same columns.
    settingReadsBackAsSet();
}

void BusEngineCommandsTest::flexRayParameterReadsBack_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("offset"); // in the reply payload, selector at 0; -1 = any
    // Places the device configuration reads, for the first, the last and the
    // wider parameters of each group.
    const QMap<int, int> clusterOffsets{{0x00, 1}, {0x06, 7}, {0x11, 13}, {0x14, 17}, {0x21, 20},
                                        {0x23, 22}, {0x15, 23}, {0x20, 29}};
    const QMap<int, int> nodeOffsets{{0x00, 1}, {0x02, 3}, {0x07, 9}, {0x09, 13}, {0x19, 25},
                                     {0x21, 31}, {0x26, 36}};
    for (int selector = 0; selector < 2; ++selector) {
        for (int id = 0; id < 0x30; ++id) {
            // Width 0 means the group has no parameter with this id, so the loop can run over the
            // whole id range and keep only real ones.
            if (XCmdFrame::flexRayParamWidth(quint8(selector), quint8(id)) == 0)
                continue;
            const QMap<int, int> &offsets = selector == 0 ? clusterOffsets : nodeOffsets;
            // Parameters that are not in the offset maps get -1; for them the test finds the place
            // from the bytes that changed.
            QTest::newRow(qPrintable(QStringLiteral("%1 0x%2").arg(selector ? "node" : "cluster")
                                         .arg(id, 2, 16, QLatin1Char('0'))))
                << selector << id << offsets.value(id, -1);
        }
    }
}

void BusEngineCommandsTest::flexRayParameterReadsBack()
{
    QFETCH(int, selector);
    QFETCH(int, parameter);
    QFETCH(int, offset);
    const QByteArray read = XCmdFrame::buildFlexRayCmdGetParamAll(quint8(selector));
    // Reads the group's whole parameter block into *payload. It returns false, leaving *payload
    // alone, unless exactly one parameter reply comes back.
    auto block = [&](QByteArray *payload) {
        QList<QByteArray> got;
        if (!exchange({read}, &got))
            return false;
        got = ofKind(got, CmdResponseFlexRayParam);
        if (got.size() != 1)
            return false;
        *payload = XCmdFrame(got.first()).data();
        return true;
    };
    // Taken after init(), so this is the factory block that the later reads are measured against.
    QByteArray before;
    QVERIFY(block(&before));
    // Long enough for the device configuration's reader.
    QVERIFY(before.size() > (selector == 0 ? 32 : 40));
    QCOMPARE(int(quint8(before.at(0))), selector);

    const int width = XCmdFrame::flexRayParamWidth(quint8(selector), quint8(parameter));
    // Four different bytes, so a swapped order or a wrong position shows up in the comparison.
    const quint64 value = 0xA1B2C3D4u;
    QVERIFY(exchange({XCmdFrame::buildFlexRayCmdSetParam(quint8(selector), quint8(parameter), value)}));
    QByteArray after;
    QVERIFY(block(&after));
    QCOMPARE(after.size(), before.size());

    // Exactly the parameter's bytes changed, to the value's low bytes.
    const QByteArray expected = hex("A1 B2 C3 D4").right(width);
    int first = -1;
    int last = -1;
    for (int i = 0; i < after.size(); ++i) {
        if (after.at(i) != before.at(i)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // -1 would mean that no byte changed, and 0 that the selector byte at the front did.
    QVERIFY2(first > 0, "the parameter did not change the reply");
    // The changed span may be shorter than the parameter, because a new byte can happen to equal
    // the old one; it must not be longer.
    QVERIFY(last - first < width);
    // Without a known offset the first changed byte is taken as the parameter's start, which needs
    // its top byte to differ from the factory value.
    const int at = offset >= 0 ? offset : first;
    QCOMPARE(after.mid(at, width), expected);
    // With the parameter's own bytes cut out, both blocks must be equal, so no neighbouring
    // parameter was touched.
    QCOMPARE(after.left(at) + after.mid(at + width), before.left(at) + before.mid(at + width));

    // A value of another width than the parameter's changes nothing.
    QVERIFY(exchange({hex("E4 03") + QByteArray(1, char(selector)) + QByteArray(1, char(parameter))
                      + QByteArray(width + 1, char(0x55))}));
    QByteArray again;
    QVERIFY(block(&again));
    QCOMPARE(again, after);
}

void BusEngineCommandsTest::factorySettingsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("query");
    // The index is enough for the test function, which looks the row up in the same table.
    QTest::addColumn<int>("rowIndex");
    // Every query of one value is answered on every channel, in the layout
    // of its row. Numbered entries (filters) are answered once set.
    const QVector<DeviceCommandInfo> &table = deviceCommandTable();
    for (int i = 0; i < table.size(); ++i) {
        const DeviceCommandInfo &row = table.at(i);
        if (row.role != CommandRole::Query || row.replyShape != ReplyShape::Single
            || row.indexCount > 1)
            continue;
        const bool twoChannels = row.scope == CommandScope::Can || row.scope == CommandScope::Lin
            || row.scope == CommandScope::IsoTp;
        for (int channel = 0; channel < (twoChannels ? 2 : 1); ++channel) {
            // One empty selector stands for a query without a selector byte, so the loop below
            // still runs once for such rows.
            QList<QByteArray> selectors{QByteArray()};
            if (row.selector >= 0)
                selectors = {QByteArray(1, char(row.selector))};
            // Replaces whatever selector the row has: each FlexRay query is asked for both groups,
            // 00 for cluster and 01 for node.
            if (row.scope == CommandScope::FlexRay)
                selectors = {hex("00"), hex("01")};
            for (const QByteArray &selector : selectors) {
                // Query and reply share the layout of header, operation and payload, so the reply
                // builder can build the query too, with the selector as its payload.
                const QByteArray query = buildDeviceReply(row.scope, channel, row.op, selector);
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(row.name, QString::fromLatin1(query.toHex(' ')))))
                    << query << i;
            }
        }
    }
}

void BusEngineCommandsTest::factorySettingsAreAnswered()
{
    QFETCH(QByteArray, query);
    QFETCH(int, rowIndex);
    const DeviceCommandInfo &row = deviceCommandTable().at(rowIndex);
    QList<QByteArray> got;
    QVERIFY(exchange({query}, &got));
    got = ofKind(got, row.replyKind);
    QCOMPARE(got.size(), 1);
    const XCmdFrame reply(got.first());
    // The first byte carries the channel, for instance 54 for CAN 1 and 5C for CAN 2. Comparing it
    // catches an answer that comes from the wrong channel.
    QCOMPARE(int(quint8(got.first().at(0))), int(quint8(query.at(0))));
    QHash<QString, QByteArray> fields;
    // Only the layout is checked: the payload must split into the fields the table row describes.
    // The values in them are not compared.
    QVERIFY2(splitCommandFields(row.reply, reply.data(), fields),
             qPrintable(QString::fromLatin1(got.first().toHex(' '))));
}

void BusEngineCommandsTest::identityRepliesAreRecognised_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("information") << XCmdFrame::buildDeviceCmdGetInfo() << int(CmdResponseInfo)
                                 << QStringLiteral("VirtualBus-1 S/N VB000001");
    // The marker is sent straight after the reboot command, so this row also needs the engine to
    // answer on the same link once it has rebooted.
    QTest::newRow("reset notice") << XCmdFrame::buildDeviceCmdReboot() << int(CmdResponseReset)
                                  << QStringLiteral("Device is going to be reset");
    // What the connect dialog asks when a device connects.
    QTest::newRow("FD options CAN 1") << hex("54 10") << int(CmdResponseCanFdOptions) << QString();
    QTest::newRow("FD options CAN 2") << hex("5C 10") << int(CmdResponseCanFdOptions) << QString();
    QTest::newRow("protocols") << hex("08 A3") << int(CmdResponseProtocols) << QString();
    QTest::newRow("bit timing") << hex("54 12") << int(CmdResponseCanBitTiming) << QString();
    QTest::newRow("IP settings") << hex("08 C5") << int(CmdResponseEthernetAddress) << QString();
}

void BusEngineCommandsTest::identityRepliesAreRecognised()
{
    QFETCH(QByteArray, command);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QList<QByteArray> got;
    QVERIFY(exchange({command}, &got));
    // Counted without filtering by kind, so any additional reply to these commands fails the test.
    QCOMPARE(got.size(), 1);
    const XCmdFrame reply(got.first());
    QCOMPARE(reply.responseType(), kind);
    QCOMPARE(reply.responseText(kind), text);

    // The version reply that closed the exchange names a device family the
    // program knows, in its first word, and a version after the last ':'.
    const XCmdFrame version(m_versionReply);
    QCOMPARE(version.responseType(), int(CmdResponseVersion));
    const QString versionText = version.responseText(CmdResponseVersion);
    // The family is the one initTestCase() passed to the engine; changing it there means changing
    // it here.
    QVERIFY(versionText.section(QLatin1Char(' '), 0, 0).toUpper().contains(QLatin1String("TALMOR")));
    QCOMPARE(versionText.section(QLatin1Char(':'), -1).simplified(), QStringLiteral("V1.0.0"));
}

void BusEngineCommandsTest::periodicMessagesAreSent_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("sent"); // as the device reports it, without time stamp
    using F = XCmdFrame;
    QTest::newRow("CAN 1")
        << F::buildDeviceCmdSetPeriodicMsg(0, true, 20, BusCan1, hex("01 23 11 22"), false)
        << hex("53 0123 1122 08");
    // Twelve data bytes are more than a classic CAN frame's eight, so this message can only go out
    // as FD.
    QTest::newRow("CAN 2 FD, after a start delay")
        << F::buildDeviceCmdSetPeriodicMsg(15, true, 10, BusCan2, hex("98 FF 12 34") + QByteArray(12, 'x'), true)
        << hex("DB 98FF1234") + QByteArray(12, 'x') + hex("08");
    // A master request: the classic checksum, over the data alone.
    QTest::newRow("LIN 1")
        << F::buildDeviceCmdSetPeriodicMsg(7, true, 15, BusLin1, hex("3C 01 02"), false)
        << hex("B3 3C 0102 FC 00");
}

void BusEngineCommandsTest::periodicMessagesAreSent()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, sent);
    // The second byte of the set command is 0x70 plus the slot, so the slot need not be a column
    // of its own: 0x7F gives 15, and 0x77 gives 7.
    const int slot = quint8(command.at(1)) - 0x70;
    QList<quint16> stamps;
    QObject sink; // destroyed before the values the slot below writes to
    const QMetaObject::Connection connection =
        connect(m_engine.link(), &HAL::normalFrame, &sink, [&](const QByteArray &pdu) {
            // Only exact copies of the expected frame count. The stamp is the last two bytes, high
            // byte first.
            if (withoutTimeStamp(pdu) == sent && pdu.size() >= 2)
                stamps.append(quint16(quint8(pdu.at(pdu.size() - 2)) << 8 | quint8(pdu.at(pdu.size() - 1))));
        });
    // The start delay has to be set before the message is switched on, or it would come too late
    // for the first copy.
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdSetPeriodicMsgDelay(quint8(slot), 30), command}));
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() >= 4, LinkTimeout);
    // Each copy carries its own device time stamp.
    QVERIFY(stamps.at(0) != stamps.at(3));

    // Switched off, the message stays in the device and stops going out;
    // copies sent before the switch are ahead of the marker reply.
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdSwitchPeriodicMsg(quint8(slot), false)}));
    stamps.clear();
    // A second message in another slot, every 10 ms, is the device's clock:
    // once it has gone out ten times, the switched-off message (every 20 ms
    // at most) would have gone out too.
    const quint8 clockSlot = quint8((slot + 1) % 16);
    int clockCopies = 0;
    QObject clockSink; // destroyed before the values the slot below writes to
    const QMetaObject::Connection clock =
        connect(m_engine.link(), &HAL::normalFrame, &clockSink, [&](const QByteArray &pdu) {
            // Any frame other than the tested one is counted, so the clock's frame must never
            // equal a row's expected frame.
            if (withoutTimeStamp(pdu) != sent)
                ++clockCopies;
        });
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdSetPeriodicMsg(clockSlot, true, 10, BusCan1, hex("07 77 aa"),
                                                               false)}));
    // Ten copies at 10 ms take about 100 ms, in which a message repeating every 20 ms would have
    // gone out about five times.
    QTRY_VERIFY_WITH_TIMEOUT(clockCopies >= 10, LinkTimeout);
    // The clock message has to be deleted and not just switched off, since the listing below must
    // hold one message, the one under test.
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdDeletePeriodicMsg(clockSlot)}));
    disconnect(clock);
    disconnect(connection);
    QVERIFY(stamps.isEmpty());
    QList<QByteArray> got;
    QVERIFY(exchange({XCmdFrame::buildDeviceCmdGetPeriodicMsgs()}, &got));
    // Switching off keeps the entry: the message is still listed though it is no longer sent.
    QCOMPARE(ofKind(got, CmdResponsePeriodicMsg).size(), 1);
}

void BusEngineCommandsTest::malformedCommandsDoNotDisturbTheLink()
{
    using F = XCmdFrame;
    QList<QByteArray> commands;
    // Every command cut short after each of its bytes, then with a byte too many.
    QList<QByteArray> whole;
    for (const ReadBackSample &sample : readBackSamples())
        whole += sample.commands + QList<QByteArray>{sample.query};
    whole << F::buildFlexRayCmdSetParam(1, 7, 1) << F::buildFlexRayCmdGetParamAll(0)
          << hex("C4 06 00 00 07 E8") << F::buildLinCmdDeleteAllSst(0) << F::buildDeviceCmdDeleteAllFilters();
    for (const QByteArray &command : whole) {
        // A command of n bytes gives n variants, n - 1 shortened ones and one with FF added: the
        // six bytes of C4 06 00 00 07 E8 make six commands. The empty command is not among them.
        for (int size = 1; size < command.size(); ++size)
            commands.append(command.left(size));
        commands.append(command + hex("FF"));
    }
    // Command headers with random bytes behind them.
    QRandomGenerator random(6);
    const QByteArray headers = hex("08 54 5C D4 DC B4 BC E4 C4 CC 7C F4");
    for (int i = 0; i < 400; ++i) {
        QByteArray command(1, headers.at(random.bounded(headers.size())));
        // The upper bound is exclusive: 0 to 23 bytes follow the header, and with 0 the command is
        // the header alone.
        const int size = random.bounded(0, 24);
        for (int b = 0; b < size; ++b)
            command.append(char(random.bounded(256)));
        commands.append(command);
    }
    // The replies are not looked at, since some variants may still be valid commands. What counts
    // is that the marker sent after all of them is answered in time.
    QVERIFY(exchange(commands));
    QCOMPARE(m_engine.link()->linkState(), int(LinkDeviceOpen));

    // The device still answers, and a fresh setting still reads back.
    QList<QByteArray> got;
    // Restoring first clears whatever the commands above managed to set. The new rate reads as
    // b12d and the factory one as c939, so the check cannot pass on an ignored write.
    QVERIFY(exchange({F::buildDeviceCmdRestore(), F::buildCanCmdSetBaudRate(0, 83333),
                      F::buildCanCmdGetBaudRate(0)},
                     &got));
    got = ofKind(got, CmdResponseCanBaudRate);
    QCOMPARE(got.size(), 1);
    QCOMPARE(parseReply(QStringLiteral("canRate"), XCmdFrame(got.first())), QStringLiteral("0|50|0|b12d"));
}

// The class has Q_OBJECT and is defined in a source file, so the moc output must be included at
// the end of it; without that the class's meta-object code would be missing when linking.
CORVANE_TEST_CLASS(BusEngineCommandsTest);
#include "tst_busengine_commands.moc"
