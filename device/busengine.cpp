/*
 * Drives one TCP connection through the states LinkDown, LinkConnected, LinkRegistered and
 * LinkDeviceOpen. A periodic tick connects while the link is down and asks for devices once it is
 * registered; a changed list leads to an open request, and the connection id in the reply marks
 * the device as open. Received bytes pass through the message cutter into one dispatcher, while
 * commands leave through one sender that drops them when the link is down. Closing resets the
 * state tied to the connection, so a later tick can start over. Two deadline timers end a
 * connection that falls silent or stops in mid-message.
 */
#include "busengine.h"

#include <settings/appfolders.h>
#include <settings/settingsmanager.h>
#include <device/busenginelauncher.h>
#include <device/devicelog.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Paces both the periodic tick and the pause before a refused open is tried again.
const int TickIntervalMs = 500;
// The connect wait blocks the calling thread, so this bounds how long one attempt can hold it up.
const int ConnectTimeoutMs = 1000;
const quint16 DefaultServerPort = 8000;

QString lowerHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Writes a missing switch back with its default, so the user finds it in
// the settings file.
bool readSwitch(const QString &key, bool defaultValue)
{
    if (!SettingsManager::contains(key))
        SettingsManager::setValue(key, defaultValue);
    return SettingsManager::value(key, defaultValue).toBool();
}

// Returns 0 for whatever cannot be a port, which callers take as "use the fallback". The range is
// checked before the cast because quint16 would wrap: 70000 would turn into 4464.
quint16 validPort(const QVariant &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

} // namespace

// Nothing connects here. With autoConnect on, the first attempt comes with the first tick, 500 ms
// later; with it off, the tick timer stays stopped and the link waits for one of the public slots.
BusEngine::BusEngine(Project *project, const QString &serverHost)
    : HAL(project, QStringLiteral("busengine"))
    , m_serverHost(serverHost)
{
    m_loopDebugOn = readSwitch(QStringLiteral("loopDebugOn"), false);
    m_autoConnect = readSwitch(QStringLiteral("autoConnect"), true);

    m_timer = new QTimer(this);
    m_timer->setInterval(TickIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &BusEngine::onTimerTick);
    if (m_autoConnect)
        m_timer->start();

    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(TickIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &BusEngine::retryOpen);

    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(DefaultReplyTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, &BusEngine::onAnswerTimeout);

    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(DefaultReplyTimeoutMs);
    connect(m_messageTimer, &QTimer::timeout, this, &BusEngine::onMessageTimeout);
}

// Child objects are deleted by the QObject destructor, when this class's members are already gone.
// Without the disconnect, a socket closing at that point could still signal into this object.
BusEngine::~BusEngine()
{
    // Nothing is sent on the way out; the socket goes with its parent.
    if (m_socket)
        m_socket->disconnect(this);
}

quint16 BusEngine::configuredServerPort()
{
    const QString path = QDir(velkDataFolder()).filePath(QStringLiteral("config_hx.ini"));
    const QSettings file(path, QSettings::IniFormat);
    const quint16 port = validPort(file.value(QStringLiteral("serverPort"), DefaultServerPort));
    return port ? port : DefaultServerPort;
}

quint16 BusEngine::serverPort()
{
    const quint16 port = validPort(SettingsManager::value(QStringLiteral("remoteServerPort"), 0));
    return port ? port : configuredServerPort();
}

// "A,1,B,2" gives A and B, and "A,1,B" gives A alone. An empty text splits into one empty part,
// which has no partner, so the result is an empty list.
QStringList BusEngine::parseDeviceList(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    QStringList names;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        names.append(parts.at(i));
    return names;
}

bool BusEngine::deviceListChanged(const QStringList &oldList, const QStringList &newList)
{
    // Lists sharing the same data are equal, so no names need comparing.
    if (oldList.isSharedWith(newList))
        return false;
    if (oldList.size() != newList.size())
        return true;
    if (oldList == newList)
        return false;
    // With equal sizes, one new name that the old list lacks is enough: A,B to A,C is a change,
    // A,B to B,A is not.
    for (const QString &name : newList) {
        if (!oldList.contains(name))
            return true;
    }
    return false;
}

