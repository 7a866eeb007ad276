// LIN signal coding: bit packing in frame data, raw/physical
// conversion, units, value descriptions and value ranges.
#include "ldfnetwork.h"

#include <algorithm>

namespace ASAM {
namespace LDF {

namespace {

constexpr int kMaxSignalBits = 64;

int effectiveBits(const LdfSignal *signal)
{
    return std::min<int>(signal->size, kMaxSignalBits);
}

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
    for (int i = 0; i < bits; ++i) {
        const int pos = offset + i;
        const int byte = pos / 8;
        if (byte >= dataSize)
            break;
        const unsigned char mask = static_cast<unsigned char>(1u << (pos % 8));
        if ((raw >> i) & 1ULL)
            data[byte] = static_cast<unsigned char>(data[byte] | mask);
        else
            data[byte] = static_cast<unsigned char>(data[byte] & ~mask);
    }
}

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

bool lowWordIsLogical(const LdfSigEncodingRule &rule, unsigned long long value)
{
    return rule.logicalValues.contains(static_cast<quint32>(value));
}

} // namespace

// ------------------------------------------------------------ the frame --

int LdfFrame::requiredLength() const
{
    int bytes = 0;
    for (auto it = signalOffsets.cbegin(); it != signalOffsets.cend(); ++it) {
        if (it->signal)
            bytes = std::max(bytes, it->signal->requiredBytes(it->offset));
    }
    return bytes;
}

int LdfFrame::dataLength() const
{
    return length > 0 ? int(length) : requiredLength();
}

void LdfFrame::encode(unsigned char *data, unsigned long long raw, const QString &signal) const
{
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
    if (entry->signal->getValueDescription(raw, found)) {
        description = found;
        text = found;
    } else {
        text = QString::number(entry->signal->rawToPhysicalValue(raw), 'g', 6);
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
    if (kind == Ascii)
        return double(raw);
    if (kind == Bcd)
        return 0.0;
    if (lowWordIsLogical(*this, raw))
        return double(raw);
    for (const PhysicalRange &range : physicalRanges) {
        if (quint64(range.min) <= raw && raw <= quint64(range.max))
            return double(raw) * range.scale + range.offset;
    }
    return 0.0;
}

unsigned long long LdfSigEncodingRule::physicalToRawValue(double phys) const
{
    if (kind == Ascii)
        return detail::truncToU64(phys);
    if (kind == Bcd)
        return 0;
    if (lowWordIsLogical(*this, detail::truncToU64(phys)))
        return detail::truncToU64(phys);
    constexpr double tolerance = 0.000001;
    for (const PhysicalRange &range : physicalRanges) {
        const double low = range.offset + range.scale * range.min - tolerance;
        const double high = range.offset + range.scale * range.max + tolerance;
        if (low < phys && phys < high)
            return detail::truncToU64((phys - range.offset) / range.scale);
    }
    return 0;
}

QString LdfSigEncodingRule::getUnit() const
{
    for (const PhysicalRange &range : physicalRanges) {
        if (!range.unit.isEmpty())
            return range.unit;
    }
    return QStringLiteral("-");
}

void LdfSigEncodingRule::initializeExtremum()
{
    minRaw = maxRaw = minPhy = maxPhy = 0.0;
    for (const PhysicalRange &range : physicalRanges) {
        minRaw = std::min(minRaw, double(range.min));
        minPhy = std::min(minPhy, range.offset + range.scale * range.min);
        maxPhy = std::max(maxPhy, range.offset + range.scale * range.max);
        maxRaw = std::max(maxRaw, double(range.max));
    }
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
    return bits > 0 ? (offset + bits + 7) / 8 : 0;
}

double LdfSignal::rawToPhysicalValue(unsigned long long raw) const
{
    return encoding ? encoding->rawToPhysicalValue(raw) : 0.0;
}

unsigned long long LdfSignal::physicalToRawValue(double phys) const
{
    return encoding ? encoding->physicalToRawValue(phys) : 0;
}

QString LdfSignal::getUnit() const
{
    return encoding ? encoding->getUnit() : QString();
}

double LdfSignal::minimumRawValue() const
{
    return encoding ? encoding->minRaw : 0.0;
}

double LdfSignal::maximumRawValue() const
{
    return encoding ? encoding->maxRaw : 0.0;
}

double LdfSignal::minimumPhyValue() const
{
    return encoding ? encoding->minPhy : 0.0;
}

double LdfSignal::maximumPhyValue() const
{
    return encoding ? encoding->maxPhy : 0.0;
}

bool LdfSignal::getValueDescription(const unsigned long long &raw, QString &description) const
{
    if (!encoding)
        return false;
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
        for (auto it = encoding->logicalValues.cbegin(); it != encoding->logicalValues.cend(); ++it)
            texts.append(it.value());
    }
    return texts;
}

} // namespace LDF
} // namespace ASAM
