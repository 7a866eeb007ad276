#pragma once

// The time line against a plain model over whole streams of a device's
// frames as a program sees them, held as the dispatcher holds them: shared
// by the suite's fixed and random streams and by the fuzz target that
// makes streams of its bytes.
#include "settledtimes.h"

#include <project/frametimeline.h>

#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QVector>

#include <cmath>

namespace TimeLineStreams {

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
        Burst,         // ms frames stamped in the same ms (a gateway's queue let go at once)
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
    qint64 early = 0;    // a frame of another queue: how long before it was sent its stamp is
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

inline QVector<Frame> framesOf(const Stream &stream)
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
        frame.early = early;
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
        case Phase::Burst:
            for (qint64 n = 0; n < phase.ms; ++n)
                send(t, 0);
            t += 1;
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
    bool restartOrDrainTold = false; // the doubt given up was between a restart and a drain
};

// A bus quiet so long that the drift the line allows (1 ms in 500) would
// take the device's time half a period from the clock: the stamps cannot
// tell the periods, and the line may take the monotonic time instead, and
// say so. A minute short of the line's own limit, whose clock may be a
// little older than the frame before.
// How long frames show the line the device's pace: a quiet bus as long
// shows it nothing.
constexpr qint64 kPaceShownMs = 10000;

// Frames whose least lateness comes down this much catch up still; another
// queue's frames come up to kEarlyMs later than they were sent.
constexpr qint64 kProgressMs = 50;
constexpr qint64 kEarlyMs = 100;

// How long a counter taken up stays open to frames that ran ahead of it:
// until frames have come for this long without one doing so.
constexpr qint64 kTakenUpOpenMs = 1000;

// A counter taken up from a frame that waited this long or longer has a
// clock the stamps cannot place the later frames against.
constexpr qint64 kGuessPastOneReadingMs = kPeriod / 2 - kWayMs;

// The frames' own ways and the device's drift against the PC's that may
// take a hold-up of about two periods this much further; over a long quiet
// bus the device's drift adds its own ppm.
constexpr qint64 kTwoPeriodsSlackMs = 1500;

// The dispatcher's limits (XFrameDispatcher::MaxHoldMs, HoldWithoutFramesMs,
// MaxHeldFrames).
constexpr qint64 kMaxHoldMs = 30000;
constexpr qint64 kHoldWithoutFramesMs = 2000;
constexpr int kMaxHeldFrames = 1 << 17;

constexpr qint64 kQuietPastOneReadingMs = (kPeriod / 2 - kWayMs) * 500 - 60000;

