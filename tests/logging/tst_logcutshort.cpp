// Logs whose last write was cut short, as a full disk leaves them: every
// reader reads the whole lines and records as they were written, leaves out
// the cut one and tells the user; no writer leaves a cut record behind.
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "replaytestrig.h"
#include "testregistry.h"

#include <logging/asclinerules.h>
#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/logtocsvconvertor.h>
#include <logging/logviewdatasource.h>
#include <logging/logviewmodel.h>
#include <logging/logviewwindow.h>
#include <logging/udslogwriter.h>

#include <diagnostics/udslogformat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace LogTest;

namespace {

enum LogKind { ClassicAsc, FdAsc, FdAscWithoutName, BinLog, BlfLog, FlexRayAsc, UdsLog };

// Three frames; the last one's bytes end as those of the log that was read
// back with "76 0A" for "76 AE".
QList<Frame> loggedFrames(int kind)
{
    const bool fd = kind == FdAsc || kind == FdAscWithoutName;
    QList<Frame> frames;
    for (int i = 0; i < 3; ++i) {
        Frame f;
        f.id = 0x101 + quint32(i);
        f.time = QString::number(1.0 + i * 0.01, 'f', 3);
        f.fd = fd && i > 0;
        f.data = QByteArray::fromHex(i < 2 ? "1122334455" : "4156 6F61 0376 AE");
        if (f.fd) {
            f.data = QByteArray(12 - f.data.size(), '\x10') + f.data;
            if (kind == FdAsc)
                f.name = QStringLiteral("EngineData");
        }
        frames << f;
    }
    return frames;
}

QString suffixOf(int kind)
{
    return kind == BinLog ? QStringLiteral("bin") : kind == BlfLog ? QStringLiteral("blf")
                                                                   : QStringLiteral("asc");
}

std::unique_ptr<LogWriter> writerFor(int kind, const QString &path)
{
    if (kind == BinLog)
        return std::make_unique<BINLogWriter>(path, 0, 0);
    if (kind == BlfLog)
        return std::make_unique<CANBlfLogWritter>(path, 0, 0);
    return std::make_unique<CANASCLogWriter>(path, 0, 0);
}

// The offset of the last BLF container, where a torn write begins.
qint64 lastBlfContainer(const QString &path)
{
    qint64 last = -1;
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    BLObjectHeaderBase header{};
    BLReadPosition position;
    while (BLPeekObject(h, &header) && BLGetReadPosition(h, &position)
           && BLSkipObject(h, &header))
        last = qint64(position.fileOffset);
    BLCloseHandle(h);
    return last;
}

// The log of loggedFrames as the disk held it just before its last record
// went to the file: where that record starts (for BLF, its container), and
// the whole file up to the end of that record. An ASC log that stopped on a
// full disk has no trailer.
struct WrittenLog
{
    QByteArray bytes;
    int lastStart = 0;
    int lastEnd = 0; // BLF: the container's end, before the file's padding
};

WrittenLog writeLog(int kind, const QString &path)
{
    const QList<Frame> frames = loggedFrames(kind);
    WrittenLog log;
    {
        auto writer = writerFor(kind, path);
        for (int i = 0; i + 1 < frames.size(); ++i)
            writer->write(record(frames[i]).data());
        writer->close();
    }
    const QByteArray before = fileBytes(path);
    {
        auto writer = writerFor(kind, path);
        for (const Frame &f : frames)
            writer->write(record(f).data());
        writer->close();
    }
    log.bytes = fileBytes(path);
    if (kind == BlfLog) {
        log.lastStart = int(lastBlfContainer(path));
        if (log.lastStart > 0)
            log.lastEnd = log.lastStart
                          + qFromLittleEndian<qint32>(log.bytes.constData() + log.lastStart + 8);
    } else if (kind == BinLog) {
        log.lastStart = log.bytes.startsWith(before) ? before.size() : -1;
        log.lastEnd = log.bytes.size();
    } else {
        log.bytes.chop(int(sizeof AscLineRules::trailer) - 1);
        log.lastStart = log.bytes.lastIndexOf('\n', log.bytes.size() - 2) + 1;
        log.lastEnd = log.bytes.size();
    }
    return log;
}

QString frameText(quint32 id, const QByteArray &data, bool fd)
{
    return QStringLiteral("%1%2 %3")
        .arg(id, 0, 16)
        .arg(fd ? QStringLiteral(" fd") : QString())
        .arg(QString::fromLatin1(data.toHex(' ')));
}

QStringList expectedFrames(int kind, int count)
{
    QStringList out;
    for (const Frame &f : loggedFrames(kind).mid(0, count))
        out << frameText(f.id, f.data, f.fd);
    return out;
}

QStringList readWithParser(int kind, const QString &path, QStringList *told)
{
    QList<XFrameData> frames;
    auto parser = LogRead::make(kind == BinLog   ? LogRead::Bin
                                : kind == BlfLog ? LogRead::Blf
                                                 : LogRead::Asc,
                                &frames, path);
    QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
    parser->setReadToEnd(true);
    parser->startParsing();
    for (const QList<QVariant> &call : failed)
        *told << call.at(1).toString();
    QStringList out;
    for (const XFrameData &f : frames)
        out << frameText(f.id(), f.data(), f.isFd());
    return out;
}

// The frames python-can reads of an ASC or BLF log.
QStringList readWithPythonCan(const QString &python, const QString &path, QString *error)
{
    const QByteArray json = PeerTools::runPython(
        python,
        QStringLiteral("import can, json, sys\n"
                       "name = sys.argv[1]\n"
                       "reader = can.ASCReader(name) if name.endswith('.asc') else"
                       " can.BLFReader(name)\n"
                       "print(json.dumps([[m.arbitration_id, m.is_fd, m.data.hex()]"
                       " for m in reader]))\n"),
        {path}, error);
    QStringList theirs;
    for (const QJsonValue &m : QJsonDocument::fromJson(json).array()) {
        const QJsonArray a = m.toArray();
        theirs << frameText(quint32(a[0].toInt()), QByteArray::fromHex(a[2].toString().toLatin1()),
                            a[1].toBool());
    }
    return theirs;
}

struct ViewerSink : LogViewSink
{
    void appendFrame(XFrameData &frame) override
    {
        frames << frameText(frame.id(), frame.data(), frame.isFd());
    }
    void setPageCount(int) override {}
    void parseProgress(const QString &, int) override {}
    void parseFinished() override {}
    void loadFailed(const QString &text) override { told << text; }
    void endsCutShort(const QString &text) override { told << text; }
    QStringList frames;
    QStringList told;
};

QStringList readWithViewer(const QString &path, QStringList *told)
{
    ViewerSink sink;
    {
        LogViewDataSource source(&sink, nullptr);
        source.setInterfaceIndex(BusCan1);
        source.loadFile(path);
        if (!source.waitForIndex())
            told->append(QStringLiteral("the index did not end"));
    }
    *told << sink.told;
    return sink.frames;
}

// The frame of the full-disk logs' record i, as the reader shows it.
Frame fullDiskFrame(int kind, int i)
{
    Frame f;
    f.id = 0x100 + quint32(i % 0x600);
    // The BLF log's records come within less than the time the writer
    // holds them: it writes them all at the end, its containers closed
    // by their size only and not by the clock, the same in every file.
    f.time = kind == BlfLog ? QString::number(1.0 + i * 0.00001, 'f', 5)
                            : QString::number(1.0 + i * 0.001, 'f', 3);
    f.data = bytes(i, 1 + i % 8);
    if (kind == FdAsc && i % 2 == 1) {
        static const int fdLengths[] = {12, 16, 20, 48};
        f.fd = true;
        f.data = bytes(i, fdLengths[i / 2 % 4]);
        f.name = QStringLiteral("EngineData");
    }
    return f;
}

FrameDataPtr fullDiskRecord(int kind, int i)
{
    const Frame f = fullDiskFrame(kind, i);
    FrameDataPtr out = kind == FlexRayAsc ? flexRay(quint16(1 + i % 60), quint8(i % 64), 3,
                                                    bytes(i, 2 + i % 30), f.time)
                                          : record(f);
    // The same header date in every file.
    out->timeLineStartMs = 1700000000000;
    return out;
}

UdsLogFormat udsRecord(int i)
{
    UdsLogFormat r;
    r.time = QDateTime::fromMSecsSinceEpoch(1700000000000 + i * 7);
    r.direction = i % 2 == 0 ? UdsLogFormat::Request : UdsLogFormat::Response;
    r.serviceId = quint8(i % 2 == 0 ? 0x22 : 0x62);
    r.data = bytes(i, 2 + i % 20);
    return r;
}

// Writes the log of many records while the file may not grow beyond limit
// bytes (0: any size), as a disk that fills up there: a write that crosses
// the limit writes what fits, the next one fails.
QString writeUntilFull(const QString &path, int kind, qint64 limit, int records)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<LogWriter> writer;
    if (kind == FlexRayAsc)
        writer = std::make_unique<FlexrayAscLogWriter>(path, 0, 0, nullptr);
    else if (kind == UdsLog)
        writer = std::make_unique<UDSLogWriter>(path, 0, 0);
    else
        writer = writerFor(kind, path);
    if (limit > 0) {
        rlimit full = old;
        full.rlim_cur = rlim_t(limit);
        setrlimit(RLIMIT_FSIZE, &full);
    }
    for (int i = 0; i < records; ++i) {
        if (kind == UdsLog)
            static_cast<UDSLogWriter *>(writer.get())->writeRecord(udsRecord(i));
        else
            writer->write(fullDiskRecord(kind, i).data());
    }
    writer->close();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    return writer->errorString();
}

