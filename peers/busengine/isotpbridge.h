#pragma once

#include <ecu/isotpendpoint.h>
#include <ecu/simulatedecu.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class DeviceCommandPeer;
class QTimer;

// The device's ISO 15765-2 engine and the simulated ECU behind it, one pair
// per CAN channel. A request frame the host sends (header 0xC0 / 0xC8, of a
// class in the device's protocol set) is segmented on its channel with the
// ISO-TP options the host wrote, answered with a send status, and the ECU's
// reassembled reply goes back as an ISO-TP frame. Every CAN frame of an
// exchange is also reported as channel traffic, and the ECU hears classic
// CAN frames the host sends on its channel directly.
class IsoTpBridge : public QObject
{
    Q_OBJECT

public:
    using Deliver = std::function<void(const QByteArray &pdu)>;
    // The device's clock in microseconds, the one its 16-bit millisecond
    // time stamps count: frames are paced and stamped on it alike.
    using Clock = std::function<qint64()>;

    // A fault of the device's send statuses, for tests: the status of a
    // request whose UDS bytes start with prefix comes delayMs late (later
    // statuses wait behind it, as the device reports in order); with fail
    // the request never reaches the bus and its status tells it failed.
    struct LateStatus
    {
        QByteArray prefix;
        int delayMs = 0;
        bool fail = false;
        // "prefix-hex:ms" or "prefix-hex:ms:fail"; false when it is not.
        bool parse(const QString &text);
    };
    // The engine's command line sets them once, before any device is made.
    static void setLateStatuses(const QList<LateStatus> &faults);

    IsoTpBridge(const DeviceCommandPeer *commands, Deliver deliver, Clock deviceClock,
                QObject *parent = nullptr);
    ~IsoTpBridge() override;

    // Every device or channel command the host sends, before the command
    // peer stores it: the padding values are kept here.
    void observeCommand(const QByteArray &pdu);
    // True when the frame is an ISO-TP request frame and was taken here.
    bool handleHostFrame(const QByteArray &pdu);
    // A classic CAN frame the host sent (bus header kind, then identifier
    // bytes and data as the host sends them).
    void hostCanFrame(quint8 kind, const QByteArray &idAndData);
    // Drops exchanges in progress (the device was closed); the ECUs keep
    // their state, as an ECU does when a tester disconnects.
    void reset();

private:
    struct Options;
    struct Channel;
    struct BusFrame
    {
        int channel = 0;
        quint32 id = 0;
        QByteArray data;
        bool fromDevice = false;
        bool shown = false; // already reported as channel traffic
        qint64 at = 0;      // device microseconds when it left
    };

    Options options(int channel) const;
    void putOnBus(int channel, quint32 id, const QByteArray &data, bool fromDevice,
                  bool shown = false);
    // Sends a send status of the channel after delayMs, never before one
    // reported ahead of it.
    void reportStatus(Channel &channel, quint8 status, int delayMs);
    void releaseDueStatuses(Channel &channel);
    void drain();
    void pumpEcuReplies(Channel &channel);
    void schedule();
    void onTimer();
    // The ECUs' own clock (milliseconds, never set back).
    qint64 ecuNow() const { return m_clock.elapsed(); }
    // Starts a step of the endpoints: what they send in it leaves, and is
    // stamped, at this time.
    qint64 beginTick();
    static quint16 stampOf(qint64 deviceMicroseconds);

    const DeviceCommandPeer *m_commands;
    Deliver m_deliver;
    Clock m_deviceClock;
    qint64 m_tick = 0;
    QList<std::shared_ptr<Channel>> m_channels;
    QList<BusFrame> m_bus;
    bool m_draining = false;
    QTimer *m_timer;
    QElapsedTimer m_clock;
};
