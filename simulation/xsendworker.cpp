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

// The elapsed time at which an entry is due: its period, plus the frame's
// first delay while that is pending.
qint64 threshold(const XFrameData &frame, const FrameSendTiming &timing)
{
    const qint64 delay = frame.isFirstDelayPending() ? frame.startDelay() : 0;
    return std::max<qint64>(0, qint64(timing.cycleTime) + delay);
}

// An entry's elapsed time once it has been handed over. Time that ran past
// the moment it came due counts towards the next period, so a late wake
// keeps the phase; never more than one period, so a stall costs at most one
// extra hand-over later and never a burst. Since no more than a period is
// ever carried, an entry that stood past its threshold before this pass's
// time was added came due by an edit (a shorter period or delay, typed
// while it ran): its next period starts with this hand-over, or the time
// since the previous one would send it again at once.
qint64 elapsedAfterHandOver(qint64 elapsed, qint64 dueAt, qint64 nextThreshold, bool pastDueBeforeThePass)
{
    if (pastDueBeforeThePass)
        return 0;
    return std::min(elapsed - dueAt, nextThreshold);
}

} // namespace

XSendWorker::XSendWorker(QList<XFrameData> *frames, IProject *project, XBlock *block)
    : m_frames(frames)
    , m_project(project)
    , m_block(block)
    , m_wakeGate(std::make_shared<Pacing::WakeGate>())
{
    static const int registered = qRegisterMetaType<XSendWorker::TimerState>("XSendWorker::TimerState");
    Q_UNUSED(registered)
    // While the measurement is stopped the loop sleeps until a message is
    // due: the start wakes it, so it paces by the millisecond from then on.
    // The call runs in the starting thread and touches only the gate.
    if (m_project) {
        const std::shared_ptr<Pacing::WakeGate> gate = m_wakeGate;
        connect(m_project, &IProject::sigActionStart, this, [gate] { gate->wake(); }, Qt::DirectConnection);
    }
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
        if (measurementStopped()) {
            // The project drops every frame now, yet the counters move on as
            // if each were sent: sleep instead of ticking, until a call or
            // the start of the measurement wakes the loop, then count the
            // periods slept through.
            const std::uint64_t periods = m_ticks->countedIdleWait(IdleBoundMs, *m_wakeGate);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!m_stop && m_state != Stopped && m_state != Held && periods > 0) {
                QMutexLocker locker(blockMutex());
                catchUp(periods);
            }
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

bool XSendWorker::measurementStopped() const
{
    return m_project && m_project->runState() == IProject::Stopped;
}

void XSendWorker::catchUp(std::uint64_t periods)
{
    // Beyond this many (a system that was suspended) the rest counts as one
    // stall, so that the catching up stays short.
    const std::uint64_t oneByOne = std::uint64_t(CatchUpLimitMs / TickPeriodMs);
    if (periods > oneByOne) {
        pass(qint64(std::min<std::uint64_t>(periods - oneByOne, std::numeric_limits<int>::max())) * TickPeriodMs,
             false);
        periods = oneByOne;
    }
    for (; periods > 0; --periods)
        pass(TickPeriodMs, false);
}

int XSendWorker::sendDue(qint64 elapsedMs)
{
    return pass(elapsedMs, true);
}

int XSendWorker::pass(qint64 elapsedMs, bool sendWhileRunning)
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
            const qint64 dueAt = threshold(frame, timing);
            const bool pastDue = timing.elapsed > dueAt;
            timing.elapsed += elapsedMs;
            if (timing.elapsed < dueAt)
                continue;
            frame.setSendCount(frame.sendCount() + 1);
            timing.sendsDone = int(unsigned(timing.sendsDone) + 1u);
            if (timing.cycleTime != 0 && frame.isFirstDelayPending())
                frame.setFirstDelayPending(false);
            timing.elapsed = elapsedAfterHandOver(timing.elapsed, dueAt, threshold(frame, timing), pastDue);
            ++handedOver;
            if (m_project && (sendWhileRunning || measurementStopped()))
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
