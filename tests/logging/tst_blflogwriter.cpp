/*
 * Feeds CAN, LIN and FlexRay records to the BLF writers and checks the files they leave, field by
 * field at fixed byte offsets. Most tests go through writeAndRead, which builds a writer, hands it
 * the records, destroys it so that the file is finished, and returns the objects found in the
 * file. The mixed and the rotation test drive a writer themselves, because they ask it for its
 * state on the way. The tests share one temporary folder, so each keeps to file names of its own.
 */
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/blflogparser.h>
#include <logging/blflogwriter.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

// The object header every writer fills.
void checkHeader(const QByteArray &o, quint32 type, int size, int objectVersion, quint64 timeNs)
{
    // A QCOMPARE that fails here returns from this helper only: the test is marked failed, but its
    // remaining checks still run.
    QCOMPARE(u32(o, 0), BL_OBJ_SIGNATURE);
    QCOMPARE(int(u16(o, 4)), 32);
    QCOMPARE(int(u16(o, 6)), 1);
    QCOMPARE(int(u32(o, 8)), size);
    QCOMPARE(u32(o, 12), type);
    QCOMPARE(u32(o, 16), 2u);
    QCOMPARE(int(u16(o, 20)), 0);
    QCOMPARE(int(u16(o, 22)), objectVersion);
    QCOMPARE(u64(o, 24), timeNs);
}

// Only the FlexRay writer is built with a fourth argument. The if constexpr drops the branch that
// does not apply, so neither constructor call has to compile for the other writers. With both
// numbers 0 the writer keeps to one file under exactly this path, which writeAndRead relies on
// when it reads the path back.
template<typename Writer>
Writer makeWriter(const QString &path)
{
    if constexpr (std::is_same_v<Writer, FlexrayBlfLogWriter>)
        return Writer(path, 0, 0, nullptr);
    else
        return Writer(path, 0, 0);
}

template<typename Writer>
std::vector<QByteArray> writeAndRead(const QString &path, const QList<FrameDataPtr> &records)
{
    {
        // The writer lives in a block of its own: its destructor finishes the file, so the objects
        // can be read only after the block ends.
        Writer writer = makeWriter<Writer>(path);
        for (const FrameDataPtr &r : records)
            writer.write(r.data());
    }
    QString error;
    // A read error is only printed. The caller notices it by the number of objects, so callers
    // compare the size before they index into the result.
    const std::vector<QByteArray> objects = blfObjects(path, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return objects;
}

} // namespace

class BlfLogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void canObjects();
    void canObjectFollowsTheFrameKind_data();
    void canObjectFollowsTheFrameKind();
    void extendedIdentifiersKeepTheirMark_data();
    void extendedIdentifiersKeepTheirMark();
    void linObject();
    void unansweredLinHeaderIsALinSendError();
    void flexRayObjectPair();
    void mixedWriterSkipsLin();
    void recordsWithoutTheirFrameWriteNothing();
    void fileHeaderNamesTheApplication();
    void rotatesByTheReportedFileSize();

private:
    QTemporaryDir m_dir;
};

