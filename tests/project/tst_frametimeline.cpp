#include "settledtimes.h"
#include "testregistry.h"

#include <project/frametimeline.h>

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Readings the test chooses.
class FakeClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return wall; }
    qint64 mono = 0;
    qint64 wall = 0;
};

// What happens at one moment of a measurement.
enum class Event {
    Stamped,   // a frame with the device's stamp of now
    Unstamped, // a frame without a stamp
    Early,     // a frame stamped arg ms before now (another queue of the device)
    WallStep,  // the PC's wall clock is set by arg ms; no frame
    Restart,   // the device's counter starts again at 0 (a reset); no frame
    Reopen,    // the device is reopened and its counter starts again; no frame
    Program,   // a frame the program made, stamped by a clock arg ms off the device's counter
};

struct Step
{
    qint64 atMs; // real time since the first frame
    Event event;
    qint64 arg = 0;
};

// A device whose millisecond counter drifts against the PC by ppm.
struct Scenario
{
    QVector<Step> steps;
    double ppm = 0;
    // Each frame reaches the program 0, 1 or 2 times this late.
    qint64 latencyMs = 0;
};

QVector<Step> every(qint64 fromMs, qint64 toMs, qint64 stepMs, Event event)
{
    QVector<Step> steps;
    for (qint64 t = fromMs; t <= toMs; t += stepMs)
        steps.append({t, event});
    return steps;
}

// Starting positions of the device counter and of the two PC clocks: near
// and far from every wrap.
const quint16 kCounterStarts[] = {0, 1, 9000, 32767, 32768, 65000, 65530, 65535};
const qint64 kMonoStarts[] = {0, 65535, 987654321};
const qint64 kWallStarts[] = {1765000000000, 1765000000000 + 65535, 1765000065530};

} // namespace

Q_DECLARE_METATYPE(Scenario)

class FrameTimeLineTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheDevice_data();
    void followsTheDevice();
    void heldUpProgramKeepsTheDeviceTimes_data();
    void heldUpProgramKeepsTheDeviceTimes();
    void counterRestartedInAQuietGapIsTakenUp();
    void newMeasurementStartsAtZero();
    void stampsBelowTheLastAreToldApartFromARestart();
    void aFrameAheadRightAfterASettleWaitsForTheNext_data();
    void aFrameAheadRightAfterASettleWaitsForTheNext();
};

