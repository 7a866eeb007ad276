/*
 * Turns a FIBEX XML file into the cluster, channel, frame, signal and ECU objects of a Fibex
 * model. readXml first loads the document into the flat list m_elems, where elements refer to
 * their children by index; buildModel then reads that list through small lookup helpers, in order
 * of dependency, and resolves ID references between the parts. Failures go through fail, which
 * sets m_error and returns false up the call chain, while buildModel can put a failure aside until
 * something uses the broken element. Objects are owned by the model's storage, and the model's
 * lists and cross links hold plain pointers to them.
 */
#include "fibexreader.h"

#include "bitfield.h"
#include "fibexstorage.h"
#include "xmlbounds.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace ASAM {
namespace FIBEX {

namespace {

// In bytes, so 256 MiB. readXml compares the file size with it before it reserves memory or reads
// anything.
constexpr qint64 maxFileSize = 256 * 1024 * 1024;
// Element indices are kept as int throughout, and this cap keeps them far inside that range. It
// also caps the memory that readXml reserves in advance.
constexpr int maxElements = 4 * 1024 * 1024;
// Shared by readXml, which refuses deeper documents, and by the recursive walks in descendants and
// allText. Raising it also raises how deep those two may recurse on the call stack.
constexpr int maxDepth = 128;
// In bytes. Bit positions are checked against 254 * 8 - 1 = 2031, the last bit of the longest
// frame.
constexpr int maxFrameLength = 254; // FlexRay payload limit

// Element names of the FlexRay cluster and controller parameters, and the
// names the device and the program use for them.
const QHash<QString, QString> &clusterTable()
{
    // Built on the first call and shared afterwards. buildModel looks up gMacroPerCycle by this
    // exact spelling to work out the cycle length, so a renamed value here has to be renamed there
    // too.
    static const QHash<QString, QString> table = {
        {QStringLiteral("COLD-START-ATTEMPTS"), QStringLiteral("gColdstartAttempts")},
        {QStringLiteral("ACTION-POINT-OFFSET"), QStringLiteral("gdActionPointOffset")},
        {QStringLiteral("CAS-RX-LOW-MAX"), QStringLiteral("gdCASRxLowMax")},
        {QStringLiteral("DYNAMIC-SLOT-IDLE-PHASE"), QStringLiteral("gdDynamicSlotIdlePhase")},
        {QStringLiteral("MINISLOT"), QStringLiteral("gdMinislot")},
        {QStringLiteral("MINISLOT-ACTION-POINT-OFFSET"), QStringLiteral("gdMinislotActionPointOffset")},
        {QStringLiteral("STATIC-SLOT"), QStringLiteral("gdStaticSlot")},
        {QStringLiteral("SYMBOL-WINDOW"), QStringLiteral("gdSymbolWindow")},
        {QStringLiteral("T-S-S-TRANSMITTER"), QStringLiteral("gdTSSTransmitter")},
        {QStringLiteral("LISTEN-NOISE"), QStringLiteral("gListenNoise")},
        {QStringLiteral("MACRO-PER-CYCLE"), QStringLiteral("gMacroPerCycle")},
        {QStringLiteral("MAX-WITHOUT-CLOCK-CORRECTION-FATAL"), QStringLiteral("gMaxWithoutClockCorrectionFatal")},
        {QStringLiteral("MAX-WITHOUT-CLOCK-CORRECTION-PASSIVE"), QStringLiteral("gMaxWithoutClockCorrectionPassive")},
        {QStringLiteral("NUMBER-OF-MINISLOTS"), QStringLiteral("gNumberOfMinislots")},
        {QStringLiteral("NUMBER-OF-STATIC-SLOTS"), QStringLiteral("gNumberOfStaticSlots")},
        {QStringLiteral("OFFSET-CORRECTION-START"), QStringLiteral("gOffsetCorrectionStart")},
        {QStringLiteral("PAYLOAD-LENGTH-STATIC"), QStringLiteral("gPayloadLengthStatic")},
        {QStringLiteral("SYNC-NODE-MAX"), QStringLiteral("gSyncNodeMax")},
        {QStringLiteral("NETWORK-MANAGEMENT-VECTOR-LENGTH"), QStringLiteral("gNetworkManagementVectorLength")},
    };
    return table;
}

// Kept apart from clusterTable because these elements sit below WAKE-UP and not directly below the
// cluster. Both tables fill the same parameter map of a cluster, so their output names must not
// overlap.
const QHash<QString, QString> &wakeUpTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("WAKE-UP-SYMBOL-RX-IDLE"), QStringLiteral("gdWakeupSymbolRxIdle")},
        {QStringLiteral("WAKE-UP-SYMBOL-RX-LOW"), QStringLiteral("gdWakeupSymbolRxLow")},
        {QStringLiteral("WAKE-UP-SYMBOL-RX-WINDOW"), QStringLiteral("gdWakeupSymbolRxWindow")},
        {QStringLiteral("WAKE-UP-SYMBOL-TX-IDLE"), QStringLiteral("gdWakeupSymbolTxIdle")},
        {QStringLiteral("WAKE-UP-SYMBOL-TX-LOW"), QStringLiteral("gdWakeupSymbolTxLow")},
    };
    return table;
}

// Parameters found directly below a CONTROLLER element. The key slot is not among them: buildModel
// works out pKeySlotId from KEY-SLOT-USAGE and adds it to the same map.
const QHash<QString, QString> &controllerTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("ALLOW-HALT-DUE-TO-CLOCK"), QStringLiteral("pAllowHaltDueToClock")},
        {QStringLiteral("ALLOW-PASSIVE-TO-ACTIVE"), QStringLiteral("pAllowPassiveToActive")},
        {QStringLiteral("ACCEPTED-STARTUP-RANGE"), QStringLiteral("pdAcceptedStartupRange")},
        {QStringLiteral("CLUSTER-DRIFT-DAMPING"), QStringLiteral("pClusterDriftDamping")},
        {QStringLiteral("DECODING-CORRECTION"), QStringLiteral("pDecodingCorrection")},
        {QStringLiteral("DELAY-COMPENSATION-A"), QStringLiteral("pDelayCompensation_A")},
        {QStringLiteral("DELAY-COMPENSATION-B"), QStringLiteral("pDelayCompensation_B")},
        {QStringLiteral("LISTEN-TIMEOUT"), QStringLiteral("pdListenTimeout")},
        {QStringLiteral("EXTERN-OFFSET-CORRECTION"), QStringLiteral("pExternOffsetCorrection")},
        {QStringLiteral("EXTERN-RATE-CORRECTION"), QStringLiteral("pExternRateCorrection")},
        {QStringLiteral("LATEST-TX"), QStringLiteral("pLatestTx")},
        {QStringLiteral("MACRO-INITIAL-OFFSET-A"), QStringLiteral("pMacroInitialOffset_A")},
        {QStringLiteral("MACRO-INITIAL-OFFSET-B"), QStringLiteral("pMacroInitialOffset_B")},
        {QStringLiteral("MICRO-INITIAL-OFFSET-A"), QStringLiteral("pMicroInitialOffset_A")},
        {QStringLiteral("MICRO-INITIAL-OFFSET-B"), QStringLiteral("pMicroInitialOffset_B")},
        {QStringLiteral("MICRO-PER-CYCLE"), QStringLiteral("pMicroPerCycle")},
        {QStringLiteral("OFFSET-CORRECTION-OUT"), QStringLiteral("pOffsetCorrectionOut")},
        {QStringLiteral("RATE-CORRECTION-OUT"), QStringLiteral("pRateCorrectionOut")},
        {QStringLiteral("SINGLE-SLOT-ENABLED"), QStringLiteral("pSingleSlotEnabled")},
        {QStringLiteral("WAKE-UP-PATTERN"), QStringLiteral("pWakeupPattern")},
        {QStringLiteral("MAX-DYNAMIC-PAYLOAD-LENGTH"), QStringLiteral("pPayloadLengthDynMax")},
    };
    return table;
}

