// A logging program may be killed at any moment (SIGKILL, the power gone):
// each of its logs must then lack at most the last second of frames, the
// writers' reorder hold included. Corvane, logging in every format against
// our bus engine, is watched: what its files hold (what the system has of
// them, all that a kill leaves) is read again and again while it logs, and
// once more after it is killed.
#include "busenginetestsupport.h"
#include "loggingchildrun.h"
#include "measurementsupport.h"
#include "testregistry.h"

#include "../logging/loggedtraffic.h"

#include <device/xbusframe.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

namespace {

using LoggingChildRun::kChildTimeoutMs;
// How long the files are watched, a few turns of every flush there is.
const int kWatchMs = 4000;
// What a killed log may lack.
const qint64 kMayLackMs = 1000;

const QByteArray kProject = LoggingChildRun::projectText("KillTest");

// The logs of corvane-logging-child: the bus whose frames are watched and
// the longest gap between two of them the engine sends.
struct WatchedLog
{
    const char *file;
    int bus;
    qint64 gapMs;
};

} // namespace

Q_DECLARE_METATYPE(QList<WatchedLog>)

namespace {

const QList<WatchedLog> kAllLogs = {
    {"can1.asc", BusCan1, 10},    {"can1.blf", BusCan1, 10},     {"can2.bin", BusCan2, 200},
    {"lin1.blf", BusLin1, 100},   {"flexray.asc", BusFlexRay1, 50}, {"flexray.blf", BusFlexRay1, 50},
    {"all.blf", BusCan1, 10},
};

// The replayed log's frames, one each 10 ms for longer than a row runs.
constexpr qint64 kReplayStepMs = 10;
constexpr int kReplayFrames = 12000;

// The latest time (ms) of a frame of the bus the file holds now; -1 when none.
qint64 latestTime(const QString &path, int bus)
{
    if (!QFileInfo::exists(path))
        return -1;
    LogRead::Kind kind = LogRead::Asc;
    if (path.endsWith(QLatin1String(".blf")))
        kind = LogRead::Blf;
    else if (path.endsWith(QLatin1String(".bin")))
        kind = LogRead::Bin;
    qint64 latest = -1;
    if (kind == LogRead::Asc && bus == BusFlexRay1) {
        // Our ASC reader takes CAN lines only.
        for (double t : LogTest::timesReadBack(path))
            latest = qMax(latest, qRound64(t * 1000.0));
        return latest;
    }
    for (const XFrameData &frame : LogRead::readAll(kind, path)) {
        if (frame.busId() == bus)
            latest = qMax(latest, frame.timestamp());
    }
    return latest;
}

struct Sample
{
    qint64 wallMs; // taken before the files were read
    QList<qint64> latest; // by log
};

} // namespace

class KilledLoggingTest : public QObject
{
    Q_OBJECT

private slots:
    void killedProgramLacksAtMostTheLastSecond_data();
    void killedProgramLacksAtMostTheLastSecond();
};

void KilledLoggingTest::killedProgramLacksAtMostTheLastSecond_data()
{
    QTest::addColumn<QStringList>("engineOptions");
    QTest::addColumn<bool>("replay");  // an offline replay into CAN 2
    QTest::addColumn<int>("holdUpMs"); // the program held up before the watch
    QTest::addColumn<QList<WatchedLog>>("watched");

    QTest::newRow("the demo's traffic and a flooded CAN 1")
        << QStringList{QStringLiteral("--flood-rate"), QStringLiteral("100")} << false << 0 << kAllLogs;
    // The device's CAN 2 frames end after a few seconds; only the replay
    // feeds the CAN 2 log from then on, also across the hold-up.
    QTest::newRow("a silent bus's replay across a hold-up")
        << QStringList{QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"), QStringLiteral("100"),
                       QStringLiteral("--flood-bus"), QStringLiteral("1"), QStringLiteral("--flood-count"),
                       QStringLiteral("300")}
        << true << 3000 << QList<WatchedLog>{{"can2.bin", BusCan2, kReplayStepMs}};
}

void KilledLoggingTest::killedProgramLacksAtMostTheLastSecond()
{
    QFETCH(QStringList, engineOptions);
    QFETCH(bool, replay);
    QFETCH(int, holdUpMs);
    QFETCH(QList<WatchedLog>, watched);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString replayed;
    if (replay) {
        replayed = dir.filePath(QStringLiteral("replayed.asc"));
        writeReplayLog(replayed, kReplayFrames, 0, kReplayStepMs, [](int i) {
            return std::make_pair(quint32(0x3A0), QByteArray(8, char(i)));
        });
    }
    BusEngineTestSupport::EngineProcess engine;
    QVERIFY(engine.start(engineOptions));
    LoggingChildRun::LoggingChild child(dir.path());
    child.start(engine.port(), QStringLiteral("kill.pelm"), kProject, replayed);
    if (QTest::currentTestFailed())
        return;
    const QDir logs(child.filePath(QStringLiteral("logs")));
    const pid_t pid = pid_t(child.process.processId());

    auto sample = [&logs, &watched] {
        Sample s;
        s.wallMs = QDateTime::currentMSecsSinceEpoch();
        for (const WatchedLog &log : watched)
            s.latest << latestTime(logs.filePath(QLatin1String(log.file)), log.bus);
        return s;
    };
    // Watched from when every log holds frames of its bus.
    const auto logsWithoutFrames = [&] {
        QStringList empty;
        const QList<qint64> latest = sample().latest;
        for (int i = 0; i < watched.size(); ++i) {
            if (latest.at(i) < 0)
                empty << QLatin1String(watched.at(i).file);
        }
        return empty;
    };
    QVERIFY2(QTest::qWaitFor([&] { return logsWithoutFrames().isEmpty(); }, kChildTimeoutMs),
             qPrintable(QStringLiteral("no frame in ") + logsWithoutFrames().join(QStringLiteral(", "))));
    if (holdUpMs > 0) {
        // Long enough for the device's frames to end first; the time the
        // program stood still is not watched, nor the second after it.
        QTest::qWait(kWatchMs);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTest::qWait(holdUpMs);
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTest::qWait(int(kMayLackMs) + 500);
    }
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWatchMs) {
        samples << sample();
        QTest::qWait(20);
    }
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QVERIFY(child.process.waitForFinished(kChildTimeoutMs));
    Sample last = sample();
    last.wallMs = killedAt;
    samples << last;

    // Every log dates time 0 of the measurement alike: a frame at time t
    // happened at start + t. The log of every bus has the device's frames
    // in every row.
    const QDateTime start = LogTest::logStartOf(logs.filePath(QStringLiteral("all.blf")));
    QVERIFY(start.isValid());
    for (int i = 0; i < watched.size(); ++i) {
        const WatchedLog &log = watched.at(i);
        qint64 worst = std::numeric_limits<qint64>::min();
        for (const Sample &s : qAsConst(samples)) {
            // The frame after the latest one in the file happened at most
            // the bus's gap after it: it was not there.
            const qint64 lacking = s.wallMs - start.toMSecsSinceEpoch() - (s.latest.at(i) + log.gapMs);
            worst = qMax(worst, lacking);
        }
        qInfo("%s lacked at most the frames of the last %lld ms", log.file, worst);
        QVERIFY2(worst <= kMayLackMs,
                 qPrintable(QStringLiteral("%1 lacked the frames of the last %2 ms").arg(QLatin1String(log.file)).arg(worst)));
    }
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(KilledLoggingTest);

#include "tst_killedlogging.moc"
