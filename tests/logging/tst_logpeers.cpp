// Outside readers of our logs: python-can reads CAN ASC and BLF files,
// tshark lists the CAN, CAN FD and FlexRay objects of BLF files.
#include "loggedtraffic.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/xframelogger.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>

using namespace LogTest;

namespace {

// Classic and CAN FD up to 64 bytes, standard and extended, both
// directions, both channels.
QList<Frame> canTraffic()
{
    QList<Frame> frames;
    const int fdLengths[] = {0, 8, 12, 16, 20, 24, 32, 48, 64};
    for (int i = 0; i < 27; ++i) {
        Frame f;
        f.bus = i % 2 ? BusCan2 : BusCan1;
        f.tx = i % 3 == 0;
        f.fd = i % 3 == 2;
        f.id = i % 4 == 1 ? 0x18DA00F1u + quint32(i) : 0x100u + quint32(i * 37);
        f.data = bytes(i * 5, f.fd ? fdLengths[i % 9] : i % 9);
        f.time = QString::number(1.0 + i * 0.25 + (i % 5) * 0.001, 'f', 3);
        if (f.fd)
            f.name = QStringLiteral("Msg%1").arg(i);
        frames << f;
    }
    return frames;
}

// What python-can reads, one JSON object a message.
const char *const kReadScript = R"(
import can, json, sys
reader = can.ASCReader(sys.argv[1]) if sys.argv[1].endswith('.asc') else can.BLFReader(sys.argv[1])
start = getattr(reader, 'start_timestamp', 0.0) or 0.0
out = []
for m in reader:
    out.append({'t': m.timestamp - start, 'id': m.arbitration_id, 'ext': m.is_extended_id,
                'fd': m.is_fd, 'rx': m.is_rx, 'ch': m.channel, 'data': m.data.hex()})
print(json.dumps(out))
)";

// Each file's start (header) and the times python-can gives its frames, as
// seconds since the epoch.
const char *const kTimesScript = R"(
import can, json, sys
out = []
for name in sys.argv[1:]:
    asc = name.endswith('.asc')
    reader = can.ASCReader(name, relative_timestamp=False) if asc else can.BLFReader(name)
    times = [m.timestamp for m in reader]
    start = reader.start_time if asc else reader.start_timestamp
    out.append({'start': start, 'times': times})
print(json.dumps(out))
)";

// The frame the child process logs as its i-th: its identifier and bytes
// follow from i, so the file it leaves shows which frames it holds.
FrameDataPtr childRecord(int i)
{
    QByteArray data(8, '\0');
    quint32 noise = quint32(i) * 2654435761u;
    for (int k = 0; k < 8; ++k) {
        noise = noise * 1103515245u + 12345u;
        data[k] = k < 2 ? char(i >> (8 * k)) : char(noise >> 24);
    }
    return can(0x100u + quint32(i % 512), data, QString::number(i * 0.0005, 'f', 3));
}

// Names the file the child process logs to; set only for the child.
const char *const kChildFileVariable = "CORVANE_TEST_LOG_CHILD_FILE";
const char kChildReport[] = "logged ";

} // namespace

class LogPeersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pythonCanReadsOurFiles_data();
    void pythonCanReadsOurFiles();
    void tsharkListsOurBlfObjects();
    void pythonCanPlacesFramesWhenTheyHappened_data();
    void pythonCanPlacesFramesWhenTheyHappened();
    void killedLoggerLeavesWholeBlfContainers();
    void childLogsUntilKilled();

private:
    QTemporaryDir m_dir;
    QString m_python;
};

void LogPeersTest::initTestCase()
{
    m_python = PeerTools::pythonWithCan();
}

void LogPeersTest::pythonCanReadsOurFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("asc") << "peer.asc";
    QTest::newRow("blf, CAN writer") << "peer.blf";
    QTest::newRow("blf, all-bus writer") << "peerall.blf";
}