void FrameTimeLineTest::followsTheDevice_data()
{
    QTest::addColumn<Scenario>("scenario");

    const auto stamped = [](qint64 from, qint64 to, qint64 step) {
        return every(from, to, step, Event::Stamped);
    };
    QTest::newRow("stamps across several wraps")
        << Scenario{stamped(0, 200000, 250)};
    QTest::newRow("no stamps: the monotonic time")
        << Scenario{every(0, 140000, 500, Event::Unstamped)};
    QTest::newRow("wall clock set back 20 ms")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3001, Event::WallStep, -20}}
                    + stamped(3010, 90000, 100)};
    QTest::newRow("wall clock set back 2 s, no stamps")
        << Scenario{every(0, 3000, 10, Event::Unstamped) + QVector<Step>{{3001, Event::WallStep, -2000}}
                    + every(3010, 90000, 100, Event::Unstamped)};
    QTest::newRow("wall clock set forward 100 s")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3001, Event::WallStep, 100000}}
                    + stamped(3010, 90000, 100)};
    QTest::newRow("wall clock set forward 1 h")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3001, Event::WallStep, 3600000}}
                    + every(3010, 90000, 100, Event::Unstamped)};
    QVector<Step> mixed;
    for (qint64 t = 0; t < 150000; t += 1000)
        mixed += {{t, Event::Stamped}, {t + 500, Event::Unstamped}};
    QTest::newRow("stamped and unstamped frames on one link") << Scenario{mixed};
    QTest::newRow("a frame stamped 20 ms early")
        << Scenario{stamped(0, 2000, 10) + QVector<Step>{{2001, Event::Early, 20}} + stamped(2010, 70000, 100)};
    QVector<Step> queues;
    for (qint64 t = 0; t < 140000; t += 50)
        queues += {{t, Event::Stamped}, {t + 1, Event::Early, 12 + t % 40}};
    QTest::newRow("two queues of one device") << Scenario{queues};
    QTest::newRow("early stamp of the first frame") << Scenario{QVector<Step>{{0, Event::Early, 30}} + stamped(10, 1000, 10)};
    QTest::newRow("device reset after 3 s")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3003, Event::Restart}} + stamped(3010, 9000, 10)};
    QTest::newRow("device reset after 57 s")
        << Scenario{stamped(0, 57000, 100) + QVector<Step>{{57003, Event::Restart}} + stamped(57010, 80000, 10)};
    QTest::newRow("device reopened after a 6 s outage")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3005, Event::Reopen}} + stamped(9000, 12000, 10)};
    QTest::newRow("device reopened, unstamped frames meanwhile")
        << Scenario{stamped(0, 3000, 10) + QVector<Step>{{3005, Event::Reopen}}
                    + every(3100, 6000, 100, Event::Unstamped) + stamped(9000, 12000, 10)};
    // After traffic across a wrap of either counter.
    for (qint64 gap : {qint64(65536 - 5), qint64(65536 + 5), qint64(125500), qint64(131072 - 3),
                       qint64(131072 + 3), qint64(3600000)}) {
        QTest::addRow("quiet gap of %lld ms", gap)
            << Scenario{stamped(0, 70000, 500) + stamped(70000 + gap, 70000 + gap + 2000, 10)};
    }
    QTest::newRow("quiet gap of 1 h, device 1000 ppm fast")
        << Scenario{stamped(0, 70000, 500) + stamped(3670000, 3672000, 10), 1000};
    QTest::newRow("3 h, device 1000 ppm fast") << Scenario{stamped(0, 3 * 3600000, 1000), 1000};
    QTest::newRow("3 h, device 1000 ppm slow") << Scenario{stamped(0, 3 * 3600000, 1000), -1000};
    QTest::newRow("frames late by up to 80 ms") << Scenario{stamped(0, 140000, 30), 0, 40};

    // The program's own frames among the device's, stamped by a clock that
    // stands D ms off the device's counter.
    const auto withProgramFrames = [](const QVector<Step> &device, qint64 offMs, qint64 everyMs) {
        QVector<Step> steps = device;
        for (qint64 t = 3; t < device.last().atMs; t += everyMs)
            steps.append({t, Event::Program, offMs});
        std::stable_sort(steps.begin(), steps.end(),
                         [](const Step &a, const Step &b) { return a.atMs < b.atMs; });
        return steps;
    };
    for (qint64 off : {qint64(-300), qint64(-80), qint64(-5), qint64(80), qint64(300), qint64(9000),
                       qint64(-32000), qint64(40000)}) {
        QTest::addRow("program frames stamped %lld ms off", off)
            << Scenario{withProgramFrames(stamped(0, 70000, 10), off, 5)};
    }
    QTest::newRow("program frames first, stamped 300 ms off")
        << Scenario{QVector<Step>{{0, Event::Program, 300}, {1, Event::Program, 300}}
                    + withProgramFrames(stamped(2, 20000, 10), 300, 7)};
    QTest::newRow("program frames 80 ms off, device reset")
        << Scenario{withProgramFrames(stamped(0, 3000, 10) + QVector<Step>{{3003, Event::Restart}}
                                          + stamped(3010, 9000, 10),
                                      80, 4)};
    QTest::newRow("program frames 300 ms off, device 1000 ppm fast, frames late")
        << Scenario{withProgramFrames(stamped(0, 140000, 30), 300, 20), 1000, 40};
}

