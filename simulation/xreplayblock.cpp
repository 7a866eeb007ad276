#include "xreplayblock.h"

#include "simulationreplayframe.h"
#include "simulationview.h"

#include <pacing/wakegate.h>

#include <QThread>

XReplayBlock::XReplayBlock(SimulationView *view, const QString &name)
    : XVirBlock(view, name, new SimulationReplayFrame(view, this, name, QString()), ReplayBlock)
    , m_replayThread(new QThread)
    , m_replayWorker(new XReplayWorker(project(), this))
{
    m_replayThread->setObjectName(QStringLiteral("Replay %1").arg(name));
    m_replayWorker->moveToThread(m_replayThread);
    auto *box = static_cast<SimulationReplayFrame *>(frame());

    connect(this, &XReplayBlock::replayModeChanged, m_replayWorker, &XReplayWorker::replayModeChanged);
    connect(m_replayThread, &QThread::started, m_replayWorker, &XReplayWorker::run);
    connect(m_replayThread, &QThread::finished, m_replayWorker, &QObject::deleteLater);
    connect(this, &XBlock::stopWorker, m_replayWorker, &XReplayWorker::handleStopWork);
    connect(this, &XReplayBlock::sigSetReplayState, m_replayWorker, &XReplayWorker::setReplayState);
    connect(m_replayWorker, &XReplayWorker::sigReplayAutoStart, box,
            &SimulationReplayFrame::on_replayStart_clicked);
    connect(box, &SimulationReplayFrame::replayCyclesChanged, this, &XReplayBlock::setReplayCycles);
    connect(box, &SimulationReplayFrame::newReplayFile, m_replayWorker,
            &XReplayWorker::loadFramesFromFile);
    connect(m_replayWorker, &XReplayWorker::replayFail, box, &SimulationReplayFrame::replayStartFail);
    connect(m_replayWorker, &XReplayWorker::resetFileCompleted, box,
            &SimulationReplayFrame::setButtonStopStatus);
    connect(m_replayWorker, &XReplayWorker::replayLogFailed, box,
            &SimulationReplayFrame::showReplayLogFailure);
    connect(m_replayWorker, &XReplayWorker::sigFrameEnabled, box, &QWidget::setEnabled);
    connect(this, &XReplayBlock::changeReplayRadix, m_replayWorker, &XReplayWorker::setReplayRadix);
    // A stopped worker sleeps: each call above is followed by a wake, made
    // after the call is queued (connections run in the order made).
    const std::shared_ptr<Pacing::WakeGate> gate = m_replayWorker->wakeGate();
    const auto wake = [gate] { gate->wake(); };
    connect(this, &XReplayBlock::replayModeChanged, this, wake, Qt::DirectConnection);
    connect(this, &XBlock::stopWorker, this, wake, Qt::DirectConnection);
    connect(this, &XReplayBlock::sigSetReplayState, this, wake, Qt::DirectConnection);
    connect(box, &SimulationReplayFrame::newReplayFile, this, wake, Qt::DirectConnection);
    connect(this, &XReplayBlock::changeReplayRadix, this, wake, Qt::DirectConnection);

    m_replayThread->start(QThread::InheritPriority);
    m_replayThread->setPriority(QThread::TimeCriticalPriority);
    emit sigSetTimerState(XSendWorker::Stopped);
}

XReplayBlock::~XReplayBlock()
{
    // Directly rather than through the queued stopWorker, which would wait
    // for the tick loop's next pass over its events (up to half a second),
    // and which the base emits again for the sender: a second emit racing
    // the worker's deletion in its thread leaks the connection.
    m_replayWorker->handleStopWork();
    m_replayThread->quit();
    m_replayThread->wait();
    // The worker went with its thread's deferred deletes, and its reader
    // with it, before the box and its dialog, which owns the filter the
    // reader read, are deleted by the base.
    delete m_replayThread;
    m_replayThread = nullptr;
    m_replayWorker = nullptr;
}

void XReplayBlock::setReplayCycles(int cycles)
{
    if (m_replayWorker)
        m_replayWorker->setReplayCycles(cycles);
}
