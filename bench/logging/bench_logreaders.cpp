// Reading whole logs back (the conversion's read-to-end) in frames per
// second, on realistic CAN traffic: 200000 frames of 500 identifiers on two
// channels, 8 data bytes. Arg 1 loads a 500-message DBC on both channels.
// python-can's reader of the same file is timed once and shown beside ours.
#include <device/xframedata.h>
#include <logging/asclogparser.h>
#include <logging/asclogwriter.h>
#include <logging/binlogparser.h>
#include <logging/binlogwriter.h>
#include <logging/blflogparser.h>
#include <logging/blflogwriter.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <device/hextext.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kFrames = 200000;

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

FrameDataPtr record(int i)
{
    const int bus = i % 2;
    const quint32 id = quint32(0x100 + (i * 7) % 500);
    QByteArray data(8, '\0');
    for (int k = 0; k < 8; ++k)
        data[k] = char(i + k);
    auto r = FrameDataPtr::create(QByteArray());
    r->frame = QSharedPointer<XBusFrame>::create(bus, i % 5 != 0, id, data);
    r->id = id;
    r->data = data;
    const qint64 ms = qint64(i) * 3;
    r->setTimeText(QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0')));
    r->setChannelText(busName(bus));
    r->setIdText(hexNumberString(id));
    r->setDirText(i % 5 ? QStringLiteral("Rx") : QStringLiteral("Tx"));
    r->setLengthText(QStringLiteral("8"));
    r->setTypeText(r->frame->frameTypeName());
    return r;
}

QString logFile(const char *suffix)
{
    const QString path = dir().filePath(QStringLiteral("bench.") + suffix);
    if (QFile::exists(path))
        return path;
    std::unique_ptr<LogWriter> writer;
    if (!qstrcmp(suffix, "asc"))
        writer = std::make_unique<CANASCLogWriter>(path, 0, 0);
    else if (!qstrcmp(suffix, "blf"))
        writer = std::make_unique<CANBlfLogWritter>(path, 0, 0);
    else
        writer = std::make_unique<BINLogWriter>(path, 0, 0);
    for (int i = 0; i < kFrames; ++i)
        writer->write(record(i).data());
    writer->close();
    return path;
}

void loadDbc(bool on)
{
    DataBaseManager *databases = DataBaseManager::instance();
    if (!on) {
        databases->unloadAll();
        return;
    }
    const QString path = dir().filePath("bench.dbc");
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("VERSION \"\"\n\nBS_:\n\nBU_: Node\n\n");
        for (int m = 0; m < 500; ++m) {
            f.write(QStringLiteral("BO_ %1 Msg%1: 8 Node\n").arg(0x100 + m).toLatin1());
            for (int s = 0; s < 4; ++s) {
                f.write(QStringLiteral(" SG_ S%1_%2 : %3|16@1+ (0.5,0) [0|32767] \"unit\" Node\n")
                            .arg(m).arg(s).arg(s * 16).toLatin1());
            }
            f.write("\n");
        }
    }
    databases->loadDbc(path, 0);
    databases->loadDbc(path, 1);
}

// python-can's reader of the same file, frames per second; 0 when absent.
double pythonCan(const QString &path)
{
    static QHash<QString, double> cache;
    if (cache.contains(path))
        return cache.value(path);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import can,sys,time\n"
                            "p=sys.argv[1]\n"
                            "t=time.perf_counter()\n"
                            "r=can.ASCReader(p) if p.endswith('.asc') else can.BLFReader(p)\n"
                            "n=sum(1 for _ in r)\n"
                            "print(n/(time.perf_counter()-t))\n"),
             path});
    double rate = 0.0;
    if (p.waitForFinished(300000) && p.exitCode() == 0)
        rate = p.readAllStandardOutput().trimmed().toDouble();
    cache.insert(path, rate);
    return rate;
}

template <typename Parser>
void readLog(benchmark::State &state, const char *suffix, bool withPython)
{
    const QString path = logFile(suffix);
    loadDbc(state.range(0) != 0);
    qint64 frames = 0;
    for (auto _ : state) {
        QList<XFrameData> list;
        Parser parser(nullptr, &list, path, nullptr, 0);
        parser.setReadToEnd(true);
        if (!parser.startParsing() || list.size() != kFrames) {
            state.SkipWithError("log not read whole");
            break;
        }
        frames += list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (withPython) {
        const double peer = pythonCan(path);
        state.counters["python-can frames/s"] = peer;
        // Divided by the run's time, this is our rate over python-can's.
        if (peer > 0)
            state.counters["ratio"] = benchmark::Counter(double(frames) / peer, benchmark::Counter::kIsRate);
    }
    loadDbc(false);
}

void BM_ReadAscToEnd(benchmark::State &state) { readLog<ASCLogParser>(state, "asc", true); }
void BM_ReadBlfToEnd(benchmark::State &state) { readLog<BLFLogParser>(state, "blf", true); }
void BM_ReadBinToEnd(benchmark::State &state) { readLog<BINLogParser>(state, "bin", false); }

} // namespace

BENCHMARK(BM_ReadAscToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBlfToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBinToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
