#include "xnodeblock.h"

#include "frcommander.h"
#include "simulationvirtualframe.h"
#include "simulationview.h"

#include <project/iproject.h>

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
    stop();
}

void XFlexRayNodeBlock::setUpFromModel()
{
    if (!m_fibex) {
        qDebug() << "pNetwork is null";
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
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        frame->setEnabled(true);
        FRCommander::sendFrame(frame.data(), project(), true);
    }
}

QList<QSharedPointer<XFrameData>> XFlexRayNodeBlock::sharedFrames()
{
    QMutexLocker locker(messageMutex());
    return frames()->values();
}

void XFlexRayNodeBlock::start()
{
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        if (frame->isEnabled())
            continue;
        frame->setEnabled(true);
        FRCommander::sendFrame(frame.data(), project(), true);
    }
}

void XFlexRayNodeBlock::stop()
{
    for (const QSharedPointer<XFrameData> &frame : sharedFrames()) {
        frame->setEnabled(false);
        FRCommander::stopFrame(frame.data(), project());
    }
}

// The shared frames are what set-up, start and stop placed and removed, so
// they carry the buffer indexes: placing them again rewrites the same
// entries, and a later stop deletes exactly those.
void XFlexRayNodeBlock::onDevConnectedInternal()
{
    qDebug() << "XFlexRayNodeBlock::onDevConnectedInternal";
    for (const QSharedPointer<XFrameData> &frame : sharedFrames())
        FRCommander::sendFrame(frame.data(), project(), true);
}

XFlexRayIGBlock::XFlexRayIGBlock(SimulationView *view, const QString &name)
    : XIGBlock(view, name,
               new SimulationFRIgbFrame(view, this, name, QString()))
{
    XBlock::stop();
}

namespace {

// Runs f on a copy of each message, outside the block's mutex (the
// commander emits signals), and writes the buffer index back.
template<typename F>
void forEachMessageIndex(XBlock *block, F f)
{
    QList<XFrameData> copies;
    {
        QMutexLocker locker(block->messageMutex());
        copies = *block->messages();
    }
    for (XFrameData &copy : copies)
        f(&copy);
    QMutexLocker locker(block->messageMutex());
    QList<XFrameData> &messages = *block->messages();
    for (int i = 0; i < copies.size() && i < messages.size(); ++i)
        messages[i].setTxBufferIndex(copies.at(i).txBufferIndex());
}

} // namespace

XFlexRayIGBlock::~XFlexRayIGBlock()
{
    stopSender();
    forEachMessageIndex(this, [this](XFrameData *message) {
        FRCommander::stopFrame(message, project());
    });
}

void XFlexRayIGBlock::onDevConnectedInternal()
{
    qDebug() << "XFlexRayIGBlock::onDevConnectedInternal";
    forEachMessageIndex(this, [this](XFrameData *message) {
        FRCommander::sendFrame(message, project(), true);
    });
}
