#pragma once

#include <QtGlobal>

#include <ctime>

// Measures like QElapsedTimer, but the processor time the whole process
// used (every thread, user and system): what a bound on a load's cost
// checks, whatever else keeps the machine busy meanwhile.
class ProcessorTimer
{
public:
    void start() { m_started = now(); }
    qint64 elapsed() const { return now() - m_started; }

private:
    static qint64 now()
    {
        timespec used{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
    }

    qint64 m_started = now();
};