void BlfLogWriterTest::canObjects()
{
    // No time is set here, so the record keeps the helper's default of 1.5 s, which the header
    // check expects as 1500000000 ns.
    Frame classic;
    classic.bus = BusCan2;
    classic.id = 0x123;
    classic.data = bytes(1, 8);
    classic.tx = true;
    Frame fd;
    fd.id = 0x7A0;
    fd.fd = true;
    fd.data = bytes(0x10, 12);
    fd.time = "2.014";
    const auto objects = writeAndRead<CANBlfLogWritter>(m_dir.filePath("can.blf"),
                                                        {record(classic), record(fd)});
    QCOMPARE(objects.size(), std::size_t(2));
    const QByteArray &c = objects[0];
    checkHeader(c, BL_OBJ_TYPE_CAN_MESSAGE, 56, 0, 1500000000);
    QCOMPARE(int(u16(c, 32)), 2); // CAN 2
    QCOMPARE(int(u8(c, 34)), 1);  // sent
    QCOMPARE(int(u8(c, 35)), 8);
    QCOMPARE(u32(c, 36), 0x123u);
    QCOMPARE(c.mid(40, 8), bytes(1, 8));
    // The comparison runs to the end of the object, so it also fixes the length: 48 + 8 = 56
    // bytes.
    QCOMPARE(c.mid(48), QByteArray(8, '\0'));

    const QByteArray &f = objects[1];
    // 2.014 s exactly, not the float product's 2013999999.
    checkHeader(f, BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 144, 0, 2014000000);
    QCOMPARE(int(u8(f, 32)), 1);
    // CAN FD codes lengths above 8: code 9 stands for 12 bytes. The code and the real byte count
    // are stored side by side, so both are checked.
    QCOMPARE(int(u8(f, 33)), 9);  // 12 bytes
    QCOMPARE(int(u8(f, 34)), 12); // valid data bytes
    QCOMPARE(u32(f, 36), 0x7A0u);
    QCOMPARE(u32(f, 44), 0x1000u);
    QCOMPARE(int(u8(f, 66)), 0); // received
    QCOMPARE(f.mid(72, 12), bytes(0x10, 12));
    // The 12 data bytes at 72 end at 84; the other 60 bytes up to the object's size of 144 must be
    // zero, not left over from memory.
    QCOMPARE(f.mid(84), QByteArray(144 - 84, '\0'));
}

void BlfLogWriterTest::canObjectFollowsTheFrameKind_data()
{
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<quint32>("objectType");
    // A value of -1 leaves the byte unchecked, because in a CAN FD object byte 34 holds the count
    // of valid data bytes instead.
    QTest::addColumn<int>("flags"); // byte 34 of a classic object
    Frame f;
    f.id = 0x18FEF100;
    f.extended = true;
    f.data = bytes(0, 3);
    // The views' texts for the kind; the frame decides.
    FrameDataPtr r = record(f);
    r->setTypeText(QStringLiteral("CAN EXT"));
    QTest::newRow("29-bit classic named CAN EXT") << r << quint32(BL_OBJ_TYPE_CAN_MESSAGE) << 0;
    f.fd = true;
    // A new record is made for the second row. Rows hold a pointer, so changing the first record's
    // text would change the row already added.
    r = record(f);
    r->setTypeText(QStringLiteral("CAN FD EXT"));
    QTest::newRow("29-bit CAN FD named CAN FD EXT")
        << r << quint32(BL_OBJ_TYPE_CAN_FD_MESSAGE_64) << -1;
    r = can(0x10, bytes(0, 3));
    r->setTypeText(QString());
    QTest::newRow("classic without a type text") << r << quint32(BL_OBJ_TYPE_CAN_MESSAGE) << 0;
    r = can(0x10, QByteArray());
    // The remote mark is set on the frame itself, and the writer must turn it into 0x80 in the
    // flags byte. The sent mark in the same byte is 1, as canObjects shows.
    r->frame->setRemote(4);
    r->setTypeText(QStringLiteral("CAN STD Remote"));
    QTest::newRow("remote frame") << r << quint32(BL_OBJ_TYPE_CAN_MESSAGE) << 0x80;
}

void BlfLogWriterTest::canObjectFollowsTheFrameKind()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(quint32, objectType);
    QFETCH(int, flags);
    // Each row writes the same file again, so finding exactly one object also shows that a new
    // writer starts the file afresh instead of appending.
    const auto objects = writeAndRead<CANBlfLogWritter>(m_dir.filePath("kind.blf"), {record});
    QCOMPARE(objects.size(), std::size_t(1));
    QCOMPARE(u32(objects[0], 12), objectType);
    if (flags >= 0)
        QCOMPARE(int(u8(objects[0], 34)), flags);
}

