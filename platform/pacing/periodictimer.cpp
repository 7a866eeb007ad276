#include "pacing/periodictimer.h"

#include "pacing/wakegate.h"

#include <cerrno>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Pacing {
namespace {

constexpr long NsPerSecond = 1000000000L;

timespec now()
{
    timespec at = {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at;
}

std::int64_t toNs(const timespec &at)
{
    return std::int64_t(at.tv_sec) * NsPerSecond + at.tv_nsec;
}

timespec fromNs(std::int64_t ns)
{
    timespec at = {};
    at.tv_sec = time_t(ns / NsPerSecond);
    at.tv_nsec = long(ns % NsPerSecond);
    return at;
}

} // namespace

PeriodicTimer::PeriodicTimer(long periodNs, Mode mode)
    : m_periodNs(periodNs > 0 ? periodNs : 1000000), m_mode(mode)
{
}

PeriodicTimer::~PeriodicTimer()
{
    stop();
}

bool PeriodicTimer::start()
{
    stop();
    m_startNs = toNs(now());
    m_periodsTaken = 0;
    if (m_mode == Mode::Automatic) {
        m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        // The first period end is the start itself, already passed: the
        // first tick is due at once.
        if (m_fd >= 0 && !armTimerFd(true)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    m_started = true;
    return true;
}

void PeriodicTimer::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_started = false;
}

std::int64_t PeriodicTimer::nextDeadlineNs() const
{
    return m_startNs + std::int64_t(m_periodsTaken) * m_periodNs;
}

bool PeriodicTimer::armTimerFd(bool armed)
{
    itimerspec value = {}; // all zero disarms
    if (armed) {
        value.it_interval = fromNs(m_periodNs);
        value.it_value = fromNs(nextDeadlineNs());
    }
    return timerfd_settime(m_fd, armed ? TFD_TIMER_ABSTIME : 0, &value, nullptr) == 0;
}

std::uint64_t PeriodicTimer::wait(int timeoutMs)
{
    if (!m_started) {
        // Nothing will tick: behave like a time-out rather than spin.
        if (timeoutMs > 0) {
            const timespec pause = fromNs(std::int64_t(timeoutMs) * 1000000);
            clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        }
        return 0;
    }
    const std::uint64_t expirations = m_fd >= 0 ? waitTimerFd(timeoutMs) : waitSleeping(timeoutMs);
    m_periodsTaken += expirations;
    return expirations;
}

std::uint64_t PeriodicTimer::idleWait(int timeoutMs, WakeGate &gate)
{
    // The periods that ended during the sleep are dropped; the next wait
    // counts from the current one on, on the same grid.
    sleepAtGate(timeoutMs, gate);
    return 0;
}

std::uint64_t PeriodicTimer::countedIdleWait(int timeoutMs, WakeGate &gate)
{
    return sleepAtGate(timeoutMs, gate);
}

std::uint64_t PeriodicTimer::sleepAtGate(int timeoutMs, WakeGate &gate)
{
    // Nobody waits for the periods meanwhile: a disarmed timer does not
    // wake the system a thousand times a second for nothing. The periods
    // are counted on the clock instead.
    if (m_fd >= 0)
        armTimerFd(false);
    gate.sleep(timeoutMs);
    if (!m_started)
        return 0;
    const std::int64_t current = toNs(now());
    const std::uint64_t ended = current < m_startNs ? 0 : std::uint64_t((current - m_startNs) / m_periodNs) + 1;
    const std::uint64_t passed = ended > m_periodsTaken ? ended - m_periodsTaken : 0;
    m_periodsTaken += passed;
    if (m_fd >= 0 && !armTimerFd(true)) {
        // Paced by sleeps from now on, on the same grid.
        ::close(m_fd);
        m_fd = -1;
    }
    return passed;
}

std::uint64_t PeriodicTimer::waitTimerFd(int timeoutMs)
{
    pollfd entry = {};
    entry.fd = m_fd;
    entry.events = POLLIN;
    if (::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0)
        return 0; // time-out, or a signal: the expirations wait for the next call
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
        return 0;
    return expirations;
}

std::uint64_t PeriodicTimer::waitSleeping(int timeoutMs)
{
    const std::int64_t deadline = nextDeadlineNs();
    std::int64_t current = toNs(now());
    if (current < deadline) {
        const timespec until = fromNs(timeoutMs >= 0 && deadline - current > std::int64_t(timeoutMs) * 1000000
                                          ? current + std::int64_t(timeoutMs) * 1000000
                                          : deadline);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        current = toNs(now());
        if (current < deadline)
            return 0; // timed out, or woken early by a signal
    }
    return std::uint64_t((current - deadline) / m_periodNs) + 1;
}

} // namespace Pacing
