#include "frametimeline.h"
#include "frametimeline_p.h"

#include <QDateTime>

#include <chrono>

using namespace TimeLineLimits;

namespace {

qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

class SystemClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    qint64 wallMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

} // namespace

const TimeLineClock *TimeLineClock::system()
{
    static const SystemClock clock;
    return &clock;
}

FrameTimeLine::FrameTimeLine(const TimeLineClock *clock) : m_clock(clock) {}

void FrameTimeLine::reset()
{
    QMutexLocker locker(&m_lineMutex);
    m_shared.started = false;
    m_shared.startMono = 0;
    m_shared.startWallMs = 0;
    // 0 marks records of no time line; past 255 the numbers start again at
    // 1, which only has to differ from the one before.
    m_shared.number = m_shared.number == 255 ? 1 : quint8(m_shared.number + 1);
    ++m_shared.id;
    m_generation.fetch_add(1, std::memory_order_release);
}

FrameTimeLine::Entry FrameTimeLine::enter(qint64 arrivalMs)
{
    QMutexLocker locker(&m_lineMutex);
    if (!m_shared.started)
        startLocked(arrivalMs);
    return Entry{qMax<qint64>(0, arrivalMs - m_shared.startMono), m_shared.number,
                 m_shared.startWallMs};
}

void FrameTimeLine::startLocked(qint64 arrivalMs)
{
    m_shared.started = true;
    m_shared.startMono = arrivalMs;
    // The one reading of the wall clock, taken back to the arrival.
    m_shared.startWallMs = m_clock->wallMs() - qMax<qint64>(0, m_clock->monotonicMs() - arrivalMs);
    m_generation.fetch_add(1, std::memory_order_release);
}

void FrameTimeLine::takeUpLine(qint64 arrivalMs)
{
    LineStart line;
    {
        QMutexLocker locker(&m_lineMutex);
        if (!m_shared.started)
            startLocked(arrivalMs);
        line = m_shared;
        m_seenGeneration = m_generation.load(std::memory_order_relaxed);
    }
    const bool newLine = !m_line.started || line.id != m_line.id;
    m_line = line;
    if (newLine)
        clearDeviceState();
}

void FrameTimeLine::clearDeviceState()
{
    // The frames held for a doubt belong to the line before.
    m_restartOrDrain = false;
    if (inDoubt())
        settleDoubt(0);
    else if (m_backlogShown)
        settleShownBacklog(m_doubtShiftMs);
    m_reading = Reading::NoCounter;
    m_refStamp = 0;
    m_refTime = 0;
    placeClockAndAnchor(m_line.startMono, 0);
}

void FrameTimeLine::deviceRestarted()
{
    m_reading = Reading::NoCounter;
    m_restartOrDrain = false;
    m_doubtGivenUp = false;
    m_doubtLead = false;
    m_olderBacklog = false;
    m_backlogShown = false;
    m_doubtShiftMs = 0;
}

qint64 FrameTimeLine::settle()
{
    // The frames left by the doubt this frame ended: the doubt it began,
    // if any, is its own. Only once: a caller that gives up again before
    // the next frame (no frame came for a while) gives up that doubt's
    // frames, and the line has to know they no longer wait.
    if (m_told & DoubtLeft) {
        m_told &= ~DoubtLeft;
        return 0;
    }
    // A frame in doubt between a restart and a drain goes on at the
    // restart's reading, which stands ahead of no monotonic time; the next
    // frame still decides which the line goes on with.
    if (m_restartOrDrain) {
        m_restartOrDrainGivenUp = true;
        return 0;
    }
    // The frames that wait went on as taken. The doubt goes on: the frames
    // after them are provisional again, and the frame that decides it moves
    // those, not the ones given up, by its shift.
    if (inDoubt()) {
        m_doubtGivenUp = true;
        // The frames taken for another queue's went with them: none waits.
        m_earlyInDoubtMono = m_doubtMono;
    }
    // A backlog shown waits for no frame of its own after them, and its
    // shift moves nothing any more: a doubt after it starts from none.
    if (m_backlogShown)
        m_doubtShiftMs = 0;
    m_backlogShown = false;
    // Frames read on at the doubt's reading while they ran ahead of it a
    // period back stand at least a period back: nearer the clock, and
    // where the frames before a restart nobody told would stand. Where a
    // period back its latest would still stand ahead of where the
    // monotonic time puts the device since the take-up, they were held
    // two periods less than read: a device sends no frame after it came.
    if (!m_olderBacklog)
        return 0;
    return doubtStandsAfterItCame(m_doubtTime - kPeriod) ? -2 * kPeriod : -kPeriod;
}

void FrameTimeLine::settleShownBacklog(qint64 shiftMs)
{
    m_backlogShown = false;
    settleDoubt(shiftMs);
}

void FrameTimeLine::settleDoubt(qint64 shiftMs)
{
    // Of a doubt given up nothing waits for the shift.
    if (!m_doubtGivenUp)
        tellSettled(shiftMs);
    m_doubtGivenUp = false;
    m_doubtShiftMs = 0;
    // The older backlog was this doubt's: a restart taken later would
    // otherwise keep its shift for the next doubt, which settles by it.
    m_olderBacklog = false;
}

// The caller moves the frames it holds provisional by shiftMs.
void FrameTimeLine::tellSettled(qint64 shiftMs)
{
    m_told |= DoubtSettled;
    m_settledShiftMs = shiftMs;
}

qint64 FrameTimeLine::anyFrameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                                   FrameOrigin origin)
{
    if (m_generation.load(std::memory_order_acquire) != m_seenGeneration)
        takeUpLine(arrivalMs);
    // A stamp of another clock would be read as the device's counter gone
    // astray, and every frame after it would pay for it.
    if (!hasHwTime || origin != FrameOrigin::Device)
        return qMax<qint64>(0, arrivalMs - m_line.startMono);
    return stampedTime(arrivalMs, hwTime);
}

FrameTimeLine::ClockAt FrameTimeLine::clockAt(qint64 arrivalMs) const
{
    const qint64 sinceClock = qMax<qint64>(0, arrivalMs - m_clockMono);
    const qint64 drift = sinceClock / DriftDivisor;
    const qint64 now = m_clockTime + sinceClock;
    qint64 reach = now + WayMs + drift;
    if (m_mayBeAhead && m_clockMono - m_aheadMono < kTakenUpSettleMs) {
        // Where the device may stand further ahead than the drift since the
        // clock was set (a backlog that came within an earlier drift), it
        // still stands less than half a period ahead of the clock: beyond,
        // a stamp would read as well a period back, and the latest
        // reading would take the frames of a quiet bus a period on.
        const qint64 sinceAhead = qMax<qint64>(0, arrivalMs - m_aheadMono);
        const qint64 mayBeAheadTo = m_mayBeAheadTo + sinceAhead + WayMs + sinceAhead / DriftDivisor;
        reach = qMax(reach, qMin(mayBeAheadTo, now + kOneReadingMs - 1));
    }
    return ClockAt{now, WayMs + drift, drift, reach};
}

// Whether the clock at time (at mono) stands behind where the last clock
// the crystal explained puts the device, further than the way and what a
// crystal (half the drift the clock allows) drifts meanwhile: the frame
// that set it there waited.
bool FrameTimeLine::behindTheCrystal(qint64 mono, qint64 time) const
{
    const qint64 since = mono - m_crystalMono;
    return time < m_crystalTime + since - WayMs - since / (2 * DriftDivisor);
}

// Whether the bus was quiet past what the stamps can tell, counted from the
// last clock the crystal explained: frames of a drain set the clock back
// behind it since, further than the crystal drifts, and the bus went quiet
// within kStayMs of the first of them, no frame having brought it back.
// They showed no pace there: a drain that reached the clock only by the
// drift a quiet bus allows and went quiet still catching up, they date
// nothing.
bool FrameTimeLine::quietPastTheCrystal(qint64 arrivalMs) const
{
    const qint64 last = lastFrameMono();
    return m_crystalSure && m_behindCrystalMono >= 0 && last - m_behindCrystalMono < kStayMs
           && arrivalMs - last >= kStayMs && behindTheCrystal(m_clockMono, m_clockTime)
           && WayMs + (arrivalMs - m_crystalMono) / DriftDivisor > kOneReadingMs;
}

