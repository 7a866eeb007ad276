// One second of traffic at 150,000 frames a second into a data window that
// lists 16 of the 40 signals of five messages, in decimal and in hex mode:
// the cost of finding each signal's row and updating its value, unit, raw
// value and bar.
#include "qtbenchmain.h"
#include <project/framedata.h>
#include <utilbase/base.h>
#include <views/datawindow.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kFramesPerSecond = 150000;
constexpr int kMessages = 5;
constexpr int kSignalsPerMessage = 8;

QString signalName(int message, int signal)
{
    return QStringLiteral("Msg%1Sig%2").arg(message).arg(signal);
}

QVector<FrameDataWrapper> oneSecond()
{
    QVector<FrameDataWrapper> frames;
    frames.reserve(kFramesPerSecond);
    for (int i = 0; i < kFramesPerSecond; ++i) {
        auto record = FrameDataPtr::create(QByteArray());
        record->frame = QSharedPointer<XBusFrame>::create(BusCan1, false, 0x100 + i % kMessages,
                                                          QByteArray(8, 0));
        const int message = i % kMessages;
        for (int s = 0; s < kSignalsPerMessage; ++s) {
            DecodedSignalEntry entry;
            entry.rawValue = double((i / kMessages + s * 7) % 256);
            entry.phyValue = entry.rawValue * 0.04;
            entry.setValueText(QString::number(entry.phyValue, 'g', 15));
            entry.setUnit(QStringLiteral("bar"));
            record->signalValues.insert(signalName(message, s), entry);
        }
        frames.append(FrameDataWrapper{record, true});
    }
    return frames;
}

void BM_DataWindowOneSecond(benchmark::State &state)
{
    Utils::Base::decimalMode = state.range(0) != 0;
    DataWindow window(nullptr, BusCan1, QStringLiteral("DataWindow_1@0"));
    window.resize(800, 400);
    window.show();
    for (int m = 0; m < kMessages; ++m) {
        for (int s = 0; s < kSignalsPerMessage; s += 3)
            window.addSignal(signalName(m, s), QString());
    }
    const QVector<FrameDataWrapper> frames = oneSecond();
    for (auto _ : state) {
        for (int i = 0; i < frames.size(); ++i) {
            window.appendFrame(frames.at(i));
            // The GUI repaints between batches of queued frames.
            if (i % 5000 == 4999)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerSecond);
    Utils::Base::decimalMode = false;
}
BENCHMARK(BM_DataWindowOneSecond)->ArgName("decimal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv);
}