// Every frame's time is the device's elapsed time since the first frame
// (its elapsed time since a restart, on from the moment of the restart),
// or the monotonic time where it has no stamp or the program made it; the
// wall clock dates the start and moves nothing, and the line never runs
// ahead of the monotonic clock by more than the device's own drift. Each
// scenario from every start position.
void FrameTimeLineTest::followsTheDevice()
{
    QFETCH(Scenario, scenario);
    constexpr qint64 kJitterWindowMs = 9;

    for (const quint16 counterStart : kCounterStarts) {
        for (const qint64 monoStart : kMonoStarts) {
            const qint64 wallStart = kWallStarts[(counterStart + monoStart) % 3];
            FakeClock clock;
            clock.mono = monoStart;
            clock.wall = wallStart;
            FrameTimeLine line(&clock);
            // The device's own time, in ms since the first frame.
            const auto deviceMs = [&](qint64 at) {
                return qint64(std::floor(double(at) * (1.0 + scenario.ppm * 1e-6)));
            };
            qint64 counterBase = 0;      // device time at which the counter read counterZero
            quint16 counterZero = counterStart;
            bool anchored = false;       // a stamp of the current counter was taken
            qint64 anchorDevice = 0, anchorExpected = 0;
            bool stampSeen = false;
            qint64 lastStampArrival = 0, lastStampExpected = 0;
            qint64 firstArrival = 0;
            qint64 firstEarlyMs = 0;
            bool first = true;
            int frame = 0;
            for (const Step &step : scenario.steps) {
                const qint64 latency = scenario.latencyMs * (frame % 3);
                const qint64 arrival = monoStart + step.atMs + latency;
                clock.wall += arrival - clock.mono;
                clock.mono = arrival;
                if (step.event == Event::WallStep) {
                    clock.wall += step.arg;
                    continue;
                }
                if (step.event == Event::Restart || step.event == Event::Reopen) {
                    counterBase = deviceMs(step.atMs);
                    counterZero = 0;
                    anchored = false;
                    if (step.event == Event::Reopen)
                        line.deviceRestarted();
                    continue;
                }
                ++frame;
                if (first) {
                    firstArrival = arrival;
                    // A first frame stamped early starts the line that much
                    // before its arrival.
                    firstEarlyMs = step.event == Event::Early ? step.arg : 0;
                }
                first = false;
                qint64 expected = 0;
                const bool hasStamp = step.event != Event::Unstamped;
                const FrameOrigin origin = step.event == Event::Program ? FrameOrigin::Program
                                                                        : FrameOrigin::Device;
                quint16 stamp = 0;
                if (!hasStamp) {
                    expected = arrival - firstArrival;
                } else if (origin == FrameOrigin::Program) {
                    stamp = quint16(counterZero + (deviceMs(step.atMs) - counterBase) + step.arg);
                    expected = arrival - firstArrival;
                } else {
                    const qint64 early = step.event == Event::Early ? step.arg : 0;
                    const qint64 device = deviceMs(step.atMs) - early;
                    stamp = quint16(counterZero + (device - counterBase));
                    if (!anchored) {
                        anchored = true;
                        anchorDevice = device;
                        anchorExpected = stampSeen ? lastStampExpected + (arrival - lastStampArrival)
                                                   : arrival - firstArrival;
                    }
                    expected = qMax<qint64>(0, anchorExpected + device - anchorDevice);
                    if (early == 0) {
                        stampSeen = true;
                        lastStampArrival = arrival;
                        lastStampExpected = expected;
                    }
                }
                const qint64 time = line.frameTime(arrival, hasStamp, stamp, origin);
                const qint64 monotonicElapsed = arrival - firstArrival;
                const qint64 driftMs = qint64(std::ceil(qMax(0.0, scenario.ppm) * 1e-6 * double(monotonicElapsed)));
                if (time > monotonicElapsed + firstEarlyMs + driftMs + kJitterWindowMs + scenario.latencyMs * 2) {
                    QFAIL(qPrintable(QStringLiteral("counter from %1, monotonic from %2: frame %3 at %4 ms "
                                                    "has time %5, ahead of the monotonic %6")
                                         .arg(counterStart)
                                         .arg(monoStart)
                                         .arg(frame)
                                         .arg(step.atMs)
                                         .arg(time)
                                         .arg(monotonicElapsed)));
                }
                if (time < 0 || qAbs(time - expected) > kJitterWindowMs + scenario.latencyMs * 2) {
                    QFAIL(qPrintable(QStringLiteral("counter from %1, monotonic from %2: frame %3 at %4 ms "
                                                    "has time %5, not %6")
                                         .arg(counterStart)
                                         .arg(monoStart)
                                         .arg(frame)
                                         .arg(step.atMs)
                                         .arg(time)
                                         .arg(expected)));
                }
            }
            // The wall clock was read once, when the line started.
            QCOMPARE(line.startWallMs(), wallStart);
        }
    }
}

