#include "xframedata.h"

#include <device/hextext.h>

#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>
#include <ASAM/FIBEX.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// CAN FD carries at most 64 bytes; a database that claims more is not
// allowed to make us allocate it.
constexpr int MaxCanPayload = 64;
// A LIN frame holds 8 bytes; a frame without a length in its database gets
// at least that, or more when its signals reach further.
constexpr int LinPayload = 8;
constexpr int FlexRayDefaultPayload = 32;
// FlexRay payloads are at most 254 bytes.
constexpr int MaxFlexRayPayload = 254;

// A raw value in double to the 64-bit raw value: unsigned truncation, with
// values from 2^63 up brought into range first and negative values wrapping
// as their signed truncation does. Defined for every input.
quint64 rawFromDouble(double value)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;
    if (std::isnan(value))
        return 0;
    if (value >= twoTo64)
        return ~quint64(0);
    if (value >= twoTo63)
        return quint64(value - twoTo63) + (quint64(1) << 63);
    if (value <= -twoTo63)
        return quint64(1) << 63;
    return quint64(qint64(value));
}

// The payload a database message goes out with. CAN FD frames have 0-8,
// 12, 16, 20, 24, 32, 48 or 64 bytes: a message of a length between them
// goes out in the next one, the added bytes 0, as bus tools send it. A
// classic frame carries at most 8 bytes, so a classic message the database
// makes longer goes out with its first 8.
int canPayloadLength(quint32 messageSize, bool fd)
{
    if (!fd)
        return int(qMin(messageSize, quint32(8)));
    for (quint8 dlc = 0; dlc < 16; ++dlc) {
        if (dlcToLength(dlc) >= messageSize)
            return dlcToLength(dlc);
    }
    return MaxCanPayload;
}

// Multiplexors nest at most this deep (the database reader's own bound).
constexpr int MaxMultiplexDepth = 8;

} // namespace

FrameSendTiming FrameSendTiming::forCycle(int cycleTime)
{
    FrameSendTiming timing;
    timing.cycleTime = cycleTime;
    timing.sendLimit = cycleTime == 0 ? 1 : 0;
    return timing;
}

double FrameSignalValue::stepForBits(unsigned bits)
{
    const quint32 range = (quint32(1) << (bits % 32)) - 1;
    return double(range / 20);
}

quint64 FrameSignalValue::payloadBits() const
{
    if (const Vector::DBC::Signal *dbc = signal.dbcSignal()) {
        if (dbc->extendedValueType != Vector::DBC::Signal::Integer)
            return dbc->bitsOfPhysical(phyValue);
        return dbc->bitsOfRaw(rawValue);
    }
    if (const ASAM::FIBEX::FBSignal *fibex = signal.fibexSignal()) {
        if (fibex->encoding() == ASAM::FIBEX::FBSignal::Float)
            return fibex->bitsOfPhysical(phyValue);
        return fibex->bitsOfRaw(rawValue);
    }
    return rawFromDouble(std::round(rawValue));
}

XFrameData::XFrameData() : XBusFrame(BusCan1) {}

XFrameData::XFrameData(int busId) : XBusFrame(busId) {}

XFrameData::~XFrameData() = default;
XFrameData::XFrameData(const XFrameData &other) = default;
XFrameData &XFrameData::operator=(const XFrameData &other) = default;

void XFrameData::addSignal(const FrameSignalValue &value, const QString &name)
{
    m_signals.append(value);
    m_signalMap.insert(name, value);
}

void XFrameData::initFromDbcMessage(quint32 id, const Vector::DBC::Network *network, int busId,
                                    bool extended)
{
    *this = XFrameData(busId);
    const Vector::DBC::Message *message = network ? network->findMsgByID(id, extended) : nullptr;
    m_dbFrame.fromDbcMessage(message);
    if (!message) {
        setId(id);
        setExtended(extended);
        setDlc(8);
        m_sendTimings.append(FrameSendTiming::forCycle(0));
        sortSignals();
        return;
    }

    setId(message->id);
    setExtended(message->extended);
    setFd(DBCHelper::isMessageForamtFD(message, network));
    QByteArray payload(canPayloadLength(message->size, isFd()), '\0');
    for (auto it = message->signalMap.cbegin(); it != message->signalMap.cend(); ++it) {
        const Vector::DBC::Signal &signal = it.value();
        FrameSignalValue value;
        value.signal.fromDbcSignal(&signal);
        // From the bits, so that a double's start value keeps all of them.
        value.phyValue = signal.physicalOfBits(DBCHelper::getDefaultSignalBits(&signal, network));
        value.rawValue = signal.physicalToRawValue(value.phyValue);
        value.step = FrameSignalValue::stepForBits(signal.bitSize);
        addSignal(value, signal.name);
    }
    // Only the signals the start values' multiplexors select: the others
    // would overwrite their bits.
    encodeSelectedSignals(&payload, 0);
    setData(payload);

    // The helper reads the message's own length from the buffer.
    QByteArray cycleView = payload;
    if (cycleView.size() < int(message->size))
        cycleView.resize(int(message->size));
    const int cycle = DBCHelper::getMessageCycleTime(
        message, network, reinterpret_cast<const unsigned char *>(cycleView.constData()));
    m_sendTimings.append(FrameSendTiming::forCycle(cycle));
    const int delay = DBCHelper::getMessageDelayTime(message, network);
    if (delay > 0)
        m_startDelay = delay;
    sortSignals();
}

