/*
 * Checks the path from a raw device packet to a decoded message, and the lookup of FlexRay frames
 * by slot and cycle. The header byte is tested first, since its kind, flags and channel decide how
 * the rest is read; then come whole packets that must decode and packets that must be refused. Qt
 * Test runs the private slots in the order they are declared and calls a test once for each row of
 * its _data function. The expected debug messages depend on a logging category that is switched on
 * before the first test.
 */
#include "testregistry.h"

#include <device/xdecoder.h>

#include <QLoggingCategory>
#include <QtTest>

class XDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void packetInfo_data();
    void packetInfo();
    void channelTable();
    void newCanMessage();
    void decodeCan_data();
    void decodeCan();
    void rejected_data();
    void rejected();
    void parseFromAnyPosition();
    void slotIndex();
};

// Runs once before the other tests. With the category off, the debug texts announced through
// ignoreMessage would not arrive, and Qt Test fails a test whose announced message does not come.
void XDecoderTest::initTestCase()
{
    // The decoder explains its refusals at debug level; the tests expect them.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=true"));
}

void XDecoderTest::cleanupTestCase()
{
    // An empty rule text removes the rule set above, so test classes that run later in the same
    // process do not inherit it.
    QLoggingCategory::setFilterRules(QString());
}

// In these rows the low three bits of the header are flags and the rest is the kind, so 0x52
// splits into kind 0x50 and the transmit flag.
void XDecoderTest::packetInfo_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("kind");
    // The column has its own bit order. In the header, command is 0x04 and transmit 0x02, so 0xDC
    // (0xD8 + 0x04) is a command and is written 0b010 here.
    QTest::addColumn<int>("flags"); // transmit, command, time stamp as 0bTCS
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("channel");
    QTest::newRow("device command") << 0x08 << 0x08 << 0b000 << 1 << -1;
    QTest::newRow("CAN 1 sent") << 0x52 << 0x50 << 0b100 << 2 << 0;
    QTest::newRow("CAN 2 time stamp") << 0x59 << 0x58 << 0b001 << 2 << 1;
    // Classic CAN and CAN FD share packet type 2 and the channel numbers 0 and 1; LIN follows with
    // 2 and 3.
    QTest::newRow("CAN FD 1") << 0xD0 << 0xD0 << 0b000 << 2 << 0;
    QTest::newRow("CAN FD 2 command") << 0xDC << 0xD8 << 0b010 << 2 << 1;
    QTest::newRow("LIN 1") << 0xB0 << 0xB0 << 0b000 << 3 << 2;
    QTest::newRow("LIN 2 all flags") << 0xBF << 0xB8 << 0b111 << 3 << 3;
    QTest::newRow("ISO-TP 1") << 0xC0 << 0xC0 << 0b000 << 4 << -1;
    QTest::newRow("ISO-TP 2") << 0xC8 << 0xC8 << 0b000 << 4 << -1;
    // FlexRay keeps its kind but has no packet type or channel of its own here, so it gets the
    // same 255 and -1 as an unknown header.
    QTest::newRow("FlexRay") << 0xE0 << 0xE0 << 0b000 << 255 << -1;
    QTest::newRow("unknown") << 0x00 << 0x00 << 0b000 << 255 << -1;
}

void XDecoderTest::packetInfo()
{
    QFETCH(int, header);
    QFETCH(int, kind);
    QFETCH(int, flags);
    QFETCH(int, type);
    QFETCH(int, channel);
    const XPacketInfo info = XPacketInfo::fromHeader(quint8(header));
    QCOMPARE(int(info.kind), kind);
    // Unpacks the flags column: 0b100 gives transmit 1, command 0 and time stamp 0.
    QCOMPARE(int(info.transmit), (flags >> 2) & 1);
    QCOMPARE(int(info.command), (flags >> 1) & 1);
    QCOMPARE(int(info.timeStamp), flags & 1);
    QCOMPARE(int(info.packetType), type);
    QCOMPARE(info.channel, channel);
}

// Covers the conversions between header, channel number and name. Flag bits do not disturb the
// lookup: 0xB2 is 0xB0 with a flag and still gives channel 2. What has no channel gives -1, 0 or
// an empty name, depending on the function.
void XDecoderTest::channelTable()
{
    QCOMPARE(XDecoder::channelOfHeader(0xD8), 1);
    QCOMPARE(XDecoder::channelOfHeader(0xB2), 2);
    QCOMPARE(XDecoder::channelOfHeader(0xE0), -1);
    QCOMPARE(int(XDecoder::headerOfChannel(3)), 0xB8);
    QCOMPARE(int(XDecoder::headerOfChannel(4)), 0);
    QCOMPARE(XDecoder::nameOfHeader(0x5A), QStringLiteral("CAN 2"));
    QCOMPARE(XDecoder::nameOfHeader(0x08), QString());
    QCOMPARE(XDecoder::nameOfChannel(2), QStringLiteral("LIN 1"));
    QCOMPARE(XDecoder::nameOfChannel(-1), QString());
}

