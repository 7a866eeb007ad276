/*
 * Exercises the BL* calls of binlog.h on real files in a temporary directory. Some files are
 * written by the library itself and read back; others are put together byte by byte, so that a
 * size, a checksum or a cut can be wrong on purpose. For those, makeObject builds the objects,
 * storedContainer or compressedContainer wraps them, and fileHeader goes in front. readObjects
 * drains a file and returns its objects with the error text, where an empty text stands for a
 * regular end. Written files are closed before they are read, since objects can sit in an open
 * container until then.
 */
#include "peertools.h"
#include "testregistry.h"

#include <binlog.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both the length of the file header and the value its own size field holds. The first container
// starts here, so hand-made damage is placed relative to it, and the expected error texts name
// offset 144.
constexpr std::size_t kFileHeader = 144;

// Little-endian number into a byte array.
void setLe(QByteArray &bytes, int at, quint64 value, int size)
{
    // Lowest byte first, so setLe(c, 4, 16, 2) stores 0x10, 0x00. Bits of value above size bytes
    // are dropped, and size may be at most 8. The array must already reach to at + size.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// An object as the writers build them: a version-1 header, then the body.
std::vector<quint8> makeObject(quint32 type, quint32 size, quint64 timeNs, quint8 fill)
{
    // size has to be at least 32, because the header fields below are stored without a check and
    // the time stamp ends at byte 31. The size may be odd; padding between objects is left to
    // whoever writes them.
    std::vector<quint8> o(size, 0);
    qToLittleEndian<quint32>(BL_OBJ_SIGNATURE, o.data());
    qToLittleEndian<quint16>(32, o.data() + 4);
    qToLittleEndian<quint16>(1, o.data() + 6);
    qToLittleEndian<quint32>(size, o.data() + 8);
    qToLittleEndian<quint32>(type, o.data() + 12);
    qToLittleEndian<quint32>(BL_OBJ_FLAG_TIME_ONE_NANS, o.data() + 16);
    qToLittleEndian<quint64>(timeNs, o.data() + 24);
    // The body depends on fill and on the position, modulo 256: with fill 1 it runs 33, 34, 35 and
    // so on. A shifted, truncated or swapped body therefore differs from the expected one.
    for (std::size_t i = 32; i < size; ++i)
        o[i] = quint8(fill + i);
    return o;
}

// Splits a local date and time into the fields the API takes, down to the millisecond. Qt numbers
// the weekdays 1 (Monday) to 7 (Sunday); the % 7 turns Sunday into 0 and leaves the others as they
// are.
BLSystemTime systemTimeOf(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    BLSystemTime out{};
    out.year = quint16(d.year());
    out.month = quint16(d.month());
    out.dayOfWeek = quint16(d.dayOfWeek() % 7);
    out.day = quint16(d.day());
    out.hour = quint16(t.hour());
    out.minute = quint16(t.minute());
    out.second = quint16(t.second());
    out.milliseconds = quint16(t.msec());
    return out;
}

// The way back from systemTimeOf. The day of the week is ignored since the date already fixes it,
// and milliseconds are kept, so a start time can be compared for equality after a trip through the
// file.
QDateTime dateTimeOf(const BLSystemTime &t)
{
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.milliseconds));
}

// A view into the vector, not a copy: it is valid only until the vector is resized or destroyed.
// The callers pass it straight into a call and do not keep it.
BLObjectHeaderBase *header(std::vector<quint8> &o)
{
    return reinterpret_cast<BLObjectHeaderBase *>(o.data());
}

// Opening with WriteOnly empties an existing file, so the rows of a test can reuse one name. True
// means that the file opened and took every byte; the QFile closes on return, before the library
// opens the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// the contents or the size.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every object of a file, read through peek and read; stops at the first
// failure, which *error then tells.
std::vector<std::vector<quint8>> readObjects(const QString &path, QString *error)
{
    std::vector<std::vector<quint8>> objects;
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    // The error text is fetched by handle, and there is none here, so the helper supplies words of
    // its own.
    if (h == blInvalidHandle()) {
        *error = QStringLiteral("cannot open");
        return objects;
    }
    BLObjectHeaderBase base{};
    while (BLPeekObject(h, &base)) {
        // The peek does not consume the object; it tells the size for a buffer that holds the
        // object exactly. For a version 2 header that is the converted size, 8 bytes less than in
        // the file.
        std::vector<quint8> o(base.objectSize);
        if (!BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()), o.size()))
            break;
        BLFreeObject(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()));
        objects.push_back(std::move(o));
    }
    *error = QString::fromLatin1(BLGetLastErrorText(h));
    // The text has to be fetched before this close: afterwards the handle is unknown, and its text
    // would be "not an open BLF handle" even for a file read without error.
    BLCloseHandle(h);
    return objects;
}

// A file-level log container holding payload, stored (method 0).
QByteArray storedContainer(const QByteArray &payload)
{
    // The 32 zero bytes are the container's header. The method field at offset 16 is left at 0,
    // which means stored, and offset 24 takes the payload's size.
    QByteArray c(32, '\0');
    const quint32 size = quint32(32 + payload.size());
    setLe(c, 0, BL_OBJ_SIGNATURE, 4);
    setLe(c, 4, 16, 2);
    setLe(c, 6, 1, 2);
    setLe(c, 8, size, 4);
    setLe(c, 12, BL_OBJ_TYPE_LOG_CONTAINER, 4);
    setLe(c, 24, quint32(payload.size()), 4);
    // The padding is size % 4 bytes, which is not a rounding up to a multiple of 4, and the size
    // field does not count it. A payload of 111 bytes gives size 143 and 3 bytes of padding, 146
    // in the file.
    return c + payload + QByteArray(int(size % 4), '\0');
}

// A log container holding payload as one zlib stream (method 2); size is
// the uncompressed size its fields claim.
QByteArray compressedContainer(const QByteArray &stream, quint32 size)
{
    // The size claimed for the uncompressed data comes from the caller and is not checked against
    // the stream, so that a row can make the two disagree.
    QByteArray c(32, '\0');
    const quint32 objectSize = quint32(32 + stream.size());
    setLe(c, 0, BL_OBJ_SIGNATURE, 4);
    setLe(c, 4, 16, 2);
    setLe(c, 6, 1, 2);
    setLe(c, 8, objectSize, 4);
    setLe(c, 12, BL_OBJ_TYPE_LOG_CONTAINER, 4);
    // Method 2 marks the payload as zlib; the field is the only one that storedContainer leaves
    // out.
    setLe(c, 16, 2, 2);
    setLe(c, 24, size, 4);
    return c + stream + QByteArray(int(objectSize % 4), '\0');
}

