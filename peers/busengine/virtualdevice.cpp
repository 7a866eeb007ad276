#include "virtualdevice.h"

#include "virtualupgrade.h"

#include "engineserver.h"
#include "isotpbridge.h"

#include <device/busenginemessage.h>
#include <device/linchecksum.h>
#include <device/linstatus.h>
#include <device/framestatus.h>
#include <device/xbusframe.h>

#include <QFile>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

constexpr quint8 CanStatusOk = goodFrameStatus(BusCan1);
constexpr quint8 LinStatusOk = goodFrameStatus(BusLin1);
constexpr quint8 FlexRayStatusOk = goodFrameStatus(BusFlexRay1);
const int DemoTickMs = 10;
const int FloodTickMs = 1;
// The flood stops filling the socket above this backlog and waits for it to
// drain, so an unpaced flood does not grow the engine's memory.
const qint64 FloodBacklogBytes = 1 << 20;
const qint64 FloodMaxBatch = 4096;
const int PeriodicSlots = 16;
// One FlexRay communication cycle of the played cluster.
const int FlexRayCycleMs = FlexRayCycleClock::CycleMs;

quint8 headerByte(quint8 kind, DeviceFrames::Direction direction)
{
    return quint8(kind | DeviceFrameHeader::TimeStamp
                  | (direction == DeviceFrames::Transmitted ? DeviceFrameHeader::Transmit : 0));
}

void appendTimeStamp(QByteArray &pdu, quint16 ts)
{
    pdu.append(char(ts >> 8));
    pdu.append(char(ts & 0xFF));
}

// The CAN channel wired to the given one: CAN 1 and CAN 2 (and their FD
// kinds) are joined.
quint8 wiredKind(quint8 kind)
{
    switch (kind) {
    case DeviceFrameHeader::Can1: return DeviceFrameHeader::Can2;
    case DeviceFrameHeader::Can2: return DeviceFrameHeader::Can1;
    case DeviceFrameHeader::CanFd1: return DeviceFrameHeader::CanFd2;
    case DeviceFrameHeader::CanFd2: return DeviceFrameHeader::CanFd1;
    default: return 0;
    }
}

// Identifier bytes at the start of a sent CAN frame: 4 for an extended, 2 for
// a standard identifier.
int canIdSize(const QByteArray &idAndData)
{
    return !idAndData.isEmpty() && (quint8(idAndData.at(0)) & 0x80) ? 4 : 2;
}

bool isRemoteCanFrame(const QByteArray &idAndData)
{
    return !idAndData.isEmpty() && (quint8(idAndData.at(0)) & 0x20);
}

// A remote frame carries one byte after its identifier: the DLC it asks
// for. Only classic CAN has remote frames.
bool validCanRemote(quint8 kind, const QByteArray &afterId)
{
    return (kind == DeviceFrameHeader::Can1 || kind == DeviceFrameHeader::Can2)
        && afterId.size() == 1 && quint8(afterId.at(0)) <= 15;
}

bool validCanPayload(quint8 kind, int size)
{
    if (kind == DeviceFrameHeader::Can1 || kind == DeviceFrameHeader::Can2)
        return size <= 8;
    return size <= 64 && dlcToLength(lengthToDlc(quint8(size))) == size;
}

// A small cyclic scenario on every bus: periods in demo ticks.
struct DemoItem
{
    int period;
    quint8 kind;
    quint32 id;
    int size;
};

const DemoItem DemoItems[] = {
    {10, DeviceFrameHeader::Can1, 0x100, 8},
    {20, DeviceFrameHeader::Can2, 0x18FF1234, 8},
    {25, DeviceFrameHeader::CanFd1, 0x200, 16},
    {10, DeviceFrameHeader::Lin1, 0x10, 4},
    {5, DeviceFrameHeader::FlexRay, 10, 8},
};

