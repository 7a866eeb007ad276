/*
 * Checks the binary log writer against byte strings written out by hand, so a change in the record
 * layout fails here. Data rows pair a record with its expected bytes or flags, and the tests pass
 * the record to the static appendRecord or the frame to flagsByte. Two tests also drive a real
 * writer on a temporary file and compare what reaches the disk. One of them covers records that
 * are refused, the other the order and the byte count of accepted ones.
 */
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/binlogwriter.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

class BinLogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a test once per row of the slot with the same name plus _data, so the two names
    // must be changed together.
    void records_data();
    void records();
    void unreadableRecordsAreSkipped_data();
    void unreadableRecordsAreSkipped();
    void flagsByte_data();
    void flagsByte();
    void fileHoldsRecordsBackToBack();
};

void BinLogWriterTest::records_data()
{
    // Each expectation reads: time in milliseconds (four bytes, high byte first), length, flags,
    // identifier, data, status. The length counts what follows it: the first row has 1 + 2 + 8 + 1
    // = 12, hence 0C. fromHex skips the spaces between the fields.
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<QByteArray>("bytes");

    FrameDataPtr standard = can(0x123, bytes(1, 8));
    standard->frame->setStatus(0x08);
    QTest::newRow("standard, 1.500 s")
        << standard
        << QByteArray::fromHex("000005DC 0C 10 0123 0102030405060708 08");
    QTest::newRow("0x7FF keeps two bytes")
        << can(0x7FF, bytes(0, 1), "0.000") << QByteArray::fromHex("00000000 05 10 07FF 00 00");
    // The first identifier past the 11-bit range. Bit 31 marks the four-byte form (0x800 becomes
    // 80000800); a two-byte identifier is at most 07FF, so its top bit is clear.
    QTest::newRow("0x800 takes four with bit 31")
        << can(0x800, QByteArray(), "0.001") << QByteArray::fromHex("00000001 06 10 80000800 00");
    Frame low;
    low.id = 0x100;
    low.extended = true;
    low.time = "0.002";
    // In two bytes it would read back as the 11-bit 0x100.
    QTest::newRow("extended frame below 0x800 takes four with bit 31")
        << record(low) << QByteArray::fromHex("00000002 06 10 80000100 00");
    // Length 0x46 is 70: 1 + 4 + 64 + 1. Flags 2A add up from 20 for FD, 08 for the second bus and
    // 02 for sent.
    Frame fd;
    fd.bus = BusCan2;
    fd.id = 0x18FEF100;
    fd.fd = true;
    fd.tx = true;
    fd.data = QByteArray(64, '\x5A');
    fd.time = "3.000";
    QTest::newRow("64-byte can fd, sent on CAN 2")
        << record(fd)
        << QByteArray::fromHex("00000BB8 46 2A 98FEF100") + QByteArray(64, '\x5A')
               + QByteArray(1, '\0');
    // Truncating 2.014 * 1000 gave 2013.
    QTest::newRow("time rounds to the nearest millisecond")
        << can(0x1, QByteArray(), "2.014") << QByteArray::fromHex("000007DE 04 10 0001 00");
    // 4294967.297 s is 4294967297 ms, which is 2^32 + 1, so the stored time wraps round to 1.
    QTest::newRow("low 32 bits of a long time")
        << can(0x1, QByteArray(), "4294967.297") << QByteArray::fromHex("00000001 04 10 0001 00");
    Frame lin;
    lin.bus = BusLin2;
    lin.id = 0x3C;
    lin.data = bytes(1, 2);
    lin.time = "0.010";
    lin.tx = true;
    QTest::newRow("LIN 2, sent") << record(lin) << QByteArray::fromHex("0000000A 06 3A 003C 0102 00");
    // The frame is a sent one, so its flags must be 12 even though the text says neither Tx nor
    // Rx.
    FrameDataPtr noDirection = can(0x10, QByteArray(), "0.000", true);
    noDirection->setDirText(QStringLiteral("??"));
    QTest::newRow("direction text of neither kind: the frame's")
        << noDirection << QByteArray::fromHex("00000000 04 12 0010 00");
    // The kind is the frame's, whatever the views call it.
    Frame extended;
    extended.id = 0x18FEF100;
    extended.extended = true;
    extended.data = bytes(1, 2);
    extended.time = "0.000";
    FrameDataPtr named = record(extended);
    named->setTypeText(QStringLiteral("CAN EXT"));
    QTest::newRow("29-bit classic named CAN EXT")
        << named << QByteArray::fromHex("00000000 08 10 98FEF100 0102 00");
    Frame fdExtended = extended;
    fdExtended.fd = true;
    fdExtended.data = bytes(1, 12);
    // Points named at a new record; the row above keeps the one it was given.
    named = record(fdExtended);
    named->setTypeText(QStringLiteral("CAN FD EXT"));
    QTest::newRow("29-bit CAN FD named CAN FD EXT")
        << named << QByteArray::fromHex("00000000 12 20 98FEF100 0102030405060708090A0B0C 00");
    // The four zero bytes count towards the length: 1 + 2 + 4 + 1 = 8. The remote mark adds 04 to
    // the flags, giving 14.
    FrameDataPtr remote = can(0x3A1, QByteArray(), "0.000");
    remote->frame->setRemote(4);
    remote->setTypeText(QStringLiteral("CAN STD Remote"));
    QTest::newRow("remote frame: its DLC in zero bytes, the remote mark")
        << remote << QByteArray::fromHex("00000000 08 14 03A1 00000000 00");
    // Identifier, length and direction are the frame's, whatever the
    // views show.
    FrameDataPtr shown = can(0x10, bytes(1, 1), "0.000", true);
    shown->setLengthText(QStringLiteral("3"));
    shown->setIdText(QStringLiteral("16"));
    shown->setDirText(QStringLiteral("Rx"));
    QTest::newRow("texts other than the frame's: the frame's")
        << shown << QByteArray::fromHex("00000000 05 12 0010 01 00");
}

