#pragma once

#include "doipacknowledgements.h"
#include "doipmessage.h"
#include "udstplayerbase.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTimer>

class QTcpSocket;
class QUdpSocket;

// The transport over Ethernet: finds the DoIP entity with a vehicle
// identification request over UDP, connects to the entity that announced
// itself over TCP, activates routing, and exchanges diagnostic messages whose
// user data are the UDS bytes.
class DoIPClient : public UDSTPLayerBase
{
    Q_OBJECT

public:
    // How long a request waits for an entity to become ready before it is
    // dropped (the UDS client then reports its timeout). Below the client's
    // response wait, so a dropped request never outlives its caller.
    static const int ReadyTimeoutMs = 2500;
    static const int IdentificationIntervalMs = 1000;

    DoIPClient(Project *project, int channel, QObject *parent = nullptr);
    ~DoIPClient() override;

    void setSourceAddress(quint16 address) { m_sourceAddress = address; }
    quint16 sourceAddress() const { return m_sourceAddress; }
    void setTargetAddress(quint16 address) { m_targetAddress = address; }
    quint16 targetAddress() const { return m_targetAddress; }
    int networkInterfaceIndex() const { return m_networkInterfaceIndex; }
    QList<QHostAddress> hostAddresses() const { return m_hostAddresses; }
    void refreshHostAddresses();
    void setNetworkInterface(int index);

    // Where identification requests go and which ports are used: the
    // broadcast address and port 13400 unless a test places an entity on
    // loopback with ports of its own.
    void setIdentificationTarget(const QHostAddress &address, quint16 port);
    void setLocalAddress(const QHostAddress &address, quint16 udpPort);
    void setTcpPort(quint16 port) { m_tcpPort = port; }

    QByteArray vin() const { return m_vin; }
    QByteArray logicalAddress() const { return m_logicalAddress; }
    QByteArray eid() const { return m_eid; }
    QByteArray gid() const { return m_gid; }

    bool isRoutingActive() const { return m_routingActive; }
    bool isTcpConnected() const { return m_tcpConnected; }
    bool isAnnounced() const { return m_announced; }
    bool isReady() const { return m_routingActive && m_tcpConnected && m_announced; }

    // Every request handed to send() is told as sent once its diagnostic
    // message is written to the connection and flushed, or as not sent with
    // the reason (no entity ready in time, the connection closed or lost
    // before it went out).
    bool confirmsSend() const override { return true; }

    // Bytes received on the TCP connection; a message cut across reads is
    // completed from the connection's buffer, several in one read are all
    // handled. Diagnostic messages and their NACKs count only after routing
    // activation, from the ECU asked (the target address) to this tester
    // (the source address); anything else is reported as unexpected. A
    // diagnostic message NACK or a generic NACK ends the request in flight
    // as not passed on, with the entity's code, unless it quotes another
    // request or the entity acknowledged the request in flight before: then
    // it is shown as refusing no request in flight.
    void parseReceivedData(const QByteArray &bytes);

public slots:
    void sendRawData(const QByteArray &bytes) override;
    void send(int id, const QByteArray &request) override;
    void sendRoutingActivationRequest();
    void sendVehicleIdentificationRequest();
    void closeConnection();
    void tcpConnected();
    void tcpDisConnected();
    void readPendingUDPDatagrams();
    void readPendingTCPDatagrams();

signals:
    void sigGotUdpAnnounceMents();
    void sigEntityIsReady(bool ready);
    void sigDeviceIsReady();

private:
    void openUdpSocket();
    void openTcpSocket();
    void closeUdpSocket();
    // Gracefully: what is written goes out before the connection ends.
    void closeTcpSocket(bool graceful = false);
    void connectTcp();
    void clearReadiness();
    void handleUdpMessage(const DoIP::Message &message, const QHostAddress &sender);
    void handleTcpMessage(const DoIP::Message &message);
    void logGenericNack(const QByteArray &payload);
    // The entity took a diagnostic message to pass it on.
    void handleDiagnosticAck(const QByteArray &payload);
    // The entity refused a diagnostic message: the request in flight was
    // not passed on to the ECU, whether an answer was asked for or not.
    void handleDiagnosticNack(const QByteArray &payload);
    QString addressRefusal(const QString &kind, const QByteArray &payload) const;
    bool takesAcknowledgement(quint16 type, const QByteArray &payload);
    // Ends the request in flight as not sent, unless the refusal belongs to
    // an earlier request (see DoIPAcknowledgements).
    void reportRefusal(const QByteArray &quoted, const QString &reason);
    void indicate(int type, quint32 id, const QByteArray &data, const QString &note);
    // Shown in the diagnostic trace as unexpected; never taken as an answer.
    void reportUnexpected(quint32 id, const QByteArray &data, const QString &note);
    void reportUnexpected(const DoIP::Message &message, const QString &note);
    // A stream that cannot be trusted any more: the connection goes (after
    // a generic NACK for a wrong header pattern) and readiness with it.
    void dropTcpConnection(bool nackPattern);
    void handleAnnouncement(const QByteArray &payload);
    void handleRoutingResponse(const QByteArray &payload);
    void handleDiagnosticMessage(const QByteArray &payload);
    // Sends now when ready, else keeps the bytes until routing is active or
    // the ready timeout drops them.
    void sendWhenReady(bool raw, const QByteArray &bytes);
    void flushPending();
    // Requests not sent (still queued, or written but not yet flushed) are
    // told as not sent, for the reason given.
    void dropPending(const QString &reason);
    void failUnflushed(const QString &reason);
    // Writes a message; a request's message (request set) is told as sent
    // once the socket has flushed it.
    void writeTcp(const QByteArray &message, bool request = false);
    void confirmFlushed();
    void reportSendStatus(bool sent, const QString &reason = QString());

    QTcpSocket *m_tcpSocket = nullptr;
    QUdpSocket *m_udpSocket = nullptr;
    bool m_routingActive = false;
    bool m_tcpConnected = false;
    bool m_announced = false;
    bool m_roundTaken = false; // an announcement of this identification round was accepted
    int m_networkInterfaceIndex = -1;
    QList<QHostAddress> m_hostAddresses;
    QHostAddress m_localAddress;
    quint16 m_localUdpPort = DoIP::DefaultPort;
    QHostAddress m_identificationAddress = QHostAddress::Broadcast;
    quint16 m_identificationPort = DoIP::DefaultPort;
    quint16 m_tcpPort = DoIP::DefaultPort;
    quint16 m_sourceAddress = DoIP::DefaultTesterAddress;
    quint16 m_targetAddress = 0;
    QHostAddress m_remoteAddress;
    bool m_resetSockets = true;
    QByteArray m_vin;
    QByteArray m_logicalAddress;
    QByteArray m_eid;
    QByteArray m_gid;
    QTimer m_identificationTimer;
    QTimer m_readyTimer;
    struct Pending
    {
        bool raw = false;  // bytes go out unchanged; else UDS bytes of a diagnostic message
        QByteArray bytes;
    };
    QByteArray frame(const Pending &pending) const;
    QList<Pending> m_pending;
    // Requests written to the socket whose bytes it has not flushed yet.
    int m_unflushed = 0;
    DoIP::StreamBuffer m_tcpBuffer;
    DoIPAcknowledgements m_acknowledgements;
};
