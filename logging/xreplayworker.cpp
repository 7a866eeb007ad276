#include "xreplayworker.h"

#include "asclogparser.h"
#include "binlogparser.h"
#include "blflogparser.h"
#include "csvlogparser.h"
#include "logframequeue.h"
#include "logframedecoding.h"
#include "xframelogger.h"

#include <device/hal.h>
#include <device/xframedata.h>
#include <project/iproject.h>
#include <simulation/xblock.h>

#include <pacing/periodictimer.h>
#include <pacing/realtime.h>
#include <pacing/wakegate.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcReplay, "corvane.replay")

namespace {

// The periodic timer wakes the loop every tick; the time-out only keeps the
// events flowing should it ever stop.
constexpr int WaitTimeoutTicks = 10;
// A stopped or paused worker sleeps until a call wakes it; this bounds one
// sleep, so that a call that came without a wake is still taken in.
constexpr int IdleBoundMs = 1000;
// Poll of a rewind in progress.
constexpr int RewindPollMs = 10;
// A reader rewinds by reopening its file, which takes milliseconds; one that
// has not answered by then is stuck, and the replay thread must not be.
constexpr int RewindLimitMs = 30000;

// The frames a reader reads ahead of the replay clock: a bounded window of
// a log of any length, its slots reused from frame to frame.
constexpr int ReadAheadFrames = 30000;

LogParser *makeReader(const QString &fileName, IProject *project, ReplayFilter *filter)
{
    if (hasLogSuffix(fileName, LogSuffixAsc))
        return new ASCLogParser(project, nullptr, fileName, filter, 0);
    if (hasLogSuffix(fileName, LogSuffixBin))
        return new BINLogParser(project, nullptr, fileName, filter, 0);
    if (hasLogSuffix(fileName, LogSuffixCsv))
        return new CSVLogParser(project, nullptr, fileName, filter, 0);
    if (hasLogSuffix(fileName, LogSuffixBlf))
        return new BLFLogParser(project, nullptr, fileName, filter, 0);
    return nullptr;
}

} // namespace

XReplayWorker::XReplayWorker(IProject *project, XBlock *block)
    : QObject(nullptr)
    , m_project(project)
    , m_block(block)
    , m_interfaceIndex(block ? block->interfaceIndex() : 0)
    , m_frames(new LogFrameQueue(ReadAheadFrames))
{
    static const int registered = qRegisterMetaType<ReplayState>("ReplayState")
        + qRegisterMetaType<ReplayFilter *>("ReplayFilter*");
    Q_UNUSED(registered)
}

XReplayWorker::~XReplayWorker()
{
    emit stopParse();
    m_working.store(false);
    stopReader();
    m_frames->clear();
    delete m_frames;
    m_frames = nullptr;
    m_fileName.clear();
}

void XReplayWorker::setTickSource(std::unique_ptr<Pacing::TickSource> ticks)
{
    m_ticks = std::move(ticks);
}

void XReplayWorker::stopReader()
{
    if (!m_parserThread)
        return;
    // Directly as well as queued: the reader sees the flag on its next pass
    // even while its events wait.
    if (m_parser)
        m_parser->stopParsing();
    m_parserThread->quit();
    m_parserThread->wait();
    // Freed here, after the wait, rather than by deferred deletes: nothing
    // of the reader may outlive the filter it reads, which belongs to the
    // dialog.
    delete m_parser;
    m_parser = nullptr;
    delete m_parserThread;
    m_parserThread = nullptr;
}

