/*
 * Serves the simulated ECU over DoIP, with UDP for identification and TCP for diagnostics. start()
 * opens the sockets, and from then on everything runs from Qt signals. Bytes from a TCP connection
 * gather in that connection's buffer, readConnection() cuts whole messages out of it, and handle()
 * answers them, passing diagnostic payloads to the one ECU that all connections share. stop()
 * undoes start() and runs before each new start, after a failed one and on destruction.
 */
#include "doipentity.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

namespace {

const quint16 IdentificationRequest = 0x0001;
const quint16 Announcement = 0x0004;
const quint16 RoutingRequest = 0x0005;
const quint16 RoutingResponse = 0x0006;
const quint16 DiagnosticMessage = 0x8001;
const quint16 DiagnosticAck = 0x8002;
const quint32 LargestPayload = 0x10004;

// High byte first, as all DoIP numbers are sent: 0x8001 becomes 80 01.
void put16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8)).append(char(value));
}

// Does not check the size: the caller must know that two bytes exist at this offset.
quint16 get16(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

QString hex16(quint16 value)
{
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

// A null address counts as a wildcard too, so start() opens no second UDP socket for it.
bool isWildcard(const QHostAddress &address)
{
    return address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::Any
           || address == QHostAddress::AnyIPv6;
}

} // namespace

DoIPEntity::DoIPEntity(const Options &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    // The ECU is given the time elapsed on this clock, so it must run before the first diagnostic
    // message.
    m_clock.start();
}

DoIPEntity::~DoIPEntity()
{
    stop();
}

// Builds the 8-byte header (version 02 and its inverse FD, type, 32-bit payload length) and
// appends the payload. The length goes out as two 16-bit halves: an acknowledgement with 5 bytes
// of payload starts 02 FD 80 02 00 00 00 05.
QByteArray DoIPEntity::message(quint16 type, const QByteArray &payload)
{
    QByteArray bytes("\x02\xFD", 2);
    put16(bytes, type);
    put16(bytes, quint16(quint32(payload.size()) >> 16));
    put16(bytes, quint16(payload.size()));
    return bytes + payload;
}

// Either all sockets are open on return or none is: each failure ends in stop(). The error text
// has to be taken before that call, because stop() deletes the socket that holds it.
bool DoIPEntity::start(QString *error)
{
    stop();
    m_udp = new QUdpSocket(this);
    const QHostAddress udpAddress =
        m_options.udpAddress.isNull() ? m_options.address : m_options.udpAddress;
    // Shared: several entities on one host all hear a broadcast request.
    if (!m_udp->bind(udpAddress, m_options.udpPort, QUdpSocket::ShareAddress)) {
        if (error)
            *error = QStringLiteral("udp: ") + m_udp->errorString();
        stop();
        return false;
    }
    connect(m_udp, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_udp); });
    if (udpAddress != m_options.address && !isWildcard(m_options.address)) {
        // Heard on a wildcard address, an answer would leave from whichever
        // address the route prefers; a socket on the entity's own address
        // makes it leave from there, where the tester will connect.
        m_udpOwn = new QUdpSocket(this);
        // Uses the port the first socket really got, not the option: with port 0 the two would
        // otherwise end up on different ports.
        if (!m_udpOwn->bind(m_options.address, m_udp->localPort(), QUdpSocket::ShareAddress)) {
            if (error)
                *error = QStringLiteral("udp: ") + m_udpOwn->errorString();
            stop();
            return false;
        }
        connect(m_udpOwn, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_udpOwn); });
    }
    m_server = new QTcpServer(this);
    if (!m_server->listen(m_options.address, m_options.tcpPort)) {
        if (error)
            *error = QStringLiteral("tcp: ") + m_server->errorString();
        stop();
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &DoIPEntity::acceptConnections);
    return true;
}

void DoIPEntity::stop()
{
    for (QTcpSocket *socket : m_connections.keys()) {
        // Comes before abort(), which emits disconnected: the handler from acceptConnections()
        // would otherwise remove entries from m_connections while they are being closed here.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
    delete m_server;
    // The null pointers make udpPort() and tcpPort() return 0 while stopped, and let stop() run
    // twice.
    m_server = nullptr;
    delete m_udpOwn;
    m_udpOwn = nullptr;
    delete m_udp;
    m_udp = nullptr;
}

quint16 DoIPEntity::udpPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

quint16 DoIPEntity::tcpPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

// The fields have fixed widths, so a short value is padded with zero bytes and a long one is cut.
// The payload is 17 + 2 + 6 + 6 + 1 + 1 = 33 bytes.
QByteArray DoIPEntity::announcement() const
{
    QByteArray payload = m_options.vin.leftJustified(17, '\0', true);
    put16(payload, m_options.logicalAddress);
    payload += m_options.eid.leftJustified(6, '\0', true);
    payload += m_options.gid.leftJustified(6, '\0', true);
    payload.append(char(0x00)); // further action: none
    payload.append(char(0x00)); // VIN/GID sync status: synchronised
    return message(Announcement, payload);
}

void DoIPEntity::readDatagrams(QUdpSocket *socket)
{
    QUdpSocket *out = m_udpOwn ? m_udpOwn : socket;
    while (socket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(0, socket->pendingDatagramSize())), Qt::Uninitialized);
        QHostAddress sender;
        quint16 port = 0;
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender, &port);
        // The size test comes first so that get16() never reads past a short datagram; it also
        // catches the -1 of a failed read.
        if (read < 8 || get16(datagram, 2) != IdentificationRequest)
            continue;
        ++m_identificationRequests;
        emit sigEvent(QStringLiteral("identification request from %1").arg(sender.toString()));
        out->writeDatagram(announcement(), sender, port);
    }
}

