/*
 * Checks XBusFrame and the free functions around it on fixed byte strings, with no device or
 * engine. The tests decode device PDUs into frames, reject cut or malformed ones, build headers
 * and FlexRay PDUs, and send built bytes back through the decoder. Others cover the LIN identifier
 * and checksum, escaping, DLC tables, error texts and name conversions. The tests share no state:
 * each builds its own frames, mostly from the rows of its _data slot.
 */
#include "testregistry.h"

#include <device/xbusframe.h>

#include <QtTest>

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so the
// two names must change together. Several slots also bear the name of the free function they test;
// inside the class the slot hides it, hence the leading :: in calls such as ::buildHeader.
class XBusFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void busTableLookups_data();
    void busTableLookups();
    void busNameLookups();

    void decodeDeviceFrame_data();
    void decodeDeviceFrame();
    void truncatedFramesAreInvalid_data();
    void truncatedFramesAreInvalid();
    void remoteFrameIsRejected();
    void remoteFramesAreReadByTheirMark_data();
    void remoteFramesAreReadByTheirMark();
    void commandFrames_data();
    void commandFrames();
    void headerOnlyClassifies();
    void flexRayDecode();

    void frameFromBusBytes_data();
    void frameFromBusBytes();
    void completeFrameConstructor_data();
    void completeFrameConstructor();

    void buildHeader_data();
    void buildHeader();
    void buildFlexRayPdu();
    void roundTripThroughDeviceFrame_data();
    void roundTripThroughDeviceFrame();

    void linProtectedId_data();
    void linProtectedId();
    void linChecksum_data();
    void linChecksum();
    void linFrameBytes();

    void escapePdu_data();
    void escapePdu();

    void dlcTables_data();
    void dlcTables();
    void dataLengthNames();

    void errorText_data();
    void errorText();
    void nameConversions();
    void transmitTime();
};

void XBusFrameTest::busTableLookups_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("bus");
    // The high four bits give the kind and bit 3 the second channel of that kind: 50 is bus 0 and
    // 58 is bus 1, B0 is 2 and BC is 3. The low three bits don't change the bus, so 50 and 54
    // agree. Kinds that belong to no bus, such as 08 and 78, give -1.
    QTest::newRow("50") << 0x50 << 0;
    QTest::newRow("54 command") << 0x54 << 0;
    QTest::newRow("D0 fd") << 0xD0 << 0;
    QTest::newRow("D4") << 0xD4 << 0;
    QTest::newRow("58") << 0x58 << 1;
    QTest::newRow("DF") << 0xDF << 1;
    QTest::newRow("B0") << 0xB0 << 2;
    QTest::newRow("BC") << 0xBC << 3;
    QTest::newRow("E1") << 0xE1 << 4;
    QTest::newRow("F0") << 0xF0 << 5;
    QTest::newRow("C0 iso-tp") << 0xC0 << 6;
    QTest::newRow("C8 iso-tp") << 0xC8 << 7;
    QTest::newRow("08 command") << 0x08 << -1;
    QTest::newRow("78 upgrade") << 0x78 << -1;
}

void XBusFrameTest::busTableLookups()
{
    QFETCH(int, header);
    QFETCH(int, bus);
    QCOMPARE(busIdFromHeader(quint8(header)), bus);
}

void XBusFrameTest::busNameLookups()
{
    // This is not the inverse of busIdFromHeader(): bus 6 gives header D0, but D0 reads back as
    // bus 0, as the table above shows.
    QCOMPARE(headerFromBusId(6), quint8(0xD0));
    QCOMPARE(headerFromBusId(7), quint8(0xD8));
    // An unknown bus id gives header 0 and an empty name, while an unknown name gives -1, since 0
    // is a real bus.
    QCOMPARE(headerFromBusId(9), quint8(0));
    QCOMPARE(busName(9), QString());
    QCOMPARE(busName(4), QStringLiteral("FlexRay 1"));
    QCOMPARE(busIdFromName(QStringLiteral("CANFD 2")), 7);
    QCOMPARE(busIdFromName(QStringLiteral("CAN 3")), -1);
    // The list leaves out the CAN FD names, although busIdFromName() knows "CANFD 2" as bus 7.
    QCOMPARE(busNames(), QStringList({"CAN 1", "CAN 2", "LIN 1", "LIN 2", "FlexRay 1", "ALL"}));
    QCOMPARE(canBusNames(), QStringList({"CAN 1", "CAN 2"}));
    QCOMPARE(linBusNames(), QStringList({"LIN 1", "LIN 2"}));
    // The argument is a bus id: 1 is "CAN 2", which can carry both frame types, and 2 is "LIN 1".
    QCOMPARE(frameTypeNames(1), QStringList({"CAN STD", "CAN FD"}));
    QCOMPARE(frameTypeNames(2), QStringList({"LIN STD"}));
}

