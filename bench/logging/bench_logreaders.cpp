// Reading whole logs, a batch at a time as the conversion does, in frames
// per second: 1,000,000 CAN frames of mixed traffic (11- and 29-bit
// identifiers, one in five a CAN FD frame of 64 bytes; mixedcanlog.h) as a
// compressed BLF, an uncompressed BLF and an ASC log. Each benchmark then
// has python-can read the same file in a child process and shows its rate
// and ours over it ("ratio"); without python-can the ratio is skipped and
// the reason shown in the label. BIN, which no peer reads, is ours alone.
//
// The same three formats once more as python-can writes them, with random
// identifiers (RandomIds rows): a log of many distinct identifiers, which
// must read as fast as one of few. These rows need python-can to write the
// logs, and are skipped with the reason without it.
//
// Every row shows the load average of the last minute ("load avg"): the
// machine may be busy with other work, and the ratio, measured in the same
// run on the same file, is the figure that compares.
#include "canbinlog.h"
#include "loadaverage.h"
#include "mixedcanlog.h"

#include <logging/asclogparser.h>
#include <logging/binlogparser.h>
#include <logging/blflogparser.h>
#include <logging/logframequeue.h>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace {

constexpr int kFrames = 1000000;
// What the conversion reads at a time.
constexpr int kBatch = 4096;

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

enum Kind { BlfCompressed, BlfPlain, Asc, Bin, RandomBlfCompressed, RandomBlfPlain, RandomAsc };

QString logFile(Kind kind)
{
    static const char *const names[] = {"zlib.blf",       "plain.blf",       "mixed.asc", "mixed.bin",
                                        "random-zlib.blf", "random-plain.blf", "random.asc"};
    const QString path = dir().filePath(QLatin1String(names[kind]));
    if (QFile::exists(path))
        return path;
    bool ok = false;
    switch (kind) {
    case BlfCompressed: ok = MixedCanLog::writeBlf(path, kFrames, 6); break;
    case BlfPlain: ok = MixedCanLog::writeBlf(path, kFrames, 0); break;
    case Asc: ok = MixedCanLog::writeAsc(path, kFrames); break;
    case Bin:
        writeCanBinLog(
            path, kFrames, [](int i) { return 0x100u + quint32((i * 7) % 500); },
            [](int i) { return QStringLiteral("%1.%2").arg(i / 4000).arg(i / 4 % 1000, 3, 10, QLatin1Char('0')); });
        ok = true;
        break;
    case RandomBlfCompressed:
        ok = MixedCanLog::writeRandomIdsWithPythonCan(path, QStringLiteral("zlib"), kFrames);
        break;
    case RandomBlfPlain:
        ok = MixedCanLog::writeRandomIdsWithPythonCan(path, QStringLiteral("plain"), kFrames);
        break;
    case RandomAsc:
        ok = MixedCanLog::writeRandomIdsWithPythonCan(path, QStringLiteral("asc"), kFrames);
        break;
    }
    return ok ? path : QString();
}

template<typename Parser>
void readLog(benchmark::State &state, Kind kind, bool withPeer)
{
    const bool byPeer = kind >= RandomBlfCompressed;
    if (byPeer && MixedCanLog::pythonWithCan().isEmpty()) {
        state.SkipWithError("python3-can is not installed: it writes this log");
        return;
    }
    const QString path = logFile(kind);
    if (path.isEmpty()) {
        state.SkipWithError(byPeer ? "python-can did not write the log" : "the log could not be written");
        return;
    }
    LogFrameQueue batch(kBatch);
    qint64 frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Parser parser(nullptr, nullptr, path, nullptr, 0);
        qint64 read = 0;
        do {
            if (!parser.readBatch(&batch)) {
                state.SkipWithError("the log was not read");
                return;
            }
            read += batch.size();
        } while (!parser.atEnd());
        seconds += double(timer.nsecsElapsed()) / 1e9;
        if (read != kFrames) {
            state.SkipWithError("the log was not read whole");
            return;
        }
        frames += read;
    }
    const double ours = double(frames) / seconds;
    state.counters["frames/s"] = ours;
    state.counters["load avg"] = loadAverage();
    if (!withPeer)
        return;
    if (MixedCanLog::pythonWithCan().isEmpty()) {
        state.SetLabel("python3-can is not installed: no peer figure");
        return;
    }
    const QStringList peer = MixedCanLog::pythonCanReading(path);
    if (peer.size() != 2 || peer.at(0).toLongLong() != kFrames) {
        state.SetLabel("python-can did not read the log whole: no peer figure");
        return;
    }
    const double peerRate = peer.at(1).toDouble();
    state.counters["python-can frames/s"] = peerRate;
    state.counters["ratio"] = ours / peerRate;
}

void BM_ReadBlfCompressed(benchmark::State &state) { readLog<BLFLogParser>(state, BlfCompressed, true); }
void BM_ReadBlfUncompressed(benchmark::State &state) { readLog<BLFLogParser>(state, BlfPlain, true); }
void BM_ReadAsc(benchmark::State &state) { readLog<ASCLogParser>(state, Asc, true); }
void BM_ReadBin(benchmark::State &state) { readLog<BINLogParser>(state, Bin, false); }
void BM_ReadBlfCompressedRandomIds(benchmark::State &state)
{
    readLog<BLFLogParser>(state, RandomBlfCompressed, true);
}
void BM_ReadBlfUncompressedRandomIds(benchmark::State &state)
{
    readLog<BLFLogParser>(state, RandomBlfPlain, true);
}
void BM_ReadAscRandomIds(benchmark::State &state) { readLog<ASCLogParser>(state, RandomAsc, true); }

} // namespace

BENCHMARK(BM_ReadBlfCompressed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBlfUncompressed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAsc)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBin)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBlfCompressedRandomIds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBlfUncompressedRandomIds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAscRandomIds)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
