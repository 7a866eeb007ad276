/*
 * Adds up ticks in three slots and logs the totals from a repeating timer that starts with the
 * object, so the output needs a running event loop in its thread.
 */
#include "dbgcounter.h"

#include <QDebug>
#include <QTimer>

DBGCounter::DBGCounter(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &DBGCounter::dumpTickInfo);
    m_timer->start();
}

int DBGCounter::addTick(int index, int increment)
{
    if (index < 0 || index >= CounterCount)
        return 0;
    // 0xFFFF is therefore not available as a real increment: it adds 1, while 0xFFFE adds 65534.
    if (increment == DefaultIncrement)
        increment = 1;
    // The counters are never reset; let a long run wrap instead of
    // overflowing a signed number.
    m_counters[index] = int(quint32(m_counters[index]) + quint32(increment));
    return increment;
}

int DBGCounter::counter(int index) const
{
    return index >= 0 && index < CounterCount ? m_counters[index] : 0;
}

void DBGCounter::dumpTickInfo()
{
    qInfo().noquote() << tr("counter I1 %1, I2 %2, I3 %3")
                             .arg(m_counters[0])
                             .arg(m_counters[1])
                             .arg(m_counters[2]);
}
