/*
 * Loads log files through a LogViewDataSource and checks the frames, page counts, progress and
 * failures it hands to its sink. A test writes an ASC, CSV, BIN or BLF log into a temporary
 * directory, points the source at it with loadFile and compares what a RecordingSink collected.
 * The first page arrives during loadFile, but news of the index arrives in waitForIndex, so entry
 * and page counts are checked after that call. Frames pile up in the sink from page to page, so a
 * test clears them before it checks another page alone.
 */
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/binlogwriter.h>
#include <logging/blfobjects.h>
#include <logging/replayfilter.h>
#include <logging/logviewdatasource.h>
#include <logging/logviewmodel.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <binlog.h>

#include <vector>

using namespace LogTest;

namespace {

// Keeps what the source reports so that a test can compare it afterwards. Nothing is reset between
// loads: frames, failures and progress values go on growing until the test clears them.
struct RecordingSink : LogViewSink
{
    void appendFrame(XFrameData &frame) override { frames.append(frame); }
    void setPageCount(int count) override { pageCount = count; }
    // Sorts the values by their text: those under "Parsing..." go to parsing, which the index
    // progress test reads alone, and those under another text go to loading. If the source worded
    // it differently, parsing would stay empty and that test would fail.
    void parseProgress(const QString &text, int value) override
    {
        (text == QLatin1String("Parsing...") ? parsing : loading).append(value);
    }
    void parseFinished() override { ++indexed; }
    void loadFailed(const QString &text) override { failures.append(text); }

    QList<XFrameData> frames;
    // -1 tells a source that never reported a count from one that reported 0, which is what an
    // empty file must give.
    int pageCount = -1;
    int indexed = 0;
    QList<int> parsing;
    QList<int> loading;
    QStringList failures;
};

// Entry i becomes a CAN line at i milliseconds. For i = 1234 the time is 1.234, the identifier
// 0x100 + 1234 = 5d2 and the data byte 1234 % 256 = d2. The identifier repeats after 0x500 entries
// and stays within 0x100 to 0x5ff, so it fits a standard 11-bit identifier; the time is what tells
// entries apart.
QByteArray ascLine(int i)
{
    return QStringLiteral("   %1.%2 1  %3  Rx   d 1 %4\n")
        .arg(i / 1000)
        .arg(i % 1000, 3, 10, QLatin1Char('0'))
        .arg(0x100 + i % 0x500, 0, 16)
        .arg(i % 256, 2, 16, QLatin1Char('0'))
        .toLatin1();
}

// A BIN record: time, length, header byte, identifier, data, status.
QByteArray binRecord(quint32 time, quint8 header, const QByteArray &id, const QByteArray &data)
{
    QByteArray r;
    // The time goes out with its highest byte first; the cast keeps the low eight bits of each
    // shifted value.
    for (int s = 24; s >= 0; s -= 8)
        r.append(char(time >> s));
    // The length covers header byte, identifier, data and status, but neither the time nor itself:
    // a two-byte identifier with one data byte gives 2 + 1 + 2 = 5. It is a single byte, so
    // identifier and data together may take at most 253 bytes.
    r.append(char(id.size() + data.size() + 2));
    r.append(char(header));
    r.append(id);
    r.append(data);
    r.append('\0');
    return r;
}

// A BLF object with a version-1 header; a CAN message when type is 1.
std::vector<quint8> blfObject(quint32 type, quint64 timeNs)
{
    // 32 bytes of header and 16 of message. Fields left unwritten stay zero, and so do the data
    // bytes from offset 40 on. The numbers are stored little-endian whatever the host's byte
    // order.
    const quint32 size = 48;
    std::vector<quint8> o(size, 0);
    qToLittleEndian<quint32>(BL_OBJ_SIGNATURE, o.data());
    qToLittleEndian<quint16>(32, o.data() + 4);
    qToLittleEndian<quint16>(1, o.data() + 6);
    qToLittleEndian<quint32>(size, o.data() + 8);
    qToLittleEndian<quint32>(type, o.data() + 12);
    qToLittleEndian<quint32>(BL_OBJ_FLAG_TIME_ONE_NANS, o.data() + 16);
    qToLittleEndian<quint64>(timeNs, o.data() + 24);
    qToLittleEndian<quint16>(1, o.data() + 32); // channel 1
    o[35] = 1;                                  // one data byte
    qToLittleEndian<quint32>(0x123, o.data() + 36);
    return o;
}

// One FlexRay object of a BLF log: the PDU view of a frame ('v'), the
// frame itself ('f'), in slot, cycle and time.
struct FlexRayObject
{
    char kind;
    quint16 slot;
    quint8 cycle;
    QString time;
};

// Writes the objects in the order given, since that order is what decides whether a view and a
// frame belong together. It returns void because QVERIFY leaves its function with a plain return.
void writeFlexRayBlf(BLHANDLE h, const QList<FlexRayObject> &objects)
{
    for (const FlexRayObject &o : objects) {
        // The buffer is handed on as a BLObjectHeaderBase pointer, so it is aligned for the 64-bit
        // fields such an object may hold; a plain byte array promises no alignment.
        alignas(8) quint8 buffer[BlfObjects::FlexRaySize];
        // The payload is made from the slot number, so a reader's frame can be checked against its
        // own slot without keeping the written records.
        const FrameDataPtr record =
            LogTest::flexRay(o.slot, o.cycle, 1, LogTest::bytes(o.slot, 4), o.time);
        QVERIFY(BlfObjects::fillFlexRay(buffer, *record,
                                        o.kind == 'v' ? BlfObjects::FlexRayPduFlags
                                                      : BlfObjects::FlexRayMessageFlags));
        QVERIFY(BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(buffer)));
    }
}

