// A measurement whose logs several time sources feed: our engine's frames
// with the device's stamps (CAN 2 flooded at 100 frames a second besides the
// demo's traffic), the FlexRay test generator's own frames and an offline
// replay into CAN 2, whose item logs. The whole program is stopped twice for
// 8 s (SIGSTOP from a helper, as the system or a debugger holds it) while
// the engine goes on: the frames that waited come with their stamps from
// before, while the replay and the generator go on at the present moment.
// Every log read back holds every device frame at its device time, every
// replayed frame at the moment it entered and every generated frame at its
// own, and counts late exactly the frames that stand elsewhere.
#include "busenginetestsupport.h"
#include "measurementsupport.h"

#include <logging/blflogparser.h>
#include <logging/xframelogger.h>

#include <QAction>
#include <QDateTime>
#include <QMutex>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;
constexpr quint32 kEngineDataId = 0x100; // the demo's CAN 1 frame
constexpr quint32 kReplayId = 0x3A0;     // the replayed log's frames, counted in their bytes
constexpr int kReplayFrames = 4000;      // 40 s, longer than the measurement
constexpr qint64 kReplayLogStartMs = 60000;
constexpr int kHoldUpS = 8;

// A record as an item received it: the time a log must give it.
struct Seen
{
    int bus;
    quint32 id;
    qint64 time;
    bool replayed;
    qint32 replayIndex; // of a replayed record: its place in the replayed log
};

struct Log
{
    int interfaceIndex;
    const char *file;
    QList<int> buses; // those of its frames that it holds
};

const Log kLogs[] = {
    {BusCan1, "can1.bin", {BusCan1}},
    {BusCan2, "can2.asc", {BusCan2}},
    {BusFlexRay1, "flexray.blf", {BusFlexRay1}},
    {BusAll, "all.blf", {BusCan1, BusCan2, BusFlexRay1}},
};

// Frame i of the replayed log: one identifier, i in its bytes.
std::pair<quint32, QByteArray> replayFrame(int i)
{
    QByteArray data(8, '\0');
    qToBigEndian(quint32(i), data.data());
    return {kReplayId, data};
}

struct LoggedFrame
{
    quint32 id;
    QByteArray data;
    qint64 timeMs;
};

// The frames of a bus a log holds, in file order. A BLF file is read object
// by object: our reader leaves out FlexRay frames the loaded database does
// not know, as the viewer does.
QList<LoggedFrame> loggedFrames(const QString &path, int bus)
{
    QList<LoggedFrame> frames;
    if (!path.endsWith(QLatin1String(".blf"))) {
        for (const XFrameData &frame : LogRead::readAll(logKindOf(path), path, nullptr, nullptr, bus)) {
            if (frame.busId() == bus)
                frames.append({frame.id() & 0x1FFFFFFF, frame.data(), frame.timestamp()});
        }
        return frames;
    }
    for (const QByteArray &object : LogTest::blfObjects(path)) {
        const auto *o = reinterpret_cast<const quint8 *>(object.constData());
        XBusFrame frame;
        if (bus == BusFlexRay1) {
            if (!BLFLogParser::flexRayObjectToFrame(o, object.size(), &frame)
                || BLFLogParser::isFlexRayPduView(o, object.size()))
                continue;
        } else if (!BLFLogParser::canObjectToFrame(o, object.size(), &frame) || frame.busId() != bus) {
            continue;
        }
        frames.append({frame.id() & 0x1FFFFFFF, frame.data(), qint64(BLFLogParser::objectTimeNs(o) / 1000000)});
    }
    return frames;
}

