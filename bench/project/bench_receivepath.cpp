// The whole receive path as a user has it: our engine floods CAN 1 with a
// message of the benchmark database (8 decoded signals), the link cuts and
// classifies, the project queues, the dispatcher decodes and routes to the
// root block, and the block's trace window (its view shown, offscreen)
// takes the frames in at its ticks. Saturated buses deliver about 150,000
// frames a second in all; the path must carry 300,000 with its memory flat.
#include "benchdbc.h"
#include "floodingengine.h"

#include <app/mainwindow.h>
#include <app/settingsmanager.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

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

qint64 framesCounted(const TraceModel *model)
{
    qint64 total = 0;
    for (const FrameInfo &info : model->frameInfos())
        total += info.count;
    return total;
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
            QElapsedTimer limit;
            limit.start();
            bool started = false;
            double settled = 0;
            qint64 counted = 0;
            while (counted < frames && limit.elapsed() < 120000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                counted = framesCounted(model);
                backlog = qMax(backlog, dispatcher->queuedFrames());
                if (!started && counted > 0) {
                    clock.start();
                    started = true;
                }
                // Memory after the trace has filled its rows, against the end.
                if (settled == 0 && counted > frames / 5)
                    settled = residentMegabytes();
            }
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

} // namespace

BENCHMARK(BM_FloodToTraceWindow)
    ->ArgNames({"frames", "rate"})
    ->Args({3000000, 300000})
    ->Args({3000000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in a running program, which logs from INFO on.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*.debug=false\ncorvane.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