// Takes the digits at the end of a base type name as its width: A_UINT16 gives 16. A name without
// trailing digits gives 0, which readCoding rejects unless the file states a BIT-LENGTH.
int bitsOfBaseType(const QString &baseType)
{
    QString digits;
    // Walks backwards and prepends, so the digits keep their written order and a digit earlier in
    // the name, before some other character, is not picked up.
    for (int i = baseType.size() - 1; i >= 0 && baseType.at(i).isDigit(); --i)
        digits.prepend(baseType.at(i));
    return digits.toInt();
}

} // namespace

// FIBEX 4 files describe frames through PDU and frame triggerings of their
// own layout, which this reader does not know; reading them as FIBEX 3
// would give wrong or no frames.
bool Reader::supportedVersion(const QString &version)
{
    // Only the part before the first dot counts: "3.1.0" gives 3 and passes, "4.1.2" gives 4 and
    // fails. A missing or unreadable version converts to 0 and is accepted, so such a file is
    // tried as an old one.
    const int major = version.section(QLatin1Char('.'), 0, 0).trimmed().toInt();
    if (major < 4)
        return true;
    return fail(-1, QStringLiteral("FIBEX %1 files are not supported: only FIBEX 2 and 3 files are "
                                   "read")
                        .arg(version.trimmed().left(20)));
}

void Reader::warn(const QString &text)
{
    // A file of thousands of foreign clusters would otherwise make as many.
    if (m_warnings.size() < 200)
        m_warnings.append(text);
    else
        ++m_unshownWarnings;
}

// Records why reading failed and returns false, so that callers can write "return fail(...)". With
// a valid element index the message gets the line, the element name and its SHORT-NAME or else its
// ID; with -1 it is the bare text.
bool Reader::fail(int elem, const QString &what)
{
    // The first failure wins, as it lies closest to the cause. Code that wants to carry on after a
    // failure must clear m_error first, as setAside in buildModel does, or later reasons would be
    // lost.
    if (!m_error.isEmpty())
        return false;
    if (elem >= 0 && elem < int(m_elems.size())) {
        const Elem &e = m_elems[size_t(elem)];
        QString label = childText(elem, QStringLiteral("SHORT-NAME"));
        if (label.isEmpty())
            label = e.id;
        m_error = QStringLiteral("line %1: %2%3: %4")
                      .arg(e.line)
                      .arg(e.name, label.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(label), what);
    } else {
        m_error = what;
    }
    return false;
}

// Fills m_elems in document order, so a parent comes before its children and the root has index 0.
// Nothing is interpreted here beyond the root's name and version; the rest is left to buildModel.
bool Reader::readXml(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(-1, file.errorString());
    if (file.size() > maxFileSize)
        return fail(-1, QStringLiteral("file too large (%1 bytes)").arg(file.size()));

    // FIBEX files hold an element for every 40 to 60 bytes: growing the
    // list from empty would move every element a dozen times.
    m_elems.reserve(size_t(qMin<qint64>(file.size() / 64, maxElements)));

    // The XML reader gets the file a chunk at a time, each chunk only after
    // the bounds have looked at it, so it never sees a tag or value beyond
    // them.
    XmlBounds bounds;
    QXmlStreamReader xml;
    bool endOfFile = false;
    QString readFailure;
    // A false result means failure only. The end of the file returns true with endOfFile set, and
    // the main loop then decides whether the document was complete.
    auto feed = [&]() {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            // Never the end of the file: what was read would pass for the
            // whole database.
            readFailure = QStringLiteral("cannot read: %1").arg(file.errorString());
            return false;
        }
        if (got == 0) {
            endOfFile = true;
            return true;
        }
        // The buffer is created at its full 1 MiB without being initialised, so it must be cut to
        // the bytes really read before the bounds or the parser see it.
        chunk.truncate(int(got));
        if (!bounds.feed(chunk))
            return false;
        xml.addData(chunk);
        return true;
    };
    // Two things can stop feed: a read error, which leaves its text in readFailure, and the
    // bounds, which are asked for their own message. An empty readFailure therefore points to the
    // bounds.
    auto feedFailure = [&]() { return readFailure.isEmpty() ? bounds.error(file) : readFailure; };
    if (!feed())
        return fail(-1, feedFailure());
    QVector<int> stack;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Running out of data shows up as a premature end error, from which QXmlStreamReader
        // recovers once addData has given it more. It is a real error only when the file is used
        // up; then the code falls through and hasError reports it after the loop.
        if (token == QXmlStreamReader::Invalid
            && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !endOfFile) {
            if (!feed())
                return fail(-1, feedFailure());
            continue;
        }
        // Must come after the refill above, because atEnd is also true when the reader has stopped
        // on an error.
        if (xml.atEnd())
            break;
        if (token == QXmlStreamReader::DTD) {
            // FIBEX uses schemas; a DTD could only bring entity expansion.
            return fail(-1, QStringLiteral("line %1: document type declarations are not accepted")
                                .arg(xml.lineNumber()));
        }
        if (token == QXmlStreamReader::StartElement) {
            // The stack holds the open elements, so its size is the depth of the new element's
            // parent chain. Checking before the element is stored keeps both limits exact.
            if (stack.size() >= maxDepth || int(m_elems.size()) >= maxElements)
                return fail(-1, QStringLiteral("line %1: document nested too deeply or too large")
                                    .arg(xml.lineNumber()));
            Elem e;
            const QString name = xml.name().toString();
            // A FIBEX file repeats a small set of element names very often. Taking the name from
            // m_intern lets equal names share one string buffer instead of holding a copy for each
            // element.
            auto it = m_intern.constFind(name);
            if (it == m_intern.constEnd())
                it = m_intern.insert(name, name);
            e.name = it.value();
            e.line = int(xml.lineNumber());
            // ID and ID-REF get fields of their own because buildModel resolves references through
            // them. Names are stored without their namespace prefix, so xsi:type is later found as
            // "type".
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                const QString an = a.name().toString();
                if (an == QLatin1String("ID"))
                    e.id = a.value().toString();
                else if (an == QLatin1String("ID-REF"))
                    e.idRef = a.value().toString();
                else
                    e.attributes.append(qMakePair(an, a.value().toString()));
            }
            const int index = int(m_elems.size());
            // The parent is reached by index and not by a kept pointer, since push_back may move
            // the elements. An empty stack means this is the root, whose name and version are
            // checked at once so that a foreign file fails before the rest of it is read.
            if (!stack.isEmpty())
                m_elems[size_t(stack.last())].children.append(index);
            else if (name != QLatin1String("FIBEX"))
                return fail(-1, QStringLiteral("line %1: not a FIBEX file (root element %2)")
                                    .arg(xml.lineNumber())
                                    .arg(name));
            else if (!supportedVersion(xml.attributes().value(QLatin1String("VERSION")).toString()))
                return false;
            m_elems.push_back(std::move(e));
            stack.append(index);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.isEmpty()) {
                // Text can arrive in several pieces, split by child elements or chunk borders, so
                // it is trimmed only when the element closes. Trimming each piece would join words
                // that a space had kept apart.
                Elem &e = m_elems[size_t(stack.last())];
                e.text = e.text.trimmed();
                stack.removeLast();
            }
        } else if (token == QXmlStreamReader::Characters && !stack.isEmpty()) {
            if (!xml.isWhitespace())
                m_elems[size_t(stack.last())].text += xml.text();
        }
    }
    if (xml.hasError())
        return fail(-1, QStringLiteral("line %1, column %2: %3")
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString()));
    if (m_elems.empty())
        return fail(-1, QStringLiteral("empty document"));
    return true;
}

