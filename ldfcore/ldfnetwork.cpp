// The LDF network model: constructors, lookups, ownership, and
// the number readings shared by the reader.
#include "ldfnetwork.h"

#include <QChar>

#include <cmath>
#include <limits>

namespace ASAM {
namespace LDF {

// ---------------------------------------------------------------- nodes --

LdfNode::LdfNode(const QString &name, LdfNodeType type)
    : name(name)
    , type(type)
{
}

LdfMasterNode::LdfMasterNode(const QString &name, double timeBase, double jitter)
    : LdfNode(name, Master)
    , timeBase(timeBase)
    , jitter(jitter)
{
}

// nad is no argument of the constructor and stays 0 until it is set.
LdfSlaveNode::LdfSlaveNode(const QString &name)
    : LdfNode(name, Slave)
    , nad(0)
{
}

// ---------------------------------------------------- encoding, signals --

LdfSigEncodingRule::LdfSigEncodingRule()
    : LdfSigEncodingRule(QString())
{
}

// Gives every number a defined value; the default constructor goes through here with an empty
// name.
LdfSigEncodingRule::LdfSigEncodingRule(const QString &name)
    : name(name)
    , kind(Normal)
    , minRaw(0)
    , maxRaw(0)
    , minPhy(0)
    , maxPhy(0)
{
}

// A new signal has no encoding: the pointer stays null until one is assigned, so users must test
// it.
LdfSignal::LdfSignal(const QString &name, const unsigned char &size,
                     const LdfSignalValueType &valueType, const QVector<short> &initValue,
                     LdfNode *publisher, const QMap<QString, LdfNode *> &subscribers)
    : name(name)
    , size(size)
    , valueType(valueType)
    , initValue(initValue)
    , encoding(nullptr)
    , publisher(publisher)
    , subscribers(subscribers)
{
}

// --------------------------------------------------------------- frames --

LdfFrame::LdfFrame()
    : id(0)
    , publisher(nullptr)
    , length(0)
{
}

LdfFrame::LdfFrame(const QString &name, const unsigned char &id, LdfNode *publisher,
                   const unsigned char &length, const QMap<QString, SignalOffset> &signalMap,
                   const QMap<QString, LdfNode *> &subscribers)
    : name(name)
    , id(id)
    , publisher(publisher)
    , subscribers(subscribers)
    , length(length)
    , signalOffsets(signalMap)
{
}

// A frame without a publisher is sent by no node. Names are compared with exact case.
bool LdfFrame::isTxFrameForNode(const QString &node) const
{
    return publisher && publisher->name == node;
}

// Looks at the keys of the map, not at the nodes, so subscribers must be keyed by node name.
bool LdfFrame::isRxFrameForNode(const QString &node) const
{
    return subscribers.contains(node);
}

EventTriggeredFrame::EventTriggeredFrame(const unsigned char &id, const QString &name,
                                         const QString &collisionTable,
                                         const QList<LdfFrame *> &frames)
    : id(id)
    , name(name)
    , collisionTable(collisionTable)
    , reserved(nullptr)
    , frames(frames)
{
}

// Takes the table by value and moves it on, so a caller's temporary is not copied.
LdfScheduleTable::LdfScheduleTable(const QString &name, QHash<QString, double> delays)
    : name(name)
    , delays(std::move(delays))
{
}

// -------------------------------------------------------------- network --

struct LdfNetwork::Pool
{
    // Each entry frees one object of the model. Copies of a network share the pool, so the objects
    // live until the last network holding it is gone.
    std::vector<std::function<void()>> deleters;