// payload as a zlib stream: qCompress puts the size in four bytes before it.
QByteArray zlibStream(const QByteArray &payload)
{
    // The four bytes are Qt's own addition. Left in, they would stand where the zlib header
    // belongs and the stream could not be decompressed.
    return qCompress(payload, 6).mid(4);
}

QByteArray fileHeader()
{
    // Beyond the signature and the header's size the fields stay 0, among them the file size at
    // offset 16 and the object count at 32. That is the header of a writer killed before it
    // finished, so files built on it can end early without being told as cut short.
    QByteArray h(int(kFileHeader), '\0');
    memcpy(h.data(), "LOGG", 4);
    setLe(h, 4, kFileHeader, 4);
    return h;
}

QByteArray bytesOf(const std::vector<quint8> &o)
{
    return QByteArray(reinterpret_cast<const char *>(o.data()), int(o.size()));
}

} // namespace

// QtTest runs each private slot as a test, and a slot of the same name with _data supplies the
// rows that QFETCH reads column by column. A failed check returns from the slot at once, so the
// lines after it can rely on it. The class is defined in a .cpp file, which is why the moc output
// is included at the end.
class BinLogTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fileHeaderAndStatistics();
    void sizeCounterFollowsWrites();
    void readSecureCopiesAtMostTheBuffer();
    void versionTwoHeadersReadAsVersionOne();
    void objectsSplitAcrossContainers();
    void damagedFilesFailCleanly_data();
    void damagedFilesFailCleanly();
    void compressedContainersDecompressWholeOrFail_data();
    void compressedContainersDecompressWholeOrFail();
    void positionsLeadBackToTheirObjects_data();
    void positionsLeadBackToTheirObjects();
    void tornLastContainerEndsTheFile_data();
    void tornLastContainerEndsTheFile();
    void theHeaderTellsAnEndFromACut_data();
    void theHeaderTellsAnEndFromACut();
    void refusedCalls();
    void handlesStayTheirOwnFiles_data();
    void handlesStayTheirOwnFiles();
    void nameReachesFileSystemAsItsBytes();
    void readsFilesPythonCanWrites_data();
    void readsFilesPythonCanWrites();
    void headerEndIsTheLastFrame_data();
    void headerEndIsTheLastFrame();

private:
    // Shared by the tests of the class and deleted with its contents when the object goes. File
    // names must therefore differ between tests, and between rows wherever a file is not simply
    // overwritten.
    QTemporaryDir m_dir;
};

void BinLogTest::roundTrip_data()
{
    // The rows differ in how the containers are stored and how many there are. One round of the
    // five object kinds is 805 bytes, so 4000 objects come to 644,000 bytes before padding. The
    // row without objects demands that a file with nothing in it still ends without an error.
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("count");
    QTest::newRow("stored, one container") << 0 << 10;
    QTest::newRow("stored, many containers") << 0 << 4000;
    QTest::newRow("level 6, many containers") << 6 << 4000;
    QTest::newRow("level 9") << 9 << 1500;
    QTest::newRow("no object") << 6 << 0;
}

void BinLogTest::roundTrip()
{
    QFETCH(int, level);
    QFETCH(int, count);
    // Level and count are both part of the name, since level 6 occurs with 4000 objects and with
    // none.
    const QString path = m_dir.filePath(QStringLiteral("round%1_%2.blf").arg(level).arg(count));
    std::vector<std::vector<quint8>> written;
    // Type and size of the objects, used in turn. The library has to pass on a type it does not
    // know unchanged, and the odd size of 45 shows whether padding between objects leaks into what
    // is read.
    const quint32 kinds[][2] = {{BL_OBJ_TYPE_CAN_MESSAGE, 56},
                                {BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 144},
                                {BL_OBJ_TYPE_LIN_MESSAGE2, 184},
                                {BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 376},
                                {77, 45}}; // a kind we do not know, size not a multiple of 4
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(h != blInvalidHandle());
    QVERIFY(BLSetApplication(h, 0, 1, 0, 0));
    QVERIFY(BLSetWriteOptions(h, quint32(level), 0));
    for (int i = 0; i < count; ++i) {
        const auto &kind = kinds[i % 5];
        // One millisecond between objects, in nanoseconds. The cast comes before the
        // multiplication because i * 1000000 would overflow an int from i = 2148 on.
        written.push_back(makeObject(kind[0], kind[1], quint64(i) * 1000000, quint8(i)));
        QVERIFY(BLWriteObject(h, header(written.back())));
    }
    QVERIFY(BLCloseHandle(h));

    QString error;
    const auto read = readObjects(path, &error);
    QCOMPARE(error, QString());
    // Compared before the contents: the loop below indexes written with the positions of read and
    // needs both to be equally long.
    QCOMPARE(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        QVERIFY2(read[i] == written[i], qPrintable(QString::number(i)));
}

void BinLogTest::fileHeaderAndStatistics()
{
    const QString path = m_dir.filePath(QStringLiteral("header.blf"));
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    // The four numbers land as single bytes at offsets 8 to 11 of the header, which is checked
    // below on the raw file and then again through the statistics.
    QVERIFY(BLSetApplication(h, 7, 1, 2, 3));
    auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 5, 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(BLWriteObject(h, header(o)));
    QVERIFY(BLCloseHandle(h));

    const QByteArray file = readAll(path);
    QCOMPARE(file.left(4), QByteArray("LOGG"));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(kFileHeader));
    QCOMPARE(file.mid(8, 4), QByteArray("\x07\x01\x02\x03", 4));
    // The size on record is that of the whole file including the header. The count at offset 32 is
    // that of the objects written, 3, not of the containers that hold them.
    QCOMPARE(qFromLittleEndian<quint64>(file.constData() + 16), quint64(file.size()));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 32), 3u);
    // The two times start at offsets 40 and 56, each with its year first. No start time is set in
    // this test, so the PC clock is what they are held against.
    const quint16 startYear = qFromLittleEndian<quint16>(file.constData() + 40);
    const quint16 endYear = qFromLittleEndian<quint16>(file.constData() + 56);
    QCOMPARE(int(startYear), QDate::currentDate().year());
    QCOMPARE(int(endYear), QDate::currentDate().year());
    // The first object is a container right after the header.
    QCOMPARE(file.mid(int(kFileHeader), 4), QByteArray("LOBJ"));
    // The type stands 12 bytes into an object header, here at offset 156 of the file. The objects
    // written do not appear at file level themselves; they are inside this container.
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + kFileHeader + 12),
             quint32(BL_OBJ_TYPE_LOG_CONTAINER));

    BLHANDLE r = BLCreateFile(path, BL_GENERIC_READ);
    QVERIFY(r != blInvalidHandle());
    BLFileStatisticsEx s{};
    // The caller has to fill in the structure's size before the call; a value that is too small is
    // refused, as refusedCalls shows.
    s.statisticsSize = sizeof s;
    QVERIFY(BLGetFileStatisticsEx(r, &s));
    QCOMPARE(s.statisticsSize, 136u);
    QCOMPARE(s.fileSize, quint64(file.size()));
    QCOMPARE(s.objectCount, 3u);
    QCOMPARE(int(s.applicationId), 7);
    QCOMPARE(int(s.applicationBuild), 3);
    QVERIFY(BLCloseHandle(r));
}

