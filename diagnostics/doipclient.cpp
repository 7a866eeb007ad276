/*
 * Carries UDS requests to one ECU over DoIP. A UDP identification request finds an entity, its
 * announcement gives the target address and the host, a TCP connection follows, and a positive
 * routing activation response opens the way for requests. Requests that come earlier wait in
 * m_pending until flushPending writes them. m_announced, m_tcpConnected and m_routingActive record
 * how far this has got, and m_resetSockets makes the next identification start on fresh sockets.
 * Answers, refusals, unexpected messages and the outcome of request writes all leave through the
 * indication signal.
 */
#include "doipclient.h"

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcDoip, "corvane.uds.doip")

static QString hexSpaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Logical addresses and payload types as the trace shows them (0x0E80).
static QString hexWord(quint16 value)
{
    // The prefix is joined after toUpper, so its x stays lower case; padding turns E80 into 0E80.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

static QString hexByte(quint8 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// What an entity's NACK codes mean (ISO 13400-2).
static QString diagnosticNackMeaning(quint8 code)
{
    switch (code) {
    case 0x02: return QStringLiteral("invalid source address");
    case 0x03: return QStringLiteral("unknown target address");
    case 0x04: return QStringLiteral("diagnostic message too large");
    case 0x05: return QStringLiteral("out of memory");
    case 0x06: return QStringLiteral("target unreachable");
    case 0x07: return QStringLiteral("unknown network");
    case 0x08: return QStringLiteral("transport protocol error");
    default: return QStringLiteral("reserved code");
    }
}

// Kept apart from the diagnostic NACK codes because the numbers overlap: 0x02 is a message too
// large here, but an invalid source address there.
static QString genericNackMeaning(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("incorrect pattern format");
    case 0x01: return QStringLiteral("unknown payload type");
    case 0x02: return QStringLiteral("message too large");
    case 0x03: return QStringLiteral("out of memory");
    case 0x04: return QStringLiteral("invalid payload length");
    default: return QStringLiteral("reserved code");
    }
}

// Shortest diagnostic message ACK or NACK: source, target, code.
static const int MinAckPayload = 5;

// Two timers drive the search for an entity. m_identificationTimer repeats the UDP request until
// an announcement is taken, and m_readyTimer, a single shot, limits how long queued requests wait
// for routing.
DoIPClient::DoIPClient(Project *project, int channel, QObject *parent)
    : UDSTPLayerBase(project, channel, parent)
{
    refreshHostAddresses();
    m_identificationTimer.setInterval(IdentificationIntervalMs);
    connect(&m_identificationTimer, &QTimer::timeout, this,
            &DoIPClient::sendVehicleIdentificationRequest);
    m_readyTimer.setSingleShot(true);
    m_readyTimer.setInterval(ReadyTimeoutMs);
    connect(&m_readyTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcDoip).noquote()
            << QStringLiteral("no DoIP entity ready within %1 ms, %2 request(s) dropped")
                   .arg(ReadyTimeoutMs)
                   .arg(m_pending.size());
        // Without this the identification requests would go on although no request is waiting any
        // more.
        m_identificationTimer.stop();
        dropPending(QStringLiteral("no DoIP entity was ready within %1 ms").arg(ReadyTimeoutMs));
    });
}

DoIPClient::~DoIPClient()
{
    // This can still emit indication and sigEntityIsReady, so receivers must be able to take
    // signals while the client is being destroyed.
    closeConnection();
}

// Positions in this list are the indexes setNetworkInterface takes, so an index obtained before a
// refresh may name another address after it. Only IPv4 addresses are listed.
void DoIPClient::refreshHostAddresses()
{
    m_hostAddresses.clear();
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            m_hostAddresses.append(address);
    }
}

// Leaves the sockets open for now: the flags are cleared at once, and the next identification
// request replaces both sockets. An index outside the list keeps the local address chosen before.
void DoIPClient::setNetworkInterface(int index)
{
    m_identificationTimer.stop();
    emit sigEntityIsReady(false);
    m_routingActive = m_tcpConnected = m_announced = false;
    if (index >= 0 && index < m_hostAddresses.size())
        m_localAddress = m_hostAddresses.at(index);
    else
        qCWarning(lcDoip) << "setNetworkInterface: no local address at index" << index;
    m_networkInterfaceIndex = index;
    m_resetSockets = true;
}

