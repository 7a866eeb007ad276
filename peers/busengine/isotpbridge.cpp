/*
 * Runs ISO-TP exchanges between the host and a simulated ECU, with one tester endpoint and two ECU
 * endpoints per channel. The endpoints never call each other: what one sends is queued on m_bus,
 * and drain() reports each frame to the host and hands it to the other side until the queue is
 * empty. A host frame, a CAN frame or the timer starts a step: beginTick() fixes its time, an
 * endpoint is fed, then drain() and schedule() follow. One single-shot timer serves both channels
 * and is set to the earliest deadline.
 */
#include "isotpbridge.h"

#include "devicecommandpeer.h"
#include "virtualdevice.h"

#include <device/xbusframe.h>

#include <QStringList>
#include <QTimer>

namespace {

// Set in the first byte of channel commands, and also in the send statuses reported to the host.
const quint8 ChannelCommandBit = 0x04;
const quint8 StatusMarker = 0xEE;
const quint8 SendFailed = 0x01;
const quint8 FurtherByte = 0x00;
// The largest length the 12-bit length field of an ISO-TP first frame can hold.
const int MaxMessage = 4095;

// The ECU's own transport: padded frames, blocks of 8 consecutive frames.
IsoTpEndpoint::Settings ecuSettings(int maxLength)
{
    IsoTpEndpoint::Settings s;
    s.padding = true;
    s.paddingValue = 0xAA;
    s.flowControlPadding = true;
    s.flowControlPaddingValue = 0xAA;
    // A request of 100 bytes in 8-byte frames has 6 in its first frame and 94 in 14 consecutive
    // ones, so the tester needs a flow control after the first frame and another after the eighth
    // consecutive one.
    s.blockSize = 8;
    s.stMin = 0;
    s.maxLength = maxLength;
    return s;
}

// Identifier bytes in ISO-TP device frames: four with bit 7 set for an
// extended identifier, else two.
QByteArray isoTpIdBytes(quint32 id)
{
    QByteArray bytes;
    // The value alone picks the form: 0x7E8 becomes 07 E8, 0x18DA10F1 becomes 98 DA 10 F1. An
    // extended identifier of 0x7FF or less would be written in two bytes.
    if (id > 0x7FF) {
        bytes.append(char(((id >> 24) & 0x1F) | 0x80));
        bytes.append(char((id >> 16) & 0xFF));
    }
    bytes.append(char((id >> 8) & 0xFF));
    bytes.append(char(id & 0xFF));
    return bytes;
}

// Reads identifier bytes at `at`; 0 bytes consumed when they do not fit.
int readIdBytes(const QByteArray &bytes, int at, quint32 &id)
{
    if (at >= bytes.size())
        return 0;
    // Bit 7 of the first byte gives the size, so the caller can step over the identifier by the
    // returned count. On a return of 0, id keeps its old value.
    const int size = (quint8(bytes.at(at)) & 0x80) ? 4 : 2;
    if (at + size > bytes.size())
        return 0;
    id = 0;
    for (int i = 0; i < size; ++i)
        id = id << 8 | quint8(bytes.at(at + i));
    // Takes off the marker bit and the two unused bits below it: 98 DA 10 F1 gives 0x18DA10F1.
    if (size == 4)
        id &= 0x1FFFFFFF;
    return size;
}

quint8 canKind(int channel)
{
    return channel == 1 ? DeviceFrameHeader::Can2 : DeviceFrameHeader::Can1;
}

QList<IsoTpBridge::LateStatus> &lateStatuses()
{
    // One list for the whole process, shared by every bridge and built on first use.
    static QList<IsoTpBridge::LateStatus> faults;
    return faults;
}

} // namespace

