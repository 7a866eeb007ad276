#include "xframedispatcher.h"

#include "databasemanager.h"
#include "iproject.h"
#include "receivebacklog.h"
#include "signalplan.h"
#include "standarderror.h"
#include "timelinegiveups.h"

#include <device/hextext.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <utility>



Q_LOGGING_CATEGORY(lcDispatcher, "corvane.dispatcher")

namespace {

constexpr int kInterfaceAll = 5;

quint64 frameCacheKey(int bus, quint32 id, quint32 extra = 0)
{
    return (quint64(bus) << 40) | (quint64(extra & 0xFF) << 32) | id;
}

// Gives the record the signals its payload carries: those whose bits all
// lie within its bytes (of a multiplexed message only those its carried
// multiplexors select). A signal beyond a short frame's bytes gets no value,
// not one made of zeros. Numbers and texts are read from the payload when
// someone asks for them.
void noteSignals(FrameData &record, const SignalPlan *plan)
{
    if (plan)
        record.setSignalPlan(plan->selectedBy(record.data));
}

} // namespace

XFrameDispatcher::XFrameDispatcher(IProject *project, QObject *parent, const TimeLineClock *clock)
    : QObject(parent), m_clock(clock), m_project(project)
{
    registerFrameDataMetaTypes();
    qRegisterMetaType<NodeHelper *>("NodeHelper*");
}

void XFrameDispatcher::enqueueDeviceRestart()
{
    // A null entry in the queue: no frame is ever null, so it marks the
    // place without a second queue to keep in step.
    enqueueFrame(QByteArray());
}

void XFrameDispatcher::enqueueFrame(const QByteArray &raw)
{
    bool wasEmpty;
    qint64 waits = 0;
    // When the link handed it in, read outside the lock.
    const qint64 arrivalMs = m_clock->monotonicMs();
    {
        QMutexLocker locker(&m_mutex);
        if (m_queue.size() >= MaxBacklog && !m_stopRequested) {
            waits = ++m_linkWaits;
            ++m_waitingLinks;
            while (m_queue.size() >= MaxBacklog && !m_stopRequested)
                m_roomAvailable.wait(&m_mutex);
            --m_waitingLinks;
        }
        wasEmpty = m_queue.isEmpty();
        m_queue.append(QueuedFrame{raw, arrivalMs});
        noteWaiting(arrivalMs);
    }
    if (waits > 0)
        emit sigFellBehind(waits);
    // The loop waits only on an empty queue: one wake per batch, not per frame.
    if (wasEmpty)
        m_frameAvailable.wakeOne();
}

bool XFrameDispatcher::offerProgramFrame(const QByteArray &raw)
{
    bool taken = false;
    bool wasEmpty = false;
    qint64 leftOut = 0;
    const qint64 arrivalMs = m_clock->monotonicMs();
    {
        QMutexLocker locker(&m_mutex);
        if (m_queue.size() < MaxBacklog || m_stopRequested) {
            taken = true;
            m_leavingProgramFramesOut = false;
            wasEmpty = m_queue.isEmpty();
            m_queue.append(QueuedFrame{raw, arrivalMs, FrameOrigin::Program});
            noteWaiting(arrivalMs);
        } else {
            ++m_programFramesLeftOut;
            // Told once per run of frames left out, not once per frame.
            if (!std::exchange(m_leavingProgramFramesOut, true))
                leftOut = m_programFramesLeftOut;
        }
    }
    if (leftOut > 0)
        emit sigProgramFramesLeftOut(leftOut);
    if (wasEmpty)
        m_frameAvailable.wakeOne();
    return taken;
}

qint64 XFrameDispatcher::programFramesLeftOut() const
{
    QMutexLocker locker(&m_mutex);
    return m_programFramesLeftOut;
}

