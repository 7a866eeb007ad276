#include "tracelogfeed.h"

#include <logging/xframelogger.h>

#include <QMutexLocker>

#include <utility>

TraceLogFeed::TraceLogFeed(XFrameLogger *logger) : m_logger(logger)
{
    m_batch.reserve(BatchSize);
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("trace log"));
    m_thread->start();
}

TraceLogFeed::~TraceLogFeed()
{
    submit();
    {
        QMutexLocker locker(&m_mutex);
        m_ending = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

void TraceLogFeed::add(const FrameDataPtr &record)
{
    if (!record || !m_logging)
        return;
    m_batch.append(record);
    if (m_batch.size() >= BatchSize)
        submit();
}

void TraceLogFeed::submit()
{
    hand(true);
}

void TraceLogFeed::hand(bool bounded)
{
    if (m_batch.isEmpty())
        return;
    // Moved into a batch of its own size: the window's buffer stays with
    // the window, and what waits in the queue is never copied again (a
    // queue grown in one piece copied all of it, a millisecond and more on
    // the receive path, each time it outgrew its memory).
    QVector<FrameDataPtr> handed;
    handed.reserve(m_batch.size());
    for (FrameDataPtr &record : m_batch)
        handed.append(std::move(record));
    m_batch.clear();
    QMutexLocker locker(&m_mutex);
    if (bounded && m_submitted - m_done >= quint64(MaxBacklog)) {
        locker.unlock();
        if (m_logging && m_leftOut == 0)
            m_startedLeavingOut = true;
        leaveOut(quint64(handed.size()));
        return; // the records go outside the lock
    }
    m_submitted += quint64(handed.size());
    m_queue.append(std::move(handed));
    m_wake.wakeAll();
}

void TraceLogFeed::leaveOut(quint64 frames)
{
    // Only what a file misses is left out.
    if (m_logging)
        m_leftOut += frames;
}

void TraceLogFeed::closeWhenWritten(std::function<void()> closed)
{
    hand(false);
    QMutexLocker locker(&m_mutex);
    ++m_submitted;
    ++m_closesPending;
    m_queue.append(QVector<FrameDataPtr>{FrameDataPtr()});
    m_closedHandlers.append(std::move(closed));
    m_wake.wakeAll();
}

void TraceLogFeed::leaveRestOut()
{
    m_leavingOut = true;
    // What waits in the queue goes at once; what the thread took already
    // is left out there, frame by frame.
    QMutexLocker locker(&m_mutex);
    QVector<QVector<FrameDataPtr>> dropping;
    dropping.swap(m_queue);
    quint64 dropped = 0;
    for (const QVector<FrameDataPtr> &handed : qAsConst(dropping)) {
        for (const FrameDataPtr &entry : handed) {
            if (entry)
                ++dropped;
            else
                m_queue.append(QVector<FrameDataPtr>{FrameDataPtr()});
        }
    }
    m_done += dropped;
    m_leftBehind += dropped;
    locker.unlock();
    // The records go outside the lock.
    dropping.clear();
}

void TraceLogFeed::drain()
{
    submit();
    QMutexLocker locker(&m_mutex);
    while (m_done < m_submitted)
        m_written.wait(&m_mutex);
}

quint64 TraceLogFeed::takeLeftOut()
{
    m_startedLeavingOut = false;
    return std::exchange(m_leftOut, 0);
}

bool TraceLogFeed::startedLeavingOut()
{
    return std::exchange(m_startedLeavingOut, false);
}

quint64 TraceLogFeed::backlog() const
{
    QMutexLocker locker(&m_mutex);
    return m_submitted - m_done;
}

quint64 TraceLogFeed::framesBehind() const
{
    QMutexLocker locker(&m_mutex);
    const quint64 entries = m_submitted - m_done;
    return entries > m_closesPending ? entries - m_closesPending : 0;
}

void TraceLogFeed::run()
{
    QVector<QVector<FrameDataPtr>> taken;
    QMutexLocker locker(&m_mutex);
    forever {
        while (m_queue.isEmpty() && !m_ending)
            m_wake.wait(&m_mutex);
        if (m_queue.isEmpty())
            return;
        taken.swap(m_queue);
        locker.unlock();
        // Counted and let go as they are written, so that the window's
        // bound follows the writing closely rather than a whole taken
        // queue at a time. A record goes outside the lock: the last
        // reference to it may be this one.
        quint64 gone = 0; // written, or left out
        for (QVector<FrameDataPtr> &handed : taken) {
            for (FrameDataPtr &entry : handed) {
                const FrameDataPtr record = std::exchange(entry, {});
                if (!record) {
                    m_logger->close();
                    std::function<void()> closed;
                    {
                        QMutexLocker progress(&m_mutex);
                        m_done += gone + 1;
                        gone = 0;
                        --m_closesPending;
                        closed = m_closedHandlers.takeFirst();
                    }
                    if (closed)
                        closed();
                    continue;
                }
                if (m_leavingOut.load())
                    ++m_leftBehind;
                else
                    m_logger->write(record.data());
                if (++gone == quint64(BatchSize)) {
                    QMutexLocker progress(&m_mutex);
                    m_done += gone;
                    gone = 0;
                }
            }
            handed = QVector<FrameDataPtr>();
        }
        taken.clear();
        locker.relock();
        m_done += gone;
        m_written.wakeAll();
    }
}
