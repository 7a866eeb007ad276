// Measurement > Stop and Start while the time line holds the frames of the
// measurement before, with an offline replay playing into the logged CAN 2:
// the replay's thread enters the new measurement at the Start, the held
// frames reach the logs as the new measurement begins. Every log places
// the new measurement where its date puts it after the one before: the ASC
// and BLF logs hold each frame where their start plus its time is when it
// happened, and the BIN log of CAN 1 and the ASC log of CAN 2 hold each
// device frame at the time the all-bus log gives it, before the Start and
// after it.
#include "busenginetestsupport.h"
#include "measurementsupport.h"

#include <device/hal.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <csignal>
#include <unistd.h>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;
constexpr qint64 kHoldMs = 65500;        // a period less 36 ms
constexpr quint32 kFloodId = 0x123;      // our engine's flood on CAN 1
constexpr quint32 kReplayId = 0x3A0;     // the replayed log's frames, counted in their bytes
constexpr int kReplayFrames = 12000;     // 120 s at 10 ms, longer than the test plays
constexpr qint64 kStopToStartMs = 600;

// A record as a root block received it: where it stands by the wall clock
// (its line's start plus its time on the line) and which frame it is.
struct Seen
{
    int bus;
    qint64 key; // the identifier, or -1 less the place of a replayed frame
    qint64 wallMs;
    quint8 line;
};

struct Log
{
    int interfaceIndex;
    const char *file;
    QList<int> buses;
    bool dated; // its header dates its time 0
};

const Log kLogs[] = {
    {BusCan1, "can1.bin", {BusCan1}, false},
    {BusCan2, "can2.asc", {BusCan2}, true},
    {BusAll, "all.blf", {BusCan1, BusCan2}, true},
};

std::pair<quint32, QByteArray> replayFrame(int i)
{
    QByteArray data(8, '\0');
    qToBigEndian(quint32(i), data.data());
    return {kReplayId, data};
}

qint64 keyOf(quint32 id, const QByteArray &data)
{
    id &= 0x1FFFFFFF;
    if (id == kReplayId && data.size() >= 4)
        return -1 - qint64(qFromBigEndian<qint32>(data.constData()));
    return qint64(id);
}

// The times of a log's frames of its buses (ms), by bus and frame, sorted.
using Times = QHash<QPair<int, qint64>, QList<qint64>>;

Times loggedTimes(const QString &path, const QList<int> &buses)
{
    Times times;
    for (const XFrameData &frame : LogRead::readAll(logKindOf(path), path)) {
        if (buses.contains(frame.busId()))
            times[{frame.busId(), keyOf(frame.id(), frame.data())}].append(frame.timestamp());
    }
    for (QList<qint64> &list : times)
        std::sort(list.begin(), list.end());
    return times;
}

QString frameName(const QPair<int, qint64> &key)
{
    return key.second < 0 ? QStringLiteral("bus %1, replayed frame %2").arg(key.first).arg(-1 - key.second)
                          : QStringLiteral("bus %1, id 0x%2").arg(key.first).arg(key.second, 0, 16);
}

// Empty when logged holds every frame of expected at the time expected,
// and nothing else. A millisecond either way is allowed: the new line's
// date is read from the clock twice, so a replayed frame entered in the
// millisecond the line starts may move one log's start by that much (a
// limit the README names); a log that loses the gap or takes another
// line's times stands seconds off.
QString compareTimes(const Times &logged, const Times &expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QList<qint64> times = logged.value(it.key());
        if (times.size() != it.value().size()) {
            return QStringLiteral("%1: %2 frames, %3 expected")
                .arg(frameName(it.key()))
                .arg(times.size())
                .arg(it.value().size());
        }
        for (int i = 0; i < times.size(); ++i) {
            if (qAbs(times[i] - it.value()[i]) > 1) {
                return QStringLiteral("%1: frame %2 at %3 ms, expected at %4 ms")
                    .arg(frameName(it.key()))
                    .arg(i)
                    .arg(times[i])
                    .arg(it.value()[i]);
            }
        }
    }
    for (auto it = logged.cbegin(); it != logged.cend(); ++it) {
        if (!expected.contains(it.key()))
            return QStringLiteral("%1: %2 frames, none expected").arg(frameName(it.key())).arg(it.value().size());
    }
    return QString();
}

} // namespace

// A class of its own: the engine's hold alone takes a good part of a
// class's time.
class StartWhileHeldLogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyLogPlacesTheNextMeasurementAlike();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void StartWhileHeldLogsTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void StartWhileHeldLogsTest::cleanupTestCase()
{
    m_settings.reset();
}

