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
//
// The link's thread never calls into the master object itself: its
// connection holds the answer box, which lives on with the connection
// while a call is in progress, so the GUI thread may delete the master
// (its schedule table removed) while frames keep arriving.
class LinSendFrameThread : public QThread
{
    Q_OBJECT

public:
    LinSendFrameThread(IProject *project, ScheduleTableModel *model);
    // Waits for the loop to end: it reads the model's entries.
    ~LinSendFrameThread() override;

    void setRunning() { m_box->running.store(true, std::memory_order_release); }
    void clearRunning()
    {
        m_box->running.store(false, std::memory_order_release);
        wake();
    }
    // Any thread: a master with no slot to send sleeps until its slots or
    // its running flag change; whoever changes them wakes it.
    void wake();
    // How long such a master sleeps at most before it looks again.
    static constexpr int IdleBoundMs = 100;
    bool isRunningFlagSet() const { return m_box->running.load(std::memory_order_acquire); }

    // The delay truncated to whole milliseconds; below 11 ms a slot takes
    // 12 ms.
    static int sleepMs(double delay);

    // The identifier an event-triggered slot waits for, -1 when none.
    int awaitedId() const;
    // The identifiers of the answers held, in no order.
    QList<quint32> receivedIds() const;
    // Passes over all tables completed since the thread was created.
    quint64 passes() const { return m_passes.load(std::memory_order_acquire); }

    // A device frame caught by the device link; rx false for what the link
    // sent itself. Only while the master runs, and only answers it may
    // wait for: frames of its interface and of the awaited identifier.
    void pduCatched(const QByteArray &pdu, bool rx);

protected:
    void run() override;

private:
    // What the link's thread touches: shared by the master and its
    // connection to the link.
    struct AnswerBox
    {
        explicit AnswerBox(int interfaceIndex) : interfaceIndex(interfaceIndex) {}
        void take(const QByteArray &pdu, bool rx);

        const int interfaceIndex;
        std::atomic<bool> running{false};
        // Set while run() loops: a master told to stop still takes the
        // answer to its last header.
        std::atomic<bool> looping{false};
        mutable QMutex mutex;
        QHash<quint32, QSharedPointer<XBusFrame>> received;
        int awaitedId = -1;
    };

    void sendFrame(const ScheduleSlotEntry &entry, bool awaitResponse);
    void takeAnswer(const ScheduleSlotEntry &entry);
    void resolveCollision(quint8 id);

    IProject *const m_project;
    ScheduleTableModel *const m_model;
    const int m_interfaceIndex;
    const QSharedPointer<AnswerBox> m_box;
    QMetaObject::Connection m_linkConnection;
    std::atomic<quint64> m_passes{0};
    QMutex m_idleMutex;
    QWaitCondition m_idleWake;
    bool m_woken = false;
};
