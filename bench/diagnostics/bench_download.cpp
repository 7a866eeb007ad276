// Reading a firmware image and programming it: our S-record reader on a
// 10 MiB file (srec_info's time on the same file reported beside it), and
// the download block programming our engine's ECU through the client, the
// ISO 15765-2 transport and the device link (flow control STmin 0, block
// size 0; the engine does not pace ISO-TP at bus speed).
#include <diagnostics/firmwareimagereader.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <ecu/ecutable.h>

#include "enginelink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QCoreApplication &application()
{
    return BenchEngineLink::application("bench_download");
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

const int ImageSize = 1024 * 1024;

QByteArray sRecord(quint32 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(4 + data.size() + 1));
    for (int i = 3; i >= 0; --i)
        bytes.append(char((address >> (8 * i)) & 0xFF));
    bytes += data;
    unsigned sum = 0;
    for (const char b : bytes)
        sum += quint8(b);
    bytes.append(char(~sum & 0xFF));
    return "S3" + bytes.toHex().toUpper() + "\n";
}

// A 10 MiB S3 image: 32 data bytes a line, in four ranges as a flash image
// with gaps has them.
QString writeImage(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("image.s19"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text;
    quint32 address = 0x08000000;
    int line = 0;
    while (text.size() < 10 * 1024 * 1024) {
        QByteArray data(32, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((line * 7 + i * 13) & 0xFF);
        text += sRecord(address, data);
        address += 32;
        if (++line % 40000 == 0)
            address += 0x10000;
    }
    file.write(text);
    return path;
}

void BM_SRecordReaderLoad10MiB(benchmark::State &state)
{
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    const QString path = writeImage(dir);
    qint64 bytes = 0;
    for (auto _ : state) {
        FirmwareImageReader reader;
        if (reader.load(path) != 0) {
            state.SkipWithError("image not read");
            break;
        }
        bytes = 0;
        for (const auto &block : reader.blocks())
            bytes += block.second.size();
        benchmark::DoNotOptimize(bytes);
    }
    qInstallMessageHandler(nullptr);
    state.SetBytesProcessed(qint64(state.iterations()) * QFileInfo(path).size());
    state.counters["data_MiB"] = double(bytes) / (1024.0 * 1024.0);
    // The reference: srec_info reading the same file once.
    const QString srecInfo = QStandardPaths::findExecutable(QStringLiteral("srec_info"));
    if (!srecInfo.isEmpty()) {
        QElapsedTimer clock;
        clock.start();
        QProcess info;
        info.start(srecInfo, {path});
        info.waitForFinished(60000);
        state.counters["srec_info_ms"] = double(clock.elapsed());
    }
}
BENCHMARK(BM_SRecordReaderLoad10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 MiB raw image into the ECU's program flash, in the 1024-byte
// TransferData blocks the ECU allows there, once per iteration.
void BM_DownloadToEcu(benchmark::State &state)
{
    application();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    BenchEngineLink::EngineLink link;
    if (link.error()) {
        state.SkipWithError(link.error());
        return;
    }

    ISO15765 transport(link.project(), 0);
    ISO15765Config config = BenchEngineLink::ecuAddressing(EcuTable::PhysicalRequestId, EcuTable::ResponseId);
    // Our sending ignores the ECU's STmin; our flow control asks for no
    // pause and no block limit.
    config.isOverwriteRxFcStMin = true;
    config.stMinValue = 0;
    config.txFcBlockSize = 0;
    config.txFcStMin = 0;
    transport.setParameters(config, true);
    UDSClient client(&transport);
    QByteArray response;
    auto exchange = [&](const QByteArray &request) {
        client.request(int(EcuTable::PhysicalRequestId), request, response, false, 3000);
        return response;
    };
    exchange(QByteArray::fromHex("1003"));
    exchange(QByteArray::fromHex("1002"));
    const QByteArray seed = exchange(QByteArray::fromHex("2711")).mid(2);
    if (exchange(QByteArray::fromHex("2712") + EcuTable::securityKey(0x11, seed)) != QByteArray::fromHex("6712")) {
        state.SkipWithError("ECU not unlocked");
        return;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memory.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray image(ImageSize, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 5 + 1) & 0xFF);
        file.write(image);
    }
    UdsDownloadFuncBlock block(&client);
    block.setRequestId(EcuTable::PhysicalRequestId);
    block.setResponseId(EcuTable::ResponseId);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setMemoryAddress(UdsDownloadFuncBlock::shortestBytes(EcuTable::FlashBase));
    block.setFirmwareFilePath(path);
    const int blockBytes = EcuTable::FlashMaxBlockLength - 2;
    const int blocksPerRun = (ImageSize + blockBytes - 1) / blockBytes;
    int failures = 0;
    for (auto _ : state) {
        if (block.sendCmd(response) != 0)
            ++failures;
    }
    if (failures)
        state.SkipWithError("download failed");
    state.counters["blocks/s"] = benchmark::Counter(double(blocksPerRun), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["block_bytes"] = double(blockBytes);
    state.SetBytesProcessed(qint64(state.iterations()) * ImageSize);
}
BENCHMARK(BM_DownloadToEcu)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
