/*
 * Declares the server that listens for clients and the session that serves one of them. Sessions
 * are children of the server and own their sockets, while the devices are only borrowed: they must
 * outlive every session, whose destructor still asks each device for its owner.
 */
#pragma once

#include <device/busenginemessage.h>

#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class VirtualDevice;

// One client connection: cuts its messages, answers them and carries device
// frames to and from the devices it opened.
class EngineSession : public QObject
{
    Q_OBJECT

public:
    EngineSession(QTcpSocket *socket, const QList<VirtualDevice *> &devices, QObject *parent);
    ~EngineSession() override;

    void sendFrame(int connId, const QByteArray &pdu);
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const;

signals:
    // Passes on the socket's bytesWritten, so a sender that held back because of bytesToWrite
    // knows when to look again.
    void writable();
    void finished(EngineSession *session);

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    void handleMessage(const QByteArray &message);
    void openDevice(const QString &name);
    void reply(quint8 code, const QByteArray &payload = QByteArray());
    void drop(const QString &reason);
    void releaseDevices();

    QTcpSocket *m_socket;
    QList<VirtualDevice *> m_devices;
    BusEngineMessageCutter m_cutter;
    QString m_clientHost;
    // Set once and never cleared: it stops reading and writing and keeps finished to a single
    // emission.
    bool m_closing = false;
};

class EngineServer : public QObject
{
    Q_OBJECT

public:
    explicit EngineServer(const QList<VirtualDevice *> &devices, QObject *parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free port.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private slots:
    void onNewConnection();

private:
    QTcpServer *m_server;
    QList<VirtualDevice *> m_devices;
};
