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
    if (m_mode == Mode::Automatic) {
        m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (m_fd >= 0) {
            itimerspec period = {};
            period.it_interval = fromNs(m_periodNs);
            // An all-zero value would disarm the timer: 1 ns makes the first
            // tick due at once.
            period.it_value.tv_nsec = 1;
            if (timerfd_settime(m_fd, 0, &period, nullptr) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    if (m_fd < 0)
        m_nextDeadline = now();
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
    return m_fd >= 0 ? waitTimerFd(timeoutMs) : waitSleeping(timeoutMs);
}

std::uint64_t PeriodicTimer::idleWait(int timeoutMs, WakeGate &gate)
{
    gate.sleep(timeoutMs);
    if (!m_started)
        return 0;
    // The periods that ended during the sleep are dropped; the next wait
    // counts from the current one on, on the same grid.
    if (m_fd >= 0) {
        std::uint64_t dropped = 0;
        const ssize_t got = ::read(m_fd, &dropped, sizeof dropped); // non-blocking: none is fine
        (void)got;
    } else {
        const std::int64_t deadline = toNs(m_nextDeadline);
        const std::int64_t current = toNs(now());
        if (current >= deadline)
            m_nextDeadline = fromNs(deadline + ((current - deadline) / m_periodNs + 1) * m_periodNs);
    }
    return 0;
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
    const std::int64_t deadline = toNs(m_nextDeadline);
    std::int64_t current = toNs(now());
    if (current < deadline) {
        if (timeoutMs >= 0 && deadline - current > std::int64_t(timeoutMs) * 1000000) {
            const timespec until = fromNs(current + std::int64_t(timeoutMs) * 1000000);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        } else {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_nextDeadline, nullptr);
        }
        current = toNs(now());
        if (current < deadline)
            return 0; // timed out, or woken early by a signal
    }
    const std::uint64_t expirations = std::uint64_t((current - deadline) / m_periodNs) + 1;
    m_nextDeadline = fromNs(deadline + std::int64_t(expirations) * m_periodNs);
    return expirations;
}

} // namespace Pacing