// The top bit of the written identifier marks the 29-bit form. It is set when the frame is marked
// extended or when the number does not fit 11 bits: 0x800 becomes 0x80000800 and a marked 0x100
// becomes 0x80000100, while an unmarked 0x7FF stays as it is.
void BlfLogWriterTest::extendedIdentifiersKeepTheirMark_data()
{
    QTest::addColumn<bool>("fd");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("frameMark");
    QTest::addColumn<quint32>("written");
    QTest::newRow("classic above 0x7FF") << false << 0x18FEF100u << false << 0x98FEF100u;
    QTest::newRow("classic marked, low id") << false << 0x100u << true << 0x80000100u;
    QTest::newRow("classic standard") << false << 0x7FFu << false << 0x7FFu;
    QTest::newRow("fd above 0x7FF") << true << 0x800u << false << 0x80000800u;
    QTest::newRow("fd marked, low id") << true << 0x1u << true << 0x80000001u;
}

void BlfLogWriterTest::extendedIdentifiersKeepTheirMark()
{
    QFETCH(bool, fd);
    QFETCH(quint32, id);
    QFETCH(bool, frameMark);
    QFETCH(quint32, written);
    Frame f;
    f.id = id;
    f.fd = fd;
    f.extended = frameMark;
    f.data = bytes(0, 2);
    const auto objects = writeAndRead<CANBlfLogWritter>(m_dir.filePath("ext.blf"), {record(f)});
    QCOMPARE(objects.size(), std::size_t(1));
    // The identifier lies at offset 36 in the classic and in the CAN FD object alike, so one check
    // serves both kinds of row.
    QCOMPARE(u32(objects[0], 36), written);
}

void BlfLogWriterTest::linObject()
{
    Frame lin;
    lin.bus = BusLin2;
    lin.id = 0x3C;
    lin.data = bytes(0xA0, 8);
    lin.time = "0.250";
    const auto objects = writeAndRead<LINBlfLogerWriter>(m_dir.filePath("lin.blf"), {record(lin)});
    QCOMPARE(objects.size(), std::size_t(1));
    const QByteArray &o = objects[0];
    checkHeader(o, BL_OBJ_TYPE_LIN_MESSAGE2, 184, 2, 250000000);
    QCOMPARE(int(u16(o, 44)), 2); // LIN 2
    QCOMPARE(int(u8(o, 69)), 0x3C);
    QCOMPARE(int(u8(o, 70)), 8);
    QCOMPARE(o.mid(144, 8), bytes(0xA0, 8));
    QCOMPARE(int(u8(o, 154)), 0);
}

// A header no slave answered is no LIN message of length 0: the log keeps it
// as a LIN send error, and reading it back tells it as such.
void BlfLogWriterTest::unansweredLinHeaderIsALinSendError()
{
    Frame header;
    header.bus = BusLin1;
    header.id = 0x10;
    header.time = "0.500";
    header.tx = true;
    const FrameDataPtr unanswered = record(header);
    // The status is kept twice, in the record and in its frame. Both are set, so that they agree
    // whichever of them is read.
    unanswered->status = 0x01;
    unanswered->frame->setStatus(0x01);
    Frame answered = header;
    answered.data = bytes(0x11, 2);
    const auto objects = writeAndRead<LINBlfLogerWriter>(m_dir.filePath("silent.blf"),
                                                         {record(answered), unanswered});
    QCOMPARE(objects.size(), std::size_t(2));
    checkHeader(objects[0], BL_OBJ_TYPE_LIN_MESSAGE2, 184, 2, 500000000);
    const QByteArray &o = objects[1];
    checkHeader(o, 58, 104, 1, 500000000);
    QCOMPARE(int(u16(o, 44)), 1); // LIN 1
    QCOMPARE(int(u8(o, 69)), 0x10);
    QCOMPARE(int(u8(o, 70)), 0);

    // One frame object takes both results in turn. The first object carries two data bytes, so the
    // length of 0 expected after the second call also shows that nothing of the first remains.
    XBusFrame read;
    QVERIFY(BLFLogParser::linObjectToFrame(reinterpret_cast<const quint8 *>(objects[0].constData()),
                                           objects[0].size(), &read));
    QCOMPARE(read.errorText(), QStringLiteral("Success"));
    QVERIFY(BLFLogParser::linObjectToFrame(reinterpret_cast<const quint8 *>(o.constData()), o.size(),
                                           &read));
    QVERIFY(read.isLin());
    QCOMPARE(read.id(), quint32(0x10));
    QCOMPARE(read.dataLength(), 0);
    QCOMPARE(read.errorText(), QStringLiteral("SlaveNotResponding"));
}

