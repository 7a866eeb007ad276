// BLF logs our writers finished, copied and broken off: wherever the cut
// falls (in the header, right after it, at the end of a container, inside
// one) the reader of the replay and the viewer read the frames before it as
// they were written, and tell the cut, since the file holds less than its
// header counts. The same bytes from a writer killed before it finished (its
// header counting nothing) are read the same way and not told.
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "replaytestrig.h"
#include "testregistry.h"

#include <logging/blflogwriter.h>
#include <logging/logviewdatasource.h>
#include <logging/logviewmodel.h>
#include <logging/logviewwindow.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

enum LogKind { CanLog, LinLog, FlexRayLog, AllBusLog };
constexpr int kKinds = 4;
const char *const kKindNames[kKinds] = {"can", "lin", "flexray", "all buses"};

// Who reads a log: the reader of the replay, or the viewer on an interface.
constexpr int kReader = -1;

QList<int> consumersOf(int kind)
{
    switch (kind) {
    case CanLog: return {kReader, BusCan1};
    case LinLog: return {kReader, BusLin1};
    case FlexRayLog: return {kReader, BusFlexRay1};
    default: return {kReader, BusCan1, BusFlexRay1};
    }
}

QString consumerName(int consumer)
{
    return consumer == kReader ? QStringLiteral("reader")
                               : QStringLiteral("viewer on %1").arg(busName(consumer));
}

// Record i of a log: CAN mixes classic and FD frames, sent and received; the
// all-bus log mixes CAN, CAN FD and FlexRay frames (its writer writes no LIN
// frame). Records stepSeconds apart.
FrameDataPtr recordOf(int kind, int i, double stepSeconds = 0.0005)
{
    const QString time = QString::number(1.0 + i * stepSeconds, 'f', 6);
    const int part = kind == AllBusLog ? i % 3 : kind == FlexRayLog ? 2 : 0;
    if (kind == LinLog) {
        Frame f;
        f.bus = BusLin1;
        f.id = quint32(i % 0x3C);
        f.data = bytes(i, 1 + i % 8);
        f.time = time;
        f.tx = i % 4 == 0;
        return record(f);
    }
    if (part == 2)
        return flexRay(quint16(1 + i % 60), quint8(i % 64), quint8(1 + i % 3), bytes(i, 2 + i % 30),
                       time, i % 17 == 0, i % 5 == 0);
    Frame f;
    f.id = 0x100 + quint32(i % 0x500);
    f.time = time;
    f.tx = i % 5 == 0;
    f.data = bytes(i, 1 + i % 8);
    if (i % 3 == 1 || part == 1) {
        static const int fdLengths[] = {12, 16, 20, 48};
        f.fd = true;
        f.data = bytes(i, fdLengths[i / 3 % 4]);
    }
    return record(f);
}

std::unique_ptr<LogWriter> writerFor(int kind, const QString &path)
{
    switch (kind) {
    case CanLog: return std::make_unique<CANBlfLogWritter>(path, 0, 0);
    case LinLog: return std::make_unique<LINBlfLogerWriter>(path, 0, 0);
    case FlexRayLog: return std::make_unique<FlexrayBlfLogWriter>(path, 0, 0, nullptr);
    default: return std::make_unique<BlfLogWritter>(path, 0, 0);
    }
}

// Writes records 0 .. count - 1; with flushEvery, the records are a second
// apart and a flush after every so many of them closes the open container
// with those written by then, so that a small log has many.
QByteArray writeLog(int kind, const QString &path, int count, int flushEvery = 0)
{
    auto writer = writerFor(kind, path);
    qint64 clockNs = 0;
    for (int i = 0; i < count; ++i) {
        writer->write(recordOf(kind, i, flushEvery > 0 ? 1.0 : 0.0005).data());
        if (flushEvery > 0 && i % flushEvery == flushEvery - 1) {
            clockNs += LogWriter::fileFlushStepNs;
            writer->flush(clockNs);
        }
    }
    writer->close();
    return fileBytes(path);
}

