#include "logflushticker.h"

#include "xframelogger.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

namespace LogFlushTicker {

namespace {

struct Ticker
{
    QMutex mutex;
    QWaitCondition loggerAdded;
    QVector<XFrameLogger *> loggers;
    QThread *thread = nullptr;
};

// Never freed, and its thread never ends: it waits, idle when no logger is
// open, until the process ends, so neither the destruction of static
// objects nor a leak check meets a thread on its way out.
Ticker &ticker()
{
    static Ticker *const instance = new Ticker;
    return *instance;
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
        for (XFrameLogger *logger : qAsConst(t.loggers))
            logger->flush();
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
}

} // namespace LogFlushTicker