    ~Pool()
    {
        // Newest first: nothing depends on the order, but it is the reverse
        // of construction, as for members.
        for (auto it = deleters.rbegin(); it != deleters.rend(); ++it)
            (*it)();
    }
};

LdfNetwork::LdfNetwork()
    : speed(0)
{
}

LdfNetwork::~LdfNetwork() = default;

// Copies the containers but not the objects they point to: a frame changed through one network is
// changed in the other too. A network copied before its first adoptDeleter has no pool to share,
// and each then makes its own.
LdfNetwork::LdfNetwork(const LdfNetwork &other) = default;

// Gives up this network's former pool. If no other network holds it, its objects are deleted, and
// pointers taken from them earlier must not be used again.
LdfNetwork &LdfNetwork::operator=(const LdfNetwork &other) = default;

// The deleter runs once, when the pool dies. Taking an object out of a container does not free it,
// and nothing else may delete an object whose deleter was handed over here.
void LdfNetwork::adoptDeleter(std::function<void()> deleter)
{
    if (!m_pool)
        m_pool = std::make_shared<Pool>();
    m_pool->deleters.push_back(std::move(deleter));
}

// The dot is part of the test: "1.3" and " 1.2" match, "2.1", "12.0" and an empty version do not.
bool LdfNetwork::usesClassicChecksum() const
{
    return protocolVersion.trimmed().startsWith(QLatin1String("1."));
}

const EventTriggeredFrame *LdfNetwork::eventTriggeredFrameOf(const LdfFrame *frame) const
{
    if (!frame)
        return nullptr;
    for (const EventTriggeredFrame *event : eventTriggeredFrames) {
        // The cast only suits the list's element type; the frame is compared by address and not
        // changed. If several event-triggered frames hold it, the first in container order is
        // returned.
        if (event && event->frames.contains(const_cast<LdfFrame *>(frame)))
            return event;
    }
    return nullptr;
}

// Walks all entries because the search is by the frame's own name field. The first match wins
// where names repeat, and null entries are passed over.
LdfFrame *LdfNetwork::getFrameByName(const QString &name) const
{
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        if (it.value() && it.value()->name == name)
            return it.value();
    }
    return nullptr;
}

EventTriggeredFrame *LdfNetwork::getEventTriggeredFrameByName(const QString &name) const
{
    for (auto it = eventTriggeredFrames.cbegin(); it != eventTriggeredFrames.cend(); ++it) {
        if (it.value() && it.value()->name == name)
            return it.value();
    }
    return nullptr;
}

// An unknown node gives an empty list. The frames still belong to the network and must not be
// deleted by the caller.
QList<LdfFrame *> LdfNetwork::getTxFramesForNode(const QString &node) const
{
    QList<LdfFrame *> result;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        if (it.value() && it.value()->isTxFrameForNode(node))
            result.append(it.value());
    }
    return result;
}

QList<LdfFrame *> LdfNetwork::getRxFramesForNode(const QString &node) const
{
    QList<LdfFrame *> result;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        if (it.value() && it.value()->isRxFrameForNode(node))
            result.append(it.value());
    }
    return result;
}

// -------------------------------------------------------------- numbers --

namespace detail {

qint32 textNumber(const QString &text)
{
    return textNumber(text, nullptr);
}

// Reads the leading number and ignores what follows: "0x1F" is 31, "0b101" is 5, "-5 ms" is -5.
// The flag exact, which may be null, tells only whether the value fitted: text without a number
// gives 0 with exact still true.
qint32 textNumber(const QString &text, bool *exact)
{
    // Follows QTextStream's reading of an int with integer base 0: skip
    // white space; "0x"/"0X" hexadecimal, "0b"/"0B" binary, "0" followed by
    // an octal digit octal, otherwise decimal with an optional sign. The
    // digits are gathered as an unsigned 64-bit value (wrapping) and the
    // result keeps its low 32 bits. A missing digit gives 0.
    // Once the digits pass what a signed 32-bit integer holds they stay
    // too large, even when the 64-bit gathering wraps back to a small value.
    bool tooLarge = false;
    auto note = [&tooLarge](quint64 value) {
        // The limit is 0x80000000 and not 0x7FFFFFFF because -2147483648 has that magnitude and
        // fits. The sign is considered later, when exact is set.
        if (value > quint64(0x80000000u))
            tooLarge = true;
    };
    // Ends the prefixed forms, which have no sign: "0xFFFFFFFF" returns -1 with exact false, as
    // the positive value does not fit.
    auto result = [&](quint64 value, bool negative) {
        if (exact)
            *exact = !tooLarge && (negative || value <= quint64(0x7FFFFFFF));
        return qint32(quint32(value));
    };
    if (exact)
        *exact = true;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end && p->isSpace())
        ++p;
    if (p == end)
        return 0;

