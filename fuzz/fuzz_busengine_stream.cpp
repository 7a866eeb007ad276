// Whatever the bus engine's TCP stream holds, the client's message cutter
// and the sequential unescaper must neither crash nor allocate from an
// unchecked length, however the bytes are split across reads.
#include <device/busenginemessage.h>
#include <device/deviceframeunescaper.h>
#include <device/hal.h>

#include <QLoggingCategory>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every frame is logged at debug level; formatting it only slows the search.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    // The first byte picks the read size, the rest is the stream.
    const int chunk = 1 + data[0] % 64;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);

    BusEngineMessageCutter cutter;
    DeviceFrameUnescaper unescaper;
    HAL link(nullptr, QStringLiteral("fuzz"));
    bool broken = false;
    for (int pos = 0; pos < length && !broken; pos += chunk) {
        cutter.append(stream + pos, qMin(chunk, length - pos));
        QByteArray message;
        for (;;) {
            const BusEngineMessageCutter::Result result = cutter.next(&message);
            if (result == BusEngineMessageCutter::BadLength)
                broken = true;
            if (result != BusEngineMessageCutter::Message)
                break;
            QByteArray frame;
            if (quint8(message.at(4)) == BusEngineMessage::DeviceData
                && BusEngineMessage::dataFrame(message.mid(BusEngineMessage::HeaderSize), &frame)) {
                link.decodeRxFrame(frame);
            }
        }
        unescaper.feed(stream + pos, qMin(chunk, length - pos),
                       [&](const QByteArray &frame) { link.decodeRxFrame(frame); });
    }
    return 0;
}