void DoIPClient::setIdentificationTarget(const QHostAddress &address, quint16 port)
{
    m_identificationAddress = address;
    m_identificationPort = port;
}

// Takes effect with the next identification request, which binds fresh sockets to the new address.
void DoIPClient::setLocalAddress(const QHostAddress &address, quint16 udpPort)
{
    m_localAddress = address;
    m_localUdpPort = udpPort;
    m_resetSockets = true;
}

void DoIPClient::openUdpSocket()
{
    if (m_udpSocket)
        return;
    m_udpSocket = new QUdpSocket(this);
    if (!m_udpSocket->bind(m_localAddress, m_localUdpPort))
        qCWarning(lcDoip).noquote() << "udp bind failed:" << m_udpSocket->errorString();
    connect(m_udpSocket, &QUdpSocket::readyRead, this, &DoIPClient::readPendingUDPDatagrams);
}

// Creates and wires the socket without connecting it; connectTcp does that once the host is known.
void DoIPClient::openTcpSocket()
{
    if (m_tcpSocket)
        return;
    m_tcpSocket = new QTcpSocket(this);
    connect(m_tcpSocket, &QTcpSocket::connected, this, &DoIPClient::tcpConnected);
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &DoIPClient::readPendingTCPDatagrams);
    connect(m_tcpSocket, &QTcpSocket::bytesWritten, this, &DoIPClient::confirmFlushed);
    // A lost or refused connection must be noticed, or every later request
    // would go to a dead socket.
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &DoIPClient::tcpDisConnected);
    connect(m_tcpSocket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) {
                if (!m_tcpConnected)
                    qCDebug(lcDoip) << "tcp connect failed";
                qCWarning(lcDoip).noquote() << "tcp error:" << m_tcpSocket->errorString();
                // One loss can bring both errorOccurred and disconnected, so tcpDisConnected may
                // run twice for it. The second run finds m_unflushed at zero and reports no
                // request again.
                tcpDisConnected();
            });
    // Port 0 lets the system choose. A successful bind leaves the socket in BoundState, which
    // connectTcp accepts as not yet connected.
    if (!m_localAddress.isNull())
        m_tcpSocket->bind(m_localAddress, 0);
    // Both belong to a single connection: the rest of a half-received message would put the new
    // stream out of step, and requests sent on the old connection get no ACK on this one.
    m_tcpBuffer.clear();
    m_acknowledgements.clear();
}

void DoIPClient::closeUdpSocket()
{
    if (!m_udpSocket)
        return;
    // Cut off first, so that closing cannot call back into this client.
    m_udpSocket->disconnect(this);
    m_udpSocket->close();
    // Later: this may run inside one of the socket's own signals.
    m_udpSocket->deleteLater();
    m_udpSocket = nullptr;
}

// A graceful close lets the socket finish writing and reports nothing about unflushed requests, so
// the caller must have settled them before, as closeConnection does. The other path aborts and
// reports them as failed.
void DoIPClient::closeTcpSocket(bool graceful)
{
    if (!m_tcpSocket)
        return;
    // With the signals still connected, the abort below would run tcpDisConnected in the middle of
    // the close.
    m_tcpSocket->disconnect(this);
    if (graceful && m_tcpSocket->state() == QAbstractSocket::ConnectedState) {
        // Unread bytes would make the close a reset, which may cost the
        // entity what it has not read yet.
        m_tcpSocket->readAll();
        m_tcpSocket->flush();
        m_tcpSocket->disconnectFromHost();
    } else {
        // abort discards what the socket still buffers, so the requests counted in m_unflushed can
        // no longer be confirmed and are failed next.
        m_tcpSocket->abort();
        failUnflushed(QStringLiteral("the DoIP connection was reset before the request was written"));
    }
    m_tcpSocket->deleteLater();
    m_tcpSocket = nullptr;
    m_tcpBuffer.clear();
}

