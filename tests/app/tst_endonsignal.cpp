// A shutdown (TERM), Ctrl-C (INT) and a logout (HUP, then TERM) end Corvane
// in order: the program, logging in every format against our bus engine, is
// sent the signals, and every log it leaves is read back whole, by our own
// readers and by python-can where it reads the format.
#include "busenginetestsupport.h"
#include "loggingchildrun.h"
#include "measurementsupport.h"
#include "peertools.h"
#include "sanitizerreports.h"
#include "testregistry.h"

#include <logging/asclogparser.h>
#include <logging/binlogparser.h>
#include <logging/blflogparser.h>
#include <device/xbusframe.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <limits>

namespace {

using LoggingChildRun::kChildTimeoutMs;
// Long enough for every bus of the demo to have sent frames on a machine
// with time to spare; a slower one is waited for below.
const int kLoggingMs = 3000;

const QByteArray kProject = LoggingChildRun::projectText("EndTest");

// The logs of corvane-logging-child, with the interface each one logs.
const QList<QPair<QString, int>> kLogs = {
    {QStringLiteral("can1.asc"), BusCan1},    {QStringLiteral("can1.blf"), BusCan1},
    {QStringLiteral("can2.bin"), BusCan2},    {QStringLiteral("lin1.blf"), BusLin1},
    {QStringLiteral("flexray.asc"), BusFlexRay1}, {QStringLiteral("flexray.blf"), BusFlexRay1},
    {QStringLiteral("all.blf"), BusAll},
};

// The replayed log: a frame each 10 ms for longer than a row runs, its
// number in its bytes.
constexpr quint32 kReplayId = 0x3A0;
constexpr qint64 kReplayStepMs = 10;
constexpr int kReplayFrames = 12000;
// Our engine's numbered flood frames.
constexpr quint32 kFloodId = 0x123;

// A BLF file walked object by object, containers unpacked, on its own
// (whatever python-can skips), then read by python-can; an ASC file read by
// python-can. One JSON object.
const char *const kReadScript = R"(
import can, json, os, struct, sys, zlib
path = sys.argv[1]
out = {}
if path.endswith('.blf'):
    data = open(path, 'rb').read()
    reader = can.BLFReader(path)
    out['header'] = reader.object_count
    out['headerSize'] = reader.file_size
    out['size'] = len(data)
    def walk(buf, pos):
        count = 0
        while pos < len(buf):
            sig, hsize, hver, osize, otype = struct.unpack_from('<4sHHII', buf, pos)
            if sig != b'LOBJ' or osize < hsize or pos + osize > len(buf):
                raise ValueError('torn object at %d' % pos)
            if otype == 10:
                method = struct.unpack_from('<H', buf, pos + hsize)[0]
                payload = buf[pos + hsize + 16:pos + osize]
                count += walk(zlib.decompress(payload) if method else payload, 0)
            else:
                count += 1
            end = pos + osize
            pos = end
            while pos < len(buf) and pos < end + 3 and buf[pos] == 0:
                pos += 1
        return count
    out['walked'] = walk(data, struct.unpack_from('<I', data, 4)[0])
    out['pythonCan'] = sum(1 for _ in reader)
else:
    out['pythonCan'] = sum(1 for _ in can.ASCReader(path))
print(json.dumps(out))
)";

// The frames of a log as our own reader reads it; false when it cannot.
bool readByUs(const QString &path, int interfaceIndex, QList<XFrameData> *frames)
{
    std::unique_ptr<LogParser> reader;
    if (path.endsWith(QLatin1String(".asc")))
        reader = std::make_unique<ASCLogParser>(nullptr, frames, path, nullptr, 0);
    else if (path.endsWith(QLatin1String(".blf")))
        reader = std::make_unique<BLFLogParser>(nullptr, frames, path, nullptr, 0);
    else
        reader = std::make_unique<BINLogParser>(nullptr, frames, path, nullptr, 0);
    reader->setInterfaceIndex(interfaceIndex);
    reader->setReadToEnd(true);
    return reader->startParsing();
}

