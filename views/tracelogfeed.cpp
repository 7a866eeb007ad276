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
    m_batch.append(record);
    if (m_batch.size() >= BatchSize)
        submit();
}

void TraceLogFeed::submit()
{
    if (m_batch.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    while (m_submitted - m_done > quint64(MaxBacklog))
        m_written.wait(&m_mutex);
    m_submitted += quint64(m_batch.size());
    if (m_queue.isEmpty())
        m_queue.swap(m_batch);
    else
        m_queue += std::exchange(m_batch, {});
    m_wake.wakeAll();
    locker.unlock();
    m_batch.reserve(BatchSize);
}

void TraceLogFeed::drain()
{
    submit();
    QMutexLocker locker(&m_mutex);
    while (m_done < m_submitted)
        m_written.wait(&m_mutex);
}

void TraceLogFeed::run()
{
    QVector<FrameDataPtr> taken;
    QMutexLocker locker(&m_mutex);
    forever {
        while (m_queue.isEmpty() && !m_ending)
            m_wake.wait(&m_mutex);
        if (m_queue.isEmpty())
            return;
        taken.swap(m_queue);
        locker.unlock();
        for (const FrameDataPtr &record : qAsConst(taken))
            m_logger->write(record.data());
        const quint64 written = quint64(taken.size());
        // The records go here, outside the lock: the last reference to a
        // record may be this one.
        taken.clear();
        locker.relock();
        m_done += written;
        m_written.wakeAll();
    }
}