// The states of the reading, and the rule of each. A frame's lateness is
// how far behind the clock its time stands; "on the clock" is within the
// way and the drift of it, either side.
//
// NoCounter: no stamp of this counter yet (a new line, a restart the
//   program was told of). The next stamped frame takes the time where the
//   device's time stands by the clock, so that the line neither jumps nor
//   goes back; then TakenUp.
// TakenUp: as Prompt, but the frame taken up may have waited, with frames
//   behind it that come at once or faster than the device sent them: a
//   frame that continues the counter ahead of the clock, by less than half
//   a period, moves the clock and its anchor on to it instead of reading as
//   a restart, so the frames keep their device's distances, also after a
//   quiet bus; half a period ahead of where the monotonic time put the
//   take-up, in all, is a restart, taken up from there. Once frames have
//   come for kTakenUpSettleMs without moving it, or coming nearer it by
//   kProgressMs than the furthest behind since (two frames at least, not
//   at once, the first after a quiet of kStayMs counting anew; kStayMs
//   once frames fell further behind than another queue's and the drift
//   explain, until they come back on its line while the drift since it
//   leaves that line open by less than kProgressMs, the frame that does
//   the first of the two): Prompt.
//   Until then the clock may lag the device by as long as the frame taken
//   up waited: a frame behind it waited, or came after a quiet
//   bus of about a period and stands a period on, ahead of the clock by
//   less than half a period (a frame taken up that waited longer leaves
//   the later ones nothing to be placed against); so does a stamp a
//   little back that comes later than another queue's frame would. Such a doubt
//   is a MayBeAPeriodBehind whose frames decide by catching up to less
//   than half a period behind (they waited; read a period on they may be
//   catching up too, ahead of a clock that lags) or keeping to the
//   device's pace (a period on, where the clock moves to).
// Prompt: frames come on the clock, each at its stamp's distance from the
//   latest one, and the clock follows them. A frame later than that waited
//   while the program was held up: CatchingUp, and the hold-up is told. A
//   stamp further back than another queue's frames can be is a counter
//   that started again: taken up from the clock. Not where, after a quiet
//   bus (the first frame after it, or the next a second later), it leads
//   the clock no faster than the frames of the take-up before it ran
//   ahead, slowly enough to pass for the pace in the few seconds they
//   showed it (drainsOnAfterTheQuiet): their drain went on, and the frame
//   taken up waited that much more (TakenUp from it). Nor where the take-up
//   settled while its frames, having run ahead of it or coming nearer it
//   from behind, by a step of progress or as fast as a drain does, still
//   drained, and they creep on past the way ahead of its anchor a step of
//   progress at a time (creepsOnPastTheAnchor): TakenUp from it too.
// CatchingUp: the frames that waited keep their device times, however
//   late; a frame on the clock again ends the state (Prompt; TakenUp where
//   the frames waited while a counter taken up was open, whose clock is
//   still a guess that frames after them may run ahead of; on a slow bus
//   or after a quiet one step of the device crosses it, and a frame ahead
//   of it moves it on as in TakenUp), one later
//   again by more than the way is a new hold-up, told again. A program
//   that runs again works off its backlog, so the least lateness shrinks;
//   late frames that keep to the device's own pace instead (kStayMs) came
//   promptly, and only a counter that restarted unseen reads them late: it
//   is taken up from the clock. A frame late by more than the way but on
//   the clock by the drift a quiet bus allows sets it back; frames ahead
//   of it up to where it stood before came with less delay and move it on
//   again (Prompt too). Until a frame has come on a clock that a
//   take-up set, that clock is still a guess: a frame held up again whose
//   reading a period on stands less than half a period ahead of it is a
//   doubt as in TakenUp.
// MayBeAPeriodAhead: a frame came about a period or more after the latest
//   stamp, so the stamps cannot tell how many periods passed, and it reads
//   on the clock: as after a quiet bus, it is taken there for now. It may
//   also be the first of a backlog a period older; then the stamps after
//   it run ahead of the clock and read a period back, by a step of the
//   device: the frames since belong a period back, and the line goes on
//   CatchingUp. So would a counter restarted unseen: the frames since wait
//   until the later ones catch up (a backlog: settled a period back) or
//   keep to the device's pace (a restart: settled where they were taken);
//   meanwhile a frame is on the clock only as late as the doubt's frames
//   came, and the way, however much drift a quiet bus allows it; where the
//   stamp lies further after the doubt's latest than a bus keeps quiet
//   within a backlog (kStayMs), only frames that reach the clock settle it
//   a period back, since a restart's own frames may catch up.
//   Frames that keep to the device's pace for kStayMs have no backlog:
//   settled where they are, Prompt. The clock follows nothing meanwhile.
//   Where its frames, read on, ran ahead of the clock (a take-up's guess,
//   or the drift of a long quiet bus), a later frame that comes on it,
//   putting the device behind where they stood when they came by more
//   than the way, shows they were sent a period before: a backlog drained
//   at once, settled there; that frame and the ones after it wait on. So
//   does one stamped a little back of their latest that comes later than
//   another queue holds a frame, on the clock or behind it (the link may
//   still drain): the bus went quiet about a period after them.
//   Where they ran ahead of it a period back instead, read on at its
//   reading ahead of a clock a take-up guessed, a frame that continues
//   them a period back ahead of that clock, by less than half a period,
//   also one the stamps put after a quiet bus, goes on with them at the
//   doubt's reading: the frame taken up may have waited (they stand a
//   period back), or they were held two periods less than read, and only
//   the frames after it tell, as theirs do.
//   Given up, with no frame of it waiting, a stamp more than kStayMs
//   after its latest that runs ahead of a clock a take-up guessed (and no
//   later frame met, or the doubt began while the take-up was open, its
//   frames having pulled the anchor ahead beyond the way: the guess lags,
//   whichever frame met it) begins a doubt of the lead instead: after a
//   quiet bus it may stand as read, ahead of the guess. So does a stamp more
//   than kStayMs after the latest of a doubt whose frames came faster
//   than their device sent them (they waited, and showed nothing of the
//   guess): the doubt's frames settle a period back, as a shown backlog's
//   would, and this frame's own frames tell whether it stands as read.
//   One that reads as held up again behind the doubt's frames, whose
//   reading a period on leads such a guess by less than half a period,
//   may have come after a quiet bus of about a period too: frames that
//   keep to the device's pace there settle a period on, instead of as a
//   restart.
// MayBeAPeriodBehind: as above, but the frame reads behind the clock, or
//   ahead of it beyond the drift: the program was held up, and the frame is
//   taken for now as the next the device sent after the latest stamp, a
//   period further back. Frames that catch up to less than a period behind
//   settle it there (CatchingUp, as out of TakenUp where the doubt began
//   in a take-up still open); after a step longer than kStayMs, only on
//   the clock (an unseen restart's own frames may catch up too). A frame
//   that leaps ahead of frames that stood on the clock a period on (or two
//   on, ahead of a clock a take-up guessed by less than half a period), by
//   a longer step of the device, is a restart nobody told of. One that
//   leaps so ahead of frames that waited, a period on onto the clock (or
//   ahead of a clock a take-up guessed by less than half a period), came
//   promptly after a quiet bus: whether they waited a period longer, the
//   bus quiet a period longer, no frame tells, and they go on told where
//   they were taken; it begins a doubt of its own. Frames
//   that keep to the device's pace a
//   period behind came promptly after a quiet bus and a short hold-up: they
//   settle a period on, onto the clock (Prompt), or ahead of a clock a
//   take-up guessed by less than half a period, a period on (the frame
//   taken up waited) or two (a bus quiet about two periods); against
//   such a clock only frames that catch up to less than half a period
//   behind settle as read, or frames of a doubt taken so that run ahead of
//   it by less than half a period (the frame taken up waited). A stamp
//   that allows a reading two periods on or more came after another gap of
//   a period or more: it is read against the clock, as in Prompt; so is
//   one held up again whose reading a period on the doubt's own frames
//   could not share (see afterAQuietInTheDoubt). In a doubt of the
//   lead, a frame held up again beyond the way leaves the frames before it
//   told where they were taken and begins a doubt of its own (decideLead);
//   frames that keep to the device's pace where a period on would stand
//   half a period or more ahead of where the monotonic time put the
//   take-up stand as read, and the clock, pulled ahead by the take-up's
//   frames, comes back to them.
// A doubt the caller gave up on (settle) goes on: its frames after that are
// provisional again, and are settled, or given up on, as the doubt's were.
// The pace that decides a doubt is the pace of its frames: after none came
// for kStayMs it counts anew.
// In both doubts the frames' times are provisional, until a frame settles
// them all by one shift; a frame stamped a little before the doubt's latest
// is another queue's only where it comes right after that one, and no
// reading of it two periods on stands on the clock.
qint64 FrameTimeLine::stampedTime(qint64 arrivalMs, quint16 hwTime)
{
    if (Q_UNLIKELY(m_restartOrDrain))
        decideRestartOrDrain(arrivalMs, hwTime);
    const bool wasInDoubt = inDoubt();
    const qint64 before = lastFrameMono();
    // Three frames or more in one ms, or two stamped alike (a burst), came
    // at once behind a hold-up; a frame of the device's with another
    // queue's frame that came with it, stamped apart, shows no backlog.
    if (arrivalMs == before) {
        ++m_framesInMs;
        if (m_framesInMs >= 3 || qAbs(qint16(quint16(hwTime - m_stampedHw))) <= kStampedAlikeMs)
            m_atOnceMono = arrivalMs;
    } else {
        m_framesInMs = 1;
    }
    m_stampedHw = hwTime;
    if (arrivalMs - before >= kStayMs) {
        m_quietFromMono = before;
        m_quietToMono = arrivalMs;
    }
    qint64 time = readStamp(arrivalMs, hwTime);
    if (inDoubt()) {
        m_told |= Provisional;
        m_doubtGivenUp = false;
        if (time > m_doubtTime) {
            m_doubtStamp = hwTime;
            m_doubtTime = time;
            m_doubtMono = arrivalMs;
        }
    } else {
        // Stamped before the line's start: the frame of another queue that
        // came first is at 0 as well.
        time = qMax<qint64>(0, time);
        // A backlog shown by a frame on the clock has caught up already.
        if (wasInDoubt && (!m_backlogShown || m_reading == Reading::Prompt)) {
            m_backlogShown = false;
            settleDoubt(m_doubtShiftMs);
        }
    }
    // Frames in the ms of the one before (a burst, another queue's frame
    // with the device's) say nothing of how busy the bus is.
    if (arrivalMs != before) {
        m_stampedStepBeforeMs = m_stampedStepMs;
        m_stampedStepMs = arrivalMs - before;
    }
    m_stampedMono = arrivalMs;
    return time;
}

