// Frames into the live trace model, as the window's frame slot feeds it,
// with the periodic update every 250 ms worth of traffic. Four saturated
// buses stay far below 500,000 frames a second; the model must keep up with
// that in both display modes, and a million-row trace must stay under 1 KB
// a row.
#include <device/hextext.h>
#include <device/xbusframe.h>
#include <project/framedata.h>
#include <views/tracemodel.h>


#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

QVector<FrameDataWrapper> makeFrames(int count, int keys)
{
    QVector<FrameDataWrapper> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        const quint32 id = 0x100 + quint32(i % keys);
        const QByteArray payload(8, char(i));
        auto record = FrameDataPtr::create(QByteArray());
        record->frame = QSharedPointer<XBusFrame>::create(BusCan1, false, id, payload);
        record->id = id;
        record->data = payload;
        record->time = i;
        record->setTimeText(QString::number(double(i) / 1000.0, 'f', 3));
        record->setChannelText(QStringLiteral("CAN 1"));
        record->setIdText(hexNumberString(id));
        record->name = QStringLiteral("Message_%1").arg(id);
        record->setTypeText(QStringLiteral("CAN STD"));
        record->setLengthText(QStringLiteral("8"));
        record->setInfoText(QStringLiteral("Success"));
        frames.append(FrameDataWrapper{record, true});
    }
    return frames;
}

constexpr int FramesPerTick = 125000; // 250 ms at 500,000 frames a second

void ingest(benchmark::State &state, bool byId)
{
    const QString limit = QString::number(state.range(0));
    const QVector<FrameDataWrapper> frames = makeFrames(4096, 200);
    TraceModel model(nullptr, BusCan1);
    model.setRowLimitSource([limit] { return limit; });
    model.setDisplayMode(byId);
    int i = 0;
    int sinceTick = 0;
    for (auto _ : state) {
        model.addFrame(frames.at(i), true);
        i = (i + 1) & 4095;
        if (++sinceTick == FramesPerTick) {
            model.onFramesArrived(sinceTick);
            model.takeFrameInfoChanged();
            model.flushFrameInfoUpdates();
            sinceTick = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendMode(benchmark::State &state)
{
    ingest(state, false);
}
BENCHMARK(BM_AppendMode)->Arg(1000)->Arg(1000000);

void BM_ByIdMode(benchmark::State &state)
{
    ingest(state, true);
}
BENCHMARK(BM_ByIdMode)->Arg(1000);

// Heap bytes of a trace filled to a million rows, per row: the trace's own
// share, and with the decoded records that each row keeps alive.
void BM_MillionRowMemory(benchmark::State &state)
{
    constexpr int Rows = 1000000;
    for (auto _ : state) {
        const size_t start = mallinfo2().uordblks;
        QVector<FrameDataWrapper> frames = makeFrames(Rows, 200);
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