    quint64 value = 0;
    const QChar first = *p;
    if (first == QLatin1Char('0')) {
        if (p + 1 == end)
            return 0;
        const ushort second = p[1].toLower().unicode();
        if (second == 'x') {
            p += 2;
            int digits = 0;
            for (; p != end; ++p, ++digits) {
                const ushort c = p->toLower().unicode();
                if (c >= '0' && c <= '9')
                    value = (value << 4) + (c - '0');
                else if (c >= 'a' && c <= 'f')
                    value = (value << 4) + (10 + c - 'a');
                else
                    break;
                note(value);
            }
            return digits ? result(value, false) : 0;
        }
        if (second == 'b') {
            p += 2;
            int digits = 0;
            for (; p != end; ++p, ++digits) {
                const ushort c = p->unicode();
                if (c == '0' || c == '1')
                    value = (value << 1) + (c - '0');
                else
                    break;
                note(value);
            }
            return digits ? result(value, false) : 0;
        }
        // The digit right after the 0 decides: "017" is octal 15, while "09" goes on to the
        // decimal reading and gives 9. Once octal, reading stops at the first other character, so
        // "018" gives 1.
        if (p[1].isDigit() && p[1].digitValue() >= 0 && p[1].digitValue() <= 7) {
            ++p;
            for (; p != end; ++p) {
                const ushort c = p->unicode();
                if (c >= '0' && c <= '7')
                    value = value * 8 + (c - '0');
                else
                    break;
                note(value);
            }
            return result(value, false);
        }
        // decimal from the '0'
    } else if (first != QLatin1Char('-') && first != QLatin1Char('+') && !first.isDigit()) {
        return 0;
    }

    // Decimal: an optional sign, then digits (any Unicode decimal digit).
    bool negative = false;
    int digits = 0;
    // p is still short of end here, which the checks above ensure. A sign with nothing behind it
    // leaves digits at 0 and gives 0.
    if (*p == QLatin1Char('-') || *p == QLatin1Char('+')) {
        negative = *p == QLatin1Char('-');
        ++p;
    }
    for (; p != end && p->isDigit(); ++p, ++digits) {
        value = value * 10 + quint64(p->digitValue());
        // Must run at every digit: "18446744073709551621" wraps to 5 at its last digit, but the
        // digits before it have already set tooLarge.
        note(value);
    }
    if (digits == 0)
        return 0;
    const quint64 magnitude = value;
    if (negative) {
        qint64 signedValue = qint64(value);
        // A wrapped value with its top bit set is negative already and is left alone; negating the
        // smallest 64-bit number would overflow.
        if (signedValue > 0)
            signedValue = -signedValue;
        value = quint64(signedValue);
    }
    // Uses the magnitude from before the negation: "-2147483648" is exact, "2147483648" returns
    // the same number but is not.
    if (exact)
        *exact = !tooLarge && (negative || magnitude <= quint64(0x7FFFFFFF));
    return qint32(quint32(value));
}

// Knows no base prefix: "010" is 10 here but 8 in textNumber, and "0x10" fails. Failed readings,
// "-1" and "4294967296" among them, give 0, which the caller cannot tell from a real 0.
quint32 decimalNumber(const QString &text)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// The whole text must be a number with a decimal point: "19.2" is read, "19.2 kbps" and "19,2"
// give 0.
double realNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// Converts by ranges because C++ leaves a cast undefined when the value does not fit the target
// type. Negative values wrap: -1.5 is cut to -1 and gives 18446744073709551615.
unsigned long long truncToU64(double value)
{
    // Must come first: NaN fails every comparison below and would end at the last return.
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    constexpr double two63 = 9223372036854775808.0;
    constexpr double two64 = 18446744073709551616.0;
    if (t >= two64)
        return std::numeric_limits<unsigned long long>::max();
    // This range is too large for a signed 64-bit integer, so 2^63 is taken off before the cast
    // and added back as an integer.
    if (t >= two63)
        return static_cast<unsigned long long>(t - two63) + (1ULL << 63);
    if (t >= -two63)
        return static_cast<unsigned long long>(static_cast<long long>(t));
    // Anything below -2^63, negative infinity included, gives the bit pattern of the smallest
    // signed 64-bit number.
    return 1ULL << 63;
}

} // namespace detail

} // namespace LDF
} // namespace ASAM
