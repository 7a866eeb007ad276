#include "xsendworker.h"

#include "xblock.h"

#include <device/xframedata.h>
#include <project/iproject.h>

#include <pacing/periodictimer.h>
#include <pacing/realtime.h>
#include <pacing/wakegate.h>

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

namespace {

// Shared by every sender of the process; only its value modulo 128 matters:
// on one tick in 128, counted over all senders, no events are processed.
std::atomic<unsigned> tickCounter{0};

// The first wait takes the tick that is due at once; it may take this long.
constexpr int FirstTickTimeoutMs = 10;
// The periodic timer wakes the loop every tick; the time-out only keeps the
// events flowing should it ever stop. A time-out as short as the period
// would race the timer and double the wakes.
constexpr int WaitTimeoutMs = 10;
// A stopped or held sender sleeps until a call wakes it; this bounds one
// sleep, so that a call that came without a wake is still taken in.
constexpr int IdleBoundMs = 1000;

} // namespace

XSendWorker::XSendWorker(QList<XFrameData> *frames, IProject *project, XBlock *block)
    : m_frames(frames)
    , m_project(project)
    , m_block(block)
    , m_wakeGate(std::make_shared<Pacing::WakeGate>())
{
    static const int registered = qRegisterMetaType<XSendWorker::TimerState>("XSendWorker::TimerState");
    Q_UNUSED(registered)
}

XSendWorker::~XSendWorker() = default;

void XSendWorker::setTickSource(std::unique_ptr<Pacing::TickSource> ticks)
{
    m_ticks = std::move(ticks);
}

QMutex *XSendWorker::blockMutex() const
{
    return m_block ? m_block->messageMutex() : nullptr;
}

void XSendWorker::run()
{
    // Best effort: without the right the sender paces at normal priority.
    if (m_realtimeWanted)
        m_realtime.store(Pacing::raiseCurrentThreadToRealtime(), std::memory_order_relaxed);
    if (!m_ticks)
        m_ticks = std::make_unique<Pacing::PeriodicTimer>(long(TickPeriodMs) * 1000000);
    m_ticks->start();
    m_ticks->wait(FirstTickTimeoutMs * TickPeriodMs);

    while (!m_stop) {
        if (m_state == Stopped || m_state == Held) {
            // Nothing is sent: sleep instead of ticking, until the call
            // that starts or stops the sender wakes the loop.
            m_ticks->idleWait(IdleBoundMs, *m_wakeGate);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            continue;
        }
        const std::uint64_t expirations = m_ticks->wait(WaitTimeoutMs * TickPeriodMs);
        const unsigned tick = tickCounter.fetch_add(1, std::memory_order_relaxed);
        if (tick % 128 != 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A time-out without a tick lets the events through but moves no
        // time: nothing can be due that was not due before.
        if (m_stop || m_state == Stopped || m_state == Held || expirations == 0)
            continue;
        const qint64 elapsed = qint64(std::min<std::uint64_t>(expirations, std::numeric_limits<int>::max()))
            * TickPeriodMs;
        QMutexLocker locker(blockMutex());
        sendDue(elapsed);
    }
    m_ticks->stop();
    emit finished();
}

int XSendWorker::sendDue(qint64 elapsedMs)
{
    if (!m_frames)
        return 0;
    int handedOver = 0;
    for (XFrameData &frame : *m_frames) {
        if (!frame.isEnabled())
            continue;
        for (FrameSendTiming &timing : frame.sendTimings()) {
            if (!timing.enabled || (timing.sendLimit != 0 && timing.sendsDone >= timing.sendLimit))
                continue;
            timing.elapsed += elapsedMs;
            const qint64 delay = frame.isFirstDelayPending() ? frame.startDelay() : 0;
            const qint64 threshold = std::max<qint64>(0, qint64(timing.cycleTime) + delay);
            if (timing.elapsed < threshold)
                continue;
            frame.setSendCount(frame.sendCount() + 1);
            timing.sendsDone = int(unsigned(timing.sendsDone) + 1u);
            if (timing.cycleTime != 0 && frame.isFirstDelayPending())
                frame.setFirstDelayPending(false);
            // Keep the phase: what ran past the threshold counts towards the
            // next period, but never more than one period, so a stall costs
            // at most one extra hand-over later and never a burst.
            const qint64 nextThreshold = std::max<qint64>(
                0, qint64(timing.cycleTime) + (frame.isFirstDelayPending() ? frame.startDelay() : 0));
            timing.elapsed = std::min(timing.elapsed - threshold, nextThreshold);
            ++handedOver;
            if (m_project)
                m_project->sendFrame(&frame);
        }
    }
    return handedOver;
}

void XSendWorker::stopThread()
{
    m_state = Stopped;
    m_stop = true;
}

void XSendWorker::setTimerState(XSendWorker::TimerState state)
{
    if (state == Stopped) {
        QMutexLocker locker(blockMutex());
        zeroElapsedTimes();
    }
    m_state = state;
}

void XSendWorker::zeroElapsedTimes()
{
    if (!m_frames)
        return;
    for (XFrameData &frame : *m_frames) {
        for (FrameSendTiming &timing : frame.sendTimings())
            timing.elapsed = 0;
    }
}
