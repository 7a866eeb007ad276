#include "xblock.h"

#include "simulationframe.h"
#include "simulationview.h"

#include <project/iproject.h>

#include <QMetaMethod>
#include <QMutexLocker>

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
    emit recvFrame(*wrapper);

    static const QMetaMethod batchSignal = QMetaMethod::fromSignal(&XBlock::recvFrames);
    if (!isSignalConnected(batchSignal))
        return;
    bool first;
    {
        QMutexLocker locker(&m_pendingMutex);
        first = m_pending.isEmpty();
        m_pending.append(*wrapper);
    }
    // Frames that arrive before the queued call runs join its batch.
    if (first)
        QMetaObject::invokeMethod(this, &XBlock::flushFrames, Qt::QueuedConnection);
}

void XBlock::flushFrames()
{
    FrameBatch batch;
    {
        QMutexLocker locker(&m_pendingMutex);
        batch.swap(m_pending);
    }
    if (!batch.isEmpty())
        emit recvFrames(batch);
}

XRootBlock::XRootBlock(SimulationView *view, const QString &name) : XBlock(view, name, RootBlock)
{
    setFrame(new SimulationRootFrame(this, name));
}

XRealBlock::XRealBlock(SimulationView *view, const QString &name) : XBlock(view, name, RealBlock)
{
    setFrame(new SimulationRealFrame(this, name));
}
