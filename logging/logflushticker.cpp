#include "logflushticker.h"

#include "xframelogger.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <QWaitCondition>

namespace LogFlushTicker {

namespace {

// Threads that flush at once: a flush that waits for a slow disk holds one
// of them, so that far more slow files than the program logs at a time
// would be needed before a flush waits for another logger's disk.
constexpr int kFlushThreads = 64;

struct Ticker
{
    QMutex mutex;
    QWaitCondition loggerAdded;
    QWaitCondition flushEnded;
    QVector<XFrameLogger *> loggers;
    // Loggers whose flush runs now: each has at most one, and remove()
    // waits for it.
    QSet<XFrameLogger *> flushing;
    QThread *thread = nullptr;
    QThreadPool *pool = nullptr;
};

// Never freed, and its threads never end: they wait, idle when no logger is
// open, until the process ends, so neither the destruction of static
// objects nor a leak check meets a thread on its way out.
Ticker &ticker()
{
    static Ticker *const instance = [] {
        auto *t = new Ticker;
        t->pool = new QThreadPool;
        t->pool->setMaxThreadCount(kFlushThreads);
        t->pool->setExpiryTimeout(-1);
        return t;
    }();
    return *instance;
}

// Under the ticker's lock: each logger's flush goes to a thread of its own
// and the lock is let go meanwhile, so that a flush waiting for its disk
// (or for its logger, which a write to that disk holds) holds neither
// another logger's flush nor an open or close. A logger still flushing
// from the tick before is skipped.
void flushAll(Ticker &t)
{
    for (XFrameLogger *logger : qAsConst(t.loggers)) {
        if (t.flushing.contains(logger))
            continue;
        t.flushing.insert(logger);
        t.pool->start([&t, logger] {
            logger->flush();
            QMutexLocker locker(&t.mutex);
            t.flushing.remove(logger);
            t.flushEnded.wakeAll();
        });
    }
}

void run(Ticker &t)
{
    QMutexLocker locker(&t.mutex);
    QDeadlineTimer next(kIntervalMs);
    forever {
        if (t.loggers.isEmpty()) {
            t.loggerAdded.wait(&t.mutex);
            next.setRemainingTime(kIntervalMs);
            continue;
        }
        if (t.loggerAdded.wait(&t.mutex, next))
            continue;
        flushAll(t);
        next.setRemainingTime(kIntervalMs);
    }
}

} // namespace

void add(XFrameLogger *logger)
{
    Ticker &t = ticker();
    QMutexLocker locker(&t.mutex);
    if (t.loggers.contains(logger))
        return;
    t.loggers.append(logger);
    if (!t.thread) {
        t.thread = QThread::create([&t] { run(t); });
        t.thread->setObjectName(QStringLiteral("log flush"));
        t.thread->start();
    }
    if (t.loggers.size() == 1)
        t.loggerAdded.wakeAll();
}

void remove(XFrameLogger *logger)
{
    Ticker &t = ticker();
    QMutexLocker locker(&t.mutex);
    t.loggers.removeAll(logger);
    while (t.flushing.contains(logger))
        t.flushEnded.wait(&t.mutex);
}

} // namespace LogFlushTicker
