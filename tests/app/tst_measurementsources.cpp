// Frames that enter a measurement from the program itself beside our
// engine's traffic: the FlexRay test generator, whose packets carry the PC
// clock's stamps with that clock standing D ms off the device's counter,
// and an offline replay
// into a bus whose item is logging. The records stay on the measurement's
// time line, and ASC, BLF and BIN logs read back never go back and hold
// each device frame at its record's time, however the program's own frames
// overtake it on its way in, and each replayed frame at the moment it
// entered.
#include "busenginetestsupport.h"
#include "measurementsupport.h"

#include <logging/xframelogger.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;
constexpr quint32 kEngineDataId = 0x100;   // the engine's CAN 1 frame
constexpr quint32 kTrailerId = 0x18FF1234; // the engine's CAN 2 frame
constexpr quint32 kReplayFirstId = 0x3A0;  // the replayed log's frames
constexpr int kReplayFrames = 40;
// The replayed log's own times start here, far from the measurement's.
constexpr qint64 kReplayLogStartMs = 60000;
// What the way from the engine to the program may add to a frame's time,
// and how far a frame that came later than the writers' window may be moved
// up to the last time written (which the logger then counts).
constexpr qint64 kWayMs = 400;

struct Seen
{
    quint32 id;
    int bus;
    qint64 time;
    QString text;
    quint8 line;
    qint64 enteredTime;
    quint8 enteredLine;
};

// Frame i of the replayed log: an identifier of its own, i in every byte.
std::pair<quint32, QByteArray> replayFrame(int i)
{
    return {kReplayFirstId + quint32(i), QByteArray(8, char(i))};
}

// Empty when the times never go back and stay within the measurement.
QString checkTimes(const QList<qint64> &times, qint64 measuredMs)
{
    if (times.size() < 10)
        return QStringLiteral("only %1 frames").arg(times.size());
    for (int i = 1; i < times.size(); ++i) {
        if (times[i] < times[i - 1])
            return QStringLiteral("back from %1 to %2 ms").arg(times[i - 1]).arg(times[i]);
    }
    if (times.last() > measuredMs + kWayMs)
        return QStringLiteral("%1 ms after a measurement of %2 ms").arg(times.last()).arg(measuredMs);
    return QString();
}

// Empty when each frame is logged at its own time, but for at most late
// ones that the logger counted, each moved up by less than kWayMs.
QString checkOwnTimes(const QList<qint64> &logged, const QList<qint64> &own, quint64 late)
{
    quint64 moved = 0;
    for (int i = 0; i < logged.size() && i < own.size(); ++i) {
        if (logged[i] == own[i])
            continue;
        if (logged[i] < own[i] || logged[i] > own[i] + kWayMs)
            return QStringLiteral("frame %1 logged at %2 ms, its own time %3 ms").arg(i).arg(logged[i]).arg(own[i]);
        ++moved;
    }
    if (moved > late)
        return QStringLiteral("%1 frames moved, %2 counted late").arg(moved).arg(late);
    return QString();
}

} // namespace

class MeasurementSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void generatorAndReplayStayOnTheTimeLine_data();
    void generatorAndReplayStayOnTheTimeLine();

private:
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void MeasurementSourcesTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({}), "our bus engine did not start");
    m_settings->pointAt(m_engine->port());
}

void MeasurementSourcesTest::cleanupTestCase()
{
    if (m_engine)
        QCOMPARE(m_engine->stop(), QString());
    m_settings.reset();
}

void MeasurementSourcesTest::generatorAndReplayStayOnTheTimeLine_data()
{
    // The CAN 2 item's log, and how far the PC clock stands off.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<qint64>("offMs");
    QTest::newRow("asc, clock 300 ms ahead") << "asc" << qint64(300);
    QTest::newRow("blf, clock 80 ms behind") << "blf" << qint64(-80);
    QTest::newRow("bin, clock 300 ms behind") << "bin" << qint64(-300);
}

