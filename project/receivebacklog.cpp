/*
 * Publishes one timestamp through a relaxed atomic, from which readers derive a waiting time.
 */
#include "receivebacklog.h"

#include "frametimeline.h"

#include <atomic>

namespace ReceiveBacklog {

namespace {

std::atomic<qint64> g_waitingSince{0};

} // namespace

void setWaitingSince(qint64 monotonicMs)
{
    g_waitingSince.store(monotonicMs, std::memory_order_relaxed);
}

qint64 waitingSince()
{
    return g_waitingSince.load(std::memory_order_relaxed);
}

qint64 waitedMs()
{
    // Read once, so the zero test and the subtraction see the same value.
    const qint64 since = waitingSince();
    return since == 0 ? 0 : qMax<qint64>(0, TimeLineClock::system()->monotonicMs() - since);
}

} // namespace ReceiveBacklog
