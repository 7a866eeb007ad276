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

    // Names at the even positions of "name,other,name,other,..."; a last
    // name without its partner is dropped.
    static QStringList parseDeviceList(const QString &text);
    // A mere reordering is no change.
    static bool deviceListChanged(const QStringList &oldList, const QStringList &newList);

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
    void sendConnectToDevice(const QString &device);

    QTcpSocket *m_socket = nullptr;
    int m_connId = -1;
    QString m_serverHost;
    BusEngineMessageCutter m_cutter;
    QStringList m_deviceList;
    QTimer *m_timer = nullptr;
    // A refused open is asked again from here, not at once.
    QTimer *m_retryTimer = nullptr;
    bool m_loopDebugOn = false;
    bool m_autoConnect = true;
};
