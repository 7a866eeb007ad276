// The dispatcher from raw device frame to the record delivered to the
// windows of the root blocks: time line, decoding of every signal of the
// frame's DBC message, routing to the channel's and the mixed-bus root
// block and to the nodes, and the hand-over of the batches to the GUI
// thread. The busiest realistic set-up is about 150,000 frames a second; the
// dispatcher must do 1,000,000 with the database and 3,000,000 without.
#include "qtbenchmain.h"
#include "benchdbc.h"
#include "floodingengine.h"
#include "threewindows.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QtEndian>

#include <QApplication>
#include <QLoggingCategory>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

// Heap allocations counted while the receive path runs: every allocation of
// the program passes malloc, calloc or realloc (operator new and Qt's
// containers included), which stand here in front of the C library's own.
// Only the thread that switched counting on counts, so the engine link's
// and the windows' threads do not add to the figure.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);

namespace {

thread_local bool countAllocations = false;
std::atomic<qint64> allocationsCounted{0};

void countOne()
{
    if (countAllocations)
        allocationsCounted.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations made by this thread while it lives.
class AllocationCount
{
public:
    AllocationCount() : m_before(allocationsCounted.load()) { countAllocations = true; }
    ~AllocationCount() { countAllocations = false; }
    qint64 counted() const { return allocationsCounted.load() - m_before; }

private:
    qint64 m_before;
};

} // namespace

extern "C" void *malloc(size_t size) noexcept
{
    countOne();
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) noexcept
{
    countOne();
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size) noexcept
{
    countOne();
    return __libc_realloc(pointer, size);
}

namespace {

constexpr int BatchSize = 256;
constexpr int Batches = 16;

// A received CAN 1 data frame as the link cuts it: eight payload bytes,
// status and the device's time stamp.
QByteArray receivedCan1Frame(quint32 id, const char (&payload)[8], quint16 stamp)
{
    QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu.append(payload, int(sizeof payload));
    pdu.append(char(8));
    pdu.append(char(stamp >> 8));
    pdu.append(char(stamp));
    return pdu;
}

QList<QList<QByteArray>> receivedBatches()
{
    std::mt19937 random(7);
    QList<QList<QByteArray>> batches;
    for (int b = 0; b < Batches; ++b) {
        QList<QByteArray> batch;
        for (int i = 0; i < BatchSize; ++i) {
            const quint32 id = BenchDbc::FirstId + quint32(random() % BenchDbc::Messages);
            char payload[8];
            for (char &byte : payload)
                byte = char(random());
            batch.append(receivedCan1Frame(id, payload, quint16(i)));
        }
        batches.append(batch);
    }
    return batches;
}

void BM_DispatcherToWindows(benchmark::State &state)
{
    const bool withDatabase = state.range(0) != 0;
    std::unique_ptr<BenchDbc::Loaded> database;
    if (withDatabase) {
        database = std::make_unique<BenchDbc::Loaded>();
        if (!database->ok()) {
            state.SkipWithError("generated DBC did not load");
            return;
        }
    }
    QProcess engine;
    const quint16 port = startIdleEngine(engine);
    if (port == 0) {
        state.SkipWithError("corvane-busengine did not start");
        return;
    }
    const LinkSettings settings(port, false);
    MainWindow window{QString()};
    qint64 delivered = 0;
    int receivers = 0;
    for (int channel : {int(BusCan1), int(BusAll)}) {
        SimulationWindow *simulation = window.simulationWindows().value(channel);
        if (!simulation || !simulation->view()->rootBlock())
            continue;
        XBlock *root = simulation->view()->rootBlock();
        // Stands in for a window: takes each batch in the GUI thread.
        QObject::connect(root, &XBlock::recvFrames, root,
                         [&delivered](const FrameBatch &batch) { delivered += batch.size(); });
        ++receivers;
    }
    if (receivers != 2) {
        state.SkipWithError("no root blocks");
        return;
    }

    XFrameDispatcher dispatcher(window.project());
    const QList<QList<QByteArray>> batches = receivedBatches();
    int next = 0;
    for (auto _ : state) {
        dispatcher.processBatch(batches.at(next++ % Batches));
        QCoreApplication::sendPostedEvents(); // the GUI thread takes the batches
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    if (delivered != state.iterations() * BatchSize * 2)
        state.SkipWithError("frames went missing");
    engine.terminate();
    engine.waitForFinished(10000);
}

// Batches of our engine's flood as the link cuts them: identifier 0x123
// with a counter in its first bytes, a bus at 300,000 frames a second, so
// the device's millisecond stamp moves every 300 frames.
QList<QList<QByteArray>> floodBatches()
{
    QList<QList<QByteArray>> batches;
    quint32 counter = 0;
    for (int b = 0; b < Batches; ++b) {
        QList<QByteArray> batch;
        for (int i = 0; i < BatchSize; ++i, ++counter) {
            char payload[8] = {};
            qToBigEndian(counter, payload);
            batch.append(receivedCan1Frame(0x123, payload, quint16(counter / 300)));
        }
        batches.append(batch);
    }
    return batches;
}

// The frames of a batch each in a buffer of its own, as the link cuts them
// from what the device sent.
QList<QByteArray> handedOver(const QList<QByteArray> &batch)
{
    QList<QByteArray> own;
    own.reserve(batch.size());
    for (const QByteArray &raw : batch)
        own.append(QByteArray(raw.constData(), raw.size()));
    return own;
}

// The dispatcher's share of the path a user has: a trace, a data window with
// the flooded message's eight signals and a graphic window plotting two of
// them on CAN 1, the database loaded. A fixed number of batches, so that an
// instruction count of the dispatcher is the same on every run. The
// allocations of processBatch are counted from the iteration warmUp on.
void runToThreeWindows(benchmark::State &state, int traceRows, int warmUp)
{
    BenchDbc::Loaded database;
    if (!database.ok()) {
        state.SkipWithError("generated DBC did not load");
        return;
    }
    QProcess engine;
    const quint16 port = startIdleEngine(engine);
    if (port == 0) {
        state.SkipWithError("corvane-busengine did not start");
        return;
    }
    const LinkSettings settings(port, false);
    MainWindow window{QString()};
    window.project()->projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QString::number(traceRows));
    XBlock *root = window.simulationWindows().value(BusCan1)->view()->rootBlock();
    if (!openThreeWindows(root)) {
        state.SkipWithError("windows did not open");
        return;
    }

    XFrameDispatcher dispatcher(window.project());
    const QList<QList<QByteArray>> batches = floodBatches();
    int next = 0;
    qint64 allocations = 0;
    qint64 counted = 0;
    for (auto _ : state) {
        // Handed over as the link hands its frames: each in a buffer of its
        // own that nothing else holds. Made outside the count and the time.
        state.PauseTiming();
        QList<QByteArray> batch = handedOver(batches.at(next % Batches));
        state.ResumeTiming();
        if (next++ >= warmUp) {
            AllocationCount count;
            dispatcher.processBatch(std::move(batch));
            allocations += count.counted();
            counted += BatchSize;
        } else {
            dispatcher.processBatch(std::move(batch));
        }
        QCoreApplication::sendPostedEvents(); // the windows take the batches
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
    state.counters["frames"] = double(state.iterations() * BatchSize);
    // What processBatch allocates, per frame, in the dispatcher's thread.
    state.counters["allocs/frame"] = counted > 0 ? double(allocations) / double(counted) : 0;
    engine.terminate();
    engine.waitForFinished(10000);
}

// The trace keeps every frame (a million-row limit), so each frame's record
// is new memory:
//   valgrind --tool=callgrind --toggle-collect='XFrameDispatcher::processBatch*'
//       bench_dispatcher --benchmark_filter=BM_DispatcherToThreeWindows$
// then the instructions collected divided by the frames it reports.
void BM_DispatcherToThreeWindows(benchmark::State &state)
{
    runToThreeWindows(state, 1000000, 0);
}

// Steady traffic on a full trace (10,000 rows): the records the trace lets
// go are made again. Counted after the first 25,600 frames.
void BM_DispatcherToThreeWindowsFullTrace(benchmark::State &state)
{
    runToThreeWindows(state, 10000, 100);
}

} // namespace

BENCHMARK(BM_DispatcherToWindows)->ArgName("database")->Arg(1)->Arg(0);
BENCHMARK(BM_DispatcherToThreeWindows)->Iterations(400);
BENCHMARK(BM_DispatcherToThreeWindowsFullTrace)->Iterations(400);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       CorvaneBench::kProgramLogRules);
}