void XFrameData::initFromDbcNetwork(int busId, int length, quint32 id, const QByteArray &data,
                                    int cycleTime, int startDelay, bool enabled,
                                    const Vector::DBC::Network *network, bool extended)
{
    *this = XFrameData(busId);
    setId(id);
    setExtended(extended);
    // The saved bytes replace the sized payload.
    Q_UNUSED(length)
    setData(data);
    m_sendTimings.append(FrameSendTiming::forCycle(cycleTime));
    setEnabled(enabled);
    m_startDelay = startDelay;

    if ((busId == BusCan1 || busId == BusCan2) && network) {
        const Vector::DBC::Message *message = network->findMsgByID(id, extended);
        m_dbFrame.fromDbcMessage(message);
        if (message) {
            if (DBCHelper::isMessageForamtFD(message, network))
                setFd(true);
            // Saved before lengths were made sendable: padded, never cut.
            const int sendable = canPayloadLength(quint32(data.size()), true);
            if (isFd() && data.size() < sendable)
                setData(data + QByteArray(sendable - data.size(), '\0'));
            const auto *bytes = reinterpret_cast<const unsigned char *>(dataRef().constData());
            const int size = dataLength();
            for (auto it = message->signalMap.cbegin(); it != message->signalMap.cend(); ++it) {
                const Vector::DBC::Signal &signal = it.value();
                FrameSignalValue value;
                value.signal.fromDbcSignal(&signal);
                double physical = 0.0;
                signal.processAsDouble(bytes, size, physical);
                value.phyValue = physical;
                value.rawValue = signal.physicalToRawValue(physical);
                value.step = FrameSignalValue::stepForBits(signal.bitSize);
                addSignal(value, signal.name);
            }
        }
    }
    sortSignals();
}

namespace {

// The initial raw value of an LDF signal. A byte array's init values are its
// bytes, the first value in the first byte (the lowest bits of the raw value).
quint64 ldfInitialRaw(const ASAM::LDF::LdfSignal &signal)
{
    if (signal.initValue.isEmpty())
        return 0;
    if (signal.valueType != ASAM::LDF::ByteArray)
        return rawFromDouble(double(signal.initValue.first()));
    quint64 raw = 0;
    const int bytes = std::min(signal.initValue.size(), 8);
    for (int i = 0; i < bytes; ++i)
        raw |= quint64(quint8(signal.initValue.at(i))) << (8 * i);
    return raw;
}

} // namespace

void XFrameData::initFromLdfFrame(quint32 id, const ASAM::LDF::LdfNetwork *network, int busId)
{
    *this = XFrameData(busId);
    const ASAM::LDF::LdfFrame *frame =
        (network && id <= 0xFF) ? network->frames.value(quint8(id), nullptr) : nullptr;
    m_dbFrame.fromLdfFrame(frame);
    if (!frame) {
        setId(id);
        setDlc(8);
        m_sendTimings.append(FrameSendTiming::forCycle(0));
        sortSignals();
        return;
    }

    setId(frame->id);
    // A frame whose database gives no length still gets room for every
    // signal, so that encoding never writes past the payload.
    const int length = frame->length ? int(frame->length)
                                     : qMax(LinPayload, frame->requiredLength());
    QByteArray payload(length, '\0');
    for (auto it = frame->signalOffsets.cbegin(); it != frame->signalOffsets.cend(); ++it) {
        const ASAM::LDF::LdfSignal *signal = it.value().signal;
        if (!signal)
            continue;
        FrameSignalValue value;
        value.signal.fromLdfSignal(signal);
        const quint64 raw = ldfInitialRaw(*signal);
        value.rawValue = double(raw);
        value.phyValue = signal->rawToPhysicalValue(raw);
        value.step = FrameSignalValue::stepForBits(signal->size);
        addSignal(value, signal->name);
        frame->encode(payload, raw, it.key());
    }
    // A frame that answers an event-triggered header tells which frame it
    // is: its first data byte is its own protected identifier.
    if (network->eventTriggeredFrameOf(frame) && !payload.isEmpty())
        payload[0] = char(linProtectedId(frame->id));
    setData(payload);
    sortSignals();
}