qint64 FrameTimeLine::readStamp(qint64 arrivalMs, quint16 hwTime)
{
    if (m_reading == Reading::NoCounter)
        return takeUpCounter(arrivalMs, hwTime);
    const ClockAt clock = clockAt(arrivalMs);
    // Quiet for so long that the drift may have taken the device's time
    // more than half a period from the clock: the stamp cannot tell which
    // period, the monotonic time can, to within the drift. Told.
    if (clock.margin > kOneReadingMs || quietPastTheCrystal(arrivalMs)) {
        if (m_backlogShown)
            settleShownBacklog(m_doubtShiftMs);
        // The frames that wait in a doubt can no longer be placed against
        // the clock either: they go on where they were taken, told.
        if (inDoubt())
            leaveDoubtUndecided();
        m_told |= QuietPastTheStamps;
        return takeUpCounter(arrivalMs, hwTime);
    }
    if (inDoubt() && arrivalMs - m_doubtMono <= kEarlyInDoubtMs) {
        // Another queue's frame, stamped before the latest frame of the
        // doubt: it moves with the doubt's frames and decides nothing. It
        // comes right after that frame: its stamp lying back and its
        // arrival after together tell how much later than it it came, no
        // more than another queue can hold a frame. One later came after a
        // quiet bus of about a period, also where a backlog brings the
        // quiet in a moment. So did one after a doubt a period behind whose
        // latest frame came in the ms it began (a backlog the link let go
        // at once), or after a doubt taken on the clock whose frames then
        // ran ahead of it a period back (an older backlog: they came faster
        // than their device sent them) or all came at once in the ms it
        // began (a burst that came promptly, or a backlog let go at once),
        // stamped back further than another queue's frame lies outside a
        // doubt, that comes after it beyond the way: stamped before it, it
        // would have waited in the link with it and come with it. After a
        // burst that came promptly it would have been held longer than any
        // frame of another queue outside a doubt, where a stamp that far
        // back is no such frame either. It reads on, as any frame of the
        // doubt. Not where frames came after that latest one and were taken
        // for another queue's: they wait with the doubt's frames, and
        // reading this one a period on would leave them a period off it.
        const qint64 before = quint16(m_doubtStamp - hwTime);
        const bool backlogLetGo = (m_reading == Reading::MayBeAPeriodBehind && m_doubtMono == m_doubtBeganMono)
                                  || (m_reading == Reading::MayBeAPeriodAhead
                                      && (m_olderBacklog
                                          || (m_doubtMono == m_doubtBeganMono && m_atOnceMono == m_doubtMono)));
        const bool afterTheBacklogLetGo = backlogLetGo && before > kEarlyMs && arrivalMs - m_doubtMono > WayMs
                                          && m_earlyInDoubtMono <= m_doubtMono;
        if (before > 0 && before + (arrivalMs - m_doubtMono) <= kEarlyInDoubtMs && !afterTheBacklogLetGo) {
            const qint64 early = m_doubtTime - before;
            if (afterAQuietInTheDoubt(clock, early)) {
                // The frames after it continue it, not the doubt's latest.
                accept(hwTime, early);
                return enterDoubt(arrivalMs, clock, hwTime, early + kPeriod);
            }
            // Read two periods on or more it stands on the clock, where
            // the doubt's frames, a moment before, could not: it came
            // after a quiet bus, a gap of its own, as any frame that
            // allows such a reading. On the clock, that is, as a frame
            // that came promptly stands: within the way and what a crystal
            // drifts, or as far ahead as a backlog shown before left the
            // device. After hours of quiet the drift the line allows,
            // twice a crystal's, reaches further, and a frame the
            // allowance alone lets stand there shows no quiet of its own.
            const qint64 latest = early + kPeriod * ((clock.reach - early) / kPeriod);
            const qint64 promptReach =
                clock.reach > clock.now + clock.margin ? clock.reach : clock.now + clock.crystalMargin();
            if (latest - early >= 2 * kPeriod && latest <= promptReach) {
                accept(hwTime, early);
                return enterDoubt(arrivalMs, clock, hwTime, latest);
            }
            m_earlyInDoubtMono = arrivalMs;
            return earlyFrame(hwTime, early);
        }
    }
    const qint64 counted = quint16(hwTime - m_refStamp);
    // The time that continues the latest stamp: a later one, or one of
    // another queue a little before it.
    const qint64 continued = m_refTime + (counted >= kPeriod - kEarlyMs ? counted - kPeriod : counted);
    if (inTakeUp() && continued - sinceTakenUp(arrivalMs) >= kOneReadingMs) {
        // Frames that run ahead of a take-up move it on as far as the one
        // taken up may have waited, and no further: half a period ahead of
        // where the monotonic time put it, the stamps place nothing. The
        // line goes on from there, not from the clock they moved on.
        placeClockAndAnchor(arrivalMs, sinceTakenUp(arrivalMs));
        return restartCounter(arrivalMs, hwTime);
    }
    if (m_reading == Reading::MayBeAPeriodBehind) {
        // Ahead of a clock a take-up guessed, by less than half a period,
        // after a doubt whose frames showed no pace (a single frame,
        // another queue's perhaps, a backlog drained at once within a
        // second) or one given up: the frame taken up waited, and the
        // doubt's frames as read. Where frames of the doubt came on for a
        // second, at their pace, a step that far ahead of them is a restart
        // nobody told of; where they caught up as a backlog does, to less
        // than half a period behind (a period on they would lead the guess
        // by more than it can lag), on a slow bus a step of the device
        // crosses the guess without reaching it first.
        const bool noPace = m_doubtGivenUp || m_doubtMono - m_doubtBeganMono < kTakenUpSettleMs;
        const bool caughtUp = m_lowLate <= m_doubtLate - WayMs && m_lowLate < kPeriod - kOneReadingMs;
        const bool withinTheGuess =
            continued - clock.now < kOneReadingMs && continued - sinceTakenUp(arrivalMs) < kOneReadingMs;
        if (continued > clock.reach && ((m_doubtLead && (noPace || caughtUp)) || m_backToTakenUp)
            && m_clockGuessed && withinTheGuess)
            return runAheadOfTheGuess(arrivalMs, hwTime, continued);
        const bool aheadOfTheGuess = m_doubtLead && noPace && withinTheGuess;
        if (continued > clock.reach && !aheadOfTheGuess)
            return restartCounter(arrivalMs, hwTime); // went back beyond another queue's frames
        // The doubt's two readings are the continued one and a period on.
        // A stamp that allows one two periods on or more, not ahead of the
        // clock, came after a quiet bus (or a hold-up) of a period or more
        // since: a gap like any other, read against the clock. So did one
        // stamped a little before the latest frame, unless it came right
        // after it, as another queue's frame does. A frame as late as the
        // doubt's frames came after no gap: the drift the clock allows
        // grows while it follows nothing, and after hours of quiet it
        // takes the reading two periods on within reach of frames that
        // keep to the device's pace.
        const qint64 latest = latestReading(clock, counted);
        const bool gap = latest - continued >= 2 * kPeriod && clock.now - continued > m_lowLate + WayMs;
        const bool afterAQuiet = latest - continued == kPeriod && afterAQuietInTheDoubt(clock, continued);
        // So may one that little back that came later than another queue
        // holds a frame, where the doubt began while the take-up was open,
        // its frames having pulled the anchor ahead beyond the way (the
        // frame taken up waited, and the guess may lag still), and a quiet
        // bus of two periods less that little puts it ahead of the guess by
        // less than half a period: it reads a period on, as a stamp a little
        // further back does, and the frames after it, keeping the pace there
        // or catching up, move it with them. Sent a period earlier and held
        // a period, the bus quiet a period after it, it then stands a period
        // late, as any frame held a period with nothing behind it may. Not
        // where the doubt's frames came faster than their device sent them:
        // the link was letting a backlog go, and a frame stamped a little
        // back of their latest that comes later may have waited behind
        // them, held a little longer, and stand as read: a period on, the
        // frames after it, catching up as theirs did, would leave it a
        // period late. Nor where the doubt's latest frames came at once (a
        // backlog let go in a moment, the fastest drain): a frame of another
        // queue held behind them, longer, comes with a backlog of its own,
        // whose frames, at once too, show no pace to move it back. Nor where
        // frames came after the doubt's latest and were taken for another
        // queue's, and wait with it: they may have been the device's, sent a
        // period on as this one was, and reading this one a period on would
        // leave them a period off it. It waits with them.
        const bool doubtDrained = runDrained() || m_atOnceMono == m_doubtMono;
        const bool backLongAfter = continued < m_refTime && latest - continued == kPeriod
                                   && arrivalMs - m_doubtMono > kEarlyInDoubtMs && takeUpGuessLags() && !doubtDrained
                                   && m_earlyInDoubtMono <= m_doubtMono
                                   && standsAheadOfTheGuess(arrivalMs, clock, continued + 2 * kPeriod);
        if (continued < m_refTime
            && (!(gap || afterAQuiet || backLongAfter) || arrivalMs - m_doubtMono <= kEarlyInDoubtMs)) {
            m_earlyInDoubtMono = arrivalMs;
            return earlyFrame(hwTime, continued);
        }
        if (gap)
            return enterDoubt(arrivalMs, clock, hwTime, latest);
        if (afterAQuiet)
            return enterDoubt(arrivalMs, clock, hwTime, latest);
        const qint64 read = backLongAfter ? latest : continued;
        // Less late than the doubt's frames by half a period or more, its
        // reading a period on on the clock: it came after a gap of its own
        // (a quiet bus of about a period behind frames that waited), and
        // the doubt's frames, with none of theirs after them, cannot take
        // its shift: they go on told where they were taken.
        if (!m_doubtLead && latest - read == kPeriod
            && m_lowLate - (clock.now - read) >= kOneReadingMs)
            return enterDoubt(arrivalMs, clock, hwTime, latest);
        if (promptAfterAQuietOfItsOwn(clock, read, latest)) {
            if (latest != read)
                return enterDoubt(arrivalMs, clock, hwTime, latest);
            // A period on it leads a clock a take-up guessed: its own
            // frames tell whether it stands there, as in a doubt of the lead.
            // Not after a doubt given up where a later frame met the guess
            // and the take-up's frames had not pulled it ahead as the doubt
            // began: the guess stood, no frame of the doubt waits for the
            // lead, and the doubt reads this one as any frame of its own.
            // Where its frames came onto the guess a period on, one that far
            // ahead of them is a leap, a restart nobody told of; where they
            // still caught up, it continues them as read.
            if (m_doubtGivenUp && m_takeUpMet && !takeUpGuessLags())
                return continueCounter(arrivalMs, clock, hwTime, read);
            leaveDoubtUndecided();
            settleDoubt(0);
            doubtTheLead(arrivalMs, hwTime, read, clock.now - read);
            accept(hwTime, read);
            return read;
        }
        // Stamped back of the doubt's latest further than another queue's
        // frame lies, and later than another queue holds one, it reads a
        // period on: the bus went quiet about a period after that latest.
        // Frames since taken for another queue's, stamped a little back of
        // it, may have come after that quiet too, the device's, a period on
        // with this one; or they were another queue's, as taken. No shift
        // of the doubt places both: its frames go on told where they were
        // taken, and this one's own frames decide it anew.
        if (continued - m_refTime >= kPeriod / 2 && arrivalMs - m_doubtMono > kEarlyInDoubtMs
            && m_earlyInDoubtMono > m_doubtMono)
            leaveDoubtUndecided();
        return continueCounter(arrivalMs, clock, hwTime, read);
    }
    const qint64 latest = latestReading(clock, counted);
    // How late the doubt's frames came as read: while they ran ahead of the
    // clock a period back (an older backlog), their run counts from there,
    // a period later.
    const qint64 doubtLowLate = m_olderBacklog ? m_lowLate - kPeriod : m_lowLate;
    if (m_reading == Reading::MayBeAPeriodAhead && m_doubtGivenUp && !m_takeUpMet && continued == latest
        && clock.now - latest > doubtLowLate + WayMs && mayLeadTheClock(clock, latest)) {
        // No frame of the doubt waits, and its clock is a take-up's guess
        // that no later frame met: a frame that reads as held up again
        // behind the doubt's frames may as well have come promptly after a
        // quiet bus of about a period and stand a period on, ahead of the
        // guess by as long as the frame taken up waited and the device
        // drifted over the quiet before.
        m_periodOnAfterGiveUp = true;
    }

    if (continued < latest)
        return enterDoubt(arrivalMs, clock, hwTime, latest);
    if (continued > latest) {
        // Ahead of the clock beyond the way: the frame taken up waited, and
        // this one with it, or came after a quiet bus of about a period.
        if (inTakeUp() && continued - clock.now < kOneReadingMs)
            return continueCounter(arrivalMs, clock, hwTime, continued);
        // The stamp went back further than another queue's frames can be.
        // In a doubt taken on the clock, the frame is a step of the device
        // after the one before, as a backlog a period older brings it,
        // however far apart its bus sends.
        const qint64 periodBack = m_refTime - kPeriod;
        // Frames read on at such a doubt's reading run ahead of it two
        // periods back once they were held that much less.
        const qint64 olderBack = m_olderBacklog ? periodBack - kPeriod : periodBack;
        // So do frames that run ahead of a clock a take-up guessed, which
        // may lag the device by up to half a period: as read, or a
        // backlog a period older, the pace they keep tells.
        // Not where the doubt's frames came on the clock for a second at
        // the device's pace and this one leaps ahead of them beyond the
        // way: as read, they would have confirmed the guess, as a
        // take-up's frames do, and a backlog brings the frames between.
        // Nor where they did so before a hold-up whose frames still catch
        // up behind the clock: the second they showed stands, and this one
        // leaps ahead of the clock they confirmed from behind it.
        const bool keptToTheClock =
            m_reading == Reading::MayBeAPeriodAhead && !m_olderBacklog
            && (m_doubtKeptTheClock || m_stampedMono - keptThePaceSince() >= kTakenUpSettleMs)
            && (m_lowLate <= clock.margin || m_doubtKeptTheClock)
            && m_lowLate - (clock.now - continued) > clock.margin;
        const bool mayLead = m_clockGuessed && continued - clock.now < kOneReadingMs && !keptToTheClock;
        // Once taken, an older backlog goes on however far its frames, read
        // on, run ahead of the guess while they drain: a period back they
        // may still catch up, and only where they stand there tells one
        // period from two. A frame that the stamps put after a quiet bus
        // is no longer theirs for sure: ahead of a guess that a later frame
        // met since the take-up, it is as likely a restart nobody told of,
        // and it shows the backlog, as such a frame after any doubt does.
        const bool olderBacklogDrains = m_olderBacklog && continued - m_refTime < kStayMs;
        const bool pastTheOlderBacklog = m_olderBacklog && !olderBacklogDrains && m_takeUpMet;
        if (m_reading == Reading::MayBeAPeriodAhead
            && (m_doubtAhead || (mayLead && !pastTheOlderBacklog) || olderBacklogDrains)
            && latest >= olderBack - kEarlyMs
            && (m_olderBacklog || latest - periodBack <= kStayMs))
            return followOlderBacklog(arrivalMs, clock, hwTime, continued);
        if (m_reading == Reading::Prompt
            && (drainsOnAfterTheQuiet(arrivalMs, clock, continued) || creepsOnPastTheAnchor(arrivalMs, continued)))
            return runAheadOfTheGuess(arrivalMs, hwTime, continued);
        if (m_reading == Reading::MayBeAPeriodAhead && m_olderBacklog
            && standsAheadOfTheGuess(arrivalMs, clock, continued - kPeriod)) {
            // Frames read on at the doubt's reading while they ran ahead of
            // it a period back, and this one, though the stamps put it after
            // a quiet bus, continues them there ahead of a clock a take-up
            // guessed, by less than half a period: a restart nobody told of
            // is no likelier than the counter going on. Yet standing there
            // only holds where the frame taken up waited as long; where it
            // came promptly, the frames were held two periods less than
            // read, and this one stands two periods back, behind the clock.
            // One frame cannot tell which: it goes on with the backlog,
            // provisional at the doubt's reading, and the frames after it
            // decide as the backlog's own would (running ahead of the guess
            // a period back by half a period or more, or keeping the pace
            // there). Where two periods back of the doubt would stand
            // before the frame that came before it, only the wait is left:
            // this one stands as read a period back.
            if (m_doubtFirstTime - 2 * kPeriod >= m_beforeDoubtTime - kEarlyMs)
                return followOlderBacklog(arrivalMs, clock, hwTime, continued);
            const qint64 time = runAheadOfTheGuess(arrivalMs, hwTime, continued - kPeriod);
            m_olderBacklog = false;
            m_doubtShiftMs = -kPeriod;
            return time;
        }
        if (m_reading != Reading::MayBeAPeriodAhead || latest < periodBack - kEarlyMs) {
            if (mayDrainPastTheSettle(arrivalMs, clock, continued))
                return doubtRestartOrDrain(arrivalMs, clock, hwTime, continued);
            return restartCounter(arrivalMs, hwTime);
        }
        if (m_doubtGivenUp && mayLead && (!m_takeUpMet || takeUpDrained()) && continued - m_refTime > kStayMs) {
            // No frame of the doubt waits for the backlog this would show,
            // and a clock a take-up guessed, with no later frame on it (or
            // one that still lagged, or still drained, as the doubt began),
            // may lag the device: a frame further after the doubt's latest
            // than a backlog's bus keeps quiet for may have come after a
            // quiet bus (of about a period, or a few seconds behind frames
            // that waited) and stand as read, ahead of the guess (the frame
            // taken up waited), or a period back, the first of a backlog.
            // The frames after it tell, as in a doubt of the lead.
            m_doubtShiftMs = 0;
            doubtTheLead(arrivalMs, hwTime, latest, clock.now - latest);
            accept(hwTime, latest);
            return latest;
        }
        const bool doubtDrained = runDrained();
        if (mayLead && doubtDrained && !m_takeUpMet && !m_doubtGivenUp && latest - periodBack > kStayMs) {
            // Further after the doubt's latest than a backlog's bus keeps
            // quiet for, ahead of a clock a take-up guessed that no later
            // frame met, where the doubt's frames came faster than their
            // device sent them: they waited, whichever period they stand
            // in, and standing near the guess they confirmed nothing of
            // it. They were the backlog, a period back, and the bus went
            // quiet after them while they waited; this frame may stand as
            // read, ahead of the guess by as long as the frame taken up
            // waited, or a period back as they do. Its frames tell, as in
            // a doubt of the lead: taken a period back, they stand a
            // period on where they keep to the device's pace there, as
            // read only where they reach the clock. A doubt whose frames
            // came on the guess without catching up may have shown it
            // right: a frame that far ahead of them is as likely a restart
            // nobody told of, and shows the backlog as before.
            settleDoubt(-kPeriod);
            doubtTheLead(arrivalMs, hwTime, latest, clock.now - latest);
            m_doubtFar = true;
            accept(hwTime, latest);
            return latest;
        }
        // The backlog shows: the frames since the doubt belong a period
        // back, and this one continues them there. So would the first
        // frame of a counter restarted unseen, its stamp anywhere: the
        // doubt's frames wait on until the frames from this one, taken as
        // read, tell which it was. A backlog catches up; a restarted
        // counter keeps to the device's pace and leaves them where they
        // were taken.
        m_doubtShiftMs = -kPeriod;
        m_refTime = periodBack;
        m_reading = Reading::Prompt;
        m_backlogShown = !m_doubtGivenUp;
        m_doubtLate = clock.now - latest;
        m_shownOnClockMs = qMax<qint64>(0, m_lowLate) + WayMs;
        // Further after the doubt's latest frame than a backlog's bus keeps
        // quiet for: a counter restarted unseen is as likely, whose own
        // frames may have waited and catch up a little as well.
        m_backlogFar = latest - periodBack > kStayMs;
    }
    // A stamp a little back that comes later than another queue holds a
    // frame, while a counter taken up is still a guess, waited about a
    // period as read, or came after a quiet bus of about a period and
    // stands a period on, ahead of the guess: a doubt like any frame that
    // waited there.
    const bool backAfterAQuiet = inTakeUp() && m_clockGuessed && arrivalMs - m_stampedMono > kEarlyInDoubtMs;
    // Nor is one long after frames of an older backlog read on ahead of the
    // clock another queue's: it shows where they belong, as a later stamp
    // on the clock would.
    const bool backAfterTheOlderBacklog =
        m_reading == Reading::MayBeAPeriodAhead && comesBehindTheOlderBacklog(arrivalMs, clock, latest);
    if (latest < m_refTime && !backAfterAQuiet && !backAfterTheOlderBacklog) {
        if (m_reading == Reading::TakenUp)
            earlyInTakeUp(arrivalMs);
        return earlyFrame(hwTime, latest);
    }
    return continueCounter(arrivalMs, clock, hwTime, latest);
}