// The stop and the continue of the whole program from a helper process,
// which lets it go again however it ends. The time is taken from before the
// helper starts: the stop may come before waitForStarted returns.
bool holdUp(int seconds)
{
    QElapsedTimer held;
    held.start();
    QProcess helper;
    const QString pid = QString::number(::getpid());
    helper.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("kill -STOP %1; sleep %2; kill -CONT %1; sleep 2; kill -CONT %1")
                                            .arg(pid)
                                            .arg(seconds)});
    if (!helper.waitForStarted(kTimeout))
        return false;
    if (!QTest::qWaitFor([&] { return helper.state() == QProcess::NotRunning; }, 60000))
        return false;
    return helper.exitCode() == 0 && held.elapsed() >= seconds * 1000;
}

} // namespace

class HeldUpReplayLogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyLogKeepsEachSourcesTimesThroughHoldUps();
    void replayAfterStopStandsWhenItCame();

private:
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void HeldUpReplayLogsTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({QStringLiteral("--flood-rate"), QStringLiteral("100"), QStringLiteral("--flood-bus"),
                              QStringLiteral("1")}),
             "our bus engine did not start");
    m_settings->pointAt(m_engine->port());
}

void HeldUpReplayLogsTest::cleanupTestCase()
{
    if (m_engine)
        QCOMPARE(m_engine->stop(), QString());
    m_settings.reset();
}

