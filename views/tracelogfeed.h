#pragma once

#include <project/framedata.h>

#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class XFrameLogger;

// Hands the frames a live trace logs to its frame logger in a thread of
// its own: formatting, ordering and compressing a busy bus's log then
// costs the window's thread a shared pointer per frame, as the block
// loggers cost it nothing. Frames go out in the order they were added.
//
// The window's thread never waits for the disk: the frames the writing
// thread is behind by are bounded (MaxBacklog), and what comes beyond
// that bound is left out of the log and counted. Memory then stays the
// same whatever the disk does, and the window keeps painting.
class TraceLogFeed
{
public:
    // The logger must outlive the feed.
    explicit TraceLogFeed(XFrameLogger *logger);
    // Writes what was added, closes the logger when that was asked for,
    // then ends the thread.
    ~TraceLogFeed();

    // Window's thread: one frame for the log, handed on with the next
    // submit() (or by itself once a batch is full). Nothing while the log
    // is off (setLogging): a frame after Log off is no file's, and neither
    // waits behind the close nor counts as left out.
    void add(const FrameDataPtr &record);
    // Window's thread: frames that came while the log was on and never
    // reached the window (it did not keep up), counted as left out.
    void leaveOut(quint64 frames);
    // Window's thread: the frames added so far go to the writing thread,
    // or, while it is MaxBacklog frames behind, are left out and counted.
    // Never waits for the writing.
    void submit();
    // Window's thread: returns once every frame added so far went through
    // the logger (and a close asked for is done), so that what the logger
    // does next (open) comes after them.
    void drain();
    // Window's thread: the logger closes once the frames added so far went
    // through it; returns at once, the file is finished in the writing
    // thread. The frames added since the last submit() go with them
    // whatever the bound: the last ones a window hands on are never left
    // out untold. closed, when given, then runs in the writing thread.
    void closeWhenWritten(std::function<void()> closed = {});
    // Any thread: the frames handed on and not yet written are left out
    // (counted in leftBehind()); closes asked for still run, so that every
    // file is finished whole.
    void leaveRestOut();

    // Window's thread: whether the logger has a file open, as the window
    // switched it; only frames a file misses count as left out. (Asking the
    // logger would wait for its lock, which a write to a slow disk holds.)
    void setLogging(bool logging) { m_logging = logging; }
    bool logging() const { return m_logging; }

    // Frames left out of the log since the last takeLeftOut(), and whether
    // the first of them was left out since the last startedLeavingOut().
    quint64 takeLeftOut();
    quint64 leftOut() const { return m_leftOut; }
    bool startedLeavingOut();
    // Frames left out by leaveRestOut().
    quint64 leftBehind() const { return m_leftBehind.load(); }
    // Entries handed to the writing thread and not yet gone through it: the
    // frames and the closes asked for.
    quint64 backlog() const;
    // The frames among them.
    quint64 framesBehind() const;

    // Frames the writing thread may fall behind by before frames are left
    // out: seconds of a saturated bus, a few tens of MB.
    static constexpr int MaxBacklog = 1 << 17;
    // Frames added before they are handed on without waiting for submit().
    static constexpr int BatchSize = 4096;

private:
    Q_DISABLE_COPY(TraceLogFeed)
    void run();
    // The batch to the writing thread; bounded: left out and counted while
    // the thread is MaxBacklog frames behind.
    void hand(bool bounded);

    XFrameLogger *m_logger;
    QVector<FrameDataPtr> m_batch; // window's thread only
    quint64 m_leftOut = 0;         // window's thread only
    bool m_logging = false;        // window's thread only
    bool m_startedLeavingOut = false;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;    // work came, or the feed ends
    QWaitCondition m_written; // the thread finished what it took
    // The batches handed on, each as it was handed: a batch joins the
    // queue without the frames before it being copied again, however far
    // the writing thread is behind. A null record stands for "close the
    // logger here": no frame is null.
    QVector<QVector<FrameDataPtr>> m_queue;
    quint64 m_submitted = 0; // entries handed to the queue, ever
    quint64 m_done = 0;      // entries the thread has gone through, ever
    quint64 m_closesPending = 0;
    // Run once the logger closed, in the writing thread.
    QVector<std::function<void()>> m_closedHandlers;
    std::atomic<bool> m_leavingOut{false};
    std::atomic<quint64> m_leftBehind{0};
    bool m_ending = false;
    QThread *m_thread = nullptr;
};