// The bytes of a writer killed before it finished: the header's file size
// and counts 0, as the writer writes them when it opens the file.
QByteArray asKilled(QByteArray bytes)
{
    if (bytes.size() >= 36)
        bytes.replace(16, 20, QByteArray(20, '\0'));
    return bytes;
}

// Where the file-level objects (the log containers) end, read from the
// bytes as the format lays them out, not through the reader under test.
QList<int> containerEnds(const QByteArray &file)
{
    QList<int> ends;
    int pos = int(qFromLittleEndian<quint32>(file.constData() + 4));
    while (pos + 16 <= file.size()) {
        const int size = int(qFromLittleEndian<quint32>(file.constData() + pos + 8));
        pos = qMin(file.size(), pos + size + size % 4);
        ends << pos;
    }
    return ends;
}

QString frameText(const XBusFrame &f)
{
    QString text = QStringLiteral("%1 %2 %3%4%5 t%6 %7")
                       .arg(busName(f.busId()))
                       .arg(f.id(), 0, 16)
                       .arg(f.isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx"))
                       .arg(f.isCan() && f.isFd() ? QStringLiteral(" fd") : QString())
                       .arg(f.isCan() && f.isExtended() ? QStringLiteral(" x") : QString())
                       .arg(f.timestamp())
                       .arg(QString::fromLatin1(f.data().toHex(' ')));
    if (f.busId() == BusFlexRay1)
        text += QStringLiteral(" cycle %1 channels %2").arg(f.cycleCount()).arg(f.channelBits());
    return text;
}

// The time a log gives a frame is its own rounding of the record's.
QString withoutTime(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral(" t\\d+")));
}

struct Read
{
    QStringList frames;
    QStringList told;
};

Read readWithReader(const QString &path)
{
    Read out;
    QList<XFrameData> frames;
    auto parser = LogRead::make(LogRead::Blf, &frames, path);
    QSignalSpy failed(parser.get(), &LogParser::sigParseFailed);
    parser->setReadToEnd(true);
    parser->startParsing();
    for (const QList<QVariant> &call : failed)
        out.told << call.at(1).toString();
    for (const XFrameData &f : frames)
        out.frames << frameText(f);
    return out;
}

struct ViewerSink : LogViewSink
{
    void appendFrame(XFrameData &frame) override { read.frames << frameText(frame); }
    void setPageCount(int) override {}
    void parseProgress(const QString &, int) override {}
    void parseFinished() override {}
    void loadFailed(const QString &text) override { read.told << text; }
    void endsCutShort(const QString &text) override { read.told << text; }
    Read read;
};

Read readWithViewer(const QString &path, int interface)
{
    ViewerSink sink;
    {
        LogViewDataSource source(&sink, nullptr);
        source.setInterfaceIndex(interface);
        source.loadFile(path);
        if (!source.waitForIndex())
            sink.read.told << QStringLiteral("the index did not end");
    }
    return sink.read;
}

Read readWith(int consumer, const QString &path)
{
    return consumer == kReader ? readWithReader(path) : readWithViewer(path, consumer);
}

// What tells a cut of a finished log: damage for the reader, the log's end
// cut short for the viewer; a cut header leaves no log to read.
bool tellsTheCut(int consumer, const QString &text)
{
    if (consumer == kReader)
        return text.contains(QLatin1String("is damaged")) || text.contains(QLatin1String("open"));
    return text.contains(QLatin1String("ends cut short"))
           || text.contains(QLatin1String("as a BLF log"));
}

struct WrittenLog
{
    QByteArray bytes;
    int records = 0;
    QList<int> ends;             // of the containers
    QHash<int, QStringList> whole; // by consumer, read from the whole file
};

} // namespace

class BlfCutShortTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeLogsAreReadAsWritten_data();
    void wholeLogsAreReadAsWritten();
    void everyContainerEndCutIsTold_data();
    void everyContainerEndCutIsTold();
    void everyByteCutIsTold_data();
    void everyByteCutIsTold();
    void pythonCanReadsTheCanFramesWeReadAtEveryContainerEnd_data();
    void pythonCanReadsTheCanFramesWeReadAtEveryContainerEnd();
    void damageInsideTheLogIsTold_data();
    void damageInsideTheLogIsTold();
    void eachToolTellsACutAtAContainerEnd_data();
    void eachToolTellsACutAtAContainerEnd();

