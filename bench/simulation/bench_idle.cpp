// An idle program sleeps: the main window with a project holding every kind
// of simulated item (CAN node, generator, replay node and panel on CAN 1,
// LIN node and schedule table on LIN 1, FlexRay node on FlexRay 1) and the
// measurement stopped uses under 2 % of one core. The process's CPU time is
// read over 10 s of the program's own event loop; run under a display
// (xvfb-run) for the real look, offscreen otherwise. One run gives the replay
// node a log, as a configured one has: its reader has read ahead and waits.

#include "qtbenchmain.h"
#include "floodingengine.h"
#include "canbinlog.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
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

// A database whose node "Engine" sends 40 cyclic messages of 10, 20, 50
// and 100 ms, so that the CAN node has messages coming due all the time.
QString cyclicNodeDbc(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("idle.dbc"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n";
    QByteArray cycles;
    const int periods[] = {10, 20, 50, 100};
    for (int m = 0; m < 40; ++m) {
        const int id = 0x100 + m;
        text += QStringLiteral("BO_ %1 Msg%1: 8 Engine\n SG_ S%1 : 0|16@1+ (1,0) [0|65535] \"\" Vector__XXX\n\n")
                    .arg(id).toLatin1();
        cycles += QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ %1 %2;\n").arg(id).arg(periods[m % 4]).toLatin1();
    }
    text += "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 0;\n" + cycles;
    return file.write(text) == text.size() ? path : QString();
}

void BM_IdleProgram(benchmark::State &state)
{
    const int measureMs = int(state.range(0));
    const bool withDbc = state.range(1) != 0;
    const bool withLog = state.range(2) != 0;
    double percent = 0;
    int items = 0;
    int nodeMessages = 0;
    QTemporaryDir dir;
    const QString dbc = withDbc ? cyclicNodeDbc(dir) : QString();
    if (withDbc && dbc.isEmpty()) {
        state.SkipWithError("the database could not be written");
        return;
    }
    // Longer than the reader reads ahead.
    const QString log = dir.filePath(QStringLiteral("idle.bin"));
    if (withLog)
        writeCanBinLog(log, 100000, [](int i) { return quint32(0x100 + i % 40); },
                       [](int i) { return QString::number(i / 10.0, 'f', 3); });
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
        if (withDbc)
            DataBaseManager::instance()->loadDbc(dbc, BusCan1);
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
            const QString name = withDbc && w.type == CanNodeItem ? QStringLiteral("Engine") : QString();
            XBlock *block = simulation ? simulation->view()->newItem(w.type, name) : nullptr;
            if (!block)
                continue;
            ++items;
            if (w.type == CanNodeItem)
                nodeMessages = block->messages()->size();
            if (w.type == ReplayItem && withLog)
                emit static_cast<SimulationReplayFrame *>(block->frame())->newReplayFile(log, nullptr, 1);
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
    state.counters["node_messages"] = nodeMessages;
    if (items != 7)
        state.SkipWithError("not every kind of item was made");
}

} // namespace

BENCHMARK(BM_IdleProgram)
    ->ArgNames({"ms", "dbc", "log"})
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 1, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