// The model. Every frame stands at its device's distance from the line's
// start, or, after a restart, at a distance the line fixed once from the
// monotonic time; no frame stands ahead of the monotonic time but by the
// lateness of the frames a counter was taken up at (the start, a restart,
// after a long quiet bus), whose arrival was the line's only guess; except
// - after a restart the line was not told of, until the program has kept
//   up for kSettleMs: anything from 0 up to the monotonic time; read as
//   the same counter, its frames may stand the way further ahead until the
//   line takes a counter up anew. The program has kept up only once a frame
//   came kSettleMs after it began to: the line sees the device's pace at
//   its frames alone, so after a quiet bus at the first frame after it,
//   and after one of half a period or more, whose stamps allow readings a
//   period apart, not before kSettleMs of frames after it;
// - after a quiet bus past what the stamps can tell (counted from the last
//   frame no give-up left a period off): the line may take the frame up
//   from the monotonic time (and say so), and go on from there; again
//   where the frames after it run ahead of that time (they waited), until
//   the program has kept up for kSettleMs.
// - after a restart the line was not told of that came while a counter
//   taken up was still open (frames had not yet come for a second without
//   running ahead of it): its first frame may land up to half a period
//   ahead and read as one that waited with the first, and the frames after
//   it stand ahead of the monotonic time by as much, and by as long as it
//   waited itself; the stamps cannot tell the two apart, so it keeps the
//   take-up open as a frame that waited does, for the next such restart.
// - a frame of another queue taken up stands ahead by how far its stamp
//   lies back, as one that waited.
// - after a counter taken up from a frame that waited half a period or
//   more (less the way), until the program has kept up for kSettleMs: the
//   clock, dated by that frame's arrival, lags the device by as long as it
//   waited, past what the stamps can place against it; the frames after a
//   quiet bus of about a period may stand a period off, or read as a
//   restart; anything from 0 up to the monotonic time, and on from there.
//   The frame that shows the program kept up may read as a restart too:
//   no stamp placed the frames before it, and it is where they are placed
//   anew.
// - after a frame held about two periods, less the way and the drift since
//   a frame last came promptly, or more, until the program has kept up:
//   its latest reading stands on the clock, and the line reads it as held
//   a period shorter; as above.
// Where the stamps allow two readings a period apart the line settles the
// frames later, and they must stand at their device's distance all the
// same, or a period off where the holder gave up on them and said so. A
// restart is told only where one of these allows it.
inline QString checkStream(const Stream &stream, const QVector<Frame> &frames, const QVector<Read> &reads)
{
    QVector<bool> free(frames.size(), false);
    QVector<bool> mayRetake(frames.size(), false);
    const qint64 keptUpMs = stream.jitterMs + 1;
    qint64 keptUpFrom = -1;
    // The line sees the device's pace only at its frames: on a slow bus
    // the frame that shows it may come a whole interval later, and after a
    // quiet bus the first frame after it is the first to show it.
    const qint64 settleMs = kSettleMs + stream.everyMs;
    const Frame *previous = nullptr;
    // The line sees the device's pace once the least lateness of the
    // frames by their stamps has not come down by kProgressMs for ten
    // seconds: the last frames of a backlog, and the ways and the drift of
    // the prompt frames after them, may bring it down that much once more
    // after the frames came promptly, and the time kept up counts from there.
    qint64 paceLow = 0;
    qint64 paceMarkLate = 0;
    qint64 paceMarkAt = -1;
    const auto keptUpSince = [&](const Frame &f, qint64 from) {
        const qint64 since = qMax(qMax(keptUpFrom, from), paceMarkAt);
        return keptUpFrom >= 0 && previous && f.arrival - since >= settleMs && previous->arrival - since >= kSettleMs;
    };

    qint64 freeFrom = 0; // the arrival of the first frame after an untold restart
    bool freeOpen = false;
    qint64 retakeFrom = 0; // the arrival of the first frame after a long quiet bus
    bool retakeOpen = false;
    // A frame the holder gave up on may stand a period off: it dates no
    // clock, so the quiet counts from the last frame placed for sure. Nor
    // does a frame that waited: it shows only that the device's time is
    // past its stamp, not how far the device drifted since a frame came
    // promptly.
    qint64 sureArrival = frames.isEmpty() ? 0 : frames.first().arrival;
    // Of the counter taken up last: when a frame last ran ahead of it (came
    // less late than every frame since), and that least lateness.
    QVector<bool> restartInTakeUp(frames.size(), false);
    // After a counter taken up from a frame that waited past what the
    // stamps can tell, until the program has kept up: where the frames
    // stand afterwards is fixed anew at the first frame after that.
    bool guessOpen = false;
    qint64 guessFrom = 0;
    qint64 lastPromptArrival = frames.isEmpty() ? 0 : frames.first().arrival;
    QVector<bool> refix(frames.size(), false);
    // A frame that waited a period, give or take the way and the drift,
    // stands on the clock a period on, just as a frame after a quiet bus
    // does: see below.
    QVector<bool> waitedAPeriod(frames.size(), false);
    // A guess opened by frames held about two periods while a counter
    // taken up was still open: see below.
    bool guessInTakeUp = false;
    QVector<bool> runAheadOfGuess(frames.size(), false);
    // Of the counter taken up last, while the program has not kept up
    // since: how late its first frame came, and when it was sent and came.
    bool takeUpGuessing = false;
    qint64 takeUpLate = 0;
    qint64 takeUpSent = 0;
    qint64 takeUpArrival = 0;
    qint64 pulledAt = 0;
    // The pull the counter taken up closed after (-1: open).
    qint64 closedWithPull = -1;
    qint64 leastLate = 0;
    // Frames held up again while it was open, and how late its clock
    // had them before.
    bool catchingUpAgain = false;
    qint64 onClockLate = 0;
    qint64 takeUpSentMs = 0;
    qint64 takeUpDevice = 0;
    bool clockConfirmed = false;
    QVector<bool> guessUnconfirmed(frames.size(), false);
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const qint64 late = f.arrival - stream.monoStart - f.sent;
        // Frames run ahead of a take-up by their stamps, whole ms of the
        // device's clock: a frame of another queue counts late from its
        // stamp, and a frame sent in a ms the device's drift rounds away
        // counts a ms less late than by when it was sent.
        const qint64 stampLate = f.arrival - stream.monoStart - f.device;
        // A counter taken up is open until frames have come for a second
        // without running ahead of it: the frame that shows it and one
        // before it, since the last that ran ahead. A single frame on a
        // slow bus shows no pace (it may be another queue's, stamped a
        // little back), so the stamps cannot tell a restart nobody told of
        // from frames that waited until a second frame came. Two frames
        // that came in one ms, or are stamped in one, came at once (a
        // burst, a drain) and show no pace either.
        if (i >= 2 && closedWithPull != pulledAt && previous->arrival - pulledAt >= kTakenUpOpenMs
            && frames[i - 2].arrival > pulledAt && frames[i - 2].arrival < previous->arrival
            && frames[i - 2].device < previous->device)
            closedWithPull = pulledAt;
        const bool openBefore = i > 0 && (i < 2 || closedWithPull != pulledAt);
        // Frames held up again while it was open keep it open while they
        // catch up, until they come on its clock again.
        const bool takeUpOpen =
            i == 0 || f.told || reads[i].restarted || reads[i].retaken || openBefore || catchingUpAgain;
        if (i == 0 || f.told || reads[i].restarted || reads[i].retaken) {
            pulledAt = f.arrival;
            leastLate = stampLate;
            takeUpSentMs = f.sent;
            takeUpDevice = f.device;
            clockConfirmed = false;
            catchingUpAgain = false;
        } else {
            const bool open = openBefore || catchingUpAgain;
            if (catchingUpAgain && stampLate <= onClockLate + kWayMs + (f.arrival - pulledAt) / 500) {
                catchingUpAgain = false;
                pulledAt = f.arrival;
            }
            // A bus quiet for as long as the pace takes to show shows none:
            // the second counts from the frame after it.
            if (open && f.arrival - previous->arrival >= kPaceShownMs)
                pulledAt = f.arrival;
            // Until a frame comes on the clock a take-up set, and stays
            // there, the clock is a guess a restart nobody told of may
            // land ahead of, as one in a take-up still open does: frames
            // given up or sent in the take-up's own ms confirm nothing.
            if (f.counter != previous->counter && (open || !clockConfirmed)) {
                // Read as a frame that waited with the one taken up, it
                // moves the take-up on as they do, and keeps it open.
                restartInTakeUp[i] = true;
                pulledAt = f.arrival;
                leastLate = stampLate;
            } else if (open && stampLate > leastLate + kWayMs) {
                // Held up again before the frames came promptly: these
                // waited with the ones taken up, and run ahead of its
                // clock as they catch up.
                if (!catchingUpAgain)
                    onClockLate = leastLate;
                catchingUpAgain = true;
                pulledAt = f.arrival;
                leastLate = stampLate;
            } else if (stampLate < leastLate - 1 - (f.arrival - pulledAt) / 500) {
                // A frame a drift's worth less late says nothing: its way was shorter.
                if (open)
                    pulledAt = f.arrival;
                leastLate = stampLate;
            }
        }
        // The line sees the device's pace only at its frames: a bus quiet
        // for as long as the pace takes to show (ten seconds) shows it
        // nothing, so the time kept up counts from the frame after it.
        const bool afterQuiet = previous && f.arrival - previous->arrival >= kPaceShownMs;
        if (i == 0 || afterQuiet || stampLate > paceLow + kEarlyMs + kProgressMs) {
            paceLow = stampLate;
            paceMarkLate = stampLate;
            paceMarkAt = f.arrival;
        } else {
            paceLow = qMin(paceLow, stampLate);
            if (paceLow <= paceMarkLate - kProgressMs && f.arrival - paceMarkAt < kPaceShownMs) {
                paceMarkLate = paceLow;
                paceMarkAt = f.arrival;
            }
        }
        // A frame of another queue, stamped back, shows no pace: the step
        // down to the next frame of the device's own queue reads as
        // catching up, so the time kept up counts from that frame. So
        // after a restart nobody told of: the line reads the new counter's
        // lateness anew from its first frame, whichever queue's it is.
        const bool untoldRestart = previous && f.counter != previous->counter && !f.told;
        if (late <= keptUpMs) {
            if (afterQuiet || untoldRestart)
                keptUpFrom = -1;
            if (keptUpFrom < 0 && f.early == 0)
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
            if (keptUpSince(f, freeFrom))
                freeOpen = false;
            else
                free[i] = true;
        }
        if (previous && f.arrival - sureArrival >= kQuietPastOneReadingMs) {
            retakeOpen = true;
            retakeFrom = f.arrival;
        }
        // Nor does a frame of a restart nobody told of before the program
        // has kept up: read as the counter going on, it may read as one
        // that waited, which dates no clock either.
        if (!reads[i].periodTold && (!free[i] || reads[i].restarted || reads[i].retaken)
            && (late <= keptUpMs || i == 0 || f.told || reads[i].restarted || reads[i].retaken))
            sureArrival = f.arrival;
        if (retakeOpen) {
            if (keptUpSince(f, retakeFrom))
                retakeOpen = false;
            else
                mayRetake[i] = true;
        }
        {
            const qint64 sinceSure = f.arrival - lastPromptArrival;
            const qint64 slack = kWayMs + sinceSure / 500 + qint64(std::abs(stream.ppm) * 1e-6 * double(sinceSure))
                                 + stream.jitterMs + 1;
            waitedAPeriod[i] = qAbs(late - kPeriod) <= slack;
        }
        if (late <= keptUpMs) {
            // A frame given up may stand a period off: the line's clock
            // follows no such frame, so the drift counts from before it.
            if (!reads[i].periodTold)
                lastPromptArrival = f.arrival;
        } else if (late >= 2 * kPeriod - kWayMs - (f.arrival - lastPromptArrival) / 500 - kTwoPeriodsSlackMs
                               - qint64(std::abs(stream.ppm) * 1e-6 * double(f.arrival - lastPromptArrival))
                   && !guessOpen) {
            guessOpen = true;
            guessFrom = f.arrival;
            guessInTakeUp = takeUpOpen;
        }
        // The device's own drift since a take-up adds to how far its
        // clock lags: over hours of quiet it may take a frame that waited
        // less past what the stamps can place, until the program has kept
        // up.
        if (takeUpGuessing && keptUpSince(f, takeUpArrival)) {
            takeUpGuessing = false;
        } else if (takeUpGuessing && !guessOpen
                   && takeUpLate + qint64(std::abs(stream.ppm) * 1e-6 * double(f.sent - takeUpSent))
                          >= kGuessPastOneReadingMs) {
            guessOpen = true;
            guessFrom = f.arrival;
            guessInTakeUp = false;
            takeUpGuessing = false;
        }
        if (guessOpen) {
            if (keptUpSince(f, guessFrom)) {
                guessOpen = false;
                refix[i] = true;
            } else {
                free[i] = true;
                runAheadOfGuess[i] = guessInTakeUp;
            }
        }
        if ((i == 0 || f.told || reads[i].restarted || reads[i].retaken) && late >= kGuessPastOneReadingMs) {
            guessOpen = true;
            guessFrom = f.arrival;
            guessInTakeUp = false;
            takeUpGuessing = false;
        } else if (i == 0 || f.told || reads[i].restarted || reads[i].retaken) {
            takeUpLate = late;
            takeUpSent = f.sent;
            takeUpArrival = f.arrival;
            takeUpGuessing = true;
        }
        // While the take-up is still open, the frames that came promptly
        // in it confirm nothing the line can see: had they waited with the
        // frame taken up, every stamp and arrival would be the same.
        guessUnconfirmed[i] = !clockConfirmed || takeUpOpen;
        // A frame of another queue stamped before the one taken up tells
        // nothing of where the device stands: it lies behind any clock.
        if (late <= keptUpMs && !reads[i].periodTold && f.sent > takeUpSentMs && f.device > takeUpDevice
            && !restartInTakeUp[i])
            clockConfirmed = true;
        previous = &f;
    }

    // Such a frame reads as one after a quiet bus only where every frame
    // of its counter sent while it waited waited a period as well: one
    // that came sooner shows the backlog.
    QVector<bool> heldAPeriod(frames.size(), false);
    {
        QVector<int> notAPeriod(frames.size() + 1, 0); // before each frame
        for (int i = 0; i < frames.size(); ++i)
            notAPeriod[i + 1] = notAPeriod[i] + (waitedAPeriod[i] ? 0 : 1);
        int sentWhileWaiting = 0;
        for (int i = 0; i < frames.size(); ++i) {
            const qint64 arrived = frames[i].arrival - stream.monoStart;
            sentWhileWaiting = qMax(sentWhileWaiting, i);
            while (sentWhileWaiting + 1 < frames.size() && frames[sentWhileWaiting + 1].sent <= arrived
                   && frames[sentWhileWaiting + 1].counter == frames[i].counter)
                ++sentWhileWaiting;
            heldAPeriod[i] = waitedAPeriod[i] && notAPeriod[sentWhileWaiting + 1] == notAPeriod[i];
        }
    }
    // A bus quiet about a period among frames that waited a period or
    // more, passed in the link while they drained: the frames before it
    // read as frames after a quiet bus held up a period less, and may
    // stand a period late. The stamps count no period, and the drain
    // brings the quiet in a moment. About a period: from a little less
    // (the stamp then lies as far before the latest as a frame of another
    // queue that came late, up to a second and the queue's 100 ms) to
    // less than two. So where the drain ended before the quiet did and
    // the frame after it came promptly: read a period on, the frames that
    // waited stand no further ahead of the clock than the way and the
    // drift allow, and that frame reads the same either way.
    QVector<bool> beforeAQuietInTheLink(frames.size(), false);
    for (int k = 1; k < frames.size(); ++k) {
        const Frame &f = frames[k];
        const qint64 quiet = f.sent - frames[k - 1].sent;
        if (quiet < kPeriod - 1100 || quiet >= 2 * kPeriod || f.counter != frames[k - 1].counter)
            continue;
        for (int j = k - 1; j >= 0 && frames[j].counter == f.counter; --j) {
            const qint64 late = frames[j].arrival - stream.monoStart - frames[j].sent;
            const qint64 slack = kWayMs + late / 500 + stream.jitterMs + 1;
            if (late < kPeriod - slack)
                break;
            beforeAQuietInTheLink[j] = true;
        }
    }
    // A restart nobody told of whose frames come while frames of the
    // counter before may still wait in a doubt (a gap of about a period or
    // more began it, within the holder's 30 s) reads as that counter going
    // on, and its frames decide the doubt: the frames that waited may
    // stand a period or two off. Against a clock a take-up guessed and no
    // frame confirmed, a frame held up more than half a period begins such
    // a doubt too (its reading a period on may stand ahead of the guess).
    // A doubt given up goes on: the frames held again after the give-up
    // wait in it as the first did, for the holder's 30 s of their own.
    QVector<bool> decidedByARestart(frames.size(), false);
    for (int r = 1; r < frames.size(); ++r) {
        if (frames[r].counter == frames[r - 1].counter || frames[r].told)
            continue;
        for (int d = r - 1; d > 0 && (frames[r].arrival - frames[d].arrival <= kMaxHoldMs || reads[d].periodTold)
                            && frames[d].counter == frames[r - 1].counter;
             --d) {
            const qint64 heldLonger = (frames[d].arrival - frames[d].sent) - (frames[d - 1].arrival - frames[d - 1].sent);
            const qint64 doubtFrom = guessUnconfirmed[d] ? kPeriod / 2 - kWayMs : kPeriod - 1100;
            if (frames[d].sent - frames[d - 1].sent >= kPeriod - 1100 || heldLonger >= doubtFrom) {
                for (int j = d; j < r; ++j)
                    decidedByARestart[j] = true;
                break;
            }
        }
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
    // A restart nobody told of that the line read as the same counter,
    // up to the way ahead of its clock, stays so until it takes up anew.
    bool unseenRestartRead = false;
    // How far the frame before stood allowed ahead of a guess, and ahead
    // by a restart nobody told of.
    qint64 guessedAheadBefore = 0;
    qint64 unseenRestartBefore = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const Read &r = reads[i];
        const qint64 elapsed = f.arrival - firstArrival;
        if (i > 0 && f.counter != frames[i - 1].counter && !f.told)
            unseenRestartRead = true;
        if (f.told || r.restarted || r.retaken)
            unseenRestartRead = false;
        if (r.restarted && !free[i] && !refix[i])
            return where(i, QStringLiteral("taken for a restart"));
        if (r.retaken && !mayRetake[i])
            return where(i, QStringLiteral("taken up after a quiet bus"));
        if (!free[i]) {
            const qint64 distance = f.device - firstDevice;
            if (!offsets.contains(f.counter) || (r.retaken && mayRetake[i]) || refix[i])
                offsets.insert(f.counter, r.time - distance);
            // A frame of another queue stamped before the line's start stands at 0.
            qint64 off = r.time - qMax<qint64>(0, distance + offsets.value(f.counter));
            // The holder gave up on it and said so; the frames after it
            // stand where their device puts them all the same. Its own
            // reading a period off (or two, as the doubt after a quiet of
            // about two periods reads it) stands at 0 if before the line's
            // start.
            const qint64 exact = distance + offsets.value(f.counter);
            const auto periodsOff = [&](qint64 periods) {
                return r.time == qMax<qint64>(0, exact + periods * kPeriod);
            };
            if (off != 0 && r.periodTold
                && (off % kPeriod == 0 || periodsOff(1) || periodsOff(-1) || periodsOff(2) || periodsOff(-2)))
                continue;
            // The first frame after a take-up settled on one step that runs
            // ahead of the clock may be a restart nobody told of, or the
            // frames taken up still draining (the one taken up waited, and
            // the one that settled it was held up again about as long):
            // their stamps and arrivals agree until the next frame. Given
            // up before that came, the holder tells it, and it stands where
            // the line's clock put it, the restart's reading: on from the
            // frame before by their arrivals, behind its device's distance.
            if (off < 0 && -off < kPeriod / 2 && r.restartOrDrainTold && i > 0) {
                const qint64 gap = f.arrival - frames[i - 1].arrival;
                if (qAbs(r.time - reads[i - 1].time - gap) <= kWayMs + gap / 500 + stream.jitterMs + 1)
                    continue;
            }
            // A frame that waited a period, give or take the way and the
            // drift, with nothing behind it that tells (a bus quiet after
            // it, or frames that drain within the way), reads exactly as
            // the first frame after a quiet bus of about a period: it may
            // stand a period late. A frame of another queue stamped before
            // the line's start stands at 0 only where it stands as read: a
            // period late, it stands a period after its stamp.
            if ((off == kPeriod || periodsOff(1)) && (heldAPeriod[i] || beforeAQuietInTheLink[i]))
                off = 0;
            if (decidedByARestart[i] && (periodsOff(1) || periodsOff(-1) || periodsOff(2) || periodsOff(-2)))
                off = 0;
            if (off != 0) {
                return where(i, QStringLiteral("time %1, %2 ms off its device's distance %3")
                                    .arg(r.time)
                                    .arg(off)
                                    .arg(distance + offsets.value(f.counter)));
            }
        }
        if (restartInTakeUp[i])
            aheadMs += kPeriod / 2 + qMax<qint64>(0, f.arrival - stream.monoStart - f.sent);
        // Ahead of the monotonic time by the way, the drift and the first
        // frame's own way at most, and what the frames taken up waited. A
        // restart nobody told of is read as the counter going on, up to
        // the way and the drift ahead of the clock, which may itself stand
        // the way ahead.
        const qint64 unseenRestartMs = free[i] || unseenRestartRead ? kWayMs + elapsed / 500 : 0;
        // Frames held about two periods while a counter taken up was still
        // open read like frames held one period whose first frame taken up
        // waited as long as they run ahead of its clock: as those, they
        // move it on, up to half a period.
        // So may frames of a doubt that a restart nobody told of decided,
        // read a period on ahead of a clock no frame confirmed since the
        // take-up.
        const qint64 guessedAheadMs =
            runAheadOfGuess[i] || (decidedByARestart[i] && guessUnconfirmed[i]) ? kPeriod / 2 : 0;
        // A counter taken up goes on from the clock, so that the line does
        // not go back: the lead such frames gave it stays, and so does the
        // lead of a restart nobody told of read as the counter going on.
        if (i > 0 && (f.told || r.restarted || r.retaken))
            aheadMs += guessedAheadBefore + unseenRestartBefore;
        guessedAheadBefore = guessedAheadMs;
        unseenRestartBefore = unseenRestartMs;
        const qint64 bound = elapsed + kWayMs + elapsed / 500 + stream.jitterMs + 1 + aheadMs + unseenRestartMs
                             + guessedAheadMs;
        if (r.time < 0 || r.time > bound)
            return where(i, QStringLiteral("time %1 ahead of the monotonic %2").arg(r.time).arg(elapsed));
        // A frame of another queue taken up stands ahead by its stamp's
        // lateness, which counts from before it was sent.
        if (i == 0 || f.told || r.retaken || r.restarted)
            aheadMs += qMax<qint64>(0, f.arrival - stream.monoStart - f.sent + f.early);
    }
    return QString();
}

