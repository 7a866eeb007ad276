/*
 * Converts by shifting and masking values rather than copying integers from memory, so the byte
 * order of the results does not depend on the machine.
 */
#include "byteconversions.h"

#include <cstring>
#include <limits>

quint64 bytesToUInt64(const QByteArray &bytes, int count)
{
    const int n = qMin(count, bytes.size());
    quint64 value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | quint8(bytes.at(i));
    return value;
}

QByteArray uint64ToBytes(unsigned long long value, int count)
{
    QByteArray bytes;
    if (count <= 0)
        return bytes;
    bytes.resize(count);
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (count - 1 - i);
        // Shifting a 64-bit value by 64 or more is undefined, so places beyond the eighth from the
        // right become zero. A small count drops high bytes: 0x12345 with count 2 gives 23 45.
        bytes[i] = shift < 64 ? char(quint8(value >> shift)) : char(0);
    }
    return bytes;
}

QByteArray uint64ToBytes8(unsigned long long value)
{
    return uint64ToBytes(value, 8);
}

double bytesToDouble(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return 0.0;
    const quint64 bits = bytesToUInt64(bytes, 8);
    double value;
    static_assert(sizeof(value) == sizeof(bits), "IEEE 754 double expected");
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

QByteArray hexTextToBytes(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

quint64 bcdToUInt64(const QByteArray &bytes, bool *ok)
{
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    for (const char c : bytes) {
        const quint8 high = quint8(c) >> 4;
        const quint8 low = quint8(c) & 0x0F;
        const quint64 pair = 10u * high + low;
        // Tested before multiplying: value * 100 + pair fits exactly when value <= (max - pair) /
        // 100.
        if (high > 9 || low > 9 || value > (max - pair) / 100) {
            if (ok)
                *ok = false;
            return 0;
        }
        value = value * 100 + pair;
    }
    if (ok)
        *ok = true;
    return value;
}

QByteArray uint64ToBcd(unsigned long long value)
{
    QByteArray bytes;
    while (value != 0) {
        const quint8 low = quint8(value % 10);
        const quint8 high = quint8((value / 10) % 10);
        // Pairs come out lowest first, hence prepend: 1234 yields 0x34, then 0x12 in front of it.
        bytes.prepend(char((high << 4) | low));
        value /= 100;
    }
    return bytes;
}
