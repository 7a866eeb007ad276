// The FlexRay test generator with its full built-in table (forty backbone
// frames, most of them every 5 ms cycle) feeding the receive path as the
// program runs it: generator thread with its precise 1 ms timer, the
// project's raw-frame input, the dispatcher and the FlexRay root block's
// trace window. Reports the packets a second that reach the trace and the
// dispatcher's largest backlog; the tick alone is measured too, with the
// table and with the 196 entries of a full list.
#include "qtbenchmain.h"
#include <app/mainwindow.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xsimulator.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

namespace {

qint64 framesCounted(const TraceModel *model)
{
    qint64 total = 0;
    for (const FrameInfo &info : model->frameInfos())
        total += info.count;
    return total;
}

void BM_GeneratorToFlexRayTrace(benchmark::State &state)
{
    const qint64 runMs = state.range(0);
    int backlog = 0;
    double perSecond = 0;
    for (auto _ : state) {
        MainWindow window{QString()};
        window.project()->setRunState(IProject::Running);
        XBlock *root = window.simulationWindows().value(BusFlexRay1)->view()->rootBlock();
        auto *trace = qobject_cast<TraceWindow *>(
            root->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
        if (!trace) {
            state.SkipWithError("no trace window");
            return;
        }
        const TraceModel *model = trace->traceModel();
        const XFrameDispatcher *dispatcher = window.project()->dispatcher();

        QThread thread;
        auto *generator = new XSimulator(window.project());
        generator->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, generator, &XSimulator::run);
        QObject::connect(&thread, &QThread::finished, generator, &QObject::deleteLater);
        thread.start(QThread::HighPriority);
        QMetaObject::invokeMethod(generator, "configureFrEntries", Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(generator, "startTxFrFrames", Qt::BlockingQueuedConnection);

        // Counted from the first packet the trace shows, for runMs.
        QElapsedTimer clock;
        qint64 first = -1;
        qint64 counted = 0;
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < runMs + 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            counted = framesCounted(model);
            backlog = qMax(backlog, dispatcher->queuedFrames());
            if (first < 0 && counted > 0) {
                first = counted;
                clock.start();
            }
            if (first >= 0 && clock.elapsed() >= runMs)
                break;
        }
        thread.quit();
        thread.wait();
        if (first < 0) {
            state.SkipWithError("no packet reached the trace");
            return;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        perSecond = double(counted - first) / seconds;
    }
    state.counters["packets_per_s"] = perSecond;
    state.counters["dispatcher_backlog_max"] = backlog;
}

// One tick: a fresh payload and the countdown of every entry; the packets go
// nowhere (no target), so this is the generator's own cost.
void BM_Tick(benchmark::State &state)
{
    XSimulator generator(nullptr);
    const int entries = int(state.range(0));
    while (generator.entries().size() < entries)
        generator.configureFrEntries();
    qint64 ticks = 0;
    for (auto _ : state) {
        generator.tick();
        ++ticks;
    }
    state.SetItemsProcessed(ticks);
    state.counters["entries"] = generator.entries().size();
}

} // namespace

BENCHMARK(BM_GeneratorToFlexRayTrace)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick)->Arg(40)->Arg(196);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QStringLiteral("*.debug=false"));
}