void XBusFrameTest::decodeDeviceFrame_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<int>("bus");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("extended");

    // Read as header 51, identifier 0123, data aa, status 00, time stamp 1234. Bit 0 of the header
    // announces the two time stamp bytes at the end; the data are whatever remains between the
    // identifier and the status.
    QTest::newRow("CAN std with time stamp")
        << QByteArray::fromHex("51012" "3aa001234") << 0 << quint32(0x123)
        << QByteArray::fromHex("aa") << 0 << qint64(0x1234) << false << false << false;
    // In header 5a, bit 3 selects the second channel and bit 1 marks a sent frame. The top bit of
    // the first identifier byte announces a four-byte identifier, so 81234567 gives 0x1234567.
    // Without a time stamp the result is 0.
    QTest::newRow("CAN 2 extended, sent, no time stamp")
        << QByteArray::fromHex("5a81234567010208") << 1 << quint32(0x1234567)
        << QByteArray::fromHex("0102") << 8 << qint64(0) << true << false << true;
    QTest::newRow("CAN FD 64 bytes")
        << (QByteArray::fromHex("d10100") + QByteArray(64, '\x5a') + QByteArray::fromHex("08ffff"))
        << 0 << quint32(0x100) << QByteArray(64, '\x5a') << 8 << qint64(0xFFFF) << false << true
        << false;
    QTest::newRow("CAN no data") << QByteArray::fromHex("50070008") << 0 << quint32(0x700)
                                 << QByteArray() << 8 << qint64(0) << false << false << false;
    // LIN sends the protected identifier: 7d without its two parity bits is 3D. The checksum fc
    // stands between data and status and must not show up in data().
    QTest::newRow("LIN with checksum and time stamp")
        << QByteArray::fromHex("b17d0102" "fc" "00" "0010") << 2 << quint32(0x3D)
        << QByteArray::fromHex("0102") << 0 << qint64(0x10) << false << false << false;
}

void XBusFrameTest::decodeDeviceFrame()
{
    QFETCH(QByteArray, pdu);
    QFETCH(int, bus);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(qint64, timestamp);
    QFETCH(bool, tx);
    QFETCH(bool, fd);
    QFETCH(bool, extended);

    const XBusFrame frame(pdu, false);
    QVERIFY(frame.isValid());
    QCOMPARE(frame.busId(), bus);
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.data(), data);
    QCOMPARE(int(frame.status()), status);
    QCOMPARE(frame.timestamp(), timestamp);
    QCOMPARE(frame.isTx(), tx);
    QCOMPARE(frame.isFd(), fd);
    // The extended column is compared for CAN frames only; the LIN row fills it just to complete
    // the row.
    if (frame.isCan()) {
        QCOMPARE(frame.isExtended(), extended);
        QCOMPARE(frame.triggering(), quint8(1));
    }
}

void XBusFrameTest::truncatedFramesAreInvalid_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("kind F0") << QByteArray::fromHex("f0010203");
    QTest::newRow("kind 60") << QByteArray::fromHex("60010203");
    QTest::newRow("command of one byte") << QByteArray::fromHex("08");
    // Bit 0 of header 09 promises a two-byte time stamp, but only one byte follows the header.
    // Taking two bytes off the end would reach in front of the buffer.
    QTest::newRow("command, time stamp longer than payload") << QByteArray::fromHex("0901");
    QTest::newRow("CAN header only") << QByteArray::fromHex("50");
    QTest::newRow("CAN one id byte") << QByteArray::fromHex("5001");
    QTest::newRow("CAN no status") << QByteArray::fromHex("500123");
    // As long as the valid frame 50070008, yet bit 0 of header 51 asks for two more bytes. The
    // length check therefore depends on the header.
    QTest::newRow("CAN time stamp missing") << QByteArray::fromHex("51012300");
    // The 81 asks for four identifier bytes and three are there. The next row has all four but no
    // status byte.
    QTest::newRow("CAN ext 4 bytes") << QByteArray::fromHex("50810203");
    QTest::newRow("CAN ext short") << QByteArray::fromHex("5081020304");
    QTest::newRow("CAN FD header only") << QByteArray::fromHex("d0");
    QTest::newRow("CAN FD one id byte") << QByteArray::fromHex("d101");
    QTest::newRow("LIN header only") << QByteArray::fromHex("b0");
    // After the identifier 3c a LIN frame needs at least a checksum and a status, and only one
    // byte is left.
    QTest::newRow("LIN no checksum") << QByteArray::fromHex("b03c00");
    QTest::newRow("FlexRay E0 01") << QByteArray::fromHex("e001");
    QTest::newRow("FlexRay four bytes") << QByteArray::fromHex("e0200102");
    // Six bytes are exactly the FlexRay header, so the status byte is the one that is missing.
    QTest::newRow("FlexRay no status") << QByteArray::fromHex("e020010203ff");
}

