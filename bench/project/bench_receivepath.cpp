// The whole receive path as a user has it: our engine floods CAN 1 with a
// message of the benchmark database (8 decoded signals), the link cuts and
// classifies, the project queues, the dispatcher decodes and routes to the
// root block, and the block's trace window (its view shown, offscreen)
// takes the frames in at its ticks. Saturated buses deliver about 150,000
// frames a second in all; the path must carry 300,000 with its memory flat.
#include "qtbenchmain.h"
#include "benchdbc.h"
#include "floodingengine.h"
#include "threewindows.h"

#include <app/mainwindow.h>
#include <settings/settingsmanager.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <project/projectstore.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <functional>

#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace {

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// The most memory the program held since resetPeakResident, in MB; 0 where
// the kernel does not tell.
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// CPU seconds the calling thread has used.
double ownThreadCpuSeconds()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// CPU seconds of the program's thread of that name; 0 when there is none.
double namedThreadCpuSeconds(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // The fields after the name in parentheses; user and system time
        // are the 12th and 13th of them, in clock ticks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

qint64 framesCounted(const TraceModel *model)
{
    qint64 total = 0;
    for (const FrameInfo &info : model->frameInfos())
        total += info.count;
    return total;
}

// Turns the event loop until the trace has counted `frames` or `limitMs`
// have passed, noting the dispatcher's largest backlog. `clock` starts with
// the first frame counted; `progress` sees each count. Returns the count.
qint64 waitForTrace(const TraceModel *model, const XFrameDispatcher *dispatcher, qint64 frames,
                    qint64 limitMs, QElapsedTimer &clock, int &backlog,
                    const std::function<void(qint64)> &progress = {})
{
    QElapsedTimer limit;
    limit.start();
    bool started = false;
    qint64 counted = 0;
    while (counted < frames && limit.elapsed() < limitMs) {
        // Sleeps until something is due, as the program's own event loop
        // does (the trace's tick comes every 250 ms at the latest): a
        // spinning wait would take the CPU that the threads under test need.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        counted = framesCounted(model);
        backlog = qMax(backlog, dispatcher->queuedFrames());
        if (!started && counted > 0) {
            clock.start();
            started = true;
        }
        if (progress)
            progress(counted);
    }
    return counted;
}

void BM_FloodToTraceWindow(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    const int rate = int(state.range(1)); // frames a second, 0 as fast as the engine can
    BenchDbc::Loaded database;
    if (!database.ok()) {
        state.SkipWithError("generated DBC did not load");
        return;
    }
    double growth = 0;
    int backlog = 0;
    for (auto _ : state) {
        QProcess engine;
        const quint16 port = startFloodingEngine(engine, frames, rate);
        if (port == 0) {
            state.SkipWithError("corvane-busengine did not start");
            return;
        }
        const LinkSettings settings(port, true);
        QElapsedTimer clock;
        {
            MainWindow window{QString()};
            window.project()->setRunState(IProject::Running);
            XBlock *root = window.simulationWindows().value(BusCan1)->view()->rootBlock();
            auto *trace = qobject_cast<TraceWindow *>(
                root->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
            if (!trace) {
                state.SkipWithError("no trace window");
                return;
            }
            const TraceModel *model = trace->traceModel();
            const XFrameDispatcher *dispatcher = window.project()->dispatcher();
            double settled = 0;
            const qint64 counted = waitForTrace(model, dispatcher, frames, 120000, clock, backlog,
                                                [&settled, frames](qint64 sofar) {
                // Memory after the trace has filled its rows, against the end.
                if (settled == 0 && sofar > frames / 5)
                    settled = residentMegabytes();
            });
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            growth = residentMegabytes() - settled;
            if (counted < frames)
                state.SkipWithError("flood did not arrive");
        }
        engine.terminate();
        engine.waitForFinished(10000);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["rss_growth_MB_last_80pct"] = growth;
    state.counters["dispatcher_backlog_max"] = backlog;
}

// The program as a user runs it: a trace (a million-row limit), a data
// window listing the flooded message's eight signals and a graphic window
// plotting two of them. Run under a display (xvfb-run) for the real look;
// at each rate the path keeps up when it delivers at that rate with a small
// backlog; the backlog never exceeds its bound (the link waits instead). The resident memory is read once the trace holds its million rows.
void BM_FloodToThreeWindows(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    const int rate = int(state.range(1));
    BenchDbc::Loaded database;
    double resident = 0;
    double peak = 0;
    int backlog = 0;
    int rows = 0;
    qint64 linkWaits = 0;
    double guiCpu = 0;
    double dispatcherCpu = 0;
    for (auto _ : state) {
        // Each rate starts from a program without the heap an earlier run
        // left behind, so the memory read at the end is this run's.
        malloc_trim(0);
        resetPeakResident();
        QProcess engine;
        const quint16 port = startFloodingEngine(engine, frames, rate);
        if (port == 0) {
            state.SkipWithError("corvane-busengine did not start");
            return;
        }
        const LinkSettings settings(port, true);
        QElapsedTimer clock;
        {
            MainWindow window{QString()};
            window.show();
            window.project()->projectStore()->root()->child(QStringLiteral("Global"))
                ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("1000000"));
            window.project()->setRunState(IProject::Running);
            XBlock *root = window.simulationWindows().value(BusCan1)->view()->rootBlock();
            auto *trace = qobject_cast<TraceWindow *>(openThreeWindows(root));
            if (!trace) {
                state.SkipWithError("windows did not open");
                return;
            }
            const TraceModel *model = trace->traceModel();
            const XFrameDispatcher *dispatcher = window.project()->dispatcher();
            const double guiStart = ownThreadCpuSeconds();
            const double dispatcherStart = namedThreadCpuSeconds("FrameDispatcher");
            const qint64 counted = waitForTrace(model, dispatcher, frames, 300000, clock, backlog);
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            guiCpu = ownThreadCpuSeconds() - guiStart;
            dispatcherCpu = namedThreadCpuSeconds("FrameDispatcher") - dispatcherStart;
            // Let the last tick make the rows.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 600)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            rows = model->rowCount();
            resident = residentMegabytes();
            peak = peakResidentMegabytes();
            linkWaits = dispatcher->linkWaits();
            if (counted < frames)
                state.SkipWithError("flood did not arrive");
        }
        engine.terminate();
        engine.waitForFinished(10000);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["dispatcher_backlog_max"] = backlog;
    state.counters["trace_rows"] = rows;
    state.counters["rss_MB_at_end"] = resident;
    // The most the program held during the run, while the windows ran
    // behind included.
    state.counters["rss_MB_peak"] = peak;
    // Times the link found the backlog full and waited: the program did not
    // keep up at this rate (and said so in its status bar).
    state.counters["link_waits"] = double(linkWaits);
    // What each frame cost the two threads it passes, whatever else runs on
    // the machine: the GUI thread (the three windows) and the dispatcher.
    state.counters["gui_cpu_us_per_frame"] = guiCpu * 1e6 / double(frames);
    state.counters["dispatcher_cpu_us_per_frame"] = dispatcherCpu * 1e6 / double(frames);
}

} // namespace

BENCHMARK(BM_FloodToThreeWindows)
    ->ArgNames({"frames", "rate"})
    ->Args({1200000, 200000})
    ->Args({1200000, 300000})
    ->Args({1200000, 400000})
    ->Args({1200000, 500000})
    ->Args({1200000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FloodToTraceWindow)
    ->ArgNames({"frames", "rate"})
    ->Args({3000000, 300000})
    ->Args({3000000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
