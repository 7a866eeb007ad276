#pragma once

#include <QMutex>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <optional>

// The two clocks a time line reads: a monotonic one that no clock setting
// moves, for how long things took, and the wall clock, for when they
// happened. Tests give their own readings.
class TimeLineClock
{
public:
    virtual ~TimeLineClock() = default;
    virtual qint64 monotonicMs() const = 0;
    virtual qint64 wallMs() const = 0; // ms since the epoch

    // The steady clock of the system and QDateTime's wall clock.
    static const TimeLineClock *system();
};

// Where a frame comes from: the device, whose stamps count its own
// millisecond counter, or the program itself (the FlexRay test generator, a
// replay), whose stamps, if any, count another clock.
enum class FrameOrigin { Device, Program };

// The measurement's time line: a frame's time is how long after the
// measurement's first frame it happened, in ms. A frame with a device time
// stamp takes the device's elapsed time: its 16-bit millisecond counter is
// extended by counting its wraps against the monotonic time, never against
// the wall clock. A frame without a stamp takes the monotonic time since the
// first frame, and so does a frame the program made: its stamp is read by
// nobody, and the device's frames keep their times whatever it says.
//
// The line keeps a clock: where the device's time stands at a monotonic
// reading, after the frames that came promptly. A frame is never sent after
// it arrives, so of the device times its stamp allows (a period apart) it
// takes the one that continues the latest stamp and is not ahead of the
// clock. Lateness is lateness: a frame behind the clock waited in the link
// while the program was held up, and keeps the time its device stamped.
// The reading is always in one of a few states, each with its own rule
// (see Reading in the .cpp); a counter is taken up anew, from the monotonic
// time at that moment, only where the program was told of a restart
// (deviceRestarted), where the stamps go back, where late frames come at
// the device's own pace instead of catching up, or after a quiet bus so
// long that the device's drift may exceed half a period. The first frame of
// a counter taken up may have waited too, with others behind it: its
// arrival is only a guess of its time, which the frames that waited with
// it move on as they run ahead of it, at their device's distances, until
// frames come promptly.
//
// After a gap in the frames of about the counter's period or longer the
// stamps allow two readings a period apart: a bus that was quiet, or a
// link that held the frames back. The line then hands out no time it is
// not sure of: such frames are provisional, the caller holds them, and a
// later frame settles them (a backlog runs ahead of its arrival; a quiet
// bus keeps to the device's pace), with the shift that puts them at their
// device's time. The wall clock is read once, when the line starts, to
// date it.
//
// One thread (the dispatcher's) puts frames on the line; any thread may
// start a new line or enter a record of its own. The frames' way takes no
// lock unless a line was started meanwhile.
class FrameTimeLine
{
public:
    explicit FrameTimeLine(const TimeLineClock *clock = TimeLineClock::system());

    // ---- The one thread that puts frames on the line.