// The cases are tried from the most specific down: reached, one known port, several known ports, a
// running engine whose port is not known, and last no engine seen at all. The order matters
// because engineRuns is also true when ports are known.
QString BusEngine::reachText(bool reached, const QString &address, bool engineRuns,
                             const QList<quint16> &enginePorts)
{
    if (reached)
        return QCoreApplication::translate("BusEngine", "Bus engine found at %1.").arg(address);
    if (enginePorts.size() == 1) {
        // The port marker appears twice in the text; one arg() call fills both places.
        return QCoreApplication::translate("BusEngine",
                                           "No bus engine answers at %1. One runs on this machine at "
                                           "port %2: set port %2 in Project > Global Settings, then "
                                           "press Refresh.")
            .arg(address)
            .arg(enginePorts.first());
    }
    if (!enginePorts.isEmpty()) {
        QStringList ports;
        for (quint16 port : enginePorts)
            ports.append(QString::number(port));
        return QCoreApplication::translate("BusEngine",
                                           "No bus engine answers at %1. Bus engines run on this machine "
                                           "at ports %2: set one of them in Project > Global Settings, "
                                           "then press Refresh.")
            .arg(address, ports.join(QStringLiteral(", ")));
    }
    if (engineRuns) {
        return QCoreApplication::translate("BusEngine",
                                           "No bus engine answers at %1. One runs on this machine, "
                                           "but for another port or user: set its port in Project > "
                                           "Global Settings, then press Refresh.")
            .arg(address);
    }
    return QCoreApplication::translate("BusEngine",
                                       "No bus engine answers at %1. Start %2, or set its port in "
                                       "Project > Global Settings; then press Refresh.")
        .arg(address, QString::fromLatin1(BusEngineExecutableName));
}

// While the engine is away, each tick ends up here with the same failure. The early return keeps
// that from emitting the signal and searching the process table twice a second.
void BusEngine::tellReach(bool reached, const QString &address)
{
    if (m_reachTold && !m_tellNextReach && reached == m_lastReached && address == m_lastAddress)
        return;
    m_reachTold = true;
    m_tellNextReach = false;
    m_lastReached = reached;
    m_lastAddress = address;
    // Looking for processes is only worth it when the user is told. An
    // engine at the address tried that did not answer is no place to go.
    const bool engineRuns = !reached && !runningBusEngines().isEmpty();
    QList<quint16> elsewhere;
    if (engineRuns) {
        const quint16 tried = quint16(address.section(QLatin1Char(':'), -1).toUInt());
        for (quint16 port : busEngineListeningPorts()) {
            if (port != tried)
                elsewhere.append(port);
        }
    }
    emit serverReach(reached, reachText(reached, address, engineRuns, elsewhere));
}

int BusEngine::replyTimeout() const
{
    return m_answerTimer->interval();
}

// Both deadlines share one value, which is why replyTimeout() can read it from either timer. A
// timer that is already running starts over with the new interval.
void BusEngine::setReplyTimeout(int ms)
{
    m_answerTimer->setInterval(ms);
    m_messageTimer->setInterval(ms);
}

// Only these two requests have a deadline; other codes return without touching the timer. Both
// share one timer, which counts from the oldest start: with a 500 ms tick and a 5000 ms limit,
// restarting it on each request would keep it from ever expiring.
void BusEngine::expectAnswer(quint8 code)
{
    if (code == BusEngineMessage::RegisterClient)
        m_awaitRegistration = true;
    else if (code == BusEngineMessage::RequestDevices)
        m_awaitDeviceList = true;
    else
        return;
    if (!m_answerTimer->isActive())
        m_answerTimer->start();
}

void BusEngine::answerArrived(quint8 code)
{
    if (code == BusEngineMessage::RegisterClient)
        m_awaitRegistration = false;
    else if (code == BusEngineMessage::RequestDevices)
        m_awaitDeviceList = false;
    // The timer stops only when neither answer is outstanding, so an acknowledged registration
    // does not cancel the wait for a device list.
    if (!m_awaitRegistration && !m_awaitDeviceList)
        m_answerTimer->stop();
}

