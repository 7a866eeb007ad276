/*
 * Moves the played count up to the current cycle and returns the cycles passed on the way.
 */
#include "flexraycycleclock.h"

QVector<FlexRayCycleClock::Cycle> FlexRayCycleClock::tick(qint64 clockMs)
{
    qint64 now = cycleAt(clockMs);
    if (now - m_played > CatchUpCycles) {
        // With 10 played and 25 under way, the slip grows by 7 and cycles 11 to 18 play; startOf
        // already counts the new slip.
        m_slip += now - m_played - CatchUpCycles;
        now = m_played + CatchUpCycles;
    }
    QVector<Cycle> cycles;
    cycles.reserve(int(qMax<qint64>(0, now - m_played)));
    while (m_played < now) {
        ++m_played;
        cycles.append({m_played, startOf(m_played)});
    }
    return cycles;
}
