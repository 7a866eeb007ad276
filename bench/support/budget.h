#pragma once

// Budgets of processor time that the tests once asserted: a figure of one
// load in an optimised build on an idle machine. A benchmark shows the
// processor time its rounds took (the median round, "cpu ms"), the budget
// ("budget ms"), their ratio ("of budget", under 1 within it) and the load
// average: on a busy machine a round takes more processor time too (shared
// caches, lower clock), so a figure over budget there is no fault by itself.

#include "loadaverage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

// Processor time of the whole process (every thread), in milliseconds.
inline double processorMs()
{
    timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

inline void reportBudget(benchmark::State &state, std::vector<double> roundsMs, double budgetMs)
{
    if (roundsMs.empty())
        return;
    std::sort(roundsMs.begin(), roundsMs.end());
    const double median = roundsMs[roundsMs.size() / 2];
    state.counters["cpu ms"] = median;
    state.counters["budget ms"] = budgetMs;
    state.counters["of budget"] = median / budgetMs;
    state.counters["load avg"] = loadAverage();
}