void BinLogTest::sizeCounterFollowsWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("counter.blf"));
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    // Level 0 stores the objects as they are, which makes the growth of the file predictable: 144
    // + 32 + 56 = 232 after the first object.
    QVERIFY(BLSetWriteOptions(h, 0, 0));
    BLFileStatisticsEx s{};
    s.statisticsSize = sizeof s;
    QVERIFY(BLGetFileStatisticsEx(h, &s));
    // A file without objects already counts its header.
    QCOMPARE(s.fileSize, quint64(kFileHeader));
    auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 0, 0);
    QVERIFY(BLWriteObject(h, header(o)));
    QVERIFY(BLGetFileStatisticsEx(h, &s));
    // The open container counts before anything reaches the disk.
    QCOMPARE(s.fileSize, quint64(kFileHeader + 32 + 56));
    QCOMPARE(s.objectCount, 1u);
    quint64 previous = s.fileSize;
    for (int i = 0; i < 3000; ++i) {
        QVERIFY(BLWriteObject(h, header(o)));
        QVERIFY(BLGetFileStatisticsEx(h, &s));
        QVERIFY(s.fileSize >= previous); // stored containers never shrink the count
        previous = s.fileSize;
    }
    QVERIFY(BLCloseHandle(h));
    // The last count was taken before the close and still equals the size on disk, so it must
    // include the open container with its header, not just what had been written out.
    QCOMPARE(quint64(QFileInfo(path).size()), previous);
}

void BinLogTest::readSecureCopiesAtMostTheBuffer()
{
    const QString path = m_dir.filePath(QStringLiteral("secure.blf"));
    auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 9, 3);
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(BLWriteObject(h, header(o)));
    QVERIFY(BLWriteObject(h, header(o)));
    QVERIFY(BLCloseHandle(h));

    BLHANDLE r = BLCreateFile(path, BL_GENERIC_READ);
    // Smaller buffer: the bytes beyond it stay untouched.
    std::vector<quint8> small(60, 0xEE);
    // The buffer has 60 bytes but the call is told 40, so the last 20 would give away a copy that
    // goes too far. The object counts as read although only part of it was copied: the next call
    // gets the second object, not the remaining 16 bytes.
    QVERIFY(BLReadObjectSecure(r, reinterpret_cast<BLObjectHeaderBase *>(small.data()), 40));
    QVERIFY(std::equal(o.begin(), o.begin() + 40, small.begin()));
    QVERIFY(std::all_of(small.begin() + 40, small.end(), [](quint8 b) { return b == 0xEE; }));
    // Larger buffer: zeroed after the object.
    std::vector<quint8> large(100, 0xEE);
    // An object of 56 bytes in a buffer of 100: bytes 56 to 99 must come back as 0, not as the
    // 0xEE they held.
    QVERIFY(BLReadObjectSecure(r, reinterpret_cast<BLObjectHeaderBase *>(large.data()), 100));
    QVERIFY(std::equal(o.begin(), o.end(), large.begin()));
    QVERIFY(std::all_of(large.begin() + 56, large.end(), [](quint8 b) { return b == 0; }));
    BLObjectHeaderBase base{};
    QVERIFY(!BLPeekObject(r, &base));
    // Both objects are read, so the peek fails without an error. This empty text is how a caller
    // tells the end from damage.
    QCOMPARE(QByteArray(BLGetLastErrorText(r)), QByteArray());
    QVERIFY(BLCloseHandle(r));
}

void BinLogTest::versionTwoHeadersReadAsVersionOne()
{
    // Header version 2 is 40 bytes: flags, time stamp status, reserved,
    // object version, time stamp, original time stamp.
    QByteArray v2(40 + 16, '\0');
    setLe(v2, 0, BL_OBJ_SIGNATURE, 4);
    // Header size 40 and version 2; the total below is 40 + 16 = 56 bytes. The body fields,
    // channel and identifier, therefore start at offset 40.
    setLe(v2, 4, 40, 2);
    setLe(v2, 6, 2, 2);
    setLe(v2, 8, 56, 4);
    setLe(v2, 12, BL_OBJ_TYPE_CAN_MESSAGE, 4);
    setLe(v2, 16, 2, 4);
    v2[20] = char(0x5A); // time stamp status
    setLe(v2, 22, 3, 2);
    setLe(v2, 24, 123456789, 8);
    setLe(v2, 32, 999, 8);
    setLe(v2, 40, 2, 2);    // channel
    setLe(v2, 44, 0x7FF, 4); // identifier
    const QString path = m_dir.filePath(QStringLiteral("v2.blf"));
    QVERIFY(writeFile(path, fileHeader() + storedContainer(v2)));

    BLHANDLE r = BLCreateFile(path, BL_GENERIC_READ);
    BLObjectHeaderBase base{};
    QVERIFY(BLPeekObject(r, &base));
    QCOMPARE(int(base.headerSize), 32);
    QCOMPARE(int(base.headerVersion), 1);
    // The reader hands the object out in the 32-byte form, so its size is 32 + 16 = 48 rather than
    // the 56 in the file. A caller that sizes its buffer from the peek gets the right length.
    QCOMPARE(base.objectSize, 48u);
    // Deliberately 8 bytes larger than the converted object, so that the check at the end sees
    // these bytes zeroed.
    std::vector<quint8> o(56, 0xEE);
    QVERIFY(BLReadObjectSecure(r, reinterpret_cast<BLObjectHeaderBase *>(o.data()), o.size()));
    QCOMPARE(qFromLittleEndian<quint32>(o.data() + 16), 2u);
    // The byte 0x5A stored as time stamp status must not turn up here, where the version 1 form
    // has a different field.
    QCOMPARE(qFromLittleEndian<quint16>(o.data() + 20), quint16(0)); // client index
    QCOMPARE(qFromLittleEndian<quint16>(o.data() + 22), quint16(3));
    QCOMPARE(qFromLittleEndian<quint64>(o.data() + 24), quint64(123456789));
    // The body moved forward by 8 bytes: the channel from 40 to 32, the identifier from 44 to 36.
    // The original time stamp, 999, has no place in the shorter header.
    QCOMPARE(qFromLittleEndian<quint16>(o.data() + 32), quint16(2));
    QCOMPARE(qFromLittleEndian<quint32>(o.data() + 36), 0x7FFu);
    QVERIFY(std::all_of(o.begin() + 48, o.end(), [](quint8 b) { return b == 0; }));
    QVERIFY(BLCloseHandle(r));
}