// Where the whole BIN records among the first limit bytes of log end.
int binRecordsEnd(const QByteArray &log, qint64 limit, int *records)
{
    int end = 0;
    *records = 0;
    while (end + 5 <= log.size() && end + quint8(log.at(end + 4)) + 5 <= limit) {
        end += quint8(log.at(end + 4)) + 5;
        ++*records;
    }
    return end;
}

// A text log's dates stand as those of written, which was made at another
// moment (the UDS log is dated when it is made).
QByteArray datedAs(QByteArray log, const QByteArray &written)
{
    const auto dateOf = [](const QByteArray &text) {
        const int end = text.indexOf('\n');
        return text.startsWith("date ") && end > 0 ? text.mid(5, end - 5).trimmed()
                                                   : QByteArray();
    };
    const QByteArray from = dateOf(log);
    const QByteArray to = dateOf(written);
    if (!from.isEmpty() && !to.isEmpty())
        log.replace(from, to);
    return log;
}

} // namespace

class LogCutShortTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCutOfTheLastRecordKeepsTheWholeOnesAndIsTold_data();
    void everyCutOfTheLastRecordKeepsTheWholeOnesAndIsTold();
    void pythonCanReadsTheWholeLinesAsWeDo_data();
    void pythonCanReadsTheWholeLinesAsWeDo();
    void eachToolTellsTheCut_data();
    void eachToolTellsTheCut();
    void aFullDiskLeavesEveryLogOnAWholeRecord_data();
    void aFullDiskLeavesEveryLogOnAWholeRecord();