void DoIPClient::sendVehicleIdentificationRequest()
{
    if (m_resetSockets) {
        // Fresh sockets: whatever the old connection had reached is gone.
        if (m_tcpConnected || m_routingActive || m_announced)
            clearReadiness();
        // Each socket is closed before it is opened, because the open functions return at once
        // when a socket exists.
        closeUdpSocket();
        openUdpSocket();
        closeTcpSocket();
        openTcpSocket();
        m_resetSockets = false;
    }
    // Opens a new round, in which the first complete announcement wins, unless an entity has
    // already been chosen.
    m_roundTaken = m_announced;
    if (!m_udpSocket)
        return;
    const qint64 written = m_udpSocket->writeDatagram(DoIP::vehicleIdentificationRequest(),
                                                      m_identificationAddress,
                                                      m_identificationPort);
    // A failed write is not repeated here; while m_identificationTimer runs, its next tick tries
    // again.
    if (written <= 0)
        qCDebug(lcDoip) << "write failed";
    else
        qCDebug(lcDoip) << "write successfull";
}

void DoIPClient::readPendingUDPDatagrams()
{
    // The pointer is tested on each turn because handling a message emits signals, and a receiver
    // may close the connection, which sets it to null.
    while (m_udpSocket && m_udpSocket->hasPendingDatagrams()) {
        const qint64 size = m_udpSocket->pendingDatagramSize();
        // pendingDatagramSize can give -1; the clamp keeps a negative size out of the allocation.
        QByteArray datagram(int(qBound<qint64>(0, size, 65536)), Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read =
            m_udpSocket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        // The array was allocated uninitialised, so it is cut to the bytes really read before
        // anything parses it.
        datagram.resize(int(read));
        // A datagram stands alone: what it does not complete is dropped.
        DoIP::StreamBuffer buffer;
        buffer.append(datagram);
        DoIP::Message message;
        // A datagram may hold several messages; the loop ends at the first status other than
        // Complete.
        for (;;) {
            const DoIP::StreamBuffer::Status status = buffer.next(message);
            if (status == DoIP::StreamBuffer::BadPattern) {
                if (m_udpSocket)
                    m_udpSocket->writeDatagram(DoIP::genericNack(DoIP::NackIncorrectPattern), sender,
                                               senderPort);
                reportUnexpected(0, buffer.badHeader(),
                                 QStringLiteral("DoIP header from %1 with a wrong version pattern: "
                                                "answered with a generic NACK, datagram dropped")
                                     .arg(sender.toString()));
                break;
            }
            if (status != DoIP::StreamBuffer::Complete)
                break;
            handleUdpMessage(message, sender);
        }
    }
}

void DoIPClient::readPendingTCPDatagrams()
{
    if (m_tcpSocket)
        parseReceivedData(m_tcpSocket->readAll());
}

// TCP delivers a stream, so a message may come in pieces or together with others. A message of 20
// bytes that arrives as 12 and 8 gives NeedMore on the first call and is handled on the second,
// since m_tcpBuffer keeps the first part between calls.
void DoIPClient::parseReceivedData(const QByteArray &bytes)
{
    m_tcpBuffer.append(bytes);
    DoIP::Message message;
    for (;;) {
        const DoIP::StreamBuffer::Status status = m_tcpBuffer.next(message);
        if (status == DoIP::StreamBuffer::NeedMore)
            return;
        if (status == DoIP::StreamBuffer::Oversized) {
            const QString note =
                QStringLiteral("DoIP payload length %1 above the maximum %2: connection closed")
                    .arg(m_tcpBuffer.announcedLength())
                    .arg(DoIP::MaxPayloadLength);
            // Reported before the drop, because dropTcpConnection clears the buffer that the
            // header and the length are read from.
            reportUnexpected(0, m_tcpBuffer.badHeader(), note);
            dropTcpConnection(false);
            return;
        }
        if (status == DoIP::StreamBuffer::BadPattern) {
            // The stream is out of step: nothing after this header can be
            // trusted. The entity is told why before the connection closes.
            reportUnexpected(0, m_tcpBuffer.badHeader(),
                             QStringLiteral("DoIP header with a wrong version pattern: answered "
                                            "with a generic NACK, connection closed"));
            dropTcpConnection(true);
            return;
        }
        handleTcpMessage(message);
    }
}

// Takes the socket away from the client before closing it, so none of its signals reach the client
// any more. tcpDisConnected is therefore called by hand at the end, to clear the readiness and
// fail unwritten requests.
void DoIPClient::dropTcpConnection(bool nackPattern)
{
    m_tcpBuffer.clear();
    if (QTcpSocket *socket = m_tcpSocket) {
        socket->disconnect(this);
        m_tcpSocket = nullptr;
        if (nackPattern) {
            socket->write(DoIP::genericNack(DoIP::NackIncorrectPattern));
            // Closed once the NACK is out; this runs inside the socket's own
            // readyRead, so it is deleted later.
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // Unlike abort, this waits until the buffered NACK has been written.
            socket->disconnectFromHost();
            // A socket that was already unconnected emits no disconnected signal and would
            // otherwise never be deleted. Calling deleteLater twice does no harm.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    tcpDisConnected();
}

void DoIPClient::reportUnexpected(quint32 id, const QByteArray &data, const QString &note)
{
    qCWarning(lcDoip).noquote() << note << hexSpaced(data);
    indicate(NetworkNotification_t::Unexpected, id, data, note);
}

// Used for the Unexpected and Refused types; result keeps its default here, as only Data and
// SendStatus notifications set it.
void DoIPClient::indicate(int type, quint32 id, const QByteArray &data, const QString &note)
{
    NetworkNotification_t notify;
    notify.id = id;
    notify.type = type;
    notify.data = data;
    notify.note = note;
    emit indication(notify);
}

void DoIPClient::reportUnexpected(const DoIP::Message &message, const QString &note)
{
    // A diagnostic message shows as the answer it pretends to be.
    if (message.type == DoIP::DiagnosticMessage
        && message.payload.size() >= DoIP::MinDiagnosticMessagePayload) {
        // The payload starts with the source and target addresses, two bytes each: 10 01 0E 80 50
        // 03 is reported with id 0x1001 and data 50 03. Other messages go out with id 0 and their
        // whole encoded form.
        reportUnexpected(DoIP::readU16(message.payload, 0), message.payload.mid(4), note);
        return;
    }
    reportUnexpected(0, DoIP::encode(message.type, message.payload), note);
}

void DoIPClient::handleUdpMessage(const DoIP::Message &message, const QHostAddress &sender)
{
    switch (message.type) {
    case DoIP::VehicleAnnouncement:
        // The sender becomes the host of the TCP connection. It is stored before
        // handleAnnouncement, which may connect at once, and under the same condition by which
        // that method ignores later announcements, so the host and the target address come from
        // the same entity. An incomplete announcement does not take the round, and the next one
        // overwrites the host.
        if (!m_roundTaken && !m_announced)
            m_remoteAddress = sender;
        handleAnnouncement(message.payload);
        break;
    case DoIP::VehicleIdentificationRequest:
    case DoIP::VehicleIdentificationRequestByEid:
    case DoIP::VehicleIdentificationRequestByVin:
        // A tester's request, our own broadcast heard back among them.
        break;
    case DoIP::GenericNack:
        logGenericNack(message.payload);
        break;
    default:
        // Routing and diagnostic messages belong to the TCP connection whose
        // routing we activated; over UDP anyone could send them.
        reportUnexpected(message, QStringLiteral("DoIP payload type %1 over UDP from %2: not taken")
                             .arg(hexWord(message.type), sender.toString()));
        break;
    }
}

void DoIPClient::handleTcpMessage(const DoIP::Message &message)
{
    switch (message.type) {
    case DoIP::RoutingActivationResponse:
        handleRoutingResponse(message.payload);
        break;
    case DoIP::AliveCheckRequest:
        // The entity closes a connection whose tester does not answer.
        if (m_tcpConnected)
            writeTcp(DoIP::aliveCheckResponse(m_sourceAddress));
        break;
    case DoIP::AliveCheckResponse:
        qCInfo(lcDoip).noquote() << "parseReceivedData" << "alive checke response:"
                                 << hexSpaced(message.payload);
        break;
    case DoIP::DiagnosticMessage:
        handleDiagnosticMessage(message.payload);
        break;
    case DoIP::DiagnosticMessageAck:
        handleDiagnosticAck(message.payload);
        break;
    case DoIP::DiagnosticMessageNack:
        handleDiagnosticNack(message.payload);
        break;
    case DoIP::GenericNack:
        logGenericNack(message.payload);
        // It quotes nothing: the request in flight was not passed on, unless
        // the entity acknowledged it before.
        if (!message.payload.isEmpty())
            reportRefusal(QByteArray(), QStringLiteral("the DoIP entity refused the message: generic NACK %1 (%2)")
                                            .arg(hexByte(quint8(message.payload.at(0))),
                                                 genericNackMeaning(quint8(message.payload.at(0)))));
        break;
    default:
        reportUnexpected(message,
                         QStringLiteral("DoIP payload type %1 on the diagnostic connection: not taken")
                             .arg(hexWord(message.type)));
        break;
    }
}

// Only the ECU asked may answer or refuse, and only to this tester over the
// routed connection; anything else is told and not taken.
QString DoIPClient::addressRefusal(const QString &kind, const QByteArray &payload) const
{
    // Both callers check the length first, so the two addresses are there to read. An empty result
    // means the message is taken; otherwise it is the text to report, for the first check that
    // failed.
    const quint16 source = DoIP::readU16(payload, 0);
    const quint16 target = DoIP::readU16(payload, 2);
    if (!m_routingActive)
        return QStringLiteral("%1 from %2 before routing activation: not taken").arg(kind, hexWord(source));
    if (target != m_sourceAddress)
        return QStringLiteral("%1 for tester %2, not this tester (%3): not taken")
            .arg(kind, hexWord(target), hexWord(m_sourceAddress));
    if (source != m_targetAddress)
        return QStringLiteral("%1 from %2, not the ECU asked (%3): not taken")
            .arg(kind, hexWord(source), hexWord(m_targetAddress));
    return QString();
}

// What an ACK and a NACK must be to be taken: long enough for their code,
// and from the ECU asked to this tester.
bool DoIPClient::takesAcknowledgement(quint16 type, const QByteArray &payload)
{
    const QString kind = type == DoIP::DiagnosticMessageAck ? QStringLiteral("DoIP diagnostic message ACK")
                                                            : QStringLiteral("DoIP diagnostic message NACK");
    // The length is tested first because addressRefusal reads four bytes without asking.
    const QString refusal = payload.size() < MinAckPayload
        ? QStringLiteral("%1 of %2 bytes, too short for its code: not taken").arg(kind).arg(payload.size())
        : addressRefusal(kind, payload);
    if (refusal.isEmpty())
        return true;
    reportUnexpected(0, DoIP::encode(type, payload), refusal);
    return false;
}

// An ACK only settles the list of awaited requests and is not indicated: it tells that the entity
// took the message, while the ECU's answer is still to come. A payload of exactly five bytes
// quotes nothing and settles the oldest awaited request.
void DoIPClient::handleDiagnosticAck(const QByteArray &payload)
{
    if (takesAcknowledgement(DoIP::DiagnosticMessageAck, payload))
        m_acknowledgements.acknowledged(payload.mid(MinAckPayload));
}

void DoIPClient::handleDiagnosticNack(const QByteArray &payload)
{
    if (!takesAcknowledgement(DoIP::DiagnosticMessageNack, payload))
        return;
    // Byte 4 follows the two addresses and exists, since takesAcknowledgement refuses payloads
    // below five bytes.
    const quint8 code = quint8(payload.at(4));
    // The entity may quote the start of the message it refuses.
    reportRefusal(payload.mid(MinAckPayload),
                  QStringLiteral("the DoIP entity did not pass the request on: diagnostic message NACK %1 (%2)")
                      .arg(hexByte(code), diagnosticNackMeaning(code)));
}

void DoIPClient::reportRefusal(const QByteArray &quoted, const QString &reason)
{
    qCWarning(lcDoip).noquote() << reason;
    // This call also removes the refused request from the awaited list, so it must run once for
    // each NACK.
    if (m_acknowledgements.refusesRequestInFlight(quoted)) {
        indicate(NetworkNotification_t::Refused, m_targetAddress, quoted, reason);
        return;
    }
    // An earlier request's refusal, come late: shown, and the request in
    // flight still waits for its answer.
    indicate(NetworkNotification_t::Unexpected, m_targetAddress, quoted,
             QStringLiteral("Refuses no request in flight: %1").arg(reason));
}

void DoIPClient::logGenericNack(const QByteArray &payload)
{
    qCWarning(lcDoip).noquote() << QStringLiteral("entity answered with a generic NACK, code %1")
                                       .arg(hexSpaced(payload));
}

void DoIPClient::handleAnnouncement(const QByteArray &payload)
{
    const DoIP::Announcement a = DoIP::parseAnnouncement(payload);
    // Tested before any field is stored, so a late announcement cannot mix its VIN or address into
    // those of the chosen entity.
    if (m_roundTaken || m_announced) {
        // Another entity answering the same round must not take the traffic.
        qCInfo(lcDoip).noquote() << QStringLiteral("announcement of 0x%1 ignored, already announced")
                                        .arg(a.address(), 4, 16, QLatin1Char('0'));
        return;
    }
    // The fields are kept as far as they reach; only a complete announcement
    // chooses the ECU that requests go to.
    m_vin = a.vin;
    m_logicalAddress = a.logicalAddress;
    m_eid = a.eid;
    m_gid = a.gid;
    // The round stays open here, and a later complete announcement can still be taken.
    if (!a.complete) {
        qCDebug(lcDoip) << "incomplete announcement of" << payload.size() << "bytes ignored";
        return;
    }
    // The target and both flags are set before the signal and the connect, so that anything these
    // set off already finds the entity chosen.
    m_targetAddress = a.address();
    m_roundTaken = true;
    m_announced = true;
    m_identificationTimer.stop();
    emit sigGotUdpAnnounceMents();
    if (!m_tcpConnected)
        connectTcp();
}

void DoIPClient::connectTcp()
{
    if (m_remoteAddress.isNull()) {
        // An announcement that did not come in a datagram names no host.
        qCDebug(lcDoip) << "tcp connect failed";
        // Clears m_announced again, so that identification can start over; without that, queued
        // requests would wait for a connection nobody opens.
        tcpDisConnected();
        return;
    }
    if (!m_tcpSocket)
        openTcpSocket();
    const QAbstractSocket::SocketState state = m_tcpSocket->state();
    // In any other state a connection exists, is being made or is being closed, and connectToHost
    // must not be called on it.
    if (state != QAbstractSocket::UnconnectedState && state != QAbstractSocket::BoundState)
        return;
    // Asynchronous: tcpConnected activates routing, an error clears the
    // announcement so the next request identifies again.
    m_tcpSocket->connectToHost(m_remoteAddress, m_tcpPort);
}

void DoIPClient::tcpConnected()
{
    // Connected is not yet ready: requests still wait for the routing activation response.
    m_tcpConnected = true;
    sendRoutingActivationRequest();
}

void DoIPClient::tcpDisConnected()
{
    // Read before clearReadiness, which resets the flags; it only decides whether the loss is
    // logged.
    const bool wasReady = isReady();
    clearReadiness();
    // The socket may still hold a half connection; the next identification
    // starts from fresh sockets.
    m_resetSockets = true;
    if (wasReady || !m_pending.isEmpty())
        qCInfo(lcDoip) << "tcp connection lost";
    failUnflushed(QStringLiteral("the DoIP connection was lost before the request was written"));
    // With requests waiting, the search goes on by itself, still limited by m_readyTimer. With
    // none, the next send starts it. Requests already written are not repeated, as m_pending holds
    // only those that never left.
    if (!m_pending.isEmpty())
        m_identificationTimer.start();
}

// Resets the flags and tells the listeners, even if the client was not ready before. The sockets
// stay as they are; callers that want new ones set m_resetSockets as well.
void DoIPClient::clearReadiness()
{
    m_routingActive = m_tcpConnected = m_announced = false;
    m_roundTaken = false;
    emit sigEntityIsReady(false);
}

// handleRoutingResponse takes the answer. This message is no request, so it gets no send status
// and is not counted in m_unflushed.
void DoIPClient::sendRoutingActivationRequest()
{
    if (m_tcpConnected && m_tcpSocket)
        m_tcpSocket->write(DoIP::routingActivationRequest(m_sourceAddress));
}

void DoIPClient::handleRoutingResponse(const QByteArray &payload)
{
    if (payload.size() < DoIP::MinRoutingResponsePayload) {
        qCWarning(lcDoip) << "routing activation response of" << payload.size()
                          << "bytes dropped";
        return;
    }
    const quint16 tester = DoIP::readU16(payload, 0);
    if (tester != m_sourceAddress) {
        reportUnexpected(0, DoIP::encode(DoIP::RoutingActivationResponse, payload),
                         QStringLiteral("DoIP routing activation response for tester %1, not this "
                                        "tester (%2): not taken")
                             .arg(hexWord(tester), hexWord(m_sourceAddress)));
        return;
    }
    // The response code stands at byte 4, behind the tester's and the entity's address.
    const quint8 code = quint8(payload.at(4));
    if (code != DoIP::RoutingSuccessful) {
        qCWarning(lcDoip).noquote()
            << QStringLiteral("routing activation refused, response code 0x%1")
                   .arg(code, 2, 16, QLatin1Char('0'));
        // Not ready; the next request starts over with an identification and
        // a new connection, so a changed tester address or an entity that
        // has become willing is tried again. Waiting requests run out.
        clearReadiness();
        m_resetSockets = true;
        return;
    }
    // Set before any request leaves, because addressRefusal turns away every diagnostic message,
    // ACK and NACK while this flag is false.
    m_routingActive = true;
    emit sigEntityIsReady(true);
    emit sigDeviceIsReady();
    // Comes after the signals: a receiver that sends at once finds m_pending filled and queues
    // behind the older requests, which keeps the order.
    flushPending();
}

void DoIPClient::handleDiagnosticMessage(const QByteArray &payload)
{
    if (payload.size() < DoIP::MinDiagnosticMessagePayload) {
        reportUnexpected(0, DoIP::encode(DoIP::DiagnosticMessage, payload),
                         QStringLiteral("DoIP diagnostic message of %1 bytes, too short for its "
                                        "addresses: not taken")
                             .arg(payload.size()));
        return;
    }
    const quint16 source = DoIP::readU16(payload, 0);
    const QString refusal = addressRefusal(QStringLiteral("DoIP diagnostic message"), payload);
    if (!refusal.isEmpty()) {
        reportUnexpected(source, payload.mid(4), refusal);
        return;
    }
    NetworkNotification_t notify;
    notify.id = source;
    notify.type = NetworkNotification_t::Data;
    notify.result = NetworkNotification_t::Ok;
    notify.data = payload.mid(4);
    // A programming session or a reset ends the entity's routing: the next
    // request identifies it again.
    if (notify.data.startsWith(QByteArray("\x50\x02", 2)) || notify.data.startsWith('\x51')) {
        // Cleared before the answer is indicated, so a receiver that sends its next request
        // straight from the signal has it queued for a new identification instead of written to a
        // connection about to end. Answers 50 02 and 51 01 lead here, 50 03 does not.
        clearReadiness();
        m_resetSockets = true;
    }
    emit indication(notify);
}

// The bytes go out exactly as given, with no header or addresses added. A raw message gets no send
// status, and no ACK is awaited for it.
void DoIPClient::sendRawData(const QByteArray &bytes)
{
    sendWhenReady(true, bytes);
}

void DoIPClient::send(int id, const QByteArray &request)
{
    Q_UNUSED(id) // the ECU is addressed by the target address
    sendWhenReady(false, request);
}

QByteArray DoIPClient::frame(const Pending &pending) const
{
    // Built when it leaves: the target address may be learnt from the
    // announcement that a queued request waited for.
    return pending.raw ? pending.bytes
                       : DoIP::diagnosticMessage(m_sourceAddress, m_targetAddress, pending.bytes);
}

void DoIPClient::sendWhenReady(bool raw, const QByteArray &bytes)
{
    Pending pending;
    pending.raw = raw;
    pending.bytes = bytes;
    // An empty queue is required as well, or a new request would overtake those still waiting.
    if (isReady() && m_pending.isEmpty()) {
        writeTcp(frame(pending), !raw);
        return;
    }
    m_pending.append(pending);
    // The limit counts from the first waiting request; later ones share it and do not extend it.
    if (!m_readyTimer.isActive())
        m_readyTimer.start();
    // Once an entity has announced itself the connection is already under way, and the routing
    // response will flush the queue.
    if (!m_announced) {
        // Only the reset path opens the UDP socket, so a missing one has to force a reset.
        m_resetSockets = m_resetSockets || !m_udpSocket;
        // The first request goes out at once, as the timer fires only after a full interval.
        sendVehicleIdentificationRequest();
        m_identificationTimer.start();
    }
}

void DoIPClient::flushPending()
{
    m_readyTimer.stop();
    // Works on a copy, since a write reports its status through a signal whose receiver may change
    // m_pending.
    const QList<Pending> pending = m_pending;
    m_pending.clear();
    for (int i = 0; i < pending.size(); ++i) {
        // Asked before each write, because an earlier one can lose the connection. If that happens
        // after the first of three, mid(1) puts the second and third back in the queue.
        if (!isReady()) {
            // The rest waits for the entity again.
            m_pending = pending.mid(i);
            m_readyTimer.start();
            break;
        }
        writeTcp(frame(pending.at(i)), !pending.at(i).raw);
    }
}

void DoIPClient::dropPending(const QString &reason)
{
    m_readyTimer.stop();
    const QList<Pending> dropped = m_pending;
    // Emptied before the reports, so a request that a receiver sends in reply is queued anew and
    // not dropped with the old ones.
    m_pending.clear();
    for (const Pending &p : dropped) {
        // Raw messages disappear without a report, as they do when their write fails.
        if (!p.raw)
            reportSendStatus(false, reason);
    }
}

// Gives one failure for each request handed to the socket but not confirmed. m_unflushed is a
// plain count, so the reports do not say which request they belong to.
void DoIPClient::failUnflushed(const QString &reason)
{
    for (; m_unflushed > 0; --m_unflushed)
        reportSendStatus(false, reason);
}

void DoIPClient::writeTcp(const QByteArray &message, bool request)
{
    if (!m_tcpSocket || m_tcpSocket->write(message) != message.size()) {
        qCDebug(lcDoip) << "write to tcp socket failed";
        if (request) {
            reportSendStatus(false, m_tcpSocket ? QStringLiteral("the DoIP connection refused the message: %1")
                                                      .arg(m_tcpSocket->errorString())
                                                : QStringLiteral("no DoIP connection to write the message to"));
        }
        return;
    }
    qCDebug(lcDoip).noquote() << "send" << hexSpaced(message);
    if (request) {
        // Counted before the flush, which may emit bytesWritten and so run confirmFlushed at once.
        ++m_unflushed;
        // Cuts off the DoIP header and the two addresses: what an ACK or NACK quotes is compared
        // with the start of the UDS bytes.
        m_acknowledgements.sent(message.mid(DoIP::HeaderLength + DoIP::MinDiagnosticMessagePayload));
    }
    // Written now, not when the event loop next runs: a close right after
    // must not find the bytes still in the socket's buffer.
    m_tcpSocket->flush();
    // Reports at once if the flush wrote everything; otherwise bytesWritten calls it again later.
    confirmFlushed();
}

// Confirms only when the socket's buffer is empty. With two requests buffered and just the first
// one written, neither is confirmed until the last byte has gone. Written means handed to the
// system, not received by the entity.
void DoIPClient::confirmFlushed()
{
    if (!m_tcpSocket || m_tcpSocket->bytesToWrite() > 0)
        return;
    for (; m_unflushed > 0; --m_unflushed)
        reportSendStatus(true);
}

// Tells about the write alone; the ECU's answer comes as a separate Data notification.
void DoIPClient::reportSendStatus(bool sent, const QString &reason)
{
    if (!sent)
        qCWarning(lcDoip).noquote() << "request not sent:" << reason;
    NetworkNotification_t notify;
    notify.id = m_targetAddress;
    notify.type = NetworkNotification_t::SendStatus;
    notify.result = sent ? NetworkNotification_t::Ok : NetworkNotification_t::SendFailed;
    notify.note = reason;
    emit indication(notify);
}

// Settles every request before the sockets go: waiting ones are dropped, written ones confirmed,
// the rest failed. The client stays usable, since m_resetSockets makes the next request open new
// sockets.
void DoIPClient::closeConnection()
{
    m_identificationTimer.stop();
    dropPending(QStringLiteral("the DoIP connection was closed before the request could be sent"));
    if (m_tcpSocket)
        m_tcpSocket->flush();
    // Must come between the flush and failUnflushed, or requests the flush has just written could
    // be reported as failed.
    confirmFlushed();
    failUnflushed(QStringLiteral("the DoIP connection was closed before the request was written"));
    closeUdpSocket();
    closeTcpSocket(true);
    m_tcpBuffer.clear();
    m_routingActive = m_tcpConnected = m_announced = false;
    m_roundTaken = false;
    m_resetSockets = true;
    emit sigEntityIsReady(false);
}
