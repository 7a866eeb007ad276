/*
 * Pins the text of ASC logs byte by byte, from single lines to whole files. The two line tests
 * take their rows from the _data functions and call the writers' static line functions without a
 * file; the file tests write into a temporary directory and read the result back. CAN files end
 * their lines with CR LF, FlexRay files with LF and with two lines for each frame. Byte counts are
 * checked apart from the text, because they are not simply its length.
 */
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

class AscLogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void canLines_data();
    void canLines();
    void canFileHasHeaderLinesAndTrailer();
    void flexRayLines_data();
    void flexRayLines();
    void flexRayRecordWithoutItsFrameIsTold();
    void flexRayFileEndsLinesWithLf();
    void headerDateIsEnglish();
};

void AscLogWriterTest::canLines_data()
{
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("counted"); // what the line adds to the byte count

    // The counts are given as a fixed part plus the data text: eight bytes as hex pairs with
    // blanks between them take 3 * 8 - 1 = 23 characters.
    QTest::newRow("classic example")
        << can(0x123, bytes(1, 8))
        << QByteArray("   1.500000 1  123             Rx   d               8  01 02 03 04 05 06 "
                      "07 08\r\n")
        << 56 + 23;
    Frame fd;
    fd.bus = BusCan2;
    fd.id = 0x7A0;
    fd.data = bytes(0x10, 12);
    fd.time = "2.000";
    fd.tx = true;
    fd.fd = true;
    fd.name = "EngineData";
    // 9 12 is the DLC followed by the length in bytes, since CAN FD codes 12 bytes as 9. The data
    // text counts 3 * 12 - 1 = 35.
    QTest::newRow("can fd example")
        << record(fd)
        << QByteArray("   2.000000 CANFD   2 Tx        7a0  EngineData                       1 0 "
                      "9 12 10 11 12 13 14 15 16 17 18 19 1A 1B   100000  139   3000 0 0 0 0 0\r\n")
        << 111 + 35;
    QTest::newRow("classic without data")
        << can(0x123, QByteArray())
        << QByteArray("   1.500000 1  123             Rx   d               0  \r\n") << 56;
    Frame fdEmpty = fd;
    fdEmpty.data.clear();
    fdEmpty.name.clear();
    QTest::newRow("can fd without data or name")
        << record(fdEmpty)
        << QByteArray("   2.000000 CANFD   2 Tx        7a0  " + QByteArray(32, ' ')
                      + " 1 0 0  0    100000  139   3000 0 0 0 0 0\r\n")
        << 111;
    Frame longName = fd;
    longName.data = bytes(0, 8);
    longName.name = "AVeryLongMessageNameOfFortyCharacters__";
    // The 39 characters are not cut: the rest of the line moves seven columns right, but the count
    // keeps its fixed 111.
    QTest::newRow("name longer than 32 pushes the line")
        << record(longName)
        << QByteArray("   2.000000 CANFD   2 Tx        7a0  AVeryLongMessageNameOfFortyCharacters__"
                      " 1 0 8  8 00 01 02 03 04 05 06 07   100000  139   3000 0 0 0 0 0\r\n")
        << 111 + 23;
    // The time takes two more characters than in the first row, yet the count is still 56 plus the
    // data text.
    QTest::newRow("time wider than its field")
        << can(0x1, bytes(0xAA, 1), "12345.678")
        << QByteArray(" 12345.678000 1  1               Rx   d               1  AA\r\n") << 56 + 2;
    // extended stays false here: an identifier above 0x7FF gets its x without the mark.
    Frame extended;
    extended.id = 0x18FEF100;
    extended.data = bytes(0, 2);
    QTest::newRow("extended identifier")
        << record(extended)
        << QByteArray("   1.500000 1  18fef100x       Rx   d               2  00 01\r\n") << 56 + 5;
    // 0x100 would fit a standard frame, so only the mark can bring the x.
    Frame markedLow = extended;
    markedLow.id = 0x100;
    markedLow.extended = true;
    QTest::newRow("extended frame with a low identifier")
        << record(markedLow)
        << QByteArray("   1.500000 1  100x            Rx   d               2  00 01\r\n") << 56 + 5;
    Frame fdExtended = fd;
    fdExtended.id = 0x1ABCDEF;
    fdExtended.data = bytes(0, 1);
    fdExtended.name.clear();
    QTest::newRow("can fd extended")
        << record(fdExtended)
        << QByteArray("   2.000000 CANFD   2 Tx   1abcdefx  " + QByteArray(32, ' ')
                      + " 1 0 1  1 00   100000  139   3000 0 0 0 0 0\r\n")
        << 111 + 2;
    FrameDataPtr untyped = can(0x7FF, bytes(5, 1), "0.001", true, BusCan2);
    // Cleared after can(), because record() has just filled it from the frame.
    untyped->typeText().clear();
    QTest::newRow("empty frame type is classic")
        << untyped
        << QByteArray("   0.001000 2  7ff             Tx   d               1  05\r\n") << 58;
}