// The objects a BLF file holds for these frames: a FlexRay frame is written
// as its PDU and its message.
int blfObjectsOf(const QList<XFrameData> &frames)
{
    int objects = 0;
    for (const XFrameData &frame : frames)
        objects += frame.isFlexRay() ? 2 : 1;
    return objects;
}

} // namespace

class EndOnSignalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalsEndTheProgramWithEveryLogWhole_data();
    void signalsEndTheProgramWithEveryLogWhole();

private:
    void checkReplayedFramesCameFirst(const QString &path);
    void checkHeldFramesAtTheirTimesOrTold(const QString &logs, const QString &errors);

    QString m_python;
};

void EndOnSignalTest::initTestCase()
{
    m_python = PeerTools::pythonWithCan();
}

void EndOnSignalTest::signalsEndTheProgramWithEveryLogWhole_data()
{
    QTest::addColumn<QList<int>>("sentSignals");
    QTest::addColumn<QStringList>("engineOptions");
    QTest::addColumn<bool>("replay"); // an offline replay into CAN 2 runs to the end
    QTest::addColumn<int>("holdMs");  // the link holds the frames this long, the end comes 4 s after
    QTest::newRow("TERM, a shutdown") << QList<int>{SIGTERM} << QStringList() << false << 0;
    QTest::newRow("INT, Ctrl-C in the terminal") << QList<int>{SIGINT} << QStringList() << false << 0;
    QTest::newRow("HUP, the terminal closed") << QList<int>{SIGHUP} << QStringList() << false << 0;
    // The second signal comes while the first one's end is under way.
    QTest::newRow("HUP then TERM, a logout") << QList<int>{SIGHUP, SIGTERM} << QStringList() << false << 0;
    QTest::newRow("TERM during a replay into a logged bus") << QList<int>{SIGTERM} << QStringList() << true << 0;
    // About a period: the time line holds what the link lets go 1.1 times
    // as fast as it came, until the frames tell which reading is theirs,
    // while the replay goes on; the end comes meanwhile.
    QTest::newRow("TERM while the time line holds frames, during a replay")
        << QList<int>{SIGTERM}
        << QStringList{QStringLiteral("--hold-on-signal"), QStringLiteral("65500,1.1"), QStringLiteral("--flood-rate"),
                       QStringLiteral("100")}
        << true << 65500;
}