void XFrameDispatcher::doWork()
{
    for (;;) {
        bool lineEnds = false;
        QVector<QueuedFrame> batch = takeBatch(&lineEnds);
        if (lineEnds) {
            // The line before's held records go on before anything of the
            // new line, also before a replay's records enter it (a record
            // that entered meanwhile may have started it already).
            if (!m_held.isEmpty())
                giveUpHolding();
            if (m_resetRequested.exchange(0))
                m_timeLine.reset();
            QMutexLocker locker(&m_mutex);
            m_lineStarted.wakeAll();
        }
        processQueued(batch);
        if (!m_held.isEmpty())
            checkHolding(m_clock->monotonicMs());
        QMutexLocker locker(&m_mutex);
        // Handed on: what still waits is what the time line holds until it
        // is sure of its reading, then the queue, oldest first.
        qint64 waitingSince = m_queue.isEmpty() ? 0 : m_queue.first().arrivalMs;
        if (!m_held.isEmpty())
            waitingSince = m_heldSinceMs;
        ReceiveBacklog::setWaitingSince(waitingSince);
        if (m_stopRequested && m_queue.isEmpty()) {
            locker.unlock();
            // Whatever is held goes on before the routing ends.
            if (!m_held.isEmpty()) {
                giveUpHolding(GiveUp::AtEnd);
                ReceiveBacklog::setWaitingSince(0);
            }
            return;
        }
    }
}

void XFrameDispatcher::noteWaiting(qint64 arrivalMs)
{
    // Under m_mutex. A frame that finds others waiting (in the queue or in
    // the batch being handed on) is not the oldest.
    if (ReceiveBacklog::waitingSince() == 0)
        ReceiveBacklog::setWaitingSince(arrivalMs);
}

int XFrameDispatcher::queuedFrames() const
{
    QMutexLocker locker(&m_mutex);
    return m_queue.size();
}

bool XFrameDispatcher::handOnThen(std::function<void()> then)
{
    bool wasEmpty;
    {
        QMutexLocker locker(&m_mutex);
        // The loop may have ended: nothing would reach the mark.
        if (m_stopRequested)
            return false;
        // Never waits for room: the window's thread calls it.
        QueuedFrame marker;
        marker.arrivalMs = m_clock->monotonicMs();
        marker.mark = ++m_lastMark == 0 ? ++m_lastMark : m_lastMark;
        m_marks.insert(marker.mark, std::move(then));
        wasEmpty = m_queue.isEmpty();
        m_queue.append(marker);
    }
    if (wasEmpty)
        m_frameAvailable.wakeOne();
    return true;
}

qint64 XFrameDispatcher::linkWaits() const
{
    QMutexLocker locker(&m_mutex);
    return m_linkWaits;
}

void XFrameDispatcher::stopWork()
{
    QMutexLocker locker(&m_mutex);
    m_stopRequested = 1;
    m_frameAvailable.wakeAll();
    m_roomAvailable.wakeAll();
    m_lineStarted.wakeAll();
}

void XFrameDispatcher::resetFirstFrameTime()
{
    m_timeLine.reset();
}

void XFrameDispatcher::requestReset()
{
    m_resetRequested.store(1);
    // Woken now rather than at its next look at the held records.
    QMutexLocker locker(&m_mutex);
    m_frameAvailable.wakeOne();
}

void XFrameDispatcher::enterRecord(FrameData &record)
{
    const qint64 arrivalMs = m_clock->monotonicMs();
    // A measurement started while the dispatcher holds records of the one
    // before: they go on first, so that no log takes the new measurement's
    // records before them. It hands them on at once; the wait is bounded
    // should it be stopped or stuck meanwhile.
    if (m_resetRequested.load() != 0 && m_holding.load(std::memory_order_acquire)) {
        QMutexLocker locker(&m_mutex);
        QDeadlineTimer deadline(HoldWithoutFramesMs);
        while (m_resetRequested.load() != 0 && m_holding.load(std::memory_order_acquire) && !m_stopRequested) {
            if (!m_lineStarted.wait(&m_mutex, deadline))
                break;
        }
    }
    // A measurement started and none of its frames taken yet: the record
    // is the first of the new line.
    if (m_resetRequested.exchange(0))
        m_timeLine.reset();
    const FrameTimeLine::Entry entry = m_timeLine.enter(arrivalMs);
    record.enteredTime = entry.time;
    record.enteredTimeLine = entry.number;
    record.timeLineStartMs = entry.startWallMs;
}

