// The time line against a plain model over whole streams of a device's
// frames as a program sees them: held up for any time around the counter's
// period, catching up slowly or at once, after quiet hours, through
// restarts it was told of and ones it was not. Random streams come from
// fixed seeds; CORVANE_TIMELINE_STREAMS=n runs n of them instead.
#include "settledtimes.h"
#include "testregistry.h"

#include <project/frametimeline.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

constexpr qint64 kPeriod = 65536;
// The frames' way the line allows; the model's margins are wider.
constexpr qint64 kWayMs = 500;
// How long the model gives the line to see that late frames keep to the
// device's pace: ten seconds of them, and some.
constexpr qint64 kSettleMs = 15000;

class FakeClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return 1765000000000 + mono; }
    qint64 mono = 0;
};

// What happens in a stream, in order. The device sends a frame every
// everyMs during Prompt; a Hold holds the program up from that moment while
// the device goes on as the next phases say.
struct Phase
{
    enum Kind {
        Prompt,        // the device sends for ms
        Quiet,         // the device sends nothing for ms
        Hold,          // the program is held up for ms, then works off what waited catchUp times
                       // faster than the device sends (0: at once)
        Early,         // one frame of another queue, stamped ms before now
        UntoldRestart, // the device's counter starts again; nobody tells the program
        ToldRestart,   // the device is reopened after an outage of ms; its counter starts again
    };
    Kind kind;
    qint64 ms = 0;
    double catchUp = 0;
};

struct Stream
{
    QVector<Phase> phases;
    double ppm = 0;
    qint64 everyMs = 10;
    qint64 jitterMs = 0;  // each frame's way: 0 up to this
    int earlyEvery = 0;   // after every nth frame one of another queue, earlyMs before it
    qint64 earlyMs = 30;
    quint16 counterStart = 0;
    qint64 monoStart = 0;
    quint32 seed = 1;
};

// One frame as the device sent it and the program got it.
struct Frame
{
    qint64 sent = 0;     // monotonic ms when the device sent it
    qint64 device = 0;   // the device's own time of its stamp, ms, never restarted
    quint16 stamp = 0;
    qint64 arrival = 0;  // monotonic ms when the program took it
    int counter = 0;     // which run of the counter
    bool told = false;   // the program was told of the restart before it
};

struct HoldUp
{
    qint64 from;
    qint64 ms;
    double catchUp;
};

QVector<Frame> framesOf(const Stream &stream)
{
    QRandomGenerator random(stream.seed);
    QVector<Frame> frames;
    QVector<HoldUp> holds;
    const auto deviceAt = [&](qint64 t) { return qint64(std::floor(double(t) * (1.0 + stream.ppm * 1e-6))); };
    qint64 t = 0;
    quint16 counterZero = stream.counterStart;
    qint64 counterFrom = 0; // device time where the counter read counterZero
    int counter = 0;
    bool toldPending = false;
    qint64 lastArrival = stream.monoStart;
    int sentCount = 0;
    const auto send = [&](qint64 at, qint64 early) {
        Frame frame;
        frame.sent = at;
        frame.device = deviceAt(at) - early;
        frame.stamp = quint16(counterZero + (frame.device - counterFrom));
        qint64 arrival = at + (stream.jitterMs > 0 ? qint64(random.bounded(int(stream.jitterMs + 1))) : 0);
        for (const HoldUp &hold : holds) {
            if (at < hold.from)
                continue;
            const double rate = hold.catchUp > 0 ? hold.catchUp : 100.0;
            arrival = qMax(arrival, hold.from + hold.ms + qint64(double(at - hold.from) / rate));
        }
        frame.arrival = qMax(lastArrival, stream.monoStart + arrival);
        lastArrival = frame.arrival;
        frame.counter = counter;
        frame.told = toldPending;
        toldPending = false;
        frames.append(frame);
    };
    for (const Phase &phase : stream.phases) {
        switch (phase.kind) {
        case Phase::Prompt:
            for (const qint64 until = t + phase.ms; t < until; t += stream.everyMs) {
                send(t, 0);
                if (stream.earlyEvery > 0 && ++sentCount % stream.earlyEvery == 0)
                    send(t, stream.earlyMs);
            }
            break;
        case Phase::Quiet:
            t += phase.ms;
            break;
        case Phase::Hold:
            holds.append({t, phase.ms, phase.catchUp});
            break;
        case Phase::Early:
            send(t, phase.ms);
            t += stream.everyMs;
            break;
        case Phase::UntoldRestart:
        case Phase::ToldRestart:
            t += phase.ms;
            ++counter;
            counterZero = quint16(random.bounded(65536));
            counterFrom = deviceAt(t);
            toldPending = phase.kind == Phase::ToldRestart;
            break;
        }
    }
    return frames;
}

