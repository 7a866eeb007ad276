// A shutdown (TERM), Ctrl-C (INT) and a logout (HUP, then TERM) end Corvane
// in order: the program, logging in every format against our bus engine, is
// sent the signals, and every log it leaves is read back whole, by our own
// readers and by python-can where it reads the format.
#include "busenginetestsupport.h"
#include "loggingchildrun.h"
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
#include <QtTest>

#include <csignal>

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
    QString m_python;
};

void EndOnSignalTest::initTestCase()
{
    m_python = PeerTools::pythonWithCan();
}

void EndOnSignalTest::signalsEndTheProgramWithEveryLogWhole_data()
{
    QTest::addColumn<QList<int>>("sentSignals");
    QTest::newRow("TERM, a shutdown") << QList<int>{SIGTERM};
    QTest::newRow("INT, Ctrl-C in the terminal") << QList<int>{SIGINT};
    QTest::newRow("HUP, the terminal closed") << QList<int>{SIGHUP};
    // The second signal comes while the first one's end is under way.
    QTest::newRow("HUP then TERM, a logout") << QList<int>{SIGHUP, SIGTERM};
}

void EndOnSignalTest::signalsEndTheProgramWithEveryLogWhole()
{
    QFETCH(QList<int>, sentSignals);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    BusEngineTestSupport::EngineProcess engine;
    QVERIFY(engine.start({}));
    LoggingChildRun::LoggingChild run(dir.path());
    run.start(engine.port(), QStringLiteral("end.pelm"), kProject);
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

CORVANE_TEST_CLASS(EndOnSignalTest);

#include "tst_endonsignal.moc"