QByteArray demoPayload(quint32 tick, int size, quint32 id)
{
    QByteArray data(size, Qt::Uninitialized);
    // A counter, a slow sine and a ramp, so that decoded signals move.
    data[0] = char(tick & 0xFF);
    for (int i = 1; i < size; ++i) {
        const double phase = (tick + id + i * 16) * 0.05;
        data[i] = char(i % 2 ? quint8(127.5 + 127.0 * std::sin(phase)) : quint8(tick * i));
    }
    return data;
}

} // namespace

namespace DeviceFrames {

QByteArray canFrame(quint8 kind, Direction direction, const QByteArray &idAndData, quint16 ts)
{
    QByteArray pdu;
    pdu.reserve(idAndData.size() + 4);
    pdu.append(char(headerByte(kind, direction)));
    pdu.append(idAndData);
    pdu.append(char(CanStatusOk));
    appendTimeStamp(pdu, ts);
    return pdu;
}

QByteArray linFrame(quint8 kind, Direction direction, quint8 pid, const QByteArray &data,
                    quint16 ts)
{
    return linFrame(kind, direction, pid, data, linChecksum(data, pid, true), LinStatusOk, ts);
}

QByteArray linFrame(quint8 kind, Direction direction, quint8 pid, const QByteArray &data,
                    quint8 checksum, quint8 status, quint16 ts)
{
    QByteArray pdu;
    pdu.append(char(headerByte(kind, direction)));
    pdu.append(char(pid));
    pdu.append(data);
    pdu.append(char(checksum));
    pdu.append(char(status));
    appendTimeStamp(pdu, ts);
    return pdu;
}

QByteArray linUnansweredHeader(quint8 kind, quint8 pid, quint16 ts)
{
    return linFrame(kind, Transmitted, pid, QByteArray(), 0, LinSlaveNotResponding, ts);
}

QByteArray flexRayFrame(Direction direction, quint8 frameBits, quint16 slotId, quint8 channel,
                        quint8 cycle, const QByteArray &data, quint16 ts)
{
    QByteArray pdu;
    pdu.append(char(headerByte(DeviceFrameHeader::FlexRay, direction)));
    pdu.append(char((frameBits & 0xF8) | ((slotId >> 8) & 0x07)));
    pdu.append(char(slotId & 0xFF));
    pdu.append(char(channel & 0x03));
    pdu.append(char(cycle));
    pdu.append(char(0));
    pdu.append(data);
    pdu.append(char(FlexRayStatusOk));
    appendTimeStamp(pdu, ts);
    return pdu;
}

} // namespace DeviceFrames

VirtualDevice::VirtualDevice(const QString &name, int connId, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_connId(connId)
    , m_commands(versionText(), QStringLiteral("%1 S/N VB%2").arg(name).arg(connId, 6, 10, QLatin1Char('0')))
    , m_isoTp(new IsoTpBridge(
          &m_commands, [this](const QByteArray &pdu) { deliver(pdu); },
          [this] { return clockMicroseconds(); }, this))
    , m_periodic(PeriodicSlots)
    , m_upgrade(new VirtualUpgrade(name, [this](const QByteArray &pdu) { sendNow(pdu); }, this))
    , m_demoTimer(new QTimer(this))
    , m_floodTimer(new QTimer(this))
    , m_releaseTimer(new QTimer(this))
    , m_cycleTimer(new QTimer(this))
{
    m_releaseTimer->setInterval(1);
    m_releaseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_releaseTimer, &QTimer::timeout, this, &VirtualDevice::releaseHeldFrames);
    m_cycleTimer->setInterval(FlexRayCycleMs);
    m_cycleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_cycleTimer, &QTimer::timeout, this, &VirtualDevice::onFlexRayCycle);
    m_clock.start();
    m_cycleClock.start();
    m_demoTimer->setInterval(DemoTickMs);
    connect(m_demoTimer, &QTimer::timeout, this, &VirtualDevice::onDemoTick);
    m_floodTimer->setInterval(FloodTickMs);
    connect(m_floodTimer, &QTimer::timeout, this, &VirtualDevice::onFloodTick);
    for (int slot = 0; slot < m_periodic.size(); ++slot) {
        auto *timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, slot] { onPeriodicTimeout(slot); });
        m_periodic[slot].timer = timer;
    }
}

