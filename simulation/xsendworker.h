#pragma once

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

class IProject;
class QMutex;
class XBlock;
class XFrameData;

namespace Pacing {
class TickSource;
class WakeGate;
}

// The cyclic sender of one block. It lives in the block's thread, wakes once
// a millisecond while it runs, and hands each of the block's messages that
// is due to the project; stopped or held, it sleeps until woken. While the
// measurement is stopped, when the project drops what it is given, it
// sleeps too and counts the time afterwards. It keeps no frames of its own: its
// counters live in the block's messages, which the generator tables edit,
// so both work on the same records, under the block's mutex.
class XSendWorker : public QObject
{
    Q_OBJECT

public:
    enum TimerState {
        Stopped = 0, // nothing sent; entering it zeroes every elapsed time
        Running = 1,
        Running2 = 2, // sends like Running
        Held = 3,     // nothing sent; elapsed times kept, so Running resumes
    };
    Q_ENUM(TimerState)

    // Every value is borrowed: the block owns the messages and outlives the
    // worker. A null block means the messages need no lock.
    XSendWorker(QList<XFrameData> *frames, IProject *project, XBlock *block);
    ~XSendWorker() override;

    // Replaces the 1 ms timer, before run(); for tests and benchmarks.
    void setTickSource(std::unique_ptr<Pacing::TickSource> ticks);
    // Where a stopped or held sender, or one whose measurement is stopped,
    // sleeps: whoever makes a queued call to it or starts the measurement
    // wakes it there (any thread), and it takes the call in at once.
    std::shared_ptr<Pacing::WakeGate> wakeGate() const { return m_wakeGate; }
    // Whether run() tries SCHED_FIFO for its thread (default true).
    void setRealtimeWanted(bool wanted) { m_realtimeWanted = wanted; }
    // Whether the thread got SCHED_FIFO; valid once run() has started.
    bool isRealtime() const { return m_realtime.load(std::memory_order_relaxed); }
    TimerState state() const { return m_state; }
    // From the block's thread, ahead of the queued setTimerState(Stopped)
    // that follows: nothing is sent from now on, not even the messages the
    // block adds before the worker takes its events in.
    void holdAtOnce() { m_state = Stopped; }
    static constexpr int tickPeriodMs() { return TickPeriodMs; }
    static constexpr int idleBoundMs() { return IdleBoundMs; }

    // One pass over the messages as if elapsedMs had passed: every due
    // entry is handed over once. Returns the number of hand-overs. The loop
    // runs it under the block's mutex, so the project's sendFrame (and what
    // it calls directly) must not take that mutex.
    int sendDue(qint64 elapsedMs);

public slots:
    void run();
    void stopThread();
    void setTimerState(XSendWorker::TimerState state);

signals:
    void finished();

private:
    static constexpr int TickPeriodMs = 1;
    // A stopped or held sender, or one whose measurement is stopped, sleeps
    // until a call wakes it; this bounds one sleep, so that a call that came
    // without a wake is still taken in.
    static constexpr int IdleBoundMs = 1000;
    // Periods slept through beyond this are caught up as one stall.
    static constexpr int CatchUpLimitMs = 10 * IdleBoundMs;

    void zeroElapsedTimes();
    QMutex *blockMutex() const;
    // The project's measurement is stopped: it drops every frame.
    bool measurementStopped() const;
    // The periods slept through while the measurement was stopped, counted
    // one by one as the ticks would have: the same entries come due and the
    // phase holds. A due frame is handed over, to be dropped, only while the
    // measurement is still stopped: the time slept was the stopped
    // measurement's, and is never sent late in a burst once it has started.
    // Under the block's mutex.
    void catchUp(std::uint64_t periods);
    // sendDue; with sendWhileRunning false, due frames are counted but handed
    // over only while the measurement is stopped.
    int pass(qint64 elapsedMs, bool sendWhileRunning);

    QList<XFrameData> *m_frames;
    IProject *m_project;
    XBlock *m_block;
    std::unique_ptr<Pacing::TickSource> m_ticks;
    const std::shared_ptr<Pacing::WakeGate> m_wakeGate;
    std::atomic<TimerState> m_state{Running};
    bool m_stop = false;
    bool m_realtimeWanted = true;
    std::atomic<bool> m_realtime{false};
};