private:
    // A cut of a log, read by consumer: the frames before the cut as the
    // whole file holds them, and the cut told once; read as a killed
    // writer's file, the same frames and nothing told.
    void checkCut(const WrittenLog &log, int consumer, int cut, const QString &path);

    QTemporaryDir m_dir;
    // Logs of several full containers, and small ones of many flushed
    // containers for the every-byte sweep.
    WrittenLog m_large[kKinds];
    WrittenLog m_small[kKinds];
};

void BlfCutShortTest::initTestCase()
{
    // Each cut is logged with its reason, thousands of times here.
    QLoggingCategory::setFilterRules(
        QStringLiteral("corvane.logparser.warning=false\ncorvane.logview.warning=false"));
    // Records enough for about six containers of 128 KiB.
    const int large[kKinds] = {7000, 4000, 1000, 4000};
    for (int kind = 0; kind < kKinds; ++kind) {
        for (const bool small : {false, true}) {
            WrittenLog &log = small ? m_small[kind] : m_large[kind];
            const QString path = m_dir.filePath(
                QStringLiteral("%1-%2.blf").arg(kind).arg(small ? "small" : "large"));
            log.records = small ? 6 : large[kind];
            log.bytes = writeLog(kind, path, log.records, small ? 2 : 0);
            log.ends = containerEnds(log.bytes);
            QVERIFY2(log.ends.size() >= (small ? 3 : 5),
                     qPrintable(QStringLiteral("%1: %2 containers")
                                    .arg(kKindNames[kind])
                                    .arg(log.ends.size())));
            QCOMPARE(log.ends.last(), log.bytes.size());
            for (int consumer : consumersOf(kind)) {
                const Read read = readWith(consumer, path);
                QVERIFY2(read.told.isEmpty(), qPrintable(read.told.join(" | ")));
                log.whole[consumer] = read.frames;
            }
        }
    }
}

void BlfCutShortTest::wholeLogsAreReadAsWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("consumer");
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int consumer : consumersOf(kind))
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kKindNames[kind],
                                                                  consumerName(consumer))))
                << kind << consumer;
    }
}

// A whole log gives every frame written (the viewer those of its
// interface's bus), its first and last as written, and tells nothing; so
// does the same file of a killed writer.
void BlfCutShortTest::wholeLogsAreReadAsWritten()
{
    QFETCH(int, kind);
    QFETCH(int, consumer);
    const WrittenLog &log = m_large[kind];
    QStringList written;
    for (int i = 0; i < log.records; ++i) {
        const FrameDataPtr r = recordOf(kind, i);
        if (consumer != kReader && r->frame->busId() != consumer)
            continue;
        written << withoutTime(frameText(*r->frame));
    }
    const QStringList &read = log.whole.value(consumer);
    QCOMPARE(read.size(), written.size());
    QCOMPARE(withoutTime(read.first()), written.first());
    QCOMPARE(withoutTime(read.last()), written.last());
    const QString path = m_dir.filePath(QStringLiteral("killed.blf"));
    LogRead::writeFile(path, asKilled(log.bytes));
    const Read killed = readWith(consumer, path);
    QCOMPARE(killed.frames, read);
    QCOMPARE(killed.told, QStringList());
}

void BlfCutShortTest::checkCut(const WrittenLog &log, int consumer, int cut, const QString &path)
{
    const QStringList &whole = log.whole.value(consumer);
    LogRead::writeFile(path, log.bytes.left(cut));
    const Read read = readWith(consumer, path);
    const QByteArray where = "cut at byte " + QByteArray::number(cut) + " of "
                             + QByteArray::number(log.bytes.size()) + ": "
                             + QByteArray::number(read.frames.size()) + " of "
                             + QByteArray::number(whole.size()) + " frames, told: "
                             + read.told.join(" | ").toUtf8();
    QVERIFY2(read.frames == whole.mid(0, read.frames.size()), where.constData());
    QVERIFY2(read.told.size() == 1 && tellsTheCut(consumer, read.told.first()), where.constData());
    if (cut < 144)
        return;
    LogRead::writeFile(path, asKilled(log.bytes.left(cut)));
    const Read killed = readWith(consumer, path);
    const QByteArray killedWhere = where + " / killed writer: "
                                   + QByteArray::number(killed.frames.size()) + " frames, told: "
                                   + killed.told.join(" | ").toUtf8();
    QVERIFY2(killed.frames == read.frames, killedWhere.constData());
    QVERIFY2(killed.told.isEmpty(), killedWhere.constData());
}

