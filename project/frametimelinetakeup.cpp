// How a counter taken up settles and when late frames keep to the
// device's pace: the take-up's anchor, the clock it moves, and the runs of
// lateness that tell a backlog from frames that came promptly.

#include "frametimeline.h"
#include "frametimeline_p.h"

using namespace TimeLineLimits;

qint64 FrameTimeLine::takeUpCounter(qint64 arrivalMs, quint16 hwTime)
{
    // On from where the device's time stands by the monotonic clock, so
    // that the line neither jumps nor goes back.
    const qint64 time = clockAt(arrivalMs).now;
    m_reading = Reading::TakenUp;
    m_refStamp = hwTime;
    m_refTime = time;
    placeClockAndAnchor(arrivalMs, time);
    countTakeUpFrom(arrivalMs);
    m_takeUpMono = arrivalMs;
    m_takeUpTime = time;
    m_settledDrainingMono = -1;
    m_stepToTime = -1;
    m_cappedMono = -1;
    m_settledOnAStepMono = -1;
    m_clockGuessed = true;
    m_takeUpMet = false;
    m_doubtLead = false;
    m_olderBacklog = false;
    m_backToTakenUp = false;
    return time;
}

qint64 FrameTimeLine::restartCounter(qint64 arrivalMs, quint16 hwTime)
{
    // Not a backlog after all: the frames of the doubt before it stay,
    // read on at its reading, a period back. Unless there they would
    // stand after they came: a device sends no frame after it came, and
    // they were a backlog after all, a period older.
    if (m_backlogShown)
        settleShownBacklog(doubtStandsAfterItCame(m_doubtTime) ? -kPeriod : 0);
    if (m_olderBacklog) {
        m_olderBacklog = false;
        m_doubtShiftMs = -kPeriod;
    }
    // Frames taken a period back of the latest reading, behind the clock
    // either way: only their own counter's frames could have told which,
    // and there will be none.
    if (m_reading == Reading::MayBeAPeriodBehind)
        leaveDoubtUndecided();
    m_told |= CounterRestarted;
    return takeUpCounter(arrivalMs, hwTime);
}

void FrameTimeLine::startRun(qint64 arrivalMs, qint64 late)
{
    if (late > WayMs) {
        m_told |= HeldUp;
        m_heldUpMs = late;
    }
    countPaceFrom(arrivalMs, late);
}

void FrameTimeLine::countPaceFrom(qint64 arrivalMs, qint64 late)
{
    m_lowLate = late;
    m_lowMono = arrivalMs;
    m_markMono = arrivalMs;
    m_markLate = late;
    m_runMono = arrivalMs;
    m_runLate = late;
    // A run counted anew is no longer the one a frame stamped back began,
    // even where it begins in the same ms.
    m_stampedBackRunMono = -1;
}

void FrameTimeLine::noteLowerLateness(qint64 arrivalMs, qint64 late)
{
    // Of the values the least lateness passed on its way down, only the
    // last kLowSteps can matter: it is never measured further back.
    const qint64 from = qMin(m_lowLate, late + kLowSteps);
    for (qint64 value = late; value < from; ++value)
        m_cameDownMono[size_t(value & (kLowSteps - 1))] = arrivalMs;
}

qint64 FrameTimeLine::nearTheLeastSince() const
{
    // When the least lateness first came within kProgressMs of where it
    // stands: the frames have not caught up by that much since. A run
    // that began nearer has been that near all along.
    static_assert(kLowSteps >= kProgressMs, "progress is measured within the steps kept");
    const qint64 near = m_lowLate + kProgressMs - 1;
    if (near >= m_runLate)
        return m_runMono;
    return qMax(m_runMono, m_cameDownMono[size_t(near & (kLowSteps - 1))]);
}

void FrameTimeLine::countTakeUpFrom(qint64 arrivalMs)
{
    m_pulledMono = arrivalMs;
    m_behindMono = -1;
    m_heldBehind = false;
    m_backOnTheLineMono = -1;
}

void FrameTimeLine::leaveDoubtUndecided()
{
    if (m_doubtGivenUp)
        return;
    m_told |= DoubtLeft;
    m_doubtGivenUp = true;
}