void XDecoderTest::newCanMessage()
{
    // The announcement must come before the constructor runs, because the message is logged during
    // construction.
    QTest::ignoreMessage(QtDebugMsg, "XCanMessage construct");
    QScopedPointer<XCanMessage> message(new XCanMessage);
    QCOMPARE(int(message->kind()), 0xFF);
    QCOMPARE(int(message->transmit()), 1);
    QCOMPARE(int(message->command()), 0);
    QCOMPARE(int(message->timeStamp()), 0);
    QCOMPARE(int(message->packetType()), 0);
    // A new message belongs to no channel and has kind 0xFF until something is parsed into it,
    // though it already counts as transmitted and as having a status.
    QCOMPARE(message->channel(), -1);
    QVERIFY(message->data().isEmpty());
    QVERIFY(!message->isExtended());
    QVERIFY(!message->isRemote());
    QVERIFY(message->hasStatus());
    // The scoped pointer deletes the message when the function returns, so this text is announced
    // as the last step. It must match the logged spelling letter for letter.
    QTest::ignoreMessage(QtDebugMsg, "XCanMessage distruction");
}

void XDecoderTest::decodeCan_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    // Layout of a standard packet: header 50, identifier 01 23, data aa, status 00. The data is
    // what remains between the identifier and the status, so its length is not stored in the
    // packet.
    QTest::newRow("standard, one byte") << QByteArray::fromHex("50 01 23 aa 00") << 0x50 << 0
                                        << quint32(0x123) << false << 1 << QByteArray::fromHex("aa")
                                        << 0;
    QTest::newRow("no data") << QByteArray::fromHex("5a 07 ff 05") << 0x58 << 1 << quint32(0x7FF)
                             << false << 0 << QByteArray() << 5;
    QTest::newRow("extended, FD on CAN 2")
        << QByteArray::fromHex("d8 9f ff ff fe 11 22 33 44 55 66 77 88 99 aa bb cc 01") << 0xD8
        << 1 << quint32(0x1FFFFFFE) << true << 9 << QByteArray::fromHex("112233445566778899aabbcc")
        << 1;
    // The two time-stamp bytes after the status are not data.
    QTest::newRow("time stamp") << QByteArray::fromHex("51 01 23 aa bb 02 12 34") << 0x50 << 0
                                << quint32(0x123) << false << 2 << QByteArray::fromHex("aabb") << 2;
    // CAN FD lengths go from 8 to 12, so nine bytes have no DLC. The packet is still accepted,
    // with DLC 0 and its nine bytes intact; code that derives a length from the DLC would lose
    // them.
    QTest::newRow("length without DLC") << QByteArray::fromHex("50 00 10 01 02 03 04 05 06 07 08 09 00")
                                        << 0x50 << 0 << quint32(0x10) << false << 0
                                        << QByteArray::fromHex("010203040506070809") << 0;
}

void XDecoderTest::decodeCan()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, kind);
    QFETCH(int, channel);
    QFETCH(quint32, id);
    QFETCH(bool, extended);
    QFETCH(int, dlc);
    QFETCH(QByteArray, data);
    QFETCH(int, status);

    XDecoder decoder(nullptr);
    QSharedPointer<XMessage> out;
    QVERIFY(decoder.decode(packet, out));
    QVERIFY(out);
    // The decoder hands out the base type, so the cast also proves that a CAN message was created.
    const auto *message = dynamic_cast<const XCanMessage *>(out.data());
    QVERIFY(message);
    QCOMPARE(int(message->kind()), kind);
    QCOMPARE(int(message->packetType()), int(XPacketInfo::CanPacket));
    QCOMPARE(message->channel(), channel);
    QCOMPARE(message->identifier(), id);
    QCOMPARE(message->isExtended(), extended);
    QCOMPARE(int(message->dlc()), dlc);
    QCOMPARE(message->data(), data);
    QCOMPARE(int(message->status()), status);
}

