#pragma once

#include <project/framedata.h>

#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <memory>
#include <vector>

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
    // submit() (or by itself once a batch is full).
    void add(const FrameDataPtr &record);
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
    // thread.
    void closeWhenWritten();

    // Window's thread: whether the logger has a file open, as the window
    // switched it; only frames a file misses count as left out. (Asking the
    // logger would wait for its lock, which a write to a slow disk holds.)
    void setLogging(bool logging) { m_logging = logging; }

    // Frames left out of the log since the last takeLeftOut(), and whether
    // the first of them was left out since the last startedLeavingOut().
    quint64 takeLeftOut();
    quint64 leftOut() const { return m_leftOut; }
    bool startedLeavingOut();
    // Frames handed to the writing thread and not yet written.
    quint64 backlog() const;

    // Frames the writing thread may fall behind by before frames are left
    // out: seconds of a saturated bus, a few tens of MB.
    static constexpr int MaxBacklog = 1 << 17;
    // Frames added before they are handed on without waiting for submit().
    static constexpr int BatchSize = 4096;

private:
    Q_DISABLE_COPY(TraceLogFeed)
    void run();

    XFrameLogger *m_logger;
    QVector<FrameDataPtr> m_batch; // window's thread only
    quint64 m_leftOut = 0;         // window's thread only
    bool m_logging = false;        // window's thread only
    bool m_startedLeavingOut = false;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;    // work came, or the feed ends
    QWaitCondition m_written; // the thread finished what it took
    // A null record stands for "close the logger here": no frame is null.
    QVector<FrameDataPtr> m_queue;
    quint64 m_submitted = 0; // entries handed to the queue, ever
    quint64 m_done = 0;      // entries the thread has gone through, ever
    bool m_ending = false;
    QThread *m_thread = nullptr;
};

// The logs switched off whose writing thread still finishes its file
// (a slow disk) while a new log, with a logger and a thread of its own,
// already runs: switching logging on never waits for the file before.
class FinishingLogs
{
public:
    // Ends every log still held: waits until its file is finished.
    ~FinishingLogs() = default;

    // The feed was asked to close its logger once its frames are written.
    void add(std::unique_ptr<TraceLogFeed> feed, std::unique_ptr<XFrameLogger> logger);
    // Lets go of the logs whose files are finished; never waits.
    void reap();
    // Runs f on the logger of every log still finishing.
    template<typename F>
    void forEachLogger(F f)
    {
        for (Log &log : m_logs)
            f(log.logger.get());
    }
    bool isEmpty() const { return m_logs.empty(); }

private:
    struct Log
    {
        // The logger goes after its feed: what the feed holds reaches it.
        std::unique_ptr<XFrameLogger> logger;
        std::unique_ptr<TraceLogFeed> feed;
    };
    std::vector<Log> m_logs;
};