bool IsoTpBridge::LateStatus::parse(const QString &text)
{
    // "22F190:500" gives two parts, "22F190:0:fail" three. The fields are filled while parsing, so
    // after a false return they may be partly set and must not be used.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    const QByteArray hexPrefix = parts.at(0).toLatin1();
    // fromHex() skips characters that are not hex digits, so the bytes are turned back into text
    // and compared: "2G" or an odd number of digits does not come back as typed.
    prefix = QByteArray::fromHex(hexPrefix);
    if (prefix.isEmpty() || prefix.toHex() != hexPrefix.toLower())
        return false;
    bool ok = false;
    delayMs = parts.at(1).toInt(&ok);
    if (!ok || delayMs < 0 || delayMs > 60000)
        return false;
    // A third part other than "fail" makes the whole text invalid; it is not ignored.
    fail = parts.size() == 3;
    return !fail || parts.at(2) == QLatin1String("fail");
}

void IsoTpBridge::setLateStatuses(const QList<LateStatus> &faults)
{
    lateStatuses() = faults;
}

// The ISO-TP options of one channel as the host last wrote them.
struct IsoTpBridge::Options
{
    // Set once all three option fields were read in full. While it is false, requests are refused
    // and frames from the ECU do not reach the tester.
    bool valid = false;
    bool txPadding = false;
    bool overwriteStMin = false;
    bool txExtension = false;
    quint8 stMin = 0;
    quint32 rxFcId = 0;
    bool rxExtension = false;
    quint32 rxId = 0;
    quint32 rxMask = 0x7FF;
    quint8 rxExtId = 0;
    bool fcPadding = false;
    bool fcWait = false;
    quint8 blockSize = 0;
    quint8 fcStMin = 0;
    quint32 txFcId = 0;
};

struct IsoTpBridge::Channel
{
    // An answer of the ECU waiting for its delay to pass and for ecuPhysical to be free.
    struct DueReply
    {
        qint64 at = 0; // device microseconds
        QByteArray data;
    };
    struct DueStatus
    {
        qint64 at = 0; // device microseconds
        QByteArray pdu;
    };

    int index = 0;
    IsoTpEndpoint tester;
    IsoTpEndpoint ecuPhysical{ecuSettings(MaxMessage)};
    // 7 bytes is what a single classic CAN frame carries, and a functional request has to fit in
    // one.
    IsoTpEndpoint ecuFunctional{ecuSettings(7)};
    // One ECU behind both endpoints, so physical and functional requests work on the same state.
    SimulatedEcu ecu;
    QList<DueReply> replies;
    QList<DueStatus> statuses;
    // Set before the tester sends, then used and zeroed by its send result sink, so that it counts
    // for one request only.
    int statusDelayMs = 0; // of the request being sent
    quint32 requestId = 0;
    // Written just before the tester gets a frame, so when a message is complete this is the
    // identifier of the frame that completed it.
    quint32 lastResponseId = 0;
    // Copied from the options when a request is sent, so the reply is laid out as the tester was
    // set up, even if the host rewrites the options meanwhile.
    bool rxExtension = false;
    quint8 rxExtId = 0;
    quint8 txPaddingValue = 0;
    quint8 fcPaddingValue = 0;
};

