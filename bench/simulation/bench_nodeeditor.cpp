// Our engine floods CAN 1 with a message that the channel's database knows,
// so every frame goes to the root blocks, a trace window's model and
// through the routing by node name, which asks every frame of every view
// whether it is simulated and whether it is paused. The argument is the
// number of real-channel items added to every view: with 20 of them the
// flood must take no more than 10 % longer than without.
#include "qtbenchmain.h"
#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include "floodingengine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

namespace {

// The flood's identifier 0x123, sent by Gateway and read by Body.
const char kFloodDbc[] =
    "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Gateway Body\n\n"
    "BO_ 291 Flood: 8 Gateway\n"
    " SG_ Speed : 0|16@1+ (1,0) [0|65535] \"\" Body\n"
    " SG_ Count : 16|8@1+ (1,0) [0|255] \"\" Body\n\n";

void BM_FloodWithItems(benchmark::State &state)
{
    const qint64 frames = 300000;
    const int items = int(state.range(0));
    QTemporaryDir folder;
    const QString dbc = folder.filePath(QStringLiteral("flood.dbc"));
    {
        QFile file(dbc);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no database file");
            return;
        }
        file.write(kFloodDbc);
    }
    for (auto _ : state) {
        QProcess engine;
        const quint16 port = startFloodingEngine(engine, frames);
        if (port == 0) {
            state.SkipWithError("corvane-busengine did not start");
            return;
        }
        const LinkSettings settings(port, true);
        DataBaseManager::instance()->loadDbc(dbc, BusCan1);

        std::atomic<qint64> delivered{0};
        QElapsedTimer clock;
        {
            MainWindow window{QString()};
            for (SimulationWindow *simulation : window.simulationWindows()) {
                for (int i = 0; i < items; ++i)
                    simulation->view()->newItem(RealItem, QStringLiteral("Node_%1").arg(i));
            }
            XBlock *root = window.simulationWindows().value(BusCan1)->view()->rootBlock();
            auto *trace = qobject_cast<TraceWindow *>(root->frame()->createWindow(0, QString()));
            QObject::connect(root, &XBlock::recvFrame, root,
                             [&](const FrameDataWrapper &) { delivered.fetch_add(1, std::memory_order_relaxed); },
                             Qt::DirectConnection);
            window.project()->setRunState(IProject::Running);
            QElapsedTimer limit;
            limit.start();
            bool started = false;
            while ((delivered.load() < frames
                    || trace->traceModel()->frameInfos().value(0x123).count < frames)
                   && limit.elapsed() < 120000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                if (!started && delivered.load() > 0) {
                    clock.start();
                    started = true;
                }
            }
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            if (delivered.load() < frames)
                state.SkipWithError("flood did not arrive");
        }
        DataBaseManager::instance()->unloadDbc(BusCan1);
        engine.terminate();
        engine.waitForFinished(10000);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

} // namespace

BENCHMARK(BM_FloodWithItems)->ArgName("items")->Arg(0)->Arg(20)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