void XBusFrameTest::truncatedFramesAreInvalid()
{
    QFETCH(QByteArray, pdu);
    // Copy into a buffer of exactly its size, so ASan sees any read past it.
    QByteArray exact(pdu.constData(), pdu.size());
    const XBusFrame frame(exact, false);
    QVERIFY(!frame.isValid());
}

void XBusFrameTest::remoteFrameIsRejected()
{
    // Bit 0x20 in the first identifier byte marks a remote frame. Here only the status follows the
    // identifier, so there is no DLC to read. ignoreMessage() also fails the test if the message
    // does not come, and it has to be registered before the frame is built.
    QTest::ignoreMessage(QtDebugMsg, "frame is not data frame");
    const XBusFrame frame(QByteArray::fromHex("50210008"), false);
    QVERIFY(!frame.isValid());
    QCOMPARE(frame.triggering(), quint8(3));
}

void XBusFrameTest::remoteFramesAreReadByTheirMark_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("dlc");

    // In 5223a10408, the byte 23 is the remote mark 20 plus the upper identifier bits 03, which
    // with a1 gives 0x3A1. Then come DLC 04 and status 08.
    QTest::newRow("11-bit, DLC 4") << QByteArray::fromHex("5223a10408") << true << quint32(0x3A1)
                                   << false << 4;
    QTest::newRow("29-bit, DLC 2, time stamp") << QByteArray::fromHex("5ba123456702081234") << true
                                               << quint32(0x1234567) << true << 2;
    // The identifier would fit 11 bits, but a0 is the extended mark 80 plus the remote mark 20.
    // The form must come from the mark and not from the size of the number.
    QTest::newRow("29-bit below 0x800, DLC 0") << QByteArray::fromHex("51a00003a1000800ff")
                                               << true << quint32(0x3A1) << true << 0;
    // In this row and the two below, id, extended and dlc are fillers: the test returns before
    // comparing them. CAN FD has no remote frames, so the mark makes a d2 frame invalid.
    QTest::newRow("bytes after the DLC") << QByteArray::fromHex("5223a1040108") << false
                                         << quint32(0) << false << 0;
    QTest::newRow("DLC above 15") << QByteArray::fromHex("5223a11008") << false << quint32(0)
                                  << false << 0;
    QTest::newRow("CAN FD kind") << QByteArray::fromHex("d223a10408") << false << quint32(0)
                                 << false << 0;
}

// A remote frame carries its DLC in the byte after the identifier and no
// data; it reads as a remote frame whose data are zeros of that length.
void XBusFrameTest::remoteFramesAreReadByTheirMark()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, valid);
    QFETCH(quint32, id);
    QFETCH(bool, extended);
    QFETCH(int, dlc);

    if (!valid)
        QTest::ignoreMessage(QtDebugMsg, "frame is not data frame");
    const QByteArray exact(pdu.constData(), pdu.size());
    const XBusFrame frame(exact, false);
    QCOMPARE(frame.isValid(), valid);
    // Checked before the early return on purpose of order: a rejected frame must still tell that
    // it carried the remote mark.
    QCOMPARE(frame.triggering(), quint8(XBusFrame::CanRemoteFrame));
    if (!valid)
        return;
    QVERIFY(frame.isRemote());
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.isExtended(), extended);
    QCOMPARE(int(frame.remoteDlc()), dlc);
    // Using the DLC as a byte count holds for codes up to 8 only. A row with DLC 9 would need the
    // length from dlcToLength(), which is 12.
    QCOMPARE(frame.data(), QByteArray(dlc, '\0'));
    QCOMPARE(frame.status(), quint8(0x08));
}

void XBusFrameTest::commandFrames_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QByteArray>("data");
    // A command has its opcode right after the header and no status byte. With header 09 the last
    // two bytes are a time stamp and must not appear in data().
    QTest::newRow("device command") << QByteArray::fromHex("080a0102") << true << 0x0A
                                    << QByteArray::fromHex("0102");
    QTest::newRow("device command, time stamp dropped")
        << QByteArray::fromHex("090a01021234") << true << 0x0A << QByteArray::fromHex("0102");
    // Bit 2 separates a channel's command reply, 54, from its data frame, 50. The remaining bytes
    // are read as opcode and data and not as an identifier.
    QTest::newRow("channel command reply") << QByteArray::fromHex("5403ff") << true << 0x03
                                           << QByteArray::fromHex("ff");
    QTest::newRow("one byte") << QByteArray::fromHex("54") << false << 0 << QByteArray();
}