IsoTpBridge::IsoTpBridge(const DeviceCommandPeer *commands, Deliver deliver, Clock deviceClock,
                         QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_deliver(std::move(deliver))
    , m_deviceClock(std::move(deviceClock))
    , m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &IsoTpBridge::onTimer);

    for (int index = 0; index < 2; ++index) {
        auto channel = std::make_shared<Channel>();
        channel->index = index;
        // The sinks are kept inside the channel's own endpoints. Capturing the shared pointer
        // would make the channel hold itself and never be freed.
        Channel *c = channel.get();
        c->tester.setFrameSink([this, c](const QByteArray &payload, bool flowControl) {
            // Segments go out under the identifier of the request, flow control frames under the
            // one in the host's options.
            const Options o = options(c->index);
            putOnBus(c->index, flowControl ? o.txFcId : c->requestId, payload, true);
        });
        c->tester.setSendResultSink([this, c](IsoTpEndpoint::Result result) {
            reportStatus(*c, quint8(result == IsoTpEndpoint::Result::Ok ? 0 : int(result)), c->statusDelayMs);
            c->statusDelayMs = 0;
        });
        c->tester.setMessageSink([this, c](const QByteArray &message) {
            QByteArray pdu;
            // The reply as the host reads it: header (0x08 marks the second channel), identifier,
            // extension byte if used, message, one further byte, then the time stamp with its high
            // byte first.
            pdu.append(char(DeviceFrameHeader::IsoTp1 | (c->index ? 0x08 : 0) | DeviceFrameHeader::TimeStamp));
            pdu.append(isoTpIdBytes(c->lastResponseId));
            if (c->rxExtension)
                pdu.append(char(c->rxExtId));
            pdu.append(message);
            pdu.append(char(FurtherByte));
            const quint16 ts = stampOf(m_tick);
            pdu.append(char(ts >> 8)).append(char(ts & 0xFF));
            m_deliver(pdu);
        });
        const auto ecuReceive = [this, c](const QByteArray &message, bool functional) {
            // Two clocks meet here: the ECU gets its own milliseconds, while the reply is due on
            // the device clock, so a delay of 50 ms adds 50000 to the tick.
            for (const SimulatedEcu::Reply &reply : c->ecu.handle(message, functional, ecuNow()))
                c->replies.append(Channel::DueReply{m_tick + qint64(reply.delayMs) * 1000, reply.data});
            pumpEcuReplies(*c);
        };
        c->ecuPhysical.setMessageSink([ecuReceive](const QByteArray &m) { ecuReceive(m, false); });
        c->ecuFunctional.setMessageSink([ecuReceive](const QByteArray &m) { ecuReceive(m, true); });
        // Both ECU endpoints send under the same response identifier, their flow control frames
        // included.
        const auto ecuSend = [this, c](const QByteArray &payload, bool) {
            putOnBus(c->index, EcuTable::ResponseId, payload, false);
        };
        c->ecuPhysical.setFrameSink(ecuSend);
        c->ecuFunctional.setFrameSink(ecuSend);
        // Replies to functional requests also leave through ecuPhysical, so the end of its sending
        // is the moment to start the next one.
        c->ecuPhysical.setSendResultSink([this, c](IsoTpEndpoint::Result) { pumpEcuReplies(*c); });
        m_channels.append(channel);
    }
}

IsoTpBridge::~IsoTpBridge() = default;

qint64 IsoTpBridge::beginTick()
{
    // Never back: a frame is never stamped before one sent ahead of it.
    m_tick = qMax(m_tick, m_deviceClock());
    return m_tick;
}

quint16 IsoTpBridge::stampOf(qint64 deviceMicroseconds)
{
    // Wraps after 65535 ms: 65537500 microseconds are 65537 ms and give the stamp 1.
    return quint16((deviceMicroseconds / 1000) & 0xFFFF);
}

IsoTpBridge::Options IsoTpBridge::options(int channel) const
{
    Options o;
    const QString options = QStringLiteral("options");
    const QByteArray tx = m_commands->storedField(CommandScope::IsoTp, channel,
                                                  QStringLiteral("isotpTxOptions"), options);
    const QByteArray rx = m_commands->storedField(CommandScope::IsoTp, channel,
                                                  QStringLiteral("isotpRxOptions"), options);
    const QByteArray fc = m_commands->storedField(CommandScope::IsoTp, channel,
                                                  QStringLiteral("isotpFlowControlOptions"), options);
    // tx: flags, STmin, rxFcId [, ext]; rx: flags, rxId [, ext], mask [, ext mask];
    // fc: flags, block size, STmin, txFcId [, ext].
    if (tx.size() < 4 || rx.size() < 5 || fc.size() < 5)
        return o;
    // The size checks above cover two-byte identifiers only. Longer ones and the extension bytes
    // are checked as they are read, and a field that ends too soon leaves valid false.
    const quint8 txFlags = quint8(tx.at(0));
    o.txPadding = txFlags & 0x01;
    o.overwriteStMin = txFlags & 0x02;
    o.txExtension = txFlags & 0x04;
    o.stMin = quint8(tx.at(1));
    if (!readIdBytes(tx, 2, o.rxFcId))
        return o;
    const quint8 rxFlags = quint8(rx.at(0));
    o.rxExtension = rxFlags & 0x04;
    int at = 1;
    const int idSize = readIdBytes(rx, at, o.rxId);
    if (!idSize)
        return o;
    // The mask has no fixed place. In 00 07 E8 07 FF it starts at byte 3; with the extension flag,
    // 04 07 E8 F1 07 FF, it starts at byte 4.
    at += idSize;
    if (o.rxExtension) {
        if (at >= rx.size())
            return o;
        o.rxExtId = quint8(rx.at(at++));
    }
    if (!readIdBytes(rx, at, o.rxMask))
        return o;
    const quint8 fcFlags = quint8(fc.at(0));
    o.fcPadding = fcFlags & 0x01;
    o.fcWait = fcFlags & 0x04;
    o.blockSize = quint8(fc.at(1));
    o.fcStMin = quint8(fc.at(2));
    if (!readIdBytes(fc, 3, o.txFcId))
        return o;
    o.valid = true;
    return o;
}

