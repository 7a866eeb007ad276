/*
 * Converts FlexRay signals between payload bits, raw numbers, physical values and texts, and
 * searches the loaded model. Reading runs from processAsDouble through fitsIn and decode to
 * physicalOfBits; writing runs from bitsOfPhysical or bitsOfRaw to encode. The overloads without a
 * size use m_frameSize, the length of the signal's frame. Lookups by name or slot walk the lists
 * in their order, and those for a single object return the first match or null. File::load fills a
 * separate model through Reader and puts it in place only when reading succeeded.
 */
#include "ASAM/FIBEX.h"

#include "bitfield.h"
#include "fibexreader.h"
#include "fibexstorage.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace ASAM {
namespace FIBEX {

// ---- FBSignal ----------------------------------------------------------------

int FBSignal::layoutFirst() const
{
    // Network order counts from the most significant bit of byte 0, so a big endian signal starts
    // m_bitLength - 1 bits before its least significant one. Position 0 is 7 in that order: 8 bits
    // start at 0, while 12 bits would start at -4, before the payload.
    if (!m_highLow)
        return m_bitPosition;
    // The position names the least significant bit in both byte orders.
    return BusBits::sawtoothToNetworkOrder(m_bitPosition) - (m_bitLength - 1);
}

static BusBits::Layout layoutOf(int first, int length, bool bigEndian)
{
    BusBits::Layout l;
    l.first = first;
    // A length of 0 or less would become one bit here, so the callers test m_bitLength before they
    // ask for a layout.
    l.length = qBound(1, length, 64);
    l.bigEndian = bigEndian;
    return l;
}

bool FBSignal::fitsIn(int size) const
{
    return m_bitLength > 0 && layoutOf(layoutFirst(), m_bitLength, m_highLow).fitsIn(size);
}

int FBSignal::requiredBytes() const
{
    return m_bitLength > 0 ? layoutOf(layoutFirst(), m_bitLength, m_highLow).requiredBytes() : -1;
}

unsigned long long FBSignal::decode(const unsigned char *data) const
{
    return decode(data, m_frameSize);
}

unsigned long long FBSignal::decode(const unsigned char *data, int size) const
{
    if (m_bitLength <= 0)
        return 0;
    return BusBits::read(data, size, layoutOf(layoutFirst(), m_bitLength, m_highLow));
}

void FBSignal::encode(unsigned char *data, unsigned long long raw) const
{
    encode(data, m_frameSize, raw);
}

void FBSignal::encode(unsigned char *data, int size, unsigned long long raw) const
{
    if (m_bitLength <= 0)
        return;
    BusBits::write(data, size, layoutOf(layoutFirst(), m_bitLength, m_highLow), raw);
}

qint64 FBSignal::signedRaw(unsigned long long raw) const
{
    if (m_encoding != Signed)
        return qint64(raw);
    // With 12 bits, 0xFFF becomes -1 and 0x7FF stays 2047.
    return BusBits::signExtend(raw, m_bitLength);
}

static double scaled(double n0, double n1, double d, double x)
{
    // A denominator of 0 gives 0 instead of an infinity. With numerators -400 and 5 and
    // denominator 10, x = 100 gives (-400 + 500) / 10 = 10.
    return d == 0 ? 0 : (n0 + n1 * x) / d;
}

// The coded number of a physical value, the inverse of scaled; 0 when the
// scaling has no inverse or the value is no finite number.
static double unscaled(double n0, double n1, double d, double physical)
{
    // The same numbers backwards: physical 10 gives (10 * 10 + 400) / 5 = 100.
    return n1 == 0 || !std::isfinite(physical) ? 0 : (physical * d - n0) / n1;
}

double FBSignal::physicalOfBits(unsigned long long bits) const
{
    double x;
    if (m_encoding == Float) {
        // A float signal of 32 bits is read as a single; a float signal of another length is
        // treated as a double.
        x = BusBits::floatFromBits(bits, m_bitLength == 32);
    } else if (m_encoding == Signed) {
        x = double(signedRaw(bits));
    } else {
        // Kept apart from signedRaw, which would make a 64-bit value with its top bit set
        // negative.
        x = double(bits);
    }
    return scaled(m_numerator0, m_numerator1, m_denominator, x);
}

double FBSignal::rawToPhysicalValue(double raw) const
{
    if (m_encoding == Float) {
        // A negative, fractional or too large number cannot be a pattern and is scaled as the
        // coded number itself. Not-a-number fails raw >= 0 and takes this way too, so the cast
        // below stays defined.
        if (!(raw >= 0) || raw >= 18446744073709551616.0 || raw != std::floor(raw))
            return scaled(m_numerator0, m_numerator1, m_denominator, raw);
        return physicalOfBits((unsigned long long)raw);
    }
    if (m_encoding == Signed && m_bitLength > 0) {
        const double full = std::ldexp(1.0, m_bitLength);
        // Folds a pattern into its signed number: with 12 bits, full is 4096 and 4095 becomes -1.
        // A value that is already negative is left alone.
        if (raw >= full / 2 && raw < full)
            raw -= full;
    }
    return scaled(m_numerator0, m_numerator1, m_denominator, raw);
}

double FBSignal::physicalToRawValue(double physical) const
{
    if (m_encoding == Float)
        return double(bitsOfPhysical(physical));
    // With 8 unsigned bits, numerators 0 and 1 and denominator 10, physical 30 gives raw 300,
    // which the range below holds at 255.
    const double raw = unscaled(m_numerator0, m_numerator1, m_denominator, physical);
    // Held in what the bits hold: a value beyond them never wraps.
    return qBound(minimumRawValue(), std::round(raw), maximumRawValue());
}

unsigned long long FBSignal::bitsOfPhysical(double physical) const
{
    // physicalToRawValue calls this method for float signals, and this method calls it for the
    // others. The two tests must stay opposite, or the methods would call each other without end.
    if (m_encoding != Float)
        return bitsOfRaw(physicalToRawValue(physical));
    return BusBits::bitsOfFloat(unscaled(m_numerator0, m_numerator1, m_denominator, physical),
                                m_bitLength == 32);
}

unsigned long long FBSignal::bitsOfRaw(double raw) const
{
    if (m_bitLength <= 0)
        return 0;
    if (m_encoding == Float)
        return BusBits::floatBitsOfRaw(raw, m_bitLength == 32);
    return BusBits::integerBitsOfRaw(raw, m_encoding == Signed, m_bitLength, minimumRawValue(),
                                     maximumRawValue());
}

double FBSignal::minimumRawValue() const
{
    // With 8 signed bits this is -128. Float signals get 0, as their raw values are patterns.
    if (m_encoding == Signed && m_bitLength > 0)
        return -std::ldexp(1.0, m_bitLength - 1);
    return 0;
}

double FBSignal::maximumRawValue() const
{
    if (m_bitLength <= 0)
        return 0;
    if (m_encoding == Signed)
        return std::ldexp(1.0, m_bitLength - 1) - 1;
    // Also the largest pattern of a float signal, all bits set. From 54 bits on the 1 is lost to
    // rounding, so the result is the power of two itself.
    return std::ldexp(1.0, m_bitLength) - 1;
}

// The physical range of a float signal: a 32-bit one holds a single
// float, and a value beyond it would reach the bus as infinity. A 64-bit one
// takes every finite double (scaling it could overflow).
double FBSignal::floatPhysicalLimit(bool upper) const
{
    if (m_bitLength != 32)
        return upper ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    const double largest = double(std::numeric_limits<float>::max());
    const double a = scaled(m_numerator0, m_numerator1, m_denominator, -largest);
    const double b = scaled(m_numerator0, m_numerator1, m_denominator, largest);
    // A negative m_numerator1 or m_denominator turns the range around, so the ends are picked by
    // size and not by the sign of the input.
    return upper ? qMax(a, b) : qMin(a, b);
}

double FBSignal::minimumPhyValue(bool fromBitSize) const
{
    if (!fromBitSize)
        return minimum;
    if (m_encoding == Float)
        return floatPhysicalLimit(false);
    // Both ends are converted because the scaling may fall: 8 unsigned bits with numerators 0 and
    // -1 and denominator 1 give 0 and -255, and -255 is the minimum.
    return qMin(rawToPhysicalValue(minimumRawValue()), rawToPhysicalValue(maximumRawValue()));
}

double FBSignal::maximumPhyValue(bool fromBitSize) const
{
    if (!fromBitSize)
        return maximum;
    if (m_encoding == Float)
        return floatPhysicalLimit(true);
    return qMax(rawToPhysicalValue(minimumRawValue()), rawToPhysicalValue(maximumRawValue()));
}

bool FBSignal::getDefaultValue(double &value) const
{
    value = m_hasDefault ? m_default : 0;
    return m_hasDefault;
}

unsigned long long FBSignal::defaultBits() const
{
    if (!m_hasDefault || m_bitLength <= 0)
        return 0;
    // The file gives the coded value as a number: a float signal's default
    // 1 is 1.0, never the pattern 1.
    if (m_encoding == Float)
        return BusBits::bitsOfFloat(m_default, m_bitLength == 32);
    return bitsOfRaw(m_default);
}

bool FBSignal::processAsDouble(const unsigned char *data, double &value) const
{
    return processAsDouble(data, m_frameSize, value);
}

bool FBSignal::processAsDouble(const unsigned char *data, int size, double &value) const
{
    // fitsIn is false for a signal without bits as well, so decode is reached only when the whole
    // signal lies in the payload. On failure value is still written, as 0.
    if (!data || !fitsIn(size)) {
        value = 0;
        return false;
    }
    value = physicalOfBits(decode(data, size));
    return true;
}

bool FBSignal::getTextValues(const unsigned char *data, QString &value, QString &description) const
{
    return getTextValues(data, m_frameSize, value, description);
}

bool FBSignal::getTextValues(const unsigned char *data, int size, QString &value,
                             QString &description) const
{
    value.clear();
    description.clear();
    double physical = 0;
    if (!processAsDouble(data, size, physical))
        return false;
    value = QString::number(physical, 'g', 15);
    // The raw value of a float signal is a pattern, which cannot be compared with the ranges of
    // the descriptions. The value text stays filled although the result is false.
    if (m_encoding == Float)
        return false;
    // decode returns the plain pattern; getValueDescriptionText turns it into a negative number
    // where the signal is signed.
    description = getValueDescriptionText(double(decode(data, size)));
    return !description.isEmpty();
}

QString FBSignal::getValueDescriptionText(double raw) const
{
    double key = raw;
    // The ranges are compared with signed numbers, so a pattern is folded first: with 8 bits, 254
    // is looked up as -2. Callers may pass either form.
    if (m_encoding == Signed && m_bitLength > 0) {
        const double full = std::ldexp(1.0, m_bitLength);
        if (raw >= full / 2 && raw < full)
            key = raw - full;
    }
    for (const FBValueDescription &d : m_valueDescriptions) {
        // Both ends belong to the range. Where ranges overlap, the one listed first wins.
        if (key >= d.lower && key <= d.upper)
            return d.text;
    }
    return QString();
}

QStringList FBSignal::getValueDescriptionTextAll() const
{
    QStringList texts;
    for (const FBValueDescription &d : m_valueDescriptions)
        texts.append(d.text);
    return texts;
}

bool FBSignal::getValueDescriptionValue(const QString &text, double &raw) const
{
    for (const FBValueDescription &d : m_valueDescriptions) {
        if (d.text == text) {
            // A text stands for a whole range, and its lower end is returned: a text for 3 to 7
            // gives 3. When no text matches, raw keeps what the caller had in it.
            raw = d.lower;
            return true;
        }
    }
    return false;
}

// ---- frames, channels, clusters ------------------------------------------------

FBSignal *FBFrame::getSignalByName(const QString &signalName) const
{
    for (FBSignal *s : signalList) {
        if (s->name() == signalName)
            return s;
    }
    return nullptr;
}

bool FBController::parameter(const QString &parameterName, qulonglong &value) const
{
    const auto it = parameters.constFind(parameterName);
    // A missing parameter leaves value untouched, unlike getDefaultValue, which writes 0. Callers
    // must test the result or set value beforehand.
    if (it == parameters.constEnd())
        return false;
    value = it.value();
    return true;
}

bool FBCluster::parameter(const QString &parameterName, qulonglong &value) const
{
    const auto it = parameters.constFind(parameterName);
    if (it == parameters.constEnd())
        return false;
    value = it.value();
    return true;
}

FBFrame *FBChannel::getFrame(qint32 slotId, qint16 baseCycle, qint16 cycleRepetition) const
{
    for (FBFrame *f : frames) {
        // All three must match, because one slot can carry different frames in different cycles:
        // base cycle 0 and base cycle 1, both with repetition 2, take turns in the same slot.
        if (f->slotId == slotId && f->baseCycle == baseCycle && f->cycleRepetition == cycleRepetition)
            return f;
    }
    return nullptr;
}

// Collects every frame of the slot whatever its cycles, in the order of the channel's list; the
// list is empty when the slot is unused.
QList<FBFrame *> FBChannel::getFramesBySlot(qint32 slotId) const
{
    QList<FBFrame *> list;
    for (FBFrame *f : frames) {
        if (f->slotId == slotId)
            list.append(f);
    }
    return list;
}

FBEcu *FBChannel::getNodeByName(const QString &nodeName) const
{
    for (FBEcu *e : nodes) {
        if (e->name() == nodeName)
            return e;
    }
    return nullptr;
}

Fibex::Fibex()
    : m_storage(new Storage)
{
}

// Defined here and not in the header, where Storage is only declared: destroying the unique_ptr
// needs the complete type. The same holds for the moves below.
Fibex::~Fibex() = default;
Fibex::Fibex(Fibex &&) noexcept = default;
Fibex &Fibex::operator=(Fibex &&) noexcept = default;

FBCluster *Fibex::getFirstCluster() const
{
    return clusters.isEmpty() ? nullptr : clusters.first();
}

FBChannel *Fibex::getChannelByName(const QString &channelName) const
{
    for (FBChannel *c : channels) {
        if (c->name() == channelName)
            return c;
    }
    return nullptr;
}

FBEcu *Fibex::getNodeByName(const QString &nodeName, const QString &channelName) const
{
    const FBChannel *channel = getChannelByName(channelName);
    // An unknown channel gives null, just as an unknown node does.
    return channel ? channel->getNodeByName(nodeName) : nullptr;
}

QDebug operator<<(QDebug debug, const FBEcu &ecu)
{
    // Restores the caller's spacing and quoting when this function returns, so nospace and noquote
    // do not leak into what is printed next.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "FBEcu: (" << "name:" << ecu.name() << ","
                              << "ifrmCount:" << ecu.inputFrames.size() << ","
                              << "ofrmCount:" << ecu.outputFrames.size() << ","
                              << "iPduCount:" << ecu.iPduCount << ")";
    return debug;
}

// ---- File ----------------------------------------------------------------------

File::File() = default;
File::~File() = default;

bool File::load(const QString &path)
{
    m_errorString.clear();
    m_warnings.clear();
    // Read into a model of its own, so a failure halfway cannot damage the one in use.
    std::unique_ptr<Fibex> model(new Fibex);
    Reader reader;
    // After a failure fibex() and filePath() still describe the earlier load, while its warnings
    // have already been cleared.
    if (!reader.read(path, *model)) {
        m_errorString = QStringLiteral("%1: %2").arg(path, reader.error());
        return false;
    }
    m_warnings = reader.warnings();
    // Destroys the previous model, so a pointer obtained from fibex() before this call must no
    // longer be used.
    m_fibex = std::move(model);
    m_filePath = path;
    return true;
}

} // namespace FIBEX
} // namespace ASAM