FrameTimeLine::Pace FrameTimeLine::paceShown(qint64 arrivalMs, qint64 late)
{
    // Whether the frame before this one read later than the least too.
    const bool laterBefore = m_pacedMono == lastFrameMono() && m_pacedLate > m_lowLate;
    m_pacedMono = arrivalMs;
    m_pacedLate = late;
    if (late > m_lowLate + WayMs) {
        // Held up again: the frames that waited this time come now.
        startRun(arrivalMs, late);
        return Pace::NotKept;
    }
    // The least is still that of the frame stamped back that began the
    // run: another queue's, sent after the frame before it, so it reads at
    // least as late as its stamp lay back of that one's. Another queue's
    // frame after it reads no more than kEarlyMs later than sent: beyond
    // what is left of that, and a longer way, a frame was held up again.
    const bool leastStampedBack = m_runMono == m_stampedBackRunMono && m_lowMono == m_runMono;
    const qint64 earlyLeft = leastStampedBack ? kEarlyMs - m_stampedBackMs : kEarlyMs;
    if (late > m_lowLate + earlyLeft + kProgressMs) {
        // Later than the least by more than another queue's frames or a
        // longer way explain, though within the way: held up a little
        // again, behind frames that came at once. These catch up from
        // their own lateness, not from that least: below a least of
        // another queue's frame a slow drain on a slow bus would show its
        // progress only after longer than the pace takes to show.
        countPaceFrom(arrivalMs, late);
        return Pace::NotKept;
    }
    if (arrivalMs - lastFrameMono() >= kStayMs
        || (inDoubt() && arrivalMs - m_doubtMono >= kStayMs)) {
        // No frame (of the doubt) came for as long as the pace takes to
        // show: the bus was quiet, or the program held up again, and a
        // frame as late as the ones before may have waited as long. The
        // pace counts from here.
        countPaceFrom(arrivalMs, late);
        return Pace::NotKept;
    }
    // When the least lateness came down before this frame: a frame of
    // another queue, or one with a longer way, reads up to kEarlyMs later
    // than it was sent, so the first frames of a run may show a step
    // down that is no catching up. Where this frame's own step is less
    // than kProgressMs, the frames had come that near its lateness since
    // the step before: the pace counts from there.
    qint64 nearSinceMono = arrivalMs;
    bool nearBefore = false;
    const qint64 lowBefore = m_lowLate;
    if (late < m_lowLate) {
        if (m_lowLate - late < kProgressMs) {
            nearSinceMono = m_lowMono;
            nearBefore = true;
        }
        noteLowerLateness(arrivalMs, late);
        m_lowLate = late;
        m_lowMono = arrivalMs;
    }
    if (m_lowLate <= m_markLate - kProgressMs) {
        // The mark counts from the frame it goes back to, at that frame's
        // lateness: counted from this one's, a drain at the least pace on
        // a slow bus would show half its progress in the time it is given.
        m_markMono = nearSinceMono;
        m_markLate = nearBefore ? lowBefore : m_lowLate;
        return Pace::NotKept;
    }
    // The marks count progress in steps of kProgressMs from where the run
    // began: the last step may land a little short of where a drain ends,
    // and the drift alone completes it seconds later. What counts is
    // whether the frames came that much nearer within the last kStayMs.
    const qint64 sinceMono = qMin(m_markMono, nearTheLeastSince());
    if (arrivalMs - sinceMono < kStayMs)
        return Pace::NotKept;
    // The first frame after the bus went quiet for a second, where the
    // frames before the quiet came within a second of each other, is all
    // the run shows of the quiet: another queue's frame, stamped back,
    // reads up to kEarlyMs later than it was sent and may hide a step of
    // progress the quiet brought. The device's next frame, as soon after
    // it as the bus's came, shows it. Two steps tell a busy bus: a slow
    // bus's frames may come in pairs, another queue's with the device's.
    // Only where the run has come nearer since it began, at half the
    // least pace of a drain at least, as the marks count: frames that
    // kept to the device's pace all along, but for the jitter of their
    // way, hide nothing, and the ten seconds stand.
    const bool cameNearer =
        m_lowLate < m_runLate && (m_runLate - m_lowLate) * kStayMs >= kProgressMs * (m_lowMono - m_runMono);
    const bool busyBeforeTheQuiet = qMax(m_stampedStepMs, m_stampedStepBeforeMs) < kTakenUpSettleMs;
    if (arrivalMs - lastFrameMono() >= kTakenUpSettleMs && busyBeforeTheQuiet
        && late - kEarlyMs <= m_lowLate - kProgressMs && cameNearer)
        return Pace::NotYet;
    // A frame later than the least may be another queue's, stamped up to
    // kEarlyMs back of the device's frames sent with it: it shows the ten
    // seconds over, not that those stopped catching up. On a slow bus two
    // of them in a row fill the last seconds of the ten; such a frame shows
    // the pace only where the frame before it came past them as well, or
    // read no later than the least: one such frame alone hides nothing the
    // frame before it did not show. Only where the run came nearer, as
    // above.
    if (late > m_lowLate && cameNearer && laterBefore && lastFrameMono() - sinceMono < kStayMs)
        return Pace::NotYet;
    return Pace::Kept;
}