void BinLogWriterTest::records()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(QByteArray, bytes);
    QByteArray out;
    QVERIFY(BINLogWriter::appendRecord(out, *record));
    // Compared as spaced hex so that a failure shows readable bytes.
    QCOMPARE(out.toHex(' '), bytes.toHex(' '));
}

// Left out, and told like a failed write.
void BinLogWriterTest::unreadableRecordsAreSkipped_data()
{
    QTest::addColumn<FrameDataPtr>("record");
    QTest::newRow("time text not a number") << can(0x10, bytes(0, 1), "soon");
    FrameDataPtr noFrame = can(0x10, bytes(0, 1));
    // The record itself stays valid, only its frame is gone, so appendRecord has to check for the
    // frame before reading from it.
    noFrame->frame.reset();
    QTest::newRow("no frame") << noFrame;
    QTest::newRow("FlexRay frame") << flexRay(0x10, 1, 2, bytes(0, 1));
}

void BinLogWriterTest::unreadableRecordsAreSkipped()
{
    QFETCH(FrameDataPtr, record);
    QByteArray out;
    QVERIFY(!BINLogWriter::appendRecord(out, *record));
    // A refused record must leave the buffer untouched, or part of it would end up in front of the
    // next one.
    QVERIFY(out.isEmpty());
    QTemporaryDir dir;
    BINLogWriter writer(dir.filePath("skip.bin"), 0, 0);
    writer.write(record.data());
    QVERIFY(writer.errorString().contains(QStringLiteral("not one this log format holds")));
    QCOMPARE(fileBytes(dir.filePath("skip.bin")), QByteArray());
}

void BinLogWriterTest::flagsByte_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("flags");
    // The high digit gives the kind: 1 classic CAN, 2 CAN FD, 3 LIN. The low digit adds 8 for the
    // second bus, 4 for remote and 2 for sent, so CAN 2 classic sent is 10 + 08 + 02 = 1A.
    QTest::newRow("CAN 1 classic rx") << int(BusCan1) << false << false << false << 0x10;
    QTest::newRow("CAN 2 classic tx") << int(BusCan2) << false << false << true << 0x1A;
    QTest::newRow("CAN 1 fd tx") << int(BusCan1) << true << false << true << 0x22;
    QTest::newRow("CAN 2 fd") << int(BusCan2) << true << false << false << 0x28;
    QTest::newRow("CAN 2 remote") << int(BusCan2) << false << true << false << 0x1C;
    QTest::newRow("LIN 1") << int(BusLin1) << false << false << false << 0x30;
    QTest::newRow("LIN 2 tx") << int(BusLin2) << false << false << true << 0x3A;
    // Zero even though sent is true: a bus the format has no kind for gets no direction bit
    // either.
    QTest::newRow("FlexRay") << int(BusFlexRay1) << false << false << true << 0;
}

void BinLogWriterTest::flagsByte()
{
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(bool, remote);
    QFETCH(bool, sent);
    QFETCH(int, flags);
    XBusFrame frame(bus, true, 0x10, QByteArray(1, '\0'));
    frame.setFd(fd);
    if (remote)
        frame.setTriggering(XBusFrame::CanRemoteFrame);
    QCOMPARE(int(BINLogWriter::flagsByte(frame, sent)), flags);
}

void BinLogWriterTest::fileHoldsRecordsBackToBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.bin");
    {
        BINLogWriter writer(path, 0, 0);
        writer.write(can(0x123, bytes(1, 2), "0.001").data());
        writer.write(can(0x800, bytes(3, 1), "0.002").data());
        writer.close();
        // Not the file's size: the count takes data, identifier and five more per record, 9 + 10 =
        // 19, while the bytes compared below are 11 + 12 = 23.
        QCOMPARE(writer.byteCount(), quint64((2 + 2 + 5) + (1 + 4 + 5)));
    }
    // Read after the writer has been closed and destroyed. The second record follows the first
    // directly, with no file header, separator or padding, so a reader finds it by the first one's
    // length byte.
    QCOMPARE(fileBytes(path).toHex(' '),
             QByteArray::fromHex("00000001 06 10 0123 0102 00 00000002 07 10 80000800 03 00")
                 .toHex(' '));
}

CORVANE_TEST_CLASS(BinLogWriterTest);
#include "tst_binlogwriter.moc"