// What the line made of one frame, once it settled.
struct Read
{
    qint64 time;
    bool restarted;
    bool retaken;     // from the monotonic time, after a long quiet bus
    bool periodTold;  // the holder gave up on a doubt, and said it may stand a period off
};

// A bus quiet so long that the drift the line allows (1 ms in 500) would
// take the device's time half a period from the clock: the stamps cannot
// tell the periods, and the line may take the monotonic time instead, and
// say so. A minute short of the line's own limit, whose clock may be a
// little older than the frame before.
constexpr qint64 kQuietPastOneReadingMs = (kPeriod / 2 - kWayMs) * 500 - 60000;

// The model. Every frame stands at its device's distance from the line's
// start, or, after a restart, at a distance the line fixed once from the
// monotonic time; no frame stands ahead of the monotonic time but by the
// lateness of the frames a counter was taken up at (the start, a restart,
// after a long quiet bus), whose arrival was the line's only guess; except
// - after a restart the line was not told of, until the program has kept
//   up for kSettleMs: anything from 0 up to the monotonic time;
// - after a quiet bus past what the stamps can tell: the line may take
//   the frame up from the monotonic time (and say so), and go on from
//   there; again where the frames after it run ahead of that time (they
//   waited), until the program has kept up for kSettleMs.
// Where the stamps allow two readings a period apart the line settles the
// frames later, and they must stand at their device's distance all the
// same, or a period off where the holder gave up on them and said so. A
// restart is told only where one of these allows it.
QString checkStream(const Stream &stream, const QVector<Frame> &frames, const QVector<Read> &reads)
{
    QVector<bool> free(frames.size(), false);
    QVector<bool> mayRetake(frames.size(), false);
    const qint64 keptUpMs = stream.jitterMs + 1;

    qint64 freeFrom = 0; // the arrival of the first frame after an untold restart
    bool freeOpen = false;
    qint64 retakeFrom = 0; // the arrival of the first frame after a long quiet bus
    bool retakeOpen = false;
    qint64 keptUpFrom = -1;
    const Frame *previous = nullptr;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const qint64 late = f.arrival - stream.monoStart - f.sent;
        if (late <= keptUpMs) {
            if (keptUpFrom < 0)
                keptUpFrom = f.arrival;
        } else {
            keptUpFrom = -1;
        }
        const bool newCounter = previous && f.counter != previous->counter;
        if (newCounter && !f.told) {
            freeOpen = true;
            freeFrom = f.arrival;
        }
        if (freeOpen) {
            if (keptUpFrom >= 0 && f.arrival - qMax(keptUpFrom, freeFrom) >= kSettleMs)
                freeOpen = false;
            else
                free[i] = true;
        }
        if (previous && f.arrival - previous->arrival >= kQuietPastOneReadingMs) {
            retakeOpen = true;
            retakeFrom = f.arrival;
        }
        if (retakeOpen) {
            if (keptUpFrom >= 0 && f.arrival - qMax(keptUpFrom, retakeFrom) >= kSettleMs)
                retakeOpen = false;
            else
                mayRetake[i] = true;
        }
        previous = &f;
    }

    const auto where = [&](int i, const QString &what) {
        const Frame &f = frames[i];
        return QStringLiteral("frame %1 (sent at %2 ms, in at %3 ms, stamp %4, counter %5): %6")
            .arg(i)
            .arg(f.sent)
            .arg(f.arrival - stream.monoStart)
            .arg(f.stamp)
            .arg(f.counter)
            .arg(what);
    };
    // The line's offset from the device's distance, per run of the counter
    // and per take-up after a long quiet bus.
    QHash<int, qint64> offsets{{0, 0}};
    const qint64 firstDevice = frames.first().device;
    const qint64 firstArrival = frames.first().arrival;
    // How far the frames may stand ahead of the monotonic time.
    qint64 aheadMs = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const Read &r = reads[i];
        const qint64 elapsed = f.arrival - firstArrival;
        if (r.restarted && !free[i])
            return where(i, QStringLiteral("taken for a restart"));
        if (r.retaken && !mayRetake[i])
            return where(i, QStringLiteral("taken up after a quiet bus"));
        if (!free[i]) {
            const qint64 distance = f.device - firstDevice;
            if (!offsets.contains(f.counter) || (r.retaken && mayRetake[i]))
                offsets.insert(f.counter, r.time - distance);
            // A frame of another queue stamped before the line's start stands at 0.
            qint64 off = r.time - qMax<qint64>(0, distance + offsets.value(f.counter));
            if (off != 0 && off % kPeriod == 0 && r.periodTold) {
                offsets[f.counter] += off;
                aheadMs += qMax<qint64>(0, off);
                off = 0;
            }
            if (off != 0) {
                return where(i, QStringLiteral("time %1, %2 ms off its device's distance %3")
                                    .arg(r.time)
                                    .arg(off)
                                    .arg(distance + offsets.value(f.counter)));
            }
        }
        // Ahead of the monotonic time by the way, the drift and the first
        // frame's own way at most, and what the frames taken up waited.
        if (r.time < 0 || r.time > elapsed + kWayMs + elapsed / 500 + stream.jitterMs + 1 + aheadMs)
            return where(i, QStringLiteral("time %1 ahead of the monotonic %2").arg(r.time).arg(elapsed));
        if (i == 0 || f.told || r.retaken || r.restarted)
            aheadMs += qMax<qint64>(0, f.arrival - stream.monoStart - f.sent);
    }
    return QString();
}