namespace {

// The program is held up (stopped, or the machine swaps) while the device
// sends a frame every 10 ms: the frames wait in the link and come in one
// burst when the program runs again, read at 100 frames a ms.
struct HoldUpScenario
{
    qint64 holdMs;
    double ppm;
};

enum class Phase { Prompt, Hold, Restart, Reopen };

struct HoldUpStep
{
    Phase phase;
    qint64 ms; // how long; for Restart and Reopen the time without frames
};

} // namespace

Q_DECLARE_METATYPE(HoldUpScenario)

void FrameTimeLineTest::heldUpProgramKeepsTheDeviceTimes_data()
{
    QTest::addColumn<HoldUpScenario>("scenario");
    for (const qint64 hold : {qint64(800), qint64(3000), qint64(9000), qint64(25000), qint64(70000)})
        QTest::addRow("held up %lld ms", hold) << HoldUpScenario{hold, 0};
    QTest::newRow("held up 9000 ms, device 1000 ppm fast") << HoldUpScenario{9000, 1000};
    QTest::newRow("held up 25000 ms, device 1000 ppm slow") << HoldUpScenario{25000, -1000};
}

// Three hold-ups, with a reset of the device's counter and a reopen of the
// device between them: each frame keeps the time its device stamped, also
// the ones that waited; a counter that starts anew goes on from the
// monotonic time without a jump. Frames that waited longer than the
// counter's period as well, once the line settled them.
void FrameTimeLineTest::heldUpProgramKeepsTheDeviceTimes()
{
    QFETCH(HoldUpScenario, scenario);
    constexpr qint64 kEveryMs = 10;
    constexpr qint64 kToleranceMs = 9;
    const QVector<HoldUpStep> steps = {
        {Phase::Prompt, 4000},  {Phase::Hold, scenario.holdMs}, {Phase::Prompt, 3000},
        {Phase::Restart, 3},    {Phase::Prompt, 3000},          {Phase::Hold, scenario.holdMs},
        {Phase::Prompt, 3000},  {Phase::Reopen, 1500},          {Phase::Prompt, 3000},
        {Phase::Hold, scenario.holdMs}, {Phase::Prompt, 3000}};

    for (const quint16 counterStart : kCounterStarts) {
        for (const qint64 monoStart : kMonoStarts) {
            FakeClock clock;
            clock.mono = monoStart;
            clock.wall = kWallStarts[0];
            FrameTimeLine line(&clock);
            const auto deviceMs = [&](qint64 at) {
                return qint64(std::floor(double(at) * (1.0 + scenario.ppm * 1e-6)));
            };
            qint64 counterBase = 0; // device time at which the counter read counterZero
            quint16 counterZero = counterStart;
            bool anchored = false;
            qint64 anchorDevice = 0, anchorExpected = 0;
            qint64 lastArrival = 0, lastExpected = 0;
            int restarts = 0;
            SettledTimes times(line);
            struct Sent
            {
                qint64 sentAt, arrivalAt, expected;
            };
            QVector<Sent> sent;
            qint64 at = 0; // real time since the first frame
            const auto frame = [&](qint64 sentAt, qint64 arrivalAt) {
                const qint64 arrival = monoStart + arrivalAt;
                clock.wall += arrival - clock.mono;
                clock.mono = arrival;
                const qint64 device = deviceMs(sentAt);
                const quint16 stamp = quint16(counterZero + (device - counterBase));
                if (!anchored) {
                    anchored = true;
                    anchorDevice = device;
                    anchorExpected = sentAt == 0 ? 0 : lastExpected + (arrivalAt - lastArrival);
                }
                const qint64 expected = anchorExpected + device - anchorDevice;
                times.take(line.frameTime(arrival, true, stamp));
                restarts += line.counterRestarted() ? 1 : 0;
                sent.append({sentAt, arrivalAt, expected});
                lastArrival = arrivalAt;
                lastExpected = expected;
            };
            for (const HoldUpStep &step : steps) {
                switch (step.phase) {
                case Phase::Prompt:
                    for (const qint64 until = at + step.ms; at < until; at += kEveryMs)
                        frame(at, at);
                    break;
                case Phase::Hold: {
                    // What the device sent meanwhile comes when the hold ends.
                    const qint64 end = at + step.ms;
                    for (int i = 0; at < end; at += kEveryMs, ++i)
                        frame(at, end + i / 100);
                    at = qMax(at, end + (step.ms / kEveryMs) / 100);
                    break;
                }
                case Phase::Restart:
                case Phase::Reopen:
                    at += step.ms;
                    counterBase = deviceMs(at);
                    counterZero = 0;
                    anchored = false;
                    if (step.phase == Phase::Reopen)
                        line.deviceRestarted();
                    break;
                }
            }
            QCOMPARE(times.firstUnsettled(), -1);
            for (int i = 0; i < sent.size(); ++i) {
                const Sent &s = sent.at(i);
                if (qAbs(times.at(i) - s.expected) > kToleranceMs) {
                    QFAIL(qPrintable(QStringLiteral("counter from %1, monotonic from %2: frame sent at %3 ms, "
                                                    "in at %4 ms has time %5, not %6")
                                         .arg(counterStart)
                                         .arg(monoStart)
                                         .arg(s.sentAt)
                                         .arg(s.arrivalAt)
                                         .arg(times.at(i))
                                         .arg(s.expected)));
                }
            }
            // The counter's reset was recognised, and no hold-up was taken
            // for one.
            QCOMPARE(restarts, 1);
        }
    }
}