// Looks at direct children only and returns the first match in document order, or -1. Callers must
// test for -1 before they use the result as an index into m_elems.
int Reader::child(int elem, const QString &name) const
{
    for (int c : m_elems[size_t(elem)].children) {
        if (m_elems[size_t(c)].name == name)
            return c;
    }
    return -1;
}

QVector<int> Reader::children(int elem, const QString &name) const
{
    QVector<int> list;
    for (int c : m_elems[size_t(elem)].children) {
        if (m_elems[size_t(c)].name == name)
            list.append(c);
    }
    return list;
}

// Collects matches at any level below elem, but not elem itself, in document order, and also looks
// inside a match for further ones. It appends to out, so a list that is used again must be emptied
// first. buildModel often takes only the first entry.
void Reader::descendants(int elem, const QString &name, QVector<int> &out, int depth) const
{
    // readXml has already limited the nesting to the same depth, so this check bounds the
    // recursion without cutting off elements of a loaded document.
    if (depth > maxDepth)
        return;
    for (int c : m_elems[size_t(elem)].children) {
        if (m_elems[size_t(c)].name == name)
            out.append(c);
        descendants(c, name, out, depth + 1);
    }
}

// A missing child and an empty one both give an empty string. Where the difference matters, use
// child and test the index.
QString Reader::childText(int elem, const QString &name) const
{
    const int c = child(elem, name);
    return c < 0 ? QString() : m_elems[size_t(c)].text;
}

// Joins the element's own text and that of its descendants with single spaces, skipping empty
// parts. An element's own text comes first, even where the file has it after a child.
QString Reader::allText(int elem, int depth) const
{
    QString text = m_elems[size_t(elem)].text;
    if (depth > maxDepth)
        return text;
    for (int c : m_elems[size_t(elem)].children) {
        const QString t = allText(c, depth + 1);
        if (!t.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + t;
    }
    return text;
}

// Finds the attributes that readXml did not move to id or idRef, so asking for "ID" or "ID-REF"
// here gives an empty string.
QString Reader::attribute(int elem, const QString &name) const
{
    for (const auto &a : m_elems[size_t(elem)].attributes) {
        if (a.first == name)
            return a.second;
    }
    return QString();
}

// Accepts whole numbers from 0 to max and the words true and false, which become 1 and 0. On
// failure value may already have been overwritten, so callers must not use it after a false
// result.
bool Reader::toUnsigned(int elem, const QString &text, quint64 max, quint64 &value)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("true")) {
        value = 1;
    } else if (t == QLatin1String("false")) {
        value = 0;
    } else {
        bool ok = false;
        value = t.toULongLong(&ok);
        if (!ok) {
            // Some tools write whole numbers as decimals ("8.0").
            const double d = t.toDouble(&ok);
            // Written as !(d >= 0) so that NaN is refused along with negative numbers. The upper
            // limit stays below 2 to the power of 64, about 1.845e19, which keeps the conversion
            // to quint64 defined. "8.0" passes as 8, while "8.5" and "-1" fail.
            if (!ok || !(d >= 0) || d != std::floor(d) || d > 1.8e19)
                return fail(elem, QStringLiteral("\"%1\" is not a whole number").arg(t.left(40)));
            value = quint64(d);
        }
    }
    if (value > max)
        return fail(elem, QStringLiteral("%1 out of range (0 to %2)").arg(value).arg(max));
    return true;
}

// An absent optional child leaves value as it was, so the caller sets the default beforehand. A
// child that is present but empty or malformed is an error even when it is optional.
bool Reader::childUnsigned(int elem, const QString &name, quint64 max, quint64 &value, bool required)
{
    const int c = child(elem, name);
    if (c < 0) {
        if (required)
            return fail(elem, QStringLiteral("%1 missing").arg(name));
        return true;
    }
    return toUnsigned(c, m_elems[size_t(c)].text, max, value);
}

// Absence is not an error here: the result is true with present false, and value is untouched.
// Callers therefore check both the return value and present.
bool Reader::childDouble(int elem, const QString &name, double &value, bool &present)
{
    present = false;
    const int c = child(elem, name);
    if (c < 0)
        return true;
    bool ok = false;
    const double d = m_elems[size_t(c)].text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return fail(c, QStringLiteral("\"%1\" is not a number").arg(m_elems[size_t(c)].text.left(40)));
    value = d;
    present = true;
    return true;
}

// Goes through the direct children once and keeps those named in the table, under the table's
// output name. Unknown elements are ignored, a repeated one overwrites the earlier value, and a
// malformed value stops the walk with the earlier ones already in out.
bool Reader::readParameters(int elem, const QHash<QString, QString> &table,
                            QMap<QString, qulonglong> &out)
{
    for (int c : m_elems[size_t(elem)].children) {
        const auto it = table.constFind(m_elems[size_t(c)].name);
        if (it == table.constEnd())
            continue;
        quint64 value = 0;
        if (!toUnsigned(c, m_elems[size_t(c)].text, 0xFFFFFFFFull, value))
            return false;
        out.insert(it.value(), value);
    }
    return true;
}

