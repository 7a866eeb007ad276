#pragma once

#include <QVector>
#include <QtGlobal>

// The played FlexRay cluster's cycles on the engine's clock: which cycles a
// tick of the engine plays and when each of them ran. Cycle n (counted from
// the clock's start; its number on the bus is n modulo 64) runs from
// (n + slip) cycle lengths on. A tick plays every cycle that began since
// the last one, each at its own time, so a tick that comes late plays the
// cycles it missed at the times they ran. Beyond a few cycles the cluster's
// clock waits for the engine instead (the slip grows and the numbering goes
// on where it stopped), so that a stalled engine does not send a burst.
class FlexRayCycleClock
{
public:
    static constexpr int CycleMs = 5;
    static constexpr qint64 CatchUpCycles = 8;

    struct Cycle
    {
        qint64 count;  // since the clock's start
        qint64 startMs; // when it began, on the clock
    };

    // The cycle under way at clockMs.
    qint64 cycleAt(qint64 clockMs) const { return clockMs / CycleMs - m_slip; }
    // When cycle count began on the clock.
    qint64 startOf(qint64 count) const { return (count + m_slip) * CycleMs; }

    // Play starts with the cycle after the one under way: none that passed
    // is played.
    void start(qint64 clockMs) { m_played = cycleAt(clockMs); }
    // The cycles to play at clockMs, in order; each is played once.
    QVector<Cycle> tick(qint64 clockMs);

private:
    qint64 m_slip = 0;   // cycles the clock ran on while the engine stalled
    qint64 m_played = 0; // the last cycle played
};
