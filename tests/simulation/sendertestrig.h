#pragma once

// A block's cyclic sender in a thread of its own, paced by ticks the test
// hands out one wake at a time, and a project that records what it is given.

#include <device/xframedata.h>
#include <project/iproject.h>
#include <simulation/xblock.h>
#include <simulation/xsendworker.h>

#include <pacing/ticksource.h>

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace SenderTest {

constexpr int WaitMs = 20000;

// The test's side and the sender's side of a tick source. A wake returns
// only when the test delivers one, so every wake of the loop is one the
// test made; after a delivery the test waits until the sender is back in
// its wait, i.e. until that wake's event pass and frame pass are done.
class TickFeed
{
public:
    // Sender side.
    void started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Like the real timer, the first tick is due at once.
        m_deliveries.push_back(1);
        ++m_pushed;
    }
    std::uint64_t wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_parked = true;
        m_changed.notify_all();
        // The bound only keeps a broken test from hanging forever.
        m_changed.wait_for(lock, std::chrono::milliseconds(WaitMs * 3),
                           [this] { return !m_deliveries.empty(); });
        m_parked = false;
        if (m_deliveries.empty())
            return 0;
        const std::uint64_t expirations = m_deliveries.front();
        m_deliveries.pop_front();
        ++m_taken;
        m_changed.notify_all();
        return expirations;
    }
    // A wait that is a sleep of up to sleepMs instead of a tick: taken like
    // any wake, and noted.
    std::uint64_t sleep(int sleepMs)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeps.append(sleepMs);
        }
        return wait();
    }
    void stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    // Test side: one wake reporting this many expirations (0 = a time-out).
    bool deliver(std::uint64_t expirations)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_deliveries.push_back(expirations);
        ++m_pushed;
        m_changed.notify_all();
        return settledLocked(lock);
    }
    bool settle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return settledLocked(lock);
    }
    bool isStopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }
    // The sleeps the sender asked for, in order.
    QList<int> sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

private:
    bool settledLocked(std::unique_lock<std::mutex> &lock)
    {
        return m_changed.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] {
            return m_stopped || (m_parked && m_taken == m_pushed);
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::uint64_t> m_deliveries;
    QList<int> m_sleeps;
    quint64 m_pushed = 0;
    quint64 m_taken = 0;
    bool m_parked = false;
    bool m_stopped = false;
};

class FedTicks : public Pacing::TickSource
{
public:
    explicit FedTicks(std::shared_ptr<TickFeed> feed) : m_feed(std::move(feed)) {}
    bool start() override
    {
        m_feed->started();
        return true;
    }
    std::uint64_t wait(int) override { return m_feed->wait(); }
    std::uint64_t countedIdleWait(int timeoutMs, Pacing::WakeGate &) override
    {
        return m_feed->sleep(timeoutMs);
    }
    void stop() override { m_feed->stopped(); }

private:
    std::shared_ptr<TickFeed> m_feed;
};

struct HandOver
{
    quint32 id;
    qint64 at; // ms of test time
};

// The project the sender hands its frames to: it notes each hand-over with
// the test time, then lets the real project decide (by its run state)
// whether the frame goes on.
class RecordingProject : public IProject
{
public:
    RecordingProject() : IProject(nullptr, QString())
    {
        connect(this, &Project::sigSendFrame, this, [this](const XBusFrame &) { ++m_passedOn; },
                Qt::DirectConnection);
    }
    void sendFrame(const XBusFrame *frame) override
    {
        {
            QMutexLocker locker(&m_mutex);
            m_handOvers.append({frame->id(), m_clock.load()});
        }
        IProject::sendFrame(frame);
    }
    QList<HandOver> handOvers()
    {
        QMutexLocker locker(&m_mutex);
        return m_handOvers;
    }
    QList<qint64> timesOf(quint32 id)
    {
        QList<qint64> times;
        for (const HandOver &handOver : handOvers()) {
            if (handOver.id == id)
                times.append(handOver.at);
        }
        return times;
    }
    int passedOn() const { return m_passedOn.load(); }
    void setClock(qint64 ms) { m_clock.store(ms); }

private:
    QMutex m_mutex;
    QList<HandOver> m_handOvers;
    std::atomic<qint64> m_clock{0};
    std::atomic<int> m_passedOn{0};
};

inline XFrameData cyclicFrame(quint32 id, const QList<int> &cycles, int delay = 0, int limit = 0)
{
    XFrameData frame;
    frame.setId(id);
    frame.setData(QByteArray(8, char(id)));
    frame.setEnabled(true);
    frame.setStartDelay(delay);
    for (int cycle : cycles) {
        FrameSendTiming timing;
        timing.cycleTime = cycle;
        timing.sendLimit = limit;
        frame.sendTimings().append(timing);
    }
    return frame;
}

// The sender wired the way a block wires it, with the test's ticks.
class SenderRig
{
public:
    SenderRig() : m_block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock)
    {
        m_project.setRunState(IProject::Running);
    }
    ~SenderRig() { stop(); }

    XBlock &block() { return m_block; }
    RecordingProject &project() { return m_project; }
    QList<XFrameData> &messages() { return *m_block.messages(); }
    qint64 now() const { return m_now; }

    bool start()
    {
        m_worker = new XSendWorker(m_block.messages(), &m_project, &m_block);
        m_worker->setTickSource(std::make_unique<FedTicks>(m_feed));
        m_worker->setRealtimeWanted(false);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_worker, &XSendWorker::run);
        QObject::connect(m_worker, &XSendWorker::finished, m_worker, &QObject::deleteLater);
        QObject::connect(m_worker, &XSendWorker::finished, &m_project, [this] { ++m_finished; },
                         Qt::DirectConnection);
        m_thread.start();
        return m_feed->settle();
    }

    // count wakes of one expiration each: count ms of time.
    bool tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            if (!wake(1))
                return false;
        }
        return true;
    }
    // One wake that reports expirations ms at once, as after a stall.
    bool wake(std::uint64_t expirations)
    {
        m_now += qint64(expirations);
        m_project.setClock(m_now);
        return m_feed->deliver(expirations);
    }

    // Posts a state change and wakes the sender without moving time until it
    // is in force; returns the wakes that took, or -1.
    int changeState(XSendWorker::TimerState state)
    {
        QMetaObject::invokeMethod(m_worker, "setTimerState", Qt::QueuedConnection,
                                  Q_ARG(XSendWorker::TimerState, state));
        for (int wakes = 1; wakes <= 4; ++wakes) {
            if (!m_feed->deliver(0))
                return -1;
            if (m_worker->state() == state)
                return wakes;
        }
        return -1;
    }

    // Asks the loop to end and wakes it until it has; returns the wakes.
    int stop()
    {
        if (!m_thread.isRunning())
            return 0;
        QMetaObject::invokeMethod(m_worker, "stopThread", Qt::QueuedConnection);
        m_thread.quit();
        int wakes = 0;
        while (!m_feed->isStopped() && wakes < 8) {
            ++wakes;
            wake(1);
        }
        m_thread.wait(WaitMs);
        return wakes;
    }
    QList<int> sleeps() { return m_feed->sleeps(); }
    int finishedCount() const { return m_finished.load(); }
    bool workerDeleted() const { return m_worker.isNull(); }

private:
    XBlock m_block;
    RecordingProject m_project;
    std::shared_ptr<TickFeed> m_feed = std::make_shared<TickFeed>();
    QThread m_thread;
    QPointer<XSendWorker> m_worker;
    std::atomic<int> m_finished{0};
    qint64 m_now = 0;
};

} // namespace SenderTest
