#pragma once

// A DoIP entity of the tests' own on loopback, for behaviours our simulated
// entity does not show: it announces itself, activates routing, answers
// diagnostic messages from a table (each answer as often as asked), refuses
// some instead of acknowledging them or after it did, and may check after
// routing activation that the tester is alive, closing the connection as
// ISO 13400-2 lets an entity do when no answer comes. A
// hostile one forges an answer before the true one, which it holds back
// until released.

#include <diagnostics/doipmessage.h>

#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

class ScriptedDoIPEntity : public QObject
{
    Q_OBJECT

public:
    static const quint16 Address = 0x1001;

    enum class Forgery {
        None,
        OverUdp,     // a datagram from another socket to the tester's UDP port
        OtherTester, // on the connection, addressed to tester 0x0E99
        OtherEcu,    // on the connection, from ECU 0x2002
        WrongPattern // on the connection, a header whose inverse version is wrong
    };
    Forgery forgery = Forgery::None;
    QByteArray forgedAnswer;

    // UDS answers by request.
    QHash<QByteArray, QByteArray> answers;
    // Requests refused instead of acknowledged: a diagnostic message NACK
    // (its code, the quoted start of a request when set) or a generic NACK
    // (its code), as the entity addresses it unless a stranger's
    // addresses are given.
    struct Refusal
    {
        quint16 type = DoIP::DiagnosticMessageNack;
        quint8 code = 0;
        QByteArray quoted;
        quint16 source = Address;
        int target = -1; // -1: the tester's own address
    };
    QHash<QByteArray, Refusal> refusals;
    // Refusals written after a request's ACK and before its answer: the
    // entity refusing a request it acknowledged, or an earlier one, late.
    QHash<QByteArray, Refusal> refusalsAfterAck;
    // ACKs quote the start of the request (up to four bytes).
    bool ackQuotes = false;
    // The UDS bytes of every diagnostic message received, in order.
    QList<QByteArray> received;
    int copies = 1;
    // Ask for an alive check after routing activation and close the
    // connection when no response comes within this time (0: never ask).
    int aliveCheckWaitMs = 0;

    // Payloads of the alive check responses received.
    QList<QByteArray> aliveResponses;
    int closedForSilence = 0;
    int connections = 0;
    int closedByTester = 0;
    // Payloads of the generic NACKs the tester sent on the connection.
    QList<QByteArray> nacks;
    // Datagrams that came back to the stranger's socket.
    QList<QByteArray> strangerReceived;

    bool aliveCheckSettled() const { return !aliveResponses.isEmpty() || closedForSilence > 0; }

    bool start()
    {
        if (!m_udp.bind(QHostAddress::LocalHost, 0) || !m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        connect(&m_udp, &QUdpSocket::readyRead, this, &ScriptedDoIPEntity::announce);
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedDoIPEntity::accept);
        m_aliveTimer.setSingleShot(true);
        connect(&m_aliveTimer, &QTimer::timeout, this, [this] {
            ++closedForSilence;
            if (m_connection)
                m_connection->abort();
        });
        return true;
    }
    quint16 udpPort() const { return m_udp.localPort(); }
    quint16 tcpPort() const { return m_server.serverPort(); }