void IsoTpBridge::observeCommand(const QByteArray &pdu)
{
    // 0x09 0x01 value 0x00: padding of sent frames; 0x09 0x02 0x00 value: of
    // flow control frames.
    if (pdu.size() < 5 || !(quint8(pdu.at(0)) & ChannelCommandBit) || quint8(pdu.at(1)) != 0x09)
        return;
    const quint8 kind = DeviceFrameHeader::kind(quint8(pdu.at(0)));
    if (kind != DeviceFrameHeader::IsoTp1 && kind != DeviceFrameHeader::IsoTp2)
        return;
    Channel &c = *m_channels.at(kind == DeviceFrameHeader::IsoTp2 ? 1 : 0);
    // The value sits in byte 3 for sent frames and in byte 4 for flow control, which is why at
    // least 5 bytes are required above.
    if (quint8(pdu.at(2)) == 0x01)
        c.txPaddingValue = quint8(pdu.at(3));
    else if (quint8(pdu.at(2)) == 0x02)
        c.fcPaddingValue = quint8(pdu.at(4));
}

// False leaves the frame to the caller. True means it was consumed, also when it is dropped or
// refused.
bool IsoTpBridge::handleHostFrame(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return false;
    const quint8 first = quint8(pdu.at(0));
    const quint8 kind = DeviceFrameHeader::kind(first);
    if ((kind != DeviceFrameHeader::IsoTp1 && kind != DeviceFrameHeader::IsoTp2)
        || (first & ChannelCommandBit))
        return false;
    // A device that does not run the protocol drops the frame.
    const QByteArray protocols = m_commands->storedField(CommandScope::Device, 0,
                                                         QStringLiteral("protocols"),
                                                         QStringLiteral("protocols"));
    // Dropped without a status, unlike the refusals below, which the host is told about.
    if (!protocols.contains(char(kind)))
        return true;

    Channel &c = *m_channels.at(kind == DeviceFrameHeader::IsoTp2 ? 1 : 0);
    const Options o = options(c.index);
    const auto refuse = [&](int delayMs = 0) {
        reportStatus(c, SendFailed, delayMs);
        return true;
    };
    quint32 id = 0;
    int at = 1;
    const int idSize = readIdBytes(pdu, at, id);
    if (!o.valid || !idSize)
        return refuse();
    at += idSize;
    int txExtension = -1;
    if (o.txExtension) {
        if (at >= pdu.size())
            return refuse();
        txExtension = quint8(pdu.at(at++));
    }
    const QByteArray message = pdu.mid(at);
    // One request at a time per channel. This has to come before statusDelayMs is touched, which
    // still belongs to the request being sent.
    if (message.isEmpty() || message.size() > MaxMessage || c.tester.isSending())
        return refuse();
    c.statusDelayMs = 0;
    // The first matching prefix wins: with 22 listed before 22F190, a request 22 F1 90 takes the
    // delay of 22. A failing entry returns before the tester is touched, so nothing is put on the
    // bus.
    for (const LateStatus &fault : qAsConst(lateStatuses())) {
        if (!message.startsWith(fault.prefix))
            continue;
        if (fault.fail)
            return refuse(fault.delayMs);
        c.statusDelayMs = fault.delayMs;
        break;
    }

    IsoTpEndpoint::Settings s;
    s.padding = o.txPadding;
    s.paddingValue = c.txPaddingValue;
    s.flowControlPadding = o.fcPadding;
    s.flowControlPaddingValue = c.fcPaddingValue;
    s.txExtension = txExtension;
    s.rxExtension = o.rxExtension ? int(o.rxExtId) : -1;
    s.blockSize = o.blockSize;
    s.stMin = o.fcStMin;
    s.flowControlWaits = o.fcWait ? 1 : 0;
    s.stMinOverride = o.overwriteStMin ? int(o.stMin) : -1;
    s.maxLength = MaxMessage;
    // Settings are replaced for each request while the tester is not sending, so padding or block
    // size written by the host count from the next request on.
    c.tester.setSettings(s);
    c.rxExtension = o.rxExtension;
    c.rxExtId = o.rxExtId;
    // The frame sink reads this identifier, so it has to be in place before send().
    c.requestId = id;
    c.tester.send(message, beginTick());
    drain();
    schedule();
    return true;
}

