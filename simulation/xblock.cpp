#include "xblock.h"

#include <pacing/wakegate.h>

#include "frcommander.h"
#include "simulationrealframe.h"
#include "simulationrootframe.h"
#include "simulationview.h"

#include <device/framekeycache.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/recordpool.h>
#include <views/tracelogfeed.h>
#include <views/tracelogfinisher.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>

#include <new>
#include <thread>
#include <utility>

struct XBlock::LogPort
{
    QMutex mutex;
    std::unique_ptr<TraceLogFeed> feed;
    // A thread's batch holds the port and hands the feed its frames at its
    // end.
    bool inBatch = false;
};

namespace {

// The batch open in this thread, if any.
thread_local XBlock::LogBatch *t_logBatch = nullptr;

// The events that wake a block's thread to take its gathered frames live in
// a pool of their own: at most one is on its way per block, and steady
// traffic then posts them without allocating.
RecordPool &wakePool();

class WindowsWake : public QEvent
{
public:
    WindowsWake() : QEvent(wakeType()) {}
    static QEvent::Type wakeType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    static void *operator new(std::size_t size)
    {
        return size == sizeof(WindowsWake) ? wakePool().take() : ::operator new(size);
    }
    static void operator delete(void *block, std::size_t size)
    {
        if (size == sizeof(WindowsWake))
            wakePool().give(block);
        else
            ::operator delete(block);
    }
};

RecordPool &wakePool()
{
    // Lives as long as the program: an event still posted at the end is
    // deleted by the application after the statics may have gone.
    alignas(RecordPool) static unsigned char storage[sizeof(RecordPool)];
    static RecordPool *const pool = new (storage) RecordPool(sizeof(WindowsWake), 64, 4096);
    static struct AtTheEnd
    {
        ~AtTheEnd() { pool->keepNothing(); }
    } atTheEnd;
    return *pool;
}

} // namespace

XBlock::LogBatch::LogBatch() : m_open(t_logBatch == nullptr)
{
    if (m_open)
        t_logBatch = this;
}

XBlock::LogBatch::~LogBatch()
{
    if (!m_open)
        return;
    t_logBatch = nullptr;
    for (const std::shared_ptr<LogPort> &port : qAsConst(m_ports)) {
        QMutexLocker locker(&port->mutex);
        port->inBatch = false;
        // A feed handed to the finisher meanwhile took the frames with it.
        if (port->feed)
            port->feed->submit();
    }
}

XBlock::XBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind,
               QObject *parent)
    : QObject(parent),
      m_name(name),
      m_kind(kind),
      m_interfaceIndex(view ? view->interfaceIndex() : 0),
      m_logPort(std::make_shared<LogPort>()),
      m_view(view),
      m_project(view ? view->project() : nullptr)
{
    if (m_project && m_project->projectStore()) {
        m_configNode = m_project->projectStore()->root()
                           ->child(QStringLiteral("Simulations"))
                           ->child(QStringLiteral("Simulation%1").arg(m_interfaceIndex + 1))
                           ->child(m_name);
    }
    createSender();
    setFrame(box);
    makeLogger(createFrameLogger(m_interfaceIndex, m_project));
}

XBlock::XBlock(SimulationView *view, const QString &name, int kind)
    : XBlock(view, name, nullptr, kind)
{
}

XBlock::~XBlock()
{
    // Subclasses that free what the sender reads stop it in their own
    // destructors first; stopping twice is harmless.
    stopSender();
    // The FlexRay frames' holders are known by address: a hold left behind
    // would pass to the next block made at this address.
    for (const auto &frame : qAsConst(m_frames))
        FRCommander::letGo(frame.data(), &m_frames);
    deleteFrame();
    // The block goes at once: the log's thread writes what it was handed
    // and finishes the file behind, and the user hears there what the file
    // misses.
    handOverLog(m_logOpenInFeed);
    TraceLogFinisher::instance().forgetOwner(m_logOwner);
}

void XBlock::deleteFrame()
{
    SimulationFrame *frame = m_frame;
    m_frame = nullptr;
    delete frame;
}

