/*
 * Converts one signal of a DBC database between the bits of a CAN payload, raw numbers, physical
 * values and text. Reading runs from processAsDouble or getTextValues through fitsIn and isActive
 * to decode and physicalOfBits; writing runs from bitsOfPhysical or bitsOfRaw to encode. Both
 * directions place the signal with the same layout, so they agree on its bits. The overloads
 * without a size rely on m_messageSize, which must be set before they are used. The lookups at the
 * end return pointers into the maps, or null.
 */
#include "Vector/DBC.h"

#include "bitfield.h"

#include <QtMath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Vector {
namespace DBC {

int Signal::layoutFirst() const
{
    // Byte order '0' is big endian. Its start bit already names the most significant bit, so only
    // the numbering changes and no length is subtracted: start bit 7, the top bit of byte 0,
    // becomes 0.
    return byteOrder == '0' ? BusBits::sawtoothToNetworkOrder(int(startBit)) : int(startBit);
}

static BusBits::Layout layoutOf(const Signal &s, int first)
{
    BusBits::Layout l;
    l.first = first;
    // A raw value has 64 bits, so a bitSize of 70 is laid out as 64. A bitSize of 0 would turn
    // into one bit here, which is why the callers test for it themselves.
    l.length = int(qBound(1u, s.bitSize, 64u));
    l.bigEndian = s.byteOrder == '0';
    return l;
}

bool Signal::fitsIn(int size) const
{
    return bitSize > 0 && layoutOf(*this, layoutFirst()).fitsIn(size);
}

int Signal::requiredBytes() const
{
    return bitSize > 0 ? layoutOf(*this, layoutFirst()).requiredBytes() : -1;
}

unsigned long long Signal::decode(const unsigned char *data) const
{
    return decode(data, m_messageSize);
}

unsigned long long Signal::decode(const unsigned char *data, int size) const
{
    if (bitSize == 0)
        return 0;
    return BusBits::read(data, size, layoutOf(*this, layoutFirst()));
}

void Signal::encode(unsigned char *data, unsigned long long raw) const
{
    encode(data, m_messageSize, raw);
}

void Signal::encode(unsigned char *data, int size, unsigned long long raw) const
{
    if (bitSize == 0)
        return;
    BusBits::write(data, size, layoutOf(*this, layoutFirst()), raw);
}

qint64 Signal::signedRaw(unsigned long long raw) const
{
    // An unsigned 64-bit value with its top bit set comes out negative here: the bits are kept,
    // not the number. physicalOfBits therefore takes this way for signed signals only.
    if (valueType != '-')
        return qint64(raw);
    return BusBits::signExtend(raw, bitSize);
}

double Signal::physicalOfBits(unsigned long long bits) const
{
    if (extendedValueType != Integer)
        return BusBits::floatFromBits(bits, extendedValueType == Float) * factor + offset;
    if (valueType == '-')
        return double(signedRaw(bits)) * factor + offset;
    // Converted straight from the unsigned type, so a full 64-bit value stays positive. With
    // factor 0.5 and offset -40, bits 100 give 10.
    return double(bits) * factor + offset;
}

double Signal::rawToPhysicalValue(double raw) const
{
    // For float signals a whole number from 0 to below 2^64 is read as a pattern: 1065353216
    // (0x3F800000) in a 32-bit signal stands for 1.0. The test is written as !(raw >= 0) so that
    // not-a-number is caught too, and the limits keep the cast to an integer defined.
    if (extendedValueType == Float || extendedValueType == Double) {
        // Bit patterns travel as doubles; anything else is not a pattern.
        if (!(raw >= 0) || raw >= 18446744073709551616.0 || raw != std::floor(raw))
            return raw * factor + offset;
        return physicalOfBits((unsigned long long)raw);
    }
    if (valueType == '-' && bitSize > 0 && bitSize <= 64) {
        const double full = std::ldexp(1.0, int(bitSize));
        // A signed raw value may arrive as a pattern or already signed. With 8 bits, 254 becomes
        // -2, while -2 lies below 128 and stays as it is.
        if (raw >= full / 2 && raw < full)
            raw -= full;
    }
    return raw * factor + offset;
}

double Signal::physicalToRawValue(double physical) const
{
    // A factor of 0 has no inverse, and infinities or not-a-number have no raw value; both give 0.
    if (factor == 0 || !std::isfinite(physical))
        return 0;
    const double raw = (physical - offset) / factor;
    if (extendedValueType != Integer)
        return double(BusBits::bitsOfFloat(raw, extendedValueType == Float));
    // Rounds first, then holds the result in the range of the bits. With 8 unsigned bits, factor
    // 0.5 and offset 0, physical 200 gives raw 400, which is held at 255 instead of losing its
    // upper bit.
    return qBound(minimumRawValue(), std::round(raw), maximumRawValue());
}

unsigned long long Signal::bitsOfPhysical(double physical) const
{
    if (extendedValueType == Integer)
        return bitsOfRaw(physicalToRawValue(physical));
    // Float signals do not go through physicalToRawValue, because it returns the pattern as a
    // double. A double has 53 significant bits and would round many 64-bit patterns.
    if (factor == 0 || !std::isfinite(physical))
        return 0;
    return BusBits::bitsOfFloat((physical - offset) / factor, extendedValueType == Float);
}

unsigned long long Signal::bitsOfRaw(double raw) const
{
    if (bitSize == 0)
        return 0;
    if (extendedValueType != Integer)
        return BusBits::floatBitsOfRaw(raw, extendedValueType == Float);
    return BusBits::integerBitsOfRaw(raw, valueType == '-', int(qMin(bitSize, 64u)),
                                     minimumRawValue(), maximumRawValue());
}

// Brings a key of the value descriptions into the form the signal's own raw values have. With 8
// bits, key -1 of an unsigned signal becomes 255 and key 255 of a signed one becomes -1.
double Signal::rawOfDescriptionKey(qint64 key) const
{
    // From 64 bits on there is nothing to mask, and shifting 1ULL by 64 would be undefined.
    if (extendedValueType != Integer || bitSize == 0 || bitSize >= 64)
        return double(key);
    if (valueType == '-')
        return double(BusBits::signExtend((unsigned long long)key, int(bitSize)));
    return double((unsigned long long)key & ((1ULL << bitSize) - 1));
}

QString Signal::descriptionOfBits(unsigned long long bits) const
{
    if (valueDescriptions.isEmpty() || extendedValueType != Integer)
        return QString();
    const unsigned long long mask = bitSize == 0 || bitSize >= 64 ? ~0ULL : (1ULL << bitSize) - 1;
    bits &= mask;
    // The exact number is tried first, so it wins over a key that matches only as a pattern.
    const auto it = valueDescriptions.constFind(signedRaw(bits));
    if (it != valueDescriptions.constEnd())
        return it.value();
    // Files also key a signed value by its pattern, or an unsigned one by a
    // negative number (-1 "SNA" for all bits set).
    for (auto k = valueDescriptions.constBegin(); k != valueDescriptions.constEnd(); ++k) {
        // Both sides are compared under the mask: for 8 bits, key -1 becomes 0xFF and matches bits
        // 255. If several keys match, the first in the container's order is taken.
        if (((unsigned long long)k.key() & mask) == bits)
            return k.value();
    }
    return QString();
}

double Signal::minimumRawValue() const
{
    // Raw values of float signals are patterns, which are never negative.
    if (extendedValueType != Integer || bitSize == 0)
        return 0;
    if (valueType == '-')
        return -std::ldexp(1.0, int(qMin(bitSize, 64u)) - 1);
    return 0;
}

double Signal::maximumRawValue() const
{
    if (bitSize == 0)
        return 0;
    if (extendedValueType == Float)
        return 4294967295.0;
    if (extendedValueType == Double)
        return 18446744073709551615.0;
    if (valueType == '-')
        return std::ldexp(1.0, int(qMin(bitSize, 64u)) - 1) - 1;
    // For 8 bits this is 255. From 54 bits on the 1 is lost to rounding, so 64 bits give 2^64, a
    // bound that must not be cast to a 64-bit integer.
    return std::ldexp(1.0, int(qMin(bitSize, 64u))) - 1;
}

double Signal::minimumPhyValue(bool fromBitSize) const
{
    // A minimum and maximum that are both 0 count as no range given, and the limits are then
    // derived from the bits.
    if (!fromBitSize && !(minimum == 0 && maximum == 0))
        return minimum;
    if (extendedValueType == Float)
        return -double(std::numeric_limits<float>::max());
    if (extendedValueType == Double)
        return -std::numeric_limits<double>::max();
    const double a = minimumRawValue() * factor + offset;
    const double b = maximumRawValue() * factor + offset;
    // A negative factor swaps the ends: 8 unsigned bits with factor -1 and offset 0 run from 0
    // down to -255, so the smaller result is the minimum.
    return qMin(a, b);
}

double Signal::maximumPhyValue(bool fromBitSize) const
{
    if (!fromBitSize && !(minimum == 0 && maximum == 0))
        return maximum;
    if (extendedValueType == Float)
        return double(std::numeric_limits<float>::max());
    if (extendedValueType == Double)
        return std::numeric_limits<double>::max();
    const double a = minimumRawValue() * factor + offset;
    const double b = maximumRawValue() * factor + offset;
    return qMax(a, b);
}

// Tells whether the multiplexor values in this payload select the signal. All conditions must
// hold, while one matching range is enough within a condition; a signal without conditions is
// active.
bool Signal::isActive(const unsigned char *data, int size) const
{
    for (const MuxCondition &c : m_muxConditions) {
        BusBits::Layout l;
        // Taken over without the conversion layoutFirst does, so a condition must already hold its
        // first bit in the layout's numbering.
        l.first = c.first;
        l.length = c.length;
        l.bigEndian = c.bigEndian;
        // A multiplexor that lies outside a short payload cannot be read, so the signal counts as
        // absent.
        if (!l.fitsIn(size))
            return false;
        const qint64 value = qint64(BusBits::read(data, size, l));
        bool hit = false;
        for (const auto &r : c.ranges) {
            if (value >= r.first && value <= r.second) {
                hit = true;
                break;
            }
        }
        if (!hit)
            return false;
    }
    return true;
}

bool Signal::processAsDouble(const unsigned char *data, double &value) const
{
    return processAsDouble(data, m_messageSize, value);
}

bool Signal::processAsDouble(const unsigned char *data, int size, double &value) const
{
    // The order matters: isActive reads the payload, so the null test has to come before it.
    if (!data || !fitsIn(size) || !isActive(data, size)) {
        value = 0;
        return false;
    }
    value = physicalOfBits(decode(data, size));
    return true;
}

// Fifteen significant digits, as printf's %.15g writes them. The shortest
// round-trip digits are found first: they are much cheaper, and whenever
// there are no more than fifteen of them they are exactly the digits %.15g
// keeps, laid out the way %g lays them out (fixed for exponents -4 to 14).
// Every decoded signal of the trace goes through here.
static QString numberText(double value)
{
    char text[40];
    char *const end = text + sizeof text;
    // Whole numbers of up to fifteen digits, the common case, print as such.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto whole = std::to_chars(text, end, static_cast<long long>(value));
        // The integer has no negative zero, so the sign of -0.0 is taken from the double, as %g
        // would print it.
        const bool negativeZero = value == 0 && std::signbit(value);
        return negativeZero ? QStringLiteral("-0") : QString::fromLatin1(text, int(whole.ptr - text));
    }
    // Not-a-number and the infinities have no exponent to read: they print
    // as %g prints them ("nan", "-inf").
    if (!std::isfinite(value)) {
        const auto special = std::to_chars(text, end, value, std::chars_format::general, 15);
        return QString::fromLatin1(text, int(special.ptr - text));
    }
    auto result = std::to_chars(text, end, value, std::chars_format::scientific);
    // Subnormals carry fewer digits than %.15g prints: they take the slow way.
    if (result.ec == std::errc() && std::fpclassify(value) != FP_SUBNORMAL) {
        char *e = std::find(text, result.ptr, 'e');
        const int digits = int(std::count_if(text, e, [](char c) { return c >= '0' && c <= '9'; }));
        int exponent = 0;
        // from_chars accepts a minus but no plus, so a plus is skipped. For 12.5 the text is
        // 1.25e+01: three digits and exponent 1, which is then written again as 12.5.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
        if (digits <= 15) {
            if (exponent >= -4 && exponent < 15)
                result = std::to_chars(text, end, value, std::chars_format::fixed);
            if (result.ec == std::errc())
                return QString::fromLatin1(text, int(result.ptr - text));
        }
    }
    // Reached mainly with more than fifteen digits: 0.30000000000000004 has seventeen and is
    // rounded to 0.3.
    result = std::to_chars(text, end, value, std::chars_format::general, 15);
    if (result.ec != std::errc())
        return QString::number(value, 'g', 15);
    return QString::fromLatin1(text, int(result.ptr - text));
}