// A frame of a doubt a period behind whose reading a period on stood ahead
// of a clock a take-up guessed (doubtTheLead), or that began while the
// take-up was open, that continues its frames ahead of that clock, by less
// than half a period: the frame taken up waited, and this one stands as
// read, as a frame that runs ahead of a take-up does. A period on it would
// stand further ahead still, so the doubt settles as read, and the clock
// moves on to the device.
qint64 FrameTimeLine::runAheadOfTheGuess(qint64 arrivalMs, quint16 hwTime, qint64 time)
{
    m_doubtShiftMs = 0;
    m_doubtLead = false;
    m_doubtFar = false;
    m_backToTakenUp = false;
    m_reading = Reading::TakenUp;
    placeClockAndAnchor(arrivalMs, time);
    countTakeUpFrom(arrivalMs);
    accept(hwTime, time);
    return time;
}

// Whether a frame read at time stands ahead of a clock a take-up guessed,
// beyond the drift, by less than half a period, both of the clock and of
// where the monotonic time put the take-up: as far as the frame taken up
// may have waited.
bool FrameTimeLine::standsAheadOfTheGuess(qint64 arrivalMs, const ClockAt &clock, qint64 time) const
{
    return m_clockGuessed && time > clock.reach && time - clock.now < kOneReadingMs
           && time - sinceTakenUp(arrivalMs) < kOneReadingMs;
}