    // arrivalMs: the monotonic clock when the frame arrived. hwTime is used
    // only when hasHwTime and the device made the frame. Never below 0.
    inline qint64 frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                            FrameOrigin origin = FrameOrigin::Device);
    // The device's counter starts anew (reopened, reset): the next stamp
    // continues the line from the monotonic time instead of the old count.
    void deviceRestarted();

    // Of the line of the last frameTime call: when its time 0 happened, in
    // wall clock ms since the epoch (0 before its first frame), and its
    // number (1 to 255; a new line gets the next one).
    qint64 startWallMs() const { return m_line.startWallMs; }
    quint8 number() const { return m_line.number; }
    bool started() const { return m_line.started; }

    // Of the last frameTime call: the stamp was a little below the one
    // before (another queue of the device, or jitter); its time is the
    // device's, a little before the last frame's.
    bool earlyStamp() const { return m_told & EarlyStamp; }
    quint16 earlyHwTime() const { return m_earlyHwTime; }
    quint16 lastHwTime() const { return m_refStamp; }
    // Of the last frameTime call: the stamp went further back, or late
    // frames kept to the device's pace without catching up, so the counter
    // was taken to restart.
    bool counterRestarted() const { return m_told & CounterRestarted; }
    // Of the last frameTime call: the bus was quiet so long that the
    // device's drift may exceed half a period: the frame was taken up from
    // the monotonic time, as a restarted counter is.
    bool quietPastTheStamps() const { return m_told & QuietPastTheStamps; }
    // Of the last frameTime call: the first frame that waited while the
    // program was held up reached it this much after its stamp by the
    // monotonic clock (more than the frames' way explains); 0 otherwise.
    qint64 heldUpMs() const { return (m_told & HeldUp) ? m_heldUpMs : 0; }
    // Of the last frameTime call: the stamp allows two readings a period
    // apart and the frames so far cannot tell which is right: the time is
    // the one taken for now, below 0 too. The caller holds the frame back,
    // with every provisional frame before it, until a call settles them
    // (settledTime).
    bool provisional() const { return m_told & Provisional; }
    // Of the last frameTime call: the provisional frames handed out before
    // it are settled; each is moved by settledShiftMs (0, or a period
    // either way) to its device's time. The frame of this call is not one
    // of them: it is settled already, or provisional in a doubt of its own.
    bool doubtSettled() const { return m_told & DoubtSettled; }
    // Of the last frameTime call: the provisional frames handed out before
    // it waited for a reading a period on or back when the counter
    // restarted unseen, or a gap of a period or more came again: no frame
    // of theirs can tell which any more. The caller gives them up (settle)
    // before it takes this frame, which is not one of them; once it has,
    // this is false, and a settle before the next frame gives up this
    // frame's doubt.
    bool doubtLeft() const { return m_told & DoubtLeft; }
    qint64 settledShiftMs() const { return m_settledShiftMs; }
    // A provisional frame's time once its doubt settled by shiftMs, or was
    // given up (0): a frame of another queue stamped before the line's
    // start stands at 0, though the reading taken for now, a period off,
    // puts it later (or below 0).
    static qint64 settledTime(qint64 provisionalMs, qint64 shiftMs)
    {
        return qMax<qint64>(0, provisionalMs + shiftMs);
    }
    // Of the last frameTime call: any of the above; false for nearly every
    // frame.
    bool somethingToTell() const { return m_told != 0; }

    // The stamps allow two readings a period apart, and no frame decided yet
    // (its frames are provisional unless settle() gave them up).
    bool inDoubt() const
    {
        return m_reading == Reading::MayBeAPeriodAhead || m_reading == Reading::MayBeAPeriodBehind;
    }
    // The provisional frame reads as the first of a counter restarted
    // unseen, or as frames taken up that still drain; given up, it stays
    // at the restart's reading, up to half a period (32.768 s) before its
    // own time, and a period doubt's words would not be true of it.
    bool doubtsARestartOrADrain() const { return m_restartOrDrain && !m_restartOrDrainGivenUp; }
    // The caller can hold its provisional frames no longer (too many, no
    // frames for a while, the device restarted, the measurement ends): they
    // take the times taken for now, moved by the shift returned (0, or a
    // period back where they ran ahead of the doubt's reading a period
    // back), and may stand a period (65.536 s) off. The doubt goes on: the
    // frames after them are provisional again, and the frame that decides
    // it tells the shift of those alone.
    qint64 settle();

    // ---- Any thread.

    // A new measurement: the next frame is time 0 of a new line.
    void reset();

    // A record the program makes or takes in now (a replay): its time on
    // the line, the line's number and start. Starts the line if nothing
    // is on it yet.
    struct Entry
    {
        qint64 time = 0;
        quint8 number = 0;
        qint64 startWallMs = 0;
    };
    Entry enter(qint64 arrivalMs);