void XBlock::createSender()
{
    m_senderThread = new QThread;
    m_senderThread->setObjectName(QStringLiteral("Sender %1").arg(m_name));
    m_worker = new XSendWorker(&m_messages, m_project, this);
    m_senderGate = m_worker->wakeGate();
    m_worker->moveToThread(m_senderThread);
    connect(m_senderThread, &QThread::started, m_worker, &XSendWorker::run);
    connect(m_worker, &XSendWorker::finished, m_senderThread, &QThread::quit);
    connect(m_worker, &XSendWorker::finished, m_worker, &QObject::deleteLater);
    connect(this, &XBlock::stopWorker, m_worker, &XSendWorker::stopThread);
    connect(this, &XBlock::sigSetTimerState, m_worker, &XSendWorker::setTimerState);
    // Root and real blocks never send; a block without project has nobody
    // to send to.
    if (m_kind != RootBlock && m_kind != RealBlock && m_project)
        m_senderThread->start(QThread::InheritPriority);
}

void XBlock::stopSender()
{
    if (!m_senderThread)
        return;
    emit stopWorker();
    wakeSender();
    // The worker's finished→quit is queued to this thread, which is blocked
    // here: quit it directly, or wait would never return.
    m_senderThread->quit();
    m_senderThread->wait();
    // A finished thread has deleted its worker (deferred deletes run as it
    // ends); a thread that never ran has not.
    delete m_worker.data();
    delete m_senderThread;
    m_senderThread = nullptr;
}

bool XBlock::senderRunning() const
{
    return m_senderThread && m_senderThread->isRunning();
}

void XBlock::setLogging(bool logging)
{
    if (logging) {
        // The feed is there before the receive path sees the switch on.
        QMutexLocker locker(&m_logPort->mutex);
        std::unique_ptr<TraceLogFeed> &feed = m_logPort->feed;
        if (!feed && m_logger)
            feed = std::make_unique<TraceLogFeed>(m_logger.get());
        if (feed) {
            feed->takeLeftOut();
            feed->setLogging(true);
        }
        m_logOpenInFeed = true;
    }
    m_logging.store(logging, std::memory_order_release);
    if (logging && ++m_logSessions == 0)
        ++m_logSessions; // 0 means off
    m_receivedLogging->store(logging ? m_logSessions : 0, std::memory_order_release);
}

quint32 XBlock::stopLoggingButReceived()
{
    m_logging.store(false, std::memory_order_release);
    return m_receivedLogging->load(std::memory_order_acquire);
}

bool XBlock::endReceivedLogging(const ReceivedLogging &received, quint32 session)
{
    quint32 expected = session;
    return session != 0 && received->compare_exchange_strong(expected, 0);
}

void XBlock::setLogger(XFrameLogger *logger)
{
    handOverLog(m_logOpenInFeed);
    makeLogger(logger);
}

void XBlock::makeLogger(XFrameLogger *logger)
{
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    // What a logger handed over tells goes to the finisher from now on.
    if (m_logOwner != 0)
        finisher.forgetOwner(m_logOwner);
    m_logger.reset(logger);
    m_logOwner = finisher.newOwner();
    if (!m_logger)
        return;
    // Set while nothing writes: changing it later would wait for the
    // logger, which a write to a slow disk holds.
    finisher.relayFailures(m_logger.get(), m_logOwner);
    if (m_logFailureHandler)
        finisher.setOwnerHandler(m_logOwner, m_logFailureReceiver, m_logFailureHandler);
}

void XBlock::setLogFailureHandler(QObject *receiver, LogFailureHandler handler)
{
    m_logFailureReceiver = receiver;
    m_logFailureHandler = std::move(handler);
    TraceLogFinisher::instance().setOwnerHandler(m_logOwner, receiver, m_logFailureHandler);
}

XFrameLogger *XBlock::loggerForNewLog(const QString &fileName)
{
    // A log still open for the frames the receive path held at its Log off
    // ends here: what is handed on from now on goes to the new file.
    if (m_logOpenInFeed)
        closeLog();
    // Should the new file be the one still written, the new logger refuses
    // it (the program's writers hold their files) and the user is told.
    if (m_logPort->feed && m_logPort->feed->backlog() > 0) {
        handOverLog(false);
        makeLogger(createFrameLogger(m_interfaceIndex, m_project));
    }
    m_logFileName = fileName;
    return m_logger.get();
}