// Each FlexRay record becomes two objects, so two records give four: 0 and 1 from the first
// record, 2 and 3 from the second. Among the fields checked, the two objects of a pair differ only
// in the word at offset 68.
void BlfLogWriterTest::flexRayObjectPair()
{
    const FrameDataPtr nullFrame = flexRay(0x1A, 3, 2, bytes(1, 4), "1.234", true, true);
    const FrameDataPtr channelB = flexRay(0x7FF, 63, 1, bytes(9, 2), "1.235");
    const auto objects = writeAndRead<FlexrayBlfLogWriter>(m_dir.filePath("fr.blf"),
                                                           {nullFrame, channelB});
    QCOMPARE(objects.size(), std::size_t(4));
    const quint32 flags[] = {0x30003, 0x200003, 0x30002, 0x200002};
    for (int i = 0; i < 4; ++i) {
        const QByteArray &o = objects[std::size_t(i)];
        const bool first = i < 2;
        checkHeader(o, BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 376, 0, first ? 1234000000 : 1235000000);
        // The record's channel value is 2 for A and 1 for B, the reverse of what the file holds.
        // For both channels it is 3 on either side, as the mixed writer's test shows.
        const int channel = first ? 1 : 2; // A is written 1, B 2
        QCOMPARE(int(u16(o, 32)), channel);
        QCOMPARE(int(u16(o, 34)), 1);
        QCOMPARE(int(u16(o, 36)), channel);
        QCOMPARE(int(u16(o, 38)), first ? 1 : 0);
        QCOMPARE(u32(o, 44), 0u);
        QCOMPARE(int(u16(o, 48)), first ? 0x1A : 0x7FF);
        // Both length fields count bytes, 4 and 2 here, not the 16-bit words in which FlexRay
        // itself counts its payload.
        QCOMPARE(int(u16(o, 54)), first ? 4 : 2);
        QCOMPARE(int(u16(o, 56)), first ? 4 : 2);
        QCOMPARE(int(u16(o, 58)), first ? 3 : 63);
        QCOMPARE(u32(o, 64), 5u);
        QCOMPARE(u32(o, 68), flags[i]);
        QCOMPARE(int(u16(o, 84)), first ? 0x1A : 0x7FF);
        QCOMPARE(o.mid(116, first ? 4 : 2), first ? bytes(1, 4) : bytes(9, 2));
    }
}

void BlfLogWriterTest::mixedWriterSkipsLin()
{
    Frame lin;
    lin.bus = BusLin1;
    lin.id = 0x10;
    lin.data = bytes(0, 2);
    Frame fd;
    fd.fd = true;
    fd.data = bytes(0, 16);
    const QString path = m_dir.filePath("all.blf");
    {
        BlfLogWritter writer(path, 0, 0);
        writer.write(can(0x1, bytes(0, 1), "1.000").data());
        lin.time = QStringLiteral("2.000");
        writer.write(record(lin).data());
        // A second later the LIN record is due: its statistics call worked.
        writer.write(flexRay(5, 1, 3, bytes(0, 2), "3.000").data());
        // A skipped LIN record must not count as a failed write, which would leave the writer
        // unable to take the CAN FD record that follows.
        QVERIFY(writer.isReady());
        fd.time = QStringLiteral("3.000");
        writer.write(record(fd).data());
    }
    const auto objects = blfObjects(path);
    // Four records give four objects: one for CAN, none for LIN, two for FlexRay and one for CAN
    // FD. The last two records share the time 3.000 and must keep the order in which they were
    // written.
    QCOMPARE(objects.size(), std::size_t(4));
    QCOMPARE(u32(objects[0], 12), quint32(BL_OBJ_TYPE_CAN_MESSAGE));
    QCOMPARE(u32(objects[1], 12), quint32(BL_OBJ_TYPE_FR_RCVMESSAGE_EX));
    QCOMPARE(u32(objects[2], 12), quint32(BL_OBJ_TYPE_FR_RCVMESSAGE_EX));
    QCOMPARE(u32(objects[3], 12), quint32(BL_OBJ_TYPE_CAN_FD_MESSAGE_64));
    QCOMPARE(int(u16(objects[1], 36)), 3);
}