// How the provisional frames are held.
enum class Holder {
    UntilSettled, // until the line settles them, however long
    Dispatcher,   // as the dispatcher holds them: it gives up where it does, and says so
};

// The dispatcher's limits (XFrameDispatcher::MaxHoldMs, HoldWithoutFramesMs).
constexpr qint64 kMaxHoldMs = 30000;
constexpr qint64 kHoldWithoutFramesMs = 2000;

// Feeds the frames to a line as the dispatcher does: a provisional frame
// is held, with those after it, until the line settles them.
QString runStream(const Stream &stream, int *frameCount = nullptr, Holder holder = Holder::UntilSettled)
{
    const QVector<Frame> frames = framesOf(stream);
    if (frameCount)
        *frameCount = frames.size();
    if (frames.isEmpty())
        return QString();
    FakeClock clock;
    clock.mono = stream.monoStart;
    FrameTimeLine line(&clock);
    SettledTimes times(line);
    QVector<bool> restarted, retaken, periodTold(frames.size(), false);
    restarted.reserve(frames.size());
    retaken.reserve(frames.size());
    qint64 heldSince = 0;
    qint64 lastArrival = 0;
    // Where the holder gave up: from that frame on, and for a while after,
    // frames may stand a period off, as the user was told.
    qint64 toldUntil = -1;
    const auto giveUp = [&](qint64 at) {
        for (int i = times.firstUnsettled(); i < times.size(); ++i)
            periodTold[i] = true;
        line.settle();
        times.giveUp();
        toldUntil = at + kSettleMs;
    };
    for (const Frame &f : frames) {
        const bool holding = times.firstUnsettled() >= 0;
        if (holder == Holder::Dispatcher && holding
            && (f.arrival - lastArrival >= kHoldWithoutFramesMs || f.arrival - heldSince >= kMaxHoldMs || f.told))
            giveUp(f.arrival);
        clock.mono = f.arrival;
        if (f.told)
            line.deviceRestarted();
        const int i = times.take(line.frameTime(f.arrival, true, f.stamp));
        restarted.append(line.counterRestarted());
        retaken.append(line.quietPastTheStamps());
        if (line.provisional() && !holding)
            heldSince = f.arrival;
        lastArrival = f.arrival;
        if (f.arrival <= toldUntil)
            periodTold[i] = true;
    }
    if (times.firstUnsettled() >= 0) {
        if (holder == Holder::UntilSettled)
            return QStringLiteral("frame %1 and those after it never settled").arg(times.firstUnsettled());
        giveUp(lastArrival + kHoldWithoutFramesMs);
    }
    QVector<Read> reads;
    reads.reserve(frames.size());
    for (int i = 0; i < frames.size(); ++i)
        reads.append({times.at(i), restarted.at(i), retaken.at(i), periodTold.at(i)});
    return checkStream(stream, frames, reads);
}

