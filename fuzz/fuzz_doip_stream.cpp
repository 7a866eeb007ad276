// Any byte stream from a DoIP entity, cut at any points, must be taken apart
// without reading past it or allocating from an unchecked length.
#include <diagnostics/doipclient.h>

#include <QLoggingCategory>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.uds.*=false"));
        return true;
    }();
    (void)quiet;
    // The first byte says how many of the next bytes are piece lengths (1 to
    // 8 of them, each 1 to 256); the pieces repeat in that order over the
    // rest, so the stream is cut at points the fuzzer chooses.
    if (size < 2)
        return 0;
    const size_t cuts = size_t(data[0] & 7) + 1;
    if (size < 1 + cuts)
        return 0;
    const uint8_t *lengths = data + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1 + cuts), int(size - 1 - cuts));

    DoIPClient client(nullptr, 0);
    QObject::connect(&client, &UDSTPLayerBase::indication, [&stream](const NetworkNotification_t &n) {
        if (n.data.size() > stream.size())
            __builtin_trap();
    });
    size_t piece = 0;
    for (int at = 0; at < stream.size(); ++piece) {
        const int chunk = int(lengths[piece % cuts]) + 1;
        client.parseReceivedData(stream.mid(at, chunk));
        at += chunk;
    }
    return 0;
}