void DoIPEntity::acceptConnections()
{
    // One newConnection signal can stand for several waiting connections, so take them until none
    // is left.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        m_connections.insert(socket, Connection());
        emit sigEvent(QStringLiteral("connection from %1").arg(socket->peerAddress().toString()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// TCP keeps no message borders, so a read may bring half a message or several. Whole ones are
// handled in order and the remainder stays in the buffer for the next readyRead.
void DoIPEntity::readConnection(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    while (it->buffer.size() >= 8) {
        const quint32 length = qFromBigEndian<quint32>(it->buffer.constData() + 4);
        // Checked before waiting for the payload, so an absurd length cannot make the buffer grow
        // without end.
        if (length > LargestPayload) {
            socket->abort();
            return;
        }
        // A routing request with 7 bytes of payload, for example, has to wait until 15 bytes are
        // there.
        if (quint64(it->buffer.size()) < 8 + quint64(length))
            return;
        const quint16 type = get16(it->buffer, 2);
        const QByteArray payload = it->buffer.mid(8, int(length));
        it->buffer.remove(0, 8 + int(length));
        handle(socket, *it, type, payload);
        // handle() may close the connection, and the disconnected handler then removes its entry;
        // the old iterator would point at nothing.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

// Answers one complete message. Types other than routing and diagnostic requests, and payloads too
// short for their fields, are dropped without a reply.
void DoIPEntity::handle(QTcpSocket *socket, Connection &connection, quint16 type,
                        const QByteArray &payload)
{
    if (type == RoutingRequest && payload.size() >= 7) {
        connection.tester = get16(payload, 0);
        QByteArray answer;
        put16(answer, connection.tester);
        put16(answer, m_options.logicalAddress);
        answer.append(char(m_options.routingResponseCode));
        answer.append(QByteArray(4, '\0'));
        emit sigEvent(QStringLiteral("routing activation of %1: 0x%2")
                          .arg(hex16(connection.tester))
                          .arg(m_options.routingResponseCode, 2, 16, QLatin1Char('0')));
        write(socket, message(RoutingResponse, answer));
        return;
    }
    if (type != DiagnosticMessage || payload.size() < 4)
        return;
    const quint16 source = get16(payload, 0);
    const quint16 target = get16(payload, 2);
    const QByteArray uds = payload.mid(4);
    ++m_diagnosticMessages;
    emit sigDiagnosticMessage(uds);
    emit sigEvent(QStringLiteral("diagnostic message %1 -> %2: %3")
                      .arg(hex16(source), hex16(target), QString::fromLatin1(uds.toHex(' '))));
    // The addresses swap places, as the answer travels the other way: a request from 0E00 to 1001
    // is acknowledged with 10 01 0E 00 00.
    QByteArray ack;
    put16(ack, target);
    put16(ack, source);
    ack.append(char(0x00));
    QByteArray out = message(DiagnosticAck, ack);
    const QList<SimulatedEcu::Reply> replies = m_ecu.handle(uds, false, m_clock.elapsed());
    // Each ECU reply becomes a message of its own behind the acknowledgement; with no reply, the
    // acknowledgement goes out alone.
    for (const SimulatedEcu::Reply &reply : replies) {
        QByteArray answer;
        put16(answer, target);
        put16(answer, source);
        out += message(DiagnosticMessage, answer + reply.data);
    }
    // Acknowledgement and answers in one write: the tester must take several
    // messages out of one read (or out of pieces, with writeChunk).
    write(socket, out);
    // Messages are counted only while the option is on. disconnectFromHost() lets data still
    // waiting go out first, so the last answer is not lost.
    if (m_options.closeAfterMessages > 0 && ++connection.messages >= m_options.closeAfterMessages) {
        socket->flush();
        socket->disconnectFromHost();
    }
}

// With writeChunk 5, a 13-byte message goes out as 5, 5 and 3 bytes. The flush after each piece
// hands it to the system at once instead of letting Qt join it with the next.
void DoIPEntity::write(QTcpSocket *socket, const QByteArray &bytes)
{
    if (m_options.writeChunk <= 0) {
        socket->write(bytes);
        return;
    }
    for (int at = 0; at < bytes.size(); at += m_options.writeChunk) {
        socket->write(bytes.mid(at, m_options.writeChunk));
        socket->flush();
    }
}