void FrameTimeLine::accept(quint16 hwTime, qint64 time)
{
    m_refStamp = hwTime;
    m_refTime = time;
}

qint64 FrameTimeLine::anchorCap(qint64 arrivalMs) const
{
    // Ahead of the monotonic time since the line was taken up only by the
    // first frame's way and the drift.
    return anchorLine(arrivalMs) + WayMs;
}

void FrameTimeLine::dateTheCrystal(qint64 mono, qint64 time, bool sure)
{
    m_crystalMono = mono;
    m_crystalTime = time;
    m_crystalSure = sure;
    m_behindCrystalMono = -1;
}

void FrameTimeLine::placeClockAndAnchor(qint64 mono, qint64 time)
{
    m_mayBeAhead = false;
    m_clockMono = mono;
    m_clockTime = time;
    dateTheCrystal(mono, time, false);
    m_anchorMono = mono;
    m_anchorTime = time;
}

// Whether the doubt's latest frame, at time, would stand after it came by
// more than the way, by where the monotonic time puts the device since
// the take-up.
bool FrameTimeLine::doubtStandsAfterItCame(qint64 time) const
{
    return time > sinceTakenUp(m_doubtMono) + WayMs;
}

qint64 FrameTimeLine::sinceTakenUp(qint64 arrivalMs) const
{
    const qint64 since = qMax<qint64>(0, arrivalMs - m_takeUpMono);
    return m_takeUpTime + since + since / DriftDivisor;
}

bool FrameTimeLine::takeUpGuessLags() const
{
    return m_backToTakenUp && takeUpPulledOn() > WayMs;
}

bool FrameTimeLine::takeUpDrained() const
{
    return m_backToTakenUp && takeUpPulledOn() - kEarlyMs >= kProgressMs;
}

qint64 FrameTimeLine::anchorLine(qint64 arrivalMs) const
{
    const qint64 sinceAnchor = qMax<qint64>(0, arrivalMs - m_anchorMono);
    return m_anchorTime + sinceAnchor + sinceAnchor / DriftDivisor;
}

