// The whole receive path: our engine floods CAN 1, the link cuts and
// classifies, the project queues, the dispatcher decodes and routes to the
// root block. Saturated buses deliver under 100,000 frames a second in all;
// the path must carry at least twice that.
#include <app/mainwindow.h>
#include <app/settingsmanager.h>
#include <project/iproject.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include "floodingengine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>

namespace {


void BM_FloodToRootBlock(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    for (auto _ : state) {
        QProcess engine;
        const quint16 port = startFloodingEngine(engine, frames);
        if (port == 0) {
            state.SkipWithError("corvane-busengine did not start");
            return;
        }
        const LinkSettings settings(port, true);

        std::atomic<qint64> delivered{0};
        QElapsedTimer clock;
        {
            MainWindow window{QString()};
            window.project()->setRunState(IProject::Running);
            XBlock *root = window.simulationWindows().value(BusCan1)->view()->rootBlock();
            QObject::connect(root, &XBlock::recvFrame, root,
                             [&](const FrameDataWrapper &) { delivered.fetch_add(1, std::memory_order_relaxed); },
                             Qt::DirectConnection);
            QElapsedTimer limit;
            limit.start();
            bool started = false;
            while (delivered.load() < frames && limit.elapsed() < 120000) {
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
        engine.terminate();
        engine.waitForFinished(10000);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

} // namespace

BENCHMARK(BM_FloodToRootBlock)->Arg(300000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