void EndOnSignalTest::signalsEndTheProgramWithEveryLogWhole()
{
    QFETCH(QList<int>, sentSignals);
    QFETCH(QStringList, engineOptions);
    QFETCH(bool, replay);
    QFETCH(int, holdMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QString replayed;
    if (replay) {
        // From 0 s on: the measurement is well on when a replayed frame
        // comes, so that one at its own log's time would stand seconds early.
        replayed = root.filePath(QStringLiteral("replayed.asc"));
        writeReplayLog(replayed, kReplayFrames, 0, kReplayStepMs, [](int i) {
            QByteArray data(8, '\0');
            qToBigEndian(quint32(i), data.data());
            return std::make_pair(kReplayId, data);
        });
    }
    BusEngineTestSupport::EngineProcess engine;
    QVERIFY(engine.start(engineOptions));
    LoggingChildRun::LoggingChild run(dir.path());
    run.start(engine.port(), QStringLiteral("end.pelm"), kProject, replayed);
    if (QTest::currentTestFailed())
        return;
    const QString projectPath = run.projectPath();
    QProcess &child = run.process;
    const QByteArray &out = run.out;
    const QString logs = root.filePath(QStringLiteral("logs"));
    QTest::qWait(kLoggingMs);
    // A slow machine may open the device late: the end is sent once every
    // log holds frames, however long that takes.
    const auto everyLogHoldsFrames = [&] {
        for (const auto &log : kLogs) {
            QList<XFrameData> frames;
            if (!readByUs(QDir(logs).filePath(log.first), log.second, &frames) || frames.isEmpty())
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(everyLogHoldsFrames, kChildTimeoutMs), "a log held no frame before the end");
    if (holdMs > 0) {
        QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
        // The end 4 s into the link's release.
        QTest::qWait(holdMs + 4000);
    }

    // The first signal sets the end going; the child then holds its close
    // until told, so that the later ones surely come while it is under way.
    // Sent back to back, they could be taken by two threads at once, and
    // which of them counted as the first would be luck.
    QCOMPARE(::kill(pid_t(child.processId()), sentSignals.first()), 0);
    run.readOutputUntil("ending\n");
    QVERIFY2(out.contains("ending\n"), out.constData());
    for (int signalNumber : sentSignals.mid(1))
        QCOMPARE(::kill(pid_t(child.processId()), signalNumber), 0);
    child.write("go\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(kChildTimeoutMs));
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    if (leakCheckCouldNotRun(errors)) {
        // The checker died, not the program, and took the exit code: the
        // code cannot tell the signal this time.
        qWarning("the leak checker's tracer crashed in the child after it ended");
    } else {
        // First, as a sanitizer's report also changes the exit code: the
        // report says why.
        QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
        QVERIFY2(child.exitCode() == 128 + sentSignals.first(),
                 qPrintable(QStringLiteral("exit code %1; standard error:\n%2")
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(errors.right(4000)))));
    }

    // Nobody asked for the change to be saved: the project file is as it
    // was, and nothing was left beside it.
    {
        QFile project(projectPath);
        QVERIFY(project.open(QIODevice::ReadOnly));
        QCOMPARE(project.readAll(), kProject);
        QCOMPARE(QDir(root.filePath(QStringLiteral("project"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("end.pelm")});
    }
    // The settings are written: the project opened is the recent one.
    {
        QSettings settings(root.filePath(QStringLiteral("data/VelkProject/config_cv.ini")), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("recentProject")).toStringList(),
                 QStringList{QFileInfo(projectPath).canonicalFilePath()});
    }

    if (replay)
        checkReplayedFramesCameFirst(QDir(logs).filePath(QStringLiteral("can2.bin")));
    if (QTest::currentTestFailed())
        return;
    if (holdMs > 0)
        checkHeldFramesAtTheirTimesOrTold(logs, QString::fromLocal8Bit(errors));
    if (QTest::currentTestFailed())
        return;

    for (const auto &log : kLogs) {
        const QString &name = log.first;
        const QString path = QDir(logs).filePath(name);
        QVERIFY2(QFileInfo::exists(path), qPrintable(name));
        QList<XFrameData> frames;
        QVERIFY2(readByUs(path, log.second, &frames), qPrintable(name));
        const int ours = frames.size();
        QVERIFY2(ours > 0, qPrintable(QStringLiteral("%1: %2 frames read").arg(name).arg(ours)));
        if (name.endsWith(QLatin1String(".asc"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll().trimmed().endsWith("End TriggerBlock"), qPrintable(name));
        }
        const bool pythonReads = name.endsWith(QLatin1String(".blf")) || name == QLatin1String("can1.asc");
        if (!pythonReads || m_python.isEmpty())
            continue;
        QString error;
        const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(kReadScript), {path}, &error);
        QVERIFY2(!json.isEmpty(), qPrintable(name + QStringLiteral(": ") + error));
        const QJsonObject read = QJsonDocument::fromJson(json).object();
        if (name.endsWith(QLatin1String(".blf"))) {
            // The header counts every object the file holds, and its size.
            const int header = read.value(QStringLiteral("header")).toInt();
            QVERIFY2(header == read.value(QStringLiteral("walked")).toInt() && header == blfObjectsOf(frames)
                         && read.value(QStringLiteral("headerSize")) == read.value(QStringLiteral("size")),
                     qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(json).trimmed()
                                + QStringLiteral(", %1 frames read by us").arg(ours)));
        }
        // python-can reads the CAN frames of a file; the CAN-only files hold
        // nothing else.
        const int pythonCan = read.value(QStringLiteral("pythonCan")).toInt();
        if (name.startsWith(QLatin1String("can1")))
            QCOMPARE(pythonCan, ours);
        else if (name == QLatin1String("all.blf"))
            QVERIFY(pythonCan > 0 && pythonCan < ours);
    }
    QCOMPARE(engine.stop(), QString());
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed: our readers alone read the logs");
}

// Each replayed frame in the log stands no earlier than it came: the
// replay hands frame i on i steps after frame j (j < i) at the soonest. The
// first frames, which came while the measurement ran, give where the
// replay began; the first of all may have come a little late, slowed by
// its own first decoding.
void EndOnSignalTest::checkReplayedFramesCameFirst(const QString &path)
{
    QList<XFrameData> frames;
    QVERIFY2(readByUs(path, BusCan2, &frames), qPrintable(path));
    QList<QPair<qint64, qint64>> replayed; // index, time
    qint64 began = std::numeric_limits<qint64>::max();
    for (const XFrameData &frame : qAsConst(frames)) {
        if ((frame.id() & 0x1FFFFFFF) != kReplayId || frame.data().size() < 4)
            continue;
        const qint64 index = qFromBigEndian<quint32>(frame.data().constData());
        replayed.append({index, frame.timestamp()});
        if (index < 100)
            began = qMin(began, frame.timestamp() - index * kReplayStepMs);
    }
    QVERIFY2(replayed.size() > 100, qPrintable(QStringLiteral("%1 replayed frames").arg(replayed.size())));
    for (const auto &r : qAsConst(replayed)) {
        // A ms either way for the ticks' rounding.
        QVERIFY2(r.second >= began + r.first * kReplayStepMs - 2,
                 qPrintable(QStringLiteral("replayed frame %1 at %2 ms, before it came at %3 ms at the soonest")
                                .arg(r.first)
                                .arg(r.second)
                                .arg(began + r.first * kReplayStepMs)));
    }
}

// The numbered flood frames of CAN 1 stand at their device's distances in
// its box's log, or the end told on standard error that frames it held
// may stand a period off, and so did the end message of every log, the
// boxes' and the trace windows' alike.
void EndOnSignalTest::checkHeldFramesAtTheirTimesOrTold(const QString &logs, const QString &errors)
{
    if (errors.contains(QStringLiteral("The measurement ended while frames from"))) {
        qInfo("the end let held frames go on at their first reading, told");
        for (const auto &log : kLogs) {
            const QString path = QDir(logs).filePath(log.first);
            bool told = false;
            for (const QString &line : errors.split(QLatin1Char('\n')))
                told = told || (line.contains(path) && line.contains(QStringLiteral("may stand up to 65.536 s off")));
            QVERIFY2(told, qPrintable(QStringLiteral("the end message of %1 does not name the frames held:\n%2")
                                          .arg(log.first, errors.right(4000))));
        }
        return;
    }
    QList<XFrameData> frames;
    QVERIFY(readByUs(QDir(logs).filePath(QStringLiteral("can1.asc")), BusCan1, &frames));
    qint64 lowest = std::numeric_limits<qint64>::max();
    qint64 highest = std::numeric_limits<qint64>::min();
    int flooded = 0;
    for (const XFrameData &frame : qAsConst(frames)) {
        if ((frame.id() & 0x1FFFFFFF) != kFloodId || frame.data().size() < 4)
            continue;
        // Sent 10 ms apart by the device's counter.
        const qint64 off = frame.timestamp() - qint64(qFromBigEndian<quint32>(frame.data().constData())) * 10;
        lowest = qMin(lowest, off);
        highest = qMax(highest, off);
        ++flooded;
    }
    qInfo("every held frame settled before the end");
    // Those before the hold and of its first seconds: the rest waits in
    // the link at the end.
    QVERIFY(flooded > 100);
    QVERIFY2(highest - lowest < 30000,
             qPrintable(QStringLiteral("flood frames stand up to %1 ms off their device's distances, untold")
                            .arg(highest - lowest)));
}

CORVANE_TEST_CLASS(EndOnSignalTest);

#include "tst_endonsignal.moc"