// Keeps order and repeats, so comparing the result with an expected list also reveals a frame
// shown twice or out of turn.
QList<int> slotsOf(const QList<XFrameData> &frames)
{
    QList<int> ids;
    for (const XFrameData &frame : frames)
        ids << int(frame.slotId());
    return ids;
}

} // namespace

// Lets the list be a column type for addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand at global scope, after the type is complete.
Q_DECLARE_METATYPE(QList<FlexRayObject>)

class LogViewDataSourceTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row; a failure here keeps that
    // test from running.
    void init() { QVERIFY(m_dir.isValid()); }

    void textPagesHoldEachLineOnce_data();
    void textPagesHoldEachLineOnce();
    void longLinesCountAsSeveralEntries();
    void binPagesSkipUnknownBuses();
    void binRecordsAsTheyStand_data();
    void binRecordsAsTheyStand();
    void readersBySuffixAndInterface_data();
    void readersBySuffixAndInterface();
    void framesLeftOutAreCountedByInterface_data();
    void framesLeftOutAreCountedByInterface();
    void indexProgressIsTheShareRead_data();
    void indexProgressIsTheShareRead();
    void blfPagesCoverCountedObjects();
    void flexRayBlfFramesAreReadOnce_data();
    void flexRayBlfFramesAreReadOnce();
    void flexRayViewAtAPageEndShowsOnce();
    void pageAheadOfTheIndex_data();
    void pageAheadOfTheIndex();
    void tornLastBlfContainerShowsTheWholeOnes();
    void fileThatEndsWhileReadIsToldAsDamaged_data();
    void fileThatEndsWhileReadIsToldAsDamaged();

