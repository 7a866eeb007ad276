// Any byte string the bus engine hands over must decode to a valid or an
// invalid frame, never read past its end; read in its own buffer, with the
// payload kept in place, it reads as a copy does.
#include <device/receivedbusframe.h>
#include <device/xbusframe.h>

#include <cstdint>
#include <cstdlib>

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
    QByteArray own(pdu.constData(), pdu.size());
    const QSharedPointer<XBusFrame> taken = takeReceivedBusFrame(own);
    if (taken->isValid() != full.isValid() || taken->busByte() != full.busByte()
        || taken->id() != full.id() || taken->data() != full.data()
        || taken->status() != full.status() || taken->timestamp() != full.timestamp()
        || taken->flags() != full.flags() || taken->triggering() != full.triggering())
        std::abort();
    (void)full.errorText();
    (void)header.isValid();
    return 0;
}