QVector<XFrameDispatcher::QueuedFrame> XFrameDispatcher::takeBatch(bool *lineEnds)
{
    QMutexLocker locker(&m_mutex);
    // While frames are held, wakes now and then to see whether they have
    // waited too long.
    if (!m_stopRequested && m_queue.isEmpty() && !m_held.isEmpty() && m_resetRequested.load() == 0)
        m_frameAvailable.wait(&m_mutex, quint32(HoldWithoutFramesMs / 4));
    while (!m_stopRequested && m_queue.isEmpty() && m_held.isEmpty() && m_resetRequested.load() == 0)
        m_frameAvailable.wait(&m_mutex);
    // Taken once what is held went on (doWork), or by a record entered
    // meanwhile.
    *lineEnds = m_resetRequested.load() != 0;
    QVector<QueuedFrame> batch;
    batch.swap(m_queue);
    if (m_waitingLinks > 0)
        m_roomAvailable.wakeAll();
    return batch;
}

void XFrameDispatcher::processBatch(QList<QByteArray> batch)
{
    const XBlock::LogBatch boxLogs; // the box logs' frames go on at the end
    m_rootsKnown = 0;
    m_viewCount = -1;
    const qint64 arrivalMs = m_clock->monotonicMs();
    // A batch handed over whole gives its frames up, as the queue does.
    const bool handedOver = batch.isDetached();
    for (int i = 0; i < batch.size(); ++i) {
        if (batch.at(i).isNull()) {
            if (!m_held.isEmpty())
                giveUpHolding();
            m_timeLine.deviceRestarted();
        } else if (handedOver) {
            processFrame(std::move(batch[i]), arrivalMs, FrameOrigin::Device);
        } else {
            processFrame(batch.at(i), arrivalMs, FrameOrigin::Device);
        }
    }
}

void XFrameDispatcher::processQueued(QVector<QueuedFrame> &batch)
{
    const XBlock::LogBatch boxLogs; // the box logs' frames go on at the end
    m_rootsKnown = 0;
    m_viewCount = -1;
    for (QueuedFrame &queued : batch) {
        if (queued.mark != 0) {
            runWhenHandedOn(queued.mark);
        } else if (queued.raw.isNull()) {
            // The held frames' readings are of the counter before.
            if (!m_held.isEmpty())
                giveUpHolding();
            m_timeLine.deviceRestarted();
        } else {
            // The frame's own buffer goes on with the record: its payload
            // stays where it arrived instead of being copied out.
            processFrame(std::move(queued.raw), queued.arrivalMs, queued.origin);
        }
    }
}

void XFrameDispatcher::processFrame(QByteArray raw, qint64 arrivalMs, FrameOrigin origin)
{
    FrameDataWrapper wrapper{FrameDataPtr::create(QByteArray()), true};
    wrapper.data->data.swap(raw);
    FrameData &record = *wrapper.data;
    const SignalPlan *plan = nullptr;
    const void *databaseObject = decode(record, arrivalMs, origin, &plan);
    if (!record.frame)
        return; // not a valid bus frame
    wrapper.rx = !record.frame->isTx();
    // A new measurement ends the doubt of the one before, which its own
    // frames can no longer settle: they go on as taken, told.
    if (Q_UNLIKELY(!m_held.isEmpty() && m_held.first().wrapper.data->timeLine != record.timeLine))
        giveUpHolding();
    // Nothing goes to the windows and logs at a time the line may still
    // move: held with every frame after it, in their order, until it settles.
    if (Q_UNLIKELY(m_timeLine.somethingToTell())) {
        if (m_timeLine.doubtSettled())
            releaseHeld(m_timeLine.settledShiftMs());
        else if (m_timeLine.doubtLeft() && !m_held.isEmpty())
            giveUpHolding();
        if (m_timeLine.provisional() && m_held.isEmpty())
            m_heldSinceMs = arrivalMs;
    }
    if (Q_UNLIKELY(!m_held.isEmpty() || m_timeLine.provisional())) {
        if (m_held.isEmpty())
            m_holding.store(true, std::memory_order_release);
        m_held.append({wrapper, databaseObject, plan, m_timeLine.provisional()});
        m_lastArrivalMs = arrivalMs;
        if (m_held.size() >= MaxHeldFrames)
            giveUpHolding();
        return;
    }
    route(wrapper, databaseObject, plan);
}