private:
    // Replaces a file of the same name, so data rows can reuse one. The QFile closes on return,
    // which puts the bytes on disk before a source opens the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // A log of that many CAN frames, entry i at i ms, in the format of
    // name's suffix (ASC, BIN or BLF).
    QString writeFrames(const QString &name, int entries)
    {
        const QString path = m_dir.filePath(name);
        if (name.endsWith(QLatin1String("asc"))) {
            QByteArray text;
            for (int i = 0; i < entries; ++i)
                text += ascLine(i);
            return write(name, text);
        }
        if (name.endsWith(QLatin1String("bin"))) {
            QByteArray bytes;
            for (int i = 0; i < entries; ++i)
                bytes += binRecord(quint32(i), 0x10, QByteArray::fromHex("0123"), "\x01");
            return write(name, bytes);
        }
        // Any suffix other than lower-case asc or bin ends up here. An empty path reports that the
        // file could not be created or closed, and callers check for it before loading.
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
        if (h == blInvalidHandle())
            return QString();
        for (int i = 0; i < entries; ++i) {
            // BLF times are in nanoseconds here, so i * 1000000 is i ms; the multiplication is
            // done in 64 bits because 32 would overflow from entry 4295 on.
            std::vector<quint8> o = blfObject(BL_OBJ_TYPE_CAN_MESSAGE, quint64(i) * 1000000);
            BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()));
        }
        return BLCloseHandle(h) ? path : QString();
    }

    // One directory for the whole test object, removed with it; tests therefore use different file
    // names or overwrite what an earlier one left.
    QTemporaryDir m_dir;
};

void LogViewDataSourceTest::textPagesHoldEachLineOnce_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("lastPageFrames");
    // A page holds 64000 entries. Exactly that many must not open an empty second page, one more
    // must open a page of a single frame, and an empty file has no page at all.
    QTest::newRow("onePageFull") << 64000 << 1 << 64000;
    QTest::newRow("oneLineOver") << 64001 << 2 << 1;
    QTest::newRow("empty") << 0 << 0 << 0;
}

void LogViewDataSourceTest::textPagesHoldEachLineOnce()
{
    QFETCH(int, lines);
    QFETCH(int, pages);
    QFETCH(int, lastPageFrames);
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += ascLine(i);
    const QString path = write(QStringLiteral("pages.asc"), text);
    // The sink is declared before the source and so destroyed after it, because the source goes on
    // calling it for as long as pages are loaded.
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    // The spy has to exist before loadFile, which already emits loadFinished for the first page.
    QSignalSpy loaded(&source, &LogViewDataSource::loadFinished);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(sink.indexed, 1);
    QCOMPARE(sink.pageCount, pages);
    if (pages == 0)
        return;
    QCOMPARE(loaded.size(), 1);
    // The first page is full whenever there is a second one. For 64001 lines it holds 64000
    // frames, and page 1 then holds the one with time 64000.
    QCOMPARE(sink.frames.size(), pages == 1 ? lastPageFrames : 64000);
    sink.frames.clear();
    // With a single page this loads page 0 again, so the count of loadFinished rises to 2 in
    // either case.
    source.loadPage(pages - 1);
    QCOMPARE(sink.frames.size(), lastPageFrames);
    QCOMPARE(sink.frames.last().timestamp(), qint64(lines - 1));
    // A page beyond the file ends without a report.
    source.loadPage(pages + 1);
    QCOMPARE(loaded.size(), 2);
}

void LogViewDataSourceTest::longLinesCountAsSeveralEntries()
{
    // The long line is 2501 bytes with its newline, and 1023 + 1023 + 455 = 2501. The index counts
    // pieces of at most 1023 bytes, not newlines.
    const QString path = write(QStringLiteral("long.csv"), QByteArray(2500, 'x') + "\nshort\n");
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(source.entryCount(), 4); // 1023 + 1023 + 455 bytes, then "short"
}

void LogViewDataSourceTest::binPagesSkipUnknownBuses()
{
    QByteArray bytes;
    for (int i = 0; i < 2 * 64000; ++i) {
        // The unknown record sits just before the last frame of the first page. If the index
        // counted it, that page would stop at time 63998, the total would be 128001 and a third
        // page would appear.
        if (i == 64000 - 1)
            bytes += binRecord(1, 0x48, QByteArray::fromHex("0777"), "\x01"); // no such bus
        // The data is built with an explicit length because char(i) is zero for every 256th
        // record, and a string literal would end at that zero.
        bytes += binRecord(quint32(i), 0x10, QByteArray::fromHex("0123"), QByteArray(1, char(i)));
    }
    const QString path = write(QStringLiteral("pages.bin"), bytes);
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(source.entryCount(), 128000);
    QCOMPARE(sink.pageCount, 2);
    QCOMPARE(sink.frames.size(), 64000);
    QCOMPARE(sink.frames.last().timestamp(), qint64(63999));
    sink.frames.clear();
    source.loadPage(1);
    QCOMPARE(sink.frames.size(), 64000);
    QCOMPARE(sink.frames.first().timestamp(), qint64(64000));
    for (const XFrameData &f : qAsConst(sink.frames))
        QVERIFY(f.id() != 0x777);
}

