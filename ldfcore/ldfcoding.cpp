// LIN signal coding: bit packing in frame data, raw/physical
// conversion, units, value descriptions and value ranges.
#include "ldfnetwork.h"

#include <algorithm>
#include <cmath>

namespace ASAM {
namespace LDF {

namespace {

// This matches the width of unsigned long long, which carries raw values here. Shifting such a
// value by 64 or more is undefined, so bit counts are capped at this before they reach the bit
// loops.
constexpr int kMaxSignalBits = 64;

int effectiveBits(const LdfSignal *signal)
{
    return std::min<int>(signal->size, kMaxSignalBits);
}

// Returns null for an unknown name and also for an entry without a signal, so callers test once
// and may then dereference entry->signal. The pointer leads into the map and holds only while the
// map is unchanged.
const SignalOffset *findSignal(const QMap<QString, SignalOffset> &offsets, const QString &name)
{
    const auto it = offsets.constFind(name);
    if (it == offsets.constEnd() || !it->signal)
        return nullptr;
    return &it.value();
}

// Writes the low bits of raw, bit by bit, stopping at the end of the data.
void writeBits(unsigned char *data, int dataSize, int offset, int bits, unsigned long long raw)
{
    if (!data || dataSize <= 0)
        return;
    // Bit i of raw goes to bit (offset + i) % 8 of byte (offset + i) / 8, lowest bit first. With
    // offset 6, 4 bits and raw 1011 binary, bits 0 and 1 set the top two bits of byte 0, and bits
    // 2 and 3 leave 10 binary at the bottom of byte 1.
    for (int i = 0; i < bits; ++i) {
        const int pos = offset + i;
        const int byte = pos / 8;
        // Positions only grow, so the first byte past the end settles the rest. Bits written
        // before that stay, so a signal that overhangs the data is stored in part.
        if (byte >= dataSize)
            break;
        const unsigned char mask = static_cast<unsigned char>(1u << (pos % 8));
        // Zero bits are cleared explicitly, so the new value replaces the old one while
        // neighbouring signals in the same byte keep theirs.
        if ((raw >> i) & 1ULL)
            data[byte] = static_cast<unsigned char>(data[byte] | mask);
        else
            data[byte] = static_cast<unsigned char>(data[byte] & ~mask);
    }
}

// The mirror of writeBits, with the same bit order. Bits beyond the end of the data read as 0, as
// does everything when there is no data.
unsigned long long readBits(const unsigned char *data, int dataSize, int offset, int bits)
{
    if (!data || dataSize <= 0)
        return 0;
    unsigned long long raw = 0;
    for (int i = 0; i < bits; ++i) {
        const int pos = offset + i;
        const int byte = pos / 8;
        if (byte >= dataSize)
            break;
        if (data[byte] & (1u << (pos % 8)))
            raw |= 1ULL << i;
    }
    return raw;
}

// Only the low 32 bits are looked up, so raw 0x100000005 counts as logical value 5.
bool lowWordIsLogical(const LdfSigEncodingRule &rule, unsigned long long value)
{
    return rule.logicalValues.contains(static_cast<quint32>(value));
}


// One BCD digit or ASCII character takes a byte, and a raw value has room for eight. The limit
// also keeps the byte shifts below 64.
constexpr int kMaxBytes = 8;

int clampedBytes(int bytes)
{
    return std::max(1, std::min(bytes, kMaxBytes));
}

// Bytes a raw value needs (at least 1).
int significantBytes(unsigned long long raw)
{
    // The count is tested before the shift, so the shift stops at 56. 0x1234 needs two bytes, and
    // 0 still takes one.
    int bytes = 1;
    while (bytes < kMaxBytes && (raw >> (8 * bytes)) != 0)
        ++bytes;
    return bytes;
}

// Index 0 is the lowest byte, which for a signal starting on a byte boundary is also its first
// byte in the frame. The index must be 0 to 7.
unsigned byteOf(unsigned long long raw, int index)
{
    return unsigned((raw >> (8 * index)) & 0xFFu);
}

// False when a byte holds no decimal digit.
bool bcdToNumber(unsigned long long raw, int bytes, unsigned long long &value)
{
    value = 0;
    // The first byte holds the leading digit: 0x030201 over three bytes goes 1, 12, 123. On
    // failure value is left with the digits gathered so far, so callers must check the result.
    for (int i = 0; i < bytes; ++i) {
        const unsigned digit = byteOf(raw, i);
        if (digit > 9)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

unsigned long long tenToThe(int exponent)
{
    unsigned long long power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 10;
    return power;
}

// The value's digits, one per byte, the most significant in the first byte;
// 0 for a value the bytes cannot hold (as a physical value outside every
// range).
unsigned long long numberToBcd(double phys, int bytes)
{
    // Written as a negation so that NaN, for which every comparison is false, is refused together
    // with negative values.
    if (!(phys >= 0))
        return 0;
    unsigned long long value = detail::truncToU64(phys);
    if (value >= tenToThe(bytes))
        return 0;
    unsigned long long raw = 0;
    // Digits come off from the right, so filling starts at the highest byte: 123 in three bytes
    // puts 3 in byte 2, 2 in byte 1 and 1 in byte 0, giving 0x030201.
    for (int i = bytes - 1; i >= 0; --i) {
        raw |= (value % 10) << (8 * i);
        value /= 10;
    }
    return raw;
}
// bytes < 1: as many as the raw value needs (only BCD values ask).
double physicalOf(const LdfSigEncodingRule &rule, unsigned long long raw, int bytes)
{
    if (rule.kind == LdfSigEncodingRule::Ascii)
        return double(raw);
    if (rule.kind == LdfSigEncodingRule::Bcd) {
        unsigned long long value = 0;
        // The width changes a BCD value, since a zero byte at the end is a digit: raw 0x01 is 1 in
        // one byte but 10 in two.
        const int digits = bytes < 1 ? significantBytes(raw) : clampedBytes(bytes);
        return bcdToNumber(raw, digits, value) ? double(value) : 0.0;
    }
    // Logical values come before the ranges and are not scaled, even where a range also covers the
    // raw value. physicalToRawValue keeps the same order.
    if (lowWordIsLogical(rule, raw))
        return double(raw);
    // Bounds are inclusive, and where ranges overlap the first in the list decides. A raw value in
    // no range becomes 0.
    for (const PhysicalRange &range : rule.physicalRanges) {
        if (quint64(range.min) <= raw && raw <= quint64(range.max))
            return double(raw) * range.scale + range.offset;
    }
    return 0.0;
}

} // namespace

// ------------------------------------------------------------ the frame --

quint8 LdfFrame::identifierLength(quint8 id)
{
    // A LIN identifier byte carries parity in its top two bits; only the low six choose the
    // length. 0xE0 thus counts as 0x20 and gives 4 bytes.
    const quint8 frameId = id & 0x3F;
    return frameId < 0x20 ? 2 : frameId < 0x30 ? 4 : 8;
}

int LdfFrame::requiredLength() const
{
    // The signal reaching furthest decides, not the sum of the sizes. A frame with no signals
    // needs 0 bytes.
    int bytes = 0;
    for (auto it = signalOffsets.cbegin(); it != signalOffsets.cend(); ++it) {
        if (it->signal)
            bytes = std::max(bytes, it->signal->requiredBytes(it->offset));
    }
    return bytes;
}

int LdfFrame::dataLength() const
{
    // A length of 0 counts as not given, and the signals' layout then supplies it.
    return length > 0 ? int(length) : requiredLength();
}

void LdfFrame::encode(unsigned char *data, unsigned long long raw, const QString &signal) const
{
    // Without a size the frame's own length is the limit, so the caller's buffer must hold at
    // least that many bytes. With length 0 nothing is written.
    encode(data, int(length), raw, signal);
}

void LdfFrame::encode(unsigned char *data, int dataSize, unsigned long long raw,
                      const QString &signal) const
{
    const SignalOffset *entry = findSignal(signalOffsets, signal);
    if (!entry)
        return;
    writeBits(data, dataSize, entry->offset, effectiveBits(entry->signal), raw);
}

void LdfFrame::encode(QByteArray &data, unsigned long long raw, const QString &signal) const
{
    const SignalOffset *entry = findSignal(signalOffsets, signal);
    // Checked before data(), which detaches a shared QByteArray: an unknown signal or an empty
    // array costs no copy.
    if (!entry || data.isEmpty())
        return;
    writeBits(reinterpret_cast<unsigned char *>(data.data()), data.size(), entry->offset,
              effectiveBits(entry->signal), raw);
}

unsigned long long LdfFrame::decode(const unsigned char *data, const QString &signal) const
{
    return decode(data, int(length), signal);
}

unsigned long long LdfFrame::decode(const unsigned char *data, int dataSize,
                                    const QString &signal) const
{
    // An unknown signal yields 0, which the caller cannot tell from a stored 0.
    const SignalOffset *entry = findSignal(signalOffsets, signal);
    if (!entry)
        return 0;
    return readBits(data, dataSize, entry->offset, effectiveBits(entry->signal));
}

unsigned long long LdfFrame::decode(const QByteArray &data, const QString &signal) const
{
    return decode(reinterpret_cast<const unsigned char *>(data.constData()), data.size(), signal);
}

bool LdfFrame::getTextValues(unsigned char *data, const QString &signal, QString &text,
                             QString &description) const
{
    return getTextValues(data, int(length), signal, text, description);
}

bool LdfFrame::getTextValues(const unsigned char *data, int dataSize, const QString &signal,
                             QString &text, QString &description) const
{
    const SignalOffset *entry = findSignal(signalOffsets, signal);
    if (!entry)
        return false;
    const unsigned long long raw = decode(data, dataSize, signal);
    QString found;
    // A logical value's text wins, then the encoding's formatting, then the plain number.
    // description is assigned only in this first case; otherwise it keeps what the caller passed
    // in.
    if (entry->signal->getValueDescription(raw, found)) {
        description = found;
        text = found;
    } else if (const LdfSigEncodingRule *rule = entry->signal->encoding) {
        // The width of 1 has no effect in the last branch, as physicalOf uses it only for BCD,
        // which valueText has already taken.
        text = rule->kind == LdfSigEncodingRule::Bcd || rule->kind == LdfSigEncodingRule::Ascii
            ? rule->valueText(raw, entry->signal->valueBytes())
            : QString::number(physicalOf(*rule, raw, 1), 'g', 6);
    } else {
        text = QString::number(raw);
    }
    return true;
}

bool LdfFrame::getTextValues(const QByteArray &data, const QString &signal, QString &text,
                             QString &description) const
{
    return getTextValues(reinterpret_cast<const unsigned char *>(data.constData()), data.size(),
                         signal, text, description);
}

// ------------------------------------------------------- encoding rules --

double LdfSigEncodingRule::rawToPhysicalValue(unsigned long long raw) const
{
    // The 0 asks physicalOf to derive the width from the raw value, because a rule does not know
    // the size of the signal using it.
    return physicalOf(*this, raw, 0);
}

double LdfSigEncodingRule::rawToPhysicalValue(unsigned long long raw, int bytes) const
{
    // Raised to at least 1, since a smaller width would be taken as a request to derive it.
    return physicalOf(*this, raw, qMax(1, bytes));
}

unsigned long long LdfSigEncodingRule::physicalToRawValue(double phys) const
{
    int digits = 1;
    // Finds the fewest digits that hold the value: 123 is not below 10 or 100 but is below 1000,
    // so three. The search stops at eight, and numberToBcd turns anything larger into 0.
    if (kind == Bcd) {
        const unsigned long long value = phys >= 0 ? detail::truncToU64(phys) : 0;
        while (digits < kMaxBytes && value >= tenToThe(digits))
            ++digits;
    }
    return physicalToRawValue(phys, digits);
}

unsigned long long LdfSigEncodingRule::physicalToRawValue(double phys, int bytes) const
{
    if (kind == Ascii)
        return detail::truncToU64(phys);
    if (kind == Bcd)
        return numberToBcd(phys, clampedBytes(bytes));
    if (lowWordIsLogical(*this, detail::truncToU64(phys)))
        return detail::truncToU64(phys);
    constexpr double tolerance = 0.000001;
    for (const PhysicalRange &range : physicalRanges) {
        // A negative scale turns the range round.
        const double first = range.offset + range.scale * range.min;
        const double last = range.offset + range.scale * range.max;
        // The comparison below is strict, so without the tolerance a value exactly on a bound
        // would be rejected.
        const double low = std::min(first, last) - tolerance;
        const double high = std::max(first, last) + tolerance;
        if (!(low < phys && phys < high))
            continue;
        // With scale 0 every raw value of the range has the same physical value, so there is
        // nothing to divide by and the lowest is chosen.
        if (range.scale == 0.0)
            return range.min;
        // The nearest raw value: a typed physical value is rarely exact in
        // binary (4.3 / 0.1 is 42.99999...), and truncation would land one
        // step low. The tolerance above may reach past the bounds.
        const double raw = std::round((phys - range.offset) / range.scale);
        // With scale 0.0000001, offset 0 and a maximum of 100, the value 0.0000105 passes the
        // tolerance and rounds to 105; the clamp brings it back to 100.
        return detail::truncToU64(std::min(std::max(raw, double(range.min)), double(range.max)));
    }
    return 0;
}

QString LdfSigEncodingRule::valueText(unsigned long long raw, int bytes) const
{
    // Six significant digits are kept, so 1234567 shows as 1.23457e+06.
    if (kind != Ascii && kind != Bcd)
        return QString::number(physicalOf(*this, raw, bytes), 'g', 6);
    bytes = clampedBytes(bytes);
    if (kind == Ascii) {
        // Trailing NUL bytes pad a shorter text; other bytes that are no
        // printable ASCII character show as '.'.
        int length = bytes;
        // Only NULs at the end are dropped. The bytes 41 00 42 00 (hex) give "A.B", the inner NUL
        // showing as a dot.
        while (length > 0 && byteOf(raw, length - 1) == 0)
            --length;
        QString text;
        for (int i = 0; i < length; ++i) {
            const unsigned c = byteOf(raw, i);
            text += (c >= 0x20 && c < 0x7F) ? QChar(c) : QLatin1Char('.');
        }
        return text;
    }
    unsigned long long value = 0;
    // A valid number loses its leading zeros: digits 0, 1, 2 show as 12.
    if (bcdToNumber(raw, bytes, value))
        return QString::number(value);
    // If any byte is no digit, each position is shown on its own, leading zeros included: bytes 01
    // 0A 03 give "1?3".
    QString text;
    for (int i = 0; i < bytes; ++i) {
        const unsigned digit = byteOf(raw, i);
        text += digit <= 9 ? QChar(QLatin1Char('0' + char(digit))) : QChar(QLatin1Char('?'));
    }
    return text;
}

QString LdfSigEncodingRule::getUnit() const
{
    // The first range that names a unit speaks for the whole rule; "-" means none does.
    for (const PhysicalRange &range : physicalRanges) {
        if (!range.unit.isEmpty())
            return range.unit;
    }
    return QStringLiteral("-");
}

void LdfSigEncodingRule::initializeExtremum()
{
    // These fields are computed once from the ranges and logical values, so this must run again
    // after either changes. Starting at 0 keeps 0 inside the limits: a single range of 10 to 20
    // still has minRaw 0.
    minRaw = maxRaw = minPhy = maxPhy = 0.0;
    for (const PhysicalRange &range : physicalRanges) {
        minRaw = std::min(minRaw, double(range.min));
        minPhy = std::min(minPhy, range.offset + range.scale * range.min);
        maxPhy = std::max(maxPhy, range.offset + range.scale * range.max);
        maxRaw = std::max(maxRaw, double(range.max));
    }
    // The keys are sorted, so first and last are the extremes, but neither may be asked of an
    // empty map. Each key is compared with both raw and physical limits because logical values are
    // not scaled.
    if (!logicalValues.isEmpty()) {
        const double smallest = double(logicalValues.firstKey());
        const double largest = double(logicalValues.lastKey());
        if (smallest < minRaw)
            minRaw = smallest;
        if (smallest < minPhy)
            minPhy = smallest;
        if (largest > maxRaw)
            maxRaw = largest;
        if (largest > maxPhy)
            maxPhy = largest;
    }
}

// -------------------------------------------------------------- signals --

int LdfSignal::requiredBytes(int offset) const
{
    const int bits = std::min<int>(size, kMaxSignalBits);
    // Rounds up to whole bytes: offset 6 with 4 bits ends at bit 10 and needs 2. A signal of size
    // 0 needs none, wherever it is placed.
    return bits > 0 ? (offset + bits + 7) / 8 : 0;
}

int LdfSignal::valueBytes() const
{
    // Counts the value's own width without its offset: 12 bits make 2 bytes. The minimum of 1
    // keeps the digit and text routines working for size 0.
    return std::max(1, (std::min<int>(size, kMaxSignalBits) + 7) / 8);
}

// A signal without encoding type carries its raw value: that is its
// physical value, over the whole range of its bits.
double LdfSignal::rawToPhysicalValue(unsigned long long raw) const
{
    // Passing the signal's width makes trailing zero digits of a BCD value count.
    return encoding ? encoding->rawToPhysicalValue(raw, valueBytes()) : double(raw);
}

unsigned long long LdfSignal::physicalToRawValue(double phys) const
{
    return encoding ? encoding->physicalToRawValue(phys, valueBytes()) : detail::truncToU64(phys);
}

QString LdfSignal::valueText(unsigned long long raw) const
{
    return encoding ? encoding->valueText(raw, valueBytes()) : QString::number(raw);
}

QString LdfSignal::getUnit() const
{
    return encoding ? encoding->getUnit() : QString();
}

// A BCD value spans 0 to the largest number of its digits, an ASCII value
// every pattern of its bits; the rule alone cannot know them.
double LdfSignal::minimumRawValue() const
{
    if (!encoding || encoding->kind == LdfSigEncodingRule::Bcd || encoding->kind == LdfSigEncodingRule::Ascii)
        return 0.0;
    return encoding->minRaw;
}

double LdfSignal::maximumRawValue() const
{
    // The largest number is encoded, not the largest bit pattern: two bytes hold 99, whose raw
    // value is 0x0909, or 2313.
    if (encoding && encoding->kind == LdfSigEncodingRule::Bcd)
        return double(numberToBcd(double(tenToThe(valueBytes()) - 1), valueBytes()));
    // A 12-bit signal gives 4095. ldexp also copes with 64 bits, where an integer shift would be
    // undefined, though a double then rounds the result to 2^64.
    if (!encoding || encoding->kind == LdfSigEncodingRule::Ascii)
        return std::ldexp(1.0, std::min<int>(size, kMaxSignalBits)) - 1;
    return encoding->maxRaw;
}

double LdfSignal::minimumPhyValue() const
{
    if (!encoding || encoding->kind == LdfSigEncodingRule::Bcd || encoding->kind == LdfSigEncodingRule::Ascii)
        return 0.0;
    return encoding->minPhy;
}

double LdfSignal::maximumPhyValue() const
{
    if (encoding && encoding->kind == LdfSigEncodingRule::Bcd)
        return double(tenToThe(valueBytes()) - 1);
    if (!encoding || encoding->kind == LdfSigEncodingRule::Ascii)
        return maximumRawValue();
    return encoding->maxPhy;
}

bool LdfSignal::getValueDescription(const unsigned long long &raw, QString &description) const
{
    if (!encoding)
        return false;
    // Matches on the low 32 bits, as lowWordIsLogical does. On a miss description is left as it
    // was.
    const auto it = encoding->logicalValues.constFind(static_cast<quint32>(raw));
    if (it == encoding->logicalValues.constEnd())
        return false;
    description = it.value();
    return true;
}

bool LdfSignal::getRawValueByDescription(unsigned long long &raw, const QString &description) const
{
    if (!encoding)
        return false;
    // Runs in ascending key order, so if several values share a description the smallest is
    // returned. raw changes only on success.
    for (auto it = encoding->logicalValues.cbegin(); it != encoding->logicalValues.cend(); ++it) {
        if (it.value() == description) {
            raw = it.key();
            return true;
        }
    }
    return false;
}

QStringList LdfSignal::getValueDescriptionTextAll() const
{
    QStringList texts;
    if (encoding) {
        // Texts follow ascending raw values, and repeated descriptions stay in the list.
        for (auto it = encoding->logicalValues.cbegin(); it != encoding->logicalValues.cend(); ++it)
            texts.append(it.value());
    }
    return texts;
}

} // namespace LDF
} // namespace ASAM
