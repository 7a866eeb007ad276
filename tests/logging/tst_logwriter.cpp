/*
 * Checks how the log writers name, rotate and open their files and how they report errors. The
 * rotation tests write records of known size, numbered by their identifiers, and read the finished
 * files back to see which record landed where. A writer holds a record until a later one makes it
 * due or the writer is closed, so its index and byte count lag behind the last write, and files
 * are read only after close() or the end of the writer's scope. WarningCounter watches the
 * writers' log category where a test expects a single warning.
 */
#include "filesizelimit.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

// Counts the warnings of the log writers while it lives.
class WarningCounter
{
public:
    WarningCounter()
    {
        // The counters are static because Qt's message handler is a plain function without an
        // object. A new counter resets them, so two must not live at once. The handler found here
        // is put back by the destructor.
        s_count = 0;
        s_last.clear();
        m_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }
    QString last() const { return s_last; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Other messages are dropped, not passed to the previous handler, so they do not appear in
        // the test's output while a counter lives.
        if (type == QtWarningMsg && qstrcmp(context.category, "corvane.logging.writer") == 0) {
            ++s_count;
            s_last = text;
        }
    }
    static int s_count;
    static QString s_last;
    QtMessageHandler m_previous;
};

int WarningCounter::s_count = 0;
QString WarningCounter::s_last;

// Each 8-byte classic record counts 15 towards the limit. A second apart:
// each makes the records before it due, the writers holding records for
// less than a second.
FrameDataPtr record15(int i)
{
    return can(quint32(0x100 + i), bytes(i, 8), QStringLiteral("%1.000").arg(i));
}

} // namespace

class LogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void ringWrapsAndReplaces();
    void limitWithoutRingRestartsTheOneFile();
    void ringWithoutLimitNeverRotates();
    void noFileBeforeTheFirstRecord();
    void blfNames_data();
    void blfNames();
    void failedOpenRetriesAndWarnsOnce();
    void fullDiskWarnsOnceWithFileAndReason_data();
    void fullDiskWarnsOnceWithFileAndReason();
    void limitsBeyond32Bits();
};

void LogWriterTest::fileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("sizeLimit");
    QTest::addColumn<uint>("maxCount");
    QTest::addColumn<QString>("name");
    // A size limit or a ring count is enough to bring in the index _0; with both at 0 the path is
    // used as it stands. The index goes before the last dot, and a path without a suffix ends in a
    // dot.
    QTest::newRow("no limits: the path") << "C:/logs/run.asc" << quint64(0) << 0u << "C:/logs/run.asc";
    QTest::newRow("size limit") << "C:/logs/run.asc" << quint64(1000) << 0u << "C:/logs/run_0.asc";
    QTest::newRow("ring only") << "/t/run.asc" << quint64(0) << 3u << "/t/run_0.asc";
    QTest::newRow("dots in the base name") << "/t/a.b.asc" << quint64(1) << 0u << "/t/a.b_0.asc";
    QTest::newRow("no suffix") << "/t/trace" << quint64(1) << 0u << "/t/trace_0.";
}

void LogWriterTest::fileNames()
{
    QFETCH(QString, path);
    QFETCH(quint64, sizeLimit);
    QFETCH(uint, maxCount);
    QFETCH(QString, name);
    LogWriter writer(path, sizeLimit, maxCount);
    QCOMPARE(writer.currentFileName(), name);
}

void LogWriterTest::ringWrapsAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ring.bin");
    // A ring count of 2 means three files, _0 to _2. With 15 per record and a limit of 30 a file
    // is full after its third: records 0 to 2, 3 to 5 and 6 to 8, then 9 to 11 in _0 again.
    BINLogWriter writer(path, 30, 2);
    // 15 and 30 stay in the file (equal is not beyond), 45 rotates; each
    // record is written when the next one comes.
    writer.write(record15(0).data());
    writer.write(record15(1).data());
    writer.write(record15(2).data());
    QCOMPARE(writer.index(), 0u);
    writer.write(record15(3).data());
    QCOMPARE(writer.index(), 1u);
    QCOMPARE(writer.byteCount(), quint64(0));
    QTest::ignoreMessage(QtDebugMsg, "file has reach max count");
    for (int i = 4; i < 10; ++i)
        writer.write(record15(i).data());
    QCOMPARE(writer.index(), 0u); // after _2 the ring starts again
    // _0 is replaced by the 10th record, not appended to.
    writer.write(record15(10).data());
    writer.write(record15(11).data());
    writer.close();
    // On disk a record takes 17 bytes, not the 15 counted, and bytes 6 and 7 of the first one hold
    // its identifier: 0109 is record 9.
    QCOMPARE(fileBytes(dir.filePath("ring_0.bin")).size(), 3 * 17);
    QCOMPARE(fileBytes(dir.filePath("ring_0.bin")).mid(6, 2), QByteArray::fromHex("0109"));
    QCOMPARE(fileBytes(dir.filePath("ring_1.bin")).mid(6, 2), QByteArray::fromHex("0103"));
    QCOMPARE(fileBytes(dir.filePath("ring_2.bin")).mid(6, 2), QByteArray::fromHex("0106"));
    QVERIFY(!QFile::exists(dir.filePath("ring_3.bin")));
    QVERIFY(!QFile::exists(path));
}