void XBlock::closeLog()
{
    QMutexLocker locker(&m_logPort->mutex);
    TraceLogFeed *feed = m_logPort->feed.get();
    if (!feed) {
        // Nothing was ever handed on: nothing to wait for.
        locker.unlock();
        if (m_logger)
            m_logger->close();
        return;
    }
    // No frame is handed on for this log any more: its count is final. It
    // stays in the feed, for the finisher should the feed go there first.
    const quint64 leftOut = feed->leftOut();
    const bool tell = std::exchange(m_logOpenInFeed, false);
    const QString fileName = m_logFileName;
    std::shared_ptr<std::atomic<int>> teller;
    if (tell) {
        teller = std::make_shared<std::atomic<int>>(CloseTellPending);
        m_closeTell = teller;
    }
    feed->closeWhenWritten([teller, fileName, leftOut] {
        if (!teller || teller->exchange(CloseToldByFeed) == CloseHandedOver)
            return;
        TraceLogFinisher *finisher = &TraceLogFinisher::instance();
        QMetaObject::invokeMethod(
            finisher, [finisher, fileName, leftOut] { finisher->tellFinished(fileName, leftOut); },
            Qt::QueuedConnection);
    });
    feed->setLogging(false);
}

void XBlock::handOverLog(bool tell)
{
    std::unique_ptr<TraceLogFeed> feed;
    {
        QMutexLocker locker(&m_logPort->mutex);
        feed = std::move(m_logPort->feed);
    }
    m_logOpenInFeed = false;
    // A close whose file is not finished yet is told by the finisher, once.
    const std::shared_ptr<std::atomic<int>> teller = std::move(m_closeTell);
    if (teller && teller->exchange(CloseHandedOver) == CloseTellPending)
        tell = true;
    if (!feed)
        return;
    TraceLogFinisher::instance().add(std::move(feed), std::move(m_logger), m_logFileName, tell);
}

void XBlock::drainLog()
{
    // Holds the receive path's hand-over meanwhile, so that nothing joins
    // behind what is waited for.
    QMutexLocker locker(&m_logPort->mutex);
    if (m_logPort->feed)
        m_logPort->feed->drain();
}

quint64 XBlock::logFramesBehind() const
{
    return m_logPort->feed ? m_logPort->feed->framesBehind() : 0;
}

quint64 XBlock::logLeftOut() const
{
    QMutexLocker locker(&m_logPort->mutex);
    return m_logPort->feed ? m_logPort->feed->leftOut() : 0;
}

void XBlock::logFrame(const FrameDataPtr &record)
{
    LogBatch *batch = t_logBatch;
    QMutexLocker locker(&m_logPort->mutex);
    TraceLogFeed *feed = m_logPort->feed.get();
    if (!feed)
        return;
    // Handed on at the batch's end, or at once outside one; left out and
    // counted then while the writing thread is its bound behind: the
    // receive path never waits for the disk.
    feed->add(record);
    if (!batch)
        feed->submit();
    else if (!std::exchange(m_logPort->inBatch, true))
        batch->m_ports.append(m_logPort);
}

void XBlock::setName(const QString &name)
{
    if (m_view)
        m_view->renameBlock(this, name);
    else
        m_name = name;
}

void XBlock::setFrame(SimulationFrame *frame)
{
    m_frame = frame;
    // Only simulated items send, and so only they take an id; root and real
    // frames never do.
    if (frame && m_blockId == 0 && m_project && frame->isVirtual())
        m_blockId = m_project->allocateBlockId();
}

void XBlock::addFrame(const XFrameData &frame)
{
    // The shared record is the cache's (the first offered for the key); the
    // block's own message is the frame as given or loaded.
    const QSharedPointer<XFrameData> shared = FrameKeyCache::instance()->sharedFrame(frame);
    QMutexLocker locker(&m_messageMutex);
    m_frames.insert(frame.frameName(), shared);
    m_messages.append(frame);
}

QList<QSharedPointer<XFrameData>> XBlock::sharedFrames()
{
    QMutexLocker locker(&m_messageMutex);
    return m_frames.values();
}

void XBlock::clearMessages()
{
    QMutexLocker locker(&m_messageMutex);
    m_messages.clear();
}

void XBlock::setMessagesEnabled(bool enabled, bool all)
{
    QMutexLocker locker(&m_messageMutex);
    for (XFrameData &message : m_messages) {
        if (all || (!message.sendTimings().isEmpty() && message.sendTimings().first().cycleTime != 0))
            message.setEnabled(enabled);
    }
}

