#include "xblock.h"

#include "simulationframe.h"
#include "simulationview.h"

#include <project/iproject.h>

#include <QMetaMethod>

#include <thread>

XBlock::XBlock(SimulationView *view, const QString &name, int kind)
    : m_name(name), m_kind(kind), m_interfaceIndex(view ? view->interfaceIndex() : 0)
{
    // Every block here has a box on the view, and so an id.
    if (view && view->project())
        m_blockId = view->project()->allocateBlockId();
}

XBlock::~XBlock()
{
    delete m_frame;
}

void XBlock::setFrame(SimulationFrame *frame)
{
    m_frame = frame;
}

void XBlock::deliverFrame(FrameDataWrapper *wrapper, int mode)
{
    if (!wrapper)
        return;
    if (mode == 0)
        wrapper->rx = true;
    else if (mode == 1)
        wrapper->rx = false;
    if (m_frameReceivers.load(std::memory_order_relaxed) > 0)
        emit recvFrame(*wrapper);
    if (m_batchReceivers.load(std::memory_order_relaxed) == 0)
        return;
    while (m_pendingLock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    const bool first = m_pending.isEmpty();
    if (first)
        m_pending.reserve(m_lastBatchSize);
    m_pending.append(*wrapper);
    m_pendingLock.clear(std::memory_order_release);
    // Frames that arrive before the queued call runs join its batch.
    if (first)
        QMetaObject::invokeMethod(this, &XBlock::flushFrames, Qt::QueuedConnection);
}

void XBlock::flushFrames()
{
    FrameBatch batch;
    while (m_pendingLock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    batch.swap(m_pending);
    m_lastBatchSize = batch.size();
    m_pendingLock.clear(std::memory_order_release);
    if (!batch.isEmpty())
        emit recvFrames(batch);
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

XRootBlock::XRootBlock(SimulationView *view, const QString &name) : XBlock(view, name, RootBlock)
{
    setFrame(new SimulationRootFrame(this, name));
}

XRealBlock::XRealBlock(SimulationView *view, const QString &name) : XBlock(view, name, RealBlock)
{
    setFrame(new SimulationRealFrame(this, name));
}