void XFrameDispatcher::releaseHeld(qint64 shiftMs)
{
    const XBlock::LogBatch boxLogs; // also when the loop gives up holding
    // Taken out first, so that the lists are never walked while they change.
    const QVector<HeldRecord> held = std::exchange(m_held, {});
    const QVector<AfterHeld> after = std::exchange(m_afterHeld, {});
    auto next = after.cbegin();
    for (int i = 0; i < held.size(); ++i) {
        for (; next != after.cend() && next->heldBefore <= i; ++next)
            next->then();
        FrameDataWrapper wrapper = held.at(i).wrapper;
        if (held.at(i).provisional)
            wrapper.data->time = FrameTimeLine::settledTime(wrapper.data->time, shiftMs);
        route(wrapper, held.at(i).databaseObject, held.at(i).plan);
    }
    for (; next != after.cend(); ++next)
        next->then();
    // Only now: a log switched off meanwhile waits for what was routed.
    m_holding.store(false, std::memory_order_release);
}

void XFrameDispatcher::runWhenHandedOn(quint32 mark)
{
    std::function<void()> then;
    {
        QMutexLocker locker(&m_mutex);
        then = m_marks.take(mark);
    }
    if (!then)
        return;
    if (m_held.isEmpty())
        then();
    else
        m_afterHeld.append({int(m_held.size()), std::move(then)});
}

void XFrameDispatcher::giveUpHolding(GiveUp when)
{
    const FrameData &first = *m_held.first().wrapper.data;
    // A line started meanwhile has nothing of theirs to settle.
    const bool onThisLine = first.timeLine == m_timeLine.number();
    // Asked before settle() gives it up: the words differ.
    const bool restartOrDrain = onThisLine && m_timeLine.doubtsARestartOrADrain();
    const qint64 shiftMs = onThisLine ? m_timeLine.settle() : 0;
    const qint64 firstTime = FrameTimeLine::settledTime(first.time, shiftMs);
    // Before the records go out: each log that takes them names it when it
    // ends.
    TimeLineGiveUps::note(first.timeLineStartMs, firstTime);
    if (restartOrDrain)
        tellGivenUpAtARestartOrADrain(when, firstTime);
    else
        tellGivenUpAPeriodApart(when, firstTime);
    releaseHeld(shiftMs);
}

void XFrameDispatcher::tellGivenUpAPeriodApart(GiveUp when, qint64 firstTime)
{
    qCWarning(lcDispatcher) << "frames whose time stamps allow two readings a period apart could"
                               " be held no longer; from"
                            << firstTime << "on they may stand 65.536 s off";
    if (when == GiveUp::AtEnd) {
        StandardError::tell(tr("The measurement ended while frames from %1 on were held: their "
                               "time stamps allow two readings 65.536 s apart and no later frame "
                               "told which. They went to the windows and logs at the first "
                               "reading and may stand 65.536 s off.")
                                .arg(frameTimeText(firstTime)));
    }
    emit sigHeldUpPastPeriod(firstTime);
}

void XFrameDispatcher::tellGivenUpAtARestartOrADrain(GiveUp when, qint64 firstTime)
{
    qCWarning(lcDispatcher) << "a frame whose time stamp reads as a restart of the device's counter"
                               " or as frames still draining could be held no longer; at"
                            << firstTime << "it may stand up to 32.768 s before its own time";
    if (when == GiveUp::AtEnd) {
        StandardError::tell(tr("The measurement ended while the frame at %1 was held: its time "
                               "stamp reads as a restart of the device's counter or as frames that "
                               "waited still draining, and no later frame told which. It went to "
                               "the windows and logs at the restart's reading and may stand up to "
                               "32.768 s before its own time.")
                                .arg(frameTimeText(firstTime)));
    }
    emit sigHeldUpAtARestartOrADrain(firstTime);
}

