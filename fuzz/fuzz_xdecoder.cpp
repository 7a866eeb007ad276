// Any byte string handed to the raw packet decoder gives a message or a
// refusal, never a read past its end.
#include <device/xdecoder.h>

#include <QLoggingCategory>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
        return true;
    }();
    (void)quiet;

    const QByteArray packet(reinterpret_cast<const char *>(data), int(size));
    const XDecoder decoder(nullptr);
    QSharedPointer<XMessage> message;
    if (decoder.decode(packet, message))
        (void)message->data().size();
    if (!packet.isEmpty()) {
        XCanMessage can;
        (void)can.parse(packet, data[0] % (int(size) + 1), XPacketInfo::fromHeader(data[0]));
    }
    return 0;
}