void XFrameData::initFromLdfNetwork(int busId, quint32 id, const QByteArray &data, int cycleTime,
                                    int startDelay, bool enabled,
                                    const ASAM::LDF::LdfNetwork *network)
{
    initFromLdfFrame(id, network, busId);
    setData(data);
    m_sendTimings.clear();
    m_sendTimings.append(FrameSendTiming::forCycle(cycleTime));
    setEnabled(enabled);
    m_startDelay = startDelay;
    for (int position = 0; position < m_signals.size(); ++position)
        decodeLdfSignal(position);
}

bool XFrameData::decodeLdfSignal(int position)
{
    const ASAM::LDF::LdfFrame *frame = m_dbFrame.ldfFrame();
    if (!frame || position < 0 || position >= m_signals.size())
        return false;
    FrameSignalValue &value = m_signals[position];
    const ASAM::LDF::LdfSignal *signal = value.signal.ldfSignal();
    if (!signal)
        return false;
    const quint64 raw = frame->decode(dataRef(), signal->name);
    value.rawValue = double(raw);
    value.phyValue = signal->rawToPhysicalValue(raw);
    return true;
}

namespace {

const ASAM::FIBEX::FBFrame *findFibexFrame(const ASAM::FIBEX::Fibex *fibex,
                                           const FibexFrameKey &key)
{
    if (!fibex)
        return nullptr;
    const ASAM::FIBEX::FBChannel *channel = fibex->getChannelByName(QStringLiteral("Channel_A"));
    return channel ? channel->getFrame(key.slotId, key.baseCycle, key.repetition) : nullptr;
}

// The FIBEX signal entries take the values the payload carries; a signal
// the payload does not hold keeps its value.
void readFibexSignals(const QByteArray &payload, QList<FrameSignalValue> *entries,
                      QMap<QString, FrameSignalValue> *byName)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    for (FrameSignalValue &value : *entries) {
        const ASAM::FIBEX::FBSignal *signal = value.signal.fibexSignal();
        if (!signal || !signal->fitsIn(payload.size()))
            continue;
        value.phyValue = signal->physicalOfBits(signal->decode(bytes, payload.size()));
        value.rawValue = signal->physicalToRawValue(value.phyValue);
        byName->insert(signal->name(), value);
    }
}

} // namespace

void XFrameData::addFibexSignals(const ASAM::FIBEX::FBFrame *frame, QByteArray *payload)
{
    for (const ASAM::FIBEX::FBSignal *signal : frame->signalList) {
        if (!signal)
            continue;
        FrameSignalValue value;
        value.signal.fromFibexSignal(signal);
        // From the bits, so that a float signal's default keeps all of them.
        const quint64 bits = signal->defaultBits();
        value.phyValue = signal->physicalOfBits(bits);
        value.rawValue = signal->physicalToRawValue(value.phyValue);
        value.step = FrameSignalValue::stepForBits(unsigned(qMax(0, signal->bitLength())));
        addSignal(value, signal->name());
        if (payload && bits != 0)
            signal->encode(reinterpret_cast<unsigned char *>(payload->data()), payload->size(), bits);
    }
}

void XFrameData::initFromFibexFrame(const FibexFrameKey &key, const ASAM::FIBEX::Fibex *fibex,
                                    int busId)
{
    *this = XFrameData(busId);
    if (busId != BusFlexRay1)
        return;
    const ASAM::FIBEX::FBFrame *frame = findFibexFrame(fibex, key);
    m_dbFrame.fromFibexFrame(frame);
    if (!frame) {
        setId(quint32(key.slotId));
        setBaseCycle(quint8(key.baseCycle));
        setRepetition(quint8(key.repetition));
        setData(QByteArray(FlexRayDefaultPayload, '\0'));
        m_sendTimings.append(FrameSendTiming::forCycle(0));
        sortSignals();
        return;
    }

    setId(quint32(frame->slotId));
    setBaseCycle(quint8(frame->baseCycle));
    setRepetition(quint8(frame->cycleRepetition));
    setTriggering(frame->triggering);
    QByteArray payload(qBound(0, frame->byteLength, MaxFlexRayPayload), '\0');
    addFibexSignals(frame, &payload);
    setData(payload);
    m_sendTimings.append(FrameSendTiming::forCycle(int(frame->period)));
    sortSignals();
}

