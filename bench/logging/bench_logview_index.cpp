// Indexing an ASC log for the offline viewer: a 256 MiB file of CAN lines,
// in bytes per second (a 1 GB log must index in under 10 s), and the bytes
// of memory that stay per line (index and the first page, measured).
#include <logging/logviewdatasource.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qint64 kBytes = qint64(256) << 20;

struct CountingSink : LogViewSink
{
    void appendFrame(XFrameData &) override { ++frames; }
    void setPageCount(int) override {}
    void parseProgress(const QString &, int) override {}
    void parseFinished() override {}
    qint64 frames = 0;
};

QString ascLog(QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.asc"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("date Sat Dec 12 10:00:00.000 am 2026\nbase hex  timestamps absolute\n");
    QByteArray chunk;
    qint64 i = 0;
    while (file.size() + chunk.size() < kBytes) {
        chunk += QStringLiteral("   %1.%2 %3  %4  Rx   d 8 %5 00 11 22 33 44 55 66\n")
                     .arg(i / 1000)
                     .arg(i % 1000, 6, 10, QLatin1Char('0'))
                     .arg(1 + i % 2)
                     .arg(0x100 + i % 500, 0, 16)
                     .arg(i % 256, 2, 16, QLatin1Char('0'))
                     .toLatin1();
        ++i;
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

// Resident memory now, in bytes.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    }
    return 0;
}

void BM_IndexAscLog(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = ascLog(dir);
    const qint64 size = QFile(path).size();
    qint64 entries = 0;
    double grown = 0;
    bool first = true;
    for (auto _ : state) {
        const double before = residentBytes();
        CountingSink sink;
        LogViewDataSource source(&sink, nullptr);
        source.loadFile(path);
        entries = source.entryCount();
        // What stays while the file is browsed: the index and one page. Only
        // the first run shows it; later runs reuse the memory freed before.
        if (first)
            grown = residentBytes() - before;
        first = false;
    }
    state.SetBytesProcessed(size * state.iterations());
    state.counters["lines"] = double(entries);
    state.counters["resident bytes/line"] = entries ? grown / double(entries) : 0;
}

} // namespace

BENCHMARK(BM_IndexAscLog)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