// What a log holds comes from the frame: without it there is nothing to
// write, whatever the texts say.
void BlfLogWriterTest::recordsWithoutTheirFrameWriteNothing()
{
    FrameDataPtr noCan = can(0x1, bytes(0, 1));
    noCan->frame.reset();
    FrameDataPtr noSlot = flexRay(1, 1, 2, bytes(0, 1));
    noSlot->frame.reset();
    Frame header;
    header.bus = BusLin1;
    header.id = 0x10;
    header.data = bytes(0, 2);
    FrameDataPtr noLin = record(header);
    noLin->frame.reset();
    // From here on the local variable hides the helper function can(), so records made with that
    // helper have to be built above.
    const auto can = writeAndRead<CANBlfLogWritter>(m_dir.filePath("bad.blf"), {noCan});
    QCOMPARE(can.size(), std::size_t(0));
    const auto fr = writeAndRead<FlexrayBlfLogWriter>(m_dir.filePath("badfr.blf"), {noSlot});
    QCOMPARE(fr.size(), std::size_t(0));
    const auto lin = writeAndRead<LINBlfLogerWriter>(m_dir.filePath("badlin.blf"), {noLin});
    QCOMPARE(lin.size(), std::size_t(0));
}

void BlfLogWriterTest::fileHeaderNamesTheApplication()
{
    const QString path = m_dir.filePath("app.blf");
    writeAndRead<CANBlfLogWritter>(path, {can(0x1, bytes(0, 8))});
    const QByteArray file = fileBytes(path);
    QCOMPARE(file.left(4), QByteArray("LOGG"));
    // The length is given because the first byte is zero: without it the literal would end there
    // and give an empty array.
    QCOMPARE(file.mid(8, 4), QByteArray("\x00\x01\x00\x00", 4));
    QCOMPARE(u32(file, 32), 1u);
    // Compression level 6: the container is zlib-compressed.
    QCOMPARE(int(u16(file, 144 + 16)), 2);
}

// With n objects the size is 176 + 56 n: 960 at the 14th and 1016 at the 15th, the first above
// 1000. So the first file takes identifiers 0 to 14 and the second the remaining five, from 15 on.
void BlfLogWriterTest::rotatesByTheReportedFileSize()
{
    // binlog reports 144 + 32 + 56 n bytes while n classic objects wait in
    // the open container: beyond 1000 at the 15th.
    const QString path = m_dir.filePath("ring.blf");
    {
        CANBlfLogWritter writer(path, 1000, 3);
        for (int i = 0; i < 20; ++i)
            writer.write(can(quint32(i), bytes(i, 8)).data());
        writer.close();
        // Asked after close(), when all 20 records are written, and before the writer goes: the
        // second file of the ring has index 1.
        QCOMPARE(writer.index(), 1u);
    }
    // With limits set, the plain name is never created; the files carry the ring index, from _0
    // on.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(blfObjects(m_dir.filePath("ring_0.blf")).size(), std::size_t(15));
    const auto second = blfObjects(m_dir.filePath("ring_1.blf"));
    QCOMPARE(second.size(), std::size_t(5));
    QCOMPARE(u32(second[0], 36), 15u);
}

CORVANE_TEST_CLASS(BlfLogWriterTest);
#include "tst_blflogwriter.moc"
