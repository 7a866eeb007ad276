#pragma once

// Budgets of processor time that the tests once asserted: a figure of one
// load in an optimised build on an idle machine. A benchmark shows the
// processor time its rounds took (the median round, "cpu ms"), the budget
// ("budget ms"), their ratio ("of budget", under 1 within it) and the load
// average: on a busy machine a round takes more processor time too (shared
// caches, lower clock), so a figure over budget there is no fault by itself.

#include "loadaverage.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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

// Times loading `text` from a file named `fileName` with a fresh `File`
// each round and reports it against the budget. The file is written once,
// outside the rounds, so only the load is measured; a round that loads what
// should be refused (or the reverse) stops the row, as its figure would
// then stand for another path through the reader.
template <typename File>
void loadTextWithinBudget(benchmark::State &state, const QString &fileName, const QByteArray &text, bool loads,
                          double budgetMs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            state.SkipWithError("the file could not be written");
            return;
        }
    }
    std::vector<double> rounds;
    for (auto _ : state) {
        const double start = processorMs();
        File file;
        if (file.load(path) != loads) {
            state.SkipWithError("the file was not loaded or refused as expected");
            return;
        }
        rounds.push_back(processorMs() - start);
    }
    state.counters["MB"] = double(text.size()) / 1e6;
    reportBudget(state, rounds, budgetMs);
}
