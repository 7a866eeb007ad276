// The LDF file reader: reads the file line by line, takes the
// one-line statements at once, gathers each recognised section into one text
// by counting braces, and picks the section apart with regular expressions.
#include "ldffile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace ASAM {
namespace LDF {

namespace {

using detail::decimalNumber;
using detail::realNumber;
using detail::textNumber;

constexpr QRegularExpression::PatternOptions kOptions = QRegularExpression::CaseInsensitiveOption;

// Every reader first makes its text valid UTF-16 (sanitized()), so PCRE need
// not check the whole subject again on every search of an entry loop.
constexpr QRegularExpression::MatchOptions kMatch =
    QRegularExpression::DontCheckSubjectStringMatchOption;

QRegularExpression pattern(const char *text)
{
    QRegularExpression re(QString::fromLatin1(text), kOptions);
    re.optimize();
    return re;
}

QRegularExpressionMatch search(const QRegularExpression &re, const QString &subject, int offset = 0)
{
    return re.match(subject, offset, QRegularExpression::NormalMatch, kMatch);
}

// Replaces unpaired surrogates (which valid text never has) with U+FFFD.
QString sanitized(QString line)
{
    const int n = line.size();
    QChar *d = nullptr;
    for (int i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && line.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!d)
            d = line.data();
        d[i] = QChar(QChar::ReplacementCharacter);
    }
    return line;
}

QString withoutComment(const QString &line)
{
    const int at = line.indexOf(QLatin1String("//"));
    return at < 0 ? line : line.left(at);
}

bool startsWithWord(const QString &text, const char *word)
{
    return text.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

QString shortened(QString text)
{
    text = text.simplified();
    if (text.size() > 60)
        text = text.left(57) + QLatin1String("...");
    return text;
}

const char *const kBlockWords[] = {
    "Signal_groups",         "Signal_encoding_types", "Nodes",
    "Signals",               "Frames",                "Schedule_tables",
    "Signal_representation", "Event_triggered_frames", "Node_attributes",
};

} // namespace

File::File()
    : network(new LdfNetwork)
{
}

File::~File()
{
    delete network;
}

QString File::errorString() const
{
    return m_error;
}

QStringList File::messages() const
{
    return m_messages;
}

void File::information(const QString &text)
{
    m_messages.append(text);
    qInfo("%s", qUtf8Printable(text));
}

void File::note(const QString &text)
{
    m_messages.append(text);
}

void File::fail(const QString &text)
{
    m_error = text;
    m_messages.append(text);
    qWarning("%s", qUtf8Printable(text));
}

bool File::load(const QString &filePath)
{
    m_messages.clear();
    m_error.clear();

    const QFileInfo info(filePath);
    QFile file(filePath);
    if (info.isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(QStringLiteral("cannot open LDF file \"%1\"").arg(filePath));
        return false;
    }
    path = filePath;
    network->name = info.completeBaseName();

    QTextStream in(&file);
    in.setCodec("UTF-8");

    bool recognised = false;
    int lineNumber = 0;
    while (!in.atEnd()) {
        QString line = sanitized(in.readLine()).simplified();
        ++lineNumber;

        if (startsWithWord(line, "LIN_protocol_version")) {
            recognised = true;
            parseLinProtocolVersion(line);
            continue;
        }
        if (startsWithWord(line, "LIN_language_version")) {
            recognised = true;
            parseLinLanguageVersion(line);
            continue;
        }
        if (startsWithWord(line, "LIN_speed")) {
            recognised = true;
            parseBaudrate(line);
            continue;
        }
        if (startsWithWord(line, "LIN_description_file"))
            recognised = true;

        const char *blockWord = nullptr;
        for (const char *word : kBlockWords) {
            if (startsWithWord(line, word)) {
                blockWord = word;
                break;
            }
        }
        if (!blockWord)
            continue; // header, other sections and their lines, blank lines
        recognised = true;

        // Gather the block. A header line with a '{' opens the block: the
        // depth starts at 1 and the header's own braces are not counted. A
        // header line without one (the brace on the next line, as LIN 2.0
        // files often write it) opens at the first '{' that follows; a '}'
        // before any '{' ends it. Each following line is simplified, cut at
        // "//", counted and appended with nothing between.
        const int headerLine = lineNumber;
        QString block = withoutComment(line);
        bool opened = block.contains(QLatin1Char('{'));
        int depth = opened ? 1 : 0;
        bool done = false;
        while (!done) {
            if (in.atEnd()) {
                fail(QStringLiteral("unexpected end of file: the block \"%1\" opened at line %2 "
                                    "is not closed (%3 '}' missing); the block was not read")
                         .arg(QLatin1String(blockWord))
                         .arg(headerLine)
                         .arg(opened ? depth : 1));
                return false;
            }
            const QString next = withoutComment(sanitized(in.readLine()).simplified());
            ++lineNumber;
            for (const QChar c : next) {
                if (c == QLatin1Char('{')) {
                    ++depth;
                    opened = true;
                } else if (c == QLatin1Char('}')) {
                    if (depth > 0)
                        --depth; // a '}' that would go below 0 is not counted
                    if (depth == 0)
                        opened = true; // a '}' before any '{' ends the block too
                }
            }
            block += next;
            done = opened && depth == 0;
        }
        dispatchBlock(block);
    }

    if (!recognised) {
        fail(QStringLiteral("\"%1\" holds no LIN description: no header, statement or section "
                            "was recognised")
                 .arg(filePath));
        return false;
    }
    return true;
}

void File::dispatchBlock(QString &block)
{
    if (startsWithWord(block, "Signal_groups")) {
        parseSignalGroups(block);
    } else if (startsWithWord(block, "Node_attributes")) {
        parseNodeAttributes(block);
    } else if (startsWithWord(block, "Signal_encoding_types")) {
        parseSignalEncodingTypes(block);
    } else if (startsWithWord(block, "Nodes")) {
        parseNodes(block);
    } else if (startsWithWord(block, "Signals")) {
        parseSiganals(block);
    } else if (startsWithWord(block, "Frames")) {
        parseFrames(block);
    } else if (startsWithWord(block, "Event_triggered_frames")) {
        parseEventTriggeredFrames(block);
    } else if (startsWithWord(block, "Schedule_tables")) {
        parseScheduleTables(block);
    } else if (startsWithWord(block, "Signal_representation")) {
        parseSignalRepresentation(block);
    }
}

// ------------------------------------------------------ one-line statements --

void File::parseLinProtocolVersion(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^LIN_protocol_version *= *\"(.*)\"\\s*;\\s*";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (m.hasMatch())
        network->protocolVersion = m.captured(1);
}

void File::parseLinLanguageVersion(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^LIN_language_version *= *\"(.*)\"\\s*;\\s*";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (m.hasMatch())
        network->languageVersion = m.captured(1);
}

void File::parseBaudrate(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^Lin_speed *= *(.*?) *kbps *; *";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (m.hasMatch())
        network->speed = realNumber(m.captured(1));
}

// ------------------------------------------------------------------ nodes --

// The Nodes pattern has three lazy groups around "ms" and a ".*": when it
// cannot match, the search tries every combination of their ends, which takes
// seconds on a long line full of "ms". Whether it can match at all is
// decided first, part by part, each at its earliest position: a later
// position never leaves more room for the parts after it, so the parts are
// found this way exactly when the whole pattern matches.
static bool nodesPatternCanMatch(const QString &text)
{
    static const char *const prefixRe = "^Nodes *{ *Master *: *\\w+? *,";
    static const char *const firstMsRe = " *ms *,";
    static const char *const secondMsRe = " *ms";
    static const char *const slavesRe = "; *Slaves *:";
    static const char *const endRe = " *; *}";
    const QRegularExpressionMatch prefix = search(pattern(prefixRe), text);
    if (!prefix.hasMatch())
        return false;
    // Each lazy group takes at least one character.
    const QRegularExpressionMatch firstMs = search(pattern(firstMsRe), text, prefix.capturedEnd() + 1);
    if (!firstMs.hasMatch())
        return false;
    const QRegularExpressionMatch secondMs = search(pattern(secondMsRe), text, firstMs.capturedEnd() + 1);
    if (!secondMs.hasMatch())
        return false;
    const QRegularExpressionMatch slaves = search(pattern(slavesRe), text, secondMs.capturedEnd());
    if (!slaves.hasMatch())
        return false;
    return search(pattern(endRe), text, slaves.capturedEnd() + 1).hasMatch();
}

void File::parseNodes(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^Nodes *{ *Master *: *(\\w+?) *, *(.+?) *ms *, *(.+?) *ms *.*; "
                                  "*Slaves *: *(.+?) *; *}";
    const QRegularExpressionMatch m =
        nodesPatternCanMatch(text) ? search(pattern(re), text) : QRegularExpressionMatch();
    if (!m.hasMatch()) {
        note(QStringLiteral("Nodes: could not read \"%1\"").arg(shortened(text)));
        return;
    }
    const QString master = m.captured(1);
    network->nodes.insert(master, network->adopt(new LdfMasterNode(
                                      master, realNumber(m.captured(2)), realNumber(m.captured(3)))));
    const QStringList slaves = m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &piece : slaves) {
        const QString name = piece.simplified();
        network->nodes.insert(name, network->adopt(new LdfSlaveNode(name)));
    }
}

// ---------------------------------------------------------------- signals --

// Hands each entry of a section's body to handle, in order, and notes what
// is left unread; handle returns false to give the section up. When nothing
// matches at the front, a search already finds the next entry further on,
// and when it finds none no later start can match either.
void File::readEntries(const QString &body, const QRegularExpression &entry, const char *section,
                       const std::function<bool(const QRegularExpressionMatch &)> &handle)
{
    int at = 0;
    while (at < body.size()) {
        const QRegularExpressionMatch m = search(entry, body, at);
        if (!m.hasMatch() || m.capturedLength(0) == 0)
            break;
        at = m.capturedEnd(0);
        if (!handle(m))
            return;
    }
    if (!body.mid(at).trimmed().isEmpty())
        note(QStringLiteral("%1: could not read \"%2\"").arg(QLatin1String(section), shortened(body.mid(at))));
}

void File::parseSiganals(QString &input)
{
    const QString text = sanitized(input);
    // Each brace group of initial values is matched on its own ([^{}]*), so
    // several byte-array signals in one section each keep their values.
    static const char *const re =
        "(\\w*) *: *(\\d+) *, *([\\dxA-F]+|{([^{}]*)}) *, *(.*?) *; *";
    const int open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return;
    const int close = text.lastIndexOf(QLatin1Char('}'));
    const QString body = close > open ? text.mid(open + 1, close - open - 1) : text.mid(open + 1);

    const QRegularExpression entry = pattern(re);
    readEntries(body, entry, "Signals", [&](const QRegularExpressionMatch &m) {
        const QString name = m.captured(1);
        const quint8 size = quint8(decimalNumber(m.captured(2)));
        LdfSignalValueType valueType = Scalar;
        QVector<short> initValue;
        const QString group = m.captured(4);
        if (!group.isEmpty()) {
            valueType = ByteArray;
            const QStringList values = group.split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &value : values)
                initValue.append(short(textNumber(value.simplified())));
        } else {
            initValue.append(short(textNumber(m.captured(3).simplified())));
        }

        LdfNode *publisher = nullptr;
        QMap<QString, LdfNode *> subscribers;
        const QStringList nodes = m.captured(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (int i = 0; i < nodes.size(); ++i) {
            const QString node = nodes.at(i).simplified();
            if (i == 0)
                publisher = network->nodes.value(node, nullptr);
            else
                subscribers.insert(node, network->nodes.value(node, nullptr));
        }
        network->signalsByName.insert(
            name, network->adopt(new LdfSignal(name, size, valueType, initValue, publisher,
                                               subscribers)));
        return true;
    });
}

// ----------------------------------------------------------------- frames --

void File::parseFrames(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Frames *{ *(.*) *}";
    static const char *const entryRe =
        "((\\w+?) *: *(\\w+) *, *(\\w+) *,? *(\\d*?) *{ *(.*?) *})";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QString body = block.captured(1);
    const QRegularExpression entry = pattern(entryRe);
    readEntries(body, entry, "Frames", [&](const QRegularExpressionMatch &m) {
        const QString name = m.captured(2).simplified();
        const quint8 id = quint8(textNumber(m.captured(3).simplified()));
        const QString publisherName = m.captured(4).simplified();
        LdfNode *publisher = network->nodes.value(publisherName, nullptr);
        if (!publisher) {
            information(QStringLiteral("no node named \"%1\" existed").arg(publisherName));
            return false;
        }
        const quint8 length = quint8(decimalNumber(m.captured(5).simplified()));

        QMap<QString, SignalOffset> offsets;
        QMap<QString, LdfNode *> subscribers;
        const QStringList pieces =
            m.captured(6).simplified().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                continue;
            const QString signalName = parts.at(0).simplified();
            LdfSignal *signal = network->signalsByName.value(signalName, nullptr);
            if (!signal) {
                information(QStringLiteral("no signal named \"%1\" existed").arg(signalName));
                return false;
            }
            SignalOffset offset;
            offset.offset = quint8(decimalNumber(parts.at(1).simplified()));
            offset.signal = signal;
            offsets.insert(signalName, offset);
            subscribers = signal->subscribers;
        }
        network->frames.insert(
            id, network->adopt(new LdfFrame(name, id, publisher, length, offsets, subscribers)));
        return true;
    });
}

