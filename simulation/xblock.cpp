#include "xblock.h"

#include "simulationrealframe.h"
#include "simulationrootframe.h"
#include "simulationview.h"

#include <device/xbusframe.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <utilbase/helper.h>

#include <QMetaMethod>

#include <thread>

XBlock::XBlock(SimulationView *view, const QString &name, int kind)
    : m_name(name), m_kind(kind), m_interfaceIndex(view ? view->interfaceIndex() : 0)
{
    // Only simulated items send, and so only they take an id.
    if (view && view->project() && kind != RootBlock && kind != RealBlock)
        m_blockId = view->project()->allocateBlockId();
    m_logger.reset(createFrameLogger(m_interfaceIndex, view ? view->project() : nullptr));
}

XBlock::~XBlock()
{
    // The frame closes the logger if it was logging.
    delete m_frame;
}

void XBlock::setLogger(XFrameLogger *logger)
{
    m_logger.reset(logger);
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
    if ((m_kind == RootBlock || m_kind == RealBlock) && m_logger && m_frame && m_frame->isLogging())
        m_logger->write(wrapper->data.data());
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

XRootBlock::XRootBlock(SimulationView *view, const QString &name)
    : XBlock(view, name, RootBlock), m_view(view)
{
    setFrame(new SimulationRootFrame(view, this, name, QStringLiteral("Network")));
}

void XRootBlock::loadConfig()
{
    IProject *project = m_view ? m_view->project() : nullptr;
    if (!project || !project->projectStore())
        return;
    ProjectStoreNode *root = project->projectStore()->root();
    restoreWindows(root->child(QStringLiteral("DataWindow") + QLatin1Char('s')));
    restoreWindows(root->child(QStringLiteral("GraphicWindow") + QLatin1Char('s')));
}

void XRootBlock::restoreWindows(ProjectStoreNode *node)
{
    if (!node || !frame())
        return;
    QStringList names;
    node->childNames(names);
    for (const QString &name : names) {
        const QString prefix = name.split(QLatin1Char('_')).first();
        int type = 0;
        if (prefix == QLatin1String("DataWindow"))
            type = SimulationFrame::DataWindowKind;
        else if (prefix == QLatin1String("GraphicWindow"))
            type = SimulationFrame::GraphicWindowKind;
        else
            continue;
        // The interface of all buses has no data windows.
        if (type == SimulationFrame::DataWindowKind && interfaceIndex() == BusAll)
            continue;
        // The sections are shared by all interfaces.
        int interface = -1;
        if (!Utils::Helper::extractParmFromMdiIniName(name, &interface, nullptr)
            || interface != interfaceIndex())
            continue;
        // A window the user deleted left its name without keys or value.
        const ProjectStoreNode *entry = node->child(name);
        if (entry->children().isEmpty() && entry->value.isEmpty())
            continue;
        frame()->newWindow(type, name);
    }
}

void XRootBlock::saveConfig()
{
    if (frame())
        frame()->saveConfig();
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
