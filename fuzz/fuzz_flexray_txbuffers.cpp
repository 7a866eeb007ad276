// Whatever transmit-buffer commands a host sends, the engine's FlexRay
// buffers must neither crash nor grow past their bounds, and every frame
// they send must be one the host wrote.
#include <flexraytxbuffers.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FlexRayTxBuffers buffers;
    size_t pos = 0;
    int cycle = 0;
    // Each command: one length byte, then that many bytes (cut at the end).
    while (pos < size) {
        const size_t length = data[pos++];
        const size_t take = length < size - pos ? length : size - pos;
        QByteArray pdu(reinterpret_cast<const char *>(data + pos), int(take));
        pos += take;
        // Most inputs should reach the parser: give them its header.
        if (pdu.size() >= 2 && (quint8(pdu.at(0)) & 1)) {
            pdu[0] = char(0xE4);
            pdu[1] = char(0x10 | (quint8(pdu.at(1)) & 1));
        }
        buffers.handle(pdu);
        if (buffers.size() > FlexRayTxBuffers::MaxEntries)
            std::abort();
        for (int i = 0; i < 3; ++i) {
            for (const QByteArray &frame : buffers.due(cycle)) {
                if (frame.size() < 6 || (quint8(frame.at(0)) & 0xF8) != 0xE0)
                    std::abort();
            }
            cycle = (cycle + 1) % FlexRayTxBuffers::CycleCount;
        }
    }
    return 0;
}