// Our engine holds every bus's frames 65.5 s, then lets what waited come
// 1.1 times as fast as it came: the time line holds what comes until the
// frames tell which reading is theirs. 2 s into the release the
// measurement stops, and starts again 0.6 s later.
void StartWhileHeldLogsTest::everyLogPlacesTheNextMeasurementAlike()
{
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--hold-on-signal"), QStringLiteral("%1,1.1").arg(kHoldMs),
                           QStringLiteral("--flood-rate"), QStringLiteral("100")}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    // When the latest flood frame reached the program, taken in the link's
    // thread. Made before the window, so that it outlives its link.
    std::atomic<qint64> latestArrival{0};
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QVERIFY(project->hal());
    QObject::connect(project->hal(), &HAL::normalFrame, project->hal(),
                     [&](const QByteArray &pdu) {
                         const XBusFrame frame(pdu, false);
                         if (frame.isValid() && frame.busId() == BusCan1 && frame.id() == kFloodId)
                             latestArrival = TimeLineClock::system()->monotonicMs();
                     },
                     Qt::DirectConnection);

    QTemporaryDir dir;
    const QString replayPath = dir.filePath(QStringLiteral("replayed.asc"));
    writeReplayLog(replayPath, kReplayFrames, 0, 10, replayFrame);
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
                        return; // of no measurement
                    list->append({r.frame->busId(), keyOf(r.id, r.data),
                                  r.timeLineStartMs + (replayed ? r.enteredTime : r.time),
                                  replayed ? r.enteredTimeLine : r.timeLine});
                },
                Qt::QueuedConnection);
    }
    const auto linesSeen = [&seen] {
        QSet<quint8> lines;
        for (const Seen &s : qAsConst(seen[BusAll]))
            lines.insert(s.line);
        return lines.size();
    };

    QAction *start = window->findChild<QAction *>(QStringLiteral("actionStart_pelui"));
    QAction *stop = window->findChild<QAction *>(QStringLiteral("actionStop_pelui"));
    start->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(seen[BusAll].size() >= 200, kTimeout);
    XReplayBlock *replay = nullptr;
    startOfflineReplay(*window, replayPath, replay);
    if (QTest::currentTestFailed())
        return;
    const qint64 holdFrom = TimeLineClock::system()->monotonicMs();
    QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    QVERIFY(QTest::qWaitFor([&] { return latestArrival.load() >= holdFrom + kHoldMs - 1000; },
                            kHoldMs + 60000));
    QTest::qWait(2000);
    // The situation this is about: the line holds frames of the
    // measurement as it stops.
    QVERIFY2(project->dispatcher()->isHolding(), "the time line held no frames at Stop");
    stop->trigger();
    QTest::qWait(int(kStopToStartMs));
    start->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(linesSeen() >= 2, kTimeout);
    QTest::qWait(3000);
    emit replay->sigSetReplayState(ReplayStop);
    QTRY_COMPARE_WITH_TIMEOUT(replay->replayWorker()->state(), ReplayStop, kTimeout);
    // Every frame taken in is handed on, received and written before the
    // logs end.
    stop->trigger();
    project->shutdownRouting();
    QCoreApplication::processEvents();
    for (const Log &log : kLogs)
        root(*window, log.interfaceIndex)->setLogging(false);
    for (const Log &log : kLogs)
        root(*window, log.interfaceIndex)->drainLog();
    for (XFrameLogger *logger : qAsConst(loggers))
        logger->close();

    const QString allPath = dir.filePath(QStringLiteral("all.blf"));
    const Times all = loggedTimes(allPath, {BusCan1, BusCan2});
    for (const Log &log : kLogs) {
        const QString path = dir.filePath(QLatin1String(log.file));
        const Times logged = loggedTimes(path, log.buses);
        // Both measurements, with replayed frames in the CAN 2 log.
        QSet<quint8> lines;
        int replayed = 0;
        for (const Seen &s : qAsConst(seen[log.interfaceIndex])) {
            lines.insert(s.line);
            replayed += s.key < 0 ? 1 : 0;
        }
        QCOMPARE(lines.size(), 2);
        if (log.interfaceIndex == BusCan2)
            QVERIFY2(replayed > 300, qPrintable(QStringLiteral("%1 replayed frames").arg(replayed)));
        if (log.dated) {
            // Its start plus each frame's time is when the frame happened.
            const QDateTime logStart = LogTest::logStartOf(path);
            QVERIFY(logStart.isValid());
            Times expected;
            for (const Seen &s : qAsConst(seen[log.interfaceIndex])) {
                if (log.buses.contains(s.bus))
                    expected[{s.bus, s.key}].append(s.wallMs - logStart.toMSecsSinceEpoch());
            }
            for (QList<qint64> &list : expected)
                std::sort(list.begin(), list.end());
            const QString problem = compareTimes(logged, expected);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(log.file), problem)));
        }
        if (log.interfaceIndex != BusAll) {
            // The device's frames stand where the all-bus log has them.
            Times devices = logged;
            Times expected;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                if (it.key().second >= 0 && log.buses.contains(it.key().first))
                    expected.insert(it.key(), it.value());
            }
            for (auto it = devices.begin(); it != devices.end();) {
                if (it.key().second < 0)
                    it = devices.erase(it);
                else
                    ++it;
            }
            const QString problem = compareTimes(devices, expected);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QStringLiteral("%1 against all.blf: %2").arg(QLatin1String(log.file), problem)));
        }
        QCOMPARE(loggers.value(log.interfaceIndex)->lateRecords(), quint64(0));
    }
    window.reset();
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(StartWhileHeldLogsTest);

#include "tst_startwhileheldlogs.moc"