qint64 FrameTimeLine::latestReading(const ClockAt &clock, qint64 counted) const
{
    // The latest time the stamp allows that is not ahead of the clock:
    // mostly the continued one, with no division for it.
    const qint64 limit = clock.reach - m_refTime;
    qint64 latestElapsed = counted;
    if (counted > limit || limit - counted >= kPeriod)
        latestElapsed = limit - floorMod(limit - counted, kPeriod);
    return m_refTime + latestElapsed;
}

// The stamp allows the frame on or near the clock and a period or more
// before: on the clock it is taken there (MayBeAPeriodAhead); behind it,
// or ahead beyond what the drift explains, a period back
// (MayBeAPeriodBehind), as the first frame of a backlog.
qint64 FrameTimeLine::enterDoubt(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 latest)
{
    // Frames that waited while a counter taken up was open: once they
    // catch up, its clock is still the guess it was. So is it after a
    // doubt a period behind whose frames waited while it was open (or
    // one of its lead): they had not come on its clock again. Frames of a
    // doubt taken on the clock may have shown the pace there.
    const bool takeUpOpen =
        inTakeUp() || (m_reading == Reading::MayBeAPeriodBehind && (m_backToTakenUp || m_doubtLead));
    const bool wasCatchingUp = m_reading == Reading::CatchingUp;
    // A gap again before the last doubt settled: its frames stay where
    // they were taken, and no frame of theirs can tell any more whether
    // that was right.
    if (inDoubt()) {
        leaveDoubtUndecided();
        settleDoubt(0);
    }
    else if (m_backlogShown)
        settleShownBacklog(m_doubtShiftMs);
    m_doubtGivenUp = false;
    m_doubtLead = false;
    m_doubtFar = false;
    m_olderBacklog = false;
    m_backToTakenUp = false;
    m_periodOnAfterGiveUp = false;
    const qint64 late = clock.now - latest;
    // Ahead of the clock as far as the device may stand ahead of it (the
    // drift, and what a frame that set it back left open) is on it.
    if (late >= WayMs - (clock.reach - clock.now) && late <= clock.margin) {
        m_reading = Reading::MayBeAPeriodAhead;
        // A backlog it shows catches up to the clock a take-up still open
        // guessed, as frames that waited behind it do.
        m_backToTakenUp = takeUpOpen;
        m_doubtAhead = late < -kTwoPeriodsNearMs;
        // Its frames came after this one's: two periods back of the doubt,
        // where a backlog held two periods less than read stands, lies
        // after it too.
        m_doubtFirstTime = latest;
        m_beforeDoubtTime = m_refTime;
        m_doubtBeganMono = arrivalMs;
        m_doubtKeptTheClock = false;
        m_doubtFramesKeptTheClock = false;
        m_olderBacklog = false;
        countPaceFrom(arrivalMs, late);
        accept(hwTime, latest);
        m_doubtStamp = hwTime;
        m_doubtTime = latest;
        m_doubtMono = arrivalMs;
        return latest;
    }
    // A period before the latest reading, which continues the latest stamp
    // (or lies more periods after it, of which the stamps tell nothing).
    const qint64 time = latest - kPeriod;
    m_reading = Reading::MayBeAPeriodBehind;
    m_backToTakenUp = takeUpOpen;
    m_doubtStepMs.reset();
    m_doubtBeganMono = arrivalMs;
    // Frames that wait on as late as the run they came in, one of another
    // queue among them, were not held up again: the pace they keep counts
    // on, or a drift that grows while no frame comes on the clock would
    // keep a counter restarted unseen from ever showing its pace. Not
    // after no frame came for as long as the pace takes to show: a frame
    // as late as the run may have waited as long again, behind a quiet bus.
    const bool runGoesOn = wasCatchingUp && arrivalMs - lastFrameMono() < kStayMs;
    if (!runGoesOn || clock.now - time > m_lowLate + kEarlyMs + kProgressMs)
        startRun(arrivalMs, clock.now - time);
    m_doubtStamp = hwTime;
    m_doubtTime = time;
    m_doubtMono = arrivalMs;
    if (time < m_refTime)
        return earlyFrame(hwTime, time);
    accept(hwTime, time);
    return time;
}