void BinLogTest::objectsSplitAcrossContainers()
{
    // Two stored containers that cut the second object in three pieces, and
    // an object stored outside any container.
    const auto a = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    const auto b = makeObject(BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 376, 2, 2);
    const auto c = makeObject(BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 144, 3, 3);
    // The stream is 56 + 376 = 432 bytes, and the cuts at 100 and 300 fall into the second object.
    // It is spread as 44, 200 and 132 bytes, so the reader has to cross two container borders for
    // it.
    const QByteArray stream = bytesOf(a) + bytesOf(b);
    const QString path = m_dir.filePath(QStringLiteral("split.blf"));
    QVERIFY(writeFile(path, fileHeader() + storedContainer(stream.left(100))
                                + storedContainer(stream.mid(100, 200))
                                + storedContainer(stream.mid(300)) + bytesOf(c)));
    QString error;
    const auto read = readObjects(path, &error);
    QCOMPARE(error, QString());
    // The object behind the containers counts like the others: the reader has to accept objects at
    // file level, after the last container's data is used up.
    QCOMPARE(read.size(), std::size_t(3));
    QVERIFY(read[0] == a);
    QVERIFY(read[1] == b);
    QVERIFY(read[2] == c);
}

void BinLogTest::damagedFilesFailCleanly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("objectsBeforeFailure");
    const auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    // In this file the container is at offset 144, its first object at 176 and the second at 232.
    // The rows below each change a copy, and the objects in front of the damage must still be
    // read.
    const QByteArray good = fileHeader() + storedContainer(bytesOf(o) + bytesOf(o));

    QTest::newRow("empty file") << QByteArray() << false << 0;
    QTest::newRow("not a BLF file") << QByteArray("date Fri Dec 11\r\n").repeated(10) << false << 0;
    QByteArray tinyHeader = fileHeader();
    // A header that claims 8 bytes, less than its own fixed fields take. With these header rows
    // the open itself has to fail, so there is no handle to read from.
    setLe(tinyHeader, 4, 8, 4);
    QTest::newRow("header size too small") << tinyHeader << false << 0;
    QByteArray hugeHeader = fileHeader();
    setLe(hugeHeader, 4, 0x7FFFFFFF, 4);
    QTest::newRow("header size beyond the file") << hugeHeader << false << 0;
    QByteArray noSignature = good;
    // Offset 232, the signature of the second object; the first one is intact and is expected.
    noSignature[int(kFileHeader) + 32 + 56] = 'X';
    QTest::newRow("object without signature") << noSignature << true << 1;
    QByteArray hugeObject = good;
    // The size field of the second object, at offset 240. A reader that added this size to its
    // position in 32 bits would wrap around, so the value also probes the arithmetic.
    setLe(hugeObject, int(kFileHeader + 32 + 56 + 8), 0xFFFFFFF0, 4);
    QTest::newRow("object size beyond everything") << hugeObject << true << 1;
    QByteArray smallObject = good;
    // The size field of the first object, at offset 184. A size of 8 is less than the 32-byte
    // header, and nothing can be read before it.
    setLe(smallObject, int(kFileHeader + 32 + 8), 8, 4);
    QTest::newRow("object smaller than its header") << smallObject << true << 0;
    QByteArray method = good;
    method[int(kFileHeader) + 16] = 7;
    QTest::newRow("unknown compression") << method << true << 0;
    QByteArray containerSize = good;
    // Here too the container runs past the end of the file, as in tornLastContainerEndsTheFile,
    // but a claim like this must be told as damage and not be taken for a torn write.
    setLe(containerSize, int(kFileHeader + 8), 0x7FFFFFFF, 4);
    QTest::newRow("container beyond the file") << containerSize << true << 0;
    // A zlib container whose stream is garbage, and one that claims a huge
    // uncompressed size.
    QByteArray garbage = good;
    // The payload is still the plain objects; only the method field now calls it zlib, so
    // decompression must fail.
    garbage[int(kFileHeader) + 16] = 2;
    QTest::newRow("compressed container of garbage") << garbage << true << 0;
    QByteArray claim = garbage;
    // Nearly 4 GiB claimed by a container with 112 bytes of payload. The claim must end in an
    // error that is told, like any other damage.
    setLe(claim, int(kFileHeader + 24), 0xFFFFFFFF, 4);
    QTest::newRow("huge uncompressed size") << claim << true << 0;
}

void BinLogTest::compressedContainersDecompressWholeOrFail_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("objects");
    QTest::addColumn<QString>("error");
    const auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    const QByteArray payload = bytesOf(o) + bytesOf(o);
    const quint32 size = quint32(payload.size());
    const QByteArray stream = zlibStream(payload);
    // The offset is that of the container in the file, 144 for the first one, not a position
    // within the stream.
    const QString broken = QStringLiteral("the log container does not decompress at offset 144");

    QTest::newRow("whole stream") << fileHeader() + compressedContainer(stream, size) << 2
                                  << QString();
    // Bytes after the stream's end are no part of it.
    QTest::newRow("padding after the stream")
        << fileHeader() + compressedContainer(stream + QByteArray(5, '\0'), size) << 2 << QString();
    QByteArray checksum = stream;
    // A zlib stream ends with a four-byte checksum of the uncompressed data. Flipping one bit of
    // it leaves the data itself decompressible, so only a reader that runs the stream to its end
    // notices.
    checksum[checksum.size() - 1] = char(checksum.at(checksum.size() - 1) ^ 0x01);
    QTest::newRow("wrong checksum") << fileHeader() + compressedContainer(checksum, size) << 0
                                    << broken;
    QTest::newRow("stream without its checksum")
        << fileHeader() + compressedContainer(stream.left(stream.size() - 4), size) << 0 << broken;
    QTest::newRow("stream cut short")
        << fileHeader() + compressedContainer(stream.left(stream.size() / 2), size) << 0 << broken;
    // The stream yields 112 bytes while the container claims 116, and in the next row 108. Neither
    // a short output nor a surplus may pass, even though the stream itself is in order.
    QTest::newRow("stream gives fewer bytes than the container holds")
        << fileHeader() + compressedContainer(stream, size + 4) << 0 << broken;
    QTest::newRow("stream gives more bytes than the container holds")
        << fileHeader() + compressedContainer(stream, size - 4) << 0 << broken;
    QTest::newRow("stream of nothing for a container that holds objects")
        << fileHeader() + compressedContainer(zlibStream(QByteArray()), size) << 0 << broken;
    // A stream that asks for a preset dictionary, its header check kept
    // right: no writer of logs sets one.
    QByteArray dictionary = stream;
    const int cmf = quint8(dictionary.at(0));
    // Sets the dictionary bit, 0x20, and clears the five check bits, which the next line fills in
    // again.
    int flg = (quint8(dictionary.at(1)) | 0x20) & ~0x1F;
    // zlib requires the two header bytes, read as one big-endian number, to be a multiple of 31.
    // With 0x78 and 0x9C the cleared byte is 0xA0; 0x78A0 leaves remainder 4, so 27 is added and
    // 0x78BB = 31 * 997 results. Remainder 0 adds 31, which still fits the five bits.
    flg += 31 - (cmf * 256 + flg) % 31;
    dictionary[1] = char(flg);
    // The dictionary's identifier takes four bytes right after the two header bytes. With it in
    // place the stream is refused for the dictionary and not for a malformed header.
    dictionary.insert(2, QByteArray(4, '\1'));
    QTest::newRow("stream asks for a preset dictionary")
        << fileHeader() + compressedContainer(dictionary, size) << 0 << broken;
    QByteArray method = stream;
    method[0] = char(0x79); // compression method 9, the header check off too
    QTest::newRow("stream of another method") << fileHeader() + compressedContainer(method, size)
                                              << 0 << broken;
    // The stream of the second container is the first one's: the error
    // names the container that fails.
    const QByteArray first = compressedContainer(stream, size);
    // The first container still gives its two objects. The size of first includes its padding, so
    // the expected offset is where the second container really begins.
    QTest::newRow("second container damaged")
        << fileHeader() + first + compressedContainer(checksum, size) << 2
        << QStringLiteral("the log container does not decompress at offset %1")
               .arg(kFileHeader + std::size_t(first.size()));
}

