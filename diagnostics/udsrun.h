#pragma once

#include <QObject>

#include <atomic>

class QEventLoop;

// One launched item as the send thread carries it out. Stop ends it from the
// GUI thread: every wait of its services (a reply, a delay, the pause between
// services) ends at once, and nothing more of it is sent. The send thread
// makes one per item, so a stopped run can never be continued by a later one.
class UdsRun : public QObject
{
    Q_OBJECT

public:
    explicit UdsRun(quint64 number);

    quint64 number() const { return m_number; }
    bool isStopped() const { return m_stopped.load(); }
    // From any thread; the waits of the run wake through sigStopped.
    void stop();

    // The run the calling thread is carrying out, null outside a send
    // thread's run (a test calling a service, the GUI thread).
    static UdsRun *current();
    // True when the calling thread's run has been stopped.
    static bool currentStopped();
    // Runs the loop until it quits or the calling thread's run is stopped;
    // false when the run was stopped (also before the loop started).
    static bool execUnlessStopped(QEventLoop &loop);

    // Makes a run the calling thread's current one for its lifetime.
    class Scope
    {
    public:
        explicit Scope(UdsRun *run);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        UdsRun *m_previous;
    };

signals:
    void sigStopped();

private:
    const quint64 m_number;
    std::atomic<bool> m_stopped{false};
};
