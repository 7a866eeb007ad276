#pragma once

#include <QtGlobal>

#include <ctime>

// A load that takes more processor time than this has hung or run away:
// many times what the work takes on any machine, however busy. How fast
// the work goes is the benchmarks' concern; a test that bounded it tighter
// would fail at random on a loaded machine.
constexpr qint64 kRunawayProcessorMs = 60000;

// Measures like QElapsedTimer, but the processor time the whole process
// used (every thread, user and system): what a guard against a runaway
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
