/*
 * Converts between typed text, physical numbers, 64-bit raw numbers and payload bits, keeping no
 * state between calls. Reading and writing a field share one walk over its bits, so both agree on
 * where each bit lies. The walk itself knows no payload size; its callers check each position
 * before touching a byte.
 */
#include "screenvaluecodec.h"

#include <cmath>
#include <limits>

namespace ScreenValueCodec {

namespace {

// Calls visit(k, position) for every bit k of the field, k = 0 being the
// value's least significant bit. Intel fields run upwards from the start
// bit; Motorola fields hold their most significant bit at the start bit and
// continue at bit 7 of the next byte after bit 0 of a byte.
template<typename Visit>
void walkField(bool intel, quint8 startBit, quint8 bitLength, Visit visit)
{
    if (intel) {
        for (int k = 0; k < bitLength; ++k)
            visit(k, int(startBit) + k);
        return;
    }
    int position = startBit;
    // Start bit 3 and length 6 visit positions 3, 2, 1, 0, 15, 14 for k = 5 down to 0; the step of
    // 15 leads from bit 0 to bit 7 of the next byte.
    for (int k = bitLength - 1; k >= 0; --k) {
        visit(k, position);
        position = position % 8 == 0 ? position + 15 : position - 1;
    }
}

bool inPayload(const QByteArray &bytes, int position)
{
    return position >= 0 && position / 8 < bytes.size();
}

const double TwoTo63 = 9223372036854775808.0;
const double TwoTo64 = 18446744073709551616.0;

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

quint32 parseHex(const QStringRef &digits)
{
    if (digits.isEmpty())
        return 0;
    quint32 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        value = (value << 4) | quint32(d);
    }
    return value;
}

} // namespace

quint64 extractRawValue(const QByteArray &bytes, bool intel, quint8 startBit, quint8 bitLength)
{
    // Bits above the field stay 0, with no sign extension: an 8-bit field holding -1 reads as 255.
    quint64 raw = 0;
    walkField(intel, startBit, bitLength, [&](int k, int position) {
        if (k >= 64 || !inPayload(bytes, position))
            return;
        if (quint8(bytes.at(position / 8)) & (1u << (position % 8)))
            raw |= quint64(1) << k;
    });
    return raw;
}

void insertRawValue(QByteArray &bytes, bool intel, quint8 startBit, quint8 bitLength, quint64 raw)
{
    walkField(intel, startBit, bitLength, [&](int k, int position) {
        if (!inPayload(bytes, position))
            return;
        // k is tested first because shifting a 64-bit value by 64 or more is undefined.
        const bool set = k < 64 && (raw >> k) & 1u;
        char &byte = bytes.data()[position / 8];
        const quint8 mask = quint8(1u << (position % 8));
        byte = char(set ? quint8(byte) | mask : quint8(byte) & ~mask);
    });
}

quint64 toRawValue(double value, double factor, double offset)
{
    if (factor == 0)
        return 0;
    const double q = std::trunc((value - offset) / factor);
    // NaN would fail every comparison below and reach an integer conversion that is undefined for
    // it.
    if (std::isnan(q))
        return 0;
    if (q >= TwoTo64)
        return std::numeric_limits<quint64>::max();
    // qint64 ends just below 2^63, so this upper half is converted as its excess over 2^63 and the
    // top bit is added back.
    if (q >= TwoTo63)
        return (quint64(1) << 63) + quint64(q - TwoTo63);
    if (q < -TwoTo63)
        return quint64(1) << 63;
    return quint64(qint64(q));
}

double toPhysicalValue(quint64 raw, double factor, double offset)
{
    return double(raw) * factor + offset;
}

double toSignedPhysicalValue(quint64 raw, double factor, double offset)
{
    return double(qint64(raw)) * factor + offset;
}

double physicalValue(quint64 raw, double factor, double offset, quint8 valueType)
{
    return valueType == 1 ? toSignedPhysicalValue(raw, factor, offset) : toPhysicalValue(raw, factor, offset);
}

quint64 toRawLimit(double value, double factor, double offset)
{
    return toRawValue(value, factor, offset) & 0xFFFFFFFFu;
}

double limitToPhysical(quint64 rawLimit, double factor, double offset, quint8 valueType)
{
    // Narrowing to 32 bits recovers the sign: raw -5 is held as 4294967291 and reads as -5 again.
    if (valueType == 1)
        return double(qint32(quint32(rawLimit))) * factor + offset;
    return toPhysicalValue(rawLimit, factor, offset);
}

quint8 sliderPosition(quint64 raw, quint64 rawMinimum, quint64 rawMaximum)
{
    if (rawMinimum == rawMaximum)
        return 0;
    // For raw limits -10 and 10, raw 0 lies 10 above the minimum in a span of 20 once the
    // subtractions wrap, giving 1000 / 20 = 50.
    return quint8(((raw - rawMinimum) * 100u) / (rawMaximum - rawMinimum));
}

quint32 parseIdentifierText(const QString &text)
{
    // hexDigit knows only capital letters, so the text is raised first; the named copy also keeps
    // the midRef views valid.
    const QString upper = text.toUpper();
    if (upper.startsWith(QLatin1String("0X")))
        return parseHex(upper.midRef(2));
    if (upper.startsWith(QLatin1Char('X')))
        return parseHex(upper.midRef(1));
    if (upper.startsWith(QLatin1Char('B'))) {
        quint32 value = 0;
        for (const QChar c : upper.midRef(1))
            value = (value << 1) | (c == QLatin1Char('1') ? 1u : 0u);
        return value;
    }
    bool ok = false;
    // Parsed in 64 bits and then cut, so 4294967297 gives 1 rather than failing.
    const quint64 value = upper.toULongLong(&ok, 10);
    return ok ? quint32(value) : 0;
}

QByteArray payloadFromText(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace ScreenValueCodec