void AscLogWriterTest::canLines()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(QByteArray, line);
    QFETCH(int, counted);
    QByteArray out;
    QCOMPARE(int(CANASCLogWriter::appendLine(out, *record)), counted);
    QCOMPARE(out, line);
}

void AscLogWriterTest::canFileHasHeaderLinesAndTrailer()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("can.asc");
    {
        // The block ends the writer's life, so that the trailer is on disk before the file is
        // read.
        CANASCLogWriter writer(path, 0, 0);
        QVERIFY(!QFile::exists(path));
        writer.write(can(0x123, bytes(1, 8)).data());
        writer.write(can(0x124, bytes(1, 1), "1.501").data());
    }
    const QByteArray text = fileBytes(path);
    const QList<QByteArray> lines = text.split('\n');
    // Six header lines, two records and the trailer, which has no line end, make nine. Splitting
    // at LF leaves the CR on each line but the last.
    QCOMPARE(lines.size(), 9);
    // The date is that of the run, so only its form can be checked. Group 1 leaves out the word
    // date and the CR, and must come again in the trigger block line.
    const QRegularExpression date(
        QStringLiteral("^date ((Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} \\d{1,2} "
                       "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (am|pm) \\d{4})\r$"));
    const QRegularExpressionMatch m = date.match(QString::fromLatin1(lines[0]));
    QVERIFY2(m.hasMatch(), lines[0].constData());
    QCOMPARE(lines[1], QByteArray("base hex  timestamps absolute\r"));
    QCOMPARE(lines[2], QByteArray("internal events logged\r"));
    QCOMPARE(lines[3], QByteArray("// version 10.0.1\r"));
    QCOMPARE(lines[4], "Begin Triggerblock " + m.captured(1).toLatin1() + '\r');
    QCOMPARE(lines[5], QByteArray("Start of measurement\r"));
    QVERIFY(lines[6].startsWith("   1.500000 1  123 "));
    QVERIFY(lines[7].startsWith("   1.501000 1  124 "));
    QCOMPARE(lines[8], QByteArray("End TriggerBlock"));
}

void AscLogWriterTest::flexRayLines_data()
{
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<QByteArray>("lines");
    // The channel bits are turned into a channel number: 2 becomes 1 for channel A, and 1 becomes
    // 2 for channel B, while 3 and 0 stay.
    QTest::newRow("example, channel A")
        << flexRay(0x1A, 3, 2, QByteArray("\x0A\x0B", 2))
        << QByteArray("1.234 Fr PDU 0 0 1 1 1a 3 Rx 0 30002 0 0 0 x 2 2 0a 0b 0 0 0 0\n"
                      "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0b 0 0 0\n");
    // Cycle and length are hex too: 63 is 3f and 16 is 10. A null frame ends the 30002 and 200002
    // fields in 3 instead of 2.
    QTest::newRow("channel B, null frame, sent, 16 bytes")
        << flexRay(0x7FF, 63, 1, bytes(0xF0, 16), "10.000", true, true)
        << QByteArray("10.000 Fr PDU 0 0 1 2 7ff 3f Tx 0 30003 0 0 0 x 10 10 f0 f1 f2 f3 f4 f5 "
                      "f6 f7 f8 f9 fa fb fc fd fe ff 0 0 0 0\n"
                      "10.000 Fr RMSG 0 0 1 2 7ff 3f Tx 0 200003 0 0 0 x 10 10 f0 f1 f2 f3 f4 "
                      "f5 f6 f7 f8 f9 fa fb fc fd fe ff 0 0 0\n");
    QTest::newRow("both channels stay 3")
        << flexRay(1, 0, 3, QByteArray())
        << QByteArray("1.234 Fr PDU 0 0 1 3 1 0 Rx 0 30002 0 0 0 x 0 0  0 0 0 0\n"
                      "1.234 Fr RMSG 0 0 1 3 1 0 Rx 0 200002 0 0 0 x 0 0  0 0 0\n");
    QTest::newRow("no channel stays 0")
        << flexRay(2, 1, 0, bytes(1, 1))
        << QByteArray("1.234 Fr PDU 0 0 1 0 2 1 Rx 0 30002 0 0 0 x 1 1 01 0 0 0 0\n"
                      "1.234 Fr RMSG 0 0 1 0 2 1 Rx 0 200002 0 0 0 x 1 1 01 0 0 0\n");
}

