#include "xframedispatcher.h"

#include "databasemanager.h"
#include "iproject.h"

#include <app/mainwindow.h>
#include <device/hextext.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QDateTime>
#include <QLoggingCategory>

#include <cstdio>


Q_LOGGING_CATEGORY(lcDispatcher, "corvane.dispatcher")

namespace {

constexpr int kInterfaceAll = 5;

// The shown value is the value description when the database has one for
// the value, else the physical value as text.
void preferDescription(DecodedSignalEntry &entry)
{
    if (!entry.description.isEmpty())
        entry.valueText = entry.description;
}

QString timeText(quint64 ms)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%llu.%03llu",
                                     static_cast<unsigned long long>(ms / 1000),
                                     static_cast<unsigned long long>(ms % 1000));
    return QString::fromLatin1(text, length);
}

} // namespace

XFrameDispatcher::XFrameDispatcher(IProject *project, QObject *parent)
    : QObject(parent), m_project(project)
{
    registerFrameDataMetaTypes();
    qRegisterMetaType<NodeHelper *>("NodeHelper*");
}

void XFrameDispatcher::enqueueFrame(const QByteArray &raw)
{
    {
        QMutexLocker locker(&m_mutex);
        m_queue.append(raw);
    }
    m_frameAvailable.wakeOne();
}

void XFrameDispatcher::doWork()
{
    for (;;) {
        const QList<QByteArray> batch = takeBatch();
        processBatch(batch);
        QMutexLocker locker(&m_mutex);
        if (m_stopRequested && m_queue.isEmpty())
            return;
    }
}

void XFrameDispatcher::stopWork()
{
    QMutexLocker locker(&m_mutex);
    m_stopRequested = 1;
    m_frameAvailable.wakeAll();
}

void XFrameDispatcher::resetFirstFrameTime()
{
    m_timeLine.reset();
}

QList<QByteArray> XFrameDispatcher::takeBatch()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stopRequested && m_queue.isEmpty())
        m_frameAvailable.wait(&m_mutex);
    if (m_resetRequested.exchange(0))
        m_timeLine.reset();
    QList<QByteArray> batch;
    batch.swap(m_queue);
    return batch;
}

void XFrameDispatcher::processBatch(const QList<QByteArray> &batch)
{
    for (const QByteArray &raw : batch)
        processFrame(raw);
}

void XFrameDispatcher::processFrame(const QByteArray &raw)
{
    FrameDataWrapper wrapper{FrameDataPtr::create(raw), true};
    FrameData &record = *wrapper.data;
    const void *databaseObject = decodeFrame(record, quint64(QDateTime::currentMSecsSinceEpoch()));
    if (!record.frame)
        return; // not a valid bus frame
    const XBusFrame &frame = *record.frame;
    const bool rx = !frame.isTx();
    wrapper.rx = rx;
    const int channel = frame.busId();

    if (m_project) {
        m_project->routeFrame(channel, &wrapper, rx);
        m_project->routeFrame(kInterfaceAll, &wrapper, rx);
    }

    bool isNew = false;
    if (databaseObject && rx && !m_seenIds.contains(record.id)) {
        m_seenIds.insert(record.id);
        isNew = true;
    }
    if (frame.busByte() < 0x20 && databaseObject && frame.isCan())
        routeToNodes(databaseObject, channel, isNew, rx, &wrapper);
}

const void *XFrameDispatcher::decodeFrame(FrameData &record, quint64 nowMs)
{
    auto frame = QSharedPointer<XBusFrame>::create(record.data, false);
    if (!frame->isValid())
        return nullptr;

    const quint64 time = m_timeLine.frameTime(nowMs, frame->hasTimeStamp(), quint16(frame->timestamp()));
    if (m_timeLine.jitterCorrected()) {
        qCInfo(lcDispatcher) << "hw cur time:" << m_timeLine.jitterHwTime()
                             << "hw pre time:" << m_timeLine.lastHwTime();
    }

    record.frame = frame;
    record.time = qint64(time);
    record.timeText = timeText(time);
    record.channelText = busName(frame->busId());
    record.id = frame->id();
    record.idText = hexNumberString(quint64(qint64(qint32(record.id))));
    record.dirText = frame->isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx");
    record.lengthText = QString::number(frame->dataLength());
    record.infoText = frame->errorText();
    record.status = frame->status();
    record.typeText = frame->frameTypeName();
    record.data = frame->data();

    if (m_hasPreviousFrameTime && time - m_previousFrameTime > 30)
        qCInfo(lcDispatcher).nospace() << "Timestamp pre:" << m_previousFrameTime << " cur:" << time;
    m_previousFrameTime = time;
    m_hasPreviousFrameTime = true;

    if (frame->isCan())
        return decodeCan(record, *frame);
    if (frame->isLin())
        return decodeLin(record, *frame);
    if (frame->isFlexRay())
        return decodeFlexRay(record, *frame);
    return nullptr;
}