void HeldUpReplayLogsTest::everyLogKeepsEachSourcesTimesThroughHoldUps()
{
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QTemporaryDir dir;
    const QString replayPath = dir.filePath(QStringLiteral("replayed.asc"));
    writeReplayLog(replayPath, kReplayFrames, kReplayLogStartMs, 10, replayFrame);

    // Each item logs from before the measurement starts, and keeps what it
    // received.
    QObject receiver;
    QHash<int, QList<Seen>> seen;
    QHash<int, XFrameLogger *> loggers;
    for (const Log &log : kLogs) {
        XFrameLogger *logger = createFrameLogger(log.interfaceIndex, project);
        QVERIFY(logger);
        root(*window, log.interfaceIndex)->setLogger(logger);
        QVERIFY(logger->open(dir.filePath(QLatin1String(log.file)), 0, 0));
        root(*window, log.interfaceIndex)->setLogging(true);
        loggers.insert(log.interfaceIndex, logger);
        QList<Seen> *list = &seen[log.interfaceIndex];
        connect(root(*window, log.interfaceIndex), &XBlock::recvFrame, &receiver,
                [list](FrameDataWrapper wrapper) {
                    const FrameData &r = *wrapper.data;
                    if (!r.frame)
                        return;
                    const bool replayed = r.timeLine == 0;
                    if (replayed && r.enteredTimeLine == 0)
                        return; // came after the measurement
                    list->append({r.frame->busId(), r.id, replayed ? r.enteredTime : r.time, replayed,
                                  replayed ? qFromBigEndian<qint32>(r.data.constData()) : -1});
                },
                Qt::QueuedConnection);
    }
    DeviceFollowingClock clock;
    clock.follow(root(*window, BusCan1), kEngineDataId, &receiver);
    const auto replayedSoFar = [&seen] {
        int n = 0;
        for (const Seen &s : qAsConst(seen[BusCan2]))
            n += s.replayed ? 1 : 0;
        return n;
    };

    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(clock.observed(), kTimeout);
    QHash<int, int> seenAtStop;
    {
        GeneratorThread generator(project, &clock);
        XReplayBlock *replay = nullptr;
        startOfflineReplay(*window, replayPath, replay);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(replayedSoFar() >= 100, kTimeout);

        for (int hold = 0; hold < 2; ++hold) {
            QVERIFY2(holdUp(kHoldUpS), "the helper did not hold the program up");
            // The replay goes on after the hold-up, and so does the device.
            const int replayedBefore = replayedSoFar();
            QTRY_VERIFY_WITH_TIMEOUT(replayedSoFar() >= replayedBefore + 100, kTimeout);
            QTest::qWait(1000);
        }
        emit replay->sigSetReplayState(ReplayStop);
        QTRY_COMPARE_WITH_TIMEOUT(replay->replayWorker()->state(), ReplayStop, kTimeout);
        QCoreApplication::processEvents();
        for (const Log &log : kLogs)
            seenAtStop.insert(log.interfaceIndex, seen[log.interfaceIndex].size());
        // Off before the measurement stops: a replayed frame routed after
        // it is of no time line.
        for (const Log &log : kLogs)
            root(*window, log.interfaceIndex)->setLogging(false);
    }
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();
    // Every frame taken in is delivered and written before the check.
    project->shutdownRouting();
    QCoreApplication::processEvents();
    for (const Log &log : kLogs)
        root(*window, log.interfaceIndex)->drainLog();
    for (XFrameLogger *logger : qAsConst(loggers))
        logger->close();

    for (const Log &log : kLogs) {
        const QString name = QLatin1String(log.file);
        // By bus and identifier (a replayed frame by its place), in the
        // order they came: the times a log must hold.
        QHash<QPair<int, qint64>, QList<qint64>> own;
        int considered = 0;
        const QList<Seen> &records = seen[log.interfaceIndex];
        for (int i = 0; i < records.size(); ++i) {
            const Seen &s = records[i];
            if (!log.buses.contains(s.bus))
                continue;
            own[{s.bus, s.replayed ? -1 - s.replayIndex : qint64(s.id)}].append(s.time);
            if (i < seenAtStop.value(log.interfaceIndex))
                ++considered;
        }
        QHash<QPair<int, qint64>, QList<qint64>> logged;
        int frames = 0;
        for (int bus : log.buses) {
            qint64 before = 0;
            for (const LoggedFrame &frame : loggedFrames(dir.filePath(name), bus)) {
                QVERIFY2(frame.timeMs >= before, qPrintable(QStringLiteral("%1 goes back from %2 to %3 ms")
                                                                .arg(name)
                                                                .arg(before)
                                                                .arg(frame.timeMs)));
                before = frame.timeMs;
                const bool replayed = bus == BusCan2 && frame.id == kReplayId;
                logged[{bus, replayed ? -1 - qFromBigEndian<qint32>(frame.data.constData()) : qint64(frame.id)}]
                    .append(frame.timeMs);
                ++frames;
            }
        }
        // Every frame received while it logged is there, and nothing else.
        QVERIFY2(frames >= considered,
                 qPrintable(QStringLiteral("%1: %2 frames, %3 received").arg(name).arg(frames).arg(considered)));
        int moved = 0;
        QString first;
        for (auto it = logged.cbegin(); it != logged.cend(); ++it) {
            const QList<qint64> &times = it.value();
            const QList<qint64> expected = own.value(it.key());
            QVERIFY2(times.size() <= expected.size(),
                     qPrintable(QStringLiteral("%1: %2 frames of bus %3, id %4; %5 received")
                                    .arg(name)
                                    .arg(times.size())
                                    .arg(it.key().first)
                                    .arg(it.key().second)
                                    .arg(expected.size())));
            for (int i = 0; i < times.size(); ++i) {
                if (times[i] == expected[i])
                    continue;
                ++moved;
                if (first.isEmpty()) {
                    first = QStringLiteral("bus %1, %2 %3: logged at %4 ms, its time %5 ms")
                                .arg(it.key().first)
                                .arg(it.key().second < 0 ? QStringLiteral("replayed frame")
                                                         : QStringLiteral("id"))
                                .arg(it.key().second < 0 ? -1 - it.key().second : it.key().second)
                                .arg(times[i])
                                .arg(expected[i]);
                }
            }
        }
        QVERIFY2(moved == 0, qPrintable(QStringLiteral("%1: %2 frames not at their own time, the first %3")
                                            .arg(name)
                                            .arg(moved)
                                            .arg(first)));
        QCOMPARE(loggers.value(log.interfaceIndex)->lateRecords(), quint64(0));
    }
    // The sources were all there: the replay in the CAN 2 log, the
    // generator's frames beside the device's in the FlexRay log.
    int generated = 0;
    for (const Seen &s : qAsConst(seen[BusFlexRay1]))
        generated += s.id != 10 ? 1 : 0;
    QVERIFY2(generated > 10, "the generator's frames did not come");
    QVERIFY(replayedSoFar() >= 300);
    window.reset();
}

