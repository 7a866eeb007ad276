// Frames into the live trace as its window feeds it: the model with its view
// shown (offscreen), the window's update every 250 ms worth of traffic, and
// the view laying out what changed. Busy buses stay far below 1,000,000
// frames a second; the trace must take that many with a million-row limit,
// its update must cost as much at a million rows as at a thousand, and a
// row of a decoded 8-signal frame must stay under 600 bytes.
#include "qtbenchmain.h"
#include "benchdbc.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <project/xframedispatcher.h>
#include <views/tracemodel.h>
#include <views/traceview.h>

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

namespace {

// Records as the dispatcher makes them from frames of the benchmark database.
QVector<FrameDataWrapper> decodedFrames(int count)
{
    static BenchDbc::Loaded database;
    XFrameDispatcher dispatcher(nullptr);
    std::mt19937 random(3);
    QVector<FrameDataWrapper> frames;
    frames.reserve(count);
    quint64 now = 0x18C00000000ull;
    for (int i = 0; i < count; ++i) {
        const quint32 id = BenchDbc::FirstId + quint32(random() % 200);
        QByteArray pdu = buildHeader(id, BusCan1, false, 0, true, 1);
        for (int b = 0; b < 8; ++b)
            pdu.append(char(random()));
        pdu.append(char(8));
        auto record = FrameDataPtr::create(pdu);
        dispatcher.decodeFrame(*record, ++now);
        frames.append(FrameDataWrapper{record, true});
    }
    return frames;
}

struct ShownTrace
{
    explicit ShownTrace(const QString &limit) : view(nullptr, BusCan1)
    {
        view.traceModel()->setRowLimitSource([limit] { return limit; });
        view.resize(1000, 600);
        view.show();
    }
    // The window's tick: the model's update, the scroll, and the view's
    // layout that follows.
    void tick(int frames)
    {
        view.traceModel()->onFramesArrived(frames);
        view.traceModel()->takeFrameInfoChanged();
        view.traceModel()->flushFrameInfoUpdates();
        view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    TraceView view;
};

constexpr int FramesPerTick = 250000; // 250 ms at 1,000,000 frames a second

void ingest(benchmark::State &state, bool byId)
{
    const QString limit = QString::number(state.range(0));
    const QVector<FrameDataWrapper> frames = decodedFrames(4096);
    ShownTrace trace(limit);
    TraceModel *model = trace.view.traceModel();
    model->setDisplayMode(byId);
    int i = 0;
    int sinceTick = 0;
    for (auto _ : state) {
        trace.view.appendFrame(frames.at(i));
        i = (i + 1) & 4095;
        if (++sinceTick == FramesPerTick) {
            trace.tick(sinceTick);
            sinceTick = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendMode(benchmark::State &state)
{
    ingest(state, false);
}
BENCHMARK(BM_AppendMode)->ArgName("limit")->Arg(1000)->Arg(1000000);

void BM_ByIdMode(benchmark::State &state)
{
    ingest(state, true);
}
BENCHMARK(BM_ByIdMode)->ArgName("limit")->Arg(1000);

// One update of a full trace: 1,000 new rows in, 1,000 old rows out, and the
// view's layout; the same at a thousand rows as at a million.
void BM_UpdateOfFullTrace(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QVector<FrameDataWrapper> frames = decodedFrames(4096);
    ShownTrace trace(QString::number(rows));
    for (int i = 0; i < rows; ++i)
        trace.view.appendFrame(frames.at(i & 4095));
    trace.tick(rows);
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            trace.view.appendFrame(frames.at(next++ & 4095));
        state.ResumeTiming();
        trace.tick(1000);
    }
}
BENCHMARK(BM_UpdateOfFullTrace)->ArgName("rows")->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The model's own share of that update, without a view laying out rows.
void BM_ModelUpdateOfFullTrace(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QVector<FrameDataWrapper> frames = decodedFrames(4096);
    TraceModel model(nullptr, BusCan1);
    const QString limit = QString::number(rows);
    model.setRowLimitSource([limit] { return limit; });
    for (int i = 0; i < rows; ++i)
        model.addFrame(frames.at(i & 4095), true);
    model.onFramesArrived(rows);
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i)
            model.addFrame(frames.at(next++ & 4095), true);
        state.ResumeTiming();
        model.onFramesArrived(1000);
    }
}
BENCHMARK(BM_ModelUpdateOfFullTrace)->ArgName("rows")->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Heap bytes of a trace filled to a million rows of decoded 8-signal frames,
// per row: the trace's own share, and with the records each row keeps alive.
void BM_MillionRowMemory(benchmark::State &state)
{
    constexpr int Rows = 1000000;
    for (auto _ : state) {
        const size_t start = mallinfo2().uordblks;
        QVector<FrameDataWrapper> frames = decodedFrames(Rows);
        const size_t recordsBuilt = mallinfo2().uordblks;
        TraceModel model(nullptr, BusCan1);
        model.setRowLimitSource([] { return QStringLiteral("1000000"); });
        for (const FrameDataWrapper &frame : qAsConst(frames))
            model.addFrame(frame, true);
        model.onFramesArrived(Rows);
        const size_t filled = mallinfo2().uordblks;
        const double rows = double(model.rowCount());
        state.counters["trace_bytes_per_row"] = double(filled - recordsBuilt) / rows;
        state.counters["bytes_per_row_with_record"] =
            double(filled - start - size_t(frames.size()) * sizeof(FrameDataWrapper)) / rows;
    }
}
BENCHMARK(BM_MillionRowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv);
}
