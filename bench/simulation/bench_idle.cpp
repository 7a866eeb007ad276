// An idle program sleeps: the main window with a project holding every kind
// of simulated item (CAN node, generator, replay node and panel on CAN 1,
// LIN node and schedule table on LIN 1, FlexRay node on FlexRay 1) and the
// measurement stopped uses under 2 % of one core. The process's CPU time is
// read over 10 s of the program's own event loop; run under a display
// (xvfb-run) for the real look, offscreen otherwise.

#include "qtbenchmain.h"
#include "floodingengine.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/iproject.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleProgram(benchmark::State &state)
{
    const int measureMs = int(state.range(0));
    double percent = 0;
    int items = 0;
    // Our engine, without traffic: the program finds its device, as a user's
    // does, and the engine's own CPU time is not the program's.
    QProcess engine;
    const quint16 port = startIdleEngine(engine);
    if (port == 0) {
        state.SkipWithError("corvane-busengine did not start");
        return;
    }
    const LinkSettings settings(port, true);
    for (auto _ : state) {
        MainWindow window{QString()};
        window.show();
        const struct
        {
            int bus;
            ItemType type;
        } wanted[] = {
            {BusCan1, CanNodeItem},   {BusCan1, CanGeneratorItem},  {BusCan1, ReplayItem},
            {BusCan1, PanelItem},     {BusLin1, LinNodeItem},       {BusLin1, ScheduleTableItem},
            {BusFlexRay1, FlexRayNodeItem},
        };
        items = 0;
        for (const auto &w : wanted) {
            SimulationWindow *simulation = window.simulationWindows().value(w.bus);
            if (simulation && simulation->view()->newItem(w.type, QString()))
                ++items;
        }
        window.project()->setRunState(IProject::Stopped);
        // Let the items settle (threads started, first events taken in).
        runEventLoopFor(1000);
        QElapsedTimer clock;
        clock.start();
        const double before = processCpuSeconds();
        runEventLoopFor(measureMs);
        const double used = processCpuSeconds() - before;
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        percent = 100.0 * used / elapsed;
    }
    engine.terminate();
    engine.waitForFinished(10000);
    state.counters["cpu_percent_of_one_core"] = percent;
    state.counters["items"] = items;
    if (items != 7)
        state.SkipWithError("not every kind of item was made");
}

} // namespace

BENCHMARK(BM_IdleProgram)
    ->ArgNames({"ms"})
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