// How the provisional frames are held.
enum class Holder {
    UntilSettled, // until the line settles them, however long
    Dispatcher,   // as the dispatcher holds them: it gives up where it does, and says so
};

// Feeds the frames to a line as the dispatcher does: a provisional frame
// is held, with those after it, until the line settles them. As the
// dispatcher, the Dispatcher holder gives up on them when they were held
// too long, when no frame came for a while, when there are too many, when
// the device restarts and when the stream ends: the frames held then are
// told to stand a period off perhaps, and only those.
inline QString runStream(const Stream &stream, int *frameCount = nullptr, Holder holder = Holder::UntilSettled)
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
    QVector<bool> restarted, retaken, periodTold(frames.size(), false), restartOrDrainTold(frames.size(), false);
    restarted.reserve(frames.size());
    retaken.reserve(frames.size());
    qint64 heldSince = 0;
    qint64 lastArrival = 0;
    const auto giveUp = [&] {
        // As the dispatcher, asked before settle() gives the doubt up.
        const bool restartOrDrain = line.doubtsARestartOrADrain();
        for (int i = times.firstUnsettled(); i < times.size(); ++i) {
            periodTold[i] = true;
            restartOrDrainTold[i] = restartOrDrain;
        }
        times.giveUp(line.settle());
    };
    for (const Frame &f : frames) {
        if (holder == Holder::Dispatcher && times.firstUnsettled() >= 0
            && (f.arrival - lastArrival >= kHoldWithoutFramesMs || f.arrival - heldSince >= kMaxHoldMs || f.told)) {
            clock.mono = qMin(f.arrival, lastArrival + kHoldWithoutFramesMs);
            giveUp();
        }
        const bool holding = times.firstUnsettled() >= 0;
        clock.mono = f.arrival;
        if (f.told)
            line.deviceRestarted();
        const qint64 time = line.frameTime(f.arrival, true, f.stamp);
        if (line.doubtLeft() && times.firstUnsettled() >= 0)
            giveUp();
        const int i = times.take(time);
        restarted.append(line.counterRestarted());
        retaken.append(line.quietPastTheStamps());
        if (line.provisional() && !holding)
            heldSince = f.arrival;
        lastArrival = f.arrival;
        if (holder == Holder::Dispatcher && times.firstUnsettled() >= 0
            && times.size() - times.firstUnsettled() >= kMaxHeldFrames)
            giveUp();
        Q_UNUSED(i);
    }
    if (times.firstUnsettled() >= 0) {
        if (holder == Holder::UntilSettled)
            return QStringLiteral("frame %1 and those after it never settled").arg(times.firstUnsettled());
        giveUp();
    }
    QVector<Read> reads;
    reads.reserve(frames.size());
    for (int i = 0; i < frames.size(); ++i)
        reads.append({times.at(i), restarted.at(i), retaken.at(i), periodTold.at(i), restartOrDrainTold.at(i)});
    return checkStream(stream, frames, reads);
}