// A zlib container is read only when its stream is whole, its checksum
// right and its output exactly the size its fields claim; anything else
// is damage, told with the container's offset, never frames of garbage.
void BinLogTest::compressedContainersDecompressWholeOrFail()
{
    QFETCH(QByteArray, file);
    QFETCH(int, objects);
    QFETCH(QString, error);
    const QString path = m_dir.filePath(QStringLiteral("zlib.blf"));
    QVERIFY(writeFile(path, file));
    QString told;
    const auto read = readObjects(path, &told);
    QCOMPARE(int(read.size()), objects);
    // The whole text is compared, wording and offset alike, so a change to the reader's message
    // has to be made in the data function too.
    QCOMPARE(told, error);
    const auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    for (const auto &object : read)
        QVERIFY(object == o);
}

void BinLogTest::positionsLeadBackToTheirObjects_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("stored") << 0;
    QTest::newRow("zlib") << 6;
}

// A position taken while reading reaches its object again with one seek,
// also an object that starts in one container and ends in the next.
void BinLogTest::positionsLeadBackToTheirObjects()
{
    QFETCH(int, level);
    const QString path = m_dir.filePath(QStringLiteral("positions%1.blf").arg(level));
    std::vector<std::vector<quint8>> written;
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(BLSetWriteOptions(h, quint32(level), 0));
    for (int i = 0; i < 6000; ++i) {
        // Sizes run from 100 to 106, so that most are not multiples of 4 and a position has to
        // allow for padding between objects.
        written.push_back(makeObject(BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 100 + i % 7, quint64(i), quint8(i)));
        QVERIFY(BLWriteObject(h, header(written.back())));
    }
    QVERIFY(BLCloseHandle(h));

    h = BLCreateFile(path, BL_GENERIC_READ);
    QVERIFY(h != blInvalidHandle());
    std::vector<std::pair<std::size_t, BLReadPosition>> positions;
    BLObjectHeaderBase base{};
    // The position is taken between the peek and the skip: it then belongs to the object just
    // peeked, the one with index i.
    for (std::size_t i = 0; BLPeekObject(h, &base); ++i) {
        BLReadPosition position;
        QVERIFY(BLGetReadPosition(h, &position));
        // Multiples of 97 up to 5917 give 62 positions and the last object, 5999, one more. The
        // check for more than 60 below thus also proves that the loop did not stop early.
        if (i % 97 == 0 || i == written.size() - 1)
            positions.emplace_back(i, position);
        QVERIFY(BLSkipObject(h, &base));
    }
    QVERIFY(positions.size() > 60);
    // Going backwards makes each seek return to data already passed, for which the reader has to
    // load earlier containers again.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        QVERIFY(BLSetReadPosition(h, &it->second));
        const std::vector<quint8> &expected = written[it->first];
        std::vector<quint8> o(expected.size());
        // A peek and then a read after the seek: both must see the same object, the peek without
        // using it up.
        QVERIFY(BLPeekObject(h, &base));
        QVERIFY(BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()), o.size()));
        QVERIFY2(o == expected, qPrintable(QString::number(it->first)));
    }
    // A position that no file can contain. The call must report failure instead of leaving it to
    // the next read.
    const BLReadPosition outside{~0ull, 0};
    QVERIFY(!BLSetReadPosition(h, &outside));
    QVERIFY(BLCloseHandle(h));
}

void BinLogTest::tornLastContainerEndsTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("objects");
    const auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    const QByteArray whole = fileHeader() + storedContainer(bytesOf(o) + bytesOf(o));
    const QByteArray next = storedContainer(bytesOf(o));
    // 82 of the container's 112 payload bytes are left, enough for the whole first object, yet
    // none is expected: a container that is not complete gives no objects at all.
    QTest::newRow("only container cut short") << whole.left(whole.size() - 30) << 0;
    QTest::newRow("cut in the last container") << whole + next.left(next.size() - 10) << 2;
    // Only 20 of the 32 header bytes are there, so the container's size can be known but not the
    // rest of its header.
    QTest::newRow("cut in the last container's header") << whole + next.left(20) << 2;
}

// What a writer killed in the middle of a write leaves: the objects of the
// whole containers, then the end, told apart from damage.
void BinLogTest::tornLastContainerEndsTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, objects);
    const QString path = m_dir.filePath(QStringLiteral("torn.blf"));
    QVERIFY(writeFile(path, file));
    QString error;
    const auto read = readObjects(path, &error);
    QCOMPARE(int(read.size()), objects);
    QCOMPARE(error, QString());
    // readObjects has closed its own handle, and how a file ended is asked per handle, so the file
    // is read to its end once more.
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    QVERIFY(h != blInvalidHandle());
    BLObjectHeaderBase base{};
    while (BLPeekObject(h, &base) && BLSkipObject(h, &base)) {
    }
    // Asked only after the loop has reached the end: the error text is empty for a torn file as
    // for a whole one, and this call is what tells them apart.
    QVERIFY(BLEndsTorn(h));
    QVERIFY(BLCloseHandle(h));
}