void BlfCutShortTest::everyContainerEndCutIsTold_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("consumer");
    QTest::addColumn<int>("cut");
    for (int kind = 0; kind < kKinds; ++kind) {
        const WrittenLog &log = m_large[kind];
        const int containers = log.ends.size();
        for (int consumer : consumersOf(kind)) {
            const QString name = QStringLiteral("%1, %2, ").arg(kKindNames[kind],
                                                                consumerName(consumer));
            QTest::newRow(qPrintable(name + QStringLiteral("right after the header")))
                << kind << consumer << 144;
            for (int c = 0; c + 1 < containers; ++c)
                QTest::newRow(qPrintable(name + QStringLiteral("at the end of container %1 of %2")
                                                    .arg(c + 1)
                                                    .arg(containers)))
                    << kind << consumer << log.ends.at(c);
        }
    }
}

// Cut where a container ends, as a copy broken off between two writes of
// the disk: fewer frames than the header counts, told.
void BlfCutShortTest::everyContainerEndCutIsTold()
{
    QFETCH(int, kind);
    QFETCH(int, consumer);
    QFETCH(int, cut);
    const WrittenLog &log = m_large[kind];
    QVERIFY(cut < log.bytes.size());
    checkCut(log, consumer, cut, m_dir.filePath(QStringLiteral("boundary.blf")));
}

void BlfCutShortTest::everyByteCutIsTold_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("consumer");
    // The viewer reads the all-bus log's FlexRay frames as the FlexRay
    // log's: its container ends cover that.
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int consumer : consumersOf(kind).mid(0, 2))
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kKindNames[kind],
                                                                  consumerName(consumer))))
                << kind << consumer;
    }
}

// A small log of several containers cut at every byte: in the header, in a
// container's header, in its data, in the padding after it, at its end.
void BlfCutShortTest::everyByteCutIsTold()
{
    QFETCH(int, kind);
    QFETCH(int, consumer);
    const WrittenLog &log = m_small[kind];
    const QString path = m_dir.filePath(QStringLiteral("byte.blf"));
    for (int cut = 0; cut < log.bytes.size(); ++cut) {
        checkCut(log, consumer, cut, path);
        if (QTest::currentTestFailed())
            return;
    }
}

void BlfCutShortTest::pythonCanReadsTheCanFramesWeReadAtEveryContainerEnd_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("can") << int(CanLog);
    QTest::newRow("all buses") << int(AllBusLog);
}