QString describe(const Stream &stream)
{
    QStringList parts;
    for (const Phase &p : stream.phases) {
        static const char *const names[] = {"prompt", "quiet", "hold", "early", "untold restart",
                                            "told restart"};
        parts << QStringLiteral("%1 %2%3")
                     .arg(QLatin1String(names[p.kind]))
                     .arg(p.ms)
                     .arg(p.kind == Phase::Hold ? QStringLiteral(" x%1").arg(p.catchUp) : QString());
    }
    return QStringLiteral("seed %1, %2 ppm, every %3 ms, way up to %4 ms, early every %5 by %6, "
                          "counter from %7: %8")
        .arg(stream.seed)
        .arg(stream.ppm)
        .arg(stream.everyMs)
        .arg(stream.jitterMs)
        .arg(stream.earlyEvery)
        .arg(stream.earlyMs)
        .arg(stream.counterStart)
        .arg(parts.join(QStringLiteral(", ")));
}

// The stream with its counter near and far from a wrap, and the monotonic
// clock at 0 and far on: the first problem found, described, or empty.
QString runFromSeveralStarts(Stream stream, Holder holder)
{
    for (const quint16 counterStart : {quint16(0), quint16(32768), quint16(65500)}) {
        for (const qint64 monoStart : {qint64(0), qint64(987654321)}) {
            stream.counterStart = counterStart;
            stream.monoStart = monoStart;
            const QString problem = runStream(stream, nullptr, holder);
            if (!problem.isEmpty())
                return describe(stream) + QStringLiteral("\n") + problem;
        }
    }
    return QString();
}

Stream randomStream(quint32 seed)
{
    QRandomGenerator random(seed);
    const auto between = [&](qint64 from, qint64 to) { return from + qint64(random.bounded(double(to - from))); };
    Stream stream;
    stream.seed = seed;
    stream.ppm = between(-200, 201);
    stream.everyMs = between(5, 41);
    stream.jitterMs = random.bounded(3) == 0 ? 0 : between(0, 21);
    stream.earlyEvery = random.bounded(3) == 0 ? int(between(3, 20)) : 0;
    stream.earlyMs = between(1, 100);
    stream.counterStart = quint16(random.bounded(65536));
    stream.monoStart = random.bounded(2) ? 0 : between(0, 1000000000);
    qint64 total = 0;
    const auto add = [&](Phase phase, qint64 lasts) {
        stream.phases.append(phase);
        total += lasts;
    };
    add({Phase::Prompt, between(2000, 20000)}, 0);
    const int events = int(between(2, 6));
    for (int e = 0; e < events; ++e) {
        switch (random.bounded(9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // Around the period at every offset, or anywhere up to 70 s.
            const qint64 hold = random.bounded(2) ? kPeriod + between(-1500, 1500) : between(100, 70000);
            const double rate = random.bounded(3) == 0 ? 0.0 : 1.01 + random.bounded(0.99);
            const qint64 catchUpMs = rate > 0 ? qint64(double(hold) * rate / (rate - 1.0)) : hold;
            add({Phase::Hold, hold, rate}, 0);
            if (random.bounded(3) == 0)
                add({Phase::Early, between(1, 100)}, 0);
            add({Phase::Prompt, catchUpMs + between(kSettleMs + 5000, 40000)}, catchUpMs);
            break;
        }
        case 4:
        case 5: {
            const int kind = random.bounded(3);
            const qint64 quiet = kind == 0 ? kPeriod * between(1, 3) + between(-1500, 1500)
                               : kind == 1 ? between(3600000, 5 * 3600000)
                                           : between(1000, 60000);
            add({Phase::Quiet, quiet}, 0);
            if (random.bounded(3) == 0) {
                // The program is held up as the bus comes back.
                const qint64 hold = between(600, 5000);
                const double rate = 1.01 + random.bounded(0.99);
                const qint64 catchUpMs = qint64(double(hold) * rate / (rate - 1.0));
                add({Phase::Hold, hold, rate}, 0);
                add({Phase::Prompt, catchUpMs + between(kSettleMs + 5000, 40000)}, catchUpMs);
            } else {
                add({Phase::Prompt, between(kSettleMs + 5000, 40000)}, 0);
            }
            break;
        }
        case 6:
        case 7:
            add({Phase::UntoldRestart, between(0, 3000)}, 0);
            add({Phase::Prompt, between(kSettleMs + 5000, 40000)}, 0);
            break;
        default:
            add({Phase::ToldRestart, between(100, 5000)}, 0);
            add({Phase::Prompt, between(3000, 20000)}, 0);
            break;
        }
    }
    // Long catch-ups at fewer frames, so that a stream stays a few ten
    // thousand frames.
    for (const Phase &p : qAsConst(stream.phases)) {
        if (p.kind == Phase::Prompt)
            total += p.ms;
    }
    stream.everyMs = qMax(stream.everyMs, total / 40000);
    return stream;
}

} // namespace

