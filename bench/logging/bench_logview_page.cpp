// The offline viewer loading one page: 64000 CAN frames of an ASC log,
// each decoded against a DBC of 500 messages of 8 signals, from the request
// until the page's rows are shown (worker read and decode, statistics, shown
// rows). A page must load in under a second.
#include "qtbenchmain.h"
#include "benchdbc.h"

#include <app/startup.h>
#include <logging/logviewmodel.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kFrames = 64000;

QString ascLog(QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("page.asc"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("date Sat Dec 12 10:00:00.000 am 2026\nbase hex  timestamps absolute\n");
    QByteArray text;
    for (int i = 0; i < kFrames; ++i) {
        const quint32 id = BenchDbc::FirstId + quint32((i * 7) % BenchDbc::Messages);
        text += QStringLiteral("   %1.%2 1  %3  Rx   d 8 %4 01 02 03 04 05 06 %5\n")
                    .arg(i / 1000)
                    .arg(i % 1000, 3, 10, QLatin1Char('0'))
                    .arg(id, 0, 16)
                    .arg(i % 256, 2, 16, QLatin1Char('0'))
                    .arg((i >> 8) % 256, 2, 16, QLatin1Char('0'))
                    .toLatin1();
    }
    file.write(text);
    return path;
}

void waitForPage(LogViewModel &model)
{
    QEventLoop loop;
    QObject::connect(&model, &LogViewModel::sigLoadFramesFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_LoadDecodedPage(benchmark::State &state)
{
    BenchDbc::Loaded dbc(BusCan1);
    if (!dbc.ok()) {
        state.SkipWithError("the database did not load");
        return;
    }
    QTemporaryDir dir;
    const QString path = ascLog(dir);
    LogViewModel model(nullptr);
    model.loadFile(path); // the index, and a first page to warm the file cache
    waitForPage(model);
    int rows = 0;
    for (auto _ : state) {
        model.loadPage(0);
        waitForPage(model);
        rows = model.rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["frames/s"] =
        benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LoadDecodedPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Widgets,
                                       QString(), setupLogging);
}