void FrameTimeLine::followTakenUp(qint64 arrivalMs, const ClockAt &clock, qint64 time)
{
    // A frame that came in the ms of the one taken up came with it at
    // once (a burst, a drain): had that one waited, so had it.
    if (time > m_takeUpTime && arrivalMs > m_takeUpMono)
        m_takeUpMet = true;
    // Frames that come with less delay than the one taken up, by more than
    // the drift explains, creep ahead of its anchor: they came faster than
    // the device sent them, and waited, the one taken up too. The anchor
    // moves on with them, however slowly they catch up. One ms says
    // nothing: the stamps and the clock both count whole ms.
    if (time > anchorLine(arrivalMs) + 1) {
        m_anchorMono = arrivalMs;
        m_anchorTime = time;
        countTakeUpFrom(arrivalMs);
    } else {
        // Frames behind the anchor that come nearer it by kProgressMs than
        // the furthest behind catch up too: they waited, held up again a
        // little after the one taken up, and will run ahead of it. The
        // second counts from the last such step. A frame less far behind
        // than another queue's may be one: the next shows no catching up.
        // Behind the anchor's line counts the drift on either side: a slow
        // device puts another queue's frames further behind by as much.
        const qint64 behind = anchorLine(arrivalMs) - time;
        // How far the drift on either side since the anchor leaves its line open.
        const qint64 lineOpenMs = 2 * (arrivalMs - m_anchorMono) / DriftDivisor;
        if (m_behindMono < 0) {
            m_behind = behind;
            m_behindMono = m_pulledMono;
        } else if (behind > m_behind) {
            m_behind = behind;
        } else if (behind <= m_behind - kProgressMs
                   && m_behind > kEarlyMs + lineOpenMs) {
            m_behind = behind;
            m_behindMono = arrivalMs;
            // Back on the anchor's line, where the drift since the anchor
            // leaves that line less open than a step of progress: the
            // frames held up again after the one taken up are through, and
            // the next that neither runs ahead nor comes nearer shows the
            // pace. Further from the anchor a frame still draining may lie
            // within the drift, and only the pace kept for as long as it
            // takes to show tells.
            if (lineOpenMs < kProgressMs && behind <= 1 + lineOpenMs) {
                m_heldBehind = false;
                // It stands where the frame taken up put the device, as a
                // frame that came promptly does: the first frame of the
                // second, not one before it. On a slow bus the next may be
                // the last before a restart nobody told of.
                m_backOnTheLineMono = arrivalMs;
            }
        }
        // A bus quiet for as long as the pace takes to show shows none:
        // the second counts from the frame after it.
        const qint64 before = m_stampedMono;
        if (arrivalMs - before >= kStayMs) {
            m_behind = behind;
            m_behindMono = arrivalMs;
            m_backOnTheLineMono = -1;
        }
        // Frames came for a second: this one and one before it since the
        // last that moved it or came nearer. A single frame on a slow bus
        // shows no pace: it may be another queue's, stamped a little back.
        // Frames further behind it than another queue's frames and the
        // drift on either side explain were held up again after it: they
        // keep it open as frames catching up do, until they run ahead of
        // it, come back on its line (see above) or show no catching up for
        // as long as the pace takes to show, however slowly they catch up.
        if (m_behind - lineOpenMs > kEarlyMs)
            m_heldBehind = true;
        // A frame stamped no later than the one before shows no step of
        // the device, however long after the pull; nor does one that came
        // more than twice as fast as the device stepped (a drain at once
        // after a short quiet, its first frames behind the anchor by no
        // more than another queue's). Two frames that came apart, not at
        // once, may be another queue's, the first stamped further back than
        // the second: their stamps step further than the device did by as
        // much as another queue's frame lies back.
        // Frames stamped in one ms (a burst) that come over several ms step
        // from the frame before the first of them, as that one did: a drain
        // at once brings them all in the ms it brings the first.
        qint64 stepFromMono = before;
        qint64 stepFromTime = m_refTime;
        if (time > m_refTime) {
            m_stepToTime = time;
            m_stepFromMono = before;
            m_stepFromTime = m_refTime;
        } else if (time == m_refTime && time == m_stepToTime) {
            stepFromMono = m_stepFromMono;
            stepFromTime = m_stepFromTime;
        }
        const qint64 arrivalStep = arrivalMs - stepFromMono;
        // The frame before came alone, a second or more after the one
        // before it, behind the anchor's line by no more than another
        // queue's frame lies back, and this one comes right after it back
        // on that line (where the drift leaves it less open than a step of
        // progress): the one before was another queue's, sent with the
        // device's, and the step from it is no drain at once. As a drain
        // at once it would be a second hold-up as long as the frame taken
        // up waited, to within that one step.
        const bool afterAnotherQueuesFrame = stepFromMono == before && m_stampedStepMs >= kTakenUpSettleMs
                                             && m_anchorMono < before
                                             && anchorLine(before) - stepFromTime <= kEarlyMs
                                             && lineOpenMs < kProgressMs && behind <= 1 + lineOpenMs;
        const qint64 stampBackMs = 2 * arrivalStep >= kProgressMs || afterAnotherQueuesFrame ? kEarlyMs : 0;
        if (takeUpShowsThePace(arrivalMs, stepFromMono) && time > stepFromTime
            && 2 * arrivalStep + stampBackMs >= time - stepFromTime) {
            m_reading = Reading::Prompt;
            const bool oneStep = arrivalStep >= kTakenUpSettleMs && before - m_takeUpMono < kTakenUpSettleMs;
            m_settledOnAStepMono = oneStep ? arrivalMs : -1;
            m_settledStepMs = time - stepFromTime;
            // A frame of another queue taken up lies back by its stamp, up
            // to kEarlyMs: the frames after it run ahead by as much though
            // none waited, and they drain nothing.
            const qint64 drained = m_anchorTime - m_takeUpTime - (m_anchorMono - m_takeUpMono);
            // Frames that came nearer it from behind, within the band, by a
            // step of progress in the second that settled it, or since the
            // furthest behind at least as fast as a program works off what
            // waited (two steps of progress in kStayMs), may drain as well:
            // the drift only ever puts the device's frames further behind its
            // line. Held up again about as long as the one taken up waited, or
            // a little longer, they came on its line and hide that wait until
            // they creep past its cap, which frames that came promptly never
            // do.
            const bool drainsBehind = m_behind - behind >= kProgressMs
                                      || (m_behind - behind) * kStayMs >= 2 * kProgressMs * (arrivalMs - m_behindMono);
            m_settledDrainingMono = drained - kEarlyMs >= kProgressMs || drainsBehind ? arrivalMs : -1;
            m_cappedMono = -1;
        }
    }
    followClock(arrivalMs, clock, time);
}

