#pragma once

#include "devicecommandpeer.h"
#include "deviceprofile.h"
#include "flexraycycleclock.h"
#include "flexraytxbuffers.h"

#include <device/deviceframeunescaper.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>

class EngineSession;
class IsoTpBridge;
class QTimer;
class VirtualUpgrade;

struct FloodSettings
{
    int bus = 0;        // CAN 1 or CAN 2
    int rate = 0;       // frames a second; 0 = as fast as the connection takes them
    qint64 count = 0;   // frames per open; 0 = until closed
    int payload = 8;    // bytes of each frame
};

// One interface device played in software. Frames the host sends on a
// channel come back as transmitted frames and, on a wired channel, as
// received frames of the partner channel; device and channel commands are
// answered by its command peer, and the periodic messages stored there are
// sent on their channels; a small scenario adds cyclic traffic on every bus;
// a flood fills one CAN channel for benchmarks.
class VirtualDevice : public QObject
{
    Q_OBJECT

public:
    VirtualDevice(const QString &name, int connId, QObject *parent = nullptr);

    QString name() const { return m_name; }
    int connId() const { return m_connId; }
    EngineSession *owner() const { return m_owner; }

    void setWired(bool wired) { m_wired = wired; }
    void setDemo(bool demo) { m_demo = demo; }
    void setFlood(const FloodSettings &flood) { m_flood = flood; m_floodOn = true; }
    void setProfile(const DeviceProfile &profile);
    const DeviceProfile &profile() const { return m_profile; }

    void open(EngineSession *owner);
    void close();

    // The payload of a data message from the host: escaped device frames.
    void receiveEscaped(const QByteArray &bytes);
    // One unescaped device frame as the host sent it.
    void handleHostFrame(const QByteArray &pdu);

    quint16 timeStamp() const { return quint16((m_clock.elapsed() + m_clockStartMs) & 0xFFFF); }
    // The same clock in microseconds, unwrapped.
    qint64 clockMicroseconds() const { return m_clock.nsecsElapsed() / 1000 + qint64(m_clockStartMs) * 1000; }
    // Where the 16-bit device counter starts (a restarted engine's counter
    // starts low again; a test can make the old one stand high).
    void setClockStart(quint16 ms) { m_clockStartMs = ms; }

    // The program's side of the link stops taking this device's frames for
    // ms, as a program that is held up does, then takes what waited catchUp
    // times as fast as it came (0: all at once) until it has caught up.
    void holdFrames(qint64 ms, double catchUp);

    // The version text the default device reports: the program reads the
    // device family from its first word and the version from after its last ':'.
    static QString versionText();

private slots:
    void onDemoTick();
    void onFloodTick();
    void onFlexRayCycle();
    void releaseHeldFrames();

private:
    struct PeriodicSlot
    {
        QTimer *timer = nullptr;
        QByteArray frame;     // as the host would send it
        QByteArray signature; // what the running timer was started for
        int periodMs = 0;
    };

    // Bus traffic, held back while holdFrames says.
    void deliver(const QByteArray &pdu);
    // Command and upgrade replies, which a test's hold-up leaves alone so
    // that the link keeps its device open.
    void sendNow(const QByteArray &pdu);
    // A command reply, held back as long as the profile says.
    void deliverReply(const QByteArray &pdu);
    void logCommand(const QByteArray &pdu);
    // A frame sent on a channel, by the host or by the device itself.
    void transmit(const QByteArray &pdu);
    void transmitLin(quint8 kind, quint8 pid, const QByteArray &data, quint16 ts);
    void transmitFlexRay(const QByteArray &body, int cycle, quint16 ts);
    // The cluster's cycle since the engine started (its number is this
    // modulo 64).
    qint64 currentFlexRayCycle() const;
    // A time on the cycle clock as the device's 16-bit stamp.
    quint16 cycleTimeStamp(qint64 cycleClockMs) const;
    void startFlexRayCycles();
    void floodBatch(qint64 frames);
    void schedulePeriodic();
    void stopPeriodic();
    void onPeriodicTimeout(int slot);

    QString m_name;
    int m_connId;
    EngineSession *m_owner = nullptr;
    DeviceFrameUnescaper m_unescaper;
    DeviceCommandPeer m_commands;
    IsoTpBridge *m_isoTp;
    QVector<PeriodicSlot> m_periodic;
    DeviceProfile m_profile;
    VirtualUpgrade *m_upgrade;
    QElapsedTimer m_clock;
    quint16 m_clockStartMs = 0;
    bool m_wired = true;
    bool m_demo = true;
    QTimer *m_demoTimer;
    quint32 m_demoTicks = 0;

    bool m_floodOn = false;
    FloodSettings m_flood;
    QTimer *m_floodTimer;
    QElapsedTimer m_floodClock;
    qint64 m_floodSent = 0;
    QByteArray m_floodTemplate;

    // Frames held back by holdFrames: when each was made, on m_holdClock.
    struct HeldFrame
    {
        qint64 madeMs;
        QByteArray pdu;
    };
    bool m_holding = false;
    QVector<HeldFrame> m_held;
    int m_heldNext = 0;
    QElapsedTimer m_holdClock;
    qint64 m_holdMs = 0;
    double m_catchUp = 0;
    QTimer *m_releaseTimer;

    // FlexRay transmit buffers, sent cycle by cycle while any is written.
    FlexRayTxBuffers m_txBuffers;
    QTimer *m_cycleTimer;
    QElapsedTimer m_cycleClock;
    FlexRayCycleClock m_cycles;
};

// Device frames as the device reports them (header, body, status, time
// stamp), built from frames as the host sends them.
namespace DeviceFrames {

enum Direction { Received, Transmitted };

// CAN and CAN FD: [header][id bytes][data] → [header'][id bytes][data][status][ts].
QByteArray canFrame(quint8 kind, Direction direction, const QByteArray &idAndData, quint16 ts);
// LIN: [header][pid][data] → [header'][pid][data][checksum][status][ts];
// the short form with the enhanced checksum and a good status.
QByteArray linFrame(quint8 kind, Direction direction, quint8 pid, const QByteArray &data,
                    quint16 ts);
QByteArray linFrame(quint8 kind, Direction direction, quint8 pid, const QByteArray &data,
                    quint8 checksum, quint8 status, quint16 ts);
// A header sent that no slave answered: no data, the slave-not-responding
// status.
QByteArray linUnansweredHeader(quint8 kind, quint8 pid, quint16 ts);
// FlexRay as received: [E0|flags][bits|slot hi][slot lo][channel][cycle][0][data][status][ts].
QByteArray flexRayFrame(Direction direction, quint8 frameBits, quint16 slotId, quint8 channel,
                        quint8 cycle, const QByteArray &data, quint16 ts);

} // namespace DeviceFrames