void XFrameDispatcher::checkHolding(qint64 nowMs)
{
    if (nowMs - m_heldSinceMs >= MaxHoldMs || nowMs - m_lastArrivalMs >= HoldWithoutFramesMs)
        giveUpHolding();
}

void XFrameDispatcher::route(FrameDataWrapper &wrapper, const void *databaseObject,
                             const SignalPlan *plan)
{
    const FrameData &record = *wrapper.data;
    const XBusFrame &frame = *record.frame;
    const bool rx = wrapper.rx;
    const int channel = frame.busId();

    if (m_project) {
        routeToRoot(channel, &wrapper, rx);
        routeToRoot(kInterfaceAll, &wrapper, rx);
    } else if (m_sink) {
        m_sink(wrapper);
    }

    bool isNew = false;
    if (databaseObject && rx && !m_seenIds.contains(record.id)) {
        m_seenIds.insert(record.id);
        isNew = true;
    }
    if (frame.busByte() < 0x20 && databaseObject && frame.isCan())
        routeToNodes(plan, channel, isNew, rx, &wrapper);
}

// IProject::routeFrame, with the root block looked up once per batch.
void XFrameDispatcher::routeToRoot(int interfaceIndex, FrameDataWrapper *wrapper, bool rx)
{
    if (interfaceIndex < 0 || interfaceIndex >= RootSlots) {
        m_project->routeFrame(interfaceIndex, wrapper, rx);
        return;
    }
    const quint32 bit = 1u << interfaceIndex;
    if (!(m_rootsKnown & bit)) {
        m_roots[interfaceIndex] = m_project->rootBlock(interfaceIndex);
        m_rootsKnown |= bit;
    }
    if (XBlock *root = m_roots[interfaceIndex])
        root->deliverFrame(wrapper, rx ? 0 : 1);
}

const void *XFrameDispatcher::decodeFrame(FrameData &record, quint64 arrivalMs, FrameOrigin origin)
{
    const SignalPlan *plan = nullptr;
    return decode(record, qint64(arrivalMs), origin, &plan);
}

const void *XFrameDispatcher::decode(FrameData &record, qint64 arrivalMs, FrameOrigin origin,
                                     const SignalPlan **plan)
{
    // A device frame nobody else holds becomes the record's payload in place.
    XBusFrame &frame = record.frame.emplace();
    frame.readReceived(record.data);
    if (!frame.isValid()) {
        record.frame.clear();
        return nullptr;
    }

    const qint64 time = lineTime(arrivalMs, frame, origin);
    record.timeLine = m_timeLine.number();
    record.timeLineStartMs = m_timeLine.startWallMs();
    // A frame the program made is on the line at the moment it entered, by
    // the PC's clock like a replayed record: after a hold-up it runs ahead
    // of the device's frames that waited meanwhile, and the logs tell the
    // two apart to keep each at its own time.
    if (origin == FrameOrigin::Program) {
        record.enteredTimeLine = record.timeLine;
        record.enteredTime = time;
    }

    // The row texts follow from these on first request (FrameData).
    record.time = time;
    record.id = frame.id();
    record.status = frame.status();
    // A remote frame asks for bytes and carries none: no bytes, no signals.
    record.data = frame.isRemote() ? QByteArray() : frame.data();
    record.markDecoded();

    if (m_hasPreviousFrameTime && quint64(time - m_previousFrameTime) > quint64(TimeJumpMs))
        noteTimeJump(time);
    m_previousFrameTime = time;
    m_hasPreviousFrameTime = true;

    const CachedFrame *found = nullptr;
    CachedFrame scratch;
    if (frame.isCan())
        found = canFrame(frame);
    else if (frame.isLin())
        found = linFrame(frame, &scratch);
    else if (frame.isFlexRay())
        found = flexRayFrame(frame);
    if (found && found->object) {
        record.name = found->name;
        record.multiTx = found->multiTx;
        if (found->baseCycleKnown) {
            frame.setBaseCycle(found->baseCycle);
            frame.setRepetition(found->repetition);
        }
        if (!frame.isRemote())
            noteSignals(record, found->plan);
        *plan = found->plan;
    }
    return found ? found->object : nullptr;
}

