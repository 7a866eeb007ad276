#pragma once

#include "ticksource.h"

#include <ctime>

namespace Pacing {

// A periodic tick on CLOCK_MONOTONIC: a timerfd when the system gives one,
// otherwise absolute-deadline sleeps with clock_nanosleep. Both count
// expirations the same way, so a caller cannot tell them apart but for
// usesTimerFd(). Owned and used by one thread.
class PeriodicTimer final : public TickSource
{
public:
    enum class Mode {
        Automatic, // timerfd, falling back to sleeps when it cannot be made
        SleepOnly, // always the clock_nanosleep path
    };

    explicit PeriodicTimer(long periodNs = 1000000, Mode mode = Mode::Automatic);
    ~PeriodicTimer() override;
    PeriodicTimer(const PeriodicTimer &) = delete;
    PeriodicTimer &operator=(const PeriodicTimer &) = delete;

    bool start() override;
    std::uint64_t wait(int timeoutMs) override;
    void stop() override;
    std::uint64_t idleWait(int timeoutMs, WakeGate &gate) override;
    std::uint64_t countedIdleWait(int timeoutMs, WakeGate &gate) override;

    bool usesTimerFd() const { return m_fd >= 0; }
    long periodNs() const { return m_periodNs; }

private:
    std::uint64_t waitTimerFd(int timeoutMs);
    std::uint64_t waitSleeping(int timeoutMs);
    // Sleeps at the gate and returns the periods ended since the last call.
    std::uint64_t sleepAtGate(int timeoutMs, WakeGate &gate);
    // Arms the timerfd for the next period end of the grid, or disarms it.
    bool armTimerFd(bool armed);
    std::int64_t nextDeadlineNs() const;

    const long m_periodNs;
    const Mode m_mode;
    int m_fd = -1;
    bool m_started = false;
    // The periods end on one grid from start on: at m_startNs and every
    // period after it. m_periodsTaken counts those already reported or
    // dropped, so the next one ends at m_startNs + m_periodsTaken periods.
    std::int64_t m_startNs = 0;
    std::uint64_t m_periodsTaken = 0;
};

} // namespace Pacing
