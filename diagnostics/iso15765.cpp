/*
 * Carries UDS requests and responses over the device's ISO-TP classes, one class for each channel.
 * Going out, configure registers the class, setParameters sends the configuration commands, and
 * send wraps a request with class byte and CAN id. Coming in, handleResponse lets parseFrame split
 * a raw frame and emits an indication for a send status or a matching response. m_config serves
 * both directions, so setParameters has to run before send and before responses are expected. A
 * device reset clears the remembered registration, so that the next configure starts afresh.
 */
#include "iso15765.h"

#include "diagnosticslog.h"

#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>
#include <project/project.h>

namespace {

// The first byte of a frame is a class plus flags in its low three bits. The two classes differ in
// bit 3, so masking with 0xF8 gives the class back.
const quint8 IsoTpClass1 = 0xC0;
const quint8 IsoTpClass2 = 0xC8;
const quint8 ChannelCommandBit = 0x04;
const quint8 SentByUsBit = 0x02;
const quint8 TimeStampBit = 0x01;
const quint8 StatusMarker = 0xEE;
// Bits 11 to 28: an id with one of them set does not fit the 11 bits of a standard CAN id.
const quint32 ExtendedIdBits = 0x1FFFF800;
const int TimeStampSize = 2;
const int FurtherByteSize = 1;
const int CanFrameSize = 8;
const int FlowControlWaitMs = 1000; // N_Bs
// WAIT flow controls the device takes from the ECU before it gives up
// (N_WFTmax); each one restarts N_Bs.
const int MaxFlowControlWaits = 10;
const int LongestStMinMs = 127;

// Registered during static initialisation, so that Qt can carry the type through queued signals by
// its name.
const int configTypeId = qRegisterMetaType<ISO15765Config>("ISO15765Config");

quint8 classOf(int channel)
{
    return channel == 1 ? IsoTpClass2 : IsoTpClass1;
}

quint8 commandHeader(int channel)
{
    return quint8(classOf(channel) | ChannelCommandBit);
}

} // namespace

bool ISO15765Config::operator==(const ISO15765Config &o) const
{
    // setParameters skips sending when this gives true, so a field missing here could change
    // without the device being told.
    return rxFcId == o.rxFcId && isTxExtIdIncluded == o.isTxExtIdIncluded && txExtId == o.txExtId
        && isRxFcExtIdIncluded == o.isRxFcExtIdIncluded && rxFcExtId == o.rxFcExtId
        && isTxFramePadding == o.isTxFramePadding
        && txFramingPaddingValue == o.txFramingPaddingValue
        && isOverwriteRxFcStMin == o.isOverwriteRxFcStMin && stMinValue == o.stMinValue
        && isTxOnlyIsotpMsgDisplayed == o.isTxOnlyIsotpMsgDisplayed && rxId == o.rxId
        && rxIdMask == o.rxIdMask && isRxExtIdIncluded == o.isRxExtIdIncluded
        && rxExtId == o.rxExtId && rxExtIdMask == o.rxExtIdMask
        && isRxOnlyIsotpMsgDisplayed == o.isRxOnlyIsotpMsgDisplayed && txFcId == o.txFcId
        && isTxFcExtIdIncluded == o.isTxFcExtIdIncluded && txFcExtId == o.txFcExtId
        && isTxFcPadding == o.isTxFcPadding && txFcPaddingValue == o.txFcPaddingValue
        && txFcFsValue == o.txFcFsValue && txFcBlockSize == o.txFcBlockSize
        && txFcStMin == o.txFcStMin;
}

ISO15765::ISO15765(Project *project, int channel, QObject *parent)
    : UDSTPLayerBase(project, channel, parent)
{
    Q_UNUSED(configTypeId)
    if (project) {
        connect(project, &Project::halIsotpResponse, this, &ISO15765::handleResponse);
        // A reset device drops what it was sending and the statuses it owed.
        connect(project, &Project::sigDeviceReset, this, [this] {
            // The registration is forgotten before the indication goes out: a directly connected
            // listener that configures again at once then no longer meets the old registration.
            forgetRegistration();
            dropUnreportedSends(QStringLiteral("the device was reset before it told whether it sent the request"));
        });
    }
    if (auto *device = qobject_cast<IProject *>(project)) {
        connect(device, &IProject::devConnectStateChanged, this, [this](bool connected) {
            if (!connected)
                dropUnreportedSends(QStringLiteral("the connection with the device was lost before it told whether "
                                                   "it sent the request"));
        });
    }
}