bool FrameTimeLine::takeUpShowsThePace(qint64 arrivalMs, qint64 before) const
{
    const qint64 since = qMax(m_pulledMono, m_behindMono);
    const qint64 settleMs = m_heldBehind ? kStayMs : kTakenUpSettleMs;
    // A frame that came in the same ms as the one before came with it at
    // once (a burst, a drain): the two show no pace either. A frame held up
    // again that came back on the anchor's line is one of the second's.
    const bool beforeInTheSecond = before > since || (before == since && since == m_backOnTheLineMono);
    return arrivalMs - since >= settleMs && beforeInTheSecond && before < arrivalMs;
}

// Whether a frame after a quiet bus, ahead of the clock beyond the way and
// the drift, is the counter taken up going on: the frames that waited with
// the one taken up ran ahead of it (by a step of progress at least), and
// those after them kept to the device's pace for less time than the pace
// takes to show before the bus went quiet. A drain that passes for the
// pace there (no faster than two steps of progress in that time, the
// least pace a program works off at) may go on through the quiet, and the
// device then stands further ahead of the clock by what it worked off
// meanwhile. A lead since the anchor no faster than that, nor than the
// take-up's own frames ran ahead, is that; a faster one, or one after
// frames that never ran ahead or kept the pace for long, is a restart
// nobody told of. Not only the first frame after the quiet: that one may
// have been held up again a little longer than the drain, and the next,
// a second or more after it, caught up onto the drain. Not one of frames
// that come at once after the quiet (a backlog drained at once runs ahead
// of any clock), nor after a doubt began there (a backlog read a period
// on set the clock, not the drain).
bool FrameTimeLine::drainsOnAfterTheQuiet(qint64 arrivalMs, const ClockAt &clock, qint64 time) const
{
    const qint64 drainedSpan = m_anchorMono - m_takeUpMono;
    const qint64 drained = m_anchorTime - m_takeUpTime - drainedSpan;
    const qint64 sinceAnchor = arrivalMs - m_anchorMono;
    const qint64 lead = time - anchorLine(arrivalMs);
    return drained >= kProgressMs && drainedSpan > 0 && m_quietToMono > m_anchorMono
           && m_quietFromMono - m_anchorMono < kStayMs && m_doubtMono < m_quietToMono
           && (arrivalMs == m_quietToMono
               || (lastFrameMono() == m_quietToMono && arrivalMs - m_quietToMono >= kTakenUpSettleMs))
           && time - clock.now < kOneReadingMs && time - sinceTakenUp(arrivalMs) < kOneReadingMs
           && lead * drainedSpan <= drained * sinceAnchor && lead * kStayMs <= 2 * kProgressMs * sinceAnchor;
}