void XBusFrameTest::commandFrames()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, valid);
    QFETCH(int, opcode);
    QFETCH(QByteArray, data);
    const XBusFrame frame(pdu, true);
    QCOMPARE(frame.isValid(), valid);
    if (valid) {
        QCOMPARE(int(frame.operationCode()), opcode);
        QCOMPARE(frame.data(), data);
    }
}

void XBusFrameTest::headerOnlyClassifies()
{
    // With true as the second argument a data frame is only classified: kind and bus can be read,
    // but the frame stays invalid although its bytes are complete.
    const XBusFrame can(QByteArray::fromHex("50012300"), true);
    QVERIFY(!can.isValid());
    QCOMPARE(can.busId(), 0);
    QVERIFY(can.isCan());

    const XBusFrame isoTp(QByteArray::fromHex("c8"), true);
    QVERIFY(isoTp.isValid());
    QVERIFY(isoTp.isIsoTp());
    // The frame reports the CAN channel, 1, while busIdFromHeader() gives 7 for the same header
    // C8. The two numberings must not be mixed.
    QCOMPARE(isoTp.busId(), 1);

    const XBusFrame upgrade(QByteArray::fromHex("78"), true);
    QVERIFY(upgrade.isValid());
}

void XBusFrameTest::flexRayDecode()
{
    // Sync frame, slot 0x123, channel A, cycle 5, data 2 bytes, status 0, time stamp.
    const XBusFrame frame(QByteArray::fromHex("e1" "31" "23" "02" "05" "00" "aabb" "00" "0102"),
                          false);
    QVERIFY(frame.isValid());
    QVERIFY(frame.isFlexRay());
    QCOMPARE(frame.id(), quint32(0x123));
    // The identifier shares its first byte with the frame word: 31 splits into 30, the word, and
    // 01, the top three bits of slot 0x123.
    QCOMPARE(frame.frameWord(), quint16(0x30));
    QCOMPARE(frame.flexRayFrameKindName(), QStringLiteral("Sync"));
    QCOMPARE(frame.flexRayChannelName(), QStringLiteral("A"));
    QCOMPARE(frame.cycleCount(), quint8(5));
    QCOMPARE(frame.data(), QByteArray::fromHex("aabb"));
    QCOMPARE(frame.timestamp(), qint64(0x0102));
    QCOMPARE(frame.frameTypeName(), QStringLiteral("Raw Frame"));
}

void XBusFrameTest::frameFromBusBytes_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    // These bytes are as they stand on the bus, with no header, status or checksum: first the
    // identifier, then data to the end. The mark 80 still selects the four-byte form, so 9fffffff
    // is 0x1FFFFFFF.
    QTest::newRow("CAN std") << 0 << QByteArray::fromHex("0123aabb") << true << quint32(0x123)
                             << QByteArray::fromHex("aabb");
    QTest::newRow("CAN ext") << 1 << QByteArray::fromHex("9fffffff01") << true
                             << quint32(0x1FFFFFFF) << QByteArray::fromHex("01");
    QTest::newRow("LIN") << 3 << QByteArray::fromHex("3c0102") << true << quint32(0x3C)
                         << QByteArray::fromHex("0102");
    // A CAN identifier needs two bytes and a LIN identifier one, so these two rows are each one
    // byte short.
    QTest::newRow("one byte") << 0 << QByteArray::fromHex("01") << false << quint32(0)
                              << QByteArray();
    QTest::newRow("empty LIN") << 2 << QByteArray() << false << quint32(0) << QByteArray();
    QTest::newRow("FlexRay is not supported") << 4 << QByteArray::fromHex("0102030405") << false
                                              << quint32(0) << QByteArray();
}

void XBusFrameTest::frameFromBusBytes()
{
    QFETCH(int, bus);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    const XBusFrame frame(bus, false, false, false, false, QByteArray(bytes.constData(), bytes.size()));
    QCOMPARE(frame.isValid(), valid);
    if (valid) {
        QCOMPARE(frame.id(), id);
        QCOMPARE(frame.data(), data);
        // A frame made from bus bytes counts as one to be sent, unlike the one in
        // completeFrameConstructor().
        QVERIFY(frame.isTx());
        QVERIFY(!frame.isFd());
    }
}