void File::parseEventTriggeredFrames(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Event_triggered_frames *{ *(.*?) *}";
    static const char *const entryRe = "((\\w+?) *: *(\\w+?) *, *(\\w+?) *, *(.+?) *;)";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QString body = block.captured(1);
    const QRegularExpression entry = pattern(entryRe);
    readEntries(body, entry, "Event_triggered_frames", [&](const QRegularExpressionMatch &m) {
        const QString name = m.captured(2);
        const QString collisionTable = m.captured(3);
        const quint8 id = quint8(decimalNumber(m.captured(4)));
        QString names = m.captured(5);
        names.remove(QLatin1Char(' '));
        names.remove(QLatin1Char('\t'));
        QList<LdfFrame *> frames;
        const QStringList pieces = names.split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (const QString &frameName : pieces)
            frames.append(network->getFrameByName(frameName));
        network->eventTriggeredFrames.insert(
            id, network->adopt(new EventTriggeredFrame(id, name, collisionTable, frames)));
        return true;
    });
}

// -------------------------------------------------------- schedule tables --

void File::parseScheduleTables(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Schedule_tables *{ *(.*) *}";
    static const char *const tableRe = "((\\w+) *{(.*?; *?)})";
    static const char *const entryRe = " *(\\w*) *({ *(.*) *})? *delay *([\\d\\.]*) *ms *";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QString body = block.captured(1);
    const QRegularExpression table = pattern(tableRe);
    const QRegularExpression entry = pattern(entryRe);
    readEntries(body, table, "Schedule_tables", [&](const QRegularExpressionMatch &m) {
        QHash<QString, double> delays;
        QList<ScheduleEntry> entries;
        const QStringList pieces = m.captured(3).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            const QRegularExpressionMatch e = search(entry, piece);
            if (!e.hasMatch())
                continue;
            ScheduleEntry scheduleEntry;
            scheduleEntry.name = e.captured(1);
            scheduleEntry.arguments = e.captured(2);
            scheduleEntry.delay = realNumber(e.captured(4));
            scheduleEntry.kind = 0;
            entries.append(scheduleEntry);
            delays.insert(scheduleEntry.name, scheduleEntry.delay);
        }
        LdfScheduleTable *newTable = network->adopt(new LdfScheduleTable(m.captured(2), delays));
        newTable->entries = entries;
        network->scheduleTables.append(newTable);
        return true;
    });
}

