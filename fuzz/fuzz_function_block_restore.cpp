// Saved function blocks come from project files: any bytes must restore
// without crashing, and what a write-DIDs or security-access block saves
// again must restore to the same block. The first byte picks the block.
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udswritedidsfunctionblock.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

template<typename Block>
void roundTrip(const QByteArray &bytes)
{
    Block block(nullptr);
    block.parseRawData(bytes);
    const QByteArray saved = block.rawData();
    Block again(nullptr);
    again.parseRawData(saved);
    if (again.rawData() != saved)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool setUp = [] {
        qInstallMessageHandler(quiet);
        // No converter: an input naming an Intel HEX file must not start one.
        qputenv("PATH", "");
        return true;
    }();
    Q_UNUSED(setUp)
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0: roundTrip<UdsWriteDIDsFunctionBlock>(QByteArray(1, char(0xFB)) + bytes); break;
    case 1: roundTrip<UdsSecurityAccessFuncBlock>(QByteArray(1, char(0xFC)) + bytes); break;
    default: {
        const QByteArray request = QByteArray(1, char(0xFD)) + bytes;
        UdsDownloadFuncBlock block(nullptr);
        block.parseRawData(request);
        if (block.segments().isEmpty() || block.rawData().isEmpty())
            abort();
        // The project rewrites the path of a saved request without the
        // block: what it writes must name the path it was given. A request
        // cut short inside the address and size its format announces has
        // no path, and the project never rewrites an empty path: a path
        // put after such a request is partly read as address or size.
        const QString path = UdsDownloadFuncBlock::firmwarePathOf(request);
        if (request.size() < 3)
            break;
        const quint8 format = quint8(request.at(2));
        if (request.size() < 3 + (format & 0x0F) + (format >> 4))
            break;
        const QString moved = QStringLiteral("moved/") + path;
        if (UdsDownloadFuncBlock::firmwarePathOf(UdsDownloadFuncBlock::withFirmwarePath(request, moved)) != moved)
            abort();
        break;
    }
    }
    return 0;
}