QString VirtualDevice::versionText()
{
    return DeviceProfile().versionText();
}

void VirtualDevice::setProfile(const DeviceProfile &profile)
{
    m_profile = profile;
    m_commands.setVersionText(profile.versionText());
    m_commands.setCanFd(profile.hasCanFd());
    m_upgrade->setProfile(profile);
}

void VirtualDevice::open(EngineSession *owner)
{
    m_owner = owner;
    m_unescaper.reset();
    if (m_demo)
        m_demoTimer->start();
    if (!m_txBuffers.isEmpty())
        startFlexRayCycles();
    if (m_floodOn) {
        const quint8 kind = m_flood.bus == BusCan2 ? DeviceFrameHeader::Can2 : DeviceFrameHeader::Can1;
        const QByteArray pdu = DeviceFrames::canFrame(
            kind, DeviceFrames::Received,
            buildIdBytes(0x123, BusCan1, 1) + QByteArray(m_flood.payload, char(0)), 0);
        m_floodTemplate = BusEngineMessage::encodeData(m_connId, pdu);
        m_floodSent = 0;
        m_floodClock.start();
        connect(owner, &EngineSession::writable, this, &VirtualDevice::onFloodTick,
                Qt::UniqueConnection);
        m_floodTimer->start();
    }
    schedulePeriodic();
}

void VirtualDevice::close()
{
    if (m_owner)
        m_owner->disconnect(this);
    m_owner = nullptr;
    m_demoTimer->stop();
    m_floodTimer->stop();
    m_cycleTimer->stop();
    stopPeriodic();
    m_isoTp->reset();
    m_upgrade->reset();
    m_unescaper.reset();
}

void VirtualDevice::receiveEscaped(const QByteArray &bytes)
{
    m_unescaper.feed(bytes, [this](const QByteArray &pdu) { handleHostFrame(pdu); });
}

void VirtualDevice::handleHostFrame(const QByteArray &pdu)
{
    if (pdu.isEmpty() || !m_owner)
        return;
    const bool upgrade = DeviceFrameHeader::kind(quint8(pdu.at(0))) == DeviceFrameHeader::Upgrade;
    if (!m_profile.commandLog.isEmpty() && (upgrade || DeviceCommandPeer::isCommand(pdu)))
        logCommand(pdu);
    if (upgrade
        && !(quint8(pdu.at(0)) & DeviceFrameHeader::ChannelCommand)) {
        m_upgrade->handle(pdu);
        return;
    }
    if (m_txBuffers.handle(pdu)) {
        if (m_txBuffers.isEmpty())
            m_cycleTimer->stop();
        else if (m_owner)
            startFlexRayCycles();
        return;
    }
    if (DeviceCommandPeer::isCommand(pdu)) {
        if (m_profile.ignores(pdu))
            return; // a device without the feature does not answer its query
        m_isoTp->observeCommand(pdu);
        const DeviceCommandPeer::Result result = m_commands.handle(pdu);
        for (const QByteArray &reply : result.replies)
            deliverReply(reply);
        if (result.rebooted) {
            // Exchanges in progress were paced on the clock that starts again.
            m_clock.restart();
            m_isoTp->reset();
            // The transmit buffers live in the device's memory, but for
            // what was stored.
            m_txBuffers.keepStoredOnly();
            if (m_txBuffers.isEmpty())
                m_cycleTimer->stop();
        }
        if (result.periodicChanged)
            schedulePeriodic();
        return;
    }
    if (m_isoTp->handleHostFrame(pdu))
        return;
    transmit(pdu);
}