private:
    // How far the device's elapsed time may stand from the monotonic one
    // and still be the same counter: the frames' way through the link and
    // the operating system.
    static constexpr qint64 WayMs = 500;
    // Plus what two free-running clocks drift apart meanwhile: crystals keep
    // within 1000 ppm, this allows twice as much (1 ms in DriftDivisor), up
    // to where the stamps would allow two readings (see clockAt).
    static constexpr qint64 DriftDivisor = 500;

    // What all threads share of a line; changed under m_lineMutex only.
    struct LineStart
    {
        bool started = false;
        qint64 startMono = 0;
        qint64 startWallMs = 0;
        quint8 number = 1;
        quint32 id = 0; // counts the lines, never repeats in practice
    };

    // The states of the reading; the .cpp gives the rule of each.
    enum class Reading : quint8 {
        NoCounter,
        TakenUp,
        Prompt,
        CatchingUp,
        MayBeAPeriodAhead,
        MayBeAPeriodBehind
    };

    // Where the device's time stands by the clock at arrivalMs, and how far
    // a frame may stand ahead of it: the way plus the drift since the clock
    // was last set.
    struct ClockAt
    {
        qint64 now;
        qint64 margin;
        qint64 drift;
        qint64 reach; // the latest time a frame may stand and be this counter
        // The way and what the device's crystal (1000 ppm, half the drift
        // the clock allows) may have drifted since the clock was set: how
        // far from the clock frames that came promptly can stand.
        qint64 crystalMargin() const { return WayMs + drift / 2; }
    };

    // Of a frame that came promptly, the counter's next few ms: the time
    // the general reading gives, without its divisions and calls; -1 for
    // any other frame.
    inline qint64 promptTime(qint64 arrivalMs, quint16 hwTime);
    qint64 anyFrameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime, FrameOrigin origin);
    void startLocked(qint64 arrivalMs);
    void takeUpLine(qint64 arrivalMs);
    void clearDeviceState();
    ClockAt clockAt(qint64 arrivalMs) const;
    bool behindTheCrystal(qint64 mono, qint64 time) const;
    bool quietPastTheCrystal(qint64 arrivalMs) const;
    // The crystal clock stands at time at mono; sure where frames confirmed
    // it rather than a take-up guessing it.
    void dateTheCrystal(qint64 mono, qint64 time, bool sure);
    // When the latest frame came that the line placed or took on the clock.
    qint64 lastFrameMono() const { return qMax(m_clockMono, m_stampedMono); }
    qint64 stampedTime(qint64 arrivalMs, quint16 hwTime);
    qint64 readStamp(qint64 arrivalMs, quint16 hwTime);
    qint64 enterDoubt(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 latest);
    void settleDoubt(qint64 shiftMs);
    void tellSettled(qint64 shiftMs);
    void settleShownBacklog(qint64 shiftMs);
    qint64 latestReading(const ClockAt &clock, qint64 counted) const;
    qint64 runAheadOfTheGuess(qint64 arrivalMs, quint16 hwTime, qint64 time);
    bool standsAheadOfTheGuess(qint64 arrivalMs, const ClockAt &clock, qint64 time) const;
    bool drainsOnAfterTheQuiet(qint64 arrivalMs, const ClockAt &clock, qint64 time) const;
    bool creepsOnPastTheAnchor(qint64 arrivalMs, qint64 time) const;
    qint64 continueCounter(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 time);
    bool mayLeadTheClock(const ClockAt &clock, qint64 time) const;
    qint64 keptThePaceSince() const;
    bool afterAQuietInTheDoubt(const ClockAt &clock, qint64 time) const;
    bool promptAfterAQuietOfItsOwn(const ClockAt &clock, qint64 continued, qint64 latest) const;
    bool doubtStoodAheadOf(qint64 arrivalMs, qint64 time) const;
    bool comesBehindTheOlderBacklog(qint64 arrivalMs, const ClockAt &clock, qint64 time) const;
    bool standsOnTheClockAPeriodOrTwoOn(const ClockAt &clock) const;
    bool leapsAheadOfTheDoubt(qint64 arrivalMs, const ClockAt &clock, qint64 time) const;
    bool leapsPastTheirDrainAfterAQuiet(qint64 arrivalMs, const ClockAt &clock, qint64 time) const;
    void countDoubtStep(qint64 time);
    void doubtTheLead(qint64 arrivalMs, quint16 hwTime, qint64 time, qint64 late);
    qint64 decideLead(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 time);
    qint64 followOlderBacklog(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 continued);
    bool mayDrainPastTheSettle(qint64 arrivalMs, const ClockAt &clock, qint64 continued) const;
    qint64 doubtRestartOrDrain(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 continued);
    void decideRestartOrDrain(qint64 arrivalMs, quint16 hwTime);
    qint64 earlyFrame(quint16 hwTime, qint64 time);
    // A counter taken up is open, or frames that waited while it was catch
    // up to it: its clock is a guess that frames may run ahead of.
    bool inTakeUp() const
    {
        return m_reading == Reading::TakenUp || (m_reading == Reading::CatchingUp && m_backToTakenUp);
    }
    qint64 takeUpCounter(qint64 arrivalMs, quint16 hwTime);
    qint64 restartCounter(qint64 arrivalMs, quint16 hwTime);
    void startRun(qint64 arrivalMs, qint64 late);
    // What a late frame shows of the device's pace: the frames kept to it
    // (they came promptly), or did not (they catch up, or were held up
    // again), or this frame cannot show it, and the next one tells.
    enum class Pace : quint8 { Kept, NotKept, NotYet };
    Pace paceShown(qint64 arrivalMs, qint64 late);
    bool keepsToThePace(qint64 arrivalMs, qint64 late) { return paceShown(arrivalMs, late) == Pace::Kept; }
    // Every frame of the run came at once in the ms it began, and the
    // first frame after them (m_heldBehindMono) and this one, right after
    // it, are later than they by more than a step of progress, within the
    // way.
    bool heldUpBehindFramesAtOnce(qint64 arrivalMs, qint64 late);
    // The device's pace counts anew from this frame and its lateness.
    void countPaceFrom(qint64 arrivalMs, qint64 late);
    // The least lateness of the run comes down to late.
    void noteLowerLateness(qint64 arrivalMs, qint64 late);
    qint64 nearTheLeastSince() const;
    // The second of frames that settles a take-up counts anew from this
    // frame: nothing behind its anchor yet.
    void countTakeUpFrom(qint64 arrivalMs);
    // The frames of the doubt go on told where they were taken: no frame
    // of theirs can tell any more whether that was right.
    void leaveDoubtUndecided();
    void accept(quint16 hwTime, qint64 time);
    // The clock and its anchor both at one reading: nothing since pulls them apart.
    void placeClockAndAnchor(qint64 mono, qint64 time);
    qint64 anchorLine(qint64 arrivalMs) const;
    qint64 sinceTakenUp(qint64 arrivalMs) const;
    bool doubtStandsAfterItCame(qint64 time) const;
    // The doubt began while the take-up was still open, its frames having
    // pulled the anchor ahead of where the monotonic time put the take-up,
    // beyond the way: the frame taken up waited longer than they did, and
    // the clock it guessed may lag the device still.
    bool takeUpGuessLags() const;
    // Or its frames had run ahead of there by a step of progress, beyond
    // what another queue's frame taken up lies back: they came faster than
    // their device sent them, so the frame taken up waited, however little
    // they pulled the guess on before the link held them again. A guess
    // that lags drained so too.
    bool takeUpDrained() const;
    // How far the take-up's frames pulled its anchor ahead of where the
    // monotonic time put the take-up.
    qint64 takeUpPulledOn() const { return m_anchorTime - sinceTakenUp(m_anchorMono); }
    // The run came nearer the clock by more than the way since it began:
    // its frames waited and drained.
    bool runDrained() const { return m_runLate - m_lowLate > WayMs; }
    qint64 anchorCap(qint64 arrivalMs) const;
    void followTakenUp(qint64 arrivalMs, const ClockAt &clock, qint64 time);
    // Frames came for a second since the last that moved the take-up or
    // came nearer it: this one and one before it (arrived at before).
    bool takeUpShowsThePace(qint64 arrivalMs, qint64 before) const;
    // Another queue's frame while a counter taken up is open.
    void earlyInTakeUp(qint64 arrivalMs);
    void onTheClockAgain(qint64 arrivalMs, const ClockAt &clock, qint64 time);
    void followClock(qint64 arrivalMs, const ClockAt &clock, qint64 time);

    const TimeLineClock *m_clock;

    QMutex m_lineMutex;
    LineStart m_shared;
    // Moves on each change of m_shared: the frames' thread reads it without
    // the lock and takes up the line only when it moved.
    std::atomic<quint32> m_generation{0};

    // The frames' thread only, from here on.
    quint32 m_seenGeneration = ~0u;
    LineStart m_line; // its copy of m_shared
    Reading m_reading = Reading::NoCounter;
    // The latest stamped frame of the current counter: its stamp and time.
    quint16 m_refStamp = 0;
    qint64 m_refTime = 0;
    // Where the device's time stands at a monotonic reading, after the
    // frames that came in promptly: a stamp ahead of it beyond the frames'
    // way and the drift is not this counter; one behind it waited.
    qint64 m_clockMono = 0;
    qint64 m_clockTime = 0;
    // Where the clock stood when last set on frames the device's crystal
    // explains (m_crystalSure: no take-up guessed it), and when a frame
    // first set it back behind there further than the crystal drifts
    // (-1: none since): such a frame reached the clock only by the drift a
    // quiet bus allows.
    qint64 m_crystalMono = 0;
    qint64 m_crystalTime = 0;
    bool m_crystalSure = false;
    qint64 m_behindCrystalMono = -1;
    // Where the line was taken up last (its start, a restart): the device's
    // time keeps near the monotonic time from here. While the reading is
    // TakenUp, frames that ran ahead of it move it (m_pulledMono: when one
    // did last).
    qint64 m_anchorMono = 0;
    qint64 m_anchorTime = 0;
    qint64 m_pulledMono = 0;
    // Of the frames behind the anchor since it moved: how far behind, and
    // when they last came nearer by a step of progress (-1: none yet).
    qint64 m_behind = 0;
    qint64 m_behindMono = -1;
    // Frames fell behind it further than another queue's frames and the
    // drift explain: held up again, they catch up for up to kStayMs.
    bool m_heldBehind = false;
    // When such frames came back on its line (-1: none did since it moved
    // or the bus went quiet): the frame that did is the first of the second.
    qint64 m_backOnTheLineMono = -1;
    // Where the counter was taken up, whatever moved the anchor since.
    qint64 m_takeUpMono = 0;
    qint64 m_takeUpTime = 0;
    // When a take-up whose frames had run ahead of it (it waited), or came
    // nearer it from behind by a step of progress in its last second, or as
    // fast as a drain does, settled to Prompt; -1: none did since the last
    // take-up.
    qint64 m_settledDrainingMono = -1;
    // In a take-up, the latest stamp its frames stepped to (-1: none yet),
    // and the frame before the first frame of it: its arrival and time.
    qint64 m_stepToTime = -1;
    qint64 m_stepFromMono = 0;
    qint64 m_stepFromTime = 0;
    // Since that settle, when the anchor's cap first held the clock back
    // from a frame ahead of it; -1: none did yet.
    qint64 m_cappedMono = -1;
    // When a take-up settled to Prompt on a single step of the device: the
    // frames before the one that showed the pace came within a second of
    // the one taken up (a burst, at once), and it a second or more after
    // them. -1: it did not. Only the first frame after it reads it.
    qint64 m_settledOnAStepMono = -1;
    // That step, in the device's ms.
    qint64 m_settledStepMs = 0;
    // The first frame after such a settle ran ahead of the clock beyond the
    // way: a restart nobody told of, or the take-up's frames still draining
    // (it waited, and the frames that settled it were held up again about
    // as long). It was handed out provisional at the restart's reading, the
    // line follows the drain's, and the next frame decides (see
    // decideRestartOrDrain). Given up, the frame stays at the restart's
    // reading, told, and the next frame still decides for itself.
    bool m_restartOrDrain = false;
    bool m_restartOrDrainGivenUp = false;
    qint64 m_restartOrDrainMono = 0;
    qint64 m_restartOrDrainTime = 0; // the restart's reading
    qint64 m_restartOrDrainShiftMs = 0; // from there to the drain's
    quint16 m_restartOrDrainStamp = 0;
    // CatchingUp out of TakenUp, the frames' wait seen by the clock or
    // decided in a doubt: on the clock again they are TakenUp, not Prompt.
    bool m_backToTakenUp = false;
    // The clock was set by a take-up and no frame has come on it since: it
    // may lag the device by as long as the frame taken up waited, also
    // once the reading left TakenUp for frames that came later still.
    bool m_clockGuessed = false;
    // A frame stamped after the one taken up came on the take-up's clock,
    // later than it: the frame taken up came about as promptly, unless the
    // link holds every frame as long for good.
    bool m_takeUpMet = false;
    // A frame set the clock back by more than the way, as far as the drift
    // since it was last set allows, or a frame of a backlog just shown set
    // it (it waited too): the device's time may still stand up to where
    // the clock stood, with its drift (m_mayBeAheadTo at m_aheadMono, and
    // on at the monotonic pace), so a frame up to there is the same
    // counter (a backlog that came within the drift and catches up
    // further). Only while each frame since ran ahead of the clock (by a
    // step of progress at least), or came on it within kTakenUpSettleMs of
    // m_aheadMono: the last frames of a drain come at once behind it, and
    // show no pace that places it.
    bool m_mayBeAhead = false;
    qint64 m_mayBeAheadTo = 0;
    qint64 m_aheadMono = 0;
    // Out of the Prompt state: how far behind the clock the frames came,
    // the least of it since the mark, and the mark: since when, and from
    // how far behind, they have not caught up by a share of the time.
    qint64 m_lowLate = 0;
    qint64 m_lowMono = 0; // when the least lateness came down last
    qint64 m_markMono = 0;
    qint64 m_markLate = 0;
    // The latest frame whose pace was read: when it came, and how late.
    qint64 m_pacedMono = -1;
    qint64 m_pacedLate = 0;
    // The run: since when the pace counts, from how late; and when its
    // least lateness first came down to each of its last kLowSteps values
    // (by the value modulo kLowSteps).
    static constexpr qint64 kLowSteps = 64;
    qint64 m_runMono = 0;
    qint64 m_runLate = 0;
    std::array<qint64, kLowSteps> m_cameDownMono{};
    // When a frame stamped back of the one before it (another queue's,
    // come back later than such a frame would in a take-up) began a run,
    // and how far back; -1: none did.
    qint64 m_stampedBackRunMono = -1;
    qint64 m_stampedBackMs = 0;
    // When the latest stamped frame that took the general reading arrived
    // (one that came promptly moved m_clockMono instead).
    qint64 m_stampedMono = 0;
    // How long after the frame before it that one came, and the step
    // before that (frames in the same ms count as one).
    qint64 m_stampedStepMs = 0;
    // The latest ms in which frames came at once (a burst, a drain at once):
    // three or more, or two stamped within kStampedAlikeMs of each other.
    qint64 m_atOnceMono = -1;
    int m_framesInMs = 0; // how many came in the ms of the latest stamped frame
    // The first frame after frames that came at once, later than they by
    // more than a step of progress: when it came, and how late.
    qint64 m_heldBehindMono = -1;
    qint64 m_heldBehindLate = 0;
    quint16 m_stampedHw = 0; // the latest stamped frame's stamp
    qint64 m_stampedStepBeforeMs = 0;
    // The latest quiet bus (no frame for kStayMs or more): when the frame
    // before it came, and the first after it.
    qint64 m_quietFromMono = 0;
    qint64 m_quietToMono = 0;

    // What the last frameTime call has to tell, one bit each: cleared by a
    // single store per frame.
    enum Told : quint8 {
        EarlyStamp = 1,
        CounterRestarted = 2,
        HeldUp = 4,
        Provisional = 8,
        DoubtSettled = 16,
        QuietPastTheStamps = 32,
        DoubtLeft = 64
    };
    quint8 m_told = 0;
    quint16 m_earlyHwTime = 0;
    qint64 m_heldUpMs = 0;
    // In a doubt: the shift its provisional frames take when it settles as
    // things stand (a reading moved a period on or back meanwhile), and the
    // latest of them, as read for now: a frame stamped a little before it
    // is another queue's, whatever the stamp before the doubt says.
    qint64 m_doubtShiftMs = 0;
    bool m_doubtGivenUp = false; // settle() was called, and no frame of it waits since
    // A doubt of a counter taken up from frames that waited: the reading a
    // period on may stand ahead of the clock by as long as they waited.
    // Frames that catch up by the way since m_doubtLate decide it as read,
    // frames that keep to the device's pace a period on.
    bool m_doubtLead = false;
    qint64 m_doubtLate = 0;
    // Of a doubt a period behind: the longest step of the device between
    // its frames (none while none was seen).
    std::optional<qint64> m_doubtStepMs;
    quint16 m_doubtStamp = 0;
    qint64 m_doubtTime = 0;
    qint64 m_doubtMono = 0; // when the latest frame of the doubt arrived
    qint64 m_doubtBeganMono = 0; // when the doubt began (of any kind)
    qint64 m_earlyInDoubtMono = 0; // when a frame of the doubt last came taken for another queue's (and waits)
    // A MayBeAPeriodAhead doubt whose frames a later stamp read a period
    // back, as the first of a backlog a period older: they wait, the frames
    // since taken as read, not provisional, until these catch up by the way
    // since m_doubtLate (a backlog: the doubt's frames settle a period
    // back) or keep to the device's pace (a counter restarted unseen: they
    // stay where they were taken). Whatever else ends the wait takes the
    // backlog as shown.
    bool m_backlogShown = false;
    // How late a frame of the shown backlog may come and stand on the
    // clock: as late as the doubt's frames came, and the way.
    qint64 m_shownOnClockMs = 0;
    // The backlog shown came more than a bus's pause after the doubt: only
    // frames that catch up to the clock settle it.
    bool m_backlogFar = false;
    // A MayBeAPeriodAhead doubt taken ahead of the clock by more than the
    // way: a backlog it shows may be two periods older. Once its frames
    // run ahead a period back (m_olderBacklog), they stay provisional at
    // the doubt's reading until they tell which.
    bool m_doubtAhead = false;
    // Of a MayBeAPeriodAhead doubt: its first frame's reading, and the time
    // of the frame before it.
    qint64 m_doubtFirstTime = 0;
    qint64 m_beforeDoubtTime = 0;
    // Frames of a doubt taken on the clock came on it for a second at the
    // device's pace: as read they confirmed a clock a take-up guessed.
    bool m_doubtKeptTheClock = false;
    // So they did over a second of their own frames, up to the latest
    // whose pace was read: not a second made by a hold-up after a few of
    // them that drained ahead of it.
    bool m_doubtFramesKeptTheClock = false;
    bool m_olderBacklog = false;
    // A MayBeAPeriodAhead doubt given up whose next frame read as held up
    // again, its reading a period on ahead of a clock a take-up guessed by
    // less than half a period: frames that keep to the device's pace
    // there came promptly after a quiet bus of about a period, a period on.
    bool m_periodOnAfterGiveUp = false;
    // A MayBeAPeriodBehind doubt whose frames caught up to less than a
    // period behind in one step longer than a bus's pause: only frames on
    // the clock settle it as read.
    bool m_doubtFar = false;
    qint64 m_settledShiftMs = 0;
};

