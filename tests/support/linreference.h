#pragma once

// The LIN rules written out independently of the program, for tests to
// state expected bytes with: the protected identifier and the two
// checksums, the inverted sum with carry of the data bytes (classic) or of
// the protected identifier and the data (enhanced).

#include <QByteArray>

namespace LinReference {

inline quint8 protectedId(quint8 id)
{
    auto bit = [id](int n) { return (id >> n) & 1; };
    const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const int p1 = !(bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
    return quint8((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

inline quint8 carrySum(unsigned start, const QByteArray &data)
{
    unsigned sum = start;
    for (const char byte : data) {
        sum += quint8(byte);
        if (sum > 0xFF)
            sum -= 0xFF;
    }
    return quint8(~sum);
}

inline quint8 classicChecksum(const QByteArray &data)
{
    return carrySum(0, data);
}

inline quint8 enhancedChecksum(quint8 pid, const QByteArray &data)
{
    return carrySum(pid, data);
}

} // namespace LinReference