void LogViewDataSourceTest::binRecordsAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("tx");
    // 8 + 4 + 4 = 16 bytes stand before the record in the afterHeader row; the other rows start
    // with the record itself, and both kinds of file must be read.
    const QByteArray header = QByteArray("TALMOR.L") + QByteArray::fromHex("00000010") + QByteArray(4, '\0');
    // The four-byte identifier has its top bit set, and the frame must carry 0x123 without it.
    // Header byte 0x10 goes with two-byte identifiers in other tests, so that byte cannot be what
    // tells the width.
    QTest::newRow("wideIdentifier") << binRecord(5, 0x10, QByteArray::fromHex("80000123"), "\xAA")
                                    << quint32(0x123) << int(BusCan1) << false << false;
    // 0x12 differs from 0x10 only by 0x02, and the expected direction changes from received to
    // sent with it.
    QTest::newRow("narrowIdentifier") << binRecord(5, 0x12, QByteArray::fromHex("0123"), "\xAA")
                                      << quint32(0x123) << int(BusCan1) << false << true;
    QTest::newRow("canFdFirstChannel") << binRecord(5, 0x20, QByteArray::fromHex("0123"), "\xAA")
                                       << quint32(0x123) << int(BusCan1) << true << false;
    QTest::newRow("afterHeader") << header + binRecord(5, 0x18, QByteArray::fromHex("0456"), "\xAA")
                                 << quint32(0x456) << int(BusCan2) << false << false;
}

void LogViewDataSourceTest::binRecordsAsTheyStand()
{
    QFETCH(QByteArray, file);
    QFETCH(quint32, id);
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(bool, tx);
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    // The index is not awaited: the single record is on the first page, which loadFile delivers
    // before it returns.
    source.loadFile(write(QStringLiteral("one.bin"), file));
    QCOMPARE(sink.frames.size(), 1);
    const XFrameData &f = sink.frames.first();
    QCOMPARE(f.id(), id);
    QCOMPARE(f.busId(), bus);
    QCOMPARE(f.isFd(), fd);
    QCOMPARE(f.isTx(), tx);
    QCOMPARE(f.data(), QByteArray("\xAA"));
    QCOMPARE(f.timestamp(), qint64(5));
}

void LogViewDataSourceTest::readersBySuffixAndInterface_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interface");
    // -1 stands for a load that fails, where the format is not compared.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QString>("failure");
    QTest::newRow("ascOnCan") << "a.asc" << 0 << int(AscCan) << true << QString();
    QTest::newRow("upperCaseSuffix") << "b.ASC" << 1 << int(AscCan) << true << QString();
    QTest::newRow("mixedCaseSuffix") << "c.Asc" << 2 << int(AscCan) << true << QString();
    QTest::newRow("ascOnFlexRay") << "d.asc" << 4 << int(AscFlexRay) << true << QString();
    QTest::newRow("csv") << "e.csv" << 0 << int(Csv) << true << QString();
    // What cannot be shown is told, not left waiting.
    QTest::newRow("unsupported") << "f.txt" << 0 << -1 << false << "not a log the viewer reads";
    QTest::newRow("missingFile") << "@missing.asc" << 0 << -1 << false << "does not exist";
    QTest::newRow("missingBlf") << "@missing.blf" << 0 << -1 << false << "does not exist";
    QTest::newRow("notABlf") << "g.blf" << 0 << -1 << false << "as a BLF log";
}

