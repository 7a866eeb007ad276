// The time line against a plain model over whole streams of a device's
// frames as a program sees them: held up for any time around the counter's
// period, catching up slowly or at once, after quiet hours, through
// restarts it was told of and ones it was not. Random streams come from
// fixed seeds; CORVANE_TIMELINE_STREAMS=n runs n of them instead.
#include "timelinestreams.h"
#include "testregistry.h"

#include <project/frametimeline.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace TimeLineStreams;

namespace {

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

// A stream of every event in any order and overlap, from a fixed seed.
Stream composedFromSeed(quint32 seed)
{
    QRandomGenerator random(seed);
    Stream stream = composedStream([&](quint32 bound) { return bound <= 1 ? 0u : random.bounded(bound); });
    stream.seed = seed;
    return stream;
}

} // namespace

Q_DECLARE_METATYPE(TimeLineStreams::Stream)

class FrameTimeLineStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void reportedCasesKeepTheDeviceTimes_data();
    void reportedCasesKeepTheDeviceTimes();
    void framesThatWaitedKeepTheirDistancesThroughTheHold_data();
    void framesThatWaitedKeepTheirDistancesThroughTheHold();
    void randomStreamsFollowTheModel();
    void composedStreamsThroughTheHold_data();
    void composedStreamsThroughTheHold();
    void randomComposedStreamsFollowTheModel();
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
    // The least pace a backlog drains at, on slow buses: one step of the
    // device shows less progress than the pace is counted by, and a frame
    // of another queue among them shows none. Frames on the clock first,
    // so that it is no take-up's guess.
    for (const qint64 everyMs : {qint64(2500), qint64(4500), qint64(7000)}) {
        for (const qint64 hold : {qint64(20000), qint64(64400)}) {
            Stream s;
            s.everyMs = everyMs;
            s.phases = {{Phase::Prompt, 4 * everyMs}, {Phase::Hold, hold, 1.01}};
            for (int steps = 0; steps < 16; ++steps)
                s.phases += {{Phase::Prompt, (1 + steps % 4) * everyMs}, {Phase::Early, 90}};
            s.phases += {Phase::Prompt, hold + 120000};
            QTest::addRow("a frame every %lld ms held up %lld ms, caught up at 1.01x, another queue's among them",
                          everyMs, hold)
                << s;
        }
    }
    // Two of another queue's frames in a row: on a slow bus they fill the
    // last seconds of the ten the pace takes to show, reading later than the
    // least, while the device's frames behind them still catch up.
    for (const qint64 everyMs : {qint64(3600), qint64(4000)}) {
        for (const qint64 hold : {qint64(20000), qint64(64300)}) {
            Stream s;
            s.everyMs = everyMs;
            s.phases = {{Phase::Prompt, 4 * everyMs}, {Phase::Hold, hold, 1.01}};
            for (int steps = 0; steps < 6; ++steps)
                s.phases += {{Phase::Prompt, (2 + steps % 3) * everyMs}, {Phase::Early, 83}, {Phase::Early, 87}};
            s.phases += {Phase::Prompt, hold + 120000};
            QTest::addRow("a frame every %lld ms held up %lld ms, caught up at 1.01x, two of another queue's in a row",
                          everyMs, hold)
                << s;
        }
    }
    QTest::newRow("held up 65.3 s, caught up at 1.5x") << heldUp(65300, 1.5, 150000);
    // A counter taken up from frames that drain at 1.01x: on a slow bus,
    // with another queue's frames among them, the drain passes for the
    // device's pace within the few seconds before the bus goes quiet. The
    // first frame after the quiet is held again a little longer than the
    // drain would have it, and the next, seconds later, has caught up onto
    // the drain, ahead of the clock the take-up guessed: the counter going
    // on, no restart.
    const struct
    {
        qint64 laterMs;
        double catchUp;
    } heldAgain[] = {{127, 1.28}, {527, 2.0}};
    for (const qint64 waited : {qint64(3000), qint64(20000)}) {
        for (const auto &again : heldAgain) {
            Stream s;
            s.everyMs = 2955;
            s.phases = {{Phase::Hold, waited, 1.01}, {Phase::Prompt, 3000}, {Phase::Early, 97},
                        {Phase::Burst, 32},          {Phase::Early, 29},    {Phase::Early, 28},
                        {Phase::Early, 88},          {Phase::Quiet, 55000}};
            s.phases += {{Phase::Hold, waited + again.laterMs, again.catchUp},
                         {Phase::Quiet, 626},
                         {Phase::Prompt, 41684}};
            QTest::addRow("a 2955 ms bus taken up from frames held %lld ms at 1.01x, quiet 55 s, then held "
                          "again %lld ms longer and drained at %gx",
                          waited, again.laterMs, again.catchUp)
                << s;
        }
    }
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
    // Frames held a period and a half second: the holder gives up on them
    // 2 s after the last, when the bus went quiet just after them. Frames
    // that come promptly after the quiet are read against the clock.
    for (const qint64 quiet : {qint64(70000), qint64(100000), qint64(130000), qint64(200000)}) {
        Stream s;
        s.phases = {{Phase::Prompt, 20000}, {Phase::Hold, 67000, 0}, {Phase::Prompt, 500},
                    {Phase::Quiet, quiet}, {Phase::Prompt, 30000}};
        QTest::addRow("given up after a hold, then quiet %lld s", quiet / 1000) << s;
    }
    // Frames held a period are given up 2 s into a quiet of nearly a
    // period; the frames after it are held a period too, as long as the
    // ones given up: as late as those, across the quiet, they show no
    // pace, and the frames draining after them decide.
    Stream heldAgainAfterAQuiet;
    heldAgainAfterAQuiet.ppm = -178;
    heldAgainAfterAQuiet.everyMs = 2;
    heldAgainAfterAQuiet.counterStart = 65535;
    heldAgainAfterAQuiet.phases = {{Phase::Burst, 33},      {Phase::Hold, 65265, 1.04}, {Phase::Burst, 25},
                                   {Phase::Quiet, 64036},   {Phase::Hold, kPeriod, 0},  {Phase::Prompt, 20000}};
    QTest::newRow("given up after a hold of a period, quiet a period less 1.5 s, held a period again")
        << heldAgainAfterAQuiet;
    // Frames still catching up when the bus goes quiet, and the first
    // frame after the quiet held about as long as the last before it:
    // across the quiet they show no pace, and are no restarted counter.
    struct HeldAgain
    {
        qint64 everyMs, againMs;
    };
    for (const HeldAgain &h : {HeldAgain{10, 2800}, HeldAgain{2121, 3200}}) {
        for (const qint64 quiet : {qint64(12000), qint64(47000)}) {
            Stream s;
            s.everyMs = h.everyMs;
            s.phases = {{Phase::Prompt, 20000}, {Phase::Hold, 3000, 2.0},     {Phase::Prompt, 1000},
                        {Phase::Quiet, quiet},  {Phase::Hold, h.againMs, 2.5}, {Phase::Prompt, 40000}};
            QTest::addRow("a frame every %lld ms held 3 s, quiet %lld s while they wait, held %lld ms again",
                          h.everyMs, quiet / 1000, h.againMs)
                << s;
        }
    }
    // The first 13 s wait in the link until 17 s: the counter is taken up
    // from frames that waited, and its clock is only a guess, then the bus
    // is quiet about a period while nothing comes promptly.
    for (const qint64 beyond : {qint64(500), qint64(2000)}) {
        Stream s;
        s.phases = {{Phase::Hold, 17000, 0}, {Phase::Prompt, 13000}, {Phase::Quiet, kPeriod + beyond},
                    {Phase::Prompt, 30000}};
        QTest::addRow("taken up from frames that waited, then quiet a period and %lld ms", beyond) << s;
    }
    // Frames held a period and beyondMs more, drained at once, the bus
    // quiet from the last of them until just after they came, and the
    // frames after the quiet prompt, a period on. Frames held beyondMs
    // alone after a bus quiet a period, the quiet after them a period
    // shorter, bring the same stamps at the same arrivals, and so do the
    // frames after: the ones that waited go on told, a period off in one
    // of the two. So against a clock a take-up guessed.
    for (const bool takenUp : {false, true}) {
        const QVector<Phase> before = takenUp ? QVector<Phase>{{Phase::Hold, 12330, 0}, {Phase::Prompt, 5790}}
                                              : QVector<Phase>{{Phase::Prompt, 20000}};
        const char *const start = takenUp ? "taken up from frames that waited 12.3 s" : "prompt";
        for (const qint64 beyond : {qint64(1000), qint64(5000), qint64(25000)}) {
            Stream heldLonger;
            heldLonger.phases = before;
            heldLonger.phases << Phase{Phase::Hold, kPeriod + 11000 + beyond, 0} << Phase{Phase::Prompt, 11000}
                              << Phase{Phase::Quiet, kPeriod + beyond + 1200} << Phase{Phase::Prompt, 30000};
            QTest::addRow("%s, held a period and %lld ms at once, quiet a period and %lld ms from the last of them",
                          start, beyond, beyond + 1200)
                << heldLonger;
            Stream quietLonger;
            quietLonger.phases = before;
            quietLonger.phases << Phase{Phase::Quiet, kPeriod} << Phase{Phase::Hold, 11000 + beyond, 0}
                               << Phase{Phase::Prompt, 11000} << Phase{Phase::Quiet, beyond + 1200}
                               << Phase{Phase::Prompt, 30000};
            QTest::addRow("%s, quiet a period, held %lld ms at once, quiet %lld ms from the last of them", start,
                          beyond, beyond + 1200)
                << quietLonger;
        }
    }
    // The measurement's first frame is one of another queue; the frames
    // after it wait a period, and among them every third is stamped 58 ms
    // before the one it follows, the first of these before the line's
    // start: it stands at 0 once the backlog settles them a period back.
    Stream beforeStart;
    beforeStart.ppm = -59;
    beforeStart.everyMs = 8;
    beforeStart.earlyEvery = 3;
    beforeStart.earlyMs = 58;
    beforeStart.phases = {{Phase::Early, 1}, {Phase::Hold, kPeriod, 0}, {Phase::Prompt, 20000}};
    QTest::newRow("a frame stamped before the first, held a period") << beforeStart;
    // Held exactly a period and drained at 1.01x: no frame tells within
    // the 30 s the holder waits, and the frames of another queue stamped
    // before the line's start go on a period off, as told.
    Stream beforeStartGivenUp;
    beforeStartGivenUp.ppm = -170;
    beforeStartGivenUp.everyMs = 1;
    beforeStartGivenUp.earlyEvery = 13;
    beforeStartGivenUp.earlyMs = 35;
    beforeStartGivenUp.phases = {{Phase::Early, 2}, {Phase::Hold, kPeriod, 1.01}, {Phase::Prompt, 20000}};
    QTest::newRow("frames stamped before the first, held a period, drained at 1.01x") << beforeStartGivenUp;
    // Held a period and a little, or more, then the bus quiet: the
    // backlog shows, or catches up, only at the first frame after the
    // quiet, far after the one before.
    for (const qint64 hold : {qint64(65700), qint64(80000)}) {
        for (const qint64 quiet : {qint64(12000), qint64(40000)}) {
            Stream s;
            s.phases = {{Phase::Prompt, 5000}, {Phase::Hold, hold, 0}, {Phase::Prompt, 300},
                        {Phase::Quiet, quiet}, {Phase::Prompt, 40000}};
            QTest::addRow("held %lld ms, then quiet %lld s", hold, quiet / 1000) << s;
        }
    }
    // A gateway lets 40 frames go in one ms while a backlog drains.
    for (const double rate : {1.5, 0.0}) {
        Stream s;
        s.phases = {{Phase::Hold, 10000, rate}, {Phase::Prompt, 5000}, {Phase::Burst, 40},
                    {Phase::Prompt, 60000}};
        QTest::addRow("taken up while a backlog drains at %gx, a burst of 40 in it", rate) << s;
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
    // A slow bus reopened while the link holds its frames: they drain at
    // 1.37x, a burst first, and are held up again at once about as long as
    // the burst waited. The one frame after the burst settles the take-up;
    // the next still drains, ahead of the clock, and is no restart. Its
    // frame after it comes within the holder's 2 s or after it.
    for (const qint64 every : {qint64(1500), qint64(1900), qint64(3560)}) {
        Stream s;
        s.everyMs = every;
        s.phases = {{Phase::Hold, 16209, 1.37}, {Phase::ToldRestart, 2312}, {Phase::Quiet, 4511},
                    {Phase::Burst, 59},         {Phase::Early, 26},         {Phase::Hold, 14410, 0},
                    {Phase::Prompt, 48872}};
        QTest::addRow("a frame every %lld ms reopened in a drain, its take-up settled while it drains", every) << s;
    }
    // The twin of a restart nobody told of whose frames decide a doubt:
    // the frames taken up and the burst after them waited, the bus was
    // quiet a period, and the frames after it were held up 1.1 s less than
    // the take-up waited, a burst, then the bus quiet 9 s. Every stamp and
    // arrival is the restart's as well; here the counter went on, and the
    // frames stand a period on, no restart.
    for (const qint64 waited : {qint64(10000), qint64(23400)}) {
        Stream s;
        s.everyMs = 6;
        s.phases = {{Phase::Hold, waited, 0}, {Phase::Early, 75},
                    {Phase::Burst, 58},        {Phase::Quiet, kPeriod - 6},
                    {Phase::Hold, waited - 1100, 0}, {Phase::Burst, 5},
                    {Phase::Quiet, 9035},      {Phase::Prompt, 56622}};
        QTest::addRow("frames taken up that waited %lld ms, quiet a period, held 1.1 s less, no restart", waited)
            << s;
    }
    // Frames held a period and 20 s, drained at once no nearer than a
    // period behind the clock, then the bus quiet a period and 1.9 s while
    // they waited, and a frame 1.66 s after the drain, promptly; and the
    // twin with every stamp and arrival the same: the bus quiet a period
    // before them, held 20 s, quiet 1.9 s. The line cannot tell the two:
    // the frames stand a period on in both, right in the twin, a period
    // late, untold, in the first.
    Stream heldLonger;
    heldLonger.phases = {{Phase::Prompt, 20000}, {Phase::Hold, kPeriod + 20000, 0}, {Phase::Prompt, 20000},
                         {Phase::Quiet, 67400},  {Phase::Prompt, 40000}};
    QTest::newRow("held a period and 20 s at once, the bus quiet a period and 1.9 s while they wait") << heldLonger;
    Stream quietBefore;
    quietBefore.phases = {{Phase::Prompt, 20000}, {Phase::Quiet, kPeriod},          {Phase::Hold, 20000, 0},
                          {Phase::Prompt, 20000}, {Phase::Quiet, 67400 - kPeriod}, {Phase::Prompt, 40000}};
    QTest::newRow("quiet a period, held 20 s at once, then quiet 1.9 s") << quietBefore;
    // Taken up at a frame of another queue that waited, then a burst 41 s
    // later by the PC's clock, 102 ms later by its stamp, and the frames
    // after it held 90 ms longer than the burst, drained at 1.01x. As read
    // the burst waited a period less 1.19 s; in the twin the frame taken
    // up waited 1.7 s longer, the bus was quiet a period, and the burst
    // waited 0.5 s: every stamp and arrival is the same. The drain is too
    // slow to tell within the stream, so the frames wait until they are
    // given up, told, in either.
    const struct
    {
        const char *name;
        qint64 takenUpHeld;
        qint64 quiet;
        qint64 burstHeld;
    } burstThenHeldLonger[] = {
        {"the burst held a period less 1.19 s", 64446, 0, 64350},
        {"the frame taken up held 1.7 s longer, quiet a period, the burst held 0.5 s", 66132, kPeriod, 500},
    };
    for (const auto &row : burstThenHeldLonger) {
        Stream s;
        s.everyMs = 27;
        s.phases = {{Phase::Hold, row.takenUpHeld, 0},
                    {Phase::Quiet, 41535},
                    {Phase::Early, 75},
                    {Phase::Quiet, row.quiet},
                    {Phase::Hold, row.burstHeld, 2.96},
                    {Phase::Burst, 51},
                    {Phase::Hold, row.burstHeld + 90, 1.01},
                    {Phase::Prompt, 36128}};
        QTest::addRow("taken up at another queue's frame, a burst, the frames after it held 90 ms longer: %s",
                      row.name)
            << s;
    }
    // A burst held past a period, behind the clock a period on (a doubt a
    // period behind, no lead), or held 5 s (catching up). The frames after
    // it were held laterMs longer and drain at 1.01x, too slowly to come
    // below the burst's lateness by a step of progress within ten seconds:
    // they catch up from their own lateness, and wait in the doubt until
    // they are given up, told, instead of reading as a restart. After
    // prompt frames, a told restart, a take-up from frames that waited, or
    // a quiet bus; on busy and slow buses.
    const struct
    {
        const char *name;
        qint64 everyMs;
        QVector<Phase> before;
        qint64 held;
        qint64 laterMs;
    } burstBehindThenHeldLonger[] = {
        {"prompt", 10, {{Phase::Prompt, 20000}}, kPeriod + 5000, 90},
        {"prompt", 3, {{Phase::Prompt, 20000}}, kPeriod + 1200, 90},
        {"prompt", 27, {{Phase::Prompt, 20000}}, kPeriod + 20000, 120},
        {"a told restart", 10, {{Phase::Prompt, 5000}, {Phase::ToldRestart, 1000}, {Phase::Prompt, 3000}},
         kPeriod + 5000, 90},
        {"taken up from frames that waited 10 s", 27, {{Phase::Hold, 10000, 0}, {Phase::Prompt, 3000}},
         kPeriod + 5000, 90},
        {"a quiet of 20 s", 10, {{Phase::Prompt, 5000}, {Phase::Quiet, 20000}, {Phase::Prompt, 2000}},
         kPeriod + 5000, 90},
        {"prompt", 1700, {{Phase::Prompt, 20000}}, kPeriod + 5000, 90},
        {"a told restart", 2500, {{Phase::Prompt, 5000}, {Phase::ToldRestart, 1000}, {Phase::Prompt, 5000}},
         kPeriod + 5000, 110},
        {"a quiet of 20 s", 4000, {{Phase::Prompt, 12000}, {Phase::Quiet, 20000}, {Phase::Prompt, 8000}},
         kPeriod + 3000, 130},
        {"prompt", 10, {{Phase::Prompt, 20000}}, 5000, 90},
        {"prompt", 2500, {{Phase::Prompt, 20000}}, 5000, 110},
        {"taken up from frames that waited 10 s", 27, {{Phase::Hold, 10000, 0}, {Phase::Prompt, 3000}}, 5000, 90},
    };
    for (const auto &row : burstBehindThenHeldLonger) {
        Stream s;
        s.everyMs = row.everyMs;
        s.phases = row.before;
        s.phases += {{Phase::Hold, row.held, 0},
                     {Phase::Burst, 51},
                     {Phase::Hold, row.held + row.laterMs, 1.01},
                     {Phase::Prompt, 60000}};
        QTest::addRow("a frame every %lld ms after %s, a burst held %lld ms, the frames after it %lld ms longer "
                      "at 1.01x",
                      row.everyMs, row.name, row.held, row.laterMs)
            << s;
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

// Composed streams where hold-ups overlap quiets, take-ups and restarts,
// held as the dispatcher holds them, from the seeds that showed each case.
void FrameTimeLineStreamTest::composedStreamsThroughTheHold_data()
{
    QTest::addColumn<Stream>("stream");
    const struct
    {
        const char *name;
        quint32 seed;
    } rows[] = {
        {"a slow bus held about two periods, drained at 1.67x", 7006},
        {"taken up from frames held 113 s, then quiet about a period while they drain", 7009},
        {"a slow bus quiet a period, then held about two periods", 7016},
        {"an untold restart among bursts and a hold-up", 7019},
        {"an untold restart between hold-ups of about a period", 7036},
        {"an untold restart among bursts while frames taken up drain", 7073},
        {"an untold restart while frames taken up drain at 2.27x", 7075},
        {"taken up from a burst that waited 5.8 s, then quiet about a period", 8343},
        {"taken up from a frame that waited 8.3 s, then quiet about a period", 8236},
        {"taken up from a burst that waited 20 s on a slow bus, then quiet 52 s", 8064},
        {"taken up from a frame that waited 8 s, the frames after it later still, then quiet two periods",
         8369},
        {"taken up after a told restart from frames that waited 21 s, then quiet two periods", 7973},
        {"an untold restart right after the first frame after a quiet of 2.9 h", 7820},
        {"given up while frames held 93 s drain, then quiet a period less 0.8 s", 7428},
        {"a frame given up after a quiet of 3.1 h, then quiet 2.1 h more", 7584},
        {"taken up from a burst that waited 8 s after told restarts, held 11 s while still open", 7796},
        {"taken up from frames that drain at 2.51x, held 8.8 s while still open", 7798},
        {"two untold restarts, each while a counter taken up is open", 7705},
        {"the first frame another queue's, stamped 90 ms back; an untold restart while held a period", 7507},
        {"the first frame another queue's on a slow bus, an untold restart as it is held", 8438},
        {"taken up from frames that drain at 2.09x, held 16.8 s and drained at 1.38x while still open", 8755},
        {"taken up from a burst, held 11.5 s, an untold restart as they drain", 10238},
        {"two untold restarts on a slow bus, the second 3.9 s after a burst of the first", 10234},
        {"a slow bus taken up after a told restart from a frame that waited 8.7 s, held a period", 15079},
        {"a slow bus taken up from a burst that waited 3.6 s, held 15 s, the clock crossed in a step",
         16220},
        {"taken up from a frame that waited 6.6 s, held 10 s, quiet 10 s while they drain", 18327},
        {"a busy bus taken up, held about two periods at once, running ahead as they drain", 21745},
        {"taken up from frames that waited 23.6 s, held a period, then 1.1 h quiet and a hold of 33 s",
         17340},
        {"taken up from a frame that waited 9.2 s, held through a quiet of a period, held 11.6 s", 20668},
        {"taken up from a frame that waited 19.8 s, quiet two periods, held 16 s to the end", 18132},
        {"a slow bus restarted untold, a burst, then quiet a period before its pace shows", 18149},
        {"taken up from frames that waited 55 s, 2.4 s of prompt frames between long quiets", 23530},
        {"a slow bus quiet 4 h, then held 47 s and drained at 2.34x, a frame late by the drift allowed",
         17870},
        {"quiet 3.9 h, 6.9 s of frames, then an untold restart that reads a period back", 15873},
        {"an untold restart hidden in a hold-up of 6.2 s, read as the counter going on", 18946},
        {"the first frame another queue's, waited 30.9 s, quiet two periods, drained at 1.25x", 23837},
        {"the first frame another queue's, held 43.6 s, quiet a period, then one read early", 139531},
        {"an untold restart, two frames of it, then quiet a minute", 11673},
        {"an untold restart on a slow bus, a burst of it, then quiet 27 s", 13389},
        {"an untold restart while frames held 1.8 s drain, read as the same counter ahead", 13350},
        {"a slow bus quiet 2.3 h, then held 49 s: a frame within the drift, the next ahead of it", 12310},
        {"a slow bus quiet 3.9 h, then held 57 s and drained at once within the drift", 14263},
        {"taken up from a frame that waited 14.5 s, quiet a period, then held 3.5 s", 13674},
        {"taken up from frames held 27 s after a told restart, quiet a period while held again", 12765},
        {"taken up from a frame that waited 64 s, bursts between quiets of two periods and one", 14658},
        {"taken up from frames that waited 65 s, quiet 2.5 h, a burst, then quiet two periods", 9059},
        {"quiet two periods, a burst, then an untold restart whose frames wait 1.2 s", 9654},
        {"quiet 3.1 h, a burst held 15 s, then an untold restart while it drains", 11901},
        {"quiet two periods while held, drained at 2.9x, then an untold restart while it drains", 9967},
        {"taken up at a told restart, held 64 s and given up, then quiet two periods less 99 ms", 28348},
        {"held 1.8 periods at once from the start, the bus quiet a period and 130 ms among them", 48597},
        {"held 1.2 periods at once, the bus quiet a period less 0.8 s among them", 54396},
        {"a slow bus held 3.2 s, quiet 47 s while they wait, then held 3.2 s again", 50285},
        {"taken up from frames that waited 31.9 s, quiet 2.6 h on a device 279 ppm fast", 48075},
        {"taken up from frames that waited 12.2 s, quiet 1.35 h, a burst, then an untold restart", 41752},
        {"a slow bus, a burst, held a period less 110 ms, frames of another queue, an untold restart", 80727},
        {"quiet 2.6 h, a burst given up, then held 1.9 periods at once", 49550},
        {"quiet 4.1 h in two, the frames between given up, then held 1.5 periods on a slow device clock",
         54071},
        {"a slow bus quiet 4.1 h, two frames given up, then held 112 s: the stream ends as they drain", 14254},
        {"quiet 1.9 h, a frame given up, then held 121 s and drained at once before a told restart", 32760},
        {"quiet 3 h, 2.8 s of frames given up, then held 114 s and drained at 1.78x", 37780},
        {"a slow bus restarted untold, the first frame of it another queue's, stamped 51 ms back", 30059},
        {"a slow bus restarted untold, its frames late by up to 16 ms, every fourth another queue's", 37178},
        {"taken up, frames late by 0 to 11 ms, one a ms less late than all; an untold restart 1 s on", 38624},
        {"quiet two periods, a burst held 18 s, then an untold restart whose frames waited too", 30979},
        {"quiet 3 h, held 37 s, a burst, then an untold restart whose frames land within the drift", 37704},
        {"quiet 3.1 h on a slow device, held 48 s, drained at 2.64x, then prompt a period back", 97698},
        {"taken up from frames that waited 25 s, quiet a period, a frame a period on, an untold restart", 30453},
        {"taken up from a burst that waited 13.7 s, quiet 1.6 h, held 6 s: the drain runs ahead of the guess",
         13807},
        {"a burst taken up, quiet two periods, 4.9 s of frames on the clock, then an untold restart 2.3 s ahead",
         248184},
        {"two bursts taken up, quiet two periods, 6.3 s on the clock, then an untold restart 2.9 s ahead",
         334061},
        {"two bursts taken up, quiet two periods, held 11 s, 5.5 s on the clock, an untold restart after a quiet of "
         "17.5 s 1.7 s ahead",
         15571751},
        {"another queue's frame taken up after waiting 19.7 s, quiet a period, 6.5 s at the pace, then an untold restart",
         283976},
        {"an untold restart in a hold of 12.3 s read ahead of the clock and taken up there, then held two periods twice",
         523350},
        {"quiet 3.7 h, a frame given up, an untold restart read as frames that waited, then quiet 1.4 h", 251024},
        {"a slow bus after a told restart, its second frame another queue's, then an untold restart 32.5 s on",
         401709},
        {"a slow bus held 19 s from the start, on the clock again, its second frame another queue's, then a restart held",
         461942},
        {"taken up at a told restart from frames that waited 19.6 s, the next held 0.3 s more, at 1.28x",
         30752},
        {"taken up, a frame of another queue stamped before it, quiet 1.3 h, then an untold restart two periods on",
         100397},
        {"a slow bus taken up from frames that waited 14.7 s, a frame held 64 s, quiet two periods: each given up",
         151449},
        {"a slow bus, holds of 58, 65 and 131 s, then quiet 4.5 h after the frames that waited", 163224},
        {"taken up from a burst that waited 3.6 s, quiet two periods less 0.9 s, then held 4.2 s", 174917},
        {"a slow bus taken up from another queue's frame that waited 0.8 s, then held 71 s at once", 186584},
        {"held 1.7 periods at once, quiet a period less 0.94 s while they drain: its first frame is no other queue's",
         104159},
        {"two untold restarts as the bus is held 64 s, the second counter's frames draining past the clock", 103432},
        {"taken up from frames that waited 8.9 s, the frames right after held 0.3 s more, catching up at 1.02x",
         102097},
        {"taken up from another queue's frame that waited 22.7 s, quiet a period, then frames drained at once past it",
         152568},
        {"held 130 s and drained at 1.64x, then quiet 4.5 h while they still wait", 63738},
        {"a slow bus held a period twice, then quiet 4.47 h while the second still waits", 79751},
        {"taken up from a burst that waited 20 s, quiet a period less 88 ms: a stamp a little back, long after",
         73439},
        {"an untold restart taken up from a burst that waited 16 s, quiet a period, a frame of another queue first",
         89138},
        {"a frame of another queue held 55.6 s while a take-up is a guess, then quiet 64 s", 89011},
        {"a busy bus taken up, a frame 2 ms less late by its stamp, an untold restart held 11 s after 1 s", 73447},
        {"held two periods less 0.5 s right after a told restart, reopened while they drain", 99685},
        {"a slow bus taken up from a burst that waited 54 s, quiet two periods, every frame given up in turn",
         74659},
        {"a slow bus taken up at a told restart from a burst that waited 19.6 s, quiet a period twice", 55303},
        {"a slow bus taken up from frames that drain at 1.02x, the third another queue's, then held a period less",
         25003},
        {"taken up from a frame that waited 5.2 s, quiet 32 s, the frames after it draining at 1.22x", 85911},
        {"a slow bus taken up, held 18.7 s a frame later, an untold restart while they catch up", 68444},
        {"a burst taken up, quiet 46.7 s, held 63.9 s while still open, quiet a period less 25 ms", 103600},
        {"a slow bus taken up, its second frame another queue's, then held two periods less 546 ms", 124847},
        {"a slow bus taken up, its next two frames another queue's, 94 and 29 ms back, then held a period",
         204825},
        {"taken up from a frame that waited 32 s, held 71 s, quiet a period: an untold restart among the frames after",
         355874},
        {"a slow bus taken up from a burst that waited 14 s, a frame of another queue held 56 s, then the bus",
         202096},
        {"taken up at a told restart from frames that waited 18 s, held 8.5 s again with a burst at once", 366301},
        {"taken up at a told restart from frames that waited 12.1 s, the next held 12.2 s with a burst at once",
         474685},
        {"a slow bus taken up from another queue's frame that waited 18.9 s, held a period: a step crosses the guess",
         258815},
        {"a slow bus taken up after 2.9 h from a burst that waited 18 s, held a period twice: a step crosses the guess",
         234933},
        {"taken up from frames that waited 18.7 s at 2.67x, held 83.5 s at once: the backlog catches up to the guess",
         339063},
        {"quiet 4.3 h on a slow device, held a period less 4 s at once, then prompt behind the clock by the drift",
         271420},
        {"an untold restart after a quiet of a period, its first two frames another queue's", 290389},
        {"an untold restart after a quiet of a period, its first frame another queue's, then quiet 8.4 s", 483778},
        {"a burst, held 79 s at 2.3x over two untold restarts: the drain's last frames catch up 50 ms after", 362620},
        {"a told restart held 129 s, quiet two periods, held 31 s at once: the drain's last frames catch up after",
         529643},
        {"quiet a period, its doubt given up as the bus is held 33 s, an untold restart while the frames drain",
         411512},
        {"a slow bus quiet 1.8 h, its burst given up, a frame held 44 s, an untold restart while it waits", 516166},
        {"quiet 30 s, an untold restart, quiet 67 s more: its frames, a period less 0.7 s late, keep the pace",
         256039},
        {"taken up from a frame that waited 23.6 s, quiet 2.3 h, a burst given up, then quiet a period less 3.3 s",
         458257},
        {"taken up at a told restart, 1.1 s of frames on its clock, quiet two periods, given up, an untold restart",
         143900},
        {"an untold restart at the start, a frame on its clock, held 16 s, quiet two periods, given up, another",
         38268},
        {"a 1 ms bus held 64.5 s, quiet a period less 0.3 s: its first frame, 0.7 s after them, is no other queue's",
         550779},
        {"a slow bus quiet 4 h, its frames given up one by one, then held 1.64 periods at once", 609074},
        {"taken up from frames that waited 6.2 s, held 40.7 s and given up, then held 92 s at once: the drain runs "
         "past the guess",
         961992},
        {"a slow bus taken up from another queue's frame, quiet a period, its frames given up, then held two "
         "periods less 0.5 s at once",
         421028},
        {"a slow bus restarted untold, its first two frames another queue's, then restarted untold again", 862044},
        {"taken up from a frame that waited 19 s, quiet 2.6 h, held 13 s and given up, then quiet 66 s", 699835},
        {"taken up from a burst that waited 2 s, quiet a period, held 2.2 s and given up, then quiet two periods",
         784933},
        {"taken up from a burst at a told restart, quiet two periods, held 13 s at once, an untold restart 5 s after",
         811992},
        {"a slow bus held about a period three times, its frames catching up a step of the device at a time",
         784853},
        {"a frame of another queue taken up, a burst held a period less 23 ms, given up, then held 1.65 periods",
         62082},
        {"a burst taken up, held a period less 78 ms and given up, then held 1.76 periods: a backlog a period older",
         104207},
        {"quiet 1.6 h, a burst held 87.6 s at once, quiet 64.9 s as it waits: the drain keeps the pace 1.3 s behind",
         1329422},
        {"a slow bus quiet 1.1 h, a burst held 80 s at once, quiet 59 s as it waits: the drain keeps the drift behind",
         1360767},
        {"a 3 ms bus quiet 1.6 h, held 112 s at once over a quiet of 34 s: the drain keeps the pace 1.4 s behind",
         1363008},
        {"taken up from a burst that waited 5.9 s, a frame of another queue held 64.65 s, then quiet 66 s", 1301755},
        {"a slow bus held 64.8 s at 1.21x, then 64.9 s at 1.78x and a burst: the drain is no restart",
         1152681},
        {"a slow bus held 69 s at 2.17x, then 65.2 s at once and 6.8 s at once among bursts: the drain is no restart",
         1244055},
        {"a 2 ms bus quiet 1.2 h, held 6.7 s at 2.58x and 48 s at once over an untold restart, then quiet two "
         "periods less 0.5 s: the doubt after it settles as read",
         1880740},
        {"an 18 ms bus quiet 3.8 h, held 64.1 s at once, quiet 62 s: the drain's last frames, come at once "
         "within the drift, leave the device ahead",
         1863471},
        {"a slow bus held a period less 0.7 s, quiet 48 s as it drains, then held a period less 0.5 s: a backlog",
         1599756},
        {"a slow bus taken up from a burst that waited 3.2 s, quiet 4.46 h, held 64.9 s at 2.54x: given up, told",
         1729917},
        {"a slow bus quiet 4.2 h, its frames given up one by one and set back by the drift, then quiet 4 h more",
         1404442},
        {"a 3 ms bus quiet 4.46 h, held 44.5 s at 1.74x: the drift reaches half a period while its frames wait",
         2069212},
        {"a 4.5 s bus taken up from a burst, held 64.4 s and drained at 1.01x, another queue's frame among them: "
         "no pace kept",
         2076874},
        {"a slow bus quiet 2.9 h, held 65.2 s at once: the backlog shown by a drained frame the drift let read on the "
         "clock, the next frame prompt",
         2769879},
        {"a slow bus taken up from frames that waited 22.9 s, quiet 4.1 h, held 65.3 s at once: the drain runs ahead "
         "of the frame that showed the backlog",
         3229689},
        {"a slow bus quiet 2 h, held 65.1 s at once, a burst, another queue's frame, quiet 61.6 s: the frame after "
         "the backlog shown is prompt",
         3596475},
        {"a slow bus quiet 3.5 h, held 46 s at 1.35x and given up: the drain, on the clock by the drift, runs ahead "
         "of it a step at a time",
         3429493},
        {"a slow bus quiet 2.95 h on a device 250 ppm slow, its prompt frames late by the drift, then held 1.63 "
         "periods at 2.16x: not read two periods on",
         3526697},
        {"an 11 ms bus taken up at a told restart from frames held 29.5 s at once, held 3.6 s at once over a quiet "
         "of 2.5 s: the second drain shows no pace",
         3825769},
        {"a 3 ms bus, another queue's frame held a period less 0.66 s, then quiet 66 s: the frames after it stand a "
         "period on, it as read",
         2481589},
        {"a 3 s bus taken up from frames held two periods less 1.2 s, drained at 2.73x, an untold restart, quiet "
         "3.4 h: the doubt's frames keep the pace while the drift allowed grows, no gap",
         2892639},
        {"a 3.3 s bus quiet 66 s after a take-up, its frames on the clock 10 s a period on, held 12.3 s over an "
         "untold restart: a frame ahead of them is no wait of the frame taken up",
         3387822},
        {"a 3.5 s bus held 64.4 s and drained at 1.01x, another queue's frame among them: no pace kept", 3868401},
        {"a 2.9 s bus held 3.3 s and drained at 1.01x, two frames of another queue among them: no restart",
         3574533},
        {"a 1 ms bus taken up from a burst, quiet 2.3 h, a frame in doubt, an untold restart 1.7 s after it, quiet "
         "4.1 h: the restart's frame is no backlog's far frame",
         1365047},
        {"a 3.6 s bus 235 ppm fast, quiet 2.7 periods, another queue's frame, held 65 s at once: its frames set "
         "the clock back by the drift alone, and the prompt frame after them stands ahead of it",
         4721894},
        {"a 3 s bus taken up at a told restart from frames held 5.7 s that drain at 1.01x, quiet 58 s as they "
         "drain: the frame after the quiet, 0.67 s ahead of the clock, is no restart",
         2148849},
        {"a 19 ms bus held 48 s at 1.28x over an untold restart: its first frame, 0.7 s ahead of the clock after "
         "frames that never ran ahead, is a restart",
         56767},
        {"a 13 ms bus held 15.6 s at 2.66x over an untold restart, a frame of another queue after it", 25395},
        {"a 9 ms bus, its first frame held 27 s, quiet 2.6 h, held 101.5 s at once, quiet 95 s as it waits: the "
         "drain after the quiet stands as read, ahead of the guess",
         2675268},
        {"a 1 ms bus taken up from bursts, held a period less 24 ms at 1.7x, then 65 s at 1.16x: the frame after the "
         "first drain, on the clock a period on, waited a period too",
         93331},
        {"a 17 ms bus taken up from frames held 3.5 s at 1.33x, quiet about three periods, its frames a doubt two "
         "periods on ahead of the guess, an untold restart 0.77 s after them: the leap tells the restart",
         4040987},
        {"a 1 ms bus held two periods less 2.5 s at once, a burst among them, then quiet two periods less 1.2 s: "
         "the frames after the quiet are no shift of the burst's",
         4470220},
        {"a 36 ms bus taken up at an untold restart, quiet 2.3 s, two frames of another queue 36 ms apart stamped "
         "75 ms apart, then held two periods less 0.4 s at once: the two showed the pace, the drain never runs "
         "ahead of the clock",
         4588316},
        {"a 6 ms bus quiet 3.6 h after its first frame, held two periods less 0.46 s at once, then quiet 68 s: "
         "the frames after it keep the pace as read, a period on beyond where the take-up can lag",
         5097378},
        {"a 38 ms bus taken up from frames held 12.3 s, held 96 s at once as the bus goes quiet 86 s: the prompt "
         "frames after the quiet, a period on, tell nothing of the ones that waited",
         5349810},
        {"a 39 ms bus, a burst, held 117 s at once over a quiet of 21.7 s, then quiet 68.8 s as they wait: the "
         "prompt frames after it, a period on, tell nothing of the ones that waited",
         5681883},
        {"a 27 ms bus taken up from a frame held 6.7 s, held a period and 7 s at once, quiet 38 s as it waits: the "
         "frame after the drain, ahead of the guess a period back, continues the backlog there, no restart",
         5026240},
        {"a 2 ms bus burst at its first frame, quiet two periods less 0.8 s, then held two periods less 0.5 s at "
         "once, the stream ending within the drain: read on, the drain runs past half a period ahead of the guess, "
         "and a period back it still stands ahead of the monotonic time",
         5637396},
        {"a 2 ms bus taken up from frames held 12.8 s, held two periods less 0.5 s at once: the older backlog, "
         "read on, drains past half a period ahead of the guess and keeps the pace a period back, ahead of the "
         "guess, where the clock moves on to it",
         842472},
        {"a 29 ms bus taken up at its first frames, held a period less 67 ms at once, an untold restart among "
         "them read as the counter: when its restart is taken, the backlog shown would stand after it came as "
         "read, and goes a period back",
         3834614},
        {"a 6 ms bus taken up from a burst held 10.9 s, drained at 1.11x, quiet 64.7 s, held 10.3 s at 1.06x: the "
         "take-up settles while the drain still lies within the drift of its anchor's line, and the drain creeping "
         "on past the anchor's cap is no restart",
         5919507},
        {"a 2 ms bus burst at its first frames, quiet two periods less 0.9 s, held 13.4 s at once, then held two "
         "periods less 78 ms at once over a quiet of 46.6 s: the frame after the quiet, ahead of the guess a period "
         "back, waits for the drain to tell that it stands two periods back",
         6231282},
        {"a 2.6 s bus quiet 4.7 h, a burst, held a period less 117 ms at once, then an untold restart: two periods "
         "back of the older backlog would stand before the line's start, so the frame continuing it a period back "
         "stands as read there",
         3754936},
        {"a 30 ms bus taken up at a frame of another queue stamped 83 ms back, an untold restart 1.8 s later "
         "in a hold-up of 5.2 s drained at 1.12x: the take-up ran ahead only by the stamp's lag, so the drain "
         "creeping past its anchor's cap shows no drain of the take-up",
         6471542},
        {"a 2 ms bus taken up at a frame of another queue stamped 71 ms back, held 6.5 s at 2.88x with an untold "
         "restart in it: the drain creeping past the anchor's cap is the restart's, not the take-up's",
         6729537},
        {"a 2 ms bus taken up at its first frame, quiet 6.7 s, then bursts stamped in two ms on the take-up's "
         "line that come over 4 ms, and an untold restart 1.9 s later stamped 13.3 s on: the bursts show the "
         "pace, and the restart is no frame that waited with the first",
         6421413},
        {"an 18 ms bus taken up from frames held 15.3 s, drained at 2.19x, on the clock 7.4 s, then held 7.4 s "
         "and drained at 1.82x over an untold restart 3.9 s in, read on the clock: the frames after it run past "
         "the anchor's cap far faster than a drain the take-up settled on can creep, and are no creep",
         6197256},
        {"a 2.6 s bus taken up from a burst, one frame held 464 ms behind its anchor, the next back on the anchor's "
         "line at the device's pace for 5 s, then an untold restart 15.8 s ahead of them: no frame still drains, "
         "and the leap is a restart, not a wait of the frame taken up",
         5807201},
        {"a 3.56 s bus reopened while held 16.2 s at 1.37x, held again 14.4 s at once after a burst: the take-up "
         "settles on one step while its frames still drain, the next frame runs ahead of the clock and is given "
         "up at the restart's reading before the one after it shows the drain, no restart",
         5698287},
        {"a 3.6 s bus taken up from a prompt burst, settled on one step by the next burst, then an untold restart "
         "held 1.9 s at 2.87x: its first frame, 26 s of stamps on, skipped frames no drain skips, and the next "
         "frame running ahead is the restart's own drain",
         6316654},
        {"a 2.18 s bus taken up at its first frame, settled on prompt steps, an untold restart held 1.65 s at once: "
         "its next frame comes promptly, ahead of the one that waited, and is no drain of the take-up",
         83887},
        {"a 3.4 s bus taken up at a frame of another queue, settled on prompt steps, held 3.5 s at 1.8x over an "
         "untold restart whose first frame waited 1.4 s: its next frame comes promptly, no drain of the take-up",
         194268},
        {"a 40 ms bus taken up from frames that waited 18.8 s, quiet 1.55 h, held 12.6 s at once: read on ahead of "
         "the guess, the frames run ahead of it a period back and are given up; then quiet a period and 0.4 s: the "
         "frames after it read as held up again behind them as read, keep the pace and stand a period on, no restart",
         6895486},
        {"a 3.6 s bus taken up from a burst held 13.8 s, quiet a period and 4.2 s, a burst on the guess given up, "
         "then a frame 17 s of stamps on, 8.9 s later, ahead of the guess: as read or a period back, its frames "
         "tell",
         7023819},
        {"a 23 ms bus taken up after a told restart from frames that waited 16.6 s and drain at 1.06x, held 51 s "
         "at 1.39x over a bus quiet two periods: the burst after it reads on the guess and is given up; 23.5 s of "
         "stamps later the next frame leads the guess, and its frames, read a period back, wait as a doubt of the "
         "lead instead of standing there untold",
         7355870},
        {"a 6 ms bus taken up at a frame of another queue stamped 75 ms back and a burst, held a period less "
         "1.1 s at once while the take-up was still open, then an untold restart drained 0.5 s after them: its "
         "frames read as the counter going on decide the held ones a period on, untold",
         7227044},
        {"a 4.8 s bus taken up from a burst, a frame of another queue stamped 44 ms back held 3.95 s, the device's "
         "frames after it held 4.1 s, later than it, and drained at 1.01x: they catch up from their own lateness, "
         "no restart",
         7365355},
        {"a 3.3 s bus taken up at a frame of another queue, an untold restart 0.5 s later, every third frame "
         "followed by one of another queue 73 ms back: those show no hold-up, and the restart is taken in time",
         177495},
        {"a 3 ms bus held a period and 23.8 s at once, the bus quiet a period and 1.3 s while they wait, the "
         "drain 0.4 s ahead of the clock a period on: the frame after the quiet comes promptly 1.7 s after it, and "
         "the held frames may stand a period late, untold",
         8188740},
        {"a 27 ms bus taken up at a frame of another queue held 23 s, then a burst held a period less 1.2 s and "
         "the frames after it held 90 ms longer, drained at 1.01x: they catch up from their own lateness, not from "
         "the burst's, and the doubt of the lead stays open until it is given up",
         9106973},
        {"a 1 ms bus held 62.5 s and drained at 1.01x, quiet 5.2 s, then a frame of another queue stamped 59 ms "
         "back: it hides the progress the quiet brought, and the frames after it still catch up, no restart",
         7605920},
        {"a 3.6 s bus taken up at a frame of another queue, held a period less 1.3 s and drained at 1.01x, two "
         "frames of another queue in a row at the end of ten seconds: the frames after them still catch up, and "
         "they stand where their device put them, not a period late",
         8608712},
        {"a 2.7 s bus held 51 s at 2.43x over a bus quiet a period, then ten seconds at the pace, the last frame "
         "a ms later than the least: it settles the doubt a period on, before an untold restart",
         7463833},
        {"a 7 ms bus quiet 3.2 h, prompt 6 s without coming nearer, quiet 9.4 s and a burst: the first frame "
         "after the quiet shows the restart nobody told of",
         8378352},
        {"a 3.1 s bus with ways up to 14 ms, an untold restart after a frame of another queue: its frames, no "
         "nearer than the ways' jitter, show it after ten seconds",
         8467588},
        {"a 1.7 s bus taken up from a burst, quiet a period less 0.9 s, two frames of another queue 92 and 88 ms "
         "back on a device 288 ppm slow, a burst, then an untold restart 2.5 s ahead of the clock: the frames of "
         "another queue, later by the drift, were not held up, the take-up settled, and the leap is a restart",
         10210789},
        {"a 1.9 s bus, an untold restart, its first frame alone followed by a frame of another queue stamped 98 ms "
         "back: that one was not held up behind it, and the restart shows its pace within ten seconds",
         8503382},
        {"a 4.6 s bus, a burst, an untold restart, quiet two periods less 0.6 s, a second untold restart and a "
         "frame of another queue: the restart is taken in time, not two periods off",
         7539296},
        {"a 4.9 s bus quiet 40 s, a burst, quiet two periods less 0.9 s, an untold restart and a frame of another "
         "queue: the restart is taken in time, not two periods off",
         8503703},
        {"a 32 ms bus held 80.4 s and let go at once, quiet a period less 0.3 s: the first frame after the quiet, "
         "stamped 325 ms back of the backlog's last but 0.65 s after it came, is the device's, not another "
         "queue's, and stands with the frames after it",
         11220012},
        {"a 6 ms bus taken up from a burst held 16.6 s, a burst held 74 s at once, a frame of another queue after "
         "it that leaves the burst's doubt and is given up when the bus goes quiet 2.2 min: the frames after the "
         "quiet, behind the guess as read, keep the pace a period on, ahead of it, no restart",
         10612217},
        {"a 3.3 s bus, two untold restarts within a quiet of 2.5 h, a frame of another queue 71 ms back in the ms "
         "of the second frame after it: its reading two periods on reaches the clock only by the drift the line "
         "allows, twice a crystal's; it is another queue's, and the restart shows within the ten seconds",
         10756809},
        {"a 4.2 s bus quiet 67 s, two untold restarts, the first frame after them in one ms with a frame of "
         "another queue stamped 91 ms back, then a frame of another queue 95 ms later: the pair shows no backlog "
         "let go at once, and the restart is taken within ten seconds",
         10217055},
        {"a 4.4 s bus, a told and an untold restart, quiet 70 s, a burst of 18, then a frame of another queue "
         "stamped 79 ms back, 75 ms later than the burst, and the device's frames back at the burst's lateness: "
         "that frame alone was no frame held up behind the burst, and the restart is taken within ten seconds",
         10904088},
        {"a 21 ms bus taken up while held 13 s and drained at 1.15x, held two periods less 0.7 s at once, a frame "
         "of another queue after a quiet of 31.8 s, then quiet two periods less 0.1 s: the first frame after it, "
         "stamped 98 ms back of that one but 32 s later, is the device's, not another queue's, and stands with the "
         "frames after it",
         9824466},
        {"a 34 ms bus taken up while held 22.5 s, held two periods less 8.9 s and drained at 1.78x, then two "
         "periods less 2.6 s drained at 1.58x: the first frame of the second backlog to come, 61 ms back of the "
         "first's last and 9.8 s after it, is another queue's held behind them, and stays where it was sent as "
         "the frames after it catch up, not a period on",
         7701011},
        {"a 1 ms bus held 67.5 s at once behind a frame of another queue, then quiet a period less 69 ms: the "
         "frames after the quiet, in one ms 0.65 s later and stamped up to 69 ms back of that frame, are taken "
         "for another queue's with the doubt, and one stamped 157 ms back after them goes with them, not a "
         "period on",
         8432801},
        {"a 3 ms bus taken up from a burst, quiet a period and 1.8 s after a frame of another queue on the guess, "
         "held 3.8 s and drained at 2.9x to a period behind the guess, given up, then a restart nobody told of "
         "4.3 s later: the restart's frames, less late than the doubt's by half a period less 3.3 s, stand no "
         "further ahead of the guess than the monotonic time",
         11651083},
        {"a 1 ms bus taken up while held a period and 26 s and drained at 2.7x, quiet 30.8 s while the backlog "
         "drains, the doubt given up over the quiet: the first frame after it, held 51 s and leading the guess "
         "a period on, continues the doubt's frames as read, no restart",
         7045175},
        {"a 3 ms bus taken up while held 3.8 s and drained at 1.2x, a burst of 46 held a period and 0.8 s at once, "
         "a frame of another queue stamped 81 ms back of it held 1.7 periods with the frames behind it, let go at "
         "once 45 s after the burst: that frame and the frames after it stand as read, not a period on",
         440523},
        {"a 25 ms bus taken up from two frames of another queue, quiet two periods less 1.2 s, a frame of another "
         "queue stamped 87 ms back and the device's frames on the guess for a second from it, then an untold "
         "restart 7.9 s on by its stamp 0.4 s later: the step down from that frame is no catching up, the frames "
         "kept to the clock, and the leap is no lead of the guess",
         12782403},
        {"a 2 ms bus taken up from a frame of another queue and a burst, quiet a period and 1.1 s, its frames on "
         "the guess for 4.4 s, held 5.9 s and drained at 2.23x, an untold restart 2.4 s later: its first frame, "
         "5 s ahead of the guess while the drain was still 2.3 s behind it, is no wait of the frame taken up",
         12858601},
        {"a 22 ms bus taken up from a burst of 22 held 3.6 s, quiet 55.9 s, then held 3.6 s and drained at 1.09x: "
         "the frames after the quiet came on the guess and settled it while they still came nearer it, then crept "
         "past the anchor's cap as they drained; the first of them beyond the way is the counter going on, not a "
         "restart",
         13231734},
        {"a 2 ms bus taken up from two bursts that came at once after waiting 14.8 s, held a period less 1.3 s "
         "and drained at 1.59x, quiet two periods, a frame of another queue, quiet 20 s: the first frame after "
         "that, 6.9 s ahead of the guess, stands as read, not a period back",
         13323309},
        {"a 25 ms bus taken up from frames that came promptly for 0.9 s, quiet two periods less 0.5 s, its frames "
         "on the guess for 6 s, held 20 s and drained at 2.62x, an untold restart 1.1 s later: its frames, caught "
         "up 9.4 s past the guess and keeping the pace there, are a restart's, not a wait of the frame taken up",
         13859421},
        {"a 38 ms bus held while quiet 18.8 s, a burst of 11 taken up 1.48 s late, then held 1.5 s and drained at "
         "1.04x: the frames after the burst came on the guess 55 ms behind it and settled it while they came 41 ms "
         "nearer, then crept past the anchor's cap as they drained; the first of them beyond the way is the "
         "counter going on, not a restart",
         13919332},
        {"an 11 ms bus quiet 4.2 h, held 35.8 s and drained at 1.15x: the drain reaches the clock by the drift alone "
         "and goes quiet 3.7 h while still 31 s late, then a burst and prompt frames: no restart",
         13980180},
        {"a 3 ms bus taken up from a frame of another queue held a period less 0.3 s, quiet 3.5 h, 18 s of frames "
         "that settle behind the guess, quiet 4.1 h: the guess dates the quiet as before",
         7008281},
        {"a 14 ms bus 102 ppm slow, an untold restart as it goes quiet 3.5 h, 18 s of frames that keep the pace in a "
         "doubt and set the clock back by the drift, quiet 3 h: no take-up after it",
         7188263},
        {"a 3.1 s bus 94 ppm slow, an untold restart as it goes quiet 4.45 h, 12 s of frames that keep the pace in "
         "a doubt and set the clock back by the drift, held 19.8 s and let go at once onto that clock, quiet 60 s: "
         "the frame after it continues the counter, not taken up",
         3545342},
        {"an 8 ms bus quiet 1.4 h, held 13.4 s and drained at 2.24x, prompt 2.7 s, then held 43.6 s and drained "
         "at 2.49x behind a frame of another queue: the frames of the second backlog, once they keep the pace, "
         "stand where the device sent them, not a period early",
         8585291},
        {"a 1719 ms bus taken up while held 8.3 s and let go at once, a burst of 5, quiet a period less 1.8 s, "
         "then held 8.8 s and drained at 1.03x: the frames crept past the anchor's cap 50 ms a step, a step of "
         "progress and the drift over the step; the first of them beyond the way is the counter going on, not a "
         "restart",
         5706110},
        {"a 36 ms bus taken up while held 16.3 s and drained at 1.31x, a burst of 44, held 82 s at once and given "
         "up, then quiet two periods less 0.2 s: the take-up's frames ran ahead of it 0.27 s, so its guess may lag; "
         "the frames after the quiet keep the pace 16 s ahead of it and stand where the device sent them, not a "
         "period early",
         14745567},
        {"a 3 ms bus taken up from a burst at a told restart, quiet 3.8 s, a frame of another queue stamped 85 ms "
         "back and a burst 3 ms after it on the guess, then held 18.5 s and drained at 1.99x, an untold restart "
         "4.9 s later: the frame and the burst showed the pace, and the restart's first frame, 18 s ahead of the "
         "guess, is a restart, not a wait of the frame taken up",
         14793943},
    };
    for (const auto &row : rows)
        QTest::addRow("%s (seed %u)", row.name, row.seed) << composedFromSeed(row.seed);
    // Inputs the fuzz target found, as it reads them.
    const struct
    {
        const char *name;
        const char *input;
    } fuzzRows[] = {
        {"held a period to the ms at once, then held a period less 109 ms, drained at 1.01x",
         "As4AAAAAt5kAmf///wEAAAAAeQAAAAAAAAAAzgAAAAAAAG27"},
        {"held a period to the ms at once, a burst, then quiet a period and 457 ms",
         "egAAAAAAAAC3YLdtt3oAAAAAAAAA67cKVGC3bbe7HrseAQCH"},
        {"held a period to the ms at once, 0.5 s of it, then quiet a period less 242 ms",
         "//87p/+O9f8KAHqOgAD///8AAQAAAAAAJAD/AAAaEAB6GhCU/w=="},
        {"the measurement's first frames, then held a period less 311 ms", "CPYI+WgBAwErAwE7AwMwYGgqOwMDMGBoKgEAYcAAAEfr"},
        {"a slow bus held a period less 1 ms, a frame of another queue, then an untold restart",
         "L6oBADIAJQAAAAAAAAD//66BAAAAAAABEiSKtWuEiv+uiimItw=="},
        {"a slow bus held a period less 132 ms, its backlog shown and given up, then held 72 s",
         "L6oBJQAAAAAAAAD/////AAEAAACEiv+uiimItw=="},
        {"0.76 s after the start held a period less 220 ms at once, the bus quiet a period less 476 ms among them",
         "//87pwEAAAAAAAAp/44BACEAAADc/wYAAHoAMoTo////GhCU/w=="},
        {"a burst at the start, held a period less 255 ms at once, then quiet a period and 922 ms",
         "6S+qCv///wABAAAAenp6ekAAAP/L/wAAJAD/AP8AABoQAP+OAa6KKYi3"},
        {"0.76 s after the start held a period less 220 ms at once, quiet a period less 690 ms, held 0.5 s",
         "//87pwEAAAAAAAAp/44BACEAAADc/wYAAHoAMoQSAK0AGhCU/w=="},
        {"held two periods, the bus quiet a period among them, then held exactly a period again",
         "//87p/2O9f8KALdgt223AP//YeAASjiMFQAAGnoaEJT/"},
        {"a burst at the start, quiet a period, a burst given up, then an untold restart after three periods",
         "//87p/+K9QAJ/2ADenrbAP//O6ft/471GhDAwAB6IN//O6cA/wA="},
        {"a burst held exactly a period with a frame of another queue stamped before the start, then quiet a "
         "period less 225 ms",
         "CggjCHt7e3vPe3t7ewAAAAAAh0RUAwAAAAAAewAK6CooIwg="},
        {"a 1 ms bus held exactly a period, a frame of another queue stamped before the start in the burst after it",
         "pfUgAMHEAIf7DECFKIQAACHEAAAAe/sMMHtAKgBge3t7eyo="},
        {"taken up at a told restart from frames that waited 8.9 s, held 50 s more and given up, then quiet "
         "a period less 0.5 s",
         "AAAAAAAAAAD+AAMg9YgASUlJSUnGDAsASUnGezt7ezsq"},
        {"held exactly a period at once, 0.5 s of it, the frames behind held a period less 42 ms at 1.04x",
         "Gf//lv//94UAAAYGBgcGBv9qAAAGAAAGBgAGAAAGBga+Aw=="},
        {"held 64 s at once, quiet 4.5 h after the frames that waited, then held exactly a period four times",
         "Gf//agYAAAAABgYGBgYGBgYGBuEGBl0GBgZG/7qlvgM="},
        {"a slow bus held 11.4 s from the start, draining at 1.56x, its first two frames another queue's",
         "IQAZ/+rwEjMAAAAyMzP+xmBxKnEZ/3wq8HEqcRn/fCrw"},
        {"a slow bus held 11.4 s at 1.56x, then held a period less 0.6 s at once and quiet a period less 4.4 s",
         "6hUZ/yHwEjMAAAAyMzP+xmBxKnEZ/3wq8OoKPQDqog+O"},
        {"a slow bus held 14.9 s at 1.8x, then held again 6.7 s at 2.97x with a burst in it",
         "/gD93wo/d/9PtntJEE9PT7lPT09PK7CwsLCwxHtPT08="},
        {"a 1 ms bus held a period less 1.3 s at 2.66x and 3.1 s more at 1.73x, then an untold restart",
         "VGhA/yr/KSMh//9h7LLwD3ZBrwAATvVuMqVg+worO0jNAwo="},
        {"a frame of another queue stamped before the start, held a period less 17 ms at once, then quiet a "
         "period and 1.3 s",
         "aChouQP///+5/wN8PQAAABeBBgRAYmgoaLkD////AAAyAAAA"},
        {"a slow bus taken up from a burst, held a period less 1.2 s at once, an untold restart 1.3 s after",
         "Gd85Gf8AoZb6AAM9a/8AAAwn/wbhBqpdCf/7PF1dBgYpGcwj/wa6"},
        {"a slow bus quiet 55 s, an untold restart, then frames of another queue",
         "YNaRLDEydggwLgYjCheBBgDGLi0tKhPb0wgta9KUlJSUlI3Y"},
        {"a slow bus held 14.7 s at once, then 14.8 s at 2.77x with a burst after it",
         "/gD93wo/d/9PtntJEE9PTyQkJCS5T09PTyuwsLCwsM97T09PPw=="},
        {"a 3 ms bus quiet 2.2 h, an untold restart held 27 s at once: its frames keep the pace right after the drain",
         "Df8AI8X///8K////LEHqtUEk/wBJU3QxGGX/ef90xXDF/zXF"},
        {"taken up after 29 s held at once, a backlog held a period less 41 ms drained at once, then quiet 65 s",
         "AAAKFf//O///YTAADXUYKf+OASEhAAAAKQAGAAB6ADKE6P///xqUlP8="},
        {"0.76 s after the start held a period less 36 ms at once, 0.75 s of it, then quiet a period and 1.1 s",
         "//87pwGAAAAAAAAp/44BACEGAAAk/wYA93oAMuj///8aUhAQlP8="},
        {"0.76 s after the start held a period less 36 ms at once, 0.75 s of it, then quiet a period less 1.4 s "
         "and an untold restart",
         "//87pwEAAAAAAAAp/44BACEGAAAkDAYA93oAGlJAXf8="},
        {"a 1 ms bus held exactly a period at once, 32 s of it, then quiet a period less 12 ms: the frames after "
         "the quiet stamped a little back of the backlog's last",
         "XfUgAMHEAIf7DECFKIQAACHEAAAAJHv7DDZ7QCoAYHsAewAKFXt7eyoj"},
        {"the same held exactly a period drained at 2.5x, quiet a period less 60 ms: the frames after the quiet "
         "still in the drain",
         "AA0AAAEHABA1DEABBQQAAAAAAAABlQQYAwwGe0ACAAAFoAMAChV7ew=="},
        {"a 4.1 s bus taken up from a burst, one frame held 170 ms behind its anchor, the next two back on its line, "
         "then an untold restart 10.5 s ahead of them: the take-up settled, and the leap is a restart",
         "/4t1fXX/dX4CAFNTU3VoBwAAqgr//yMKDaMWQfwAZCiEZG1pv/6+pwAE"},
        {"0.76 s after the start held a period less 36 ms at once, 0.75 s of it, then quiet a period less 0.2 s: "
         "the first frame after the quiet, stamped 187 ms back of the backlog's last but 0.65 s after it came, is "
         "the device's, not another queue's, and stands with the frames after it",
         "//87pwGAAAAAAAAp/44BACEGAAAk/wYA93oAMoX///8aUhAQlP8="},
        {"a 2 ms bus held 7.7 s, a burst, a burst held a period less 129 ms at once, then quiet a period less 0.3 s: "
         "the first frame after the quiet, stamped 295 ms back of the burst but 0.65 s after it came, is the "
         "device's",
         "EACYiBgATk5OTk5OAIEGBEBiaChouQP/AAAAAIEAI0BiaChiaF8oaLk="},
        {"a 2 ms bus, a burst held a period less 129 ms at once, a burst, then quiet a period less 0.3 s: the "
         "first frame after the quiet stands with the frames after it",
         "EACYiBgAAIEGBEBiaChouQP/AAAAAIEAI0BiaChiSF8oaLk="},
    };
    for (const auto &row : fuzzRows) {
        const QByteArray input = QByteArray::fromBase64(row.input);
        QTest::addRow("%s (fuzz input)", row.name)
            << composedFromBytes(reinterpret_cast<const uchar *>(input.constData()), size_t(input.size()));
    }
    // The 21 ms bus the next two tables build on: taken up while held,
    // held two periods less 0.7 s at once, quiet for quietMs, a frame of
    // another queue; then the row's phases, then prompt frames.
    const auto heldTwoPeriodsLess = [](qint64 quietMs, const QVector<Phase> &after) {
        Stream s;
        s.everyMs = 21;
        s.ppm = -47;
        s.counterStart = 51655;
        s.phases = {{Phase::Hold, 12971, 1.15}, {Phase::Prompt, 36278}, {Phase::Hold, 130370, 0},
                    {Phase::Quiet, quietMs},    {Phase::Early, 27}};
        s.phases += after;
        s.phases += {Phase::Prompt, 42440};
        return s;
    };
    // A 21 ms bus taken up while held 13 s and draining at 1.15x, held two
    // periods less 0.7 s at once, and a frame of another queue 31.8 s on.
    // Then the bus went quiet two periods less 0.1 s, and the first frame
    // after it, 32 s after that one by the PC's clock, lies 98 ms back of
    // it by its stamp; a period on it stands 57 s behind the guess, two on
    // 8.2 s ahead of it, where the frames after it keep the pace. In one
    // twin it is another queue's frame, held 32 s longer than the one
    // before it, and the device's frames behind it drain at 1.3x: the
    // frame alone cannot tell which, the frames after it do, or wait until
    // they are given up, told. In the other, every stamp and arrival the
    // same, it was sent a period earlier and held a period, the bus quiet
    // a period after it: it may stand a period late, as any frame held a
    // period with nothing behind it that tells. Where a frame of another
    // queue came 0.5 s after the one before the quiet and was given up
    // with it, nothing waits with the doubt, and the first frame after the
    // quiet still reads a period on.
    const struct
    {
        const char *name;
        QVector<Phase> after;
    } backAfterTwoPeriods[] = {
        {"quiet two periods less 0.1 s, the first frame after it 98 ms back of the one before",
         {{Phase::Quiet, 130932}}},
        {"another queue's frame 98 ms back held 32 s longer, the frames behind drained at 1.3x",
         {{Phase::Hold, 130932, 1.3}, {Phase::Early, 146}}},
        {"quiet a period less 0.1 s, one frame held a period at once, then quiet a period less 18 ms",
         {{Phase::Quiet, 65393}, {Phase::Hold, 65539, 0}, {Phase::Prompt, 21}, {Phase::Quiet, 65518}}},
        {"another queue's frame 12 ms back held 0.5 s longer and given up with it, then quiet two periods less "
         "0.1 s",
         {{Phase::Hold, 99404, 0}, {Phase::Early, 60}, {Phase::Quiet, 130911}}},
    };
    for (const auto &row : backAfterTwoPeriods) {
        Stream s = heldTwoPeriodsLess(31762, row.after);
        s.earlyEvery = 13;
        s.earlyMs = 90;
        QTest::addRow("a 21 ms bus taken up while held, held two periods less 0.7 s, %s", row.name) << s;
    }
    // The same bus with no frames of another queue among its own, its
    // frame of another queue 10 s earlier and so held 10 s longer, then
    // quiet a period less 61 ms: the device's frames after the quiet, held
    // with it, come 0.65 s after that frame or more, stamped 61 and 40 ms
    // back of it. The first is taken for another queue's with the doubt;
    // the second, later than another queue holds a frame, would read a
    // period on, its reading two periods on ahead of the guess by less
    // than half a period. It waits with the first: read a period on, it
    // would leave that one a period off, untold. Both are given up, told.
    // In their twin the first frame after that frame, 12 ms back of it and
    // 0.6 s later, is another queue's, as taken, and the device's frame
    // after the quiet, 39 ms back 2.5 s after it, waits with it as the
    // second does. Another queue's frame with it, stamped 129 ms back,
    // reads a period on, and the frames after it settle there: the one
    // that waits may have been the device's or another queue's, and no
    // shift of the doubt places it with them. Its frames are given up,
    // told.
    const struct
    {
        const char *name;
        QVector<Phase> after;
    } takenWithTheDoubt[] = {
        {"and quiet a period less 61 ms after a frame of another queue, the first frame 0.65 s after it taken for "
         "another queue's, the next 1.85 s later",
         {{Phase::Quiet, 65430}, {Phase::Prompt, 21}, {Phase::Hold, 45853, 0}}},
        {"and quiet a period less 61 ms after a frame of another queue, the first frame 1.2 s after it taken for "
         "another queue's, the next 1.8 s later",
         {{Phase::Quiet, 65430}, {Phase::Hold, 44574, 0}, {Phase::Prompt, 21}, {Phase::Hold, 46353, 0}}},
        {"after a frame of another queue and another 12 ms back 0.6 s later, then quiet: the device's frame 39 ms "
         "back 2.5 s after the first waits, and another queue's 129 ms back with it reads a period on",
         {{Phase::Hold, 109404, 0},
          {Phase::Early, 60},
          {Phase::Quiet, 65431},
          {Phase::Hold, 45852, 0},
          {Phase::Prompt, 21},
          {Phase::Early, 111}}},
    };
    for (const auto &row : takenWithTheDoubt) {
        QTest::addRow("a 21 ms bus taken up while held, held two periods less 0.7 s %s", row.name)
            << heldTwoPeriodsLess(21762, row.after);
    }
}

void FrameTimeLineStreamTest::composedStreamsThroughTheHold()
{
    QFETCH(Stream, stream);
    const QString problem = runStream(stream, nullptr, Holder::Dispatcher);
    QVERIFY2(problem.isEmpty(), qPrintable(describe(stream) + QStringLiteral("\n") + problem));
}

void FrameTimeLineStreamTest::randomComposedStreamsFollowTheModel()
{
    bool ok = false;
    int streams = qEnvironmentVariableIntValue("CORVANE_TIMELINE_STREAMS", &ok);
    if (!ok || streams <= 0)
        streams = 400;
    // A wider scan starts elsewhere and names every seed that fails, so one
    // run shows the families left rather than the first of them.
    const int first = qEnvironmentVariableIntValue("CORVANE_TIMELINE_STREAMS_FIRST", &ok);
    const quint32 firstSeed = ok ? quint32(first) : 7000u;
    qint64 frames = 0;
    QString firstProblem;
    QStringList failedSeeds;
    for (int i = 0; i < streams; ++i) {
        const quint32 seed = firstSeed + quint32(i);
        const Stream stream = composedFromSeed(seed);
        int count = 0;
        const QString problem = runStream(stream, &count, Holder::Dispatcher);
        frames += count;
        if (problem.isEmpty())
            continue;
        if (firstProblem.isEmpty())
            firstProblem = describe(stream) + QStringLiteral("\n") + problem;
        failedSeeds << QString::number(seed);
    }
    qInfo("%d composed streams, %lld frames", streams, frames);
    QVERIFY2(failedSeeds.isEmpty(),
             qPrintable(QStringLiteral("seeds failing: %1\nfirst: %2").arg(failedSeeds.join(QLatin1Char(' ')), firstProblem)));
}

CORVANE_TEST_CLASS(FrameTimeLineStreamTest);

#include "tst_frametimelinestreams.moc"