void XReplayWorker::run()
{
    if (m_realtimeWanted)
        Pacing::raiseCurrentThreadToRealtime();
    if (!m_ticks)
        m_ticks = std::make_unique<Pacing::PeriodicTimer>(long(m_tickMs) * 1000000);
    m_ticks->start();
    // The tick due at once starts the rhythm; it moves no replay time.
    m_ticks->wait(WaitTimeoutTicks * m_tickMs);

    quint64 n = 0;
    while (m_working.load()) {
        if (m_state.load() != ReplayStart) {
            // Stopped or paused, nothing is due: sleep instead of ticking,
            // until a call to the worker wakes it.
            m_ticks->idleWait(IdleBoundMs, *m_wakeGate);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            continue;
        }
        const std::uint64_t expirations = m_ticks->wait(WaitTimeoutTicks * m_tickMs);
        // The clock moves by the ticks that really passed: a late wake
        // catches up instead of slowing the replay down.
        if (expirations > 0 && m_state.load() == ReplayStart) {
            const std::uint64_t capped =
                std::min<std::uint64_t>(expirations, std::numeric_limits<int>::max() / m_tickMs);
            replayStep(int(capped) * m_tickMs);
        }
        // A wake without a tick moves no time and may as well let the
        // events in.
        if (n % eventRhythm() == 0 || expirations == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        ++n;
    }
    m_ticks->stop();
}

void XReplayWorker::handleStopWork()
{
    // Atomics only: the block also calls it directly from its thread, so
    // that a replay node goes without waiting for the next event pass.
    m_state.store(ReplayStop);
    m_working.store(false);
    m_wakeGate->wake();
}

void XReplayWorker::setReplayState(ReplayState s)
{
    m_state.store(s);
    switch (s) {
    case ReplayStop:
        m_listEmpty = true;
        if (m_parser) {
            emit resetLogFileHead();
            waitForRewind();
        }
        // The box waits for this after its stop, with or without a reader.
        emit resetFileCompleted();
        m_clock.store(m_startTimestamp);
        // The next run starts like the first: its first frame at once, the
        // second at its full distance.
        m_restartClock = true;
        break;
    case ReplayStart:
        if (m_fileName.isEmpty()) {
            emit replayFail();
            m_state.store(ReplayStop);
        }
        break;
    default:
        break;
    }
}

void XReplayWorker::waitForRewind()
{
    QElapsedTimer waited;
    waited.start();
    // Ends when the reader has rewound, when its thread is gone (nobody will
    // rewind), or, for a reader that hangs, after a generous limit.
    while (!m_parser->isRewound()) {
        if (!m_parserThread || m_parserThread->isFinished())
            break;
        if (waited.elapsed() > RewindLimitMs) {
            qCWarning(lcReplay).noquote() << "the reader of" << m_fileName << "did not rewind";
            break;
        }
        QThread::msleep(RewindPollMs);
    }
    m_parser->clearRewound();
}

void XReplayWorker::loadFramesFromFile(QString fileName, ReplayFilter *filter, int multiple)
{
    Q_UNUSED(multiple)
    m_fileName = fileName;
    emit stopParse();
    stopReader();
    m_frames->clear();
    m_listEmpty = true;
    m_restartClock = true;
    m_startTimestamp = 0;

    m_parser = makeReader(fileName, m_project, filter);
    if (!m_parser) {
        // Refused now rather than at a start that would play nothing.
        m_fileName.clear();
        emit replayLogFailed(tr("Warning"),
                             tr("%1 is not a log the replay reads (ASC, BIN, CSV or BLF).")
                                 .arg(fileName));
        return;
    }
    m_parser->setInterfaceIndex(m_interfaceIndex);
    m_parser->setFrameQueue(m_frames);
    m_parserThread = new QThread;
    m_parserThread->setObjectName(QStringLiteral("Replay reader"));
    m_parser->moveToThread(m_parserThread);
    connect(m_parserThread, &QThread::started, m_parser, &LogParser::startParsing);
    connect(this, &XReplayWorker::resetLogFileHead, m_parser, &LogParser::rewindToFileHead);
    connect(this, &XReplayWorker::stopParse, m_parser, &LogParser::stopParsing);
    connect(m_parser, &LogParser::sigParseFailed, this, &XReplayWorker::replayLogFailed);
    m_parserThread->start(QThread::InheritPriority);
    m_parserThread->setPriority(QThread::TimeCriticalPriority);
}

void XReplayWorker::replayModeChanged(bool online)
{
    m_online = online;
}

void XReplayWorker::setReplayRadix(int value)
{
    m_radix = value;
}

void XReplayWorker::popFirstLocked()
{
    m_frames->removeFirst();
    m_listEmpty = m_frames->isEmpty();
    if (!m_listEmpty)
        m_nextTimestamp = quint64(m_frames->first().timestamp());
}

int XReplayWorker::replayStep(int period)
{
    if (!m_parser)
        return 0;
    {
        QMutexLocker locker(m_parser->listMutex());
        m_listEmpty = m_frames->isEmpty();
        if (!m_listEmpty)
            m_nextTimestamp = quint64(m_frames->first().timestamp());
    }
    quint64 clock = m_clock.load() + quint64(qint64(qint32(period * m_radix)));
    if (m_restartClock && !m_listEmpty) {
        m_restartClock = false;
        m_startTimestamp = clock = m_nextTimestamp;
    }
    m_clock.store(clock);

    int handed = 0;
    while (!m_listEmpty && m_nextTimestamp <= clock) {
        if (m_online)
            sendDue();
        else
            routeDue();
        ++handed;
    }
    // The reader sleeps until frames have been taken.
    if (handed > 0)
        m_parser->wakeReader();

    {
        QMutexLocker locker(m_parser->stateMutex());
        m_readerAtEnd = m_parser->atEnd();
    }
    if (m_listEmpty && m_readerAtEnd) {
        setReplayState(ReplayStop);
        m_restartClock = true;
        reportRemoteFramesLeftOut();
    }
    return handed;
}

void XReplayWorker::sendDue()
{
    XBusFrame *frame;
    {
        QMutexLocker locker(m_parser->listMutex());
        const XFrameData &entry = m_frames->first();
        if (!HAL::hasDeviceForm(entry)) {
            // CAN FD has no remote frames: no bus carries this one.
            ++m_remoteFramesLeftOut;
            popFirstLocked();
            return;
        }
        frame = new XBusFrame(entry.busId(), !entry.isTx(), entry.id(), entry.data());
        // The CAN FD mark, and the extended mark that keeps a low
        // identifier in its 29-bit form.
        frame->setFlags(quint8((frame->flags() & 0x7E) | (entry.flags() & 0x81)));
        if (entry.isRemote())
            frame->setRemote(entry.remoteDlc());
        popFirstLocked();
    }
    frame->setAutoDelete(true);
    if (m_project)
        m_project->sendFrame(frame);
    else
        delete frame;
}

void XReplayWorker::reportRemoteFramesLeftOut()
{
    const int count = m_remoteFramesLeftOut.exchange(0);
    if (count > 0) {
        emit replayLogFailed(tr("Warning"),
                             tr("%n remote frame(s) of the log were not sent: CAN FD has no "
                                "remote frames.", nullptr, count));
    }
}

void XReplayWorker::routeDue()
{
    const XFrameData *entry;
    {
        QMutexLocker locker(m_parser->listMutex());
        // The queue's slots never move, the reader fills only the slot
        // behind the last frame, and only this thread removes or rewinds.
        entry = &m_frames->first();
    }
    auto record = FrameDataPtr::create(QByteArray());
    fillFrameRecord(*entry, *record);
    // The entries keep no status of CAN and FlexRay frames, which logs hold
    // as good frames; a LIN entry keeps the error bits of a header that went
    // unanswered.
    if (!record->frame || !record->frame->isLin())
        record->setInfoText(QStringLiteral("Success"));
    {
        QMutexLocker locker(m_parser->listMutex());
        popFirstLocked();
    }
    // Entries outside the bus table reach no view. Frames without bytes
    // (remote frames, data frames of DLC 0) are frames of the log like any
    // other: views and loggers get them.
    if (!record->frame)
        return;
    decodeFrameRecord(*record);
    FrameDataWrapper wrapper{record, true};
    if (m_sink)
        m_sink(m_interfaceIndex, &wrapper);
    else if (m_project)
        m_project->routeFrame(m_interfaceIndex, &wrapper, true);
}
