#pragma once

// A DoIP entity of the tests' own on loopback, for behaviours our simulated
// entity does not show: it announces itself, activates routing, answers
// diagnostic messages from a table (each answer as often as asked) and may
// check after routing activation that the tester is alive, closing the
// connection as ISO 13400-2 lets an entity do when no answer comes.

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

    // UDS answers by request.
    QHash<QByteArray, QByteArray> answers;
    int copies = 1;
    // Ask for an alive check after routing activation and close the
    // connection when no response comes within this time (0: never ask).
    int aliveCheckWaitMs = 0;

    // Payloads of the alive check responses received.
    QList<QByteArray> aliveResponses;
    int closedForSilence = 0;
    int connections = 0;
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

private:
    void announce()
    {
        while (m_udp.hasPendingDatagrams()) {
            const QNetworkDatagram request = m_udp.receiveDatagram();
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
            if (m_connection)
                m_connection->abort();
            m_connection = socket;
            m_buffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket == m_connection)
                    read(socket->readAll());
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
                QByteArray ack;
                ack.append(char(Address >> 8)).append(char(Address & 0xFF));
                ack.append(char(m_tester >> 8)).append(char(m_tester & 0xFF)).append(char(0x00));
                m_connection->write(DoIP::encode(DoIP::DiagnosticMessageAck, ack));
                if (!answers.contains(request))
                    continue;
                for (int i = 0; i < copies; ++i)
                    m_connection->write(DoIP::diagnosticMessage(Address, m_tester, answers.value(request)));
            }
        }
    }

    QUdpSocket m_udp;
    QTcpServer m_server;
    QTcpSocket *m_connection = nullptr;
    DoIP::StreamBuffer m_buffer;
    QTimer m_aliveTimer;
    quint16 m_tester = 0;
};