    // The true answer held back by a forgery goes out now.
    void releaseAnswer()
    {
        if (m_connection && !m_held.isEmpty())
            m_connection->write(m_held);
        m_held.clear();
    }
    // Sends bytes to the tester's UDP socket from a socket that is not the
    // entity's.
    void sendAsStranger(const QByteArray &datagram)
    {
        if (m_stranger.state() != QAbstractSocket::BoundState) {
            m_stranger.bind(QHostAddress::LocalHost, 0);
            connect(&m_stranger, &QUdpSocket::readyRead, this, [this] {
                while (m_stranger.hasPendingDatagrams())
                    strangerReceived << m_stranger.receiveDatagram().data();
            });
        }
        m_stranger.writeDatagram(datagram, m_testerUdpAddress, m_testerUdpPort);
    }

private:
    void announce()
    {
        while (m_udp.hasPendingDatagrams()) {
            const QNetworkDatagram request = m_udp.receiveDatagram();
            m_testerUdpAddress = request.senderAddress();
            m_testerUdpPort = quint16(request.senderPort());
            QByteArray payload("CORVANE-SCRIPTED1");
            payload.append(char(Address >> 8)).append(char(Address & 0xFF));
            payload += QByteArray::fromHex("02000000c0de02000000beef0000");
            m_udp.writeDatagram(DoIP::encode(DoIP::VehicleAnnouncement, payload), request.senderAddress(),
                                quint16(request.senderPort()));
        }
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            // The old one goes after the switch: its end is not the tester's.
            QTcpSocket *old = m_connection;
            m_connection = socket;
            if (old)
                old->abort();
            m_buffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket == m_connection)
                    read(socket->readAll());
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (socket == m_connection && closedForSilence == 0)
                    ++closedByTester;
            });
        }
    }

    void read(const QByteArray &bytes)
    {
        m_buffer.append(bytes);
        DoIP::Message message;
        while (m_buffer.next(message) == DoIP::StreamBuffer::Complete) {
            if (message.type == DoIP::RoutingActivationRequest && message.payload.size() >= 2) {
                m_tester = DoIP::readU16(message.payload, 0);
                QByteArray payload = message.payload.left(2);
                payload.append(char(Address >> 8)).append(char(Address & 0xFF));
                payload += QByteArray::fromHex("1000000000");
                m_connection->write(DoIP::encode(DoIP::RoutingActivationResponse, payload));
                if (aliveCheckWaitMs > 0) {
                    m_connection->write(DoIP::encode(DoIP::AliveCheckRequest));
                    m_aliveTimer.start(aliveCheckWaitMs);
                }
            } else if (message.type == DoIP::AliveCheckResponse) {
                aliveResponses.append(message.payload);
                m_aliveTimer.stop();
            } else if (message.type == DoIP::DiagnosticMessage && message.payload.size() > 4) {
                const QByteArray request = message.payload.mid(4);
                received.append(request);
                if (refusals.contains(request)) {
                    refuse(refusals.value(request));
                    continue;
                }
                QByteArray ack;
                ack.append(char(Address >> 8)).append(char(Address & 0xFF));
                ack.append(char(m_tester >> 8)).append(char(m_tester & 0xFF)).append(char(0x00));
                if (ackQuotes)
                    ack.append(request.left(4));
                m_connection->write(DoIP::encode(DoIP::DiagnosticMessageAck, ack));
                if (refusalsAfterAck.contains(request))
                    refuse(refusalsAfterAck.value(request));
                if (!answers.contains(request))
                    continue;
                if (forgery != Forgery::None) {
                    forge();
                    m_held = DoIP::diagnosticMessage(Address, m_tester, answers.value(request));
                    continue;
                }
                for (int i = 0; i < copies; ++i)
                    m_connection->write(DoIP::diagnosticMessage(Address, m_tester, answers.value(request)));
            } else if (message.type == DoIP::GenericNack) {
                nacks.append(message.payload);
            }
        }
    }

    void refuse(const Refusal &refusal)
    {
        QByteArray payload;
        if (refusal.type == DoIP::DiagnosticMessageNack) {
            const quint16 target = refusal.target < 0 ? m_tester : quint16(refusal.target);
            payload.append(char(refusal.source >> 8)).append(char(refusal.source & 0xFF));
            payload.append(char(target >> 8)).append(char(target & 0xFF));
        }
        payload.append(char(refusal.code));
        payload.append(refusal.quoted);
        m_connection->write(DoIP::encode(refusal.type, payload));
    }

    void forge()
    {
        switch (forgery) {
        case Forgery::OverUdp:
            sendAsStranger(DoIP::diagnosticMessage(Address, m_tester, forgedAnswer));
            break;
        case Forgery::OtherTester:
            m_connection->write(DoIP::diagnosticMessage(Address, 0x0E99, forgedAnswer));
            break;
        case Forgery::OtherEcu:
            m_connection->write(DoIP::diagnosticMessage(0x2002, m_tester, forgedAnswer));
            break;
        case Forgery::WrongPattern: {
            QByteArray bytes = DoIP::diagnosticMessage(Address, m_tester, forgedAnswer);
            bytes[1] = char(0xFC);
            m_connection->write(bytes);
            break;
        }
        case Forgery::None:
            break;
        }
    }

    QUdpSocket m_udp;
    QUdpSocket m_stranger;
    QHostAddress m_testerUdpAddress;
    quint16 m_testerUdpPort = 0;
    QByteArray m_held;
    QTcpServer m_server;
    QTcpSocket *m_connection = nullptr;
    DoIP::StreamBuffer m_buffer;
    QTimer m_aliveTimer;
    quint16 m_tester = 0;
};