// Fills a Coding from its CODED-TYPE (encoding and width) and from the first COMPU-METHOD (unit,
// limits, value texts and scaling). Whatever the file leaves out keeps the value the Coding came
// with. On failure the Coding is half filled and buildModel drops it.
bool Reader::readCoding(int elem, Coding &coding)
{
    const int ct = child(elem, QStringLiteral("CODED-TYPE"));
    if (ct < 0)
        return fail(elem, QStringLiteral("CODED-TYPE missing"));
    const QString baseType = attribute(ct, QStringLiteral("BASE-DATA-TYPE"));
    const QString enc = attribute(ct, QStringLiteral("ENCODING"));
    // Float is tested first, so it wins over a signed marking. A_UINT types do not start with
    // A_INT and so are not taken for signed; a type that matches neither test leaves the encoding
    // unchanged.
    if (enc == QLatin1String("IEEE-FLOATING-TYPE") || baseType.startsWith(QLatin1String("A_FLOAT")))
        coding.encoding = FBSignal::Float;
    else if (enc == QLatin1String("SIGNED") || enc == QLatin1String("2C")
             || baseType.startsWith(QLatin1String("A_INT")))
        coding.encoding = FBSignal::Signed;
    // The width in the type name is only the default: A_UINT16 with a BIT-LENGTH of 12 gives 12
    // bits, without BIT-LENGTH it gives 16.
    quint64 bits = quint64(bitsOfBaseType(baseType));
    if (!childUnsigned(ct, QStringLiteral("BIT-LENGTH"), 0xFFFF, bits, false))
        return false;
    if (bits < 1 || bits > 64)
        return fail(ct, QStringLiteral("bit length %1 out of range (1 to 64)").arg(bits));
    if (coding.encoding == FBSignal::Float && bits != 32 && bits != 64)
        return fail(ct, QStringLiteral("a float coding has 32 or 64 bits, not %1").arg(bits));
    coding.bitLength = int(bits);

    QVector<int> methods;
    descendants(elem, QStringLiteral("COMPU-METHOD"), methods);
    if (methods.isEmpty())
        return true;
    const int cm = methods.first();
    const int unitRef = child(cm, QStringLiteral("UNIT-REF"));
    // Holds the unit's ID for now, because the UNIT element may come later in the file than this
    // coding. buildModel replaces it with the display text when it creates the signals.
    if (unitRef >= 0)
        coding.unit = m_elems[size_t(unitRef)].idRef; // resolved later
    QVector<int> constraints;
    const int phys = child(cm, QStringLiteral("PHYS-CONSTRS"));
    if (phys >= 0)
        descendants(phys, QStringLiteral("SCALE-CONSTR"), constraints);
    if (!constraints.isEmpty()) {
        bool hasLower = false, hasUpper = false;
        if (!childDouble(constraints.first(), QStringLiteral("LOWER-LIMIT"), coding.lower, hasLower)
            || !childDouble(constraints.first(), QStringLiteral("UPPER-LIMIT"), coding.upper, hasUpper))
            return false;
        // Limits count only as a pair. With one side missing, buildModel has the signal work out
        // its own range instead.
        coding.hasLimits = hasLower && hasUpper;
    }
    bool haveLinear = false;
    QVector<int> scales;
    const int toPhys = child(cm, QStringLiteral("COMPU-INTERNAL-TO-PHYS"));
    if (toPhys >= 0)
        descendants(toPhys, QStringLiteral("COMPU-SCALE"), scales);
    for (int s : scales) {
        double lower = 0, upper = 0;
        bool hasLower = false, hasUpper = false;
        if (!childDouble(s, QStringLiteral("LOWER-LIMIT"), lower, hasLower)
            || !childDouble(s, QStringLiteral("UPPER-LIMIT"), upper, hasUpper))
            return false;
        // A scale with only a lower limit describes a single value: a LOWER-LIMIT of 3 becomes the
        // range 3 to 3. A value text without a lower limit is skipped below, since it has nothing
        // to attach to.
        if (!hasUpper)
            upper = lower;
        const int constant = child(s, QStringLiteral("COMPU-CONST"));
        if (constant >= 0 && hasLower) {
            FBValueDescription d;
            d.lower = lower;
            d.upper = upper;
            d.text = childText(constant, QStringLiteral("VT"));
            coding.texts.append(d);
        }
        const int coeffs = child(s, QStringLiteral("COMPU-RATIONAL-COEFFS"));
        // The first scale with rational coefficients sets the scaling and later ones are not
        // looked at, while value texts are still gathered from the remaining scales. A coding can
        // thus have both a scaling and named values.
        if (coeffs >= 0 && !haveLinear) {
            const int num = child(coeffs, QStringLiteral("COMPU-NUMERATOR"));
            const int den = child(coeffs, QStringLiteral("COMPU-DENOMINATOR"));
            const QVector<int> nv = num >= 0 ? children(num, QStringLiteral("V")) : QVector<int>();
            const QVector<int> dv = den >= 0 ? children(den, QStringLiteral("V")) : QVector<int>();
            bool ok0 = true, ok1 = true, ok2 = true;
            coding.n0 = nv.size() > 0 ? m_elems[size_t(nv[0])].text.toDouble(&ok0) : 0;
            coding.n1 = nv.size() > 1 ? m_elems[size_t(nv[1])].text.toDouble(&ok1) : 1;
            coding.d = dv.size() > 0 ? m_elems[size_t(dv[0])].text.toDouble(&ok2) : 1;
            if (!ok0 || !ok1 || !ok2 || !std::isfinite(coding.n0) || !std::isfinite(coding.n1)
                || !std::isfinite(coding.d))
                return fail(coeffs, QStringLiteral("coefficient is not a number"));
            // Refused here so that whoever scales a value with this coding never divides by zero.
            if (coding.d == 0)
                return fail(coeffs, QStringLiteral("denominator is 0"));
            haveLinear = true;
        }
    }
    return true;
}

// Reads what the SIGNAL element itself says and leaves its coding as an ID, since the CODING may
// come later in the file. buildModel joins the two when it checks the frames.
bool Reader::readSignal(int elem, SignalDef &def)
{
    // Kept so that a coding which cannot be found later is reported at the line of this signal.
    def.elem = elem;
    def.name = childText(elem, QStringLiteral("SHORT-NAME"));
    const int desc = child(elem, QStringLiteral("DESC"));
    if (desc >= 0)
        def.description = allText(desc);
    bool present = false;
    if (!childDouble(elem, QStringLiteral("DEFAULT-VALUE"), def.defaultValue, present))
        return false;
    def.hasDefault = present;
    const int coding = child(elem, QStringLiteral("CODING-REF"));
    if (coding < 0)
        return fail(elem, QStringLiteral("CODING-REF missing"));
    def.codingId = m_elems[size_t(coding)].idRef;
    const int type = child(elem, QStringLiteral("SIGNAL-TYPE"));
    if (type >= 0) {
        // The type is taken from the TYPE attribute, or from the element text if that is empty. It
        // is compared in upper case and by substring, so "Counter" and "MSG_COUNTER" both match;
        // COUNTER is tested before CHECKSUM and CRC.
        QString t = attribute(type, QStringLiteral("TYPE"));
        if (t.isEmpty())
            t = m_elems[size_t(type)].text;
        t = t.toUpper();
        if (t.contains(QLatin1String("COUNTER")))
            def.type = FBSignal::TypeCounter;
        else if (t.contains(QLatin1String("CHECKSUM")) || t.contains(QLatin1String("CRC")))
            def.type = FBSignal::TypeChecksum;
    }
    QVector<int> ids;
    descendants(elem, QStringLiteral("DATA-ID"), ids);
    for (int i : ids)
        def.dataIds.append(m_elems[size_t(i)].text);
    return true;
}