// An outside reader of the cuts at the containers' ends reads the CAN
// frames ours reads: the frames of the whole containers, none changed.
void BlfCutShortTest::pythonCanReadsTheCanFramesWeReadAtEveryContainerEnd()
{
    QFETCH(int, kind);
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed: no outside reader of BLF logs");
    const WrittenLog &log = m_large[kind];
    QStringList paths;
    QList<QStringList> ours;
    QList<int> cuts{144};
    cuts << log.ends;
    for (int cut : qAsConst(cuts)) {
        const QString path = m_dir.filePath(QStringLiteral("python-%1.blf").arg(cut));
        LogRead::writeFile(path, log.bytes.left(cut));
        paths << path;
        QList<XFrameData> frames = LogRead::readAll(LogRead::Blf, path);
        QStringList can;
        for (const XFrameData &f : frames) {
            if (f.isCan())
                can << QStringLiteral("%1 %2 %3")
                           .arg(f.id(), 0, 16)
                           .arg(f.isFd())
                           .arg(QString::fromLatin1(f.data().toHex()));
        }
        ours << can;
    }
    QString error;
    const QByteArray json = PeerTools::runPython(
        python,
        QStringLiteral("import can, json, sys\n"
                       "print(json.dumps([['%x %d %s' % (m.arbitration_id, m.is_fd, m.data.hex())"
                       " for m in can.BLFReader(name)] for name in sys.argv[1:]]))\n"),
        paths, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray files = QJsonDocument::fromJson(json).array();
    QCOMPARE(files.size(), cuts.size());
    for (int i = 0; i < cuts.size(); ++i) {
        QStringList theirs;
        for (const QJsonValue &m : files.at(i).toArray())
            theirs << m.toString();
        QVERIFY2(theirs == ours.at(i),
                 qPrintable(QStringLiteral("cut at byte %1: python-can %2 frames, ours %3")
                                .arg(cuts.at(i))
                                .arg(theirs.size())
                                .arg(ours.at(i).size())));
    }
    QVERIFY(ours.first().isEmpty());
    QCOMPARE(ours.last().size(), log.whole.value(kReader).size() - (kind == AllBusLog
                                                                         ? log.records / 3
                                                                         : 0));
}

void BlfCutShortTest::damageInsideTheLogIsTold_data()
{
    QTest::addColumn<int>("consumer");
    QTest::newRow("reader") << kReader;
    QTest::newRow("viewer") << int(BusCan1);
}

// A container in the middle that no longer decompresses: the frames
// before it are read as written, and the damage is told.
void BlfCutShortTest::damageInsideTheLogIsTold()
{
    QFETCH(int, consumer);
    const WrittenLog &log = m_large[CanLog];
    QByteArray damaged = log.bytes;
    const int at = log.ends.at(1) + 64;
    damaged.replace(at, 64, QByteArray(64, '\xFF'));
    const QString path = m_dir.filePath(QStringLiteral("damaged.blf"));
    LogRead::writeFile(path, damaged);
    const Read read = readWith(consumer, path);
    const QStringList &whole = log.whole.value(consumer);
    QVERIFY2(!read.frames.isEmpty() && read.frames.size() < whole.size(),
             qPrintable(QString::number(read.frames.size())));
    QVERIFY(read.frames == whole.mid(0, read.frames.size()));
    QCOMPARE(read.told.size(), 1);
    QVERIFY2(read.told.first().contains(QLatin1String("is damaged")),
             qPrintable(read.told.first()));
}

void BlfCutShortTest::eachToolTellsACutAtAContainerEnd_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("replay") << "replay";
    QTest::newRow("viewer window") << "viewer window";
}

// The CAN log cut at the end of its second container: the replay plays and
// the viewer window shows the frames before the cut, and each tells the
// user. (The log-to-CSV conversion reads no BLF log.)
void BlfCutShortTest::eachToolTellsACutAtAContainerEnd()
{
    QFETCH(QString, tool);
    const WrittenLog &log = m_large[CanLog];
    const QString path = m_dir.filePath(QStringLiteral("tool.blf"));
    LogRead::writeFile(path, log.bytes.left(log.ends.at(1)));
    const Read expected = readWithReader(path);
    QVERIFY(!expected.frames.isEmpty());
    if (tool == QLatin1String("replay")) {
        ReplayTest::ReplayRig rig;
        QSignalSpy told(rig.worker(), &XReplayWorker::replayLogFailed);
        QVERIFY(rig.start());
        QVERIFY(rig.load(path, expected.frames.size()));
        QElapsedTimer waited;
        waited.start();
        while (told.isEmpty() && waited.elapsed() < ReplayTest::WaitMs)
            QVERIFY(rig.post([] {}, [&told] { return !told.isEmpty(); }));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).at(1).toString().startsWith(QStringLiteral("%1 is damaged").arg(path)),
                 qPrintable(told.at(0).at(1).toString()));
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
        QCOMPARE(window.model()->rowCount(), expected.frames.size());
        QCOMPARE(errors, QStringList());
    }
}

CORVANE_TEST_CLASS(BlfCutShortTest);
#include "tst_blfcutshort.moc"