void LogPeersTest::pythonCanReadsOurFiles()
{
    QFETCH(QString, file);
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString path = m_dir.filePath(file);
    const QList<Frame> frames = canTraffic();
    {
        std::unique_ptr<LogWriter> writer;
        if (file.endsWith(".asc"))
            writer.reset(new CANASCLogWriter(path, 0, 0));
        else if (file.startsWith("peerall"))
            writer.reset(new BlfLogWritter(path, 0, 0));
        else
            writer.reset(new CANBlfLogWritter(path, 0, 0));
        for (const Frame &f : frames)
            writer->write(record(f).data());
    }
    QString error;
    const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(kReadScript),
                                                 {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray messages = QJsonDocument::fromJson(json).array();
    QCOMPARE(messages.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const QJsonObject m = messages[i].toObject();
        const QByteArray row = QJsonDocument(m).toJson(QJsonDocument::Compact);
        QVERIFY2(qAbs(m["t"].toDouble() - f.time.toDouble()) < 1e-6, row.constData());
        QVERIFY2(quint32(m["id"].toInt()) == f.id, row.constData());
        QVERIFY2(m["ext"].toBool() == (f.id > 0x7FF), row.constData());
        QVERIFY2(m["fd"].toBool() == f.fd, row.constData());
        QVERIFY2(m["rx"].toBool() == !f.tx, row.constData());
        QVERIFY2(m["ch"].toInt() == (f.bus == BusCan1 ? 0 : 1), row.constData());
        QVERIFY2(m["data"].toString() == QString::fromLatin1(f.data.toHex()), row.constData());
    }
}

void LogPeersTest::tsharkListsOurBlfObjects()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");
    const QString path = m_dir.filePath("shark.blf");
    const QList<Frame> frames = canTraffic();
    {
        BlfLogWritter writer(path, 0, 0);
        for (const Frame &f : frames)
            writer.write(record(f).data());
        writer.write(flexRay(0x1A, 3, 2, bytes(1, 4), "20.000").data());
        writer.write(flexRay(0x2B, 5, 1, bytes(9, 2), "20.001", true, true).data());
    }
    QStringList expected;
    const double first = frames.first().time.toDouble();
    for (const Frame &f : frames) {
        expected << QStringLiteral("CAN-%1;%2;%3;%4;%5;%6;;;;")
                        .arg(f.bus + 1)
                        .arg(f.tx ? 0 : 1)
                        .arg(f.time.toDouble() - first, 0, 'f', 3)
                        .arg(f.id)
                        .arg(f.id > 0x7FF ? 1 : 0)
                        .arg(f.data.size())
                    + QString::fromLatin1(f.data.toHex());
    }
    // FlexRay: two objects a frame; channel A is 0, B 1.
    for (int i = 0; i < 2; ++i)
        expected << QStringLiteral("FR-1;1;%1;;;;26;3;0;01020304").arg(20.0 - first, 0, 'f', 3);
    for (int i = 0; i < 2; ++i)
        expected << QStringLiteral("FR-2;0;%1;;;;43;5;1;090a").arg(20.001 - first, 0, 'f', 3);

    QProcess process;
    process.start(tshark, {"-r", path, "-T", "fields", "-E", "separator=;",
                           "-e", "frame.interface_name", "-e", "frame.p2p_dir",
                           "-e", "frame.time_relative", "-e", "can.id", "-e", "can.flags.xtd",
                           "-e", "can.len", "-e", "flexray.fid", "-e", "flexray.cc",
                           "-e", "flexray.ch", "-e", "data.data"});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    QStringList lines = QString::fromLatin1(process.readAllStandardOutput()).split(
        QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Times to milliseconds, as the records hold them.
    for (QString &line : lines) {
        QStringList fields = line.split(QLatin1Char(';'));
        fields[2] = QString::number(fields[2].toDouble(), 'f', 3);
        line = fields.join(QLatin1Char(';'));
    }
    QCOMPARE(lines, expected);
}

void LogPeersTest::pythonCanPlacesFramesWhenTheyHappened_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("sizeLimit");       // 0: one file, else a ring
    QTest::addColumn<bool>("pythonReadsFrames"); // else only the start
    QTest::newRow("CAN asc, switched on mid-measurement") << int(BusCan1) << "mid.asc" << qint64(0) << true;
    QTest::newRow("CAN blf, switched on mid-measurement") << int(BusCan2) << "mid.blf" << qint64(0) << true;
    QTest::newRow("all buses blf, switched on mid-measurement") << int(BusAll) << "mid.blf" << qint64(0) << true;
    QTest::newRow("LIN blf, switched on mid-measurement") << int(BusLin1) << "mid.blf" << qint64(0) << false;
    QTest::newRow("FlexRay asc, switched on mid-measurement") << int(BusFlexRay1) << "mid.asc" << qint64(0) << false;
    QTest::newRow("FlexRay blf, switched on mid-measurement") << int(BusFlexRay1) << "mid.blf" << qint64(0) << false;
    QTest::newRow("CAN asc, ring of small files") << int(BusCan1) << "ring.asc" << qint64(4000) << true;
    QTest::newRow("CAN blf, ring of small files") << int(BusCan1) << "ring.blf" << qint64(4000) << true;
    QTest::newRow("LIN blf, ring of small files") << int(BusLin2) << "ring.blf" << qint64(6000) << false;
}

