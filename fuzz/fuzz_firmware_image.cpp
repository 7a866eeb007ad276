// Any S-record file must load without crashing; an image that loads has
// blocks that never overlap and hold every data byte of its records once.
#include <diagnostics/firmwareimagereader.h>

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

// Drops all Qt log output, which rejected inputs could otherwise repeat on every run.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzers running in parallel from overwriting each other's file.
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_firmware_image_%1.s19").arg(getpid()));
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(silenced)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    FirmwareImageReader reader;
    if (reader.load(path) != 0) {
        // A failed load must leave no records behind and must give a message.
        if (!reader.records().isEmpty() || reader.errorString().isEmpty())
            abort();
        return 0;
    }
    qint64 recordBytes = 0;
    for (const FirmwareRecord &record : reader.records())
        recordBytes += record.data.size();
    qint64 blockBytes = 0;
    quint64 end = 0;
    bool first = true;
    // Blocks must come in ascending order and may touch: after one at 0x100 with 16 bytes, a start
    // of 0x110 passes and 0x10F aborts.
    for (const auto &block : reader.blocks()) {
        if (!first && block.first < end)
            abort();
        first = false;
        // Summed in 64 bits, so a block reaching the top of a 32-bit range does not wrap to 0.
        end = quint64(block.first) + quint64(block.second.size());
        blockBytes += block.second.size();
    }
    // With overlaps ruled out, equal totals show no bytes dropped or added.
    if (blockBytes != recordBytes)
        abort();
    return 0;
}
