// Converting a BIN log of 1,000,000 CAN frames to CSV with a DBC of 500
// messages of 8 signals each (9 rows a frame): frames per second, and the
// process's peak resident memory after the run, which must stay far below
// what the rows would take as text.
#include "benchdbc.h"
#include "canbinlog.h"

#include <logging/binlogwriter.h>
#include <logging/logtocsvconvertor.h>
#include <project/framedata.h>
#include <device/hextext.h>

#include <benchmark/benchmark.h>

#include <QFile>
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

double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void BM_ConvertBinLogToCsv(benchmark::State &state)
{
    const QString log = binLog();
    BenchDbc::Loaded database(BusCan1);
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
    state.counters["peak MiB"] = peakResidentMiB();
    state.counters["csv MiB"] = double(QFile(dir().filePath(QStringLiteral("bench.csv"))).size())
                                / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_ConvertBinLogToCsv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