void IsoTpBridge::hostCanFrame(quint8 kind, const QByteArray &idAndData)
{
    if (kind != DeviceFrameHeader::Can1 && kind != DeviceFrameHeader::Can2)
        return;
    quint32 id = 0;
    if (idAndData.isEmpty())
        return;
    // Host CAN identifier bytes: 4 with bit 7 set, else 2 with the top three
    // bits of the first byte as flags.
    const bool extended = quint8(idAndData.at(0)) & 0x80;
    const int size = extended ? 4 : 2;
    if (idAndData.size() < size)
        return;
    for (int i = 0; i < size; ++i)
        id = id << 8 | quint8(idAndData.at(i));
    // The flag bits of the two-byte form go here: 47 DF gives 0x7DF.
    id &= extended ? 0x1FFFFFFF : 0x7FF;
    if ((quint8(idAndData.at(0)) & 0x20))
        return; // a remote frame carries no data
    beginTick();
    // Marked as shown, so drain() passes it to the ECU without reporting it again.
    putOnBus(kind == DeviceFrameHeader::Can2 ? 1 : 0, id, idAndData.mid(size), true, true);
    drain();
    schedule();
}

void IsoTpBridge::reset()
{
    m_timer->stop();
    // beginTick() never goes back, so without this a device clock that restarts lower would leave
    // the tick stuck at the old time.
    m_tick = 0;
    m_bus.clear();
    for (const auto &c : qAsConst(m_channels)) {
        c->tester.reset();
        c->ecuPhysical.reset();
        c->ecuFunctional.reset();
        c->replies.clear();
        c->statuses.clear();
        c->statusDelayMs = 0;
    }
}

void IsoTpBridge::putOnBus(int channel, quint32 id, const QByteArray &data, bool fromDevice,
                           bool shown)
{
    // Only queues. Endpoints get here from inside receiveFrame() or send(), and handing the frame
    // over directly would nest the two sides in each other.
    m_bus.append(BusFrame{channel, id, data, fromDevice, shown, m_tick});
}

void IsoTpBridge::reportStatus(Channel &channel, quint8 status, int delayMs)
{
    QByteArray pdu;
    pdu.append(char(DeviceFrameHeader::IsoTp1 | (channel.index ? 0x08 : 0) | ChannelCommandBit));
    pdu.append(char(StatusMarker));
    pdu.append(char(status));
    // A status goes out at once only if none is waiting. If one is due at 1500 ms, a status
    // without delay reported at 1100 ms is queued for 1500 ms too, and leaves after it.
    if (delayMs <= 0 && channel.statuses.isEmpty()) {
        m_deliver(pdu);
        return;
    }
    qint64 at = m_deviceClock() + qint64(delayMs) * 1000;
    if (!channel.statuses.isEmpty())
        at = qMax(at, channel.statuses.last().at);
    channel.statuses.append(Channel::DueStatus{at, pdu});
    // Needed here because a refused request returns without calling schedule() itself.
    schedule();
}

