#pragma once

#include "ecu/simulatedecu.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A DoIP entity in front of the simulated ECU: answers vehicle
// identification requests on UDP with an announcement sent to the
// requester, and on TCP answers routing activation, acknowledges each
// diagnostic message and sends the ECU's answers as diagnostic messages.
// Its framing is written apart from the tester's on purpose, so each checks
// the other.
class DoIPEntity : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The entity's own address: the TCP server listens there and
        // announcements leave from it.
        QHostAddress address = QHostAddress::LocalHost;
        // Where identification requests are heard; AnyIPv4 hears broadcasts.
        // Null: the entity's own address.
        QHostAddress udpAddress;
        quint16 udpPort = 13400;   // 0: any free port
        quint16 tcpPort = 13400;   // 0: any free port
        QByteArray vin = "CORVANESIM0000001";
        quint16 logicalAddress = 0x1001;
        QByteArray eid = QByteArray::fromHex("02000000c0de");
        QByteArray gid = QByteArray::fromHex("02000000beef");
        quint8 routingResponseCode = 0x10;
        int writeChunk = 0;        // > 0: every write cut into pieces of this size
        int closeAfterMessages = 0;// > 0: close a connection after this many diagnostic messages
    };

    explicit DoIPEntity(const Options &options, QObject *parent = nullptr);
    ~DoIPEntity() override;

    // False with the reason when a socket could not be bound.
    bool start(QString *error = nullptr);
    void stop();
    quint16 udpPort() const;
    quint16 tcpPort() const;
    const Options &options() const { return m_options; }
    SimulatedEcu &ecu() { return m_ecu; }
    int diagnosticMessages() const { return m_diagnosticMessages; }
    int identificationRequests() const { return m_identificationRequests; }

    static QByteArray message(quint16 type, const QByteArray &payload);

signals:
    void sigDiagnosticMessage(QByteArray uds);
    // One line for each identification request, connection, routing
    // activation and diagnostic message: what a test outside the process
    // can watch.
    void sigEvent(QString line);

private:
    struct Connection
    {
        QByteArray buffer;
        int messages = 0;
        quint16 tester = 0;
    };

    void readDatagrams(QUdpSocket *socket);
    void acceptConnections();
    void readConnection(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Connection &connection, quint16 type, const QByteArray &payload);
    void write(QTcpSocket *socket, const QByteArray &bytes);
    QByteArray announcement() const;

    Options m_options;
    SimulatedEcu m_ecu;
    QElapsedTimer m_clock;
    QUdpSocket *m_udp = nullptr;
    QUdpSocket *m_udpOwn = nullptr; // answers leave from the entity's own address
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;
    int m_diagnosticMessages = 0;
    int m_identificationRequests = 0;
};
