/*
 * Keeps a period by sleeping on a single-shot QTimer and checking the clock at each wake-up: start
 * sets the deadline, waitRest arms the timer for what is left, and onWake waits again or emits
 * timeout.
 */
#include "pacedtimer.h"

#include <QTimer>

#include <chrono>
#include <limits>

namespace {

constexpr qint64 NsPerMs = 1000000;

} // namespace

int PeriodDeadline::remainingMs(qint64 nowNs) const
{
    if (isDue(nowNs))
        return 0;
    // Rounds up: 1,200,000 ns left gives 2 ms, where plain division would give 1 and wake early.
    const qint64 rest = (m_dueNs - nowNs + NsPerMs - 1) / NsPerMs;
    return int(qMin<qint64>(rest, std::numeric_limits<int>::max()));
}

PacedTimer::PacedTimer(QObject *parent)
    : QObject(parent), m_wake(new QTimer(this)), m_clock(&PacedTimer::monotonicNs)
{
    m_wake->setSingleShot(true);
    m_wake->setTimerType(Qt::PreciseTimer);
    connect(m_wake, &QTimer::timeout, this, &PacedTimer::onWake);
}

void PacedTimer::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&PacedTimer::monotonicNs);
}

qint64 PacedTimer::monotonicNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void PacedTimer::setInterval(int ms)
{
    m_intervalMs = qMax(0, ms);
    // As QTimer does: a running timer starts its period anew.
    if (m_active)
        start();
}

void PacedTimer::start()
{
    m_active = true;
    const qint64 now = m_clock();
    m_deadline.start(now, qint64(m_intervalMs) * NsPerMs);
    waitRest(now);
}

void PacedTimer::stop()
{
    m_active = false;
    m_wake->stop();
}

void PacedTimer::waitRest(qint64 nowNs)
{
    m_wake->start(m_deadline.remainingMs(nowNs));
}

void PacedTimer::onWake()
{
    if (!m_active)
        return;
    const qint64 now = m_clock();
    if (!m_deadline.isDue(now)) {
        waitRest(now);
        return;
    }
    if (m_singleShot) {
        m_active = false;
    } else {
        // Counts from this wake, not the old deadline: a 100 ms period noticed at 103 ms is next
        // due at 203.
        m_deadline.start(now, qint64(m_intervalMs) * NsPerMs);
        waitRest(now);
    }
    // Comes last, so a slot that calls stop or start has the final word.
    emit timeout();
}
