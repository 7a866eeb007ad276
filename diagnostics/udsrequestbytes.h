#pragma once

#include <QByteArray>

// Small byte rules the service classes share when they build requests.
namespace UdsRequestBytes {

// A sub-function byte: the value's low seven bits, bit 7 the
// suppress-positive-response flag.
inline char subFunction(unsigned value, bool suppress)
{
    return char((value & 0x7F) | (suppress ? 0x80 : 0x00));
}

inline QByteArray word(unsigned value)
{
    return QByteArray().append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

inline quint16 wordAt(const QByteArray &bytes, int index)
{
    return quint16(quint8(bytes.at(index)) << 8 | quint8(bytes.at(index + 1)));
}

// Fits bytes to n: 0x00 in front when shorter; when longer, the last n bytes
// (keepFirst false) or the first n (keepFirst true).
inline QByteArray fitted(const QByteArray &bytes, int n, bool keepFirst)
{
    if (bytes.size() >= n)
        return keepFirst ? bytes.left(n) : bytes.right(n);
    return QByteArray(n - bytes.size(), '\0') + bytes;
}

} // namespace UdsRequestBytes