void XBusFrameTest::completeFrameConstructor_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::newRow("CAN 1") << 0 << true << quint32(0x7FF);
    QTest::newRow("CAN FD 2") << 7 << true << quint32(0x18DAF110);
    QTest::newRow("LIN keeps six bits") << 2 << true << quint32(0x3F);
    QTest::newRow("FlexRay slot") << 4 << true << quint32(0x7FF);
    QTest::newRow("all buses") << 5 << false << quint32(0);
    QTest::newRow("no such bus") << 12 << false << quint32(0);
}

void XBusFrameTest::completeFrameConstructor()
{
    QFETCH(int, bus);
    QFETCH(bool, valid);
    QFETCH(quint32, id);
    // For LIN the two parity positions are set on top of the identifier, 3F becoming FF, and id()
    // must still return 3F. The true argument makes it a received frame.
    const XBusFrame frame(bus, true, id | (bus == 2 ? 0xC0 : 0), QByteArray::fromHex("01"));
    QCOMPARE(frame.isValid(), valid);
    // The bus is kept, within four bits, even when it makes the frame invalid: 5 and 12 come back
    // unchanged, but the data are dropped.
    QCOMPARE(frame.busId(), bus & 0x0F);
    QVERIFY(!frame.isTx());
    if (valid) {
        QCOMPARE(frame.id(), id);
        QCOMPARE(frame.data(), QByteArray::fromHex("01"));
    } else {
        QVERIFY(frame.data().isEmpty());
    }
}

void XBusFrameTest::buildHeader_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<int>("dataFrame");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("bytes");
    // Header 52 is 50 plus 02, the sent mark that all these rows carry. 0x7FF still takes two
    // identifier bytes; 0x12345 doesn't fit them and gets the four-byte form although extended is
    // false.
    QTest::newRow("CAN std") << quint32(0x123) << 0 << false << 1 << false
                             << QByteArray::fromHex("520123");
    QTest::newRow("CAN FD 2 ext") << quint32(0x12345) << 1 << true << 1 << false
                                  << QByteArray::fromHex("da80012345");
    // A small identifier needs the extended argument to keep its 29-bit form: without it, 0x123
    // would come out as 0123, another identifier on the bus.
    QTest::newRow("29-bit identifier below 0x800 keeps its form")
        << quint32(0x123) << 0 << false << 1 << true << QByteArray::fromHex("5280000123");
    QTest::newRow("29-bit identifier 0 keeps its form")
        << quint32(0) << 1 << true << 1 << true << QByteArray::fromHex("da80000000");
    // A dataFrame of 0 asks for a remote frame and adds 20 to the first identifier byte: 07
    // becomes 27, and in the four-byte form 9f becomes bf.
    QTest::newRow("CAN remote std") << quint32(0x7FF) << 0 << false << 0 << false
                                    << QByteArray::fromHex("5227ff");
    QTest::newRow("CAN remote ext") << quint32(0x1FFFFFFF) << 0 << false << 0 << false
                                    << QByteArray::fromHex("52bfffffff");
    QTest::newRow("CAN remote 29-bit below 0x800") << quint32(0x3A1) << 1 << false << 0 << true
                                                   << QByteArray::fromHex("5aa00003a1");
    // LIN gets the protected identifier, 3D with its parity as 7D, and the extended argument has
    // no effect on it.
    QTest::newRow("LIN 2") << quint32(0x3D) << 3 << false << 1 << false
                           << QByteArray::fromHex("ba7d");
    QTest::newRow("LIN ignores the extended form") << quint32(0x3D) << 3 << false << 1 << true
                                                   << QByteArray::fromHex("ba7d");
    // Identifier bytes come with the channel ids 0 and 1 plus the fd flag. Bus id 6 gives the bare
    // header, so it can't replace bus 0 with fd set.
    QTest::newRow("CAN FD bus id has no id bytes") << quint32(0x123) << 6 << false << 1 << false
                                                   << QByteArray::fromHex("d2");
    QTest::newRow("FlexRay header alone") << quint32(1) << 4 << false << 1 << false
                                          << QByteArray::fromHex("e2");
}

void XBusFrameTest::buildHeader()
{
    QFETCH(quint32, id);
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(int, dataFrame);
    QFETCH(bool, extended);
    QFETCH(QByteArray, bytes);
    QCOMPARE(::buildHeader(id, bus, fd, 0, false, dataFrame, extended), bytes);
}

