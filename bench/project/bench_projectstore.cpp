// Opening a project builds the whole tree from the file. A large project
// (many simulation blocks, each with its messages and signals) has some
// 100,000 keys and must open well under a second; every node reading the
// whole file for its children would make this quadratic.
//
// The worst files a user can be given, as the tests make them, with the
// budget they stand for (processor time of one load, optimised build, idle
// machine): 5 million short keys are refused, and a file of all the
// entries and all the text the bounds allow loads, each within 5 s.
#include "budget.h"
#include "projectentries.h"

#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 100 blocks under 5 simulations, each with 100 messages of 9 signals:
// 5 + 100 + 100 * 100 + 100 * 100 * 9 = 100,105 keys.
constexpr int keyCount = 100105;
QString writeLargeProject(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("large.pelm"));
    QSettings file(path, QSettings::IniFormat);
    for (int sim = 1; sim <= 5; ++sim) {
        const QString simulation = QStringLiteral("Simulation%1").arg(sim);
        file.setValue(QStringLiteral("Simulations/") + simulation, QString());
        for (int b = 0; b < 20; ++b) {
            const QString block = QStringLiteral("Blk%1_%2").arg(sim).arg(b);
            file.setValue(simulation + QLatin1Char('/') + block, QStringLiteral("2"));
            for (int m = 0; m < 100; ++m) {
                const QString message = QStringLiteral("%1_m%2").arg(block).arg(m);
                file.setValue(block + QLatin1Char('/') + message, QStringLiteral("0x%1").arg(m, 3, 16));
                for (int s = 0; s < 9; ++s) {
                    file.setValue(message + QStringLiteral("/sig%1").arg(s),
                                  QStringLiteral("start=%1, length=8, value=%2").arg(s * 8).arg(m * s));
                }
            }
        }
    }
    file.sync();
    return path;
}

int countNodes(const ProjectStoreNode *node)
{
    int count = 1;
    for (const ProjectStoreNode *child : node->children())
        count += countNodes(child);
    return count;
}

void BM_LoadProject100kKeys(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeLargeProject(dir);
    {
        // The root, the depth-1 node "Simulations" and one node per key.
        const ProjectStore check(path);
        if (countNodes(check.root()) != 2 + keyCount) {
            state.SkipWithError("the project did not load whole");
            return;
        }
    }
    for (auto _ : state) {
        ProjectStore store(path);
        benchmark::DoNotOptimize(store.root());
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
}

// kind 0: 5 million short keys (refused); 1: as many entries as allowed,
// together holding as much text as allowed (loads).
void BM_WorstProjectFile(benchmark::State &state)
{
    using Limits = ProjectFileReader;
    const bool loads = state.range(0) == 1;
    QByteArray text = "[IProject]\nname=Bench\n[S]\n";
    if (loads) {
        const int count = Limits::MaxEntries - 10;
        text += numberedEntries(count, QByteArray((Limits::MaxTextBytes - 64) / count - 16, 'v'));
    } else {
        text += numberedEntries(5000000);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("worst.pelm"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            state.SkipWithError("the file could not be written");
            return;
        }
    }
    text = QByteArray();
    std::vector<double> rounds;
    for (auto _ : state) {
        const double start = processorMs();
        ProjectStore store(path);
        if (store.hasFile() != loads) {
            state.SkipWithError("the file was not loaded or refused as the bounds say");
            return;
        }
        rounds.push_back(processorMs() - start);
    }
    state.SetLabel(loads ? "all the entries and all the text: loads" : "5 million short keys: refused");
    reportBudget(state, rounds, 5000);
}

} // namespace

BENCHMARK(BM_LoadProject100kKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstProjectFile)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
