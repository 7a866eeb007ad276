#include "pacing/realtime.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>

namespace Pacing {
namespace {

bool setFifo(int priority)
{
    sched_param param = {};
    param.sched_priority = priority;
    // pid 0 is the calling thread alone; the reset-on-fork flag keeps the
    // policy from spreading to threads and processes it creates.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

} // namespace

bool raiseCurrentThreadToRealtime(int priority)
{
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest < 0 || highest < lowest)
        return false;
    priority = std::clamp(priority, lowest, highest);
    if (setFifo(priority))
        return true;
    // Without CAP_SYS_NICE a thread may still go as high as RLIMIT_RTPRIO.
    rlimit limit = {};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(priority))
        return limit.rlim_cur >= rlim_t(lowest) && setFifo(int(limit.rlim_cur));
    return false;
}

int currentThreadPolicy()
{
    const int policy = sched_getscheduler(0);
    return policy < 0 ? policy : (policy & ~SCHED_RESET_ON_FORK);
}

int currentThreadPriority()
{
    sched_param param = {};
    return sched_getparam(0, &param) == 0 ? param.sched_priority : 0;
}

} // namespace Pacing
