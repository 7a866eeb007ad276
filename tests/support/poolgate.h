#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Holds Qt's global thread pool busy: the database loads queued there wait
// until the gate opens, so a test acts while a load is surely still running,
// without depending on how long a file takes to read.
class PoolGate
{
public:
    PoolGate() : m_maxThreads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([this] {
            m_started.release();
            m_open.acquire();
        });
        m_started.acquire();
    }
    ~PoolGate()
    {
        open();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_maxThreads);
    }
    PoolGate(const PoolGate &) = delete;
    PoolGate &operator=(const PoolGate &) = delete;

    void open()
    {
        if (!m_opened)
            m_open.release();
        m_opened = true;
    }

private:
    const int m_maxThreads;
    QSemaphore m_started;
    QSemaphore m_open;
    bool m_opened = false;
};
