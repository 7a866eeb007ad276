#pragma once

#include <cstdint>

namespace Pacing {

class WakeGate;

// A source of periodic ticks. The first tick is due as soon as the source
// has started, then one per period. Waiting reports how many periods have
// ended since the last wait, so a caller held up for several periods learns
// how far behind it is instead of losing the time.
class TickSource
{
public:
    virtual ~TickSource() = default;

    // Starts ticking; false when no tick will ever come.
    virtual bool start() = 0;
    // Blocks until at least one period has ended or timeoutMs has passed;
    // returns the number of periods ended since the previous call, 0 on a
    // time-out. Never allocates.
    virtual std::uint64_t wait(int timeoutMs) = 0;
    // Stops ticking and releases what start took.
    virtual void stop() = 0;

    // For an owner with nothing to pace: sleeps at the gate (until woken or
    // timeoutMs have passed) and drops the periods that end meanwhile, which
    // move no time. Returns 0. A source that cannot sleep so simply waits
    // instead (the default), returning what wait() returns.
    virtual std::uint64_t idleWait(int timeoutMs, WakeGate &gate)
    {
        (void)gate;
        return wait(timeoutMs);
    }
    // For an owner whose time moves on although it has nothing to do before
    // timeoutMs: sleeps at the gate like idleWait, but then returns the
    // periods ended since the previous call, as wait() counts them, so no
    // time is lost. It may return 0 when woken within the current period.
    // A source that cannot sleep so simply waits instead (the default).
    virtual std::uint64_t countedIdleWait(int timeoutMs, WakeGate &gate)
    {
        (void)gate;
        return wait(timeoutMs);
    }
};

} // namespace Pacing
