// The offline viewer on logs of test-drive shapes (two channels, random
// identifiers, one in three with 29 bits, one in five a CAN FD frame of 64
// bytes, 4000 frames a second): BLF with zlib and ASC as python-can writes
// them, BIN as our writer does. Per format:
//  - first page: from choosing the file to its first page's rows, while the
//    index still runs (it needs no index, whatever the file's size);
//  - last page: the last page's rows once the index is built (one seek; BLF
//    one seek and one container's decompression);
//  - index: the whole file's index in MB/s and entries/s, the index's bytes
//    per entry, and python-can reading the same file in the same run (its
//    frames/s and "ratio", our entries/s over its frames/s).
// The logs hold kFrames frames so that the run takes minutes; the index's
// time grows with the file, the two page times do not. Every row shows the
// load average of the last minute ("load avg").
#include "loadaverage.h"
#include "mixedcanlog.h"
#include "canbinlog.h"
#include "qtbenchmain.h"

#include <logging/logviewdatasource.h>
#include <logging/logviewmodel.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

constexpr int kFrames = 2000000;

enum Format { BlfZlib, AscLog, BinLog };

const char *formatName(Format format)
{
    return format == BlfZlib ? "blf" : format == AscLog ? "asc" : "bin";
}

// Written once and kept between runs: python-can needs minutes for them.
QString logFile(Format format)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("corvane-logview-bench"));
    QDir().mkpath(dir);
    const QString path = QStringLiteral("%1/%2frames.%3").arg(dir).arg(kFrames).arg(formatName(format));
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".part.") + formatName(format);
    bool ok = false;
    if (format == BinLog) {
        writeCanBinLog(
            partial, kFrames, [](int i) { return 0x100u + quint32((i * 7) % 500); },
            [](int i) {
                return QStringLiteral("%1.%2").arg(i / 4000).arg(i / 4 % 1000, 3, 10, QLatin1Char('0'));
            });
        ok = true;
    } else {
        ok = MixedCanLog::writeRandomIdsWithPythonCan(
            partial, format == AscLog ? QStringLiteral("asc") : QStringLiteral("zlib"), kFrames);
    }
    return ok && QFile::rename(partial, path) ? path : QString();
}

QString preparedLog(benchmark::State &state, Format format)
{
    if (format != BinLog && MixedCanLog::pythonWithCan().isEmpty()) {
        state.SkipWithError("python3-can is not installed: it writes this log");
        return QString();
    }
    const QString path = logFile(format);
    if (path.isEmpty())
        state.SkipWithError("the log could not be written");
    return path;
}

int interfaceOf(Format) { return BusCan1; }

// Runs the event loop until the model has shown a page; false after 10 min.
bool waitForPage(LogViewModel &model)
{
    QEventLoop loop;
    QObject::connect(&model, &LogViewModel::sigLoadFramesFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

bool waitForIndex(LogViewModel &model)
{
    QEventLoop loop;
    QObject::connect(&model, &LogViewModel::sigParseLogFileFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(1800000, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

void BM_FirstPage(benchmark::State &state)
{
    const auto format = Format(state.range(0));
    const QString path = preparedLog(state, format);
    if (path.isEmpty())
        return;
    int rows = 0;
    double closing = 0;
    for (auto _ : state) {
        auto model = std::make_unique<LogViewModel>(nullptr);
        QElapsedTimer clock;
        clock.start();
        model->loadFile(path);
        if (!waitForPage(*model)) {
            state.SkipWithError("no first page");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        rows = model->rowCount();
        // Closing the viewer while the index runs.
        clock.restart();
        model.reset();
        closing = qMax(closing, clock.nsecsElapsed() / 1e6);
    }
    state.SetLabel(formatName(format));
    state.counters["rows"] = rows;
    state.counters["closing ms (max)"] = closing;
    state.counters["load avg"] = loadAverage();
}

void BM_LastPage(benchmark::State &state)
{
    const auto format = Format(state.range(0));
    const QString path = preparedLog(state, format);
    if (path.isEmpty())
        return;
    LogViewModel model(nullptr);
    model.loadFile(path);
    if (!waitForIndex(model)) {
        state.SkipWithError("the index did not end");
        return;
    }
    const int last = model.pageCount() - 1;
    int rows = 0;
    for (auto _ : state) {
        model.loadPage(last);
        if (!waitForPage(model)) {
            state.SkipWithError("no last page");
            return;
        }
        rows = model.rowCount();
    }
    state.SetLabel(formatName(format));
    state.counters["page"] = last + 1;
    state.counters["rows"] = rows;
    state.counters["load avg"] = loadAverage();
}

struct NullSink : LogViewSink
{
    void appendFrame(XFrameData &) override {}
    void setPageCount(int) override {}
    void parseProgress(const QString &, int) override {}
    void parseFinished() override {}
};

void BM_Index(benchmark::State &state)
{
    const auto format = Format(state.range(0));
    const QString path = preparedLog(state, format);
    if (path.isEmpty())
        return;
    const qint64 size = QFile(path).size();
    qint64 entries = 0;
    qint64 pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        NullSink sink;
        LogViewDataSource source(&sink, nullptr);
        source.setInterfaceIndex(interfaceOf(format));
        QElapsedTimer clock;
        clock.start();
        source.loadFile(path);
        if (!source.waitForIndex(1800000)) {
            state.SkipWithError("the index did not end");
            return;
        }
        seconds += clock.nsecsElapsed() / 1e9;
        entries = source.entryCount();
        pages = source.pageCount();
    }
    state.SetLabel(formatName(format));
    state.SetBytesProcessed(size * state.iterations());
    const double rate = double(entries) * double(state.iterations()) / seconds;
    state.counters["entries"] = double(entries);
    state.counters["entries/s"] = rate;
    state.counters["MB/s"] = double(size) * double(state.iterations()) / seconds / 1e6;
    // The index keeps a page start of 16 bytes for every 64000 entries.
    state.counters["index bytes/entry"] =
        entries ? double(pages) * double(sizeof(LogViewPageStart)) / double(entries) : 0;
    state.counters["load avg"] = loadAverage();
    if (format == BinLog) {
        state.SetLabel("bin: python-can reads no BIN log");
        return;
    }
    const QStringList reading = MixedCanLog::pythonCanReading(path);
    const double peer = reading.size() == 2 ? reading.at(1).toDouble() : 0.0;
    if (peer <= 0)
        return;
    state.counters["python-can frames/s"] = peer;
    state.counters["ratio"] = rate / peer;
}

} // namespace

BENCHMARK(BM_FirstPage)->DenseRange(BlfZlib, BinLog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LastPage)->DenseRange(BlfZlib, BinLog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->DenseRange(BlfZlib, BinLog)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv, CorvaneBench::ApplicationKind::Core,
                                       QString::fromLatin1(CorvaneBench::kProgramLogRules));
}