// ----------------------------------------------------- encoding, representation --

void File::parseSignalEncodingTypes(QString &input)
{
    const QString text = sanitized(input);
    static const char *const blockRe = "^Signal_encoding_types *{ *(.*) *}";
    static const char *const typeRe = "(\\w+) *{ *(.*?) *}";
    const QRegularExpressionMatch block = search(pattern(blockRe), text);
    if (!block.hasMatch())
        return;
    const QString body = block.captured(1);
    const QRegularExpression type = pattern(typeRe);
    readEntries(body, type, "Signal_encoding_types", [&](const QRegularExpressionMatch &m) {
        std::unique_ptr<LdfSigEncodingRule> rule(new LdfSigEncodingRule(m.captured(1)));
        const QStringList pieces = m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &piece : pieces) {
            const QStringList parts = piece.split(QLatin1Char(','), Qt::SkipEmptyParts);
            const int n = parts.size();
            if (n == 0)
                continue;
            const QString word = parts.at(0).simplified();
            if (word.compare(QLatin1String("logical_value"), Qt::CaseInsensitive) == 0) {
                if (n > 1) {
                    const quint32 raw = quint32(textNumber(parts.at(1).simplified()));
                    QString description;
                    if (n == 3) {
                        description = parts.at(2);
                        description.remove(QLatin1Char('"'));
                        description = description.simplified();
                    }
                    rule->logicalValues.insert(raw, description);
                }
            } else if (word.compare(QLatin1String("physical_value"), Qt::CaseInsensitive) == 0) {
                if (n > 4) {
                    PhysicalRange range;
                    range.min = decimalNumber(parts.at(1).simplified());
                    range.max = decimalNumber(parts.at(2).simplified());
                    range.scale = realNumber(parts.at(3).simplified());
                    range.offset = realNumber(parts.at(4).simplified());
                    if (n == 6)
                        range.unit = parts.at(5).simplified().remove(QLatin1Char('"'));
                    rule->physicalRanges.append(range);
                }
            } else if (word.compare(QLatin1String("bcd_value"), Qt::CaseInsensitive) == 0) {
                rule->kind = LdfSigEncodingRule::Bcd;
            } else if (word.compare(QLatin1String("ascii_value"), Qt::CaseInsensitive) == 0) {
                rule->kind = LdfSigEncodingRule::Ascii;
            } else {
                information(QStringLiteral("error encoding type"));
                return false;
            }
        }
        rule->initializeExtremum();
        const QString name = rule->name;
        network->encodingTypes.insert(name, network->adopt(rule.release()));
        return true;
    });
}