void VirtualDevice::transmit(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return;
    const quint8 kind = DeviceFrameHeader::kind(quint8(pdu.at(0)));
    const quint16 ts = timeStamp();
    const QByteArray body = pdu.mid(1);
    switch (kind) {
    case DeviceFrameHeader::Can1:
    case DeviceFrameHeader::Can2:
    case DeviceFrameHeader::CanFd1:
    case DeviceFrameHeader::CanFd2: {
        const int idSize = canIdSize(body);
        if (body.size() < idSize)
            return;
        const bool remote = isRemoteCanFrame(body);
        if (remote ? !validCanRemote(kind, body.mid(idSize))
                   : !validCanPayload(kind, body.size() - idSize))
            return; // the device would reject it
        // The identifier bytes go back as they came: their form and the
        // remote mark stay.
        deliver(DeviceFrames::canFrame(kind, DeviceFrames::Transmitted, body, ts));
        if (m_wired)
            deliver(DeviceFrames::canFrame(wiredKind(kind), DeviceFrames::Received, body, ts));
        m_isoTp->hostCanFrame(kind, body); // the ECU on the channel hears it
        break;
    }
    case DeviceFrameHeader::Lin1:
    case DeviceFrameHeader::Lin2:
        if (body.isEmpty() || body.size() > 9)
            return;
        transmitLin(kind, quint8(body.at(0)), body.mid(1), ts);
        break;
    case DeviceFrameHeader::FlexRay: {
        if (body.size() < 5)
            return;
        // Sent at once, in the next cycle its base cycle and repetition allow.
        qint64 cycle = currentFlexRayCycle();
        const quint8 base = quint8(body.at(3));
        const quint8 repetition = quint8(body.at(4));
        while (!FlexRayTxBuffers::isDueIn(int(cycle % FlexRayTxBuffers::CycleCount), base, repetition))
            ++cycle;
        transmitFlexRay(body, int(cycle % FlexRayTxBuffers::CycleCount), ts);
        break;
    }
    default:
        break; // ISO-TP messages and other kinds are not played yet
    }
}

// A header with data is a frame the master publishes itself: the device
// adds the checksum its channel's cluster checks. A bare header is answered
// from the slave response table as one frame, header and response; a header
// nobody answers is reported as such.
void VirtualDevice::transmitLin(quint8 kind, quint8 pid, const QByteArray &data, quint16 ts)
{
    const int channel = kind == DeviceFrameHeader::Lin2 ? 1 : 0;
    const quint8 frameId = pid & 0x3F;
    if (!data.isEmpty()) {
        const LinChecksumModel model = linChecksumModel(m_commands.linClassicCluster(channel), frameId);
        deliver(DeviceFrames::linFrame(kind, DeviceFrames::Transmitted, pid, data,
                                       linChecksumOf(data, frameId, model), LinStatusOk, ts));
        return;
    }
    const QByteArray response = m_commands.linSlaveResponse(channel, frameId);
    if (response.isEmpty()) {
        deliver(DeviceFrames::linUnansweredHeader(kind, pid, ts));
        return;
    }
    deliver(DeviceFrames::linFrame(kind, DeviceFrames::Transmitted, pid, response.chopped(1),
                                   quint8(response.back()), LinStatusOk, ts));
}

// body: [frame bits | slot hi][slot lo][channels][base cycle][repetition][data].
void VirtualDevice::transmitFlexRay(const QByteArray &body, int cycle, quint16 ts)
{
    const quint16 slot = quint16((quint8(body.at(0)) & 0x07) << 8 | quint8(body.at(1)));
    deliver(DeviceFrames::flexRayFrame(DeviceFrames::Transmitted, quint8(body.at(0)), slot,
                                       quint8(body.at(2)), quint8(cycle), body.mid(5), ts));
}

qint64 VirtualDevice::currentFlexRayCycle() const
{
    return m_cycles.cycleAt(m_cycleClock.elapsed());
}

quint16 VirtualDevice::cycleTimeStamp(qint64 cycleClockMs) const
{
    // Both clocks run from fixed starts: the distance between them is one
    // number, so cycles one apart are stamped one cycle length apart.
    return quint16((cycleClockMs + m_clock.msecsTo(m_cycleClock) + m_clockStartMs) & 0xFFFF);
}

void VirtualDevice::startFlexRayCycles()
{
    if (m_cycleTimer->isActive())
        return;
    m_cycles.start(m_cycleClock.elapsed());
    m_cycleTimer->start();
}