void XFrameData::initFromFibexNetwork(quint16 frameWord, quint16 slotId, quint8 baseCycle,
                                      quint8 repetition, quint8 channelBits,
                                      quint8 transmissionMode, const QByteArray &data,
                                      bool enabled, const ASAM::FIBEX::Fibex *fibex, int busId)
{
    *this = XFrameData(busId);
    if (busId != BusFlexRay1)
        return;
    const ASAM::FIBEX::FBFrame *frame = findFibexFrame(fibex, {slotId, baseCycle, repetition});
    m_dbFrame.fromFibexFrame(frame);
    setId(slotId);
    setData(data);
    setEnabled(enabled);
    setFrameWord(frameWord);
    setBaseCycle(baseCycle);
    setRepetition(repetition);
    setChannelBits(channelBits);
    setTriggering(transmissionMode);
    if (frame) {
        // The values the saved bytes carry, which are what goes out; the
        // bytes stay as they are.
        addFibexSignals(frame, nullptr);
        readFibexSignals(data, &m_signals, &m_signalMap);
        m_sendTimings.append(FrameSendTiming::forCycle(int(frame->period)));
    } else {
        m_sendTimings.append(FrameSendTiming::forCycle(0));
    }
    setValid(true);
    sortSignals();
}

QString XFrameData::frameName() const
{
    if (!m_dbFrame.isNull())
        return busId() >= BusAll ? QString() : m_dbFrame.frameName();
    return hexNumberString(id());
}

void XFrameData::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        resetSendTiming();
}

void XFrameData::resetSendTiming()
{
    m_firstDelayPending = true;
    for (FrameSendTiming &timing : m_sendTimings)
        timing.elapsed = 0;
}

QString XFrameData::msgTypeName() const
{
    return configuredFrameKindNames().value(m_msgTypeIndex);
}

void XFrameData::setMsgTypeName(const QString &name)
{
    m_msgTypeIndex = configuredFrameKindNames().indexOf(name);
}

QStringList XFrameData::msgTypeNames()
{
    return configuredFrameKindNames();
}

bool XFrameData::encodeSignal(int position)
{
    if (position < 0 || position >= m_signals.size())
        return false;
    const FrameSignalValue &entry = m_signals.at(position);
    QByteArray payload = data();
    auto *bytes = reinterpret_cast<unsigned char *>(payload.data());
    if (const Vector::DBC::Signal *signal = entry.signal.dbcSignal()) {
        if (!signal->isActive(bytes, payload.size()))
            return false;
        signal->encode(bytes, payload.size(), entry.payloadBits());
        if (signal->isMultiplexorSwitch)
            encodeSelectedSignals(&payload, signal->multiplexDepth() + 1);
    } else if (const ASAM::FIBEX::FBSignal *fibex = entry.signal.fibexSignal()) {
        fibex->encode(bytes, payload.size(), entry.payloadBits());
    } else {
        return false;
    }
    setData(payload);
    return true;
}

void XFrameData::encodeSelectedSignals(QByteArray *payload, int fromDepth) const
{
    auto *bytes = reinterpret_cast<unsigned char *>(payload->data());
    const int size = payload->size();
    for (int depth = fromDepth; depth <= MaxMultiplexDepth; ++depth) {
        bool deeper = false;
        for (const FrameSignalValue &entry : m_signals) {
            const Vector::DBC::Signal *signal = entry.signal.dbcSignal();
            if (!signal || signal->multiplexDepth() < depth)
                continue;
            if (signal->multiplexDepth() > depth) {
                deeper = true;
                continue;
            }
            if (signal->isActive(bytes, size))
                signal->encode(bytes, size, entry.payloadBits());
        }
        if (!deeper)
            return;
    }
}

void XFrameData::sortSignals()
{
    if (m_signals.size() < 2)
        return;
    // Names are asked of the database once per record, not once per
    // comparison.
    std::vector<std::pair<QString, FrameSignalValue>> named;
    named.reserve(size_t(m_signals.size()));
    for (const FrameSignalValue &value : qAsConst(m_signals))
        named.emplace_back(value.signal.signalName(), value);
    std::stable_sort(named.begin(), named.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_signals.clear();
    for (const auto &entry : named)
        m_signals.append(entry.second);
}