void LogViewDataSourceTest::readersBySuffixAndInterface()
{
    QFETCH(QString, name);
    QFETCH(int, interface);
    QFETCH(int, format);
    QFETCH(bool, indexed);
    QFETCH(QString, failure);
    // A leading @ marks a file that must not exist: the mark is cut off and nothing is written.
    // The other rows get one ASC line, whatever their suffix.
    const QString path = name.startsWith(QLatin1Char('@')) ? m_dir.filePath(name.mid(1))
                                                           : write(name, ascLine(1));
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(interface);
    QSignalSpy loaded(&source, &LogViewDataSource::loadFinished);
    source.loadFile(path);
    // Has to succeed for failed loads too, so a failure must leave no index pending.
    QVERIFY(source.waitForIndex());
    QCOMPARE(sink.indexed, indexed ? 1 : 0);
    QCOMPARE(loaded.size(), indexed ? 1 : 0);
    // A failed load reports exactly once and gives neither a finished index nor a loaded page.
    QCOMPARE(sink.failures.size(), failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QVERIFY2(sink.failures.first().contains(failure), qPrintable(sink.failures.first()));
    if (format >= 0)
        QCOMPARE(int(source.format()), format);
}

void LogViewDataSourceTest::framesLeftOutAreCountedByInterface_data()
{
    QTest::addColumn<int>("interface");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("details");
    QTest::newRow("can") << 0 << 2
                         << "Not shown: 1 frame of FlexRay 1, 1 frame of a channel without a bus "
                            "here, 1 error frame.";
    QTest::newRow("flexRay") << 4 << 1
                             << "Not shown: 1 frame of CAN 1, 1 frame of CAN 2, 1 frame of a "
                                "channel without a bus here, 1 error frame.";
}

// An ASC log of CAN 1, CAN 2, a third channel, an error frame and a FlexRay
// frame (its PDU line and its frame line): each reader shows its bus's
// frames and counts the others; some are shown, so no interface is named.
void LogViewDataSourceTest::framesLeftOutAreCountedByInterface()
{
    QFETCH(int, interface);
    QFETCH(int, shown);
    QFETCH(QString, details);
    const QString path =
        write("mixed.asc",
              "   1.000 1  100  Rx   d 1 01\n"
              "   1.001 2  101  Tx   d 1 02\n"
              "1.234 Fr PDU 0 0 1 1 1a 3 Rx 0 30002 0 0 0 x 2 2 0a 0b 0 0 0 0\n"
              "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0b 0 0 0\n"
              "   1.500 3  123  Rx   d 1 03\n"
              "   1.600 1  ErrorFrame\n");
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(interface);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(sink.frames.size(), shown);
    // The log holds five items, as the two FlexRay lines make one frame. On CAN 2 are shown and 1
    // + 1 + 1 left out; on FlexRay 1 is shown and 1 + 1 + 1 + 1 left out. The error frame is on
    // channel 1 but is counted as an error frame, not under CAN 1.
    QCOMPARE(source.leftOut().shown, qint64(shown));
    QCOMPARE(LogViewModel::leftOutText(source.leftOut()), details);
}

void LogViewDataSourceTest::indexProgressIsTheShareRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("asc") << "progress.asc";
    QTest::newRow("bin") << "progress.bin";
    QTest::newRow("blf") << "progress.blf";
}

// The index reports the share of the file read, rising to 100, and the
// pages it knows, growing to the file's count; BLF as the others.
void LogViewDataSourceTest::indexProgressIsTheShareRead()
{
    QFETCH(QString, name);
    // Three full pages and five entries more make four pages, the last one with times 192000 to
    // 192004.
    const int entries = 3 * 64000 + 5;
    const QString path = writeFrames(name, entries);
    QVERIFY(!path.isEmpty());
    // The base sink keeps only the latest page count; this one also keeps the history, which shows
    // whether the count ever fell while the index grew.
    struct CountingSink : RecordingSink
    {
        void setPageCount(int count) override
        {
            RecordingSink::setPageCount(count);
            counts << count;
        }
        QList<int> counts;
    } sink;
    LogViewDataSource source(&sink, nullptr);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QVERIFY(!sink.parsing.isEmpty());
    for (int i = 1; i < sink.parsing.size(); ++i)
        QVERIFY(sink.parsing.at(i) >= sink.parsing.at(i - 1));
    QCOMPARE(sink.parsing.last(), 100);
    for (int i = 1; i < sink.counts.size(); ++i)
        QVERIFY(sink.counts.at(i) >= sink.counts.at(i - 1));
    QCOMPARE(sink.counts.last(), 4);
    QCOMPARE(source.entryCount(), qint64(entries));
    // The last page is reached directly and holds the last entries.
    sink.frames.clear();
    source.loadPage(3);
    QCOMPARE(sink.frames.size(), 5);
    QCOMPARE(sink.frames.last().timestamp(), qint64(entries - 1));
}