void XBusFrameTest::buildFlexRayPdu()
{
    // The word 38 takes in the top bits of 0x123, giving 39 23. In the next byte 03 becomes 07
    // because bit 2 is set; in the second call, where the arguments given as 1 here are 0, 02
    // stays 02. The 4 and the 1 passed fourth end up as the last byte before the data.
    QCOMPARE(::buildFlexRayPdu(0x38, 0x123, 1, 4, 0x03, 1, QByteArray::fromHex("aa")),
             QByteArray::fromHex("e23923070104aa"));
    QCOMPARE(::buildFlexRayPdu(0x20, 0x7FF, 0, 1, 0x02, 0, QByteArray()),
             QByteArray::fromHex("e227ff020001"));

    QTest::ignoreMessage(QtDebugMsg, "buildHeader with wrong bus parameter");
    // An unknown bus gives an empty array, so a caller can tell a failed build from a bare header.
    QVERIFY(::buildHeader(1, 9, false, 0, false, 1).isEmpty());
}

void XBusFrameTest::roundTripThroughDeviceFrame_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("CAN") << 0 << false << quint32(0x321) << QByteArray::fromHex("0102030405060708");
    QTest::newRow("CAN ext") << 1 << false << quint32(0x18FF00AA) << QByteArray::fromHex("ff00");
    QTest::newRow("CAN FD") << 0 << true << quint32(0x100) << QByteArray(64, '\x11');
    QTest::newRow("LIN") << 2 << false << quint32(0x21) << QByteArray::fromHex("11223344");
}

void XBusFrameTest::roundTripThroughDeviceFrame()
{
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    // What we send, as the device would echo it back: status byte appended
    // (and the LIN checksum before it).
    QByteArray pdu = ::buildHeader(id, bus, fd, 0, false, 1) + data;
    // The order matters: the decoder takes the status from the end and, for LIN, the checksum
    // before it. Without the checksum the last data byte would be taken for it.
    if (bus == 2 || bus == 3)
        pdu.append(char(::linChecksum(data, quint8(id), false)));
    // The built header has the sent mark but not the time stamp bit, so the status is the last
    // byte. The mark is also what makes isTx() true below.
    pdu.append(char(0x08));
    const XBusFrame frame(pdu, false);
    QVERIFY(frame.isValid());
    QVERIFY(frame.isTx());
    QCOMPARE(frame.busId(), bus);
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.isFd(), fd);
    QCOMPARE(frame.data(), data);
}

void XBusFrameTest::linProtectedId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("pid");
    // Bit 6 is the XOR of identifier bits 0, 1, 2 and 4; bit 7 is the inverted XOR of bits 1, 3, 4
    // and 5. For 01 both are set, giving C1; for 10 only bit 6 is, giving 50.
    QTest::newRow("00") << 0x00 << 0x80;
    QTest::newRow("01") << 0x01 << 0xC1;
    QTest::newRow("02") << 0x02 << 0x42;
    QTest::newRow("03") << 0x03 << 0x03;
    QTest::newRow("10") << 0x10 << 0x50;
    QTest::newRow("3C") << 0x3C << 0x3C;
    QTest::newRow("3D") << 0x3D << 0x7D;
    QTest::newRow("3E") << 0x3E << 0xFE;
    QTest::newRow("3F") << 0x3F << 0xBF;
    // Bits 6 and 7 of the input are discarded first, so an identifier that is already protected
    // can be passed again: FD counts as 3D and gives 7D.
    QTest::newRow("parity bits replaced") << 0xFD << 0x7D;
}

void XBusFrameTest::linProtectedId()
{
    QFETCH(int, id);
    QFETCH(int, pid);
    QCOMPARE(int(::linProtectedId(quint8(id))), pid);
}

void XBusFrameTest::linChecksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("protectedId");
    QTest::addColumn<int>("checksum");
    // With no data the identifier alone is summed, and C3 is the complement of 3C. So a
    // protectedId of false does not mean that the identifier is left out.
    QTest::newRow("empty, diagnostic id") << QByteArray() << 0x3C << false << 0xC3;
    // The worked example of the LIN 2.x enhanced checksum.
    QTest::newRow("enhanced example") << QByteArray::fromHex("5593e5") << 0x4A << true << 0xE6;
    // A carry out of the byte is added back in: 80 + FF = 17F becomes 80, the second FF gives 80
    // again, and the complement is 7F. Simply dropping the carry would give 81.
    QTest::newRow("carry wraps") << QByteArray::fromHex("ffff") << 0x80 << true << 0x7F;
}

void XBusFrameTest::linChecksum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, id);
    QFETCH(bool, protectedId);
    QFETCH(int, checksum);
    QCOMPARE(int(::linChecksum(data, quint8(id), protectedId)), checksum);
}