private:
    QTemporaryDir m_dir;
};

void LogCutShortTest::everyCutOfTheLastRecordKeepsTheWholeOnesAndIsTold_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("viewer"); // else the reader of replay and log-to-CSV
    const struct
    {
        const char *name;
        int kind;
    } logs[] = {{"classic asc", ClassicAsc},
                {"can fd asc", FdAsc},
                {"can fd asc without name", FdAscWithoutName},
                {"bin", BinLog},
                // Cut after the writer finished it, the header counting its
                // frames (a killed writer's torn container stays untold).
                {"blf", BlfLog}};
    for (const auto &log : logs) {
        QTest::newRow(qPrintable(QStringLiteral("%1, reader").arg(log.name)))
            << log.kind << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, viewer").arg(log.name)))
            << log.kind << true;
    }
}

// Cut at every byte of the last record: the frames before it read as they
// were written, the cut one never (not even with a byte of one digit or
// without its tail fields), and the cut is told; a text or BIN log cut at
// the record's start is a whole log, while a finished BLF log's header
// counts its frames, so that a cut at its last container's start is told
// too.
void LogCutShortTest::everyCutOfTheLastRecordKeepsTheWholeOnesAndIsTold()
{
    QFETCH(int, kind);
    QFETCH(bool, viewer);
    const QString path = m_dir.filePath(QStringLiteral("cut.") + suffixOf(kind));
    const WrittenLog log = writeLog(kind, path);
    QVERIFY(log.lastStart > 0 && log.lastStart < log.lastEnd && log.lastEnd <= log.bytes.size());
    {
        QStringList told;
        LogRead::writeFile(path, log.bytes);
        QCOMPARE(viewer ? readWithViewer(path, &told) : readWithParser(kind, path, &told),
                 expectedFrames(kind, 3));
        QCOMPARE(told, QStringList());
    }
    for (int cut = log.lastStart; cut < log.lastEnd; ++cut) {
        LogRead::writeFile(path, log.bytes.left(cut));
        QStringList told;
        const QStringList read = viewer ? readWithViewer(path, &told)
                                        : readWithParser(kind, path, &told);
        const QByteArray where = "cut at byte " + QByteArray::number(cut - log.lastStart)
                                 + " of the last record: " + read.join(" | ").toLatin1()
                                 + " / told: " + told.join(" | ").toLatin1();
        QVERIFY2(read == expectedFrames(kind, read.size()) && read.size() < 3,
                 where.constData());
        if (kind != BlfLog)
            QVERIFY2(read.size() == 2, where.constData());
        const bool inside = cut > log.lastStart || kind == BlfLog;
        QVERIFY2(told.size() == (inside ? 1 : 0), where.constData());
        if (!told.isEmpty())
            QVERIFY2(told.first().contains(viewer ? QStringLiteral("ends cut short")
                                                  : QStringLiteral("is damaged")),
                     where.constData());
    }
}