// One counter decides which buffers are due and the cycle number they
// carry: every cycle is played once, in order, with its own number and at
// its own time, also when a late tick plays several.
void VirtualDevice::onFlexRayCycle()
{
    const QVector<FlexRayCycleClock::Cycle> cycles = m_cycles.tick(m_cycleClock.elapsed());
    for (const FlexRayCycleClock::Cycle &played : cycles) {
        const int cycle = int(played.count % FlexRayTxBuffers::CycleCount);
        const quint16 ts = cycleTimeStamp(played.startMs);
        for (const QByteArray &frame : m_txBuffers.due(cycle)) {
            if (frame.size() >= 6) // the buffers keep whole frames: header and five bytes
                transmitFlexRay(frame.mid(1), cycle, ts);
        }
    }
}

void VirtualDevice::logCommand(const QByteArray &pdu)
{
    QFile log(m_profile.commandLog);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(m_name.toUtf8() + ' ' + pdu.toHex() + '\n');
}

void VirtualDevice::deliverReply(const QByteArray &pdu)
{
    if (m_profile.replyDelayMs <= 0) {
        sendNow(pdu);
        return;
    }
    // Equal delays fire in the order they were armed, so replies keep theirs.
    QTimer::singleShot(m_profile.replyDelayMs, this, [this, pdu] { sendNow(pdu); });
}

void VirtualDevice::deliver(const QByteArray &pdu)
{
    if (m_holding) {
        m_held.append({m_holdClock.elapsed(), pdu});
        return;
    }
    sendNow(pdu);
}

void VirtualDevice::sendNow(const QByteArray &pdu)
{
    if (m_owner)
        m_owner->sendFrame(m_connId, pdu);
}

void VirtualDevice::holdFrames(qint64 ms, double catchUp)
{
    if (m_holding)
        return;
    m_holding = true;
    m_held.clear();
    m_heldNext = 0;
    m_holdMs = ms;
    m_catchUp = catchUp;
    m_holdClock.start();
    m_releaseTimer->start();
}

void VirtualDevice::releaseHeldFrames()
{
    const qint64 now = m_holdClock.elapsed();
    if (now < m_holdMs)
        return;
    // A frame made m ms into the hold goes m / catchUp ms after its end.
    const auto due = [this](qint64 madeMs) {
        return m_holdMs + (m_catchUp > 0 ? qint64(double(madeMs) / m_catchUp) : 0);
    };
    while (m_heldNext < m_held.size() && due(m_held.at(m_heldNext).madeMs) <= now) {
        sendNow(m_held.at(m_heldNext++).pdu);
    }
    // Caught up once a frame made now would be due now.
    if (m_heldNext == m_held.size() && due(now) <= now) {
        m_holding = false;
        m_held.clear();
        m_heldNext = 0;
        m_releaseTimer->stop();
    }
}

void VirtualDevice::onDemoTick()
{
    ++m_demoTicks;
    const quint16 ts = timeStamp();
    for (const DemoItem &item : DemoItems) {
        if (m_demoTicks % quint32(item.period))
            continue;
        const quint32 count = m_demoTicks / quint32(item.period);
        const QByteArray data = demoPayload(count, item.size, item.id);
        switch (item.kind) {
        case DeviceFrameHeader::Lin1:
            deliver(DeviceFrames::linFrame(item.kind, DeviceFrames::Received,
                                           linProtectedId(quint8(item.id)), data, ts));
            break;
        case DeviceFrameHeader::FlexRay:
            // Slot 10 is sent in every cycle: it carries the one the cluster is in.
            deliver(DeviceFrames::flexRayFrame(
                DeviceFrames::Received, 0x20, quint16(item.id), 0x02,
                quint8(currentFlexRayCycle() % FlexRayTxBuffers::CycleCount), data, ts));
            break;
        default: {
            const int bus = item.kind == DeviceFrameHeader::Can2 ? BusCan2 : BusCan1;
            deliver(DeviceFrames::canFrame(item.kind, DeviceFrames::Received,
                                           buildIdBytes(item.id, bus, 1) + data, ts));
            break;
        }
        }
    }
}

