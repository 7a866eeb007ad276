// One second of heavy traffic into a graphic window: 20,000 decoded frames
// of five messages, four signals each, with all 20 signals plotted, and the
// window's own replots (at most one per 100 ms of frame time) drawn as the
// GUI would draw them. The GUI stays responsive while one such second takes
// well under a second here (about 0.2 s on an 8-core developer machine).
#include "qtbenchmain.h"
#include <project/framedata.h>
#include <views/graphicwindow.h>
#include <views/graphicwindowplot.h>

#include <QApplication>
#include <QMap>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kFramesPerSecond = 20000;
constexpr int kMessages = 5;
constexpr int kSignalsPerMessage = 4;

QString signalName(int message, int signal)
{
    return QStringLiteral("Msg%1Sig%2").arg(message).arg(signal);
}

QVector<FrameDataWrapper> oneSecond(quint64 firstMs)
{
    QVector<FrameDataWrapper> frames;
    frames.reserve(kFramesPerSecond);
    for (int i = 0; i < kFramesPerSecond; ++i) {
        auto record = FrameDataPtr::create(QByteArray());
        record->frame = QSharedPointer<XBusFrame>::create(BusCan1, false, 0x100 + i % kMessages,
                                                          QByteArray(8, 0));
        record->time = qint64(firstMs + quint64(i) * 1000 / kFramesPerSecond);
        const int message = i % kMessages;
        for (int s = 0; s < kSignalsPerMessage; ++s) {
            DecodedSignalEntry entry;
            entry.phyValue = 100.0 * std::sin(i / 500.0 + s) + s;
            entry.rawValue = entry.phyValue;
            record->signalValues.insert(signalName(message, s), entry);
        }
        frames.append(FrameDataWrapper{record, true});
    }
    return frames;
}

void BM_GraphicWindowOneSecond(benchmark::State &state)
{
    GraphicWindow window(nullptr, BusCan1, QStringLiteral("GraphicWindow_1@0"));
    window.resize(1400, 900);
    window.show();
    for (int m = 0; m < kMessages; ++m) {
        for (int s = 0; s < kSignalsPerMessage; ++s)
            window.addSignal(signalName(m, s), QString());
    }
    quint64 second = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QVector<FrameDataWrapper> frames = oneSecond(second * 1000);
        ++second;
        state.ResumeTiming();
        for (int i = 0; i < frames.size(); ++i) {
            window.appendFrame(frames.at(i));
            // The GUI draws the queued replot between batches of frames.
            if (i % 2000 == 1999)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerSecond);
    state.counters["points_per_curve"] = window.curve(signalName(0, 0) + QStringLiteral("%1"))->dataCount();
}
BENCHMARK(BM_GraphicWindowOneSecond)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv);
}