void LogViewDataSourceTest::blfPagesCoverCountedObjects()
{
    // CAN and LIN messages in turn, and now and then an object of a kind
    // that is neither shown nor counted.
    const QString path = m_dir.filePath(QStringLiteral("pages.blf"));
    const int counted = 66000;
    {
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
        QVERIFY(h != blInvalidHandle());
        for (int i = 0; i < counted; ++i) {
            if (i % 1000 == 0) {
                // There are 66 of these, one before every thousandth message. Counting them would
                // give 66066 entries and move the start of the second page.
                std::vector<quint8> other = blfObject(65, 0);
                QVERIFY(BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(other.data())));
            }
            std::vector<quint8> o = blfObject(i % 2 ? BL_OBJ_TYPE_LIN_MESSAGE2 : BL_OBJ_TYPE_CAN_MESSAGE,
                                              quint64(i) * 1000000);
            QVERIFY(BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(o.data())));
        }
        // Closing completes the file, so it must happen before the source opens the path.
        QVERIFY(BLCloseHandle(h));
    }
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(0);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(int(source.format()), int(BlfCan));
    QCOMPARE(source.entryCount(), qint64(counted));
    QCOMPARE(sink.pageCount, 2);
    // LIN messages take up places on a page without being shown on a CAN interface. Entries 0 to
    // 63999 therefore give the 32000 even ones, the last at 63998, and entries 64000 to 65999 give
    // 1000.
    QCOMPARE(sink.frames.size(), 32000);
    QCOMPARE(sink.frames.last().timestamp(), qint64(63998));
    sink.frames.clear();
    source.loadPage(1);
    // The second page starts where the first ended: no frame twice.
    QCOMPARE(sink.frames.size(), 1000);
    QCOMPARE(sink.frames.first().timestamp(), qint64(64000));

    // The all-bus interface counts the file and loads no page.
    RecordingSink allBus;
    LogViewDataSource other(&allBus, nullptr);
    other.setInterfaceIndex(5);
    QSignalSpy loaded(&other, &LogViewDataSource::loadFinished);
    other.loadFile(path);
    QVERIFY(other.waitForIndex());
    QCOMPARE(allBus.pageCount, 2);
    QCOMPARE(loaded.size(), 0);
    QCOMPARE(allBus.failures.size(), 1);
}

