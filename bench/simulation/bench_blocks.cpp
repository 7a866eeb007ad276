// Blocks on the receive path. A flood from our engine reaches the root block
// of CAN 1, which logs it to BLF, and a real ECU block, which logs it too:
// saturated buses deliver under 100,000 frames a second in all, the path
// must carry at least twice that. And deliverFrame itself allocates nothing.
#include "qtbenchmain.h"
#include <app/mainwindow.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include "floodingengine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> allocations{0};

// The flooded message (0x123) sent by the node "Ecu", so that the
// dispatcher routes it to that real block as well.
const char kDbc[] = "VERSION \"1.0\"\n\nNS_ :\n\nBS_:\n\nBU_: Ecu Tester\n\n"
                    "BO_ 291 Flood: 8 Ecu\n"
                    " SG_ Counter : 0|32@1+ (1,0) [0|4294967295] \"\" Tester\n"
                    " SG_ Spare : 32|32@1+ (1,0) [0|4294967295] \"\" Tester\n";

QString writeProject(const QTemporaryDir &dir)
{
    const QString dbc = dir.filePath(QStringLiteral("flood.dbc"));
    QFile file(dbc);
    if (!file.open(QIODevice::WriteOnly) || file.write(kDbc) < 0)
        return QString();
    file.close();
    const QString path = dir.filePath(QStringLiteral("flood.pelm"));
    ProjectStore store{QString()};
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Flood"));
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    for (const QString &name : busNames().mid(0, 6))
        interfaces->child(name)->setValue(QStringLiteral("1"));
    interfaces->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))->setValue(dbc);
    return store.save(&path) ? path : QString();
}

XBlock *blockNamed(SimulationView *view, const QString &name)
{
    for (XBlock *block : view->blocks()) {
        if (block->kind() == XBlock::RealBlock && block->name() == name)
            return block;
    }
    return nullptr;
}

void BM_FloodToLoggingRootAndRealBlock(benchmark::State &state)
{
    const qint64 frames = state.range(0);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString project = writeProject(dir);
        QProcess engine;
        const quint16 port = project.isEmpty() ? 0 : startFloodingEngine(engine, frames);
        if (port == 0) {
            state.SkipWithError("corvane-busengine did not start");
            return;
        }
        const LinkSettings settings(port, true);

        std::atomic<qint64> atRoot{0};
        std::atomic<qint64> atReal{0};
        QElapsedTimer clock;
        {
            MainWindow window{project};
            window.project()->setRunState(IProject::Running);
            SimulationView *view = window.simulationWindows().value(BusCan1)->view();
            view->newItem(RealItem, QStringLiteral("Ecu"));
            XBlock *root = view->rootBlock();
            XBlock *real = blockNamed(view, QStringLiteral("Ecu"));
            if (!real || !root->logger() || !real->logger()
                || !root->logger()->open(dir.filePath(QStringLiteral("root.blf")), 0, 0)
                || !real->logger()->open(dir.filePath(QStringLiteral("ecu.blf")), 0, 0)) {
                state.SkipWithError("blocks could not log");
                return;
            }
            root->setLogging(true);
            real->setLogging(true);
            QObject::connect(root, &XBlock::recvFrame, root,
                             [&](const FrameDataWrapper &) { atRoot.fetch_add(1, std::memory_order_relaxed); },
                             Qt::DirectConnection);
            QObject::connect(real, &XBlock::recvFrame, real,
                             [&](const FrameDataWrapper &) { atReal.fetch_add(1, std::memory_order_relaxed); },
                             Qt::DirectConnection);
            QElapsedTimer limit;
            limit.start();
            bool started = false;
            while ((atRoot.load() < frames || atReal.load() < frames) && limit.elapsed() < 120000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                if (!started && atRoot.load() > 0) {
                    clock.start();
                    started = true;
                }
            }
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            root->logger()->close();
            real->logger()->close();
            if (atRoot.load() < frames || atReal.load() < frames)
                state.SkipWithError("flood did not arrive at both blocks");
        }
        state.counters["rootBlf"] = double(QFileInfo(dir.filePath(QStringLiteral("root.blf"))).size());
        engine.terminate();
        engine.waitForFinished(10000);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// One decoded frame handed to a root block whose windows are not open:
// the flag store and the signal emission, counted in allocations a frame.
void BM_DeliverFrame(benchmark::State &state)
{
    IProject project(nullptr, QString());
    SimulationView view(&project, BusCan1);
    XBlock *root = view.rootBlock();
    FrameDataWrapper wrapper{FrameDataPtr::create(QByteArray(8, '\0'))};
    const long long before = allocations.load();
    for (auto _ : state)
        root->deliverFrame(&wrapper, int(state.iterations() & 1));
    state.counters["allocsPerFrame"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

BENCHMARK(BM_FloodToLoggingRootAndRealBlock)->Arg(300000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverFrame);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
