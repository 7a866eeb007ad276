// Our engine's ECU hears whatever CAN frames the host sends on its channel:
// its ISO-TP endpoint must reassemble or drop them, and the ECU must answer
// any request with a well-formed reply, without reading past it.
#include <ecu/isotpendpoint.h>
#include <ecu/simulatedecu.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SimulatedEcu ecu;
    IsoTpEndpoint endpoint;
    qint64 now = 0;
    endpoint.setMessageSink([&](const QByteArray &request) {
        for (const SimulatedEcu::Reply &reply : ecu.handle(request, false, now)) {
            if (reply.data.isEmpty() || reply.data.size() > 4095)
                __builtin_trap();
        }
    });
    // Frames of 0 to 8 bytes: a length byte (low nibble), then the bytes.
    size_t at = 0;
    while (at < size) {
        const int length = qMin<int>(data[at] & 0x0F, 8);
        const int gap = data[at] >> 4;
        ++at;
        const int take = qMin<int>(length, int(size - at));
        // The ECU counts milliseconds, its endpoint microseconds.
        endpoint.receiveFrame(QByteArray(reinterpret_cast<const char *>(data + at), take), now * 1000);
        at += size_t(take);
        now += gap * 100;
        endpoint.poll(now * 1000);
    }
    // The whole input as one request too.
    ecu.handle(QByteArray(reinterpret_cast<const char *>(data), int(size)), size & 1, now);
    return 0;
}
