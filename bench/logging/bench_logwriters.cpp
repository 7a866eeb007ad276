// Each log writer on realistic CAN and CAN FD traffic, one core, to a file:
// classic frames with 8 bytes and CAN FD frames up to 64 bytes, standard
// and extended identifiers on two channels, payloads that change from frame
// to frame (counters, signals, noise). Four saturated buses deliver well
// under 150,000 frames a second; every writer must keep up with wide margin.
// The BLF reading and python-can's BLF writer and reader run on the same
// 1,000,000 frames.
#include <device/hextext.h>
#include <device/xbusframe.h>
#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <project/framedata.h>

#include <binlog.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kPool = 8192;
constexpr int kFileFrames = 1000000;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// kPool records of mixed traffic; the writers cycle through them.
const QVector<FrameDataPtr> &traffic()
{
    static const QVector<FrameDataPtr> records = [] {
        QVector<FrameDataPtr> out;
        quint32 noise = 0x12345678;
        const int fdLengths[] = {12, 16, 20, 24, 32, 48, 64};
        for (int i = 0; i < kPool; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const bool fd = noise % 10 < 3;
            const bool extended = (noise >> 8) % 5 == 0;
            const int bus = (noise >> 12) & 1 ? BusCan2 : BusCan1;
            const quint32 id = extended ? 0x18FF0000u + ((noise >> 4) & 0xFFFF)
                                        : 0x100u + ((noise >> 4) % 0x600);
            const int length = fd ? fdLengths[(noise >> 16) % 7] : 8;
            QByteArray data(length, '\0');
            data[0] = char(i);                  // a counter
            data[1] = char(i >> 8);
            for (int k = 2; k < length; ++k) {  // slow signals and noise
                noise = noise * 1664525u + 1013904223u;
                data[k] = k % 3 ? char(k * 11 + (i >> 6)) : char(noise >> 24);
            }
            const bool sent = (noise >> 20) % 4 == 0;
            auto r = FrameDataPtr::create(QByteArray());
            r->frame = QSharedPointer<XBusFrame>::create(bus, !sent, id, data);
            r->frame->setFd(fd);
            r->id = id;
            r->data = data;
            r->time = i;
            r->setTimeText(QString::asprintf("%d.%03d", i / 1000, i % 1000));
            r->setChannelText(busName(bus));
            r->setIdText(hexNumberString(id));
            r->name = fd ? QStringLiteral("FdMessage_%1").arg(id, 0, 16) : QString();
            r->setDirText(sent ? QStringLiteral("Tx") : QStringLiteral("Rx"));
            r->setLengthText(QString::number(length));
            r->setTypeText(r->frame->frameTypeName());
            out.append(r);
        }
        return out;
    }();
    return records;
}

const QVector<FrameDataPtr> &flexRayTraffic()
{
    static const QVector<FrameDataPtr> records = [] {
        QVector<FrameDataPtr> out;
        for (int i = 0; i < kPool; ++i) {
            const quint16 slot = quint16(1 + i % 60);
            QByteArray data(16, '\0');
            for (int k = 0; k < 16; ++k)
                data[k] = char(i * 7 + k);
            auto r = FrameDataPtr::create(QByteArray());
            r->frame = QSharedPointer<XBusFrame>::create(BusFlexRay1, true, slot, data);
            r->frame->setCycleCount(quint8(i % 64));
            r->frame->setChannelBits(2);
            r->data = data;
            r->setTimeText(QString::asprintf("%d.%03d", i / 1000, i % 1000));
            r->setChannelText(busName(BusFlexRay1));
            r->setIdText(hexNumberString(slot));
            r->setDirText(QStringLiteral("Rx"));
            r->setLengthText(QStringLiteral("16"));
            r->setTypeText(r->frame->frameTypeName());
            out.append(r);
        }
        return out;
    }();
    return records;
}