// Whether a frame ahead of the clock beyond the way and the drift, in Prompt,
// is the drain of a take-up going on: the take-up settled while its frames,
// which had run ahead of it (it waited) or came nearer it from behind by a
// step of progress or as fast as a drain does (held up again about as long,
// or a little longer), still came nearer its anchor within the band that
// another queue's frames and the drift allow behind it, and nothing came
// between (no quiet, doubt or hold-up). They then creep past where the anchor
// lets the clock go: the frame that set the clock stood ahead of that cap
// already, which frames that came promptly never do, and this one leads that
// frame's pace by a step of progress at most, beyond the drift over the step.
// A restart nobody told of lands anywhere in the period; within such a step
// of the drain it reads as the counter, as it does in a take-up still open.
// No further ahead of where the monotonic time put the take-up than its frame
// may have waited. Nor faster past the cap, since it first held the clock
// back, than such a drain can have come nearer the anchor in the second that
// settled the take-up: within the band, plus a step of progress. Frames that
// run past it faster were held up again after frames that came on the clock,
// and only a restart nobody told of reads them ahead of it: its first frame
// waited.
bool FrameTimeLine::creepsOnPastTheAnchor(qint64 arrivalMs, qint64 time) const
{
    const qint64 since = m_settledDrainingMono;
    const bool promptSinceTheTakeUp = since >= 0 && m_anchorMono <= since && m_quietToMono <= since
                                      && m_doubtMono <= since && m_runMono <= since;
    const bool pastTheCap = m_refTime > m_clockTime && m_clockTime >= anchorCap(m_clockMono);
    // Beyond what the two clocks drift apart over the step: on a slow bus a
    // drain at the least pace leads each step by about a step of progress
    // already, and a step of seconds adds ms of drift to it.
    const qint64 arrivalStep = arrivalMs - m_clockMono;
    const qint64 stepLead = (time - m_refTime) - arrivalStep;
    if (!promptSinceTheTakeUp || !pastTheCap || stepLead > kProgressMs + arrivalStep / DriftDivisor
        || time - sinceTakenUp(arrivalMs) >= kOneReadingMs)
        return false;
    const qint64 band = kEarlyMs + kProgressMs + 2 * (since - m_anchorMono) / DriftDivisor;
    const qint64 pastTheCapMs = time - anchorCap(arrivalMs);
    return m_cappedMono >= 0 && pastTheCapMs * kTakenUpSettleMs <= band * (arrivalMs - m_cappedMono);
}

// Whether a frame ahead of the clock beyond the way, in Prompt, may be the
// frames of the take-up still draining rather than a restart nobody told
// of: it is the first frame after the take-up settled on a single step of
// the device. Frames that waited with the one taken up and were then held
// up again about as long (at once, behind a second hold-up) show the
// device's pace on that step though they still drain; the next drained
// frame then runs ahead of the clock, which lags by as long as the frame
// taken up waited. Within what that wait allows, as in a take-up still
// open. A drain brings every frame between: the next drained frame is a
// step of the device on, as long as the one that settled it (another
// queue's stamp lag and a step of progress aside); one further on skipped
// frames no drain skips, and is a restart's.
bool FrameTimeLine::mayDrainPastTheSettle(qint64 arrivalMs, const ClockAt &clock, qint64 continued) const
{
    return m_reading == Reading::Prompt && !m_backlogShown && !m_olderBacklog && m_settledOnAStepMono >= 0
           && lastFrameMono() == m_settledOnAStepMono && arrivalMs - m_settledOnAStepMono < kStayMs
           && continued > m_refTime && continued - m_refTime <= m_settledStepMs + kEarlyMs + kProgressMs
           && continued - clock.now < kOneReadingMs && continued - sinceTakenUp(arrivalMs) < kOneReadingMs;
}

// The stamps of this frame alone cannot tell a restart from the drain: it
// waits, provisional at the restart's reading (the clock, which stands
// ahead of no monotonic time), while the line follows the drain's reading
// (the take-up waited, and the clock moves on to the device) until the
// next frame decides.
qint64 FrameTimeLine::doubtRestartOrDrain(qint64 arrivalMs, const ClockAt &clock, quint16 hwTime,
                                          qint64 continued)
{
    const qint64 restartTime = clock.now;
    runAheadOfTheGuess(arrivalMs, hwTime, continued);
    m_restartOrDrain = true;
    m_restartOrDrainGivenUp = false;
    m_restartOrDrainMono = arrivalMs;
    m_restartOrDrainTime = restartTime;
    m_restartOrDrainShiftMs = continued - restartTime;
    m_restartOrDrainStamp = hwTime;
    m_told |= Provisional;
    return restartTime;
}

