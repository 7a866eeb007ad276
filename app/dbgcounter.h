#pragma once

#include <QObject>

class QTimer;

// Three tick counters for ad-hoc profiling, printed once a second.
class DBGCounter : public QObject
{
    Q_OBJECT

public:
    static constexpr int CounterCount = 3;
    // Passed as increment, counts as 1.
    static constexpr int DefaultIncrement = 0xFFFF;

    explicit DBGCounter(QObject *parent = nullptr);

    // Adds increment to counter index (0, 1 or 2 for I1, I2, I3) and returns
    // the increment applied; an unknown index adds nothing and returns 0.
    int addTick(int index, int increment = DefaultIncrement);
    int counter(int index) const;

public slots:
    void dumpTickInfo();

private:
    QTimer *m_timer = nullptr;
    int m_counters[CounterCount] = {0, 0, 0};
};