void BusEngine::onAnswerTimeout()
{
    if (linkState() == LinkDown)
        return;
    // If both answers are missing, the registration is named, since it was sent first on the
    // connection.
    const QString what = m_awaitRegistration ? QStringLiteral("the registration")
                                             : QStringLiteral("the device-list request");
    dropConnection(QStringLiteral("bus engine did not answer %1 within %2 ms, closing the connection")
                       .arg(what)
                       .arg(m_answerTimer->interval()));
}

void BusEngine::onMessageTimeout()
{
    if (linkState() == LinkDown)
        return;
    dropConnection(QStringLiteral("bus engine left a message unfinished for %1 ms (%2 bytes of it "
                                  "received), closing the connection")
                       .arg(m_messageTimer->interval())
                       .arg(m_cutter.bufferedSize()));
}

// Leaves the link in LinkConnected with the registration sent, or still down after a failure. The
// attempt is synchronous, so callers can send right after it returns; on failure the senders drop
// what they are given.
void BusEngine::connectToServer()
{
    // Made on first use, and again after a dropped connection has set the pointer to null.
    if (!m_socket) {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &BusEngine::readData);
        connect(m_socket, &QTcpSocket::disconnected, this, &BusEngine::handleSockedDisconnected);
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        // Already up; registration was sent when it connected.
        tellReach(true, QStringLiteral("%1:%2").arg(m_socket->peerName()).arg(m_socket->peerPort()));
        return;
    }
    // A socket still connecting or closing cannot take a new connectToHost(), so it is forced back
    // to unconnected first.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();

    // Host and port are read for each attempt, so a changed setting takes effect at the next
    // connect without a restart.
    const QString host =
        SettingsManager::value(QStringLiteral("remoteServerIp"), QStringLiteral("127.0.0.1")).toString();
    const quint16 port = serverPort();
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);

    qCInfo(lcDevice).noquote() << QStringLiteral("try connecting to %1").arg(address);
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(ConnectTimeoutMs)) {
        qCInfo(lcDevice).noquote() << QStringLiteral("connect to server failed");
        m_socket->abort();
        tellReach(false, address);
        return;
    }
    tellReach(true, address);
    // A fresh stream: nothing of an earlier connection may be cut into it.
    m_cutter.clear();
    // The state must be raised before the registration is sent, because txCmd() discards
    // everything while the link is down.
    setLinkState(LinkConnected);
    txCmd(BusEngineMessage::RegisterClient, QHostInfo::localHostName().toLatin1());
}

// Resets what belongs to one connection but keeps the socket object for reuse and the current
// device's name, so the same device can be picked again after a reconnect. Both signals go out
// even if no device was open.
void BusEngine::closeDevice()
{
    qCDebug(lcDevice).noquote() << QStringLiteral("closeDevice");
    // The state goes down first: closing the socket reports the disconnect
    // at once, and that must not close the device a second time.
    setLinkState(LinkDown);
    m_connId = -1;
    m_retryTimer->stop();
    m_answerTimer->stop();
    m_messageTimer->stop();
    m_awaitRegistration = false;
    m_awaitDeviceList = false;
    // Replies to opens sent on this connection can no longer arrive; a count left over would let a
    // stray reply pass on the next one.
    m_opensAwaited = 0;
    m_cutter.clear();
    if (m_socket) {
        m_socket->flush(); // a just-queued "DISCONNECT_FROM_DEVICE" still goes out
        m_socket->close();
    }
    // Emptying the list also makes the first list after a reconnect count as changed, and that is
    // what gets the device opened again.
    m_deviceList.clear();
    emit updateDeviceList(m_deviceList);
    emit updateDeviceConnState(currentDevice(), false);
}