// The frame after the one in doubt: a step of the device later, soon,
// running ahead of that one's pace by more than another queue's stamp
// lies back, a step of progress and the drift, the drain goes on, and the
// frame in doubt stands at the drain's reading. Anything else (the
// pace, a hold-up again, a stamp back, a quiet bus) shows no drain: the
// counter restarted at the frame in doubt, as the line took it before the
// next frame came, and the restart is told now.
void FrameTimeLine::decideRestartOrDrain(qint64 arrivalMs, quint16 hwTime)
{
    m_restartOrDrain = false;
    const qint64 counted = quint16(hwTime - m_refStamp);
    const qint64 since = arrivalMs - m_restartOrDrainMono;
    const bool drains =
        since < kStayMs && counted < kStayMs && counted - since > kEarlyMs + kProgressMs + since / DriftDivisor;
    if (drains) {
        if (!m_restartOrDrainGivenUp)
            tellSettled(m_restartOrDrainShiftMs);
        return;
    }
    placeClockAndAnchor(m_restartOrDrainMono, m_restartOrDrainTime);
    takeUpCounter(m_restartOrDrainMono, m_restartOrDrainStamp);
    m_told |= CounterRestarted;
    if (!m_restartOrDrainGivenUp)
        tellSettled(0);
}

void FrameTimeLine::earlyInTakeUp(qint64 arrivalMs)
{
    // Another queue's frame, stamped a little back, that comes a second
    // after the last frame that moved the take-up, with one before it:
    // the frames came promptly as any two do. On a slow bus it may be the
    // only second frame before the next, which would otherwise still read
    // as one that waited with the first, up to half a period ahead.
    if (takeUpShowsThePace(arrivalMs, m_stampedMono)) {
        m_reading = Reading::Prompt;
        m_clockGuessed = false;
    }
}

void FrameTimeLine::followClock(qint64 arrivalMs, const ClockAt &clock, qint64 time)
{
    qint64 to = time;
    if (to <= clock.now) {
        // Back only as far as the device's drift explains: a frame that
        // took longer on its way says nothing of the device's clock.
        if (to < clock.now - clock.drift)
            to = clock.now - clock.drift;
    } else {
        // Ahead of the anchor only by the first frame's way and the drift,
        // whatever the frames say.
        const qint64 cap = anchorCap(arrivalMs);
        if (to > cap) {
            to = cap;
            if (m_settledDrainingMono >= 0 && m_cappedMono < 0)
                m_cappedMono = arrivalMs;
        }
    }
    // Set back by a frame later than the way (by the drift alone, should
    // the drift be less), or run ahead beyond it while it was: the device
    // may stand as far ahead as the clock stood before with its drift. So
    // may it where a frame of a backlog just shown sets it: that frame
    // waited too, wherever the drift of a quiet bus let it read. A
    // frame on the clock ends that, once frames have come on it for a
    // second: a drain's last frames come at once, still behind the device,
    // and the bus may go quiet after them. Meanwhile a frame that comes
    // nearer the device by a step of progress runs ahead as well: a slow
    // bus's backlog drained at a rate catches up a step of the device at a
    // time, by less than the way where the clock was set back to the frame
    // before by the drift alone.
    const bool mayBeAhead = clock.reach > clock.now + clock.margin;
    if (m_backlogShown || time < clock.now - WayMs || (to > clock.now + kProgressMs && mayBeAhead)) {
        m_mayBeAheadTo = clock.reach - WayMs;
        m_mayBeAhead = m_mayBeAheadTo > to;
        m_aheadMono = arrivalMs;
    } else if (!mayBeAhead || arrivalMs - m_aheadMono >= kTakenUpSettleMs) {
        m_mayBeAhead = false;
    }
    m_clockMono = arrivalMs;
    m_clockTime = to;
    if (m_reading != Reading::TakenUp)
        m_clockGuessed = false;
    // Set back further than the crystal drifts by a run that came nearer
    // by more than the way, the clock follows a drain that may not have
    // ended: the hours of a quiet bus count from before it until frames
    // show the pace there (quietPastTheCrystal).
    const bool setBack = m_crystalSure && behindTheCrystal(arrivalMs, to);
    if (!m_clockGuessed && !setBack)
        dateTheCrystal(arrivalMs, to, true);
    else if (setBack && m_behindCrystalMono < 0 && runDrained())
        m_behindCrystalMono = arrivalMs;
}
