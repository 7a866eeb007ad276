#include "xnodeblock.h"

#include "frcommander.h"
#include "simulationvirtualframe.h"
#include "simulationview.h"

#include <device/framekeycache.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <ASAM/FIBEX.h>

#include <QDebug>
#include <QMutexLocker>

XFlexRayNodeBlock::XFlexRayNodeBlock(SimulationView *view, const QString &name,
                                     const ASAM::FIBEX::Fibex *fibex)
    : XVirBlock(view, name,
                new SimulationFRNodeFrame(view, this, name, QString()),
                NodeBlock),
      m_fibex(fibex)
{
    // The device sends FlexRay frames from its buffers: the sender stays idle.
    setTimerState(XSendWorker::Stopped);
    setUpFromModel();
}

XFlexRayNodeBlock::~XFlexRayNodeBlock()
{
    stopSender();
    // A frame nobody sends any more is left disabled: an item that takes it
    // up later shows it off until it is switched on there.
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        if (!FRCommander::letGo(frame.data(), frames()))
            continue;
        frame->setEnabled(false);
        if (!m_switchedOff)
            FRCommander::stopFrame(frame.data(), project());
    }
}

void XFlexRayNodeBlock::setUpFromModel()
{
    if (!m_fibex) {
        // As a CAN node's: nothing is written without the database.
        setKeepsSavedEntries();
        return;
    }
    m_ecu = m_fibex->getNodeByName(name(), QStringLiteral("Channel_A"));
    if (m_ecu)
        qDebug().nospace().noquote() << "find node " << *m_ecu;
    else
        qDebug() << "find node";
    if (!m_ecu)
        return;
    clearMessages();
    for (const ASAM::FIBEX::FBFrame *fibexFrame : m_ecu->outputFrames) {
        if (!fibexFrame)
            continue;
        const FibexFrameKey key{fibexFrame->slotId, fibexFrame->baseCycle,
                                fibexFrame->cycleRepetition};
        XFrameData frame;
        frame.initFromFibexFrame(key, m_fibex, interfaceIndex());
        frame.setEnabled(true);
        addFrame(frame);
    }
    placeNow([this] {
        for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
            FRCommander::holdFrame(frame.data(), frames());
            frame->setEnabled(true);
            FRCommander::sendFrame(frame.data(), project(), true);
        }
    });
}

void XFlexRayNodeBlock::placeNow(const std::function<void()> &place)
{
    if (view())
        view()->placeInDeviceNow(this, place);
    else
        place();
}

// Each frame goes back as the window left it: one its Enable box turned
// off is placed disabled.
void XFlexRayNodeBlock::start()
{
    if (!m_switchedOff)
        return;
    m_switchedOff = false;
    placeNow([this] { placeFrames(); });
    emit sigSwitchedOff(false);
}

void XFlexRayNodeBlock::stop()
{
    if (m_switchedOff)
        return;
    m_switchedOff = true;
    takeFramesOff();
    emit sigSwitchedOff(true);
}

// A frame that a generator or a panel still sends stays on the bus as it
// is: only the node's hold goes. The enable flags stay the window's.
void XFlexRayNodeBlock::takeFramesOff()
{
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        if (FRCommander::letGo(frame.data(), frames()))
            FRCommander::stopFrame(frame.data(), project());
    }
}

// The shared frames are what set-up, start and stop placed and removed, so
// they carry the buffer indexes: placing them again rewrites the same
// entries, and a later stop deletes exactly those. A switched-off node
// places nothing; its frames that other items send, those items place.
void XFlexRayNodeBlock::onDevConnectedInternal()
{
    qDebug() << "XFlexRayNodeBlock::onDevConnectedInternal";
    if (!m_switchedOff)
        placeFrames();
}

void XFlexRayNodeBlock::placeFrames()
{
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        FRCommander::holdFrame(frame.data(), frames());
        FRCommander::sendFrame(frame.data(), project(), true);
    }
}

XFlexRayIGBlock::XFlexRayIGBlock(SimulationView *view, const QString &name)
    : XIGBlock(view, name,
               new SimulationFRIgbFrame(view, this, name, QString()))
{
    XBlock::stop();
    loadFrames();
}

XFlexRayIGBlock::~XFlexRayIGBlock()
{
    stopSender();
    // Every buffer the generator's frames hold is deleted in the device
    // and its index goes back to the pool, unless another item still sends
    // the frame.
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        if (FRCommander::letGo(frame.data(), frames()))
            FRCommander::stopFrame(frame.data(), project());
    }
}

void XFlexRayIGBlock::loadConfig()
{
    loadFrames();
}

// The saved frames become the generator's shared frames: a frame that
// another holder met first takes the saved values, and keeps its buffer.
void XFlexRayIGBlock::loadFrames()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    const QStringList names = savedMessageNames();
    setSavedCount(names.size());
    for (const QString &name : names) {
        const SavedMessage read = savedMessage(node->child(name), interfaceIndex());
        if (!takeSavedMessage(read, name))
            continue;
        const XFrameData &saved = read.message;
        const QSharedPointer<XFrameData> shared = FrameKeyCache::instance()->sharedFrame(saved);
        QMutexLocker locker(messageMutex());
        const quint16 index = shared->txBufferIndex();
        *shared = saved;
        shared->setTxBufferIndex(index);
        frames()->insert(shared->frameName(), shared);
        FRCommander::holdFrame(shared.data(), frames());
    }
}

QList<XFrameData> XFlexRayIGBlock::messagesToSave()
{
    QList<XFrameData> copies;
    QMutexLocker locker(messageMutex());
    for (const QSharedPointer<XFrameData> &frame : qAsConst(*frames()))
        copies.append(*frame);
    return copies;
}

// The shared frames carry the buffer indexes: placing them again rewrites
// the same entries, and the block's removal deletes exactly those.
void XFlexRayIGBlock::onDevConnectedInternal()
{
    qDebug() << "XFlexRayIGBlock::onDevConnectedInternal";
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        FRCommander::holdFrame(frame.data(), frames());
        FRCommander::sendFrame(frame.data(), project(), true);
    }
}
