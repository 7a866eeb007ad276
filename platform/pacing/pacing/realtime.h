#pragma once

namespace Pacing {

// A modest real-time priority: above every normal thread, well below the
// kernel's interrupt threads (50) and anything that must preempt us.
constexpr int DefaultRealtimePriority = 10;

// Moves the calling thread, and only it, to SCHED_FIFO at the given
// priority (capped by RLIMIT_RTPRIO for a process without CAP_SYS_NICE).
// Threads and processes it later creates start under the normal policy
// again. Returns false, changing nothing, when the system refuses.
bool raiseCurrentThreadToRealtime(int priority = DefaultRealtimePriority);

// The calling thread's scheduling policy (SCHED_OTHER, SCHED_FIFO, ...),
// and its real-time priority (0 under the normal policies).
int currentThreadPolicy();
int currentThreadPriority();

} // namespace Pacing
