// Converting a BIN log of 1,000,000 CAN frames to CSV with a DBC of 500
// messages of 8 signals each (9 rows a frame): frames per second, and the
// process's peak resident memory after the run, which must stay far below
// what the rows would take as text.
//
// Converting an ASC log of mixed traffic (mixedcanlog.h) to CSV, frames
// only (no database), at two lengths, beside python-can's
// "python3 -m can.logconvert" of the same file in a child process: frames
// per second, the ratio, and the peak resident memory of both during the
// conversion. Ours stays flat in the log's length: it reads, collects and
// writes a batch at a time.
//
// The same conversion of an ASC log of 1,000,000 frames with random
// identifiers that python-can wrote itself (skipped with the reason without
// python-can): a log of many distinct identifiers converts as fast as one
// of few. Every row shows the load average of the last minute ("load avg").
#include "benchdbc.h"
#include "canbinlog.h"
#include "loadaverage.h"
#include "mixedcanlog.h"

#include <logging/binlogwriter.h>
#include <logging/logtocsvconvertor.h>
#include <project/framedata.h>
#include <device/hextext.h>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kFrames = 1000000;

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

QString binLog()
{
    const QString path = dir().filePath(QStringLiteral("bench.bin"));
    if (QFile::exists(path))
        return path;
    writeCanBinLog(
        path, kFrames, [](int i) { return BenchDbc::FirstId + quint32((i * 7) % BenchDbc::Messages); },
        [](int i) {
            const qint64 ms = qint64(i) * 3;
            return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
        });
    return path;
}

void BM_ConvertBinLogToCsv(benchmark::State &state)
{
    const QString log = binLog();
    BenchDbc::Loaded database(BusCan1);
    MixedCanLog::resetPeakResident();
    bool ok = true;
    for (auto _ : state) {
        ConvertorWorker worker(nullptr);
        QObject::connect(&worker, &ConvertorWorker::sigWorkerFinished,
                         [&ok](ConvertFinishedState s) { ok = s == ConvertSucceeded; });
        worker.setInputLogName(log);
        worker.convert();
    }
    if (!ok)
        state.SkipWithError("conversion failed");
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["peak MiB"] = MixedCanLog::peakResidentMiB();
    state.counters["load avg"] = loadAverage();
    state.counters["csv MiB"] = double(QFile(dir().filePath(QStringLiteral("bench.csv"))).size())
                                / (1024.0 * 1024.0);
}

QString ascLog(int frames)
{
    const QString path = dir().filePath(QStringLiteral("mixed%1.asc").arg(frames));
    if (!QFile::exists(path) && !MixedCanLog::writeAsc(path, frames))
        return QString();
    return path;
}

// python-can's conversion: {seconds, peak resident KiB}, timed inside the
// child without the interpreter's start.
QStringList pythonLogConvert(const QString &log, const QString &csv)
{
    return MixedCanLog::runPython(
        QStringLiteral("import runpy,sys,time,resource\n"
                       "sys.argv=['can.logconvert',sys.argv[1],sys.argv[2]]\n"
                       "t=time.perf_counter()\n"
                       "try:\n"
                       "    runpy.run_module('can.logconvert',run_name='__main__')\n"
                       "except SystemExit as e:\n"
                       "    if e.code not in (None,0): raise\n"
                       "print(time.perf_counter()-t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"),
        {log, csv});
}

void convertAscFramesOnly(benchmark::State &state, const QString &log, int frames)
{
    // The peak is this conversion's, not what the process held before.
    if (!MixedCanLog::resetPeakResident()) {
        state.SkipWithError("the peak resident memory cannot be reset here");
        return;
    }
    bool ok = true;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ConvertorWorker worker(nullptr);
        QObject::connect(&worker, &ConvertorWorker::sigWorkerFinished,
                         [&ok](ConvertFinishedState s) { ok = s == ConvertSucceeded; });
        worker.setInputLogName(log);
        worker.convert();
        seconds += double(timer.nsecsElapsed()) / 1e9;
    }
    if (!ok) {
        state.SkipWithError("conversion failed");
        return;
    }
    const double ours = double(frames) * double(state.iterations()) / seconds;
    state.counters["frames/s"] = ours;
    state.counters["peak MiB"] = MixedCanLog::peakResidentMiB();
    state.counters["load avg"] = loadAverage();
    if (MixedCanLog::pythonWithCan().isEmpty()) {
        state.SetLabel("python3-can is not installed: no peer figure");
        return;
    }
    const QStringList peer =
        pythonLogConvert(log, dir().filePath(QFileInfo(log).completeBaseName() + QStringLiteral("-python.csv")));
    if (peer.size() != 2 || peer.at(0).toDouble() <= 0) {
        state.SetLabel("python-can's logconvert failed: no peer figure");
        return;
    }
    const double peerRate = double(frames) / peer.at(0).toDouble();
    state.counters["logconvert frames/s"] = peerRate;
    state.counters["logconvert peak MiB"] = peer.at(1).toDouble() / 1024.0;
    state.counters["ratio"] = ours / peerRate;
}

void BM_ConvertAscFramesOnly(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const QString log = ascLog(frames);
    if (log.isEmpty()) {
        state.SkipWithError("the log could not be written");
        return;
    }
    convertAscFramesOnly(state, log, frames);
}

void BM_ConvertAscRandomIdsFramesOnly(benchmark::State &state)
{
    const int frames = int(state.range(0));
    if (MixedCanLog::pythonWithCan().isEmpty()) {
        state.SkipWithError("python3-can is not installed: it writes this log");
        return;
    }
    const QString log = dir().filePath(QStringLiteral("random%1.asc").arg(frames));
    if (!QFile::exists(log) && !MixedCanLog::writeRandomIdsWithPythonCan(log, QStringLiteral("asc"), frames)) {
        state.SkipWithError("python-can did not write the log");
        return;
    }
    convertAscFramesOnly(state, log, frames);
}

} // namespace

BENCHMARK(BM_ConvertAscRandomIdsFramesOnly)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertAscFramesOnly)->Arg(250000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertBinLogToCsv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
