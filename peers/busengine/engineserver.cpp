/*
 * Accepts client connections on the local host and runs a session for each: incoming bytes are cut
 * into messages, and each message is answered or passed to a device. The sessions share one list
 * of devices, and a device's owner decides which session may feed or close it. A session ends
 * through drop or onDisconnected; both release its devices before they emit finished, on which the
 * server deletes it.
 */
#include "engineserver.h"

#include "virtualdevice.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

namespace {

void logLine(const QString &text)
{
    QTextStream(stderr) << "corvane-busengine: " << text << '\n';
}

} // namespace

EngineSession::EngineSession(QTcpSocket *socket, const QList<VirtualDevice *> &devices,
                             QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_devices(devices)
{
    // The socket comes from the server as its child; taking it over makes it live exactly as long
    // as the session.
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &EngineSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &EngineSession::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &EngineSession::writable);
}

EngineSession::~EngineSession()
{
    // The socket outlives this destructor's body, so its signals are cut first and none of them
    // can enter a slot while the devices are being released.
    m_socket->disconnect(this);
    releaseDevices();
}

void EngineSession::sendFrame(int connId, const QByteArray &pdu)
{
    write(BusEngineMessage::encodeData(connId, pdu));
}

void EngineSession::write(const QByteArray &bytes)
{
    // Once closing, output is discarded, so a device that still sends while it is being closed
    // does not write to a socket about to be aborted.
    if (!m_closing)
        m_socket->write(bytes);
}

qint64 EngineSession::bytesToWrite() const
{
    return m_socket->bytesToWrite();
}

void EngineSession::onReadyRead()
{
    m_cutter.append(m_socket->readAll());
    QByteArray message;
    // One read may bring several messages or only part of one; the cutter keeps the rest for the
    // next read. A handled message can drop the client, so the flag is checked again before each
    // further message.
    while (!m_closing) {
        const BusEngineMessageCutter::Result result = m_cutter.next(&message);
        if (result == BusEngineMessageCutter::NeedMore)
            return;
        if (result == BusEngineMessageCutter::BadLength) {
            drop(QStringLiteral("message length %1 out of range").arg(m_cutter.badLength()));
            return;
        }
        handleMessage(message);
    }
}

void EngineSession::handleMessage(const QByteArray &message)
{
    // Byte 4 is read without a size check, which relies on the cutter handing over messages that
    // hold a whole header.
    const quint8 code = quint8(message.at(4));
    const QByteArray payload = message.mid(BusEngineMessage::HeaderSize);
    switch (code) {
    case BusEngineMessage::RegisterClient:
        m_clientHost = QString::fromLatin1(payload);
        reply(BusEngineMessage::RegisterClient);
        break;
    case BusEngineMessage::RequestDevices: {
        QStringList fields;
        for (const VirtualDevice *device : qAsConst(m_devices)) {
            fields << device->name()
                   << (device->owner() ? QStringLiteral("busy") : QStringLiteral("free"));
        }
        // Name and state alternate in one comma-separated text closed by a zero byte, such as
        // "a,free,b,busy", so a device name must not contain a comma. A device this client holds
        // itself counts as busy too.
        reply(BusEngineMessage::RequestDevices, fields.join(QLatin1Char(',')).toLatin1() + '\0');
        break;
    }
    case BusEngineMessage::ConnectToDevice:
        openDevice(QString::fromLatin1(payload));
        break;
    case BusEngineMessage::DisconnectFromDevice:
        // A payload too short for the connection number is skipped and the session goes on, unlike
        // a malformed data message, which ends it.
        if (payload.size() >= 4) {
            const qint32 connId = BusEngineMessage::readInt32(payload.constData());
            for (VirtualDevice *device : qAsConst(m_devices)) {
                // The owner is checked along with the number, so a client cannot close a device
                // that another one holds.
                if (device->connId() == connId && device->owner() == this)
                    device->close();
            }
        }
        break;
    case BusEngineMessage::DeviceData: {
        QByteArray escaped;
        qint32 connId = -1;
        if (!BusEngineMessage::dataFrame(payload, &escaped, &connId)) {
            drop(QStringLiteral("data message shorter than its count"));
            return;
        }
        // Data for a device this session does not own is discarded without an answer.
        for (VirtualDevice *device : qAsConst(m_devices)) {
            if (device->connId() == connId && device->owner() == this) {
                device->receiveEscaped(escaped);
                break;
            }
        }
        break;
    }
    default:
        // Nothing else is answered (yet); the client does not wait for it.
        break;
    }
}

void EngineSession::openDevice(const QString &name)
{
    for (VirtualDevice *device : qAsConst(m_devices)) {
        if (device->name() != name)
            continue;
        if (device->owner() && device->owner() != this)
            break; // another client has it
        // Ownership is read before the reply, and the reply goes out before open, so whatever the
        // device sends on opening follows its connection number. A client that opens its own
        // device again just gets the same number, without a second open.
        const bool fresh = device->owner() == nullptr;
        reply(BusEngineMessage::ConnectToDevice, QByteArray(1, char(device->connId())));
        if (fresh)
            device->open(this);
        return;
    }
    // An unknown name and a device held by another client both end here. Since 0xFF means failure
    // and the number travels as a single byte, connection numbers have to stay within 0 to 254.
    reply(BusEngineMessage::ConnectToDevice, QByteArray(1, char(0xFF)));
}

void EngineSession::reply(quint8 code, const QByteArray &payload)
{
    write(BusEngineMessage::encode(code, payload));
}

void EngineSession::drop(const QString &reason)
{
    logLine(QStringLiteral("dropping client %1: %2").arg(m_clientHost, reason));
    // The flag has to be set before abort, which can emit disconnected right away: onDisconnected
    // would otherwise run too and emit finished a second time.
    m_closing = true;
    releaseDevices();
    m_socket->abort();
    emit finished(this);
}

void EngineSession::onDisconnected()
{
    if (m_closing)
        return;
    m_closing = true;
    releaseDevices();
    emit finished(this);
}

void EngineSession::releaseDevices()
{
    for (VirtualDevice *device : qAsConst(m_devices)) {
        if (device->owner() == this)
            device->close();
    }
}

EngineServer::EngineServer(const QList<VirtualDevice *> &devices, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_devices(devices)
{
    connect(m_server, &QTcpServer::newConnection, this, &EngineServer::onNewConnection);
}

bool EngineServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 EngineServer::port() const
{
    return m_server->serverPort();
}

QString EngineServer::errorString() const
{
    return m_server->errorString();
}

void EngineServer::onNewConnection()
{
    // Several clients may be waiting by the time the slot runs, so the queue is emptied on each
    // signal.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *session = new EngineSession(socket, m_devices, this);
        // finished can be emitted from within the session's own message loop, which still reads
        // its members afterwards, so deletion waits for the event loop.
        connect(session, &EngineSession::finished, this,
                [](EngineSession *done) { done->deleteLater(); });
    }
}