template<typename Writer>
void writeFrames(benchmark::State &state, Writer &writer, const QVector<FrameDataPtr> &records)
{
    int i = 0;
    quint8 line = 1;
    for (auto _ : state) {
        // Each pass through the pool is a measurement of its own, as after
        // Stop and Start: the file's time goes on, as in a long recording.
        if (i == 0) {
            for (const FrameDataPtr &r : records)
                r->timeLine = line;
            line = quint8(line % 255 + 1);
        }
        writer.write(records.at(i).data());
        i = (i + 1) & (kPool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CanAscWriter(benchmark::State &state)
{
    CANASCLogWriter writer(scratch().filePath("bench.asc"), 0, 0);
    writeFrames(state, writer, traffic());
}
BENCHMARK(BM_CanAscWriter);

void BM_BinWriter(benchmark::State &state)
{
    BINLogWriter writer(scratch().filePath("bench.bin"), 0, 0);
    writeFrames(state, writer, traffic());
}
BENCHMARK(BM_BinWriter);

// The CAN BLF writer as the program runs it: compression level 6.
void BM_CanBlfWriter(benchmark::State &state)
{
    CANBlfLogWritter writer(scratch().filePath("bench.blf"), 0, 0);
    writeFrames(state, writer, traffic());
}
BENCHMARK(BM_CanBlfWriter);

// The same objects through the library at a chosen level (0: stored).
void BM_BlfObjectsAtLevel(benchmark::State &state)
{
    BLHANDLE h = BLCreateFile(scratch().filePath("level.blf"), BL_GENERIC_WRITE);
    BLSetWriteOptions(h, quint32(state.range(0)), 0);
    const QVector<FrameDataPtr> &records = traffic();
    quint8 can[BlfObjects::CanSize];
    quint8 fd[BlfObjects::CanFdSize];
    BLFileStatisticsEx statistics{};
    statistics.statisticsSize = sizeof statistics;
    int i = 0;
    for (auto _ : state) {
        const FrameData &r = *records.at(i);
        quint8 *object = BlfObjects::fillCanObject(can, fd, r, BlfObjects::timeStampNs(r));
        BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(object));
        BLGetFileStatisticsEx(h, &statistics);
        i = (i + 1) & (kPool - 1);
    }
    BLCloseHandle(h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlfObjectsAtLevel)->Arg(0)->Arg(1)->Arg(6);

// Flushes after every line, as the FlexRay writer must.
void BM_FlexRayAscWriter(benchmark::State &state)
{
    FlexrayAscLogWriter writer(scratch().filePath("fr.asc"), 0, 0, nullptr);
    writeFrames(state, writer, flexRayTraffic());
}
BENCHMARK(BM_FlexRayAscWriter);

// The 1,000,000-frame BLF file that the reading benchmarks share.
QString millionFrameFile()
{
    static const QString path = [] {
        const QString p = scratch().filePath("million.blf");
        CANBlfLogWritter writer(p, 0, 0);
        const QVector<FrameDataPtr> &records = traffic();
        for (int i = 0; i < kFileFrames; ++i)
            writer.write(records.at(i & (kPool - 1)).data());
        return p;
    }();
    return path;
}

void BM_BlfRead(benchmark::State &state)
{
    const QString path = millionFrameFile();
    std::vector<quint8> buffer(BlfObjects::CanFdSize);
    qint64 objects = 0;
    for (auto _ : state) {
        BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
        BLObjectHeaderBase header{};
        while (BLPeekObject(h, &header)) {
            BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(buffer.data()),
                               buffer.size());
            ++objects;
        }
        BLCloseHandle(h);
    }
    state.SetItemsProcessed(objects);
}
BENCHMARK(BM_BlfRead)->Unit(benchmark::kMillisecond)->Iterations(3);

QString pythonWithCan()
{
    for (const QString &python :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import can")});
        if (probe.waitForFinished(60000) && probe.exitCode() == 0)
            return python;
    }
    return QString();
}

// python-can on the same frames: it reads the million-frame file (timed as
// its reader), then writes what it read to a BLF file of its own (timed as
// its writer). The script prints both times.
const char *const kPythonScript = R"(
import can, sys, time
t0 = time.perf_counter()
messages = list(can.BLFReader(sys.argv[1]))
t1 = time.perf_counter()
w = can.BLFWriter(sys.argv[2])
for m in messages:
    w.on_message_received(m)
w.stop()
t2 = time.perf_counter()
print(len(messages), t1 - t0, t2 - t1)
)";

void pythonCan(benchmark::State &state, bool reading)
{
    static QList<QByteArray> result;
    const QString python = pythonWithCan();
    if (python.isEmpty()) {
        state.SkipWithError("python3-can is not installed");
        return;
    }
    if (result.isEmpty()) {
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPythonScript),
                               millionFrameFile(), scratch().filePath("python.blf")});
        process.waitForFinished(-1);
        result = process.readAllStandardOutput().trimmed().split(' ');
    }
    if (result.size() != 3) {
        state.SkipWithError("python-can failed");
        return;
    }
    const double seconds = result.at(reading ? 1 : 2).toDouble();
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetItemsProcessed(result.at(0).toLongLong());
}

void BM_PythonCanBlfReader(benchmark::State &state) { pythonCan(state, true); }
BENCHMARK(BM_PythonCanBlfReader)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PythonCanBlfWriter(benchmark::State &state) { pythonCan(state, false); }
BENCHMARK(BM_PythonCanBlfWriter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Our writer on the same 1,000,000 frames, one pass, for the comparison.
void BM_CanBlfWriterMillion(benchmark::State &state)
{
    const QVector<FrameDataPtr> &records = traffic();
    for (auto _ : state) {
        CANBlfLogWritter writer(scratch().filePath("million2.blf"), 0, 0);
        for (int i = 0; i < kFileFrames; ++i)
            writer.write(records.at(i & (kPool - 1)).data());
    }
    state.SetItemsProcessed(state.iterations() * kFileFrames);
}
BENCHMARK(BM_CanBlfWriterMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
