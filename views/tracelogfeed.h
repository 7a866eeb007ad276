#pragma once

#include <project/framedata.h>

#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

class XFrameLogger;

// Hands the frames a live trace logs to its frame logger in a thread of
// its own: formatting, ordering and compressing a busy bus's log then
// costs the window's thread a shared pointer per frame, as the block
// loggers cost it nothing. Frames go out in the order they were added.
class TraceLogFeed
{
public:
    // The logger must outlive the feed.
    explicit TraceLogFeed(XFrameLogger *logger);
    // Writes what was added, then ends the thread.
    ~TraceLogFeed();

    // Window's thread: one frame for the log, handed on with the next
    // submit() (or by itself once a batch is full).
    void add(const FrameDataPtr &record);
    // Window's thread: the frames added so far go to the writing thread.
    // Should it be far behind, this waits until it has caught up: a log
    // that cannot keep up slows the window rather than growing without
    // bound.
    void submit();
    // Window's thread: returns once every frame added so far went through
    // the logger, so that what the logger does next (close, open) comes
    // after them.
    void drain();

    // Frames the writing thread may fall behind by before submit() waits:
    // a few seconds of a saturated bus.
    static constexpr int MaxBacklog = 1 << 19;
    // Frames added before they are handed on without waiting for submit().
    static constexpr int BatchSize = 4096;

private:
    Q_DISABLE_COPY(TraceLogFeed)
    void run();

    XFrameLogger *m_logger;
    QVector<FrameDataPtr> m_batch; // window's thread only
    QMutex m_mutex;
    QWaitCondition m_wake;    // work came, or the feed ends
    QWaitCondition m_written; // the thread finished what it took
    QVector<FrameDataPtr> m_queue;
    quint64 m_submitted = 0; // frames handed to the queue, ever
    quint64 m_done = 0;      // frames the thread has written, ever
    bool m_ending = false;
    QThread *m_thread = nullptr;
};
