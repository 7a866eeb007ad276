#pragma once

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class ServiceTreeItem;
class UDSClient;
class UdsRun;

// Runs launched tree items, one at a time, outside the GUI thread. The send
// state is both the idle/busy flag and the stop flag that a running group
// reads before each of its services.
class UdsSendThread : public QThread
{
    Q_OBJECT

public:
    enum SendState { Busy = 0, Idle = 1 };

    explicit UdsSendThread(UDSClient *client);
    ~UdsSendThread() override;

    // A group runs with the pause between services it has when launched.
    void enqueue(ServiceTreeItem *item);
    void resume();
    void stop();
    int state();
    // The item the thread is inside now, null between items.
    ServiceTreeItem *currentItem();
    // Waits until the thread has left the item, as long as the item's run
    // has been stopped: a stopped run ends promptly. False at once while
    // the item's run goes on, and when the time ran out.
    bool waitUntilLeft(const ServiceTreeItem *item, int timeoutMs);

public slots:
    void stopWorkThread();

signals:
    void allServiceSent();

protected:
    void run() override;
    // Stops the run the service of run number `run` belongs to, unless a
    // Stop has ended that run already; true when it stopped it.
    bool endRunIfCurrent(quint64 run);

private:
    struct Launch
    {
        ServiceTreeItem *item;
        int interval;
    };

    QList<Launch> m_queue;
    QWaitCondition m_condition;
    QMutex m_mutex;
    // Read without the lock by the running group.
    std::atomic<int> m_sendState{Idle};
    bool m_alive = true;
    UDSClient *m_client;
    ServiceTreeItem *m_currentItem = nullptr;
    // The run of m_currentItem: Stop ends it, whatever is launched after.
    UdsRun *m_currentRun = nullptr;
    QWaitCondition m_itemLeft;
    quint64 m_run = 0; // counts the runs ended by Stop or failure
};