// An offline replay into CAN 2 goes on after Measurement > Stop while the
// box's log of CAN 2 stays on for a while: each replayed frame stands in
// the log at the moment it came (by the time line the log dates its start
// by), not at its replayed log's own time, and none counts as a device
// frame that came late.
void HeldUpReplayLogsTest::replayAfterStopStandsWhenItCame()
{
    constexpr qint64 kStepMs = 10;
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    QTemporaryDir dir;
    const QString replayPath = dir.filePath(QStringLiteral("replayed.asc"));
    // From 0 s on: the measurement is seconds on when the replay starts.
    writeReplayLog(replayPath, kReplayFrames, 0, kStepMs, replayFrame);
    const QString logPath = dir.filePath(QStringLiteral("can2.asc"));
    XBlock *can2 = root(*window, BusCan2);
    QVERIFY(can2->frame()->startLogging(logPath));

    // When each replayed frame reached the box, by the wall clock.
    QMutex mutex;
    QHash<qint32, qint64> cameAt;
    QObject receiver;
    connect(can2, &XBlock::recvFrame, &receiver,
            [&](FrameDataWrapper wrapper) {
                const FrameData &r = *wrapper.data;
                if (!r.frame || r.timeLine != 0 || r.id != kReplayId)
                    return;
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                QMutexLocker locker(&mutex);
                cameAt.insert(qFromBigEndian<qint32>(r.data.constData()), now);
            },
            Qt::DirectConnection);
    const auto replayed = [&] {
        QMutexLocker locker(&mutex);
        return cameAt.size();
    };

    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    QTest::qWait(2000);
    XReplayBlock *replay = nullptr;
    startOfflineReplay(*window, replayPath, replay);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(replayed() >= 100, kTimeout);
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();
    const int atStop = replayed();
    QTRY_VERIFY_WITH_TIMEOUT(replayed() >= atStop + 300, kTimeout);
    can2->frame()->stopLogging();
    can2->drainLog();
    QVERIFY(!can2->logger()->isOpen());
    QCOMPARE(can2->logger()->lateRecords(), quint64(0));
    emit replay->sigSetReplayState(ReplayStop);
    QTRY_COMPARE_WITH_TIMEOUT(replay->replayWorker()->state(), ReplayStop, kTimeout);

    const QDateTime logStart = LogTest::logStartOf(logPath);
    QVERIFY(logStart.isValid());
    const QHash<qint32, qint64> came = [&] {
        QMutexLocker locker(&mutex);
        return cameAt;
    }();
    int inLog = 0;
    for (const LoggedFrame &frame : loggedFrames(logPath, BusCan2)) {
        if (frame.id != kReplayId)
            continue;
        const qint32 index = qFromBigEndian<qint32>(frame.data.constData());
        QVERIFY2(came.contains(index), qPrintable(QStringLiteral("replayed frame %1 never came").arg(index)));
        // The wall clock and the monotonic one the line counts by may part
        // by a few ms meanwhile.
        const qint64 cameMs = came.value(index) - logStart.toMSecsSinceEpoch();
        QVERIFY2(frame.timeMs >= cameMs - 50,
                 qPrintable(QStringLiteral("replayed frame %1 at %2 ms, %3 ms before it came")
                                .arg(index)
                                .arg(frame.timeMs)
                                .arg(cameMs - frame.timeMs)));
        ++inLog;
    }
    QVERIFY2(inLog >= atStop + 300, qPrintable(QStringLiteral("%1 replayed frames in the log").arg(inLog)));
    window.reset();
}

CORVANE_TEST_CLASS(HeldUpReplayLogsTest);

#include "tst_heldupreplaylogs.moc"