void BinLogTest::damagedFilesFailCleanly()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, opens);
    QFETCH(int, objectsBeforeFailure);
    const QString path = m_dir.filePath(QStringLiteral("damaged.blf"));
    QVERIFY(writeFile(path, file));
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    QCOMPARE(h != blInvalidHandle(), opens);
    // Rows that must not open end here; there is no handle to close.
    if (!opens)
        return;
    QString error;
    // This reads through a second handle while h stays open at the start of the file, so h still
    // has its objects ahead of it below.
    const auto read = readObjects(path, &error);
    QCOMPARE(int(read.size()), objectsBeforeFailure);
    QVERIFY2(!error.isEmpty(), "damage must be told, not taken for the end");
    // The failure stays: further calls fail too.
    BLObjectHeaderBase base{};
    std::vector<quint8> o(56);
    // Brings h to the damage in its own right. After that the calls below must fail by themselves,
    // without skipping over the bad object to find a later one.
    while (BLPeekObject(h, &base) && BLSkipObject(h, &base)) {
    }
    QVERIFY(!BLPeekObject(h, &base));
    QVERIFY(!BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()), o.size()));
    QVERIFY(!BLSkipObject(h, &base));
    QVERIFY(BLCloseHandle(h));
}

void BinLogTest::theHeaderTellsAnEndFromACut_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("objects");
    QTest::addColumn<bool>("cutShort");   // read from the first object
    QTest::addColumn<bool>("fewerBytes"); // also told when read from a position
    const auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1, 1);
    // An object that takes a byte of padding in its container.
    const auto odd = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 55, 2, 2);
    // The first container takes 32 + 112 = 144 bytes without padding, the last 143 + 3 = 146. With
    // the header the whole file is 434 bytes.
    const QByteArray first = storedContainer(bytesOf(o) + bytesOf(o));
    const QByteArray last = storedContainer(bytesOf(o) + bytesOf(odd));
    QCOMPARE(last.size(), 32 + 111 + 3); // padded in the file
    const QByteArray body = first + last;
    // The header a finished writer leaves: the file's size and its objects.
    const auto finished = [](const QByteArray &objects, qint64 size, int count) {
        QByteArray h = fileHeader();
        // File size at offset 16 and object count at 32, the two records the reader can hold
        // against what it finds. Both are passed in so that a row can make them disagree with the
        // file.
        setLe(h, 16, quint64(size), 8);
        setLe(h, 32, quint32(count), 4);
        return h + objects;
    };
    const QByteArray whole = finished(body, kFileHeader + body.size(), 4);
    QTest::newRow("whole file") << whole << 4 << false << false;
    QTest::newRow("cut right after the header")
        << whole.left(int(kFileHeader)) << 0 << true << true;
    // 288 bytes are left and each container in them is complete. Nothing but the header's 434
    // shows that something is gone.
    QTest::newRow("cut at the end of a container")
        << whole.left(int(kFileHeader) + first.size()) << 2 << true << true;
    QTest::newRow("cut inside the last container") << whole.left(whole.size() - 20) << 2 << true
                                                   << true;
    // Just one byte of padding is lost, so the 4 objects are all read, but 433 bytes against 434
    // still make it a file cut short.
    QTest::newRow("cut in the padding after the last container")
        << whole.left(whole.size() - 1) << 4 << true << true;
    // An object that goes on in the next container: the cut leaves its front.
    const QByteArray stream = bytesOf(o) + bytesOf(o) + bytesOf(o);
    // The cut at 80 leaves the first object and 24 bytes of the second in the first container.
    const QByteArray split = storedContainer(stream.left(80)) + storedContainer(stream.mid(80));
    const QByteArray splitWhole = finished(split, kFileHeader + split.size(), 3);
    QTest::newRow("cut after a container that ends inside an object")
        << splitWhole.left(int(kFileHeader) + storedContainer(stream.left(80)).size()) << 1
        << true << true;
    // The size is right and only the count is too high. That can be noticed only when reading
    // began at the first object, hence true and then false.
    QTest::newRow("header counts more objects than the file holds")
        << finished(body, kFileHeader + body.size(), 5) << 4 << true << false;
    // A writer killed before it finished: the header's counts are 0, and
    // the file ends where its objects do, whatever the cut.
    const QByteArray killed = fileHeader() + body;
    QTest::newRow("killed writer, torn last container")
        << killed.left(killed.size() - 20) << 2 << false << false;
    QTest::newRow("killed writer, at the end of a container")
        << killed.left(int(kFileHeader) + first.size()) << 2 << false << false;
    QTest::newRow("killed writer, after a container that ends inside an object")
        << (fileHeader() + storedContainer(stream.left(80))) << 1 << false << false;
    // Flushed (the header counting the first container), then killed
    // while the next one was written.
    QTest::newRow("killed writer, after a flush")
        << finished(body, kFileHeader + first.size(), 2).left(whole.size() - 20) << 2 << false
        << false;
}

// Where the objects end is the end of the file when the header records no
// more than was found, and a file cut short, told as damage, when it
// records more: its size, or (read from the first object) its objects.
void BinLogTest::theHeaderTellsAnEndFromACut()
{
    QFETCH(QByteArray, file);
    QFETCH(int, objects);
    QFETCH(bool, cutShort);
    QFETCH(bool, fewerBytes);
    const QString path = m_dir.filePath(QStringLiteral("cut.blf"));
    QVERIFY(writeFile(path, file));
    QString error;
    const auto read = readObjects(path, &error);
    QCOMPARE(int(read.size()), objects);
    // Damage is told exactly in the rows marked as cut short. A header that records less than the
    // file holds is no damage: after a flush it may say 288 bytes and 2 objects while a torn
    // container follows.
    QCOMPARE(!error.isEmpty(), cutShort);
    if (cutShort)
        QVERIFY2(error.contains(QLatin1String("cut short")), qPrintable(error));

    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    QVERIFY(h != blInvalidHandle());
    BLObjectHeaderBase base{};
    BLReadPosition start{};
    // False where the file gives no object, as when it is cut right after the header; the part
    // that reads from a position is then left out. The peek does not advance, so start is the
    // first object.
    const bool any = BLPeekObject(h, &base) && BLGetReadPosition(h, &start);
    while (BLPeekObject(h, &base) && BLSkipObject(h, &base)) {
    }
    QCOMPARE(BLEndsCutShort(h) != 0, cutShort);
    // From a position the objects before it are not counted: the size
    // alone tells the cut.
    if (any) {
        // The seek has to lift a failure told earlier as well as the object count. In the row
        // whose header counts 5 objects, the first pass ends as cut short and the second must end
        // with an empty error text.
        QVERIFY(BLSetReadPosition(h, &start));
        int again = 0;
        while (BLPeekObject(h, &base) && BLSkipObject(h, &base))
            ++again;
        QCOMPARE(again, objects);
        QCOMPARE(BLEndsCutShort(h) != 0, fewerBytes);
        QCOMPARE(QByteArray(BLGetLastErrorText(h)).isEmpty(), !fewerBytes);
    }
    QVERIFY(BLCloseHandle(h));
}

