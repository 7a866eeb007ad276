/*
 * Runs queued tree items one at a time in a worker thread that starts with the object and sleeps
 * until there is work. enqueue() adds an item without waking the loop; resume() then sets the
 * state to Busy and wakes it, so a launch needs the calls in that order. stop() empties the queue,
 * ends the current run and advances the run number, so a late failure of the old item cannot end a
 * newer launch.
 */
#include "udssendthread.h"

#include "serviceobject.h"
#include "servicetreeitem.h"
#include "udsrun.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMutexLocker>

#include <memory>

UdsSendThread::UdsSendThread(UDSClient *client)
    : m_client(client)
{
    start(QThread::InheritPriority);
}

UdsSendThread::~UdsSendThread()
{
    {
        QMutexLocker lock(&m_mutex);
        m_alive = false;
        m_queue.append({nullptr, 0});
        m_condition.wakeOne();
    }
    // Waits with the mutex released: the loop must lock it to see that m_alive is false and leave.
    wait();
}

void UdsSendThread::enqueue(ServiceTreeItem *item)
{
    if (!item)
        return;
    // Read here, in the thread that edits it: the run never reads a value
    // the page is changing, and no group runs with another one's pause.
    const auto *group = qobject_cast<const GroupServiceObject *>(item->service());
    const int interval = group ? group->interval() : 0;
    QMutexLocker lock(&m_mutex);
    m_queue.append({item, interval});
}

void UdsSendThread::resume()
{
    QMutexLocker lock(&m_mutex);
    m_sendState.store(Busy);
    m_condition.wakeOne();
}

void UdsSendThread::stop()
{
    QMutexLocker lock(&m_mutex);
    m_sendState.store(Idle);
    m_queue.clear();
    ++m_run;
    if (m_currentRun)
        m_currentRun->stop();
}

bool UdsSendThread::endRunIfCurrent(quint64 run)
{
    QMutexLocker lock(&m_mutex);
    // If an item was taken in run 0 and Stop has since made m_run 1, its failure stops here and
    // the newly queued items stay.
    if (run != m_run)
        return false;
    m_sendState.store(Idle);
    m_queue.clear();
    ++m_run;
    return true;
}

ServiceTreeItem *UdsSendThread::currentItem()
{
    QMutexLocker lock(&m_mutex);
    return m_currentItem;
}

bool UdsSendThread::waitUntilLeft(const ServiceTreeItem *item, int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    // One deadline covers the whole wait, so repeated wake-ups do not extend it.
    const QDeadlineTimer deadline(timeoutMs);
    while (item && m_currentItem == item) {
        if (!m_currentRun || !m_currentRun->isStopped())
            return false;
        if (!m_itemLeft.wait(&m_mutex, deadline))
            return m_currentItem != item;
    }
    return true;
}

int UdsSendThread::state()
{
    QMutexLocker lock(&m_mutex);
    return m_sendState.load();
}

void UdsSendThread::stopWorkThread()
{
    // Comes before the lock below, as stop() takes the same non-recursive mutex.
    stop();
    QMutexLocker lock(&m_mutex);
    m_alive = false;
    m_condition.wakeOne();
}

void UdsSendThread::run()
{
    for (;;) {
        ServiceTreeItem *item = nullptr;
        int interval = 0;
        bool taken = false;
        quint64 runOfItem = 0;
        std::unique_ptr<UdsRun> run;
        {
            QMutexLocker lock(&m_mutex);
            // Waiting also while idle with work queued: the launch's resume
            // wakes the loop, so it never spins between enqueue and resume.
            while (m_alive && (m_queue.isEmpty() || m_sendState.load() == Idle))
                m_condition.wait(&m_mutex);
            if (!m_alive)
                break;
            const int state = m_sendState.load();
            if (state == Busy) {
                // The launch leaves the queue and becomes the current run under one lock, so
                // stop() finds it in one place or the other.
                const Launch launch = m_queue.takeFirst();
                item = launch.item;
                interval = launch.interval;
                m_currentItem = item;
                taken = true;
                runOfItem = m_run;
                run = std::make_unique<UdsRun>(runOfItem);
                m_currentRun = run.get();
            } else {
                qDebug() << "invalid state";
            }
        }
        if (taken && item) {
            QByteArray response;
            const UdsRun::Scope scope(run.get());
            const int status = item->run(response, interval, &m_sendState);
            // A failure ends its own run only: after a Stop, the user may
            // have launched again while this service was still finishing.
            if (status != 0 && endRunIfCurrent(runOfItem))
                emit allServiceSent();
        }
        QMutexLocker lock(&m_mutex);
        // After a failure or a Stop the state is Idle already, so the end is not signalled a
        // second time here.
        if (m_queue.isEmpty() && m_sendState.load() == Busy) {
            m_sendState.store(Idle);
            // Emitted with the mutex held: a slot running directly in this thread must not call
            // stop(), state() or enqueue().
            emit allServiceSent();
        }
        m_currentItem = nullptr;
        // Cleared under the lock before the run object dies at the end of this pass, so stop()
        // cannot reach a destroyed run.
        m_currentRun = nullptr;
        m_itemLeft.wakeAll();
    }
}