qint64 FrameTimeLine::continueCounter(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime,
                                      qint64 time)
{
    const qint64 late = clock.now - time;
    // While a shown backlog waits, on the clock is where the doubt's frames
    // stood: after a quiet bus the drift the clock allows may be far wider,
    // and a frame late within it is no backlog caught up.
    const qint64 margin = m_backlogShown ? qMin(clock.margin, m_shownOnClockMs) : clock.margin;
    switch (m_reading) {
    case Reading::NoCounter:
        break;
    case Reading::MayBeAPeriodBehind:
        if (m_doubtLead)
            return decideLead(arrivalMs, clock, hwTime, time);
        // Its frames stood on the clock a period on, or two (ahead of a
        // clock a take-up guessed by no more than it may lag, after a bus
        // quiet about two periods): no backlog, so only a leap from there
        // tells a restart.
        if (standsOnTheClockAPeriodOrTwoOn(clock)
            && (leapsAheadOfTheDoubt(arrivalMs, clock, time) || leapsPastTheirDrainAfterAQuiet(arrivalMs, clock, time)))
            return restartCounter(arrivalMs, hwTime);
        countDoubtStep(time);
        // A step longer than a backlog's bus keeps quiet for, still behind
        // the clock: as likely a counter restarted unseen, its stamp
        // anywhere, whose own frames may catch up too. Only frames that
        // reach the clock tell it was a backlog.
        if (late > clock.margin && time - m_refTime > kStayMs)
            m_doubtFar = true;
        if (m_runMono == m_doubtBeganMono && heldUpBehindFramesAtOnce(arrivalMs, late))
            countPaceFrom(m_heldBehindMono, m_heldBehindLate);
        // A period later it would stand ahead of the clock: confirmed. A
        // clock a take-up guessed may lag the device by as long as the
        // frame taken up waited, up to half a period: frames read a period
        // on may run ahead of it by as much, so only frames that catch up
        // past that waited as read.
        if (late >= kPeriod - (m_clockGuessed ? kOneReadingMs : clock.margin)) {
            if (!keepsToThePace(arrivalMs, late))
                break;
            const qint64 onClock = time + kPeriod;
            if (qAbs(clock.now - onClock) <= clock.margin) {
                m_reading = Reading::Prompt;
                m_doubtShiftMs = kPeriod;
                followClock(arrivalMs, clock, onClock);
                accept(hwTime, onClock);
                return onClock;
            }
            if (mayLeadTheClock(clock, time)) {
                // Ahead of the guess: the frame taken up waited, and the
                // clock moves on to the device.
                m_reading = Reading::Prompt;
                m_doubtShiftMs = kPeriod;
                m_clockGuessed = false;
                placeClockAndAnchor(arrivalMs, onClock);
                accept(hwTime, onClock);
                return onClock;
            }
            // A clock a take-up guessed may lag the device by as long as
            // the frame taken up waited: frames that keep to the pace
            // after a quiet bus of about two periods stand a period
            // further on, ahead of it by less than half a period.
            if (!mayLeadTheClock(clock, onClock))
                return restartCounter(arrivalMs, hwTime);
            m_reading = Reading::Prompt;
            m_doubtShiftMs = 2 * kPeriod;
            m_clockGuessed = false;
            placeClockAndAnchor(arrivalMs, onClock + kPeriod);
            accept(hwTime, onClock + kPeriod);
            return onClock + kPeriod;
        }
        // Reaching the clock means within its crystal margin: after hours
        // of quiet a backlog that caught up keeps the pace that far behind,
        // while the drift allowed is twice as wide, and a restart's frames
        // may land anywhere in it.
        if (m_doubtFar && late > clock.crystalMargin()) {
            if (keepsToThePace(arrivalMs, late))
                return restartCounter(arrivalMs, hwTime);
            break;
        }
        m_reading = Reading::CatchingUp;
        Q_FALLTHROUGH();
    case Reading::CatchingUp:
        if (m_backlogShown && late > m_lowLate + WayMs)
            m_doubtLate = late; // held up again: the catching up counts from here
        if (late > m_lowLate + WayMs && mayLeadTheClock(clock, time)) {
            // Held up again, as read, or the bus was quiet about a period
            // and the frame came promptly, a period on, ahead of a clock
            // that only the take-up set.
            doubtTheLead(arrivalMs, hwTime, time, late);
            break;
        }
        if (late <= margin) {
            onTheClockAgain(arrivalMs, clock, time);
        } else if (heldUpBehindFramesAtOnce(arrivalMs, late)) {
            countPaceFrom(m_heldBehindMono, m_heldBehindLate);
        } else if (keepsToThePace(arrivalMs, late)) {
            // Behind where a shown backlog's frames stood, yet on the clock
            // by the drift a quiet bus allows, keeping to the device's pace:
            // they came promptly after the backlog, and the device drifted.
            if (!m_backlogShown || late > clock.margin)
                return restartCounter(arrivalMs, hwTime);
            onTheClockAgain(arrivalMs, clock, time);
            settleShownBacklog(m_doubtShiftMs);
        }
        // On the clock again (back to a take-up whose clock is a guess,
        // too), the backlog shown has caught up.
        if (m_backlogShown
            && (m_reading == Reading::Prompt || m_reading == Reading::TakenUp
                || (!m_backlogFar && m_lowLate <= m_doubtLate - WayMs)))
            settleShownBacklog(m_doubtShiftMs);
        break;
    case Reading::TakenUp:
    case Reading::Prompt:
        if (late > clock.margin && m_reading == Reading::TakenUp
            && time + kPeriod >= clock.now - clock.margin
            && time + kPeriod - clock.now < kOneReadingMs) {
            // The clock of a counter taken up is a guess, behind the
            // device by as long as the frame taken up waited: this frame
            // waited too, or came promptly after a quiet bus of about a
            // period and stands a period on, ahead of the clock. Frames
            // that came at once, in one burst, show no wait, yet the one
            // taken up may have waited. Half a period ahead or more, the
            // reading a period on would have it wait longer than the
            // stamps can place: not taken.
            doubtTheLead(arrivalMs, hwTime, time, late);
        } else if (late > margin) {
            m_backToTakenUp = m_reading == Reading::TakenUp || (m_backlogShown && m_backToTakenUp);
            m_reading = Reading::CatchingUp;
            startRun(arrivalMs, late);
            if (time < m_refTime && m_refTime - time <= kEarlyMs) {
                m_stampedBackRunMono = arrivalMs;
                m_stampedBackMs = m_refTime - time;
            }
        } else if (m_reading == Reading::TakenUp) {
            followTakenUp(arrivalMs, clock, time);
        } else {
            followClock(arrivalMs, clock, time);
        }
        break;
    case Reading::MayBeAPeriodAhead: {
        const bool behindTheOlderBacklog = comesBehindTheOlderBacklog(arrivalMs, clock, time);
        if (behindTheOlderBacklog && !m_doubtGivenUp) {
            // Its frames, read on, ran ahead of the clock (as a take-up's
            // guess or the drift of a long quiet bus let them), and this
            // later one comes on it: as read, they stood further ahead of
            // where it puts the device than the way allows, sent after they
            // came, unless it waited longer than they did by more than the
            // way. They were a backlog a period older, drained at once, as
            // a give-up takes them. Whether this one came promptly or
            // waited a period as well, only the frames after it tell: it
            // goes on in the doubt.
            tellSettled(-kPeriod);
        }
        // Frames that came on the clock for a second showed it, also once
        // a hold-up after them starts the pace anew.
        if (m_stampedMono - keptThePaceSince() >= kTakenUpSettleMs && m_lowLate <= clock.margin)
            m_doubtKeptTheClock = true;
        if (m_pacedMono - keptThePaceSince() >= kTakenUpSettleMs && m_lowLate <= clock.margin)
            m_doubtFramesKeptTheClock = true;
        if (keepsToThePace(arrivalMs, late)) {
            if (late > clock.margin && m_periodOnAfterGiveUp && mayLeadTheClock(clock, time)) {
                // They came promptly after a quiet bus of about a period:
                // the device stands a period on, ahead of the guess, and
                // the clock moves on to it.
                m_reading = Reading::Prompt;
                m_doubtShiftMs = kPeriod;
                m_clockGuessed = false;
                placeClockAndAnchor(arrivalMs, time + kPeriod);
                accept(hwTime, time + kPeriod);
                return time + kPeriod;
            }
            if (late > clock.margin)
                return restartCounter(arrivalMs, hwTime);
            m_reading = Reading::Prompt;
            followClock(arrivalMs, clock, time);
            // They came promptly, however far the drift of a quiet bus set
            // the clock back for them: the device stands where they put
            // it, not further ahead, and the frames confirmed that clock
            // (a restart nobody told of that landed within the drift): the
            // hours of a quiet bus count from here, and a drain that comes
            // back onto it later was set back by nothing.
            m_mayBeAhead = false;
            dateTheCrystal(m_clockMono, m_clockTime, true);
        }
        if (behindTheOlderBacklog && m_reading == Reading::MayBeAPeriodAhead) {
            // It is the doubt's first frame now, also where its stamp lies
            // a little back of the backlog's last (the bus went quiet about
            // a period after it): none after it shows where those stood.
            m_doubtStamp = hwTime;
            m_doubtTime = time;
            m_doubtMono = arrivalMs;
        }
        break;
    }
    }
    accept(hwTime, time);
    return time;
}