void LogViewDataSourceTest::flexRayBlfFramesAreReadOnce_data()
{
    QTest::addColumn<QList<FlexRayObject>>("objects");
    QTest::addColumn<QList<int>>("slotIds"); // the frames read, in order
    const QString t1 = QStringLiteral("1.000");
    const QString t2 = QStringLiteral("1.005");
    const QString t3 = QStringLiteral("1.010");
    // A view followed directly by a frame of the same slot, cycle and time is one frame stored
    // twice and must be read once.
    QTest::newRow("ourWritersPairs")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'f', 0x1A, 5, t1}, {'v', 0x2B, 6, t2},
                                {'f', 0x2B, 6, t2}}
        << QList<int>{0x1A, 0x2B};
    // A writer that logs only the PDU view stores each frame once, flags
    // and all.
    QTest::newRow("singleViews")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'v', 0x2B, 6, t2}, {'v', 0x1A, 7, t3}}
        << QList<int>{0x1A, 0x2B, 0x1A};
    // Seven objects, five frames: slots 1A and 3C are pairs, 2B is a view with another view after
    // it, 4D is a frame without a view, and 5E is a view at the end of the log, which must not be
    // lost for want of a successor.
    QTest::newRow("mixOfPairsAndSingleViews")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'f', 0x1A, 5, t1}, {'v', 0x2B, 6, t1},
                                {'v', 0x3C, 6, t2}, {'f', 0x3C, 6, t2}, {'f', 0x4D, 6, t2},
                                {'v', 0x5E, 7, t3}}
        << QList<int>{0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // This row and the next two change one part of the match each: slot, then cycle, then time. A
    // single difference makes the view a frame of its own, so both objects are read.
    QTest::newRow("viewBeforeAnotherSlotsFrame")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'f', 0x2B, 5, t1}} << QList<int>{0x1A, 0x2B};
    QTest::newRow("viewBeforeTheNextCyclesFrame")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'f', 0x1A, 6, t1}} << QList<int>{0x1A, 0x1A};
    QTest::newRow("viewBeforeALaterFrame")
        << QList<FlexRayObject>{{'v', 0x1A, 5, t1}, {'f', 0x1A, 5, t2}} << QList<int>{0x1A, 0x1A};
}

// The replay reader and the viewer read the same frames from a FlexRay BLF
// log, whichever way its writer stored them.
void LogViewDataSourceTest::flexRayBlfFramesAreReadOnce()
{
    QFETCH(QList<FlexRayObject>, objects);
    QFETCH(QList<int>, slotIds);
    // The row's tag names the file, so each row has its own log.
    const QString path = m_dir.filePath(QStringLiteral("%1.blf").arg(QTest::currentDataTag()));
    {
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
        QVERIFY(h != blInvalidHandle());
        writeFlexRayBlf(h, objects);
        QVERIFY(BLCloseHandle(h));
    }

    // With exclude set and nothing listed, the filter is meant to hold nothing back, so a frame
    // absent from the result was dropped by the reader.
    ReplayFilter passAll;
    passAll.setExclude(true);
    passAll.setDirection(3);
    const QList<XFrameData> replayed =
        LogRead::readAll(LogRead::Blf, path, nullptr, &passAll, BusFlexRay1);
    QCOMPARE(slotsOf(replayed), slotIds);
    for (const XFrameData &frame : replayed)
        QCOMPARE(frame.data(), LogTest::bytes(int(frame.slotId()), 4));

    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(BusFlexRay1);
    source.loadFile(path);
    QCOMPARE(int(source.format()), int(BlfFlexRay));
    QCOMPARE(slotsOf(sink.frames), slotIds);
}

void LogViewDataSourceTest::flexRayViewAtAPageEndShowsOnce()
{
    // The page's last counted object is a view whose frame opens the next
    // page; a lone view follows.
    const QString path = m_dir.filePath(QStringLiteral("split.blf"));
    {
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
        QVERIFY(h != blInvalidHandle());
        // PageSize - 1 CAN messages leave one place on page 0, which the first view takes. Its
        // frame and the lone view go to page 1, and the total of PageSize + 2 makes two pages.
        for (int i = 0; i < LogViewDataSource::PageSize - 1; ++i) {
            std::vector<quint8> o = blfObject(BL_OBJ_TYPE_CAN_MESSAGE, quint64(i) * 1000);
            QVERIFY(BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(o.data())));
        }
        writeFlexRayBlf(h, {{'v', 0x1A, 5, QStringLiteral("70.000")},
                            {'f', 0x1A, 5, QStringLiteral("70.000")},
                            {'v', 0x2B, 6, QStringLiteral("70.005")}});
        QVERIFY(BLCloseHandle(h));
    }
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(BusFlexRay1);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(sink.pageCount, 2);
    // Page 0 must not show the view, because its frame comes first on page 1. As nothing was
    // shown, the sink needs no clearing, and the last comparison covers both pages together.
    QCOMPARE(sink.frames.size(), 0);
    source.loadPage(1);
    QCOMPARE(slotsOf(sink.frames), (QList<int>{0x1A, 0x2B}));
}