qint64 FrameTimeLine::promptTime(qint64 arrivalMs, quint16 hwTime)
{
    const qint64 sinceClock = arrivalMs - m_clockMono;
    // So soon after the last prompt frame the drift allows nothing.
    if (m_reading != Reading::Prompt || sinceClock < 0 || sinceClock >= DriftDivisor)
        return -1;
    const qint64 now = m_clockTime + sinceClock;
    const qint64 time = m_refTime + quint16(hwTime - m_refStamp);
    if (time <= now) {
        if (now - time > WayMs)
            return -1; // it waited
        m_clockTime = now;
    } else {
        // Ahead of the clock: taken when the line's lead over the monotonic
        // time stays within the way; otherwise the general reading decides.
        if (time - now > WayMs || time > m_anchorTime + (arrivalMs - m_anchorMono) + WayMs)
            return -1;
        m_clockTime = time;
    }
    m_clockMono = arrivalMs;
    m_refStamp = hwTime;
    m_refTime = time;
    return time;
}

qint64 FrameTimeLine::frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime, FrameOrigin origin)
{
    m_told = 0;
    // The generation moves only when a line was started or ended: this one
    // read is what the frames' way pays for sharing the line.
    if (hasHwTime && origin == FrameOrigin::Device
        && m_generation.load(std::memory_order_acquire) == m_seenGeneration) {
        const qint64 time = promptTime(arrivalMs, hwTime);
        if (time >= 0)
            return time;
    }
    return anyFrameTime(arrivalMs, hasHwTime, hwTime, origin);
}