// A counter that starts again while the bus is quiet may read as frames
// that waited. They would catch up as a held-up program's frames do, if
// only by 1 %; these stay behind by the same amount, so the line takes the
// counter up from the monotonic time within ten seconds or so and goes on
// at it.
void FrameTimeLineTest::counterRestartedInAQuietGapIsTakenUp()
{
    FakeClock clock;
    FrameTimeLine line(&clock);
    qint64 at = 0;
    for (; at <= 5000; at += 10)
        QCOMPARE(line.frameTime(at, true, quint16(at)), at);
    // Quiet from 5 s; the counter restarts at 6 s and the bus is busy again
    // from 15 s: its stamps read 4 s on from the last, 6 s behind.
    int restarts = 0;
    qint64 takenUpAt = -1;
    for (at = 15000; at <= 30000; at += 10) {
        const qint64 time = line.frameTime(at, true, quint16(at - 6000));
        if (line.counterRestarted()) {
            ++restarts;
            takenUpAt = at;
        }
        if (takenUpAt >= 0)
            QCOMPARE(time, at);
        else
            QVERIFY(time <= at);
    }
    QCOMPARE(restarts, 1);
    QVERIFY2(takenUpAt <= 26000, qPrintable(QString::number(takenUpAt)));
}

void FrameTimeLineTest::newMeasurementStartsAtZero()
{
    FakeClock clock;
    clock.mono = 5000;
    clock.wall = 1765000000000;
    FrameTimeLine line(&clock);
    QVERIFY(!line.started());
    QCOMPARE(line.startWallMs(), qint64(0));
    QCOMPARE(line.frameTime(5000, true, 65530), qint64(0));
    QCOMPARE(line.frameTime(5008, true, 2), qint64(8));
    // The frame is taken up a little later than it arrived: the start is
    // dated back to its arrival.
    clock.mono = 90030;
    clock.wall = 1765000099999;
    line.reset();
    QCOMPARE(line.frameTime(90000, true, 200), qint64(0));
    QCOMPARE(line.startWallMs(), qint64(1765000099999 - 30));
    QCOMPARE(line.frameTime(90010, true, 210), qint64(10));
    QCOMPARE(line.frameTime(90020, false, 0), qint64(20));
}