void BinLogTest::refusedCalls()
{
    const QString path = m_dir.filePath(QStringLiteral("refused.blf"));
    // A handle either reads or writes; asking for both is refused.
    QVERIFY(BLCreateFile(path, BL_GENERIC_READ | BL_GENERIC_WRITE) == blInvalidHandle());
    QVERIFY(BLCreateFile(m_dir.filePath(QStringLiteral("missing/x.blf")), BL_GENERIC_WRITE)
            == blInvalidHandle());
    QVERIFY(BLCreateFile(m_dir.filePath(QStringLiteral("absent.blf")), BL_GENERIC_READ)
            == blInvalidHandle());

    BLHANDLE w = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(w != blInvalidHandle());
    // 9 is the highest level that zlib knows, and 10 must not be accepted or lowered silently.
    QVERIFY(!BLSetWriteOptions(w, 10, 0));
    BLObjectHeaderBase base{};
    QVERIFY(!BLPeekObject(w, &base)); // a writer does not read
    auto bad = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 0, 0);
    bad[0] = 'X';
    QVERIFY(!BLWriteObject(w, header(bad)));
    auto inverted = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 0, 0);
    // The size field now says 8 while the header size field still says 32, an object smaller than
    // its own header.
    qToLittleEndian<quint32>(8, inverted.data() + 8);
    QVERIFY(!BLWriteObject(w, header(inverted)));
    BLFileStatisticsEx s{};
    s.statisticsSize = 4;
    QVERIFY(!BLGetFileStatisticsEx(w, &s));
    // The refusals above must leave the writer usable, so closing it still succeeds.
    QVERIFY(BLCloseHandle(w));
    // Closed and foreign handles fail instead of reaching freed memory.
    QVERIFY(!BLCloseHandle(w));
    QVERIFY(!BLWriteObject(w, header(bad)));
    QVERIFY(!BLCloseHandle(blInvalidHandle()));
    // A number that BLCreateFile did not return. Following it as a pointer would crash, so the
    // call has to check it against the handles that are open.
    QVERIFY(!BLSetApplication(reinterpret_cast<BLHANDLE>(0x1234), 0, 1, 0, 0));
}

void BinLogTest::handlesStayTheirOwnFiles_data()
{
    QTest::addColumn<QString>("closing");
    // An empty string means that neither handle is closed before the final reads.
    QTest::newRow("two readers read in turn") << QString();
    QTest::newRow("the first closed by this thread") << QStringLiteral("here");
    QTest::newRow("the first closed by another thread") << QStringLiteral("there");
}

// Calls on one handle and then another, or on a handle closed meanwhile,
// reach the file of the handle named, or fail: never the file a call
// before reached.
void BinLogTest::handlesStayTheirOwnFiles()
{
    QFETCH(QString, closing);
    // The two objects differ in type, size and contents, so a read that reaches the wrong file
    // shows up in the size as well as in the bytes.
    std::vector<quint8> objects[2] = {makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, 1000, 0x10),
                                      makeObject(BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 144, 2000, 0x60)};
    BLHANDLE h[2];
    for (int i = 0; i < 2; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("own%1.blf").arg(i));
        QVERIFY(writeFile(path, fileHeader() + storedContainer(bytesOf(objects[i]) + bytesOf(objects[i]))));
        h[i] = BLCreateFile(path, BL_GENERIC_READ);
        QVERIFY(h[i] != blInvalidHandle());
    }
    BLObjectHeaderBase base{};
    std::vector<quint8> o(512);
    auto *object = reinterpret_cast<BLObjectHeaderBase *>(o.data());
    // The order switches from one handle to the other and back. Afterwards the first file has both
    // its objects read, and the second has one left for the check at the end.
    for (int i : {0, 1, 0}) {
        QVERIFY(BLPeekObject(h[i], &base));
        QCOMPARE(base.objectSize, quint32(objects[i].size()));
        QVERIFY(BLReadObjectSecure(h[i], object, objects[i].size()));
        QVERIFY(std::equal(objects[i].begin(), objects[i].end(), o.begin()));
    }
    if (closing == QLatin1String("here")) {
        QVERIFY(BLCloseHandle(h[0]));
    } else if (closing == QLatin1String("there")) {
        bool closed = false;
        // wait returns true only once the thread has finished, so closed is written before it is
        // read. The deadline of 60 seconds keeps a hanging close from blocking the test run.
        std::unique_ptr<QThread> other(QThread::create([&] { closed = BLCloseHandle(h[0]); }));
        other->start();
        QVERIFY(other->wait(60000));
        QVERIFY(closed);
    }
    if (closing.isEmpty()) {
        QVERIFY(!BLPeekObject(h[0], &base)); // its two objects are read
    } else {
        QVERIFY(!BLPeekObject(h[0], &base));
        QVERIFY(!BLReadObjectSecure(h[0], object, o.size()));
        QVERIFY(!BLSkipObject(h[0], &base));
        // The text for a closed handle is fixed and says nothing about the other file, which is
        // still open.
        QCOMPARE(QByteArray(BLGetLastErrorText(h[0])), QByteArray("not an open BLF handle"));
        QVERIFY(!BLCloseHandle(h[0]));
    }
    // The second file must go on with its second object, whatever happened to the first handle.
    QVERIFY(BLPeekObject(h[1], &base));
    QVERIFY(BLReadObjectSecure(h[1], object, objects[1].size()));
    QVERIFY(std::equal(objects[1].begin(), objects[1].end(), o.begin()));
    // In the other rows the first handle is closed already, and a second close would fail.
    if (closing.isEmpty())
        QVERIFY(BLCloseHandle(h[0]));
    QVERIFY(BLCloseHandle(h[1]));
}

void BinLogTest::nameReachesFileSystemAsItsBytes()
{
    const QString name = m_dir.filePath(QStringLiteral("Messung_Prüfstand_测试.blf"));
    BLHANDLE h = BLCreateFile(name, BL_GENERIC_WRITE);
    QVERIFY(h != blInvalidHandle());
    QVERIFY(BLCloseHandle(h));
    // Qt looks the file up under the same QString. It is found only if the library encodes the
    // umlaut and the Chinese characters as Qt does.
    QVERIFY(QFile::exists(name));
    BLHANDLE r = BLCreateFile(name, BL_GENERIC_READ);
    QVERIFY(r != blInvalidHandle());
    QVERIFY(BLCloseHandle(r));
}

