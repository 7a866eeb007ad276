#pragma once

// Reading and writing a signal's bits in a payload, shared by the DBC and
// FIBEX libraries. Both byte orders are reduced to one linear bit position:
//
// - little-endian (Intel): position of the least significant bit, byte * 8 +
//   bit, bit 0 being the lowest bit of a byte; the signal runs upwards;
// - big-endian (Motorola): position of the most significant bit in the
//   "network order" numbering byte * 8 + (7 - bit), so the signal runs
//   upwards through that numbering, most significant bit first.
//
// Every access is bounded by the payload size the caller gives: bytes at or
// beyond it read as zero and are never written.

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <limits>

namespace BusBits {

struct Layout
{
    int first = 0; // see above
    int length = 0; // 1..64
    bool bigEndian = false;

    int firstByte() const { return first >> 3; }
    int lastByte() const { return (first + length - 1) >> 3; }
    bool fitsIn(int size) const { return first >= 0 && lastByte() < size; }
    // The fewest payload bytes that hold every bit; -1 when none do.
    int requiredBytes() const { return first >= 0 && length > 0 ? lastByte() + 1 : -1; }
};

// The sawtooth bit number a DBC file gives for the most significant bit of a
// Motorola signal, turned into the network-order position above.
inline int sawtoothToNetworkOrder(int bit)
{
    return (bit / 8) * 8 + (7 - bit % 8);
}

inline quint64 read(const uchar *data, int size, const Layout &l)
{
    quint64 value = 0;
    int got = 0;
    int pos = l.first;
    while (got < l.length) {
        const int byte = pos >> 3;
        const int off = pos & 7;
        const int take = qMin(8 - off, l.length - got);
        const quint64 b = (data && byte >= 0 && byte < size) ? data[byte] : 0u;
        const quint64 mask = (1u << take) - 1u;
        if (l.bigEndian) {
            const int shift = 8 - off - take;
            value = (value << take) | ((b >> shift) & mask);
        } else {
            value |= ((b >> off) & mask) << got;
        }
        got += take;
        pos += take;
    }
    return value;
}

inline void write(uchar *data, int size, const Layout &l, quint64 raw)
{
    int done = 0;
    int pos = l.first;
    while (done < l.length) {
        const int byte = pos >> 3;
        const int off = pos & 7;
        const int take = qMin(8 - off, l.length - done);
        const uint mask = (1u << take) - 1u;
        if (data && byte >= 0 && byte < size) {
            uint chunk;
            int shift;
            if (l.bigEndian) {
                chunk = uint(raw >> (l.length - done - take)) & mask;
                shift = 8 - off - take;
            } else {
                chunk = uint(raw >> done) & mask;
                shift = off;
            }
            data[byte] = uchar((data[byte] & ~(mask << shift)) | (chunk << shift));
        }
        done += take;
        pos += take;
    }
}

// The raw bits of a signed signal of `length` bits as a number (bits above
// the signal are ignored); lengths of 0 or 64 and more are taken as they are.
inline qint64 signExtend(quint64 raw, int length)
{
    if (length <= 0 || length >= 64)
        return qint64(raw);
    const quint64 sign = quint64(1) << (length - 1);
    raw &= (sign << 1) - 1;
    // In unsigned arithmetic, which wraps: for 63 bits, raw - 2^63 as signed
    // numbers would overflow. The result's bit pattern is the two's
    // complement value.
    return qint64((raw ^ sign) - sign);
}

// Float and double signals carry IEEE bit patterns as their raw values.
inline double floatFromBits(quint64 bits, bool single)
{
    if (single) {
        const quint32 b = quint32(bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline quint64 bitsOfFloat(double value, bool single)
{
    if (single) {
        const float f = float(value);
        quint32 b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    quint64 b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// The bits of a float signal's raw value: a whole number in the pattern
// range is the pattern itself, any other number is the value the pattern
// carries.
inline quint64 floatBitsOfRaw(double raw, bool single)
{
    if (std::isnan(raw))
        return 0;
    if (raw >= 0 && raw < 18446744073709551616.0 && raw == std::floor(raw))
        return quint64(raw);
    return bitsOfFloat(raw, single);
}

// The bits of an integer signal's raw value: rounded half away from zero
// and held in [minimum, maximum], so a value beyond the bits never reaches
// a payload as another one; negative values as two's complement. The
// plain pattern of a negative value of a signed signal of length bits
// (below 64) converts as that value.
inline quint64 integerBitsOfRaw(double raw, bool isSigned, int length, double minimum,
                                double maximum)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;
    if (std::isnan(raw))
        return 0;
    double whole = std::round(raw);
    if (isSigned && length > 0 && length < 64) {
        const double full = std::ldexp(1.0, length);
        if (whole >= full / 2 && whole < full)
            whole -= full;
    }
    whole = qBound(minimum, whole, maximum);
    if (whole >= twoTo64)
        return ~quint64(0);
    if (whole >= twoTo63)
        return isSigned ? quint64(std::numeric_limits<qint64>::max()) : quint64(whole);
    return quint64(qint64(whole));
}

} // namespace BusBits
