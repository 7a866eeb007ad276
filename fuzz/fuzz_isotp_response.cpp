// Any device frame the link classifies as ISO-TP must parse without reading
// past it, and whatever UDS bytes come out must read as a response or not.
#include <diagnostics/iso15765.h>
#include <diagnostics/udsreply.h>

#include <QLoggingCategory>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.uds.debug=false\ncorvane.uds.warning=false"));
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    // The first byte chooses the transport's settings, the rest is the frame.
    const quint8 choice = data[0];
    const QByteArray frame(reinterpret_cast<const char *>(data + 1), int(size - 1));

    static ISO15765 *transport = [] {
        auto *t = new ISO15765(nullptr, 0);
        QObject::connect(t, &UDSTPLayerBase::indication, [](const NetworkNotification_t &notify) {
            const UDSResponse response(notify.data);
            (void)response.valid;
        });
        return t;
    }();
    ISO15765Config config;
    config.rxId = (choice & 0x01) ? 0x18DAF110 : 0x7E8;
    config.isRxExtIdIncluded = choice & 0x02;
    transport->setChannel((choice & 0x04) ? 1 : 0);
    transport->setParameters(config, false);
    transport->handleResponse(frame);

    const ISO15765::ParsedFrame parsed = ISO15765::parseFrame(frame, choice & 0x02);
    if (parsed.kind == ISO15765::ParsedFrame::Response && parsed.data.size() >= frame.size())
        __builtin_trap(); // the UDS bytes are always fewer than the frame's
    return 0;
}
