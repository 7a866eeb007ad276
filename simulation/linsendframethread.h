#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSharedPointer>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class IProject;
class ScheduleTableModel;
class XBusFrame;
struct ScheduleSlotEntry;

// The LIN master: walks the schedule tables of its model over and over,
// hands the header of every enabled slot to the project and waits the
// slot's delay. After an event-triggered slot it looks for the answer that
// the device link caught meanwhile, and when the answer collided (checksum
// error alone) it runs the event's collision-resolving table once.
//
// Everything it sends, keeps and resolves belongs to the interface of its
// model, whatever tab the main window shows.
//
// Threads: run() in this thread, pduCatched() in the device-link thread
// (direct connection). The received answers and the awaited identifier are
// shared between the two under one mutex. The running flag is written by
// the GUI thread.
class LinSendFrameThread : public QThread
{
    Q_OBJECT

public:
    LinSendFrameThread(IProject *project, ScheduleTableModel *model);
    // Waits for the loop to end: it reads the model's entries.
    ~LinSendFrameThread() override;

    void setRunning() { m_running.store(true, std::memory_order_release); }
    void clearRunning()
    {
        m_running.store(false, std::memory_order_release);
        wake();
    }
    // Any thread: a master with no slot to send sleeps until its slots or
    // its running flag change; whoever changes them wakes it.
    void wake();
    // How long such a master sleeps at most before it looks again.
    static constexpr int IdleBoundMs = 100;
    bool isRunningFlagSet() const { return m_running.load(std::memory_order_acquire); }

    // The delay truncated to whole milliseconds; below 11 ms a slot takes
    // 12 ms.
    static int sleepMs(double delay);

    // The identifier an event-triggered slot waits for, -1 when none.
    int awaitedId() const;
    // The identifiers of the answers held, in no order.
    QList<quint32> receivedIds() const;
    // Passes over all tables completed since the thread was created.
    quint64 passes() const { return m_passes.load(std::memory_order_acquire); }

public slots:
    // A device frame caught by the device link; rx false for what the link
    // sent itself. Only while the master runs, and only answers it may
    // wait for: frames of its interface and of the awaited identifier.
    void pduCatched(const QByteArray &pdu, bool rx);

protected:
    void run() override;

private:
    void sendFrame(const ScheduleSlotEntry &entry, bool awaitResponse);
    void takeAnswer(const ScheduleSlotEntry &entry);
    void resolveCollision(quint8 id);

    IProject *const m_project;
    ScheduleTableModel *const m_model;
    const int m_interfaceIndex;
    std::atomic<bool> m_running{false};
    std::atomic<quint64> m_passes{0};
    QMutex m_idleMutex;
    QWaitCondition m_idleWake;
    bool m_woken = false;
    mutable QMutex m_answerMutex;
    QHash<quint32, QSharedPointer<XBusFrame>> m_received;
    int m_awaitedId = -1;
};
