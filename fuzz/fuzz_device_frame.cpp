// Any byte string the bus engine hands over must decode to a valid or an
// invalid frame, never read past its end.
#include <device/xbusframe.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray pdu(reinterpret_cast<const char *>(data), int(size));
    const XBusFrame full(pdu, false);
    const XBusFrame header(pdu, true);
    if (!pdu.isEmpty()) {
        const int bus = data[0] & 0x07;
        const XBusFrame fromBusBytes(bus, data[0] & 0x08, false, data[0] & 0x10, data[0] & 0x20,
                                     pdu.mid(1));
        (void)fromBusBytes.isValid();
    }
    (void)full.errorText();
    (void)header.isValid();
    return 0;
}