void XFrameDispatcher::noteTimeJump(qint64 time)
{
    // On a bus slower than a frame every TimeJumpMs, or frames that come in
    // bursts, every frame jumps: a line each would flood the program's log.
    ++m_timeJumpsUntold;
    const qint64 now = m_clock->monotonicMs();
    if (m_timeJumpTold && now - m_timeJumpToldAtMs < TimeJumpTellSpacingMs)
        return;
    const quint64 before = m_timeJumpsUntold - 1;
    if (before > 0) {
        qCInfo(lcDispatcher).nospace() << "Timestamp pre:" << m_previousFrameTime << " cur:" << time << " ("
                                       << before << " more such jumps since the last line)";
    } else {
        qCInfo(lcDispatcher).nospace() << "Timestamp pre:" << m_previousFrameTime << " cur:" << time;
    }
    m_timeJumpTold = true;
    m_timeJumpToldAtMs = now;
    m_timeJumpsUntold = 0;
}

qint64 XFrameDispatcher::lineTime(qint64 arrivalMs, const XBusFrame &frame, FrameOrigin origin)
{
    const qint64 time = m_timeLine.frameTime(arrivalMs, frame.hasTimeStamp(),
                                             quint16(frame.timestamp()), origin);
    if (!m_timeLine.somethingToTell())
        return time;
    if (m_timeLine.earlyStamp()) {
        qCInfo(lcDispatcher) << "hw cur time:" << m_timeLine.earlyHwTime()
                             << "hw pre time:" << m_timeLine.lastHwTime();
    } else if (m_timeLine.quietPastTheStamps()) {
        qCInfo(lcDispatcher) << "the bus was quiet for longer than the device's time stamps can"
                                " tell with its drift; the time line goes on at"
                             << time << "by the monotonic clock";
    } else if (m_timeLine.counterRestarted()) {
        qCInfo(lcDispatcher) << "device time restarted at" << m_timeLine.lastHwTime()
                             << "; the time line goes on at" << time;
        emit sigCounterRestarted(time);
    } else if (m_timeLine.heldUpMs() > 0) {
        qCInfo(lcDispatcher) << "frames came" << m_timeLine.heldUpMs()
                             << "ms late, the program was held up; they keep their device times from"
                             << time;
    }
    return time;
}

XFrameDispatcher::CachedFrame &XFrameDispatcher::cachedFrame(quint64 key)
{
    // Traffic of ever new identifiers must not grow the cache without end.
    if (m_frames.size() >= MaxCachedFrames && !m_frames.contains(key))
        m_frames.clear();
    return m_frames[key];
}

const XFrameDispatcher::CachedFrame *XFrameDispatcher::canFrame(const XBusFrame &frame)
{
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(frame.busId());
    if (!network)
        return nullptr;
    // A 29-bit and an 11-bit frame of one number are two messages.
    const unsigned int key = Vector::DBC::Network::messageKey(frame.id(), frame.isExtended());
    CachedFrame &cached = cachedFrame(frameCacheKey(frame.busId(), key));
    if (cached.database != network) {
        const Vector::DBC::Message *message = network->findMsgByID(frame.id(), frame.isExtended());
        cached = CachedFrame();
        cached.database = network;
        if (message) {
            cached.object = message;
            cached.plan = SignalPlan::forDbc(message);
            cached.name = message->name;
            cached.multiTx = !message->transmitters.isEmpty();
        }
    }
    return &cached;
}