void XBusFrameTest::linFrameBytes()
{
    XBusFrame frame(2, false, 0x3D, QByteArray());
    const QByteArray data = QByteArray::fromHex("0102");
    const quint8 sum = ::linChecksum(data, 0x7D, true);
    // A checksum argument of 0 means that it is to be worked out: 7D + 01 + 02 = 80, complement
    // 7F. Any other value, such as 42 below, is sent as given, right or wrong.
    QCOMPARE(frame.linFrameBytes(data, 0), QByteArray::fromHex("7d0102") + char(sum));
    QCOMPARE(frame.linFrameBytes(data, 0x42), QByteArray::fromHex("7d010242"));
}

void XBusFrameTest::escapePdu_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("escaped");
    // Each FF in the payload is doubled and the pair FF 00 closes the PDU. A reader takes bytes
    // after an FF in pairs: FF FF is one data byte, FF 00 is the end. A search for FF 00 in the
    // last row would stop one byte in.
    QTest::newRow("plain") << QByteArray::fromHex("520123") << QByteArray::fromHex("520123ff00");
    QTest::newRow("FF doubled") << QByteArray::fromHex("50ff") << QByteArray::fromHex("50ffffff00");
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("ff00");
    // The closing pair appears inside: only a sequential reader finds the end.
    QTest::newRow("payload FF 00") << QByteArray::fromHex("ff00")
                                   << QByteArray::fromHex("ffff00ff00");
}

void XBusFrameTest::escapePdu()
{
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, escaped);
    QCOMPARE(::escapePdu(pdu), escaped);
}

void XBusFrameTest::dlcTables_data()
{
    QTest::addColumn<int>("dlc");
    QTest::addColumn<int>("length");
    // Codes 0 to 8 are the length itself; from 9 on they stand for the CAN FD lengths, so 9 is 12
    // bytes and 15 is 64. Each length occurs once, which lets the test check both directions.
    const int lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    for (int dlc = 0; dlc < 16; ++dlc)
        QTest::addRow("dlc %d", dlc) << dlc << lengths[dlc];
}

void XBusFrameTest::dlcTables()
{
    QFETCH(int, dlc);
    QFETCH(int, length);
    QCOMPARE(int(dlcToLength(quint8(dlc))), length);
    QCOMPARE(int(lengthToDlc(quint8(length))), dlc);
}

void XBusFrameTest::dataLengthNames()
{
    QCOMPARE(int(dlcToLength(16)), 0);
    // Lengths between two table entries are not rounded up but give 0. That is also the code of an
    // empty frame, so a caller has to check the length beforehand.
    for (int length : {9, 10, 11, 13, 15, 65, 255})
        QCOMPARE(int(lengthToDlc(quint8(length))), 0);
    // CAN FD offers all 16 codes, classic CAN only the lengths 0 to 8.
    QCOMPARE(::dataLengthNames(true).size(), 16);
    QCOMPARE(::dataLengthNames(false).size(), 9);
    QCOMPARE(::dataLengthNames(true).last(), QStringLiteral("64"));

    XBusFrame frame(0, false, 1, QByteArray::fromHex("01"));
    // Code 9 means 12 bytes, so the one data byte is kept and eleven zeros are added. resizeData()
    // takes a byte count instead and cuts from the end.
    frame.setDlc(9);
    QCOMPARE(frame.data(), QByteArray::fromHex("010000000000000000000000"));
    frame.resizeData(2);
    QCOMPARE(frame.data(), QByteArray::fromHex("0100"));
}

void XBusFrameTest::errorText_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // A LIN status is a set of bits, each with its own name: 05 is 01 and 04, joined by a bar. No
    // bits set reads as success.
    QTest::newRow("LIN two bits") << 2 << 0x05 << "SlaveNotResponding|ChecksumError";
    QTest::newRow("LIN none") << 3 << 0x00 << "Success";
    QTest::newRow("LIN all") << 2 << 0x80 << "RxBuffOverflow";
    // A CAN status is a single code, not a set of bits: 30 has one name of its own, and both 08
    // and 10 mean success. The texts are compared letter for letter, so their spelling here has to
    // follow the function's.
    QTest::newRow("CAN 30") << 0 << 0x30 << "OutofOrder";
    QTest::newRow("CAN 11") << 0 << 0x11 << "UnknowError";
    QTest::newRow("CAN 8") << 1 << 0x08 << "Success";
    QTest::newRow("CAN 10") << 1 << 0x10 << "Success";
    QTest::newRow("CAN 6") << 1 << 0x06 << "CRCError";
}