inline QString describe(const Stream &stream)
{
    QStringList parts;
    for (const Phase &p : stream.phases) {
        static const char *const names[] = {"prompt", "quiet", "hold", "early", "untold restart",
                                            "told restart", "burst"};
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
inline QString runFromSeveralStarts(Stream stream, Holder holder)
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


// A stream composed of every event the line knows, in any order and
// overlap, each drawn by pick(n) (0 to n - 1): hold-ups from nothing to
// three periods that start before, inside or after a quiet, a take-up or a
// restart, told or not, and drain at once or at any rate; quiets short,
// about a period or two, or hours; bursts in one ms; frames of other
// queues; buses from a frame a ms to one every few seconds. The holder's
// give-ups (too long, no frames for a while, too many, a restart, the end)
// come where the stream brings them.
template <typename Pick>
Stream composedStream(Pick &&pick)
{
    const auto between = [&](qint64 from, qint64 to) { return from + qint64(pick(quint32(to - from))); };
    Stream stream;
    stream.ppm = double(between(-300, 301));
    switch (pick(4)) {
    case 0:
        stream.everyMs = between(1, 4); // busy
        break;
    case 1:
        stream.everyMs = between(1700, 5001); // slow: a hold-up brings only a few
        break;
    default:
        stream.everyMs = between(5, 41);
        break;
    }
    stream.jitterMs = pick(3) == 0 ? 0 : between(0, 21);
    stream.earlyEvery = pick(4) == 0 ? int(between(3, 20)) : 0;
    stream.earlyMs = between(1, 100);
    stream.counterStart = quint16(pick(65536));
    stream.monoStart = pick(2) ? 0 : between(0, 1000000000);
    qint64 prompt = 0;
    const int events = int(between(2, 9));
    for (int e = 0; e < events; ++e) {
        switch (pick(8)) {
        case 0:
        case 1: {
            // Up to two periods: a longer hold-up is read as one a period
            // shorter, a limit the stamps set.
            qint64 hold = 0;
            switch (pick(3)) {
            case 0:
                hold = kPeriod * between(1, 3) - between(0, 1500);
                break;
            case 1:
                hold = between(0, 2 * kPeriod - 1500);
                break;
            default:
                hold = between(500, 20000);
                break;
            }
            const double rate = pick(3) == 0 ? 0.0 : 1.01 + double(pick(200)) / 100.0;
            stream.phases.append({Phase::Hold, qMax<qint64>(0, hold), rate});
            break;
        }
        case 2: {
            qint64 quiet = 0;
            switch (pick(4)) {
            case 0:
                quiet = kPeriod * between(1, 3) + between(-1500, 1500);
                break;
            case 1:
                quiet = between(3600000, 5 * 3600000);
                break;
            default:
                quiet = between(1000, 70000);
                break;
            }
            stream.phases.append({Phase::Quiet, quiet});
            break;
        }
        case 3:
            stream.phases.append({Phase::Burst, between(2, 60)});
            break;
        case 4:
            stream.phases.append({Phase::Early, between(1, 100)});
            break;
        case 5:
            stream.phases.append({pick(2) ? Phase::UntoldRestart : Phase::ToldRestart, between(0, 5000)});
            break;
        default: {
            const qint64 ms = between(500, 40000);
            prompt += ms;
            stream.phases.append({Phase::Prompt, ms});
            break;
        }
        }
    }
    // Whatever the events, the bus goes on long enough to settle them.
    const qint64 last = between(kSettleMs + 5000, 60000);
    prompt += last;
    stream.phases.append({Phase::Prompt, last});
    // A few ten thousand frames a stream at most.
    stream.everyMs = qMax(stream.everyMs, prompt / 40000);
    return stream;
}

// The composed stream a fuzz input makes: each choice takes as many bytes
// as its bound needs; past the end of the input every choice is 0.
inline Stream composedFromBytes(const uchar *data, size_t size)
{
    size_t pos = 0;
    const auto pick = [&](quint32 bound) -> quint32 {
        if (bound <= 1)
            return 0;
        quint32 value = 0;
        for (quint32 span = bound - 1; span != 0; span >>= 8)
            value = (value << 8) | (pos < size ? data[pos++] : 0);
        return value % bound;
    };
    Stream stream = composedStream(pick);
    stream.seed = pick(65536);
    return stream;
}

} // namespace TimeLineStreams
