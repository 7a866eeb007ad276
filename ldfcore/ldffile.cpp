// The LDF file reader: reads the file line by line, takes the
// one-line statements at once, gathers each recognised section into one text
// by counting braces, and picks the section apart with regular expressions
// (ldfsections.cpp).
#include "ldffile.h"
#include "ldfreader_p.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace ASAM {
namespace LDF {

namespace {

using detail::sanitized;
using detail::shortened;
using detail::startsWithWord;

// Each spelling here must match a branch of dispatchBlock, which has no fallback: a word without a
// branch would be gathered and then dropped without a message.
const char *const kBlockWords[] = {
    "Signal_groups",         "Signal_encoding_types", "Nodes",
    "Signals",               "Frames",                "Schedule_tables",
    "Signal_representation", "Event_triggered_frames", "Node_attributes",
};

// Statements and sections of the LIN description languages (1.3 to 2.2,
// ISO 17987, J2602) that the model has no place for: skipped without a word.
const char *const kUnreadStatements[] = {
    "LIN_description_file", "Channel_name", "LDF_file_revision", "LIN_sig_byte_order_little_endian",
};
// These sections are still gathered up to their closing brace, so that their inner lines are not
// read as statements, and they count as recognised LDF.
const char *const kUnreadSections[] = {
    "Diagnostic_signals", "Diagnostic_frames", "Diagnostic_addresses",
    "Sporadic_frames",    "Dynamic_frames",    "Node_composition",
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The leading word of a line (letters, digits, '_').
QString leadingWord(const QString &line)
{
    int n = 0;
    while (n < line.size() && isWordChar(line.at(n)))
        ++n;
    return line.left(n);
}

// Compares whole words without regard to case: "nodes" is taken for Nodes, but "Node_attributes"
// is not, since leadingWord takes the underscore too.
bool isWord(const QString &word, const char *keyword)
{
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Yields the file's lines, simplified, with "//" and "/* */" comments
// removed, and refuses a line longer than the bound before it is held.
class LineReader
{
public:
    explicit LineReader(QTextStream &in)
        : m_in(in)
    {
    }

    // False at the end of the file or when a line is too long (tooLong()).
    bool next(QString &line)
    {
        if (m_in.atEnd())
            return false;
        // One character more than the bound is asked for: a line of exactly 1,048,576 characters
        // passes, and a longer one shows itself by its extra character without being read to its
        // end.
        QString raw = m_in.readLine(qint64(File::MaxLineLength) + 1);
        ++m_number;
        if (raw.size() > File::MaxLineLength) {
            m_tooLong = true;
            return false;
        }
        // Comments go before simplified(), which then folds the blanks they leave. The caller gets
        // trimmed lines with single spaces, so it needs to test for no other white space.
        line = withoutComments(sanitized(std::move(raw))).simplified();
        return true;
    }

    int number() const { return m_number; }
    // Tells the two reasons for a false next() apart: a line beyond the bound, or the end of the
    // file.
    bool tooLong() const { return m_tooLong; }

private:
    QString withoutComments(const QString &raw)
    {
        // Most lines hold no comment at all.
        if (!m_inComment && !raw.contains(QLatin1Char('/')))
            return raw;
        QString out;
        int at = 0;
        while (at < raw.size()) {
            if (m_inComment) {
                const int close = raw.indexOf(QLatin1String("*/"), at);
                // The comment goes on in the next line; what stood before it on this line is kept.
                if (close < 0)
                    return out;
                m_inComment = false;
                at = close + 2;
                out += QLatin1Char(' '); // a comment parts two words as a blank does
                continue;
            }
            const int line = raw.indexOf(QLatin1String("//"), at);
            const int block = raw.indexOf(QLatin1String("/*"), at);
            if (block >= 0 && (line < 0 || block < line)) {
                out += raw.midRef(at, block - at);
                m_inComment = true;
                at = block + 2;
                continue;
            }
            out += raw.midRef(at, line < 0 ? raw.size() - at : line - at);
            return out;
        }
        return out;
    }

    QTextStream &m_in;
    // Counts each line read, blank and overlong ones included, so messages carry the file's own
    // numbering.
    int m_number = 0;
    bool m_inComment = false;
    bool m_tooLong = false;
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

QString File::linePrefix(int at) const
{
    if (m_blockLines.isEmpty() || at < 0)
        return QString();
    // The last line that starts at or before the offset.
    auto it = std::upper_bound(m_blockLines.cbegin(), m_blockLines.cend(), at,
                               [](int offset, const QPair<int, int> &line) {
                                   return offset < line.first;
                               });
    if (it != m_blockLines.cbegin())
        --it;
    return QStringLiteral("line %1: ").arg(it->second);
}

// A file of garbage would otherwise make one message per line.
constexpr int kMaxMessages = 200;

// The log gets the text without its line number, and gets it even when the message list is full.
void File::information(int at, const QString &text)
{
    note(at, text);
    qInfo("%s", qUtf8Printable(text));
}

void File::note(int at, const QString &text)
{
    if (m_messages.size() < kMaxMessages)
        m_messages.append(linePrefix(at) + text);
    else
        ++m_unshownMessages;
}

// The first failure stands; later calls change nothing. The count of unshown messages goes in
// first so that the failure ends the list, and the failure is added even when the list is full.
// Only errorString() carries the path, the list does not.
void File::fail(const QString &text)
{
    if (!m_error.isEmpty())
        return;
    tellUnshownMessages();
    m_error = m_loadingPath.isEmpty() ? text : QStringLiteral("%1: %2").arg(m_loadingPath, text);
    m_messages.append(text);
    qWarning("%s", qUtf8Printable(m_error));
}

// Readers must stop when this returns false, which it also does after any earlier failure. The
// bound itself is allowed: from 524,284 a weight of 4 reaches 524,288 and passes, one more fails.
bool File::spend(int weight, int at)
{
    if (!m_error.isEmpty())
        return false;
    m_weight += weight;
    if (m_weight <= MaxModelWeight)
        return true;
    fail(QStringLiteral("%1the file describes more signals, frames, values and schedule entries "
                        "than any LIN network has (more than %2 weighted objects): refused")
             .arg(linePrefix(at))
             .arg(MaxModelWeight));
    return false;
}

// Called by both fail() and a successful load; setting the count to 0 keeps the line from being
// added twice.
void File::tellUnshownMessages()
{
    if (m_unshownMessages > 0)
        m_messages.append(QStringLiteral("%1 more messages not shown").arg(m_unshownMessages));
    m_unshownMessages = 0;
}

// Works in one pass: each statement or section is parsed into the network as soon as it is
// complete. A load that fails midway therefore leaves what it had already read in the network,
// while path changes only on success.
bool File::load(const QString &filePath)
{
    m_unshownMessages = 0;
    m_messages.clear();
    m_error.clear();
    m_blockLines.clear();
    m_weight = 0;
    // Must be set before the first fail(), which puts it in front of the error text.
    m_loadingPath = filePath;

    const QFileInfo info(filePath);
    QFile file(filePath);
    if (info.isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(QStringLiteral("cannot open LDF file \"%1\"").arg(filePath));
        return false;
    }
    // Refuses an oversized file before memory is reserved for it, and keeps the size within int
    // for the reserve below.
    if (file.size() > MaxFileSize) {
        fail(QStringLiteral("file too large (%1 bytes; an LDF file has at most %2)")
                 .arg(file.size())
                 .arg(MaxFileSize));
        return false;
    }
    // Read whole, by what each read gives: a stream over the file takes a
    // failed read, or a size it cannot know, for the end of the file, and
    // would load what came before as the whole description.
    QByteArray content;
    content.reserve(int(file.size()));
    char piece[64 * 1024];
    qint64 got = 0;
    // The size is tested before each read, so content passes the bound by at most one piece of
    // 65,536 bytes, enough for the check below to see it. A read of 0 is the end of the file, a
    // negative one a failure.
    while (content.size() <= MaxFileSize && (got = file.read(piece, sizeof piece)) > 0)
        content.append(piece, int(got));
    if (got < 0) {
        fail(QStringLiteral("cannot read LDF file \"%1\": %2").arg(filePath, file.errorString()));
        return false;
    }
    if (content.size() > MaxFileSize) {
        fail(QStringLiteral("file too large (an LDF file has at most %1 bytes)").arg(MaxFileSize));
        return false;
    }
    file.close();
    // Drops only the last suffix: "door.v2.ldf" names the network "door.v2".
    network->name = info.completeBaseName();

    QTextStream in(&content, QIODevice::ReadOnly);
    in.setCodec("UTF-8");
    LineReader lines(in);

    bool recognised = false;
    QString line;
    while (lines.next(line)) {
        if (line.isEmpty())
            continue;
        const int lineNumber = lines.number();
        // A single entry at offset 0 makes every offset in a one-line statement report this line.
        // A section replaces it with one entry for each of its lines.
        m_blockLines = {qMakePair(0, lineNumber)};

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

        const QString word = leadingWord(line);
        const QString rest = line.mid(word.size()).trimmed();
        // Points to the table's spelling, not the file's, so that dispatchBlock can compare
        // exactly.
        const char *blockWord = nullptr;
        for (const char *candidate : kBlockWords) {
            if (isWord(word, candidate))
                blockWord = candidate;
        }
        bool unreadSection = false;
        for (const char *candidate : kUnreadSections)
            unreadSection = unreadSection || isWord(word, candidate);
        bool unreadStatement = false;
        for (const char *candidate : kUnreadStatements)
            unreadStatement = unreadStatement || isWord(word, candidate);

        if (blockWord || unreadSection) {
            recognised = true;
        } else if (unreadStatement) {
            // Of the unread statements only this one marks the file as LDF: a file with nothing
            // but a Channel_name is refused at the end.
            recognised = recognised || isWord(word, "LIN_description_file");
            continue;
        } else if (isWord(word, "LIN_sig_byte_order_big_endian")) {
            note(0, QStringLiteral("signals wider than 8 bits are decoded least significant byte "
                                   "first: \"%1\" is not applied")
                        .arg(shortened(line)));
            continue;
        } else if (word.isEmpty() && line.startsWith(QLatin1Char('}'))) {
            note(0, QStringLiteral("a '}' that closes no section was skipped"));
            continue;
        } else {
            note(0, QStringLiteral("unknown statement skipped: \"%1\"").arg(shortened(line)));
            // An unknown section is skipped whole, so that its inner lines
            // are never taken for statements.
            if (word.isEmpty() || !rest.startsWith(QLatin1Char('{')))
                continue;
        }

        // Gather the section. Its word must be followed by '{', on the same
        // line or the next (as LIN 2.0 files often write it). Every brace
        // counts, the header's too, so a section written on one line ends
        // on that line. Each line is appended with nothing between.
        QString block;
        int depth = 0;
        bool opened = false;
        bool done = false;
        int closedAt = -1;
        QString next = line;
        int nextNumber = lineNumber;
        m_blockLines.clear();
        for (;;) {
            m_blockLines.append(qMakePair(block.size(), nextNumber));
            // The section word on the header line is skipped, or its first letter would fail the
            // test for '{' below.
            const int from = block.isEmpty() ? word.size() : 0;
            for (int i = from; i < next.size() && !done; ++i) {
                const QChar c = next.at(i);
                // Also catches a '}' ahead of the first '{', so depth never falls below zero.
                if (!opened && c != QLatin1Char(' ') && c != QLatin1Char('{')) {
                    m_blockLines = {qMakePair(0, nextNumber)};
                    fail(QStringLiteral("line %1: \"%2\" is not followed by '{' (found \"%3\")")
                             .arg(nextNumber)
                             .arg(word, shortened(next.mid(i))));
                    return false;
                }
                if (c == QLatin1Char('{')) {
                    ++depth;
                    opened = true;
                } else if (c == QLatin1Char('}')) {
                    // Depth returns to 0 only at the section's own brace: "Frames { F: 1, M, 2 {
                    // S, 0; } }" counts 1, 2, 1, 0. The scan stops there, so closedAt keeps the
                    // position of that last brace.
                    done = --depth == 0;
                    closedAt = i;
                }
            }
            // Tested before the line is appended, so the block never grows past the bound.
            if (block.size() + next.size() > MaxBlockLength) {
                fail(QStringLiteral("line %1: the section \"%2\" is longer than %3 characters, "
                                    "more than any LIN description needs: refused")
                         .arg(lineNumber)
                         .arg(word)
                         .arg(MaxBlockLength));
                return false;
            }
            // What follows the closing brace is not the section's.
            block += done ? next.leftRef(closedAt + 1) : QStringRef(&next);
            if (done)
                break;
            // Reuses next for the following line; word, lineNumber and the block keep what is
            // needed of the header.
            if (!lines.next(next)) {
                if (lines.tooLong())
                    break;
                if (!opened) {
                    fail(QStringLiteral("line %1: \"%2\" is not followed by '{' (end of file)")
                             .arg(lineNumber)
                             .arg(word));
                    return false;
                }
                fail(QStringLiteral("unexpected end of file: the section \"%1\" opened at line %2 "
                                    "is not closed (%3 '}' missing); the section was not read")
                         .arg(word)
                         .arg(lineNumber)
                         .arg(depth));
                return false;
            }
            nextNumber = lines.number();
        }
        // Leaves the outer loop as well, so that an overlong line is reported in one place,
        // whether it stood inside a section or outside.
        if (lines.tooLong())
            break;
        // The rest of the closing line is not scanned again, so a second section that starts there
        // is noted and not read.
        if (done && !next.midRef(closedAt + 1).trimmed().isEmpty())
            note(m_blockLines.constLast().first + closedAt,
                 QStringLiteral("text after the end of the section \"%1\" skipped: \"%2\"")
                     .arg(word, shortened(next.midRef(closedAt + 1))));
        // Unread and unknown sections have no blockWord: their gathered text is dropped here.
        if (blockWord)
            dispatchBlock(blockWord, block);
        // Section readers return nothing; a failure inside one, such as a spent weight bound,
        // shows only in m_error.
        if (!m_error.isEmpty())
            return false;
    }
    // No block is current from here on, so later messages get no line prefix from linePrefix().
    m_blockLines.clear();
    if (lines.tooLong()) {
        fail(QStringLiteral("line %1 is longer than %2 characters, more than any LIN "
                            "description needs: refused")
                 .arg(lines.number())
                 .arg(MaxLineLength));
        return false;
    }
    if (!recognised) {
        fail(QStringLiteral("no LIN description: no header, statement or section was recognised"));
        return false;
    }
    tellUnshownMessages();
    path = filePath;
    return true;
}

// Compares with exact case, which holds because word comes from kBlockWords and not from the file.
void File::dispatchBlock(const char *word, QString &block)
{
    const QLatin1String is(word);
    if (is == QLatin1String("Signal_groups"))
        parseSignalGroups(block);
    else if (is == QLatin1String("Node_attributes"))
        parseNodeAttributes(block);
    else if (is == QLatin1String("Signal_encoding_types"))
        parseSignalEncodingTypes(block);
    else if (is == QLatin1String("Nodes"))
        parseNodes(block);
    else if (is == QLatin1String("Signals"))
        parseSiganals(block);
    else if (is == QLatin1String("Frames"))
        parseFrames(block);
    else if (is == QLatin1String("Event_triggered_frames"))
        parseEventTriggeredFrames(block);
    else if (is == QLatin1String("Schedule_tables"))
        parseScheduleTables(block);
    else if (is == QLatin1String("Signal_representation"))
        parseSignalRepresentation(block);
}

} // namespace LDF
} // namespace ASAM