void IsoTpBridge::releaseDueStatuses(Channel &channel)
{
    const qint64 now = m_deviceClock();
    // Due times never decrease along the list, so the first one not yet due ends the loop.
    while (!channel.statuses.isEmpty() && channel.statuses.first().at <= now)
        m_deliver(channel.statuses.takeFirst().pdu);
}

void IsoTpBridge::drain()
{
    // A nested call may return at once: its frames are already on m_bus, and the running loop
    // takes them.
    if (m_draining)
        return;
    m_draining = true;
    while (!m_bus.isEmpty()) {
        const BusFrame frame = m_bus.takeFirst();
        // Reported before the receiver gets it, so the host sees a frame ahead of those that
        // answer it.
        if (!frame.shown) {
            const int bus = frame.channel == 1 ? BusCan2 : BusCan1;
            m_deliver(DeviceFrames::canFrame(canKind(frame.channel),
                                             frame.fromDevice ? DeviceFrames::Transmitted
                                                              : DeviceFrames::Received,
                                             buildIdBytes(frame.id, bus, 1) + frame.data,
                                             stampOf(frame.at)));
        }
        Channel &c = *m_channels.at(frame.channel);
        const qint64 t = beginTick();
        if (frame.fromDevice) {
            // The tester's flow control frames arrive here as well, so the ECU goes on with a long
            // reply only if the host's txFcId is one of these two identifiers.
            if (frame.id == EcuTable::PhysicalRequestId)
                c.ecuPhysical.receiveFrame(frame.data, t);
            else if (frame.id == EcuTable::FunctionalRequestId)
                c.ecuFunctional.receiveFrame(frame.data, t);
            continue;
        }
        const Options o = options(c.index);
        if (!o.valid)
            continue;
        // Only bits set in the mask are compared: rxId 0x7E8 with mask 0x7F8 takes 0x7E8 to 0x7EF.
        // Flow control may come under an identifier of its own, so rxFcId is let through too.
        if ((frame.id & o.rxMask) == (o.rxId & o.rxMask) || frame.id == o.rxFcId) {
            c.lastResponseId = frame.id;
            c.tester.receiveFrame(frame.data, t);
        }
    }
    m_draining = false;
}

void IsoTpBridge::pumpEcuReplies(Channel &c)
{
    const qint64 t = m_tick;
    while (!c.replies.isEmpty() && c.replies.first().at <= t && !c.ecuPhysical.isSending()) {
        // Taken off the list before send(), since the send result sink calls this method again and
        // would otherwise find the same reply still first.
        const QByteArray data = c.replies.takeFirst().data;
        c.ecuPhysical.send(data, t);
    }
}

void IsoTpBridge::schedule()
{
    // -1 stands for no deadline, and negative values from the endpoints are passed over.
    qint64 next = -1;
    const auto consider = [&next](qint64 t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    for (const auto &c : qAsConst(m_channels)) {
        consider(c->tester.nextDeadline());
        consider(c->ecuPhysical.nextDeadline());
        consider(c->ecuFunctional.nextDeadline());
        // A reply waiting for ecuPhysical is left out: its time may be past already, and the timer
        // would fire over and over until the sending ends.
        if (!c->replies.isEmpty() && !c->ecuPhysical.isSending())
            consider(c->replies.first().at);
        if (!c->statuses.isEmpty())
            consider(c->statuses.first().at);
    }
    if (next < 0) {
        m_timer->stop();
        return;
    }
    // Rounded up: a timer that fires early only finds nothing due yet.
    const qint64 waitUs = qMax<qint64>(0, next - m_deviceClock());
    // 1500 microseconds give 2 ms, and a deadline already past gives 0, which fires on the next
    // pass of the event loop.
    m_timer->start(int((waitUs + 999) / 1000));
}

void IsoTpBridge::onTimer()
{
    // One tick for both channels. Polling only queues frames, which drain() then carries across,
    // and the single-shot timer has to be set again at the end.
    const qint64 t = beginTick();
    for (const auto &c : qAsConst(m_channels)) {
        c->tester.poll(t);
        c->ecuPhysical.poll(t);
        c->ecuFunctional.poll(t);
        pumpEcuReplies(*c);
        releaseDueStatuses(*c);
    }
    drain();
    schedule();
}