void XBlock::deliverFrame(FrameDataWrapper *wrapper, int mode)
{
    if (!wrapper)
        return;
    if (mode == 0)
        wrapper->rx = true;
    else if (mode == 1)
        wrapper->rx = false;
    // The logger itself is the block's thread's: the frame goes to the
    // log's feed, which logFrame finds under its lock.
    if ((m_kind == RootBlock || m_kind == RealBlock) && wrapper->data) {
        // What the receive path hands on may have come before the switch went off.
        const bool logs = wrapper->data->timeLine != 0
                              ? m_receivedLogging->load(std::memory_order_acquire) != 0
                              : isLogging();
        if (logs)
            logFrame(wrapper->data);
    }
    handToWindows(*wrapper);
}

// The one place where a frame leaves the block for its windows: at once to
// whoever takes single frames, and gathered for the windows, which take
// them in batches in the block's thread.
void XBlock::handToWindows(const FrameDataWrapper &wrapper)
{
    if (m_frameReceivers.load(std::memory_order_relaxed) > 0)
        emit recvFrame(wrapper);
    if (m_batchReceivers.load(std::memory_order_relaxed) == 0) {
        if (wrapper.data && wrapper.data->timeLine != 0)
            m_heldNotHanded->fetch_add(1, std::memory_order_release);
        return;
    }
    if (m_pendingCount.load(std::memory_order_acquire) >= MaxGathered && !waitForRoom()) {
        if (wrapper.data && wrapper.data->timeLine != 0)
            m_heldNotHanded->fetch_add(1, std::memory_order_release);
        ++m_notHanded;
        return;
    }
    while (m_pendingLock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    if (m_pending.isEmpty())
        m_pending.reserve(m_lastBatchSize);
    m_pending.append(wrapper);
    m_gatheredEver->fetch_add(1, std::memory_order_release);
    m_pendingCount.store(m_pending.size(), std::memory_order_release);
    m_pendingLock.clear(std::memory_order_release);
    // Frames that arrive before the wake takes them join its batch; the
    // first after it took them posts the next, so the last frames before a
    // quiet bus reach the windows at once.
    // The plain read spares the locked exchange per frame while a wake is
    // on its way: a wake that cleared the flag before this frame's append
    // took the lock is seen here.
    if (!m_wakePending.load(std::memory_order_relaxed) && !m_wakePending.exchange(true, std::memory_order_acq_rel))
        QCoreApplication::postEvent(this, new WindowsWake);
}

void XBlock::customEvent(QEvent *event)
{
    if (event->type() != WindowsWake::wakeType()) {
        QObject::customEvent(event);
        return;
    }
    // Cleared before the frames are taken: one gathered after the take
    // posts a wake of its own.
    m_wakePending.store(false, std::memory_order_release);
    handGatheredToWindows();
}

bool XBlock::waitForRoom()
{
    // The block's own thread takes the batch once it is back in its loop.
    if (QThread::currentThread() == thread())
        return true;
    if (m_windowsStalled.load())
        return false;
    QMutexLocker locker(&m_roomMutex);
    const QDeadlineTimer deadline(m_stallMs.load());
    while (m_pendingCount.load(std::memory_order_acquire) >= MaxGathered) {
        if (!m_room.wait(&m_roomMutex, deadline)
            && m_pendingCount.load(std::memory_order_acquire) >= MaxGathered) {
            // The block's thread may itself wait for this one (a project
            // that stops its dispatcher): frames are left out for the
            // windows until it takes a batch again, rather than both
            // waiting for ever.
            m_windowsStalled = true;
            return false;
        }
    }
    return true;
}

void XBlock::handGatheredToWindows()
{
    takeBackLentBatches();
    FrameBatch batch;
    while (m_pendingLock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    batch.swap(m_pending);
    m_pending.swap(m_spareBatch);
    m_handedEver = m_gatheredEver->load(std::memory_order_relaxed);
    m_lastBatchSize = batch.size();
    m_pendingCount.store(0, std::memory_order_release);
    m_pendingLock.clear(std::memory_order_release);
    if (m_windowsStalled.exchange(false))
        tellNotHanded();
    {
        // Taken and released: a waiter is either before its check, which
        // now finds room, or waiting, and woken.
        QMutexLocker locker(&m_roomMutex);
    }
    m_room.wakeAll();
    if (batch.isEmpty()) {
        keepHandedBatch(batch); // the storage stays for the next
        return;
    }
    // Frames left out meanwhile with no batch to go with are told with the
    // next one.
    const qint64 notHanded = m_notHanded.load();
    m_notHandedBeforeBatch = notHanded - std::exchange(m_notHandedAtBatch, notHanded);
    emit recvFrames(batch);
    m_notHandedBeforeBatch = 0;
    keepHandedBatch(batch);
}

void XBlock::keepHandedBatch(FrameBatch &batch)
{
    if (batch.capacity() == 0)
        return; // no storage to keep
    // A receiver that kept the batch (a queued receiver's copy) shares it:
    // its frames stay as they are until it lets go.
    if (!batch.isDetached()) {
        for (int i = 0; i < LentBatches; ++i) {
            if (m_lent[i].isEmpty()) {
                m_lent[i].swap(batch);
                return;
            }
        }
        // The oldest goes to whoever holds it.
        for (int i = 0; i + 1 < LentBatches; ++i)
            m_lent[i].swap(m_lent[i + 1]);
        m_lent[LentBatches - 1].swap(batch);
        return;
    }
    batch.clear(); // keeps the storage
    if (m_spareBatch.capacity() < batch.capacity())
        m_spareBatch.swap(batch);
}

void XBlock::takeBackLentBatches()
{
    for (FrameBatch &lent : m_lent) {
        if (lent.isEmpty() || !lent.isDetached())
            continue;
        // The last other holder let go in its own thread: what it read of
        // the storage is done before it is reused here.
        std::atomic_thread_fence(std::memory_order_acquire);
        lent.clear(); // the frames go; the storage stays
        if (m_spareBatch.capacity() < lent.capacity())
            m_spareBatch.swap(lent);
        lent = FrameBatch();
    }
}

QString XBlock::notShownText(qint64 count)
{
    return tr("%1 frames not shown, the window does not keep up").arg(count);
}

void XBlock::tellNotHanded()
{
    const qint64 notHanded = m_notHanded.load();
    const qint64 since = notHanded - std::exchange(m_notHandedTold, notHanded);
    if (since > 0 && m_project) {
        emit m_project->showMessage(
            tr("The windows of %1 do not keep up with its frames: %2").arg(m_name, notShownText(since)));
    }
}

void XBlock::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&XBlock::recvFrame))
        ++m_frameReceivers;
    else if (signal == QMetaMethod::fromSignal(&XBlock::recvFrames))
        ++m_batchReceivers;
}