void File::parseSignalRepresentation(QString &input)
{
    const QString text = sanitized(input);
    static const char *const re = "^Signal_representation *{ *(.*) *}";
    const QRegularExpressionMatch m = search(pattern(re), text);
    if (!m.hasMatch())
        return;
    const QStringList pieces = m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() < 2) {
            if (!piece.trimmed().isEmpty())
                note(QStringLiteral("Signal_representation: could not read \"%1\"")
                         .arg(shortened(piece)));
            return;
        }
        const QString typeName = parts.at(0).simplified();
        LdfSigEncodingRule *rule = network->encodingTypes.value(typeName, nullptr);
        if (!rule) {
            note(QStringLiteral("Signal_representation: no encoding type named \"%1\"")
                     .arg(typeName));
            return;
        }
        const QStringList names = parts.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &signalName : names) {
            LdfSignal *signal = network->signalsByName.value(signalName.simplified(), nullptr);
            if (!signal) {
                note(QStringLiteral("Signal_representation: no signal named \"%1\"")
                         .arg(signalName.simplified()));
                return;
            }
            signal->encoding = rule;
        }
    }
}

void File::parseNodeAttributes(QString &)
{
}

void File::parseSignalGroups(QString &)
{
}

} // namespace LDF
} // namespace ASAM