QString Signal::processAsText(const unsigned char *data) const
{
    double value = 0;
    // The result is not tested: an absent signal has value 0 and prints as 0 with its unit.
    // getTextValues tells the two apart.
    processAsDouble(data, value);
    return numberText(value) + QLatin1Char(' ') + unit;
}

bool Signal::getTextValues(const unsigned char *data, QString &value, QString &description) const
{
    return getTextValues(data, m_messageSize, value, description);
}

bool Signal::getTextValues(const unsigned char *data, int size, QString &value,
                           QString &description) const
{
    value.clear();
    description.clear();
    double physical = 0;
    if (!processAsDouble(data, size, physical))
        return false;
    value = numberText(physical);
    // Looked up by the bits, not by the physical value, which scaling may have rounded.
    description = descriptionOfBits(decode(data, size));
    // False also when only the description is missing, so the value text may be filled although
    // the result is false.
    return !description.isEmpty();
}

const Signal *Message::findSignalByName(const QString &signalName) const
{
    const auto it = signalMap.constFind(signalName);
    return it == signalMap.constEnd() ? nullptr : &it.value();
}

Signal *Message::findSignalByName(const QString &signalName)
{
    // Through the const map, so looking up never detaches the map and moves
    // the signals that others point to.
    return const_cast<Signal *>(static_cast<const Message *>(this)->findSignalByName(signalName));
}

const Message *Network::findMsgByID(unsigned int id, bool extended) const
{
    if (id > 0x1FFFFFFF)
        return nullptr;
    // An id above 0x7FF does not fit in 11 bits and is looked up as extended whatever the caller
    // says: 0x800 with extended false finds the extended message 0x800.
    const auto it = messages.constFind(messageKey(id, extended || id > 0x7FF));
    return it == messages.constEnd() ? nullptr : &it.value();
}

Message *Network::findMsgByID(unsigned int id, bool extended)
{
    // Goes through the const overload so that the lookup does not detach the map. Casting const
    // away is allowed because this network is not const.
    return const_cast<Message *>(static_cast<const Network *>(this)->findMsgByID(id, extended));
}

const Node *Network::findNodeByName(const QString &nodeName) const
{
    const auto it = nodes.constFind(nodeName);
    return it == nodes.constEnd() ? nullptr : &it.value();
}

Node *Network::findNodeByName(const QString &nodeName)
{
    return const_cast<Node *>(static_cast<const Network *>(this)->findNodeByName(nodeName));
}

} // namespace DBC
} // namespace Vector