void XDecoderTest::rejected_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("LIN") << QByteArray::fromHex("b0 01 02 03 00") << QString();
    QTest::newRow("device command") << QByteArray::fromHex("08 01 02") << QString();
    QTest::newRow("ISO-TP") << QByteArray::fromHex("c0 01 23 aa 00") << QString();
    // The first identifier byte 81 announces the extended format, which takes four identifier
    // bytes, but only two follow the header.
    QTest::newRow("extended too short") << QByteArray::fromHex("d8 81 02")
                                        << "extended format message with size invalid";
    // Differs from an acceptable empty frame only by the 0x20 bit in the first identifier byte.
    QTest::newRow("remote") << QByteArray::fromHex("50 21 00 00") << "message is not a data frame";
    // Nothing past the end of the packet is read.
    QTest::newRow("header only") << QByteArray::fromHex("50") << QString();
    QTest::newRow("half an identifier") << QByteArray::fromHex("50 01")
                                        << "standard format message with size invalid";
    // The identifier is complete, but no byte is left for the status.
    QTest::newRow("no status") << QByteArray::fromHex("50 01 23") << QString();
    // Header 51 carries the time-stamp flag, so three bytes must follow the identifier: the status
    // and two for the stamp. Only two are there.
    QTest::newRow("time stamp missing") << QByteArray::fromHex("51 01 23 00 12") << QString();
}

void XDecoderTest::rejected()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, message);
    // Rows without a text are refused as well, but no particular message is demanded of them.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));

    XDecoder decoder(nullptr);
    QSharedPointer<XMessage> out;
    QVERIFY(!decoder.decode(packet, out));
    // A refused packet must leave the output pointer null, so a caller cannot pick up a
    // half-filled message.
    QVERIFY(!out);
}

void XDecoderTest::parseFromAnyPosition()
{
    const XPacketInfo info = XPacketInfo::fromHeader(0x50);
    XCanMessage message;
    // The position is that of the first identifier byte, just after the header: index 3 here,
    // because the header 50 sits at index 2.
    QVERIFY(message.parse(QByteArray::fromHex("00 00 50 01 23 00"), 3, info));
    QCOMPARE(message.identifier(), quint32(0x123));
    // Position 4 is one past the last byte of a four-byte packet; it is refused, as is the
    // negative one below.
    QVERIFY(!message.parse(QByteArray::fromHex("50 01 23 00"), 4, info));
    QVERIFY(!message.parse(QByteArray::fromHex("50 01 23 00"), -1, info));
    QTest::ignoreMessage(QtDebugMsg, "extended format message with size invalid");
    // From position 4 only 80 01 02 remain, one byte short of an extended identifier. The length
    // check must therefore count from the position and not from the start of the array.
    QVERIFY(!message.parse(QByteArray::fromHex("00 00 00 00 80 01 02"), 4, info));
}

// Each row holds a name, a slot, a base cycle and a repetition; a frame is sent in the cycles that
// leave the base cycle when divided by the repetition. The table is const because the checks
// compare addresses, and indexing a QVector that is not const can detach it and move its elements.
void XDecoderTest::slotIndex()
{
    const QVector<FlexRayTableFrame> table = {
        {QStringLiteral("Every cycle"), 1, 0, 1},
        {QStringLiteral("Even cycles"), 10, 0, 2},
        {QStringLiteral("Odd cycles"), 10, 1, 2},
        {QStringLiteral("Shadowed"), 10, 0, 4},
        {QStringLiteral("Slot too high"), 1024, 0, 1},
        {QStringLiteral("No repetition"), 20, 0, 0},
        {QStringLiteral("Last slot"), 1023, 63, 64},
    };
    FlexRaySlotIndex index;
    index.build(table);
    // Slots 1, 10 and 1023 count once each, however many rows share them. Slot 1024 is out of
    // range and slot 20 has repetition 0, so neither is entered.
    QCOMPARE(index.usedSlotCount(), 3);
    QCOMPARE(index.frame(1, 63), &table[0]);
    // Cycle 4 suits both "Even cycles" and "Shadowed"; the earlier row of the table wins.
    QCOMPARE(index.frame(10, 4), &table[1]);
    QCOMPARE(index.frame(10, 5), &table[2]);
    QCOMPARE(index.frame(1023, 63), &table[6]);
    // Base cycle 63 with repetition 64 occurs once in the 64 cycles, so cycle 62 of the same slot
    // is empty.
    QVERIFY(!index.frame(1023, 62));
    QVERIFY(!index.frame(20, 0));
    QVERIFY(!index.frame(2, 0));
    QVERIFY(!index.frame(1024, 0));
    // Cycles run from 0 to 63. An index outside the range gives null, even for slot 1, which is
    // filled in every cycle.
    QVERIFY(!index.frame(1, 64));
    QVERIFY(!index.frame(-1, 0));

    // Building again starts from an empty index.
    index.build({});
    QCOMPARE(index.usedSlotCount(), 0);
    QVERIFY(!index.frame(1, 0));
}

CORVANE_TEST_CLASS(XDecoderTest);

#include "tst_xdecoder.moc"