void AscLogWriterTest::flexRayLines()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(QByteArray, lines);
    QByteArray first, second;
    quint64 counted = 0;
    QVERIFY(FlexrayAscLogWriter::lines(*record, &first, &second, &counted));
    QCOMPARE(first + second, lines);
    // Twice the message line's variable texts plus 33.
    const QList<QByteArray> f = second.trimmed().split(' ');
    // 2 and 4 are the lengths of Fr and RMSG. For the first row the texts add up to 24 and the
    // data to 5, so the count is 2 * (24 + 5 + 33) = 124. Empty data adds a blank field only
    // behind index 17, so the indexes hold.
    const quint64 variable = quint64(f[0].size() + 2 + 4 + f[7].size() + f[8].size()
                                     + f[9].size() + f[11].size() + f[16].size() + f[17].size());
    // Without the case for empty data, 3 * 0 - 1 would wrap to a huge unsigned number.
    const quint64 dataText = quint64(record->data.isEmpty() ? 0 : 3 * record->data.size() - 1);
    QCOMPARE(counted, 2 * (variable + dataText + 33));
}

void AscLogWriterTest::flexRayRecordWithoutItsFrameIsTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fr.asc");
    FlexrayAscLogWriter writer(path, 0, 0, nullptr);
    FrameDataPtr bad = flexRay(5, 1, 2, bytes(0, 2));
    bad->frame.reset();
    writer.write(bad.data());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(writer.byteCount(), quint64(0));
    QVERIFY(writer.errorString().contains(QStringLiteral("not one this log format holds")));
}

void AscLogWriterTest::flexRayFileEndsLinesWithLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fr.asc");
    {
        FlexrayAscLogWriter writer(path, 0, 0, nullptr);
        writer.write(flexRay(0x1A, 3, 2, QByteArray("\x0A\x0B", 2)).data());
        // A second later the first record is due, and flushed as it is
        // written: its lines are on disk while the file is open.
        writer.write(flexRay(0x1B, 4, 2, QByteArray("\x0C", 1), "2.234").data());
        // Ending with the first record's message line also shows that the second record is not on
        // disk yet.
        QVERIFY(fileBytes(path).endsWith("0a 0b 0 0 0\n"));
    }
    const QByteArray text = fileBytes(path);
    QVERIFY(!text.contains('\r'));
    const QList<QByteArray> lines = text.split('\n');
    // Five header lines, two lines for each of the two frames, and the trailer.
    QCOMPARE(lines.size(), 10);
    QVERIFY(lines[0].startsWith("date "));
    QCOMPARE(lines[1], QByteArray("base hex  timestamps absolute"));
    QCOMPARE(lines[2], QByteArray("internal events logged"));
    QVERIFY(lines[3].startsWith("Begin Triggerblock "));
    // 19 and 5 skip "Begin Triggerblock " and "date ", which leaves the two dates to compare.
    QCOMPARE(lines[3].mid(19), lines[0].mid(5));
    QCOMPARE(lines[4], QByteArray("Start of measurement"));
    QVERIFY(lines[7].startsWith("2.234 Fr PDU "));
    QCOMPARE(lines[9], QByteArray("End TriggerBlock"));
}

void AscLogWriterTest::headerDateIsEnglish()
{
    const QDateTime t(QDate(2026, 12, 11), QTime(18, 26, 58, 123));
    QCOMPARE(logHeaderDate(t, true), QStringLiteral("Fri Dec 11 06:26:58.123 pm 2026"));
    // Just after midnight is hour 12 am; the day has no leading zero, while 7 ms is filled to 007.
    const QDateTime morning(QDate(2026, 3, 2), QTime(0, 5, 9, 7));
    QCOMPARE(logHeaderDate(morning, true), QStringLiteral("Mon Mar 2 12:05:09.007 am 2026"));
}

CORVANE_TEST_CLASS(AscLogWriterTest);
#include "tst_asclogwriter.moc"
