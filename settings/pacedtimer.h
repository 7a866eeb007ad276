#pragma once

#include <QObject>

#include <functional>

class QTimer;

// The end of one period on a monotonic clock, for a wake-up to ask whether
// it came in time and how much is left when it came early.
class PeriodDeadline
{
public:
    void start(qint64 nowNs, qint64 periodNs) { m_dueNs = nowNs + periodNs; }
    bool isDue(qint64 nowNs) const { return nowNs >= m_dueNs; }
    // The whole milliseconds still to wait at nowNs, rounded up: a wait of
    // that long never ends before the period; 0 once due.
    int remainingMs(qint64 nowNs) const;

private:
    qint64 m_dueNs = 0;
};

// A timer for a period that a user or a protocol names, which never times
// out before that period has passed. A QTimer may fire early (a coarse one
// by up to 5 % of its interval, a precise one by what the system's timer
// rounds away), so every wake-up reads a monotonic clock and, when it came
// early, waits for the rest. A repeating one measures each period from the
// timeout before it: no two timeouts stand closer than the period. A wake
// that comes late is not made up for by an early one.
class PacedTimer : public QObject
{
    Q_OBJECT

public:
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit PacedTimer(QObject *parent = nullptr);

    // The steady clock of the system, unless a test gives its own.
    void setClock(Clock clock);
    static qint64 monotonicNs();

    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const { return m_active; }

public slots:
    // (Re)starts the period from now.
    void start();
    void stop();

signals:
    void timeout();

private:
    void onWake();
    void waitRest(qint64 nowNs);

    QTimer *m_wake;
    Clock m_clock;
    PeriodDeadline m_deadline;
    int m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
};