Q_DECLARE_METATYPE(Stream)

class FrameTimeLineStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void reportedCasesKeepTheDeviceTimes_data();
    void reportedCasesKeepTheDeviceTimes();
    void framesThatWaitedKeepTheirDistancesThroughTheHold_data();
    void framesThatWaitedKeepTheirDistancesThroughTheHold();
    void randomStreamsFollowTheModel();
};

void FrameTimeLineStreamTest::reportedCasesKeepTheDeviceTimes_data()
{
    QTest::addColumn<Stream>("stream");
    const auto heldUp = [](qint64 hold, double rate, qint64 after) {
        Stream s;
        s.phases = {{Phase::Prompt, 5000}, {Phase::Hold, hold, rate}, {Phase::Prompt, hold + after}};
        return s;
    };
    for (const qint64 hold : {qint64(64900), qint64(65000), qint64(65300), qint64(65536), qint64(65800),
                              qint64(66100)}) {
        QTest::addRow("held up %lld ms, what waited comes at once", hold) << heldUp(hold, 0, 40000);
    }
    Stream early = heldUp(67000, 0, 40000);
    early.phases.insert(2, {Phase::Early, 30});
    QTest::newRow("held up 67 s, the first frame after it 30 ms early") << early;
    Stream earlyNear = heldUp(65700, 0, 40000);
    earlyNear.phases.insert(2, {Phase::Early, 30});
    QTest::newRow("held up 65.7 s, the first frame after it 30 ms early") << earlyNear;
    QTest::newRow("held up 1 s, caught up at 1.05x") << heldUp(1000, 1.05, 40000);
    QTest::newRow("held up 3 s, caught up at 1.10x") << heldUp(3000, 1.10, 60000);
    QTest::newRow("held up 10 s, caught up at 1.05x") << heldUp(10000, 1.05, 220000);
    QTest::newRow("held up 2 s, caught up at 1.01x") << heldUp(2000, 1.01, 220000);
    QTest::newRow("held up 65.3 s, caught up at 1.5x") << heldUp(65300, 1.5, 150000);
    for (const qint64 hours : {2, 5}) {
        for (const double ppm : {-200.0, 200.0}) {
            Stream s;
            s.ppm = ppm;
            s.everyMs = 20;
            s.phases = {{Phase::Prompt, 5000},
                        {Phase::UntoldRestart, 0},
                        {Phase::Prompt, 30000},
                        {Phase::Quiet, hours * 3600000},
                        {Phase::Prompt, 30000}};
            QTest::addRow("untold restart, then quiet %lld h, device %+g ppm", hours, ppm) << s;
        }
    }
    Stream quietThenHeld;
    quietThenHeld.phases = {{Phase::Prompt, 5000}, {Phase::Quiet, 65600}, {Phase::Hold, 2000, 1.2},
                            {Phase::Prompt, 60000}};
    QTest::newRow("quiet a period, then held up 2 s") << quietThenHeld;
    QTest::newRow("held up 65.5 s, caught up at 2x") << heldUp(65500, 2.0, 80000);
    // A car asleep overnight: quiet for hours, the device's crystal off by
    // as much as the line allows, after a restart nobody told or none.
    for (const bool restart : {false, true}) {
        for (const qint64 minutes : {60, 240, 265, 480, 1440}) {
            for (const double ppm : {-2000.0, 1000.0, 2000.0}) {
                Stream s;
                s.ppm = ppm;
                s.everyMs = 20;
                s.phases = {{Phase::Prompt, 5000}};
                if (restart)
                    s.phases += {{Phase::UntoldRestart, 0}, {Phase::Prompt, 30000}};
                s.phases += {{Phase::Quiet, minutes * 60000}, {Phase::Prompt, 30000}};
                QTest::addRow("%squiet %lld min, device %+g ppm", restart ? "untold restart, then " : "",
                              minutes, ppm)
                    << s;
            }
        }
    }
}