void VirtualDevice::onFloodTick()
{
    if (!m_owner || !m_floodTimer->isActive())
        return;
    qint64 due;
    if (m_flood.rate > 0) {
        due = qint64(m_flood.rate) * m_floodClock.elapsed() / 1000 - m_floodSent;
    } else {
        // A held link takes nothing, so an unpaced flood, which sends as
        // fast as the link takes, sends nothing meanwhile.
        due = !m_holding && m_owner->bytesToWrite() < FloodBacklogBytes ? FloodMaxBatch : 0;
    }
    if (m_flood.count > 0)
        due = qMin(due, m_flood.count - m_floodSent);
    due = qMin(due, FloodMaxBatch * 4);
    if (due > 0)
        floodBatch(due);
    if (m_flood.count > 0 && m_floodSent >= m_flood.count)
        m_floodTimer->stop();
}

void VirtualDevice::floodBatch(qint64 frames)
{
    const int size = m_floodTemplate.size();
    // Offsets in the data message: 13 bytes of message head, then the device
    // header and two identifier bytes, the payload, status and time stamp.
    const int dataOffset = BusEngineMessage::HeaderSize + BusEngineMessage::DataPrefixSize + 3;
    const int tsOffset = size - 2;
    const quint16 ts = timeStamp();
    QByteArray batch(int(frames) * size, Qt::Uninitialized);
    char *out = batch.data();
    for (qint64 i = 0; i < frames; ++i, out += size) {
        std::memcpy(out, m_floodTemplate.constData(), size_t(size));
        const quint32 counter = quint32(m_floodSent + i);
        if (m_flood.payload >= 4)
            qToBigEndian(counter, out + dataOffset);
        out[tsOffset] = char(ts >> 8);
        out[tsOffset + 1] = char(ts & 0xFF);
    }
    m_floodSent += frames;
    if (!m_holding) {
        m_owner->write(batch);
        return;
    }
    // Held like every other frame: the pdu of each message, without the
    // message head that sendNow puts back on release.
    const int head = BusEngineMessage::HeaderSize + BusEngineMessage::DataPrefixSize;
    const qint64 madeMs = m_holdClock.elapsed();
    for (qint64 i = 0; i < frames; ++i)
        m_held.append({madeMs, batch.mid(int(i) * size + head, size - head)});
}

void VirtualDevice::schedulePeriodic()
{
    QVector<DeviceCommandPeer::PeriodicMessage> due(m_periodic.size());
    QVector<bool> defined(m_periodic.size(), false);
    for (const DeviceCommandPeer::PeriodicMessage &message : m_commands.periodicMessages()) {
        if (message.slot >= 0 && message.slot < m_periodic.size()) {
            due[message.slot] = message;
            defined[message.slot] = true;
        }
    }
    for (int slot = 0; slot < m_periodic.size(); ++slot) {
        PeriodicSlot &running = m_periodic[slot];
        const DeviceCommandPeer::PeriodicMessage &message = due.at(slot);
        // A message that is off, or has no period, stays in the device unsent.
        if (!m_owner || !defined.at(slot) || !message.on || message.periodMs == 0) {
            running.timer->stop();
            running.signature.clear();
            continue;
        }
        QByteArray signature = message.frame;
        signature.append(char(message.periodMs >> 8)).append(char(message.periodMs));
        signature.append(char(message.delayMs >> 8)).append(char(message.delayMs));
        // Unrelated commands must not shift the phase of a running message.
        if (running.timer->isActive() && running.signature == signature)
            continue;
        running.signature = signature;
        running.frame = message.frame;
        running.periodMs = message.periodMs;
        running.timer->start(message.delayMs > 0 ? message.delayMs : message.periodMs);
    }
}

void VirtualDevice::stopPeriodic()
{
    for (PeriodicSlot &slot : m_periodic) {
        slot.timer->stop();
        slot.signature.clear();
    }
}

void VirtualDevice::onPeriodicTimeout(int slot)
{
    PeriodicSlot &running = m_periodic[slot];
    if (running.timer->interval() != running.periodMs)
        running.timer->setInterval(running.periodMs); // the start delay is over
    transmit(running.frame);
}