void ISO15765::dropUnreportedSends(const QString &reason)
{
    NetworkNotification_t notify;
    notify.type = NetworkNotification_t::Dropped;
    notify.note = reason;
    emit indication(notify);
}

void ISO15765::forgetRegistration()
{
    // configure returns early on an empty protocol set, so a cleared set can never match a
    // reported one, and the class is checked again.
    m_registeredProtocols.clear();
    m_registeredClass = 0;
}

quint8 ISO15765::classByte() const
{
    return classOf(m_channel);
}

QByteArray ISO15765::idBytes(quint32 id, bool forceFour)
{
    QByteArray bytes;
    // forceFour is for values such as masks that must be as wide as the id beside them: 0x7FF then
    // gives 80 00 07 FF instead of 07 FF.
    if (forceFour || (id & ExtendedIdBits)) {
        // The top bit marks a four-byte id, and parseFrame relies on it. A 29-bit id leaves it
        // free: 0x18DA10F1 becomes 98 DA 10 F1.
        bytes.append(char(((id >> 24) & 0xFF) | 0x80));
        bytes.append(char((id >> 16) & 0xFF));
    }
    bytes.append(char((id >> 8) & 0xFF));
    bytes.append(char(id & 0xFF));
    return bytes;
}

QByteArray ISO15765::requestFrame(const ISO15765Config &config, int channel, quint32 id,
                                  const QByteArray &request)
{
    if (request.isEmpty() || request.size() > MaxMessageLength)
        return QByteArray();
    QByteArray frame;
    // Six bytes are the most that can precede the request: the class, four id bytes and the
    // extended address.
    frame.reserve(request.size() + 6);
    frame.append(char(classOf(channel)));
    frame.append(idBytes(id));
    if (config.isTxExtIdIncluded)
        frame.append(char(config.txExtId));
    frame.append(request);
    return frame;
}

QList<QByteArray> ISO15765::configurationCommands(const ISO15765Config &c, int channel)
{
    const char header = char(commandHeader(channel));
    QList<QByteArray> commands;

    QByteArray tx(1, header);
    tx.append(char(0x06));
    tx.append(char((c.isTxFramePadding ? 0x01 : 0) | (c.isOverwriteRxFcStMin ? 0x02 : 0)
                   | (c.isTxExtIdIncluded ? 0x04 : 0) | (c.isTxOnlyIsotpMsgDisplayed ? 0x08 : 0)));
    // The byte is sent even when STmin is not overwritten, as 0, so that the id after it keeps its
    // place.
    tx.append(char(c.isOverwriteRxFcStMin ? c.stMinValue : 0));
    tx.append(idBytes(c.rxFcId));
    if (c.isRxFcExtIdIncluded)
        tx.append(char(c.rxFcExtId));
    commands.append(tx);

    QByteArray rx(1, header);
    rx.append(char(0x07));
    rx.append(char((c.isRxOnlyIsotpMsgDisplayed ? 0x01 : 0) | (c.isRxExtIdIncluded ? 0x04 : 0)));
    rx.append(idBytes(c.rxId));
    if (c.isRxExtIdIncluded)
        rx.append(char(c.rxExtId));
    // The mask takes its width from the id, not from its own value, so both fields have the same
    // length in the command.
    rx.append(idBytes(c.rxIdMask, (c.rxId & ExtendedIdBits) != 0));
    if (c.isRxExtIdIncluded)
        rx.append(char(c.rxExtIdMask));
    commands.append(rx);

    QByteArray fc(1, header);
    fc.append(char(0x08));
    // Only whether txFcFsValue is zero reaches the device, as flag 0x04; the value itself is not
    // sent.
    fc.append(char((c.isTxFcPadding ? 0x01 : 0) | (c.txFcFsValue != 0 ? 0x04 : 0)));
    fc.append(char(c.txFcBlockSize));
    fc.append(char(c.txFcStMin));
    fc.append(idBytes(c.txFcId));
    if (c.isTxFcExtIdIncluded)
        fc.append(char(c.txFcExtId));
    commands.append(fc);

    QByteArray txPadding(1, header);
    // Command 0x09 is sent twice, and its selector byte decides which value counts: 0x01 has the
    // frame padding in the third place, 0x02 the flow control padding in the fourth, with 0 in the
    // other.
    txPadding.append(char(0x09)).append(char(0x01)).append(char(c.txFramingPaddingValue)).append('\0');
    commands.append(txPadding);

    QByteArray fcPadding(1, header);
    fcPadding.append(char(0x09)).append(char(0x02)).append('\0').append(char(c.txFcPaddingValue));
    commands.append(fcPadding);
    return commands;
}