// Another tool places a frame at its file's start plus its time: that must
// be when the frame happened, also in a file begun after the measurement
// started (logging switched on later, every file of a ring after the first).
void LogPeersTest::pythonCanPlacesFramesWhenTheyHappened()
{
    QFETCH(int, bus);
    QFETCH(QString, file);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, pythonReadsFrames);
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    const bool ring = sizeLimit > 0;
    // The measurement began 15.3 s ago; logging starts now, with frames of
    // 15.3 s on, 10 ms apart.
    const double measurementStart = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 15.3;
    const int frames = 600;
    QObject owner;
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QVERIFY(logger->open(path, sizeLimit, ring ? 999 : 0));
    for (int i = 0; i < frames; ++i)
        logger->write(busRecord(bus, i, 15.3, 0.01).data());
    logger->close();
    const QStringList files = loggedFiles(path, ring);
    QVERIFY(files.size() >= (ring ? 4 : 1));

    QString error;
    const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(kTimesScript), files, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray read = QJsonDocument::fromJson(json).array();
    QCOMPARE(read.size(), files.size());
    QList<double> happened; // as the files tell it, seconds since the epoch
    for (int f = 0; f < files.size(); ++f) {
        const QJsonObject one = read[f].toObject();
        if (pythonReadsFrames) {
            for (const QJsonValue t : one["times"].toArray())
                happened << t.toDouble();
        } else {
            for (double t : frameTimesReadBack(files[f]))
                happened << one["start"].toDouble() + t;
        }
    }
    QCOMPARE(happened.size(), frames);
    // The start is reckoned from a record as it arrives, and headers hold
    // milliseconds: well within half a second of the truth.
    for (int i = 0; i < frames; ++i) {
        const double truth = measurementStart + 15.3 + i * 0.01;
        QVERIFY2(qAbs(happened[i] - truth) < 0.5,
                 qPrintable(QStringLiteral("frame %1 placed %2 s from when it happened")
                                .arg(i)
                                .arg(happened[i] - truth, 0, 'f', 3)));
    }
}

// A program killed while it logs (the out-of-memory killer, kill -9) leaves
// its BLF file ending at a whole container, which python-can reads to the
// end, with everything that was logged more than about a second before.
void LogPeersTest::killedLoggerLeavesWholeBlfContainers()
{
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString path = m_dir.filePath("killed.blf");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFileVariable), path);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("LogPeersTest"), QStringLiteral("childLogsUntilKilled")});
    QVERIFY(child.waitForStarted(60000));
    int reported = 0;
    auto readReports = [&child, &reported] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            if (line.startsWith(kChildReport))
                reported = line.mid(int(sizeof kChildReport) - 1).trimmed().toInt();
        }
        return reported;
    };
    // More than a whole container's worth, so that one is written when
    // full and the rest by the flushes.
    QTRY_VERIFY_WITH_TIMEOUT(readReports() >= 4000 || child.state() == QProcess::NotRunning,
                             kTryTimeoutMs);
    QVERIFY2(child.state() == QProcess::Running, "the child process ended on its own");
    const int logged = reported;
    QTRY_VERIFY_WITH_TIMEOUT(int(blfObjects(path).size()) >= logged, kTryTimeoutMs);
    child.kill();
    QVERIFY(child.waitForFinished(60000));

    const char *script = R"(
import can, json, sys
print(json.dumps([[m.arbitration_id, m.data.hex()] for m in can.BLFReader(sys.argv[1])]))
)";
    QString error;
    const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(script), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray read = QJsonDocument::fromJson(json).array();
    QVERIFY2(read.size() >= logged, qPrintable(QStringLiteral("%1 of %2").arg(read.size()).arg(logged)));
    for (int i = 0; i < read.size(); ++i) {
        const FrameDataPtr sent = childRecord(i);
        const QJsonArray m = read[i].toArray();
        QVERIFY2(quint32(m[0].toInt()) == sent->id
                     && m[1].toString() == QString::fromLatin1(sent->data.toHex()),
                 qPrintable(QString::number(i)));
    }
}

// Runs only as the child process of killedLoggerLeavesWholeBlfContainers:
// logs CAN frames to a BLF file, telling how many, until it is killed.
void LogPeersTest::childLogsUntilKilled()
{
    const QString path = qEnvironmentVariable(kChildFileVariable);
    if (path.isEmpty())
        QSKIP("runs only as the child process of killedLoggerLeavesWholeBlfContainers");
    XCANFrameLogger logger;
    QVERIFY(logger.open(path, 0, 0));
    QElapsedTimer alive;
    alive.start();
    // Bounded, should the parent have gone without killing it.
    for (int i = 0; alive.elapsed() < 300000;) {
        for (int k = 0; k < 20; ++k, ++i)
            logger.write(childRecord(i).data());
        std::printf("%s%d\n", kChildReport, i);
        std::fflush(stdout);
        QThread::msleep(5);
    }
    logger.close();
}

CORVANE_TEST_CLASS(LogPeersTest);
#include "tst_logpeers.moc"