void XBlock::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method: everything was disconnected at once.
    if (!signal.isValid()) {
        m_frameReceivers = int(receivers(SIGNAL(recvFrame(FrameDataWrapper))) > 0);
        m_batchReceivers = int(receivers(SIGNAL(recvFrames(FrameBatch))) > 0);
    } else if (signal == QMetaMethod::fromSignal(&XBlock::recvFrame)) {
        --m_frameReceivers;
    } else if (signal == QMetaMethod::fromSignal(&XBlock::recvFrames)) {
        --m_batchReceivers;
    }
}

void XBlock::start()
{
    emit sigSetTimerState(XSendWorker::Running);
    wakeSender();
}

void XBlock::stop()
{
    setTimerState(XSendWorker::Stopped);
}

void XBlock::setTimerState(XSendWorker::TimerState state)
{
    // A block that sends only through the device (FlexRay buffers, LIN
    // responses) stops its sender in its constructor: the sender, running
    // from the start, must not send the messages added next before it takes
    // the queued call in.
    if (state == XSendWorker::Stopped && m_worker)
        m_worker->holdAtOnce();
    emit sigSetTimerState(state);
    wakeSender();
}

// After a queued call to the sender: a sleeping sender takes it in now.
void XBlock::wakeSender()
{
    if (m_senderGate)
        m_senderGate->wake();
}

XRootBlock::XRootBlock(SimulationView *view, const QString &name)
    : XBlock(view, name, RootBlock)
{
    setFrame(new SimulationRootFrame(view, this, name, QStringLiteral("Network")));
}

XRealBlock::XRealBlock(SimulationView *view, const QString &name, int mode)
    : XBlock(view, name, RealBlock)
{
    setFrame(new SimulationRealFrame(view, this, name, mode, QStringLiteral("ECU")));
}

XRealBlock::XRealBlock(SimulationView *view, const QStringList &nodeNames)
    : XBlock(view, QStringLiteral("Unknown"), RealBlock), m_nodeNames(nodeNames)
{
    setFrame(new SimulationRealFrame(view, this, nodeNames, QStringLiteral("ECU")));
}