void FrameTimeLineStreamTest::reportedCasesKeepTheDeviceTimes()
{
    QFETCH(Stream, stream);
    const QString problem = runFromSeveralStarts(stream, Holder::UntilSettled);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Frames that waited where the line has least to go by: right after a
// counter was taken up (the measurement's start, a reopened device, a bus
// quiet for hours), after a quiet of nearly a period with a frame of
// another queue among them, and on buses so slow that a hold-up of about a
// period brings only a few of them. Held as the dispatcher holds them: a
// frame a period off is one it said may be.
void FrameTimeLineStreamTest::framesThatWaitedKeepTheirDistancesThroughTheHold_data()
{
    QTest::addColumn<Stream>("stream");
    for (const qint64 hold : {qint64(1100), qint64(2000), qint64(5000), qint64(10000)}) {
        Stream start;
        start.phases = {{Phase::Hold, hold, 0}, {Phase::Prompt, hold + 30000}};
        QTest::addRow("held %lld ms from the first frame", hold) << start;
        Stream reopened;
        reopened.phases = {{Phase::Prompt, 5000}, {Phase::ToldRestart, 1000}, {Phase::Hold, hold, 0},
                           {Phase::Prompt, hold + 30000}};
        QTest::addRow("held %lld ms from a reopen", hold) << reopened;
        Stream quiet;
        quiet.phases = {{Phase::Prompt, 5000}, {Phase::Quiet, 5 * 3600000}, {Phase::Hold, hold, 0},
                        {Phase::Prompt, hold + 30000}};
        QTest::addRow("held %lld ms after a bus quiet for 5 h", hold) << quiet;
    }
    // The frames after the quiet come a period less shortMs after the last
    // before it; two of them, then the other queue's, stamped earlyMs
    // before the next: far enough back that the stamp before the quiet
    // reads it a period on.
    struct NearPeriod
    {
        qint64 shortMs, earlyMs, hold;
    };
    for (const NearPeriod &n : {NearPeriod{10, 150, 600}, NearPeriod{10, 150, 2000}, NearPeriod{10, 150, 20000},
                                NearPeriod{50, 150, 600}, NearPeriod{50, 150, 2000}, NearPeriod{50, 150, 20000},
                                NearPeriod{99, 150, 600}, NearPeriod{99, 150, 2000}, NearPeriod{99, 150, 20000},
                                NearPeriod{99, 30, 2000}, NearPeriod{99, 30, 20000}}) {
        Stream s;
        s.phases = {{Phase::Prompt, 5000},  {Phase::Quiet, kPeriod - n.shortMs - s.everyMs},
                    {Phase::Hold, n.hold, 0}, {Phase::Prompt, 2 * s.everyMs},
                    {Phase::Early, n.earlyMs}, {Phase::Prompt, n.hold + 40000}};
        QTest::addRow("quiet a period less %lld ms, held %lld ms, a frame %lld ms early", n.shortMs, n.hold,
                      n.earlyMs)
            << s;
    }
    // Frames 1.7 s apart or more: the backlog shows by a step of its bus.
    for (const qint64 every : {qint64(1711), qint64(2000), qint64(5000)}) {
        for (const qint64 hold : {qint64(65500), qint64(66000)}) {
            for (const double rate : {0.0, 1.5}) {
                Stream s;
                s.everyMs = every;
                const qint64 catchUpMs = rate > 0 ? qint64(double(hold) * rate / (rate - 1.0)) : hold;
                s.phases = {{Phase::Prompt, 30000}, {Phase::Hold, hold, rate}, {Phase::Prompt, catchUpMs + 60000}};
                QTest::addRow("a frame every %lld ms, held %lld ms, %s", every, hold,
                              rate > 0 ? "caught up at 1.5x" : "what waited comes at once")
                    << s;
            }
        }
    }
}

void FrameTimeLineStreamTest::framesThatWaitedKeepTheirDistancesThroughTheHold()
{
    QFETCH(Stream, stream);
    const QString problem = runFromSeveralStarts(stream, Holder::Dispatcher);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void FrameTimeLineStreamTest::randomStreamsFollowTheModel()
{
    bool ok = false;
    int streams = qEnvironmentVariableIntValue("CORVANE_TIMELINE_STREAMS", &ok);
    if (!ok || streams <= 0)
        streams = 60;
    qint64 frames = 0;
    for (int i = 0; i < streams; ++i) {
        const Stream stream = randomStream(quint32(1000 + i));
        int count = 0;
        const QString problem = runStream(stream, &count);
        frames += count;
        QVERIFY2(problem.isEmpty(), qPrintable(describe(stream) + QStringLiteral("\n") + problem));
    }
    qInfo("%d streams, %lld frames", streams, frames);
}

CORVANE_TEST_CLASS(FrameTimeLineStreamTest);

#include "tst_frametimelinestreams.moc"