// Since when the frames of a doubt taken on the clock have kept to the
// device's pace: since the mark, or since the run's first frame where the
// least lateness came down from it by no more than another queue's frame
// lies back. That first frame, after a quiet bus, may be such a frame, and
// the step down to the device's next is no catching up.
qint64 FrameTimeLine::keptThePaceSince() const
{
    return m_runLate - m_lowLate <= kEarlyMs ? m_runMono : m_markMono;
}

// Whether a frame of a doubt a period behind, read at time, came after a
// quiet bus of about a period instead: held up again as read, a period on
// on the clock or less than half a period behind it, while the doubt's
// frames a period on stood ahead of the clock by more than its crystal
// margin (as only a clock a take-up guessed allows): the drift allowed is
// twice as wide, and a frame of another queue held a period less a little
// lands within it. Read a period on with it, they would have come before
// the device sent them, were the clock right; the
// link brought the quiet in a moment. But the guess may lag as far as the
// frame taken up waited, and they may stand a period on after all: the
// frame ends their doubt without deciding it, and they go on told where
// they were taken.
bool FrameTimeLine::afterAQuietInTheDoubt(const ClockAt &clock, qint64 time) const
{
    const qint64 late = clock.now - time;
    return m_reading == Reading::MayBeAPeriodBehind && late >= kPeriod - clock.margin
           && late - kPeriod < kOneReadingMs && late > m_lowLate + WayMs
           && kPeriod - m_lowLate > clock.crystalMargin();
}

// Whether a frame of a doubt a period behind came promptly after a quiet
// bus of its own: a period on it stands on the clock (or ahead of a clock
// a take-up guessed, by less than half a period), less late than the
// doubt's frames beyond the way and the drift, by a step of the device
// longer than any of theirs by as much. The doubt's frames waited either
// way: a period longer than that lead, the bus quiet a period longer than
// the step; or the lead alone, the bus quiet the step alone. Both put
// every stamp and arrival where they are, so the shift this frame's own
// frames show is not theirs.
bool FrameTimeLine::promptAfterAQuietOfItsOwn(const ClockAt &clock, qint64 continued, qint64 latest) const
{
    // A single frame shows no step of the device: on a slow bus the next
    // is a step of the pace away, and leads it by as much.
    if (m_doubtLead || !m_doubtStepMs)
        return false;
    const qint64 onClock = continued + kPeriod;
    const bool onTheClockAPeriodOn =
        latest == onClock ? clock.now - onClock <= clock.margin : mayLeadTheClock(clock, continued);
    const qint64 step = continued - m_refTime;
    return onTheClockAPeriodOn && m_lowLate - (clock.now - continued) > clock.margin
           && step - *m_doubtStepMs > clock.margin;
}

// Whether a frame of a doubt taken on the clock, read at time, comes after
// frames of an older backlog that stood ahead of where it puts the device
// (doubtStoodAheadOf): a later stamp on the clock, or one a little back
// that comes later than another queue holds a frame (the bus went quiet
// about a period after the backlog's last frame), on the clock or behind
// it: the link may still be draining when the bus wakes, and such a frame
// is no frame of another queue however late it comes.
bool FrameTimeLine::comesBehindTheOlderBacklog(qint64 arrivalMs, const ClockAt &clock, qint64 time) const
{
    const qint64 late = clock.now - time;
    const bool laterStampOnTheClock = time > m_doubtTime && late <= clock.margin;
    const bool backLongAfter =
        time <= m_doubtTime && arrivalMs - m_doubtMono > kEarlyInDoubtMs && late >= -clock.margin;
    return m_olderBacklog && (laterStampOnTheClock || backLongAfter) && doubtStoodAheadOf(arrivalMs, time);
}

// Whether the doubt's latest frame, as read, stood ahead of where a frame
// that came promptly at time puts the device when that one came, by more
// than the way and the drift since.
bool FrameTimeLine::doubtStoodAheadOf(qint64 arrivalMs, qint64 time) const
{
    const qint64 since = arrivalMs - m_doubtMono;
    return m_doubtTime - (time - since) > WayMs + since / DriftDivisor;
}

// Whether the frames of a doubt a period behind, at their least
// lateness, stood on the clock a period on, or two periods on: on it, or
// ahead of a clock a take-up guessed by less than half a period (the
// frame taken up waited, and the bus was quiet about two periods).
bool FrameTimeLine::standsOnTheClockAPeriodOrTwoOn(const ClockAt &clock) const
{
    if (qAbs(kPeriod - m_lowLate) <= clock.margin)
        return true;
    const qint64 aheadTwoOn = 2 * kPeriod - m_lowLate;
    return aheadTwoOn >= -clock.margin
           && (aheadTwoOn <= clock.margin || (m_clockGuessed && aheadTwoOn < kOneReadingMs));
}

// Whether a frame of a doubt leaps ahead of the doubt's frames, which
// kept to the device's pace for a second since the doubt began (a pace
// kept before it shows nothing of where its frames stand): it comes less
// late than they did, beyond the way and the drift, by a step of the
// device longer than any of theirs by as much. A backlog that drains
// brings the frames between, and a period on it would stand that much
// ahead of frames that came promptly. A restart nobody told of; the
// doubt's frames showed their pace too briefly to tell, and go on told.
bool FrameTimeLine::leapsAheadOfTheDoubt(qint64 arrivalMs, const ClockAt &clock, qint64 time) const
{
    const qint64 late = clock.now - time;
    const qint64 step = time - m_refTime;
    return m_doubtStepMs && m_doubtMono - qMax(m_markMono, m_doubtBeganMono) >= kTakenUpSettleMs
           && arrivalMs - m_doubtMono < kStayMs && m_lowLate - late > clock.margin
           && step - *m_doubtStepMs > clock.margin;
}

// Whether a frame after a quiet bus (no frame of the doubt for kStayMs or
// more) leaps ahead of the doubt's frames as above, beyond the way and the
// drift by more than a drain that passed for their pace could have worked
// off since. Such a drain came nearer by less than a step of progress over
// the time they kept the pace, and works off no faster through the quiet:
// a frame of their counter after it comes less late than they by no more
// than that rate brings over the time since. A longer leap would have them
// wait that much longer while they kept the pace, as no program that works
// off a backlog does: a restart nobody told of.
bool FrameTimeLine::leapsPastTheirDrainAfterAQuiet(qint64 arrivalMs, const ClockAt &clock, qint64 time) const
{
    const qint64 keptSince = qMax(m_markMono, m_doubtBeganMono);
    const qint64 keptMs = m_doubtMono - keptSince;
    const qint64 leapMs = m_lowLate - (clock.now - time) - clock.margin;
    return m_doubtStepMs && keptMs >= kTakenUpSettleMs && arrivalMs - m_doubtMono >= kStayMs
           && time - m_refTime - *m_doubtStepMs > clock.margin && leapMs > 0
           && leapMs * keptMs > kProgressMs * (arrivalMs - keptSince);
}

// Every frame of the run so far came in the ms it began, at once (three or
// more, or a burst stamped alike; a drain at once): they show no pace. A
// single frame shows none either, but it may be the first of a restart
// nobody told of, stamped a little off the device's next, which must show
// its pace within ten seconds of it; so may one with another queue's frame
// that came in its ms. The first frame after them later than they by more
// than a step of progress, though within the way, was held up a little
// again behind them, or is another queue's, stamped back, and the device's
// next comes back to their lateness. A frame after it later than they by
// as much tells the first: the frames after them were held up a little
// again, and the pace counts from the first one's lateness. Counted from
// theirs, a drain at the least pace shows too little progress in the ten
// seconds it is given, and its frames read as keeping the pace: a restart
// nobody told of, or a period on. Counted from another queue's frame, the
// device's next reads as a step of progress, and a restart nobody told of
// shows its pace only ten seconds after that. Beyond the way a frame is a
// hold-up of its own, told.
bool FrameTimeLine::heldUpBehindFramesAtOnce(qint64 arrivalMs, qint64 late)
{
    if (late <= m_lowLate + kProgressMs || late > m_lowLate + WayMs || m_atOnceMono != m_runMono)
        return false;
    if (arrivalMs > m_runMono && lastFrameMono() == m_runMono) {
        m_heldBehindMono = arrivalMs;
        m_heldBehindLate = late;
        return false;
    }
    return m_heldBehindMono > m_runMono && arrivalMs > m_heldBehindMono && lastFrameMono() == m_heldBehindMono;
}

// The longest step of the device in the doubt: a burst stamped in one ms
// among the steps of a slow bus shows no pace that a leap could be told
// from.
void FrameTimeLine::countDoubtStep(qint64 time)
{
    const qint64 step = time - m_refTime;
    m_doubtStepMs = m_doubtStepMs ? qMax(*m_doubtStepMs, step) : step;
}