void LogWriterTest::limitWithoutRingRestartsTheOneFile()
{
    QTemporaryDir dir;
    // One record counts 15 and stays, two count 30 and go beyond 20. Without a ring the index
    // stays 0 and the same file is started afresh, so the earlier records are gone.
    BINLogWriter writer(dir.filePath("one.bin"), 20, 0);
    for (int i = 0; i < 5; ++i)
        writer.write(record15(i).data());
    writer.close();
    QCOMPARE(writer.index(), 0u);
    // Records 0+1 rotated, 2+3 rotated, 4 alone in the fresh file.
    const QByteArray file = fileBytes(dir.filePath("one_0.bin"));
    QCOMPARE(file.size(), 17);
    QCOMPARE(file.mid(6, 2), QByteArray::fromHex("0104"));
}

void LogWriterTest::ringWithoutLimitNeverRotates()
{
    QTemporaryDir dir;
    {
        // Limit 0 turns the size check off: 50 records count 750 and still stay in t_0.asc.
        CANASCLogWriter writer(dir.filePath("t.asc"), 0, 3);
        for (int i = 0; i < 50; ++i)
            writer.write(record15(i).data());
        QCOMPARE(writer.index(), 0u);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t_0.asc"});
}

void LogWriterTest::noFileBeforeTheFirstRecord()
{
    QTemporaryDir dir;
    {
        CANASCLogWriter asc(dir.filePath("a.asc"), 0, 0);
        BINLogWriter bin(dir.filePath("b.bin"), 10, 2);
        CANBlfLogWritter blf(dir.filePath("c.blf"), 0, 0);
        asc.close();
    }
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void LogWriterTest::blfNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("upper-case suffix") << "TRACE.BLF";
    // Reaches the file system as its own bytes, not through a code page.
    QTest::newRow("non-ASCII name") << QStringLiteral("Prüfstand_测试.blf");
}

void LogWriterTest::blfNames()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        CANBlfLogWritter writer(path, 0, 0);
        writer.write(record15(1).data());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    QCOMPARE(fileBytes(path).left(4), QByteArray("LOGG"));
    QCOMPARE(blfObjects(path).size(), std::size_t(1));
}

void LogWriterTest::failedOpenRetriesAndWarnsOnce()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("later");
    const QString path = folder + "/t.asc";
    WarningCounter warnings;
    CANASCLogWriter writer(path, 0, 0);
    // Record 0 becomes due when record 1 comes, and record 1 when record 2 comes: two failed
    // openings, one warning. Record 0 is lost and not written later.
    for (int i = 0; i < 3; ++i)
        writer.write(record15(i).data());
    QCOMPARE(warnings.count(), 1);
    QVERIFY(warnings.last().contains(path));
    QVERIFY(writer.errorString().contains(path));
    // The folder appears: the next record opens the file.
    QVERIFY(QDir().mkpath(folder));
    writer.write(record15(3).data());
    QVERIFY(writer.errorString().isEmpty());
    writer.close();
    const QByteArray text = fileBytes(path);
    QVERIFY(text.contains(" 103 "));
    QVERIFY(!text.contains(" 100 "));
}

void LogWriterTest::fullDiskWarnsOnceWithFileAndReason_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("asc") << "full.asc";
    QTest::newRow("bin") << "full.bin";
    QTest::newRow("blf") << "full.blf";
}

void LogWriterTest::fullDiskWarnsOnceWithFileAndReason()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    std::unique_ptr<LogWriter> writer;
    if (file.endsWith("asc"))
        writer.reset(new CANASCLogWriter(path, 0, 0));
    else if (file.endsWith("bin"))
        writer.reset(new BINLogWriter(path, 0, 0));
    else
        writer.reset(new CANBlfLogWritter(path, 0, 0));
    WarningCounter warnings;
    {
        // The limit also covers close(), which writes what is still held, and is lifted before the
        // checks. The payload alone is 12000 times 8 = 96000 bytes, above the 65536 allowed, and
        // the noise barely compresses, so the BLF row reaches the limit too.
        FileSizeLimit limit(64 * 1024);
        // Varied payloads, so that compressed containers stay large.
        FrameDataPtr r = record15(1);
        quint32 noise = 12345;
        for (int i = 0; i < 12000; ++i) {
            for (int k = 0; k < 8; ++k) {
                noise = noise * 1103515245u + 12345u;
                r->data[k] = char(noise >> 24);
            }
            r->frame->setData(r->data);
            writer->write(r.data());
        }
        writer->close();
    }
    QCOMPARE(warnings.count(), 1);
    QVERIFY2(warnings.last().contains(path), qPrintable(warnings.last()));
    QVERIFY(!writer->errorString().isEmpty());
}

void LogWriterTest::limitsBeyond32Bits()
{
    // 4 GiB and 2048 MB did not fit the old int and uint limits.
    QTemporaryDir dir;
    // 4 GiB is 4294967296, one more than 32 bits can hold. Cut to 32 bits it would be 0, no limit
    // at all, and the file would be named big.bin instead of big_0.bin. The cast comes before the
    // shift so that the shift itself runs in 64 bits.
    const quint64 fourGiB = quint64(4) << 30;
    BINLogWriter writer(dir.filePath("big.bin"), fourGiB, 0);
    QCOMPARE(writer.sizeLimit(), fourGiB);
    for (int i = 0; i < 10; ++i)
        writer.write(record15(i).data());
    writer.close();
    QCOMPARE(writer.index(), 0u);
    QCOMPARE(writer.byteCount(), quint64(150));
    QVERIFY(QFile::exists(dir.filePath("big_0.bin")));
}

CORVANE_TEST_CLASS(LogWriterTest);
#include "tst_logwriter.moc"
