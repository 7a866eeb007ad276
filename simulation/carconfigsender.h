#pragma once

#include <settings/pacedtimer.h>

#include <QObject>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class Project;
class XFrameData;

// The names of the vehicle network's FIBEX database that carry the car
// configuration: the sending node, its two configuration frames and their
// signals, each list in the order block number (byte 1), parameter bytes
// 2 to 8, update bit.
namespace CarConfigNames {
QString nodeName();
QString cfgFrameName();
QStringList cfgSignals();
QString extCfgFrameName();
QStringList extCfgSignals();
} // namespace CarConfigNames

// The cyclic part of the car configuration window, without the window: each
// 200 ms tick writes the next block of seven parameters into each of the two
// configuration frames and places both in the device's transmit buffers.
// Goes with its project: once the project is destroyed the timer is stopped
// and nothing is sent.
class CarConfigSender : public QObject
{
    Q_OBJECT

public:
    enum { BlockCount = 72, ParamsPerBlock = 7, ExtFirstParam = BlockCount * ParamsPerBlock };
    enum { SendInterval = 200 }; // ms

    // The block each frame sends next, 1 to 72. The program keeps one pair
    // for its whole run, so a stop and a new start (also in another
    // project) go on where the sending stopped.
    struct Counters
    {
        int cfg = 1;
        int ext = 1;
    };
    static Counters *programCounters();

    // The chosen value of a parameter by number; none: every parameter 0.
    using ValueSource = std::function<quint32(quint32)>;

    explicit CarConfigSender(Project *project, Counters *counters = programCounters(),
                             QObject *parent = nullptr);
    ~CarConfigSender() override;

    void setValueSource(ValueSource source) { m_values = std::move(source); }
    Project *project() const { return m_project; }

    // The start button: starts the timer, or stops it. At the stop a frame
    // that another item still sends is placed again disabled; one that
    // nothing else sends gives its buffer back, which a disabled entry
    // would keep from every later frame while carrying nothing on the bus.
    // Returns whether it now runs.
    bool toggle();
    bool isRunning() const { return m_running; }
    PacedTimer *timer() const { return m_timer; }

    // One tick: block values into both frames, both placed, counters on.
    void sendCarConfig();
    // The nine values of a block: its number, the seven parameters' low
    // bytes, the update bit.
    QList<double> blockValues(int block, quint32 firstParam) const;

    // Writes the values into the frame's signals (shared frame of the
    // FIBEX database) and places it enabled. False when lists differ in
    // length or the database, node or frame is missing.
    bool updateFrMsgSignal(const QString &frameName, const QStringList &signalNames,
                           const QList<double> &values);
    // Places the frame again, disabled: the device keeps the entry.
    bool disableCarConfig(const QString &frameName);

    const Counters &counters() const { return *m_counters; }

    // What the sending's part is named in the device's placings, for the
    // user.
    static QString placingName();

private:
    void projectGone();
    // The sending holds its frames while it runs, so that another item
    // that lets go of them leaves them on the bus; this lets go of them.
    void letGoOfFrames();

    QPointer<Project> m_project;
    Counters *const m_counters;
    ValueSource m_values;
    // Never before its period: no block goes out sooner than 200 ms after
    // the one before.
    PacedTimer *m_timer = nullptr;
    bool m_running = false;
    // The frames the sending holds while it runs: kept alive until it lets
    // go of them, since a hold is known by the record's address.
    QList<QSharedPointer<XFrameData>> m_held;
};