// The dispatcher logs either: a stamp a little below the last (the time a
// little before the last frame's) or a counter that started again (the line
// goes on from the last frame by the monotonic time).
void FrameTimeLineTest::stampsBelowTheLastAreToldApartFromARestart()
{
    FakeClock clock;
    FrameTimeLine line(&clock);
    QCOMPARE(line.frameTime(0, true, 1000), qint64(0));
    QCOMPARE(line.frameTime(5000, true, 6000), qint64(5000));
    QCOMPARE(line.frameTime(5001, true, 5980), qint64(4980));
    QVERIFY(line.earlyStamp());
    QVERIFY(!line.counterRestarted());
    QCOMPARE(line.earlyHwTime(), quint16(5980));
    QCOMPARE(line.lastHwTime(), quint16(6000));
    QCOMPARE(line.frameTime(5010, true, 6010), qint64(5010));
    QVERIFY(!line.earlyStamp());
    // Five seconds back: the counter started again.
    QCOMPARE(line.frameTime(5020, true, 1010), qint64(5020));
    QVERIFY(line.counterRestarted());
    QVERIFY(!line.earlyStamp());
    QCOMPARE(line.frameTime(5030, true, 1020), qint64(5030));
    QVERIFY(!line.counterRestarted());
    // Further back than another queue's frame can be: a restart as well.
    QCOMPARE(line.frameTime(5040, true, 880), qint64(5040));
    QVERIFY(line.counterRestarted());
}

// A counter taken up from a burst, settled on one step of a slow bus by a
// frame 44 ms behind it; the next frame runs 1.93 s ahead of the clock: the
// burst waited and its frames still drain, or the counter restarted unseen.
// The frame waits at the restart's reading until the one after it tells.
void FrameTimeLineTest::aFrameAheadRightAfterASettleWaitsForTheNext_data()
{
    QTest::addColumn<qint64>("nextArrivalStep");
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<qint64>("nextTime");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<qint64>("shift");
    QTest::newRow("the next runs ahead again: the drain goes on") << qint64(2598) << false << qint64(10681) << false
                                                                   << true << qint64(1930);
    QTest::newRow("the next runs ahead again after a give-up") << qint64(2598) << true << qint64(10681) << false
                                                               << false << qint64(0);
    QTest::newRow("the next keeps the pace: a restart") << qint64(3560) << false << qint64(8751) << true << true
                                                        << qint64(0);
    QTest::newRow("the next keeps the pace after a give-up") << qint64(3560) << true << qint64(8751) << true
                                                             << false << qint64(0);
    QTest::newRow("the next runs ahead by no more than another queue's frame")
        << qint64(3460) << false << qint64(8751) << true << true << qint64(0);
}

void FrameTimeLineTest::aFrameAheadRightAfterASettleWaitsForTheNext()
{
    QFETCH(qint64, nextArrivalStep);
    QFETCH(bool, givenUp);
    QFETCH(qint64, nextTime);
    QFETCH(bool, restarted);
    QFETCH(bool, settled);
    QFETCH(qint64, shift);
    FakeClock clock;
    FrameTimeLine line(&clock);
    QCOMPARE(line.frameTime(0, true, 1000), qint64(0));
    QCOMPARE(line.frameTime(1, true, 1000), qint64(0));
    QCOMPARE(line.frameTime(3605, true, 4561), qint64(3561));
    QCOMPARE(line.frameTime(5198, true, 8121), qint64(5191));
    QVERIFY(line.provisional());
    QVERIFY(!line.counterRestarted());
    if (givenUp)
        QCOMPARE(line.settle(), qint64(0));
    QCOMPARE(line.frameTime(5198 + nextArrivalStep, true, 11681), nextTime);
    QCOMPARE(line.counterRestarted(), restarted);
    QCOMPARE(line.doubtSettled(), settled);
    if (settled)
        QCOMPARE(line.settledShiftMs(), shift);
    QVERIFY(!line.provisional());
}

CORVANE_TEST_CLASS(FrameTimeLineTest);

#include "tst_frametimeline.moc"