// Unlike closeDevice(), this also discards the socket, along with any unsent or unread data. The
// null pointer tells readData() to stop cutting and connectToServer() to make a new socket.
void BusEngine::dropConnection(const QString &reason)
{
    qCWarning(lcDevice).noquote() << reason;
    closeDevice();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // This may run inside the socket's own readyRead: delete it later.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void BusEngine::txCmd(quint8 code, const QByteArray &payload, bool logIt)
{
    if (linkState() == LinkDown || !m_socket)
        return;
    // Device-list requests repeat with the tick, so they are logged only when the caller asks for
    // it.
    if (code != BusEngineMessage::RequestDevices || logIt) {
        qCDebug(lcDevice).noquote() << QStringLiteral("txCmd: c=%1, s=%2, d=[%3]")
                                           .arg(code)
                                           .arg(payload.size())
                                           .arg(lowerHex(payload));
    }
    m_socket->write(BusEngineMessage::encode(code, payload));
    expectAnswer(code);
}

// Byte 4 of a message holds its code, the same place rxCmd() reads it from. Data messages are
// written directly rather than through txCmd(), as no deadline is set for them.
void BusEngine::txData(quint8 code, const QByteArray &bytes)
{
    QByteArray message = BusEngineMessage::encodeData(m_connId, bytes);
    message[4] = char(code);
    qCDebug(lcDevice).noquote()
        << QStringLiteral("txData: s=%1, d=[%2]").arg(bytes.size()).arg(lowerHex(bytes));
    if (m_socket)
        m_socket->write(message);
}

void BusEngine::writeRawBytes(const QByteArray &escaped)
{
    // Without a connection id there is no open device to address, so the bytes are dropped
    // silently.
    if (m_connId >= 0)
        txData(BusEngineMessage::DeviceData, escaped);
}

// One read may bring several messages or a fragment of one. The loop hands on each whole message
// and leaves a remainder in the cutter for the next readyRead.
void BusEngine::readData()
{
    if (linkState() == LinkDown || !m_socket)
        return;
    // Remembered so that the loop can notice when handling a message has dropped or replaced the
    // socket.
    QTcpSocket *const socket = m_socket;
    m_cutter.append(socket->readAll());
    QByteArray message;
    bool progressed = false;
    for (;;) {
        switch (m_cutter.next(&message)) {
        case BusEngineMessageCutter::NeedMore:
            // The deadline of a started message counts from its first byte.
            if (m_cutter.bufferedSize() == 0)
                m_messageTimer->stop();
            else if (progressed || !m_messageTimer->isActive())
                m_messageTimer->start();
            return;
        case BusEngineMessageCutter::BadLength:
            dropConnection(QStringLiteral("bus engine sent a message of length %1, closing the connection")
                               .arg(m_cutter.badLength()));
            return;
        case BusEngineMessageCutter::Message:
            progressed = true;
            rxCmd(message);
            // The message (or a slot it reached) may have closed the link.
            if (m_socket != socket || linkState() == LinkDown)
                return;
            // Leaves the switch only; the loop goes on to the next buffered message.
            break;
        }
    }
}

void BusEngine::rxCmd(const QByteArray &message)
{
    const quint8 code = quint8(message.at(4));
    const int payloadSize = message.size() - BusEngineMessage::HeaderSize;
    if (code != BusEngineMessage::RequestDevices && code != BusEngineMessage::DeviceData) {
        qCDebug(lcDevice).noquote() << QStringLiteral("rxCmd: c=%1, s=%2, d=%3")
                                           .arg(code)
                                           .arg(message.size())
                                           .arg(lowerHex(message.mid(BusEngineMessage::HeaderSize)));
    }

    // Done before the message is handled: a slot reached from a handler may send a new request,
    // and clearing the flag afterwards would wipe out that new wait.
    answerArrived(code);
    switch (code) {
    case BusEngineMessage::RegisterClient:
        // A late acknowledgement must not hide an open device.
        if (linkState() != LinkDeviceOpen)
            setLinkState(LinkRegistered);
        break;
    case BusEngineMessage::RequestDevices: {
        const char *text = message.constData() + BusEngineMessage::HeaderSize;
        // The text ends at the first zero byte or, without one, at the end of the payload.
        const int length = int(qstrnlen(text, uint(payloadSize)));
        handleDeviceList(QString::fromLatin1(text, length));
        break;
    }
    case BusEngineMessage::ConnectToDevice:
        if (payloadSize < 1) {
            dropConnection(QStringLiteral("bus engine sent a device reply without connection id, "
                                          "closing the connection"));
            return;
        }
        // The id is a signed byte, whatever the platform's plain char is: 0x05 opens as 5, while
        // 0xFF becomes -1, a refusal.
        handleDeviceReply(qint8(message.at(BusEngineMessage::HeaderSize)));
        break;
    case BusEngineMessage::DeviceData: {
        const int prefix = BusEngineMessage::HeaderSize + BusEngineMessage::DataPrefixSize;
        const quint32 count = message.size() >= prefix
            ? BusEngineMessage::readUInt32(message.constData() + BusEngineMessage::HeaderSize + 4)
            : 0;
        // The size test must come first: for a message shorter than the prefix the subtraction is
        // negative and would turn into a huge unsigned number. With 6 bytes behind the prefix, a
        // count of 10 ends the connection, while a count of 4 passes on 4 bytes and ignores the
        // rest.
        if (message.size() < prefix || count > quint32(message.size() - prefix)) {
            dropConnection(QStringLiteral("bus engine sent a data message shorter than its count, "
                                          "closing the connection"));
            return;
        }
        decodeRxFrame(message.mid(prefix, int(count)));
        break;
    }
    case BusEngineMessage::Notice:
        break;
    // The engine ends the session itself, so this is no error and logs no warning. The socket is
    // discarded, and the running tick timer connects anew.
    case BusEngineMessage::DeviceClosed:
        closeDevice();
        if (m_socket) {
            m_socket->disconnect(this);
            // We are inside the socket's readyRead.
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        break;
    // An unknown code does no harm to the stream, since the cutter has already taken the whole
    // message out; the connection stays up.
    default:
        qCDebug(lcDevice).noquote() << QStringLiteral("got no support command %1").arg(code);
        break;
    }
}

void BusEngine::handleDeviceReply(int connId)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("connId = %1").arg(connId);
    if (m_opensAwaited == 0) {
        // Nothing asked: a confused engine must not stop the open device's
        // traffic. A device that is really gone closes the connection or
        // sends code 8, and the link reconnects from there.
        qCWarning(lcDevice).noquote()
            << QStringLiteral("bus engine sent a device reply (connection id %1) nobody asked for, "
                              "ignored; connection id stays %2")
                   .arg(connId)
                   .arg(m_connId);
        return;
    }
    // Each reply, accepted or refused, settles one open request.
    --m_opensAwaited;
    if (connId < 0) {
        if (linkState() == LinkDeviceOpen) {
            // A second open refused: the device already open stays in use.
            qCWarning(lcDevice).noquote()
                << QStringLiteral("bus engine refused to open %1 again; connection id stays %2")
                       .arg(currentDevice())
                       .arg(m_connId);
            return;
        }
        // Refused: ask again on the next tick, not in a tight loop.
        m_connId = -1;
        // The link stays registered after a refusal, which is the state retryOpen() requires.
        m_retryTimer->start();
        return;
    }
    m_connId = connId;
    setLinkState(LinkDeviceOpen);
    emit updateDeviceConnState(currentDevice(), true);
}

// An empty list closes the link if devices were known before, and otherwise changes nothing. An
// unchanged list also ends early, so the repeated polling does not send a new open request each
// time.
void BusEngine::handleDeviceList(const QString &text)
{
    const QStringList names = parseDeviceList(text);
    if (names.isEmpty()) {
        if (!m_deviceList.isEmpty())
            slotCloseDevice();
        return;
    }
    if (!deviceListChanged(m_deviceList, names))
        return;

    m_deviceList = names;
    // The current device moves to the front: with C current, A,B,C becomes C,B,A. If it is missing
    // from the list or none is set, the index is -1 and the first name becomes current. The swap
    // does not make the next list look changed, because order is not compared.
    const int current = currentDevice().isEmpty() ? -1 : m_deviceList.indexOf(currentDevice());
    if (current > 0)
        m_deviceList.swapItemsAt(0, current);
    setCurrentDevice(m_deviceList.first());
    if (linkState() != LinkDeviceOpen)
        slotOpenDevice(currentDevice());
    emit updateDeviceList(m_deviceList);
}

void BusEngine::sendConnectToDevice(const QString &device)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("CONNECT_TO_DEVICE %1").arg(device);
    if (linkState() == LinkDown || !m_socket)
        return; // dropped, so no reply will come
    txCmd(BusEngineMessage::ConnectToDevice, device.toLatin1());
    ++m_opensAwaited;
}