// Appends one Instance for each signal placed in a frame or PDU. Having no SIGNAL-INSTANCES is
// fine and adds nothing. After a failure out may hold the instances read so far, and the callers
// drop that list.
bool Reader::readInstances(int elem, int bitOffset, QVector<Instance> &out)
{
    const int list = child(elem, QStringLiteral("SIGNAL-INSTANCES"));
    if (list < 0)
        return true;
    for (int si : children(list, QStringLiteral("SIGNAL-INSTANCE"))) {
        Instance in;
        in.elem = si;
        quint64 pos = 0, highLow = 0;
        // The position is required and at most 2031. The byte order is optional, and highLow stays
        // 0, low byte first, when the file does not give one.
        if (!childUnsigned(si, QStringLiteral("BIT-POSITION"), quint64(maxFrameLength) * 8 - 1, pos, true)
            || !childUnsigned(si, QStringLiteral("IS-HIGH-LOW-BYTE-ORDER"), 1, highLow, false))
            return false;
        const int ref = child(si, QStringLiteral("SIGNAL-REF"));
        if (ref < 0)
            return fail(si, QStringLiteral("SIGNAL-REF missing"));
        in.bitPosition = int(pos) + bitOffset;
        in.highLow = highLow != 0;
        in.signalId = m_elems[size_t(ref)].idRef;
        out.append(in);
    }
    return true;
}

// The element list must be complete before buildModel runs, as references may point forward in the
// file. Neither step clears m_elems, m_error or the warnings, so a Reader serves one read, and
// after a false result the model may be partly filled and should be thrown away.
bool Reader::read(const QString &path, Fibex &model)
{
    return readXml(path) && buildModel(model);
}

// Also hands back the protocol text for the warning about clusters that are left out. When nothing
// names the bus, the cluster counts as FlexRay and protocol is empty.
bool Reader::isFlexRayCluster(int cluster, QString &protocol) const
{
    protocol = childText(cluster, QStringLiteral("PROTOCOL"));
    QString kind = protocol;
    if (kind.isEmpty()) {
        // Older files name the bus only in the cluster's schema type
        // ("flexray:CLUSTER-TYPE"); files of FlexRay alone name it nowhere.
        kind = attribute(cluster, QStringLiteral("type"));
        const int colon = kind.indexOf(QLatin1Char(':'));
        // "flexray:CLUSTER-TYPE" gives "flexray" and so the protocol "FLEXRAY". A type without a
        // prefix says nothing about the bus and counts as unnamed.
        kind = colon > 0 ? kind.left(colon) : QString();
        protocol = kind.toUpper();
    }
    return kind.isEmpty() || kind.contains(QLatin1String("flexray"), Qt::CaseInsensitive);
}

