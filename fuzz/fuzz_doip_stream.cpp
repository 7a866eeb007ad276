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
    if (size == 0)
        return 0;
    // The first byte chooses the cuts: pieces of 1 to 256 bytes.
    const int chunk = int(data[0]) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));

    DoIPClient client(nullptr, 0);
    QObject::connect(&client, &UDSTPLayerBase::indication, [&stream](const NetworkNotification_t &n) {
        if (n.data.size() > stream.size())
            __builtin_trap();
    });
    for (int at = 0; at < stream.size(); at += chunk)
        client.parseReceivedData(stream.mid(at, chunk));
    return 0;
}