void BinLogTest::readsFilesPythonCanWrites_data()
{
    QTest::addColumn<int>("compression");
    QTest::newRow("stored") << 0;
    QTest::newRow("compressed") << 6;
}

void BinLogTest::readsFilesPythonCanWrites()
{
    QFETCH(int, compression);
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString path = m_dir.filePath(QStringLiteral("python%1.blf").arg(compression));
    // 3000 frames fill more than one container of 128 KiB.
    const QString script = QStringLiteral(
        "import can, sys\n"
        "w = can.BLFWriter(sys.argv[1], compression_level=int(sys.argv[2]))\n"
        "for i in range(3000):\n"
        "    w.on_message_received(can.Message(timestamp=100.0 + i / 1000.0,"
        " arbitration_id=0x100 + i % 50, is_extended_id=(i % 3 == 0),"
        " data=bytes([(i + k) % 256 for k in range(i % 9)]), channel=i % 2))\n"
        "w.stop()\n");
    QString error;
    // The two arguments arrive as sys.argv[1] and sys.argv[2]. An empty error afterwards means
    // that the script ran, and only then is the file worth reading.
    PeerTools::runPython(python, script, {path, QString::number(compression)}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const auto objects = readObjects(path, &error);
    QCOMPARE(error, QString());
    QCOMPARE(objects.size(), std::size_t(3000));
    // The expected values repeat the formulas of the script. In the object the channel is at
    // offset 32, the data length at 35, the identifier at 36 and the data from 40 on.
    for (int i = 0; i < 3000; ++i) {
        const std::vector<quint8> &o = objects[std::size_t(i)];
        QCOMPARE(qFromLittleEndian<quint32>(o.data() + 12), quint32(BL_OBJ_TYPE_CAN_MESSAGE));
        // The top bit marks an extended identifier and the lower 29 bits are the number itself,
        // here 0x100 to 0x131, so the two are checked apart.
        const quint32 id = qFromLittleEndian<quint32>(o.data() + 36);
        QCOMPARE(id & 0x1FFFFFFF, quint32(0x100 + i % 50));
        QCOMPARE(bool(id & 0x80000000u), i % 3 == 0);
        QCOMPARE(int(o[35]), i % 9);
        // python-can counts channels from 0, the file from 1.
        QCOMPARE(int(qFromLittleEndian<quint16>(o.data() + 32)), i % 2 + 1);
        // For i = 255 the length is 255 % 9 = 3 and the bytes are 255, 0 and 1, which takes the
        // wrap at 256 along.
        for (int k = 0; k < i % 9; ++k)
            QCOMPARE(int(o[std::size_t(40 + k)]), (i + k) % 256);
    }
}

void BinLogTest::headerEndIsTheLastFrame_data()
{
    // The measurement's start as the writer was told it, against the PC
    // clock at closing; the frames' times after the start.
    QTest::addColumn<qint64>("startFromNowMs");
    QTest::addColumn<QList<qint64>>("framesMs");
    QTest::newRow("clock as it was") << qint64(-2000) << QList<qint64>{0, 500, 1999};
    // The start lies 3,593.7 s in the future: the clock was set back an hour after 6.3 s of
    // logging. An end taken from the clock at closing would come before the start.
    QTest::newRow("clock set back 1 h while logging")
        << qint64(3600000 - 6300) << QList<qint64>{0, 100, 6300};
    QTest::newRow("clock set forward 1 h while logging")
        << qint64(-3600000 - 6300) << QList<qint64>{0, 3000, 6300};
    // The frame written last is at 7100 ms, but the latest one is at 7250 ms, and that one sets
    // the end.
    QTest::newRow("frames written out of order") << qint64(-3600000) << QList<qint64>{0, 7250, 7100};
    // 90,061,001 ms are 25 h 1 min 1.001 s, so the end needs its date carried over as well as its
    // time.
    QTest::newRow("past midnight") << qint64(-86400000) << QList<qint64>{0, 90061001};
    QTest::newRow("no frame") << qint64(-3600000) << QList<qint64>{};
}

// The header dates the file's end as start plus its last frame's time, on
// the file's own time line: a clock set meanwhile moves neither end. Read
// by our reader and, where installed, by python-can.
void BinLogTest::headerEndIsTheLastFrame()
{
    QFETCH(qint64, startFromNowMs);
    QFETCH(QList<qint64>, framesMs);
    const QString path = m_dir.filePath(QStringLiteral("end%1.blf").arg(QTest::currentDataTag()));
    const QDateTime start = QDateTime::currentDateTime().addMSecs(startFromNowMs);
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(h != blInvalidHandle());
    const BLSystemTime startTime = systemTimeOf(start);
    // Set before the first object, so the frames' times are counted from this start and not from
    // the moment the file was created.
    QVERIFY(BLSetMeasurementStartTime(h, &startTime));
    qint64 lastMs = 0;
    for (qint64 ms : framesMs) {
        auto o = makeObject(BL_OBJ_TYPE_CAN_MESSAGE, 56, quint64(ms) * 1000000, 1);
        QVERIFY(BLWriteObject(h, header(o)));
        // The maximum rather than the last value, for frames out of order. Without a frame it
        // stays 0, and the end must then equal the start.
        lastMs = qMax(lastMs, ms);
    }
    QVERIFY(BLCloseHandle(h));

    BLHANDLE r = BLCreateFile(path, BL_GENERIC_READ);
    QVERIFY(r != blInvalidHandle());
    BLFileStatisticsEx s{};
    s.statisticsSize = sizeof s;
    QVERIFY(BLGetFileStatisticsEx(r, &s));
    QVERIFY(BLCloseHandle(r));
    const QDateTime readStart = dateTimeOf(s.measurementStartTime);
    const QDateTime readEnd = dateTimeOf(s.lastObjectTime);
    // Equal to the millisecond, since that is the finest step of both currentDateTime and the
    // header's time fields.
    QCOMPARE(readStart, start);
    QCOMPARE(readStart.msecsTo(readEnd), lastMs);

    const QString python = PeerTools::pythonWithCan();
    // The checks through our own reader are done by this point, so a skip here leaves out only the
    // comparison with python-can.
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    // python-can gives both times as seconds in floating point. The difference is rounded to whole
    // milliseconds, as cutting it off could lose one.
    const char *script = R"(
import can, sys
reader = can.BLFReader(sys.argv[1])
print(round((reader.stop_timestamp - reader.start_timestamp) * 1000))
)";
    QString error;
    const QByteArray out = PeerTools::runPython(python, QString::fromLatin1(script), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(out.trimmed().toLongLong(), lastMs);
}

CORVANE_TEST_CLASS(BinLogTest);
#include "tst_binlog.moc"
