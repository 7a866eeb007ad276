// A screen signal's start bit and length come from the device's read-back
// and from what the user types: no field may read or write past the payload,
// and identifier texts of any length must parse.
#include <config/screenvaluecodec.h>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 11)
        return 0;
    const bool intel = data[0] & 1;
    const quint8 startBit = data[1];
    const quint8 bitLength = data[2];
    quint64 raw = 0;
    std::memcpy(&raw, data + 3, sizeof raw);
    QByteArray payload(reinterpret_cast<const char *>(data + 11), int(size - 11));
    const QByteArray before = payload;
    const quint64 read = ScreenValueCodec::extractRawValue(payload, intel, startBit, bitLength);
    ScreenValueCodec::insertRawValue(payload, intel, startBit, bitLength, raw);
    if (payload.size() != before.size())
        __builtin_trap();
    // Writing back what was read changes nothing.
    QByteArray again = before;
    ScreenValueCodec::insertRawValue(again, intel, startBit, bitLength, read);
    if (again != before && bitLength <= 64)
        __builtin_trap();

    double value = 0;
    std::memcpy(&value, data + 3, sizeof value);
    (void)ScreenValueCodec::toRawValue(value, double(int8_t(data[1])) / 8, double(int8_t(data[2])));
    (void)ScreenValueCodec::parseIdentifierText(QString::fromLatin1(before));
    (void)ScreenValueCodec::payloadFromText(QString::fromLatin1(before));
    return 0;
}