ISO15765::ParsedFrame ISO15765::parseFrame(const QByteArray &raw, bool rxExtIncluded)
{
    ParsedFrame parsed;
    if (raw.isEmpty())
        return parsed;
    const quint8 header = quint8(raw.at(0));
    // For example 0xCA gives class 0xC8, thus channel 1, with the sent-by-us bit set.
    const quint8 kind = header & 0xF8;
    if (kind != IsoTpClass1 && kind != IsoTpClass2)
        return parsed;
    parsed.channel = kind == IsoTpClass2 ? 1 : 0;
    parsed.sentByUs = header & SentByUsBit;
    if (header & ChannelCommandBit) {
        // A status needs three bytes: header, marker and status code. Other command replies carry
        // no marker and are left unparsed.
        if (raw.size() < 3 || quint8(raw.at(1)) != StatusMarker)
            return parsed;
        parsed.kind = ParsedFrame::SendStatus;
        parsed.status = quint8(raw.at(2));
        parsed.data = raw.mid(2, 1);
        return parsed;
    }
    if (raw.size() < 2)
        return parsed;
    const int idSize = (quint8(raw.at(1)) & 0x80) ? 4 : 2;
    const int dataStart = 1 + idSize + (rxExtIncluded ? 1 : 0);
    // The bytes after the UDS data are counted from the end. A frame C1 07 E8 50 03 followed by
    // three more bytes has dataStart 3 and trailer 3, so its data is 50 03.
    const int trailer = FurtherByteSize + ((header & TimeStampBit) ? TimeStampSize : 0);
    // The frame must hold everything around the UDS bytes; a shorter one
    // would give a negative length.
    if (raw.size() < dataStart + trailer)
        return parsed;
    const auto byte = [&raw](int i) { return quint32(quint8(raw.at(i))); };
    // The mask 0x7F removes the four-byte marker that idBytes sets, so the id compares equal to a
    // configured one.
    if (idSize == 4)
        parsed.id = (byte(1) & 0x7F) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4);
    else
        parsed.id = byte(1) << 8 | byte(2);
    parsed.data = raw.mid(dataStart, raw.size() - dataStart - trailer);
    parsed.kind = ParsedFrame::Response;
    return parsed;
}

void ISO15765::sendRawData(const QByteArray &bytes)
{
    if (m_project)
        m_project->sendRawData(bytes);
}

void ISO15765::configure()
{
    const quint8 cls = classByte();
    QSet<quint8> protocols = DeviceFeatureFlags::instance().supportedProtocols();
    // Before the device reported its protocols there is no set to extend.
    if (protocols.isEmpty())
        return;
    // The set last registered was registered for one channel: the same set
    // seen on the other channel still needs that channel's class.
    if (protocols == m_registeredProtocols && cls == m_registeredClass)
        return;
    if (!protocols.contains(cls)) {
        // The new list is the reported protocols plus our class, so the ones already running stay.
        // The first two bytes of the command precede the list, which is why mid(2) is stored
        // below.
        const QByteArray command = XCmdFrame::buildDeviceCmdSetProtocolSet(protocols, {cls});
        sendRawData(command);
        // The set the device runs from now on, until it reports it again:
        // whoever writes the list next (the device configuration's Apply)
        // keeps the class instead of writing the set it read before.
        DeviceFeatureFlags::instance().setSupportedProtocols(command.mid(2));
    }
    // This is the set as read, before our class was added. Once the extended set is read back it
    // differs, so configure passes one more time, finds the class in it, sends nothing and
    // remembers the fuller set.
    m_registeredProtocols = protocols;
    m_registeredClass = cls;
}

bool ISO15765::isProtocolRegistered() const
{
    return !m_registeredProtocols.isEmpty() && m_registeredClass == classByte();
}

void ISO15765::setParameters(const ISO15765Config &config, bool force)
{
    // Runs even for an unchanged configuration, because a reset may have cleared the registration,
    // and the class must be registered before its parameters are sent.
    configure();
    // After a reset the stored configuration still equals the old one, so only force makes the
    // commands go out again.
    if (!force && config == m_config)
        return;
    m_config = config;
    for (const QByteArray &command : configurationCommands(m_config, m_channel))
        sendRawData(command);
}