void LogViewDataSourceTest::pageAheadOfTheIndex_data()
{
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<int>("shownFirst"); // time of the first frame shown after
    QTest::addColumn<int>("shownFrames");
    // Page 3 starts at entry 192000 and holds the five left over. In the second row page 0 is
    // already known and loads at once, which must drop the waiting request for page 3.
    QTest::newRow("servedWhenTheIndexReachesIt") << QList<int>{3} << 3 * 64000 << 5;
    QTest::newRow("supersededByALaterRequest") << QList<int>{3, 0} << 0 << 64000;
}

// A page the index has not reached yet is shown when it does, unless the
// user asked for another page meanwhile: never both, mixed.
void LogViewDataSourceTest::pageAheadOfTheIndex()
{
    QFETCH(QList<int>, asked);
    QFETCH(int, shownFirst);
    QFETCH(int, shownFrames);
    const QString path = writeFrames(QStringLiteral("ahead.asc"), 3 * 64000 + 5);
    QVERIFY(!path.isEmpty());
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    QSignalSpy loaded(&source, &LogViewDataSource::loadFinished);
    // The index's news reaches the source through its events, which run
    // only in waitForIndex: no page but the first is known before.
    source.loadFile(path);
    QCOMPARE(loaded.size(), 1);
    sink.frames.clear();
    for (int page : asked)
        source.loadPage(page);
    QVERIFY(source.waitForIndex());
    // One load from loadFile and one from the requests. A third would mean that the superseded
    // page was shown as well.
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(sink.frames.size(), shownFrames);
    QCOMPARE(sink.frames.first().timestamp(), qint64(shownFirst));
}

void LogViewDataSourceTest::tornLastBlfContainerShowsTheWholeOnes()
{
    const QString path = m_dir.filePath(QStringLiteral("torn.blf"));
    // The helper returns how many entries lie in whole containers. Their times run from 0 to that
    // count less one, and the torn rest must neither be counted nor reported as a failure.
    const int whole = LogRead::writeTornBlf(path);
    QVERIFY(whole > 0);
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(source.entryCount(), qint64(whole));
    QCOMPARE(sink.frames.size(), whole);
    QCOMPARE(sink.frames.last().timestamp(), qint64(whole - 1));
    QCOMPARE(sink.failures, QStringList());
}

void LogViewDataSourceTest::fileThatEndsWhileReadIsToldAsDamaged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("asc") << "cut.asc";
    QTest::newRow("bin") << "cut.bin";
    QTest::newRow("blf") << "cut.blf";
}

// The file is cut short after it was indexed: the pages it no longer holds
// are told as damaged, never shown empty as if the log ended there.
void LogViewDataSourceTest::fileThatEndsWhileReadIsToldAsDamaged()
{
    QFETCH(QString, name);
    const QString path = writeFrames(name, 3 * 64000);
    QVERIFY(!path.isEmpty());
    RecordingSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.loadFile(path);
    QVERIFY(source.waitForIndex());
    QCOMPARE(source.pageCount(), qint64(3));
    {
        QFile file(path);
        // Half the file ends inside page 1, so page 0 is still whole and is not asked for. BIN
        // records here are 10 bytes each: 1920000 bytes become 960000, which is exactly 96000
        // records. The cut leaves no broken record behind, so only the count the index took
        // earlier shows that entries are gone.
        QVERIFY(file.resize(file.size() / 2));
    }
    for (int page : {1, 2}) {
        // Cleared for each page, so that both loads have to report the damage themselves.
        sink.failures.clear();
        source.loadPage(page);
        QCOMPARE(sink.failures.size(), 1);
        QVERIFY2(sink.failures.first().contains(QLatin1String("ended while it was read")),
                 qPrintable(sink.failures.first()));
    }
}

CORVANE_TEST_CLASS(LogViewDataSourceTest);
#include "tst_logviewdatasource.moc"