const void *XFrameDispatcher::decodeCan(FrameData &record, const XBusFrame &frame)
{
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(frame.busId());
    if (!network)
        return nullptr;
    const Vector::DBC::Message *message = network->findMsgByID(frame.id());
    if (!message)
        return nullptr;
    record.name = message->name;
    record.multiTx = !message->transmitters.isEmpty();

    // The sized calls read zeros past the received bytes: a frame shorter
    // than its message never makes the decoder read foreign memory.
    const QByteArray &payload = frame.dataRef();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    for (auto it = message->signalMap.cbegin(); it != message->signalMap.cend(); ++it) {
        const Vector::DBC::Signal &signal = it.value();
        // Signals come in key order: inserting at the end needs no search.
        DecodedSignalEntry &entry =
            record.signalValues.insert(record.signalValues.cend(), signal.name, DecodedSignalEntry()).value();
        const unsigned long long raw = signal.decode(bytes, size);
        entry.rawValue = double(raw);
        entry.phyValue = signal.rawToPhysicalValue(entry.rawValue);
        entry.unit = signal.unit;
        entry.comment = signal.comment;
        if (!signal.getTextValues(bytes, size, entry.valueText, entry.description))
            qCDebug(lcDispatcher, "sig.getTextValues() return false");
        preferDescription(entry);
    }
    return message;
}

const void *XFrameDispatcher::decodeLin(FrameData &record, const XBusFrame &frame)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(frame.busId());
    if (!network)
        return nullptr;
    const quint8 id = quint8(frame.id());
    const QByteArray &payload = frame.dataRef();
    const ASAM::LDF::LdfFrame *ldfFrame = network->frames.value(id, nullptr);
    if (ldfFrame) {
        record.name = ldfFrame->name;
    } else {
        const ASAM::LDF::EventTriggeredFrame *eventFrame = network->eventTriggeredFrames.value(id, nullptr);
        if (!eventFrame || payload.isEmpty())
            return nullptr;
        // The first byte of an event-triggered frame is the protected
        // identifier of the frame that answered: mask the parity off.
        ldfFrame = network->frames.value(quint8(payload.at(0)) & 0x3F, nullptr);
        if (!ldfFrame)
            return nullptr;
        record.name = eventFrame->name;
    }

    for (auto it = ldfFrame->signalOffsets.cbegin(); it != ldfFrame->signalOffsets.cend(); ++it) {
        const QString &signalName = it.key();
        DecodedSignalEntry &entry =
            record.signalValues.insert(record.signalValues.cend(), signalName, DecodedSignalEntry()).value();
        const unsigned long long raw = ldfFrame->decode(payload, signalName);
        entry.rawValue = double(raw);
        if (const ASAM::LDF::LdfSignal *signal = network->signalsByName.value(signalName, nullptr)) {
            entry.phyValue = signal->rawToPhysicalValue(raw);
            entry.unit = signal->getUnit();
        }
        if (!ldfFrame->getTextValues(payload, signalName, entry.valueText, entry.description))
            qCDebug(lcDispatcher, "sig.getTextValues() return false");
        preferDescription(entry);
    }
    return ldfFrame;
}

const void *XFrameDispatcher::decodeFlexRay(FrameData &record, XBusFrame &frame)
{
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    if (!model || model->channels.isEmpty() || !model->channels.first())
        return nullptr;
    const ASAM::FIBEX::FBChannel *channel = model->channels.first();
    const ASAM::FIBEX::FBFrame *fibexFrame = nullptr;
    for (const ASAM::FIBEX::FBFrame *candidate : channel->getFramesBySlot(qint32(frame.id()))) {
        // A repetition of 0 would divide by zero: such a frame matches no cycle.
        if (!candidate || candidate->cycleRepetition <= 0)
            continue;
        if ((int(frame.cycleCount()) - candidate->baseCycle) % candidate->cycleRepetition == 0) {
            fibexFrame = candidate;
            break;
        }
    }
    if (!fibexFrame)
        return nullptr;
    record.name = fibexFrame->name();
    frame.setBaseCycle(quint8(fibexFrame->baseCycle));
    frame.setRepetition(quint8(fibexFrame->cycleRepetition));

    const QByteArray &payload = frame.dataRef();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    for (const ASAM::FIBEX::FBSignal *signal : fibexFrame->signalList) {
        if (!signal)
            continue;
        DecodedSignalEntry entry;
        const unsigned long long raw = signal->decode(bytes, size);
        entry.rawValue = double(raw);
        entry.phyValue = signal->rawToPhysicalValue(entry.rawValue);
        entry.unit = signal->unit;
        entry.comment = signal->description();
        if (!signal->getTextValues(bytes, size, entry.valueText, entry.description))
            qCDebug(lcDispatcher, "sig.getTextValues() return false");
        preferDescription(entry);
        record.signalValues.insert(signal->name(), entry);
    }
    return fibexFrame;
}

void XFrameDispatcher::routeToNodes(const void *databaseObject, int channel, bool isNew, bool rx,
                                    FrameDataWrapper *wrapper)
{
    const auto *message = static_cast<const Vector::DBC::Message *>(databaseObject);
    const QStringList senders = message->transmitter.isEmpty() ? message->transmitters
                                                               : QStringList{message->transmitter};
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

    QStringList receivers;
    for (const Vector::DBC::Signal &signal : message->signalMap) {
        for (const QString &receiver : signal.receivers) {
            if (!receivers.contains(receiver))
                receivers.append(receiver);
        }
    }
    if (!m_project)
        return;
    if (rx)
        m_project->routeReceivedFrameToNodes(senders, receivers, wrapper);
    else
        m_project->routeSentFrameToNodes(senders, receivers, wrapper);
}