int ISO15765::longestSendMs(int length) const
{
    const int header = m_config.isTxExtIdIncluded ? 1 : 0;
    // A request that fits a single frame waits for no flow control: up to 7 bytes, or 6 with an
    // extended address.
    if (length <= CanFrameSize - 1 - header)
        return 0;
    const int first = CanFrameSize - 2 - header;
    const int perConsecutive = CanFrameSize - 1 - header;
    // Rounded up to whole frames. For 20 bytes without extended address the first frame takes 6,
    // and the other 14 need (14 + 6) / 7 = 2 consecutive frames. With an STmin of 127 the result
    // is 11 * 1000 + 2 * 128 = 11256 ms.
    const int consecutive = (length - first + perConsecutive - 1) / perConsecutive;
    // Reserved STmin values count as the longest.
    const quint8 stMin = m_config.stMinValue;
    // Unless we overwrite it, STmin is the ECU's choice, so the longest value is assumed.
    int stMinMs = LongestStMinMs;
    if (m_config.isOverwriteRxFcStMin && stMin <= 0x7F)
        stMinMs = stMin;
    else if (m_config.isOverwriteRxFcStMin && stMin >= 0xF1 && stMin <= 0xF9)
        stMinMs = 1; // 100-900 us
    // The ECU's block size is its own, unknown here: the WAIT frames are
    // counted before its first flow control.
    return (MaxFlowControlWaits + 1) * FlowControlWaitMs + consecutive * (stMinMs + 1);
}

void ISO15765::send(int id, const QByteArray &request)
{
    // requestFrame has the same limits but answers with an empty frame; checking here logs the
    // refusal and sends nothing. No indication follows, so a caller waiting for one must keep to
    // the range itself.
    if (request.isEmpty() || request.size() > MaxMessageLength) {
        qCWarning(lcUds).noquote()
            << QStringLiteral("ISO15765::send refused a request of %1 bytes (1 to %2 fit)")
                   .arg(request.size())
                   .arg(MaxMessageLength);
        return;
    }
    const QByteArray frame = requestFrame(m_config, m_channel, quint32(id), request);
    qCDebug(lcUds).noquote() << QStringLiteral("ISO15765::send ") + udsHexSpaced(frame);
    sendRawData(frame);
}

void ISO15765::handleResponse(const QByteArray &raw)
{
    qCDebug(lcUds).noquote() << QStringLiteral("ISO15765::handleResponse ") + udsHexSpaced(raw);
    if (raw.isEmpty()) {
        qCWarning(lcUds) << "NULL content Adu input";
        return;
    }
    // The frame does not tell whether an extended address follows the id; only the configuration
    // does. With a wrong setting the data would start one byte off.
    const ParsedFrame frame = parseFrame(raw, m_config.isRxExtIdIncluded);
    if (frame.kind == ParsedFrame::Invalid)
        return;
    qCDebug(lcUds).noquote() << QStringLiteral("adu rx(%1), bus(%2, %3), id(0x%4, 0x%5)")
                                    .arg(frame.sentByUs ? 0 : 1)
                                    .arg(frame.channel)
                                    .arg(m_channel)
                                    .arg(frame.id, 8, 16, QLatin1Char('0'))
                                    .arg(m_config.rxId, 8, 16, QLatin1Char('0'));
    NetworkNotification_t notify;
    if (frame.kind == ParsedFrame::SendStatus) {
        // The other channel's sends are another transport's.
        if (frame.channel != m_channel)
            return;
        notify.type = NetworkNotification_t::SendStatus;
        // Status 0 is success and any other value a failure; the code itself travels along in
        // data.
        notify.result = frame.status ? NetworkNotification_t::SendFailed : NetworkNotification_t::Ok;
        notify.data = frame.data;
        emit indication(notify);
        return;
    }
    // Drops the echo of our own requests, the other channel's traffic and ids other than rxId. The
    // comparison is exact; rxIdMask plays no part in it.
    if (frame.sentByUs || frame.channel != m_channel || frame.id != m_config.rxId)
        return;
    notify.id = m_config.rxId;
    notify.type = NetworkNotification_t::Data;
    notify.result = NetworkNotification_t::Ok;
    notify.data = frame.data;
    emit indication(notify);
}

void ISO15765::initProtocols(bool isConnected)
{
    // If the device has not reported its protocols yet, configure does nothing here, and the next
    // setParameters tries again.
    if (isConnected)
        configure();
}
