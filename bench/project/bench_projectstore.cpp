// Opening a project builds the whole tree from the file. A large project
// (many simulation blocks, each with its messages and signals) has some
// 100,000 keys and must open well under a second; every node reading the
// whole file for its children would make this quadratic.
//
// The worst files a user can be given, as the tests make them, with the
// budget they stand for (processor time of one load, optimised build, idle
// machine): 5 million short keys are refused within 5 s, and a file of all
// the entries and all the text the bounds allow loads within 20 s. The
// bounds stand well above the largest real project (BM_LargestRealProject),
// which every save must stay within.
#include "budget.h"
#include "projectentries.h"

#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How far `step` raises the peak resident size, in MB: run in a child
// process, whose peak starts at its size when forked (resetting the peak
// through /proc does not work everywhere). Negative when it cannot be
// measured.
template <typename Step>
double peakGrowthMB(Step step)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        // Memory the parent freed stays resident until handed back: the
        // step would reuse it without growing.
        malloc_trim(0);
        const qint64 before = statusKiB("VmRSS:");
        step();
        const qint64 growth = statusKiB("VmHWM:") - before;
        [[maybe_unused]] const ssize_t written = write(channel[1], &growth, sizeof growth);
        _exit(0);
    }
    close(channel[1]);
    qint64 growth = -1024;
    if (pid < 0 || read(channel[0], &growth, sizeof growth) != ssize_t(sizeof growth))
        growth = -1024;
    close(channel[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return double(growth) / 1024;
}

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
    reportBudget(state, rounds, loads ? 20000 : 5000);
    state.counters["load peak MB"] = peakGrowthMB([&path] { ProjectStore store(path); });
}

// The largest projects in real use, as the node blocks write them: several
// nodes on every bus, each sending every message of a large database.
struct RealNodes
{
    int interfaceNumber; // 1-based, as in the section names
    int nodes;
    int messages;
    bool flexRay;
};
const RealNodes kLargestRealProject[] = {
    {1, 4, 5000, false}, // CAN 1: four nodes of a 5,000-message database
    {2, 4, 5000, false}, // CAN 2
    {3, 4, 60, false},   // LIN 1: four nodes of a full LDF's frames
    {4, 4, 60, false},   // LIN 2
    {5, 4, 2000, true},  // FlexRay: four nodes of 2,000 frames
};

void fillLargestRealProject(ProjectStore &store)
{
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Largest"));
    int blockNumber = 0;
    for (const RealNodes &bus : kLargestRealProject) {
        ProjectStoreNode *simulation =
            root->child(QStringLiteral("Simulations"))->child(QStringLiteral("Simulation%1").arg(bus.interfaceNumber));
        for (int n = 0; n < bus.nodes; ++n) {
            ++blockNumber;
            const QString blockKey = QStringLiteral("XCanNodeBlock%1_%2").arg(bus.interfaceNumber).arg(blockNumber, 4, 10, QLatin1Char('0'));
            simulation->child(blockKey)->setValue(QStringLiteral("2"));
            ProjectStoreNode *block = root->child(blockKey);
            for (int m = 1; m <= bus.messages; ++m) {
                ProjectStoreNode *entry = block->child(QStringLiteral("%1%2_%3_msg%4")
                                                           .arg(bus.flexRay ? QStringLiteral("IGBFR") : QStringLiteral("IGB"))
                                                           .arg(bus.interfaceNumber)
                                                           .arg(blockNumber, 4, 10, QLatin1Char('0'))
                                                           .arg(m, 4, 10, QLatin1Char('0')));
                const int length = bus.flexRay ? 32 : 8;
                entry->child(QStringLiteral("id"))->setValue(QString::number(0x100 + m, 16));
                entry->child(QStringLiteral("channel"))->setValue(QString::number(bus.interfaceNumber - 1));
                entry->child(QStringLiteral("dlen"))->setValue(QString::number(length));
                entry->child(QStringLiteral("en"))->setValue(QStringLiteral("1"));
                entry->child(QStringLiteral("cycletime"))->setValue(QStringLiteral("100"));
                entry->child(QStringLiteral("delay"))->setValue(QStringLiteral("0"));
                entry->child(QStringLiteral("data"))->setValue(QString(length * 2, QLatin1Char('0')));
                entry->child(QStringLiteral("fd"))->setValue(QStringLiteral("0"));
                entry->child(QStringLiteral("isDb"))->setValue(QStringLiteral("1"));
                entry->child(QStringLiteral("comment"))->setValue(QString());
                if (bus.flexRay) {
                    entry->child(QStringLiteral("frFlags"))->setValue(QStringLiteral("0"));
                    entry->child(QStringLiteral("frOffset"))->setValue(QStringLiteral("0"));
                    entry->child(QStringLiteral("frRepetition"))->setValue(QStringLiteral("1"));
                    entry->child(QStringLiteral("frChannel"))->setValue(QStringLiteral("1"));
                    entry->child(QStringLiteral("frTxMode"))->setValue(QStringLiteral("0"));
                }
            }
        }
    }
}

// Saving and opening the largest real project: its entries and text (what
// the reader's limits count), the processor time of a save and of a load,
// and how far a load raises the peak resident size.
void BM_LargestRealProject(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.pelm"));
    std::vector<double> saves;
    std::vector<double> loads;
    for (auto _ : state) {
        {
            ProjectStore store{QString()};
            fillLargestRealProject(store);
            const double start = processorMs();
            if (!store.save(&path)) {
                state.SkipWithError(qPrintable(store.errorString()));
                return;
            }
            saves.push_back(processorMs() - start);
        }
        const double start = processorMs();
        ProjectStore store(path);
        if (!store.errorString().isEmpty()) {
            state.SkipWithError(qPrintable(store.errorString()));
            return;
        }
        loads.push_back(processorMs() - start);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    state.counters["entries"] = text.count('\n') - text.count("\n\n");
    state.counters["file MB"] = double(text.size()) / (1 << 20);
    std::sort(saves.begin(), saves.end());
    state.counters["save cpu ms"] = saves[saves.size() / 2];
    reportBudget(state, loads, 5000);
    state.counters["load peak MB"] = peakGrowthMB([&path] { ProjectStore store(path); });
}

// Whether leaving the largest real project would lose something: a walk of
// the whole tree, done before the question, never on an edit.
void BM_LargestRealProjectUnsavedCheck(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.pelm"));
    {
        ProjectStore store{QString()};
        fillLargestRealProject(store);
        if (!store.save(&path)) {
            state.SkipWithError(qPrintable(store.errorString()));
            return;
        }
    }
    ProjectStore store(path);
    std::vector<double> checks;
    for (auto _ : state) {
        const double start = processorMs();
        benchmark::DoNotOptimize(store.hasUnsavedChanges());
        checks.push_back(processorMs() - start);
    }
    std::sort(checks.begin(), checks.end());
    state.counters["check cpu ms"] = checks[checks.size() / 2];
}

} // namespace

BENCHMARK(BM_LargestRealProjectUnsavedCheck)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargestRealProject)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadProject100kKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstProjectFile)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