// Nothing is sent in the other two states: after connecting, the link waits for the registration
// to be acknowledged under the answer deadline, and an open device needs no polling.
void BusEngine::onTimerTick()
{
    switch (linkState()) {
    case LinkDown:
        connectToServer();
        break;
    case LinkRegistered:
        if (m_loopDebugOn)
            qCDebug(lcDevice).noquote() << QStringLiteral("REQUEST_DEVICES");
        txCmd(BusEngineMessage::RequestDevices, QByteArray(), m_loopDebugOn);
        break;
    default:
        break;
    }
}

void BusEngine::retryOpen()
{
    // Checked again because the situation may have changed during the pause, for instance by
    // another open that succeeded.
    if (linkState() == LinkRegistered && m_connId < 0 && !currentDevice().isEmpty())
        sendConnectToDevice(currentDevice());
}

// Acts when the other side ends the connection. When closeDevice() closes the socket itself, the
// state is already down and nothing happens twice.
void BusEngine::handleSockedDisconnected()
{
    if (linkState() != LinkDown)
        closeDevice();
}

// On a fresh connection the open request follows the registration at once, without waiting for its
// acknowledgement. If connecting fails, the request is dropped and not counted as awaiting a
// reply.
void BusEngine::slotOpenDevice(const QString &tryDev)
{
    if (linkState() == LinkDown || linkState() == LinkConnected)
        connectToServer();
    if (!tryDev.isEmpty())
        sendConnectToDevice(tryDev);
    // The receive buffer is not cleared here: it belongs to the connection
    // (reset when one is made or closed), and this slot also runs while
    // messages of the same read are still being cut.
}