const XFrameDispatcher::CachedFrame *XFrameDispatcher::linFrame(const XBusFrame &frame,
                                                                 CachedFrame *scratch)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(frame.busId());
    if (!network)
        return nullptr;
    const quint8 id = quint8(frame.id());
    CachedFrame &cached = cachedFrame(frameCacheKey(frame.busId(), id));
    if (cached.database != network) {
        cached = CachedFrame();
        cached.database = network;
        if (const ASAM::LDF::LdfFrame *ldfFrame = network->frames.value(id, nullptr)) {
            cached.object = ldfFrame;
            cached.plan = SignalPlan::forLdf(network, ldfFrame);
            cached.name = ldfFrame->name;
        }
    }
    if (cached.object)
        return &cached;

    // An event-triggered frame: the frame that answered depends on the payload.
    const QByteArray &payload = frame.dataRef();
    const ASAM::LDF::EventTriggeredFrame *eventFrame = network->eventTriggeredFrames.value(id, nullptr);
    if (!eventFrame || payload.isEmpty())
        return nullptr;
    // The first byte of an event-triggered frame is the protected
    // identifier of the frame that answered: mask the parity off.
    const ASAM::LDF::LdfFrame *ldfFrame = network->frames.value(quint8(payload.at(0)) & 0x3F, nullptr);
    if (!ldfFrame)
        return nullptr;
    scratch->database = network;
    scratch->object = ldfFrame;
    scratch->plan = SignalPlan::forLdf(network, ldfFrame);
    scratch->name = eventFrame->name;
    return scratch;
}

const XFrameDispatcher::CachedFrame *XFrameDispatcher::flexRayFrame(const XBusFrame &frame)
{
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    if (!model || model->channels.isEmpty() || !model->channels.first())
        return nullptr;
    CachedFrame &cached = cachedFrame(frameCacheKey(BusFlexRay1, frame.id(), frame.cycleCount()));
    if (cached.database != model) {
        cached = CachedFrame();
        cached.database = model;
        const ASAM::FIBEX::FBChannel *channel = model->channels.first();
        for (const ASAM::FIBEX::FBFrame *candidate : channel->getFramesBySlot(qint32(frame.id()))) {
            // A repetition of 0 would divide by zero: such a frame matches no cycle.
            if (!candidate || candidate->cycleRepetition <= 0)
                continue;
            if ((int(frame.cycleCount()) - candidate->baseCycle) % candidate->cycleRepetition == 0) {
                cached.object = candidate;
                cached.plan = SignalPlan::forFibex(candidate);
                cached.name = candidate->name();
                cached.baseCycleKnown = true;
                cached.baseCycle = quint8(candidate->baseCycle);
                cached.repetition = quint8(candidate->cycleRepetition);
                break;
            }
        }
    }
    return &cached;
}

void XFrameDispatcher::routeToNodes(const SignalPlan *plan, int channel, bool isNew, bool rx,
                                    FrameDataWrapper *wrapper)
{
    if (!plan)
        return;
    const QStringList &senders = plan->senders();
    const QStringList &receivers = plan->receivers();
    m_newNodes.interfaceIndex = channel;
    m_newNodes.names.clear();
    if (isNew && m_project) {
        SimulationView *view = m_project->simulationView(channel);
        for (const QString &sender : senders) {
            if (view && !view->containsNode(sender) && !m_newNodes.names.contains(sender))
                m_newNodes.names.append(sender);
        }
        if (m_newNodes.names.size() == 1)
            emit newItem(&m_newNodes);
    }
    // No node can take a frame that names neither senders nor receivers, nor
    // one whose names no view may hold: most frames on a busy bus.
    if (!m_project || (senders.isEmpty() && receivers.isEmpty()) || !anyViewMayHold(plan->nodeBits()))
        return;
    if (rx)
        m_project->routeReceivedFrameToNodes(plan->senderIds(), plan->receiverIds(), wrapper);
    else
        m_project->routeSentFrameToNodes(plan->senderIds(), plan->receiverIds(), wrapper);
}

bool XFrameDispatcher::anyViewMayHold(quint64 nodeBits)
{
    if (m_viewCount < 0) {
        ProjectShell *shell = m_project->shell();
        const int windows = shell ? shell->simulationWindows().size() : 0;
        m_viewCount = 0;
        for (int i = 0; i < windows; ++i) {
            SimulationView *view = m_project->simulationView(i);
            if (!view)
                continue;
            if (m_viewCount == RootSlots) {
                m_viewCount = RootSlots + 1;
                break;
            }
            m_views[m_viewCount++] = view;
        }
    }
    if (m_viewCount > RootSlots)
        return true;
    for (int i = 0; i < m_viewCount; ++i) {
        if (m_views[i]->mayHoldAnyOf(nodeBits))
            return true;
    }
    return false;
}