// A doubt taken ahead of the clock by more than the way, as only the drift
// of a long quiet bus allows: its frames may be a backlog a period older,
// or two (held less than two periods). Its frames and the ones since are
// read on as the doubt took them, and wait for one shift: frames whose
// reading a period back runs ahead of the clock were held two periods
// less than read; frames that keep to the device's pace there came
// promptly, a period back (on the clock) or after a restart nobody told.
qint64 FrameTimeLine::followOlderBacklog(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime,
                                         qint64 continued)
{
    const qint64 periodBack = continued - kPeriod;
    const qint64 late = clock.now - periodBack;
    if (!m_olderBacklog) {
        m_olderBacklog = true;
        startRun(arrivalMs, late);
    } else if (periodBack > clock.reach && !(m_clockGuessed && periodBack - clock.now < kOneReadingMs)) {
        m_olderBacklog = false;
        m_doubtShiftMs = -2 * kPeriod;
        m_reading = Reading::Prompt;
        return continueCounter(arrivalMs, clock, hwTime, periodBack - kPeriod);
    } else if (keepsToThePace(arrivalMs, late)) {
        // As read, ahead of a clock the take-up guessed: the frame taken
        // up waited, and the clock moves on to the device. Not where the
        // doubt's frames came on that clock for a second at the device's
        // pace: as read they confirmed it, as a take-up's frames do (on a
        // guess that lags they would each have waited as long as the frame
        // taken up), and frames that keep the pace ahead of it beyond the
        // way stand a period back, on the clock, or are a restart nobody
        // told of. A second that only a hold-up after a few of them made,
        // which drained ahead of the guess, confirmed nothing.
        if (m_clockGuessed && !m_doubtFramesKeptTheClock && continued - clock.now < kOneReadingMs) {
            m_olderBacklog = false;
            m_doubtShiftMs = 0;
            m_reading = Reading::Prompt;
            m_clockGuessed = false;
            placeClockAndAnchor(arrivalMs, continued);
            accept(hwTime, continued);
            return continued;
        }
        // The doubt stood ahead of the clock: frames a period back that
        // came promptly stand no further behind it than the way and what
        // the device drifted over the quiet before (its stamps lag the
        // PC's clock by that much after hours of a slow device).
        if (late > WayMs + clock.drift)
            return restartCounter(arrivalMs, hwTime);
        m_olderBacklog = false;
        m_doubtShiftMs = -kPeriod;
        m_reading = Reading::Prompt;
        if (m_clockGuessed && periodBack > clock.now) {
            // Ahead of a clock a take-up guessed: the frame taken up
            // waited, and the clock moves on to the device, as it does
            // for frames that keep the pace as read.
            m_clockGuessed = false;
            placeClockAndAnchor(arrivalMs, periodBack);
        } else {
            followClock(arrivalMs, clock, periodBack);
        }
        accept(hwTime, periodBack);
        return periodBack;
    }
    accept(hwTime, continued);
    return continued;
}

// Whether a frame's reading a period on may stand ahead of the clock, by
// less than half a period: the clock is a take-up's guess that no frame on
// it confirmed since.
bool FrameTimeLine::mayLeadTheClock(const ClockAt &clock, qint64 time) const
{
    return m_clockGuessed && time + kPeriod >= clock.now - clock.margin
           && time + kPeriod - clock.now < kOneReadingMs;
}

void FrameTimeLine::doubtTheLead(qint64 arrivalMs, quint16 hwTime, qint64 time, qint64 late)
{
    if (m_backlogShown)
        settleShownBacklog(m_doubtShiftMs);
    m_reading = Reading::MayBeAPeriodBehind;
    m_doubtGivenUp = false;
    m_doubtLead = true;
    m_doubtFar = false;
    m_doubtStepMs.reset();
    // An older backlog was the doubt's before: its shift is none of this one's.
    m_olderBacklog = false;
    startRun(arrivalMs, late);
    m_doubtLate = late;
    m_doubtStamp = hwTime;
    m_doubtTime = time;
    m_doubtMono = arrivalMs;
    m_doubtBeganMono = arrivalMs;
}

qint64 FrameTimeLine::decideLead(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime, qint64 time)
{
    const qint64 late = clock.now - time;
    if (leapsAheadOfTheDoubt(arrivalMs, clock, time))
        return restartCounter(arrivalMs, hwTime);
    countDoubtStep(time);
    if (late > m_lowLate + WayMs) {
        // Held up again beyond the way: as read, or a period on, ahead of
        // the guess, after a quiet bus of about a period behind frames
        // that had waited. Should its frames keep to the device's pace a
        // period on, the doubt's frames before it, a period on as well,
        // would stand ahead of that pace by more than the way: sent after
        // they came. So they stand as read, unless this frame's own catch
        // up to them again first, which nothing tells yet: they go on
        // told where they were taken, and this frame begins a doubt of
        // its own.
        const bool far = late > WayMs && time - m_refTime > kStayMs;
        leaveDoubtUndecided();
        settleDoubt(0);
        doubtTheLead(arrivalMs, hwTime, time, late);
        m_doubtFar = far;
        accept(hwTime, time);
        return time;
    }
    // A step longer than a backlog's bus keeps quiet for, still behind the
    // clock: as likely a counter restarted unseen, whose frames land
    // anywhere. Only frames that reach the clock tell it was a backlog.
    if (late > WayMs && time - m_refTime > kStayMs)
        m_doubtFar = true;
    // The doubt's frames came at once: the pace counts from the first frame
    // held up a little again behind them (heldUpBehindFramesAtOnce).
    if (m_runMono == m_doubtBeganMono && heldUpBehindFramesAtOnce(arrivalMs, late))
        countPaceFrom(m_heldBehindMono, m_heldBehindLate);
    const Pace pace = paceShown(arrivalMs, late);
    if (pace == Pace::NotYet) {
        // The frame shows neither: the doubt waits for the next.
        accept(hwTime, time);
        return time;
    }
    if (pace == Pace::NotKept) {
        // Frames that catch up were a backlog: they waited, as read, once
        // a period on they would stand further ahead of the clock than a
        // guess can lag. Less far, frames that waited a period on catch
        // up as well.
        if ((!m_doubtFar || late <= WayMs) && m_lowLate <= m_doubtLate - WayMs
            && m_lowLate < kPeriod - kOneReadingMs) {
            m_doubtLead = false;
            m_reading = Reading::CatchingUp;
            m_backToTakenUp = true;
            if (late <= clock.margin)
                onTheClockAgain(arrivalMs, clock, time);
        }
        accept(hwTime, time);
        return time;
    }
    // Frames that keep to the device's pace came promptly. A period on
    // they would stand half a period or more ahead of where the monotonic
    // time put the take-up: further than the frame taken up can have
    // waited, however far frames that ran ahead of it since pulled the
    // clock (after hours of quiet the drift lets them pull it far). They
    // stand as read, and the clock comes back to them, unless as read
    // they lag that line by more than the way and the drift: then no
    // reading is left but a restart nobody told of.
    if (time + kPeriod - sinceTakenUp(arrivalMs) >= kOneReadingMs) {
        const qint64 sinceTakeUp = arrivalMs - m_takeUpMono;
        if (time < m_takeUpTime + sinceTakeUp - sinceTakeUp / DriftDivisor - WayMs)
            return restartCounter(arrivalMs, hwTime);
        m_doubtLead = false;
        m_reading = Reading::Prompt;
        m_doubtShiftMs = 0;
        m_clockGuessed = false;
        placeClockAndAnchor(arrivalMs, time);
        accept(hwTime, time);
        return time;
    }
    // Otherwise the bus was quiet, and the device stands a period on,
    // where the clock moves to; after a quiet of about two periods, two,
    // ahead of the guess by less than half a period.
    qint64 shift = kPeriod;
    if (time + kPeriod < clock.now - clock.margin && mayLeadTheClock(clock, time + kPeriod))
        shift = 2 * kPeriod;
    const qint64 onClock = time + shift;
    if (onClock < clock.now - clock.margin || onClock - clock.now >= kOneReadingMs)
        return restartCounter(arrivalMs, hwTime);
    m_doubtLead = false;
    m_reading = Reading::Prompt;
    m_doubtShiftMs = shift;
    m_clockGuessed = false;
    placeClockAndAnchor(arrivalMs, onClock);
    accept(hwTime, onClock);
    return onClock;
}

void FrameTimeLine::onTheClockAgain(qint64 arrivalMs, const ClockAt &clock, qint64 time)
{
    if (!m_backToTakenUp) {
        m_reading = Reading::Prompt;
        followClock(arrivalMs, clock, time);
        return;
    }
    // Frames that waited while a counter taken up was still open caught up
    // with its clock, which is still a guess: the frames after them may
    // run ahead of it as the ones taken up did, and move it on. As at the
    // take-up, this frame is read as if it came promptly, and the frames
    // have come promptly for no time yet.
    m_backToTakenUp = false;
    m_reading = Reading::TakenUp;
    m_anchorMono = arrivalMs;
    m_anchorTime = time;
    countTakeUpFrom(arrivalMs);
    followClock(arrivalMs, clock, time);
}

qint64 FrameTimeLine::earlyFrame(quint16 hwTime, qint64 time)
{
    // Stamped before the latest frame: not a wrap, and not the new
    // reference, which stays the latest stamp.
    m_told |= EarlyStamp;
    m_earlyHwTime = hwTime;
    return time;
}