void BusEngine::slotCloseDevice()
{
    // Must come before closeDevice(), which clears the id and takes the link down, after which
    // nothing more can be sent.
    if (m_connId >= 0) {
        qCDebug(lcDevice).noquote() << QStringLiteral("DISCONNECT_FROM_DEVICE");
        txCmd(BusEngineMessage::DisconnectFromDevice, BusEngineMessage::encodeInt32(m_connId));
    }
    closeDevice();
}

// Restarts the connection from scratch, whatever its state, but starts no engine process.
void BusEngine::slotRefreshDevice()
{
    closeDevice();
    connectToServer();
    qCDebug(lcDevice).noquote() << QStringLiteral("REQUEST_DEVICES");
    txCmd(BusEngineMessage::RequestDevices);
}

// Keeps a working connection and merely asks for the list again. When the link is down it first
// makes sure an engine runs, which can block for about a second while a new one starts up, and
// then connects.
void BusEngine::slotRefreshDevice(int)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("refresh device signal received");
    // Set before connecting, so that the user gets an answer to the refresh even if the result is
    // the same as last time.
    m_tellNextReach = true;
    if (linkState() == LinkDown) {
        launchBusEngine();
        connectToServer();
    } else {
        connectToServer(); // up already: tells where
    }
    txCmd(BusEngineMessage::RequestDevices);
}

void BusEngine::updateCurrentDevice(const QString &name)
{
    if (name == currentDevice())
        return;
    // The close comes first because its signal reports the disconnect under the current name,
    // which must still be the old one. It takes down the whole link; after the reconnect, the
    // device list brings the new name to the front and opens it.
    slotCloseDevice();
    setCurrentDevice(name);
}