void XBusFrameTest::errorText()
{
    QFETCH(int, bus);
    QFETCH(int, status);
    QFETCH(QString, text);
    XBusFrame frame(bus, true, 1, QByteArray());
    frame.setStatus(quint8(status));
    QCOMPARE(frame.errorText(), text);
    // A text counts as an error when it lacks the word "Success", so the wording of errorText()
    // decides this result too.
    QCOMPARE(isErrorText(text), !text.contains(QLatin1String("Success")));
}

void XBusFrameTest::nameConversions()
{
    XBusFrame onFd(6, false, 1, QByteArray());
    QVERIFY(onFd.frameTypeName().isEmpty());

    XBusFrame can(0, false, 1, QByteArray());
    QCOMPARE(can.frameTypeName(), QStringLiteral("CAN STD"));
    // Only "CAN STD" clears the FD flag; a name the setter doesn't know sets it.
    can.setFrameTypeName(QStringLiteral("something else"));
    QVERIFY(can.isFd());
    QCOMPARE(can.frameTypeName(), QStringLiteral("CAN FD"));
    can.setFrameTypeName(QStringLiteral("CAN STD"));
    QVERIFY(!can.isFd());

    XBusFrame lin(2, false, 0x10, QByteArray());
    // For LIN, flags() is the protected identifier, as the last checks of this test show. Writing
    // an FD flag into it would change the identifier, so the setter must leave it alone.
    const quint8 flags = lin.flags();
    lin.setFrameTypeName(QStringLiteral("CAN FD"));
    QCOMPARE(lin.flags(), flags);
    QCOMPARE(lin.frameTypeName(), QStringLiteral("LIN STD"));

    XBusFrame fr(4, false, 5, QByteArray());
    QCOMPARE(fr.flexRayChannelName(), QStringLiteral("A"));
    fr.setFlexRayChannelName(QStringLiteral("AB"));
    QCOMPARE(fr.flexRayChannelName(), QStringLiteral("AB"));
    fr.setFlexRayChannelName(QStringLiteral("B"));
    QCOMPARE(fr.channelBits(), quint8(1));
    fr.setFlexRayFrameKindName(QStringLiteral("Startup"));
    QCOMPARE(fr.flexRayFrameKindName(), QStringLiteral("Startup"));
    // Startup sets both bits of 18, while Sync has only 10: the word 30 in flexRayDecode() reads
    // as Sync. Going from Startup to Sync must therefore clear 08 and not merely set a bit.
    QCOMPARE(fr.frameWord() & 0x18, 0x18);
    fr.setFlexRayFrameKindName(QStringLiteral("Sync"));
    QCOMPARE(fr.flexRayFrameKindName(), QStringLiteral("Sync"));
    fr.setFlexRayFrameKindName(QStringLiteral("None"));
    QCOMPARE(fr.flexRayFrameKindName(), QStringLiteral("None"));
    QCOMPARE(fr.frameTypeName(), QStringLiteral("Raw Frame"));
    QCOMPARE(can.flexRayChannelName(), QString());

    fr.setTriggeringName(QStringLiteral("Event Triggered"));
    QCOMPARE(fr.triggering(), quint8(0));
    QCOMPARE(fr.triggeringName(), QStringLiteral("Event Triggered"));
    // Only "Event Triggered" gives 0; other names fall back to time triggering.
    fr.setTriggeringName(QStringLiteral("anything"));
    QCOMPARE(fr.triggeringName(), QStringLiteral("Time Triggered"));

    // Setting the identifier must bring the parity bits up to date as well, or flags() would still
    // hold those of 0x10.
    lin.setId(0x3D);
    QCOMPARE(lin.flags(), quint8(0x7D));
    QCOMPARE(lin.id(), quint32(0x3D));
}

void XBusFrameTest::transmitTime()
{
    const XBusFrame frame(0, false, 0x123, QByteArray(8, '\0'));
    // One bit lasts 1000000000 / 500000 = 2000 ns, and the expected time is 97 of them. That is
    // fewer than the bits counted below, so transmitTimeNs() and bitStreamLength() can't be
    // checked against each other.
    QCOMPARE(frame.transmitTimeNs(500000, 100), qint64(2000 * 97));
    // A standard frame with 8 data bytes is at least 111 bits before stuffing.
    QVERIFY(frame.bitStreamLength() >= 111);
    // The 98 bits from start of frame through the CRC are subject to stuffing and can gain at most
    // 24 bits, so 111 + 24 = 135 is the longest such frame.
    QVERIFY(frame.bitStreamLength() <= 135);
}

CORVANE_TEST_CLASS(XBusFrameTest);

#include "tst_xbusframe.moc"