// Codings, signals, PDUs and frames are all read, but one that cannot be
// read fails the file only when a frame of a FlexRay channel uses it: a file
// that also describes CAN or Ethernet buses, or keeps codings that nothing
// uses, loads with what this program decodes.
bool Reader::buildModel(Fibex &model)
{
    // Owns the objects through unique_ptr. Each stays at its heap address while the store's lists
    // grow, so the plain pointers taken before a std::move below remain valid as long as the
    // storage lives.
    Fibex::Storage &store = *model.m_storage;
    QHash<QString, QString> units;
    QHash<QString, Coding> codings;
    QHash<QString, SignalDef> signalDefs;
    QHash<QString, QVector<Instance>> pdus;
    QHash<QString, FrameDef> frameDefs;
    QHash<QString, QString> unreadable; // ID -> why it could not be read
    QVector<int> clusterElems, channelElems, ecuElems, groupElems, frameElems;

    const QString sUnit = QStringLiteral("UNIT"), sCoding = QStringLiteral("CODING"),
                  sSignal = QStringLiteral("SIGNAL"), sPdu = QStringLiteral("PDU"),
                  sFrame = QStringLiteral("FRAME"), sCluster = QStringLiteral("CLUSTER"),
                  sChannel = QStringLiteral("CHANNEL"), sEcu = QStringLiteral("ECU"),
                  sGroup = QStringLiteral("SIGNAL-GROUP");

    // Keeps why an element could not be read, for the frame that uses it.
    auto setAside = [&](const QString &id) {
        // Clearing the error is essential: fail ignores new failures while one is recorded, so the
        // next broken element would be stored with this one's reason.
        unreadable.insert(id, m_error);
        m_error.clear();
    };

    // Channels by ID, and by name for the files that refer to a channel
    // without ID by its name (only to count what is left out).
    QHash<QString, int> channelElemById;
    // One pass indexes units, codings, signals and PDUs by ID, and only collects the indices of
    // the kinds that refer to others. Those are handled afterwards, when their targets are known
    // wherever they stand in the file.
    for (int i = 0; i < int(m_elems.size()); ++i) {
        const Elem &e = m_elems[size_t(i)];
        if (e.name == sChannel)
            channelElemById.insert(e.id.isEmpty() ? childText(i, QStringLiteral("SHORT-NAME")) : e.id, i);
        // Apart from the channel index above, an element without an ID is of no use here, as
        // nothing could refer to it.
        if (e.id.isEmpty())
            continue;
        if (e.name == sUnit) {
            QString text = childText(i, QStringLiteral("DISPLAY-NAME"));
            units.insert(e.id, text.isEmpty() ? childText(i, QStringLiteral("SHORT-NAME")) : text);
        } else if (e.name == sCoding) {
            Coding c;
            if (readCoding(i, c))
                codings.insert(e.id, c);
            else
                setAside(e.id);
        } else if (e.name == sSignal) {
            SignalDef def;
            if (readSignal(i, def))
                signalDefs.insert(e.id, def);
            else
                setAside(e.id);
        } else if (e.name == sPdu) {
            QVector<Instance> list;
            // The PDU's length is checked but not kept. One longer than 254 bytes, such as an
            // Ethernet PDU, is set aside and matters only if a FlexRay frame contains it.
            quint64 length = 0;
            if (childUnsigned(i, QStringLiteral("BYTE-LENGTH"), maxFrameLength, length, false)
                && readInstances(i, 0, list))
                pdus.insert(e.id, list);
            else
                setAside(e.id);
        } else if (e.name == sFrame) {
            // Frames wait until this loop has ended, because they need the finished PDU, signal
            // and coding tables.
            frameElems.append(i);
        } else if (e.name == sCluster) {
            clusterElems.append(i);
        } else if (e.name == sChannel) {
            channelElems.append(i);
        } else if (e.name == sEcu) {
            ecuElems.append(i);
        } else if (e.name == sGroup) {
            groupElems.append(i);
        }
    }

    // A reference to an element: false, with the element's own failure or
    // `missing`, when it is not there.
    auto refers = [&](bool found, const QString &id, int elem, const QString &missing) {
        if (found)
            return true;
        const auto why = unreadable.constFind(id);
        // The stored reason already names the line of the broken element, so it is put into
        // m_error as it is and not wrapped in the location of the reference.
        if (why != unreadable.constEnd())
            m_error = why.value();
        else
            fail(elem, missing);
        return false;
    };

    // Frames: their own signal instances, then those of their PDUs.
    for (int f : frameElems) {
        const QString frameId = m_elems[size_t(f)].id;
        // A lambda, so that each failing step can simply return false and the frame is set aside
        // in one place. A broken coding thus hands its reason to the frame, and from there to the
        // triggering that uses the frame.
        auto readFrame = [&]() {
            FrameDef def;
            def.name = childText(f, QStringLiteral("SHORT-NAME"));
            quint64 length = 0;
            if (!childUnsigned(f, QStringLiteral("BYTE-LENGTH"), maxFrameLength, length, true)
                || !readInstances(f, 0, def.instances))
                return false;
            def.byteLength = int(length);
            const int pduList = child(f, QStringLiteral("PDU-INSTANCES"));
            if (pduList >= 0) {
                for (int pi : children(pduList, QStringLiteral("PDU-INSTANCE"))) {
                    const int ref = child(pi, QStringLiteral("PDU-REF"));
                    const QString pduId = ref >= 0 ? m_elems[size_t(ref)].idRef : QString();
                    const auto pdu = pdus.constFind(pduId);
                    if (!refers(pdu != pdus.constEnd(), pduId, pi, QStringLiteral("refers to no PDU")))
                        return false;
                    quint64 pos = 0;
                    if (!childUnsigned(pi, QStringLiteral("BIT-POSITION"), quint64(maxFrameLength) * 8 - 1, pos, false))
                        return false;
                    // Copies each instance on purpose: the same PDU may sit in several frames at
                    // different positions, and its own list must stay relative to the PDU. A
                    // signal at bit 7 of a PDU placed at bit 64 ends up at 71.
                    for (Instance in : pdu.value()) {
                        in.bitPosition += int(pos);
                        def.instances.append(in);
                    }
                    ++def.pduCount;
                }
            }
            // Makes sure that each instance has a signal, a coding and room in the frame. The
            // channel loop below relies on this when it looks up signals and codings without
            // checking.
            for (const Instance &in : qAsConst(def.instances)) {
                const auto sd = signalDefs.constFind(in.signalId);
                if (!refers(sd != signalDefs.constEnd(), in.signalId, in.elem,
                            QStringLiteral("refers to no signal")))
                    return false;
                const auto cd = codings.constFind(sd->codingId);
                if (!refers(cd != codings.constEnd(), sd->codingId, sd->elem,
                            QStringLiteral("refers to no coding")))
                    return false;
                BusBits::Layout l;
                l.length = cd->bitLength;
                l.bigEndian = in.highLow;
                // A high-low signal's position names the bit that comes last in network order, so
                // the first bit lies length - 1 earlier: a converted position of 15 with 16 bits
                // starts at 0. For low-high signals the position is already the first bit.
                l.first = in.highLow ? BusBits::sawtoothToNetworkOrder(in.bitPosition) - (l.length - 1)
                                     : in.bitPosition;
                if (!l.fitsIn(def.byteLength))
                    return fail(in.elem, QStringLiteral("signal %1 (%2 bits at bit %3) does not fit in frame %4 of %5 bytes")
                                             .arg(sd->name)
                                             .arg(l.length)
                                             .arg(in.bitPosition)
                                             .arg(def.name)
                                             .arg(def.byteLength));
            }
            frameDefs.insert(frameId, def);
            return true;
        };
        if (!readFrame())
            setAside(frameId);
    }

    // Signal groups, by the signal IDs they list.
    QHash<QString, const FBSignalGroup *> groupOfSignal;
    for (int g : groupElems) {
        std::unique_ptr<FBSignalGroup> group(new FBSignalGroup);
        group->name = childText(g, QStringLiteral("SHORT-NAME"));
        QVector<int> refs;
        descendants(g, QStringLiteral("SIGNAL-REF"), refs);
        for (int r : refs) {
            const QString id = m_elems[size_t(r)].idRef;
            const auto sd = signalDefs.constFind(id);
            // A group may list signals that could not be read or are not in the file. They are
            // left out of the group without failing the file.
            if (sd == signalDefs.constEnd())
                continue;
            group->signalNames.append(sd->name);
            if (!groupOfSignal.contains(id))
                groupOfSignal.insert(id, group.get());
        }
        store.groups.push_back(std::move(group));
    }

    // Clusters and the cycle length of their channels. Clusters of other
    // buses are left out with their channels, and the user is told.
    QHash<QString, FBCluster *> clusterOfChannel;
    QHash<QString, QString> otherBusOfChannel; // channel ID -> "cluster (protocol)"
    // 0 stands for an unknown cycle length and later gives the frames a period of 0.
    QHash<FBCluster *, double> cycleMicroseconds;
    for (int c : clusterElems) {
        QString protocol;
        if (!isFlexRayCluster(c, protocol)) {
            const QString label = QStringLiteral("cluster \"%1\" (%2)")
                                      .arg(childText(c, QStringLiteral("SHORT-NAME")), protocol);
            QVector<int> refs;
            descendants(c, QStringLiteral("CHANNEL-REF"), refs);
            int frames = 0;
            for (int r : refs) {
                const QString id = m_elems[size_t(r)].idRef;
                // Marks the channel so that the channel loop skips it. That keeps frames of other
                // buses from being resolved, and so their unreadable parts from failing the file.
                otherBusOfChannel.insert(id, label);
                // The frames are counted only for the warning. A channel that cannot be found adds
                // nothing to the count.
                const int ch = channelElemById.value(id, -1);
                const int list = ch >= 0 ? child(ch, QStringLiteral("FRAME-TRIGGERINGS")) : -1;
                if (list >= 0)
                    frames += children(list, QStringLiteral("FRAME-TRIGGERING")).size();
            }
            warn(QStringLiteral("line %1: %2 is not read (%3 frames): only FlexRay clusters are")
                     .arg(m_elems[size_t(c)].line)
                     .arg(label)
                     .arg(frames));
            continue;
        }
        std::unique_ptr<FBCluster> cluster(new FBCluster);
        cluster->m_name = childText(c, QStringLiteral("SHORT-NAME"));
        // From here on a bad value fails the whole file, as this is a cluster the program does
        // decode.
        if (!readParameters(c, clusterTable(), cluster->parameters))
            return false;
        const int wake = child(c, QStringLiteral("WAKE-UP"));
        if (wake >= 0) {
            cluster->hasWakeUp = true;
            if (!readParameters(wake, wakeUpTable(), cluster->parameters))
                return false;
        }
        double cycle = 0, macrotick = 0;
        bool hasCycle = false, hasMacrotick = false;
        if (!childDouble(c, QStringLiteral("CYCLE"), cycle, hasCycle)
            || !childDouble(c, QStringLiteral("MACROTICK"), macrotick, hasMacrotick))
            return false;
        // Without a CYCLE element the length is macrotick times macroticks per cycle: 1 µs times
        // 5000 gives 5000 µs. If gMacroPerCycle is missing too, the product is 0. This needs the
        // parameters read above.
        if (!hasCycle && hasMacrotick)
            cycle = macrotick * double(cluster->parameters.value(QStringLiteral("gMacroPerCycle")));
        // The upper limit also keeps the frame period in range: 64 cycles of just under 1e9 µs are
        // about 6.4e7 ms, which fits in 32 bits.
        cycleMicroseconds.insert(cluster.get(), cycle > 0 && cycle < 1e9 ? cycle : 0);
        QVector<int> refs;
        descendants(c, QStringLiteral("CHANNEL-REF"), refs);
        for (int r : refs)
            clusterOfChannel.insert(m_elems[size_t(r)].idRef, cluster.get());
        model.clusters.append(cluster.get());
        store.clusters.push_back(std::move(cluster));
    }

    // Channels with one frame per triggering.
    QHash<QString, FBChannel *> channelById;
    QHash<QString, FBFrame *> frameByTriggering;
    for (int ch : channelElems) {
        if (otherBusOfChannel.contains(m_elems[size_t(ch)].id))
            continue; // told with its cluster
        std::unique_ptr<FBChannel> channel(new FBChannel);
        channel->m_name = childText(ch, QStringLiteral("SHORT-NAME"));
        // Null when no cluster lists the channel. Such a channel is still read, but its frames get
        // a period of 0 because the cycle length is unknown.
        FBCluster *cluster = clusterOfChannel.value(m_elems[size_t(ch)].id);
        if (cluster)
            cluster->channels.append(channel.get());
        const double cycle = cluster ? cycleMicroseconds.value(cluster) : 0;
        const int list = child(ch, QStringLiteral("FRAME-TRIGGERINGS"));
        const QVector<int> triggerings = list >= 0 ? children(list, QStringLiteral("FRAME-TRIGGERING"))
                                                   : QVector<int>();
        for (int t : triggerings) {
            const int ref = child(t, QStringLiteral("FRAME-REF"));
            const QString frameId = ref >= 0 ? m_elems[size_t(ref)].idRef : QString();
            const auto fd = frameDefs.constFind(frameId);
            // This is where a problem that was set aside becomes fatal: a triggering on a channel
            // that is read needs the frame, so the recorded reason is reported now.
            if (!refers(fd != frameDefs.constEnd(), frameId, t, QStringLiteral("refers to no frame")))
                return false;
            QVector<int> timing;
            descendants(t, QStringLiteral("ABSOLUTELY-SCHEDULED-TIMING"), timing);
            int timingElem = timing.isEmpty() ? -1 : timing.first();
            // 1 means sent by schedule, 0 event controlled. Absolute timing decides first; without
            // it, an EVENT-CONTROLLED-TIMING gives 0, and a bare slot with neither still counts as
            // scheduled.
            quint8 triggering = 1;
            if (timingElem < 0) {
                QVector<int> other;
                descendants(t, QStringLiteral("EVENT-CONTROLLED-TIMING"), other);
                triggering = other.isEmpty() ? 1 : 0;
                QVector<int> slotIds;
                descendants(t, QStringLiteral("SLOT-ID"), slotIds);
                if (slotIds.isEmpty())
                    return fail(t, QStringLiteral("has no slot"));
                timingElem = t; // the slot is looked up below the triggering
            }
            QVector<int> slotElems, baseElems, repElems;
            descendants(timingElem, QStringLiteral("SLOT-ID"), slotElems);
            descendants(timingElem, QStringLiteral("BASE-CYCLE"), baseElems);
            descendants(timingElem, QStringLiteral("CYCLE-REPETITION"), repElems);
            // Base cycle 0 with repetition 1 means every cycle, which applies when the file gives
            // neither. The slot has no default and must be present.
            quint64 slot = 0, base = 0, rep = 1;
            if (slotElems.isEmpty())
                return fail(timingElem, QStringLiteral("SLOT-ID missing"));
            if (!toUnsigned(slotElems.first(), m_elems[size_t(slotElems.first())].text, 2047, slot)
                || (!baseElems.isEmpty()
                    && !toUnsigned(baseElems.first(), m_elems[size_t(baseElems.first())].text, 63, base))
                || (!repElems.isEmpty()
                    && !toUnsigned(repElems.first(), m_elems[size_t(repElems.first())].text, 64, rep)))
                return false;
            // rep starts at 1 and can only be 0 if the element was read, so repElems has a first
            // entry here.
            if (rep == 0)
                return fail(repElems.first(), QStringLiteral("cycle repetition 0"));

            // Each triggering gets its own FBFrame with its own signals. A frame sent in two slots
            // therefore becomes two objects that share only what was copied from the same
            // definition.
            std::unique_ptr<FBFrame> frame(new FBFrame);
            frame->m_name = fd->name;
            frame->m_pduCount = fd->pduCount;
            frame->slotId = qint32(slot);
            frame->baseCycle = qint16(base);
            frame->cycleRepetition = qint16(rep);
            frame->byteLength = fd->byteLength;
            frame->triggering = triggering;
            // From microseconds to milliseconds: repetition 4 with a cycle of 5000 µs gives 20 ms.
            // The result is rounded to the nearest whole number, and an unknown cycle gives 0.
            frame->period = quint32(std::lround(double(rep) * cycle / 1000.0));
            for (const Instance &in : fd->instances) {
                // The lookup cannot miss, since readFrame accepted the frame only after it had
                // found each signal and coding. With a missing key, operator[] would quietly add
                // an empty entry.
                const SignalDef &sd = signalDefs[in.signalId];
                const Coding &cd = codings[sd.codingId];
                std::unique_ptr<FBSignal> s(new FBSignal);
                s->m_name = sd.name;
                s->m_description = sd.description;
                s->m_bitPosition = in.bitPosition;
                s->m_bitLength = cd.bitLength;
                s->m_highLow = in.highLow;
                s->m_encoding = cd.encoding;
                s->m_numerator0 = cd.n0;
                s->m_numerator1 = cd.n1;
                s->m_denominator = cd.d;
                s->m_hasDefault = sd.hasDefault;
                s->m_default = sd.defaultValue;
                s->m_valueDescriptions = cd.texts;
                s->m_signalType = sd.type;
                s->m_group = groupOfSignal.value(in.signalId);
                s->m_dataIds = sd.dataIds;
                s->m_frame = frame.get();
                s->m_frameSize = fd->byteLength;
                // The coding holds the unit's ID, which is turned into text here. A coding without
                // a unit, or with an unknown one, gives an empty string.
                s->unit = units.value(cd.unit);
                if (cd.hasLimits) {
                    s->minimum = cd.lower;
                    s->maximum = cd.upper;
                } else {
                    // Without a pair of limits in the file, the signal is asked for its own range.
                    // This comes after its length, encoding and coefficients have been set, and
                    // should stay there.
                    s->minimum = s->minimumPhyValue(true);
                    s->maximum = s->maximumPhyValue(true);
                }
                frame->signalList.append(s.get());
                store.signalObjects.push_back(std::move(s));
            }
            // The ports of the ECUs name triggerings and not frames, so this table is what leads
            // the ECU loop below from a port to the right FBFrame.
            if (!m_elems[size_t(t)].id.isEmpty())
                frameByTriggering.insert(m_elems[size_t(t)].id, frame.get());
            channel->frames.append(frame.get());
            store.frames.push_back(std::move(frame));
        }
        // Only channels that were read get in here. A connector to a channel of another bus finds
        // nothing and is skipped.
        channelById.insert(m_elems[size_t(ch)].id, channel.get());
        model.channels.append(channel.get());
        store.channels.push_back(std::move(channel));
    }

    // ECUs: one node object per channel the ECU is connected to.
    for (int ecuElem : ecuElems) {
        const QString ecuName = childText(ecuElem, QStringLiteral("SHORT-NAME"));
        QList<FBController *> controllers;
        // Made anew for each ECU, so a connector can only refer to a controller of its own ECU.
        QHash<QString, FBController *> controllerById;
        const int controllerList = child(ecuElem, QStringLiteral("CONTROLLERS"));
        const QVector<int> controllerElems = controllerList >= 0
            ? children(controllerList, QStringLiteral("CONTROLLER")) : QVector<int>();
        for (int c : controllerElems) {
            std::unique_ptr<FBController> controller(new FBController);
            controller->name = childText(c, QStringLiteral("SHORT-NAME"));
            if (!readParameters(c, controllerTable(), controller->parameters))
                return false;
            const int usage = child(c, QStringLiteral("KEY-SLOT-USAGE"));
            if (usage >= 0) {
                // The first kind found in this order decides. child compares whole names, so SYNC
                // does not match a STARTUP-SYNC element. With none of the three, keySlotUsage
                // keeps its initial value.
                const struct { const char *name; int usage; } kinds[] = {
                    {"STARTUP-SYNC", FBController::StartupSync},
                    {"SYNC", FBController::Sync},
                    {"NONE", FBController::NoKeySlot},
                };
                for (const auto &k : kinds) {
                    const int e = child(usage, QLatin1String(k.name));
                    if (e < 0)
                        continue;
                    controller->keySlotUsage = k.usage;
                    // The element's text is the slot number, at most 2047. An empty element still
                    // sets the usage but adds no pKeySlotId.
                    if (k.usage != FBController::NoKeySlot && !m_elems[size_t(e)].text.isEmpty()) {
                        quint64 slot = 0;
                        if (!toUnsigned(e, m_elems[size_t(e)].text, 2047, slot))
                            return false;
                        controller->parameters.insert(QStringLiteral("pKeySlotId"), slot);
                    }
                    break;
                }
            }
            controllers.append(controller.get());
            controllerById.insert(m_elems[size_t(c)].id, controller.get());
            store.controllers.push_back(std::move(controller));
        }

        // Connectors of one ECU to the same channel share a node. With two connectors to one
        // channel and a third to another, the ECU gives two nodes, and with no known channel it
        // gives none.
        QHash<FBChannel *, FBEcu *> nodeOfChannel;
        const int connectorList = child(ecuElem, QStringLiteral("CONNECTORS"));
        const QVector<int> connectorElems = connectorList >= 0
            ? children(connectorList, QStringLiteral("CONNECTOR")) : QVector<int>();
        for (int cn : connectorElems) {
            const int chRef = child(cn, QStringLiteral("CHANNEL-REF"));
            FBChannel *channel = chRef >= 0 ? channelById.value(m_elems[size_t(chRef)].idRef) : nullptr;
            if (!channel)
                continue;
            std::unique_ptr<FBConnector> connector(new FBConnector);
            connector->channel = channel;
            const int ctRef = child(cn, QStringLiteral("CONTROLLER-REF"));
            // Stays null if the reference names no controller of this ECU, so users of a connector
            // must be ready for that.
            if (ctRef >= 0)
                connector->controller = controllerById.value(m_elems[size_t(ctRef)].idRef);
            quint64 wake = 0;
            if (!childUnsigned(cn, QStringLiteral("WAKE-UP-CHANNEL"), 0xFF, wake, false))
                return false;
            connector->wakeUpChannel = quint8(wake);

            FBEcu *ecu = nodeOfChannel.value(channel);
            if (!ecu) {
                std::unique_ptr<FBEcu> node(new FBEcu);
                node->m_name = ecuName;
                // The nodes of an ECU point to the same controller objects, the complete list,
                // whatever channel a node stands for.
                node->controllers = controllers;
                ecu = node.get();
                nodeOfChannel.insert(channel, ecu);
                channel->nodes.append(ecu);
                store.ecus.push_back(std::move(node));
            }
            ecu->connectors.append(connector.get());
            store.connectors.push_back(std::move(connector));

            const struct { const char *port; bool output; } sides[] = {{"INPUT-PORT", false},
                                                                      {"OUTPUT-PORT", true}};
            for (const auto &side : sides) {
                QVector<int> ports;
                descendants(cn, QLatin1String(side.port), ports);
                for (int p : ports) {
                    const int ft = child(p, QStringLiteral("FRAME-TRIGGERING-REF"));
                    if (ft >= 0) {
                        FBFrame *frame = frameByTriggering.value(m_elems[size_t(ft)].idRef);
                        QList<FBFrame *> &list = side.output ? ecu->outputFrames : ecu->inputFrames;
                        // Several ports may refer to one triggering, for example one for each PDU,
                        // but the frame is listed once per direction. References to triggerings of
                        // channels that were left out find no frame and are passed over.
                        if (frame && !list.contains(frame)) {
                            list.append(frame);
                            // Set as soon as one ECU has the frame at an output port. A frame that
                            // is only received keeps its initial flag.
                            if (side.output)
                                frame->sendFlag = 1;
                        }
                    }
                    // Counted per port, inputs and outputs together, whether or not the port also
                    // led to a frame.
                    if (child(p, QStringLiteral("PDU-TRIGGERING-REF")) >= 0)
                        ++ecu->iPduCount;
                }
            }
        }
    }
    if (model.channels.isEmpty())
        warn(QStringLiteral("no FlexRay channel: the file holds nothing to decode"));
    // Appended directly, since warn would only count it once the list is full. It has to stay the
    // last warning added, or the number would be too low.
    if (m_unshownWarnings > 0)
        m_warnings.append(QStringLiteral("%1 more warnings not shown").arg(m_unshownWarnings));
    return true;
}

} // namespace FIBEX
} // namespace ASAM
