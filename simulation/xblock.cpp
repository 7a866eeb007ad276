#include "xblock.h"

#include "simulationframe.h"
#include "simulationview.h"

#include <device/framekeycache.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QMutexLocker>
#include <QThread>

namespace {

XFrameLogger *loggerForInterface(int interfaceIndex, IProject *project)
{
    switch (interfaceIndex) {
    case BusCan1:
    case BusCan2:
        return new XCANFrameLogger;
    case BusLin1:
    case BusLin2:
        return new XLINFrameLogger;
    case BusFlexRay1:
        return new XFlexRayFrameLogger(project);
    case BusAll:
        return new XBLFFrameLogger;
    default:
        return nullptr;
    }
}

} // namespace

XBlock::XBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind,
               QObject *parent)
    : QObject(parent),
      m_name(name),
      m_kind(kind),
      m_interfaceIndex(view ? view->interfaceIndex() : 0),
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
    m_logger.reset(loggerForInterface(m_interfaceIndex, m_project));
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
    delete m_frame;
}

void XBlock::createSender()
{
    m_senderThread = new QThread;
    m_senderThread->setObjectName(QStringLiteral("Sender %1").arg(m_name));
    m_worker = new XSendWorker(&m_messages, m_project, this);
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

void XBlock::setFrame(SimulationFrame *frame)
{
    m_frame = frame;
    // Only simulated items take an id; root and real boxes never do.
    if (frame && m_blockId == 0 && m_project && frame->itemType() > SimulationFrame::RealItem)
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
    handToWindows(*wrapper);
    if ((m_kind == RootBlock || m_kind == RealBlock) && m_logger && wrapper->data && isLogging())
        m_logger->write(wrapper->data.data());
}

// The one place where a frame leaves the block for its windows.
void XBlock::handToWindows(const FrameDataWrapper &wrapper)
{
    emit recvFrame(wrapper);
}

void XBlock::start()
{
    emit sigSetTimerState(XSendWorker::Running);
}

void XBlock::stop()
{
    emit sigSetTimerState(XSendWorker::Stopped);
}

void XBlock::setTimerState(XSendWorker::TimerState state)
{
    emit sigSetTimerState(state);
}

XRootBlock::XRootBlock(SimulationView *view, const QString &name)
    : XBlock(view, name, RootBlock)
{
    setFrame(new SimulationRootFrame(this, name));
}

XRealBlock::XRealBlock(SimulationView *view, const QString &name)
    : XBlock(view, name, RealBlock)
{
    setFrame(new SimulationRealFrame(this, name));
}

XRealBlock::XRealBlock(SimulationView *view, const QStringList &nodeNames)
    : XBlock(view, QStringLiteral("Unknown"), RealBlock), m_nodeNames(nodeNames)
{
    setFrame(new SimulationRealFrame(this, name()));
}