void LogCutShortTest::pythonCanReadsTheWholeLinesAsWeDo_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("classic") << int(ClassicAsc);
    QTest::newRow("can fd") << int(FdAsc);
    QTest::newRow("can fd without name") << int(FdAscWithoutName);
}

// Of the whole lines, python-can and our readers read the same frames: the
// rules for cut lines leave every line a writer writes as it was.
void LogCutShortTest::pythonCanReadsTheWholeLinesAsWeDo()
{
    QFETCH(int, kind);
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString path = m_dir.filePath(QStringLiteral("whole.asc"));
    const WrittenLog log = writeLog(kind, path);
    LogRead::writeFile(path, log.bytes);
    QString error;
    const QStringList theirs = readWithPythonCan(python, path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList told;
    QCOMPARE(readWithParser(kind, path, &told), theirs);
    QCOMPARE(readWithViewer(path, &told), theirs);
    QCOMPARE(theirs, expectedFrames(kind, 3));
    QCOMPARE(told, QStringList());
}

void LogCutShortTest::eachToolTellsTheCut_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("kind");
    for (const char *tool : {"replay", "log to csv", "viewer window"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, classic").arg(tool)))
            << tool << int(ClassicAsc);
        QTest::newRow(qPrintable(QStringLiteral("%1, can fd").arg(tool))) << tool << int(FdAsc);
    }
}

// The log of the report: cut between the two digits of the last byte. The
// replay plays, the conversion writes and the viewer shows the two whole
// frames, and each tells the user that the file is damaged.
void LogCutShortTest::eachToolTellsTheCut()
{
    QFETCH(QString, tool);
    QFETCH(int, kind);
    const QString path = m_dir.filePath(QStringLiteral("torn.asc"));
    const WrittenLog log = writeLog(kind, path);
    const int cut = log.bytes.lastIndexOf(" AE") + 2;
    QVERIFY(cut > log.lastStart);
    LogRead::writeFile(path, log.bytes.left(cut));
    const QString damaged = QStringLiteral("%1 is damaged").arg(path);

    if (tool == QLatin1String("replay")) {
        ReplayTest::ReplayRig rig;
        QSignalSpy told(rig.worker(), &XReplayWorker::replayLogFailed);
        QVERIFY(rig.start());
        QVERIFY(rig.load(path, 2));
        // The reader's news reaches the worker's thread at its next wake.
        QElapsedTimer waited;
        waited.start();
        while (told.isEmpty() && waited.elapsed() < ReplayTest::WaitMs)
            QVERIFY(rig.post([] {}, [&told] { return !told.isEmpty(); }));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).at(1).toString().startsWith(damaged),
                 qPrintable(told.at(0).at(1).toString()));
        QVERIFY(rig.setState(ReplayStart));
        QVERIFY(rig.tick(40));
        QStringList played;
        for (const ReplayTest::Handed &h : rig.handed())
            played << frameText(h.id, h.data, h.fd);
        QCOMPARE(played, expectedFrames(kind, 2));
    } else if (tool == QLatin1String("log to csv")) {
        ConvertorWorker worker(nullptr);
        QSignalSpy told(&worker, &ConvertorWorker::sigParseFailed);
        QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
        worker.setInputLogName(path);
        worker.convert();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).at(1).toString().startsWith(damaged),
                 qPrintable(told.at(0).at(1).toString()));
        const QList<QByteArray> rows =
            fileBytes(LogCsvRows::outputPath(path)).split('\n').mid(1);
        QStringList written;
        for (const QByteArray &row : rows) {
            if (row.startsWith("\"1\"") || row.startsWith("\"2\"") || row.startsWith("\"3\""))
                written << QString::fromLatin1(row.trimmed());
        }
        QCOMPARE(written.size(), 2);
        QVERIFY(!written.join(' ').contains(QStringLiteral("76 0A")));
    } else {
        LogViewWindow window(nullptr, nullptr);
        window.setOpenFileChooser(
            [path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        QStringList errors;
        window.setErrorReporter([&errors](QWidget *, const QString &text) { errors << text; });
        QSignalSpy loaded(window.model(), &LogViewModel::sigLoadFramesFinished);
        window.on_loadLogAction_triggered();
        QVERIFY(loaded.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(
            window.fileDetails()->text().contains(QStringLiteral("ends cut short")), 60000);
        QCOMPARE(window.model()->rowCount(), 2);
        QCOMPARE(errors, QStringList());
    }
}

void LogCutShortTest::aFullDiskLeavesEveryLogOnAWholeRecord_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("where"); // where the disk is full
    const struct
    {
        const char *name;
        int kind;
        QStringList where;
    } logs[] = {
        {"can", ClassicAsc,
         {"in the header", "in a line of the first block", "at a line end", "in a later block",
          "in the trailer"}},
        {"can fd", FdAsc, {"in a line of the first block", "at a line end", "in a later block"}},
        {"flexray", FlexRayAsc, {"in the header", "in a frame's second line", "at a line end"}},
        {"uds", UdsLog, {"in the header", "in a line", "at a line end", "in the trailer"}},
        {"bin", BinLog, {"in a record of the first block", "at a record end", "in a later block"}},
        {"blf", BlfLog, {"in the header", "in the first container", "in the last container"}},
    };
    for (const auto &log : logs) {
        for (const QString &where : log.where)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(log.name, where)))
                << log.kind << where;
    }
}