void MeasurementSourcesTest::generatorAndReplayStayOnTheTimeLine()
{
    QFETCH(QString, suffix);
    QFETCH(qint64, offMs);
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QTemporaryDir dir;
    const QString replayPath = dir.filePath(QStringLiteral("replayed.asc"));
    writeReplayLog(replayPath, kReplayFrames, kReplayLogStartMs, 25, replayFrame);

    // The CAN 2 item logs in the row's format, the mixed-bus item in BLF.
    auto *can2Log = new XCANFrameLogger;
    auto *allLog = new XBLFFrameLogger;
    root(*window, BusCan2)->setLogger(can2Log);
    root(*window, BusAll)->setLogger(allLog);
    const QString can2Path = dir.filePath(QStringLiteral("can2.") + suffix);
    const QString allPath = dir.filePath(QStringLiteral("all.blf"));
    QVERIFY(can2Log->open(can2Path, 0, 0));
    QVERIFY(allLog->open(allPath, 0, 0));
    root(*window, BusCan2)->setLogging(true);
    root(*window, BusAll)->setLogging(true);

    // The records as the windows get them.
    QList<Seen> seen;
    QObject receiver;
    connect(root(*window, BusAll), &XBlock::recvFrame, &receiver,
            [&seen](FrameDataWrapper wrapper) {
                const FrameData &r = *wrapper.data;
                if (r.frame)
                    seen.append({r.id, r.frame->busId(), r.time, r.timeText(), r.timeLine, 0, 0});
            },
            Qt::QueuedConnection);
    QList<Seen> replayed;
    connect(root(*window, BusCan2), &XBlock::recvFrame, &receiver,
            [&replayed](FrameDataWrapper wrapper) {
                const FrameData &r = *wrapper.data;
                if (r.id >= kReplayFirstId && r.id < kReplayFirstId + kReplayFrames)
                    replayed.append({r.id, BusCan2, r.time, r.timeText(), r.timeLine, r.enteredTime,
                                     r.enteredTimeLine});
            },
            Qt::QueuedConnection);

    DeviceFollowingClock clock(offMs);
    clock.follow(root(*window, BusCan1), kEngineDataId, &receiver);

    QElapsedTimer measurement;
    measurement.start();
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(clock.observed(), kTimeout);
    {
        GeneratorThread generator(project, &clock);
        QTest::qWait(1500);
        // A replay node added offline on CAN 2 and started.
        XReplayBlock *replay = nullptr;
        startOfflineReplay(*window, replayPath, replay);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(replayed.size(), kReplayFrames, kTimeout);
        QTest::qWait(1000);
    }
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();
    root(*window, BusCan2)->setLogging(false);
    root(*window, BusAll)->setLogging(false);
    // Every frame taken in is delivered and written before the check.
    project->shutdownRouting();
    QCoreApplication::processEvents();
    const qint64 measuredMs = measurement.elapsed();
    root(*window, BusCan2)->drainLog();
    root(*window, BusAll)->drainLog();
    can2Log->close();
    allLog->close();
    const quint64 can2Late = can2Log->lateRecords();
    const quint64 allLate = allLog->lateRecords();

    // The records: one time line that never runs ahead of the measurement.
    QVERIFY(!seen.isEmpty());
    const quint8 line = seen.first().line;
    int generated = 0;
    for (const Seen &s : qAsConst(seen)) {
        QCOMPARE(s.line, line);
        QVERIFY2(s.time <= measuredMs + kWayMs,
                 qPrintable(QStringLiteral("frame 0x%1 at %2 ms after a measurement of %3 ms")
                                .arg(s.id, 0, 16).arg(s.time).arg(measuredMs)));
        if (s.bus == BusFlexRay1 && s.id != 10)
            ++generated;
    }
    QVERIFY2(generated > 10, "the generator's frames did not come");
    // The replayed records show their log's time, and entered the
    // measurement's line while it ran.
    for (const Seen &r : qAsConst(replayed)) {
        const int i = int(r.id - kReplayFirstId);
        QCOMPARE(r.time, kReplayLogStartMs + 25 * i);
        QCOMPARE(r.text, frameTimeText(kReplayLogStartMs + 25 * i));
        QCOMPARE(r.line, quint8(0));
        QCOMPARE(r.enteredLine, line);
        QVERIFY(r.enteredTime >= 1000 && r.enteredTime <= measuredMs);
    }

    // The logs read back: never back, and each frame at its record's time
    // (a replayed one at the moment it entered).
    const QList<XFrameData> can2Frames = LogRead::readAll(logKindOf(can2Path), can2Path);
    QList<qint64> can2Times;
    QList<qint64> trailerTimes;
    QHash<quint32, qint64> replayTimes;
    for (const XFrameData &frame : can2Frames) {
        can2Times.append(frame.timestamp());
        const quint32 id = frame.id() & 0x1FFFFFFF;
        if (id == kTrailerId)
            trailerTimes.append(frame.timestamp());
        else if (id >= kReplayFirstId && id < kReplayFirstId + kReplayFrames)
            replayTimes.insert(id, frame.timestamp());
    }
    QString problem = checkTimes(can2Times, measuredMs);
    QVERIFY2(problem.isEmpty(), qPrintable(suffix + QStringLiteral(": ") + problem));
    QCOMPARE(replayTimes.size(), kReplayFrames);
    QList<qint64> replayLogged;
    QList<qint64> replayEntered;
    for (const Seen &r : qAsConst(replayed)) {
        replayLogged.append(replayTimes.value(r.id));
        replayEntered.append(r.enteredTime);
    }
    problem = checkOwnTimes(replayLogged, replayEntered, can2Late);
    QVERIFY2(problem.isEmpty(), qPrintable(suffix + QStringLiteral(", replayed: ") + problem));
    QList<qint64> trailerRecords;
    for (const Seen &s : qAsConst(seen)) {
        if (s.id == kTrailerId)
            trailerRecords.append(s.time);
    }
    // Frames delivered after the logging was switched off are not logged.
    QVERIFY2(trailerTimes.size() >= 10 && trailerTimes.size() <= trailerRecords.size(),
             qPrintable(QStringLiteral("%1 logged, %2 delivered").arg(trailerTimes.size()).arg(trailerRecords.size())));
    problem = checkOwnTimes(trailerTimes, trailerRecords, can2Late);
    QVERIFY2(problem.isEmpty(), qPrintable(suffix + QStringLiteral(", device frames: ") + problem));

    // The log of all buses: the device's frames among the generator's, at
    // their own times.
    QList<qint64> allTimes;
    QList<qint64> allTrailerTimes;
    for (const XFrameData &frame : LogRead::readAll(LogRead::Blf, allPath)) {
        allTimes.append(frame.timestamp());
        if ((frame.id() & 0x1FFFFFFF) == kTrailerId)
            allTrailerTimes.append(frame.timestamp());
    }
    problem = checkTimes(allTimes, measuredMs);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("BLF of all buses: ") + problem));
    QVERIFY(allTrailerTimes.size() >= 10 && allTrailerTimes.size() <= trailerRecords.size());
    problem = checkOwnTimes(allTrailerTimes, trailerRecords, allLate);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("BLF of all buses, device frames: ") + problem));
    window.reset();
}

CORVANE_TEST_CLASS(MeasurementSourcesTest);

#include "tst_measurementsources.moc"
