#pragma once

#include <device/busenginemessage.h>
#include <device/hal.h>

#include <QStringList>

class QTcpSocket;
class QTimer;

// The device link to the bus engine, the companion program that owns the
// device and serves it over TCP. It registers, asks for the device list,
// opens a device and then carries device frames both ways in length-prefixed
// messages. With "autoConnect" on, a 500 ms timer keeps the link up by itself.
class BusEngine : public HAL
{
    Q_OBJECT

public:
    BusEngine(Project *project, const QString &serverHost);
    ~BusEngine() override;

    QString serverHost() const { return m_serverHost; }
    int connId() const { return m_connId; }
    QStringList deviceList() const { return m_deviceList; }

    // "serverPort" of the bus engine's own "config_hx.ini" (8000 when the
    // file or the key is missing or holds no valid port).
    static quint16 configuredServerPort();
    // The port the link connects to: "remoteServerPort" of the application
    // settings, or configuredServerPort() while that is 0 (or no port).
    static quint16 serverPort();

    // Names at the even positions of "name,other,name,other,..."; a last
    // name without its partner is dropped.
    static QStringList parseDeviceList(const QString &text);
    // A mere reordering is no change.
    static bool deviceListChanged(const QStringList &oldList, const QStringList &newList);

    // What the user is told about the engine at address ("host:port"):
    // found, or not answering there, with what to do; engineRuns tells
    // whether an engine process runs on this machine at all, enginePorts the
    // loopback ports where engines of this machine listen, as far as they
    // can be seen (those of another user cannot).
    static QString reachText(bool reached, const QString &address, bool engineRuns,
                             const QList<quint16> &enginePorts = QList<quint16>());

    // How long the engine may take to acknowledge the registration, to answer
    // a device-list request, or to finish a message it has started. The
    // engine runs on this machine and answers in milliseconds; an engine that
    // stays silent this long is hung, and the link drops the connection and
    // lets the timer reconnect.
    static constexpr int DefaultReplyTimeoutMs = 5000;
    int replyTimeout() const;
    void setReplyTimeout(int ms);

public slots:
    void slotOpenDevice(const QString &tryDev) override;
    void slotCloseDevice() override;
    void slotRefreshDevice(int argu) override;
    void slotRefreshDevice() override;
    void updateCurrentDevice(const QString &name) override;

private slots:
    void readData();
    void handleSockedDisconnected();
    void onTimerTick();
    void retryOpen();
    void onAnswerTimeout();
    void onMessageTimeout();

protected:
    void writeRawBytes(const QByteArray &escaped) override;

private:
    void connectToServer();
    void closeDevice();
    // Closes the connection on a stream that is out of step; the timer
    // reconnects.
    void dropConnection(const QString &reason);
    void txCmd(quint8 code, const QByteArray &payload = QByteArray(), bool logIt = true);
    void txData(quint8 code, const QByteArray &bytes);
    void rxCmd(const QByteArray &message);
    void handleDeviceList(const QString &text);
    void handleDeviceReply(int connId);
    void sendConnectToDevice(const QString &device);
    void expectAnswer(quint8 code);
    void answerArrived(quint8 code);
    // Tells serverReach when the answer or the address differs from the
    // last one told, or when a refresh asked for it.
    void tellReach(bool reached, const QString &address);

    QTcpSocket *m_socket = nullptr;
    int m_connId = -1;
    QString m_serverHost;
    BusEngineMessageCutter m_cutter;
    QStringList m_deviceList;
    QTimer *m_timer = nullptr;
    // A refused open is asked again from here, not at once.
    QTimer *m_retryTimer = nullptr;
    // Runs while the registration or a device-list request waits for its
    // answer; it is not restarted by the periodic requests, so a silent
    // engine cannot keep it from expiring.
    QTimer *m_answerTimer = nullptr;
    bool m_awaitRegistration = false;
    bool m_awaitDeviceList = false;
    // Opens sent on this connection and not answered yet: a device reply
    // counts only while one waits, so a stray one cannot take the open
    // device's connection id away.
    int m_opensAwaited = 0;
    // Runs from the first byte of a message until its last; restarted with
    // each whole message, so a steady stream of data never trips it.
    QTimer *m_messageTimer = nullptr;
    // What serverReach told last; a refresh tells its result whatever it is.
    bool m_reachTold = false;
    bool m_lastReached = false;
    QString m_lastAddress;
    bool m_tellNextReach = false;
    bool m_loopDebugOn = false;
    bool m_autoConnect = true;
};