// The disk fills up in the middle of a write: the file ends on the last
// whole record (a line; FlexRay: a frame of two lines; BIN: a record; BLF:
// an object, in whole containers) that fit, it is what the log would have
// held up to there, the readers read exactly those records, and the
// failure is told.
void LogCutShortTest::aFullDiskLeavesEveryLogOnAWholeRecord()
{
    QFETCH(int, kind);
    QFETCH(QString, where);
    // Several blocks of lines or records, several containers.
    const int records = kind == BinLog ? 20000 : 4000;
    const QString file = QStringLiteral("full.") + (kind == BinLog   ? QStringLiteral("bin")
                                                    : kind == BlfLog ? QStringLiteral("blf")
                                                                     : QStringLiteral("asc"));
    const QString reference = m_dir.filePath(QStringLiteral("room.") + file);
    QCOMPARE(writeUntilFull(reference, kind, 0, records), QString());
    const QByteArray whole = fileBytes(reference);
    const bool text = kind != BinLog && kind != BlfLog;
    const int headerEnd = !text ? 0
                          : kind == UdsLog
                              ? whole.indexOf('\n', whole.indexOf("Begin VELK")) + 1
                              : whole.indexOf('\n', whole.indexOf("measurement")) + 1;
    // Inside a record near at: into bytes after at in a text log; BIN
    // records have no mark of their own, so there it is a few bytes into
    // the record that starts before at.
    int before = 0; // records before a place, not needed here
    const auto inRecord = [&](int at, int into) {
        return kind == BinLog ? binRecordsEnd(whole, at, &before) + 3 : at + into;
    };
    const int blockEnd = kind == BinLog ? binRecordsEnd(whole, 64 * 1024, &before)
                                        : whole.indexOf('\n', headerEnd + 64 * 1024) + 1;
    qint64 limit = 0;
    if (where == QLatin1String("in the header"))
        limit = 40;
    else if (where.startsWith(QLatin1String("in a line"))
             || where.startsWith(QLatin1String("in a record")))
        limit = inRecord(headerEnd + 30000, 7);
    else if (where == QLatin1String("at a line end"))
        limit = whole.indexOf('\n', headerEnd + 20000) + 1;
    else if (where == QLatin1String("at a record end"))
        limit = binRecordsEnd(whole, 20000, &before);
    else if (where == QLatin1String("in a later block"))
        limit = inRecord(blockEnd + 70000, 3);
    else if (where == QLatin1String("in the trailer"))
        limit = whole.size() - 5;
    else if (where == QLatin1String("in a frame's second line"))
        limit = whole.indexOf(" Fr RMSG", headerEnd + 20000) + 20;
    else if (where == QLatin1String("in the first container"))
        limit = 144 + 100;
    else if (where == QLatin1String("in the last container"))
        limit = whole.size() - 20;
    QVERIFY(limit > 0 && limit < whole.size());

    const QString path = m_dir.filePath(file);
    const QString error = writeUntilFull(path, kind, limit, records);
    QVERIFY2(!error.isEmpty(), "the full disk is not told");
    const QByteArray held = fileBytes(path);
    QVERIFY2(held.size() <= limit, qPrintable(QString::number(held.size())));

    // How many records the file may hold: those whole ones that fit.
    int kept = 0;
    if (kind == BlfLog) {
        // The whole containers that fit, and the header counts exactly
        // their objects.
        kept = int(blfObjects(path).size());
        if (limit < 144) {
            QVERIFY2(held.isEmpty(), "a cut header is left behind");
        } else {
            QVERIFY2(held.size() >= 144, "the header is gone");
            QCOMPARE(qint64(u64(held, 16)), qint64(held.size()));
            QCOMPARE(int(u32(held, 32)), kept);
            QVERIFY(kept < records);
            QCOMPARE(kept > 0, where == QLatin1String("in the last container"));
            // Its containers are those of the log that had room; the last
            // one may hold fewer objects, ending on a whole one.
            const qint64 last = held.size() > 144 ? lastBlfContainer(path) : 144;
            QVERIFY(last >= 144);
            QVERIFY(held.mid(144, int(last) - 144) == whole.mid(144, int(last) - 144));
        }
    } else {
        int keep = 0;
        if (kind == BinLog) {
            keep = binRecordsEnd(whole, limit, &kept);
        } else {
            const QByteArray written = datedAs(whole, held);
            keep = written.lastIndexOf('\n', int(limit) - 1) + 1;
            if (kind == FlexRayAsc && written.mid(keep, 40).contains("Fr RMSG"))
                keep = written.lastIndexOf('\n', keep - 2) + 1;
            kept = keep <= headerEnd ? 0 : written.mid(headerEnd, keep - headerEnd).count('\n');
            if (kind == FlexRayAsc)
                kept /= 2;
            QVERIFY2(held.isEmpty() || held.endsWith('\n'), held.right(80).constData());
        }
        const QByteArray expected = datedAs(whole, held).left(keep);
        QCOMPARE(held.size(), expected.size());
        QVERIFY(held == expected);
    }

    // What the readers make of it: exactly the records kept, nothing told.
    if (kind == FlexRayAsc || kind == UdsLog || held.isEmpty())
        return;
    QStringList writtenFrames;
    for (int i = 0; i < kept; ++i) {
        const Frame f = fullDiskFrame(kind, i);
        writtenFrames << frameText(f.id, f.data, f.fd);
    }
    QStringList told;
    QCOMPARE(readWithParser(kind, path, &told), writtenFrames);
    QVERIFY2(told.isEmpty(), qPrintable(told.join(" | ")));
    if (kind == BinLog)
        return;
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    QString pythonError;
    QCOMPARE(readWithPythonCan(python, path, &pythonError), writtenFrames);
    QVERIFY2(pythonError.isEmpty(), qPrintable(pythonError));
}

CORVANE_TEST_CLASS(LogCutShortTest);
#include "tst_logcutshort.moc"
