/*
 * Parses INI-style project text into a sorted map of full keys and text values, and refuses input
 * beyond its limits whole. readLine() cuts the bytes into logical lines for two passes:
 * brokenLimit() first measures them without building keys or values, then parse() decodes them
 * into the map. readFile() adds bounded reading in front and a stamp of the bytes behind, while
 * notAProjectReason() and problemText() put the outcome into words. A broken limit or a failed
 * read ends the work with an error, whereas unreadable lines and non-text values are only counted.
 */
#include "projectfilereader.h"

#include <settings/boundedread.h>

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>

namespace {

// Unlike isspace(), this does not depend on the locale and accepts bytes above 127, which can be
// negative as char.
bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool isLineSpecial(char ch)
{
    return ch == '\n' || ch == '\r' || ch == '\\' || ch == '"' || ch == ';' || ch == '=';
}

// Returns -1 for anything but a hex digit. unescapedKey() takes that as a broken escape,
// unescapedValue() as the end of the digits.
int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Offsets into the data instead of copies. equalsPos also counts from the start of the data, not
// of the line, and is -1 when there is no '=' outside quotes.
struct Line
{
    int start = 0;
    int length = 0;
    int equalsPos = -1;
};

// One logical line: quotes and backslashes may carry it over line breaks,
// a ';' at its start makes it a comment, a ';' after it ends it.
bool readLine(const QByteArray &data, int &pos, Line &line)
{
    const int size = data.size();
    bool inQuotes = false;
    line.equalsPos = -1;
    line.start = pos;
    // Line breaks count as blanks here, so empty lines vanish and the start lands on the first
    // real byte.
    while (line.start < size && isBlank(data.at(line.start)))
        ++line.start;

    int i = line.start;
    while (i < size) {
        char ch = data.at(i);
        while (!isLineSpecial(ch)) {
            if (++i == size)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            // Only the first '=' outside quotes separates key and value: in a=b=c the value is
            // b=c. The position is i - 1 because i has already moved past the character.
            if (!inQuotes && line.equalsPos == -1)
                line.equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                // Leaves the line break unread; the next call skips it as a leading blank.
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                // The byte after a backslash is taken without a look, so an escaped quote does not
                // toggle the quote state and an escaped line break does not end the line. A CR LF
                // pair counts as one break.
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == line.start + 1) {
                // Skips the comment and the blank lines after it, then moves the start, so the
                // same call goes on to return the next real line. When a comment ends the data,
                // the length comes out as 0 and the call returns false.
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isBlank(data.at(i)))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                // The ';' stays unread, so the next call finds it at the start of a line and skips
                // the rest as a comment: "a=1 ; note" yields the entry "a=1 " and then nothing for
                // the note.
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    line.length = i - line.start;
    return line.length > 0;
}

// Keys: '\' stands for '/', %XX and %UXXXX for other characters.
QString unescapedKey(const QByteArray &data, int from, int to)
{
    QString result;
    result.reserve(to - from);
    int i = from;
    while (i < to) {
        const uchar ch = uchar(data.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A '%' in the last place cannot begin an escape and is kept. This test also keeps the
        // look at the next byte within the key.
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int digitsAt = i + 1;
        int digits = 2;
        // "%20" takes two digits and gives a space, "%U20AC" takes four and gives the character
        // with code 0x20AC.
        if (data.at(i + 1) == 'U') {
            ++digitsAt;
            digits = 4;
        }
        uint code = 0;
        // Settled before the loop, so that reading the digits cannot run past the key's end.
        bool ok = digitsAt + digits <= to;
        for (int d = 0; ok && d < digits; ++d) {
            const int v = hexValue(data.at(digitsAt + d));
            ok = v >= 0;
            code = code * 16 + uint(v);
        }
        // A broken escape yields only its '%', and the bytes after it are read again as ordinary
        // text, so "%zz" stays "%zz".
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ushort(code));
        i = digitsAt + digits;
    }
    return result;
}

// Blanks before the limit are kept, which protects those that came from an escape; only plain ones
// behind it are cut.
void chopTrailingBlanks(QString &text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// Without a codec each byte becomes the one character with the same code, as in Latin-1.
void appendRaw(QString &out, const char *bytes, int count, QTextCodec *codec)
{
    if (codec) {
        out += codec->toUnicode(bytes, count);
        return;
    }
    const int n = out.size();
    out.resize(n + count);
    QChar *dst = out.data() + n;
    for (int k = 0; k < count; ++k)
        *dst++ = QLatin1Char(bytes[k]);
}

// Values: C-like escapes, double quotes, and an unquoted ',' that makes the
// value a list. Returns true for a list (then `items` holds it).
bool unescapedValue(const QByteArray &data, int from, int to, QString &text, QStringList &items,
                    QTextCodec *codec)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;

    auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    // Moves up past each escape and closing quote, so that only plain blanks after it can be
    // chopped. For an "a", an escaped tab and a plain space, the limit is 2 and the text 3 long:
    // the space goes and the tab stays.
    int chopLimit = text.size();
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= to)
                break;
            const char esc = data.at(i++);
            bool simple = false;
            for (const auto &e : escapes) {
                if (esc == e[0]) {
                    text += QLatin1Char(e[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = text.size();
                continue;
            }
            // These escapes have no fixed length and take digits for as long as they last. "\101"
            // starts at 1, becomes 1 * 8 + 0 = 8, then 8 * 8 + 1 = 65, which is 'A'; "\x41b" is
            // one character with code 0x41b, not an 'A' and a 'b'.
            if (esc == 'x' || (esc >= '0' && esc <= '7')) {
                const bool hex = esc == 'x';
                uint code = hex ? 0 : uint(esc - '0');
                if (hex && (i >= to || hexValue(data.at(i)) < 0)) {
                    chopLimit = text.size(); // "\x" without digits stands for nothing
                    continue;
                }
                while (i < to) {
                    const int v = hex ? hexValue(data.at(i))
                                      : (data.at(i) >= '0' && data.at(i) <= '7' ? data.at(i) - '0' : -1);
                    if (v < 0)
                        break;
                    // Only the low 16 bits make the character; keep no more.
                    code = ((code << (hex ? 4 : 3)) | uint(v)) & 0xFFFFu;
                    ++i;
                }
                text += QChar(ushort(code));
                chopLimit = text.size();
                continue;
            }
            // A backslash before a line break joins the two lines, and the second half of a CR LF
            // pair is dropped with the first.
            if ((esc == '\n' || esc == '\r') && i < to) {
                const char next = data.at(i);
                if ((next == '\n' || next == '\r') && next != esc)
                    ++i;
            }
            // Line joins and unknown escapes both end here and add nothing to the text.
            chopLimit = text.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            // Stays set until the next list item and turns the final chopping off, since blanks
            // inside quotes belong to the value. Those right after a closing quote are skipped
            // here instead.
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            // The caller reuses one list for all its values, so the first comma must clear what an
            // earlier value left there.
            if (!isList) {
                isList = true;
                items.clear();
            }
            items.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        // The byte at i is taken untested, because a comma inside quotes arrives here as plain
        // text. The run stops only at ASCII bytes, which never occur inside a multi-byte UTF-8
        // sequence, so the codec is not handed half a character from a valid file.
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        appendRaw(text, data.constData() + i, j - i, codec);
        i = j;
    }
    if (!quoted)
        chopTrailingBlanks(text, chopLimit);
    // The last item has no comma behind it and is added here, so "a," gives two items, the second
    // one empty.
    if (isList)
        items.append(text);
    return isList;
}

// What the text of a stored value is: "@@x" is the text "@x", "@ByteArray(..)"
// holds bytes; the other "@Type(...)" forms hold objects, which have no text.
QString valueText(const QString &raw, bool &nonText)
{
    nonText = false;
    if (!raw.startsWith(QLatin1Char('@')))
        return raw;
    if (raw.startsWith(QLatin1String("@@")))
        return raw.mid(1);
    if (!raw.endsWith(QLatin1Char(')')))
        return raw;
    // The prefix is 11 characters long and the closing bracket one more: "@ByteArray(abc)" has 15,
    // so 15 - 12 = 3 characters are taken from position 11. Each character stands for one byte,
    // and those bytes are then read as UTF-8.
    if (raw.startsWith(QLatin1String("@ByteArray(")))
        return QString::fromUtf8(raw.mid(11, raw.size() - 12).toLatin1().constData());
    static const char *const objectForms[] = {"@Variant(", "@DateTime(", "@Rect(", "@Size(",
                                              "@Point("};
    // Matched by prefix alone; what is inside the brackets is not decoded.
    for (const char *form : objectForms) {
        if (raw.startsWith(QLatin1String(form))) {
            nonText = true;
            return QString();
        }
    }
    // Reads as empty text but does not count as a lost object, so the user is not told about it.
    if (raw == QLatin1String("@Invalid()"))
        return QString();
    return raw;
}

// Counts the line feeds from the start of the data on each call, which is why it is used only
// while building an error message and not for every line. The first line is 1.
int lineNumber(const QByteArray &data, int pos)
{
    return int(std::count(data.constData(), data.constData() + pos, '\n')) + 1;
}

// Below 1 MiB only whole KiB are shortened, so a size just over a limit stays distinct from it:
// 4096 reads "4 KiB" but 4097 reads "4097 bytes". From 1 MiB on, uneven sizes are rounded to one
// decimal, as in "1.5 MiB" for 1572864.
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

QString ProjectFileReader::normalizedKey(const QString &key)
{
    QString result;
    result.reserve(key.size());
    bool lastWasSlash = true; // drops leading slashes
    for (const QChar ch : key) {
        if (ch == QLatin1Char('/')) {
            if (!lastWasSlash)
                result += ch;
            lastWasSlash = true;
        } else {
            result += ch;
            lastWasSlash = false;
        }
    }
    // Runs of slashes are already folded into one, so a single chop is enough.
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

ProjectFileReader::Result ProjectFileReader::readFile(const QString &path)
{
    Result result;
    QFile file;
    // Any size here: the reader words its own limit below. The open cannot
    // block, so a FIFO put in the project's place is refused, not waited on.
    const QString problem = openRegularFile(file, path, -1);
    if (!problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    // Refuses by the reported size first, which spares reading a file that is clearly too large.
    if (file.size() > MaxFileSize) {
        result.error = QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(MaxFileSize >> 20);
        return result;
    }
    // In pieces: the file may grow while it is read.
    const QByteArray data = readAtMost(file, MaxFileSize);
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    if (data.size() > MaxFileSize) {
        result.error = QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(MaxFileSize >> 20);
        return result;
    }
    result = parse(data);
    // Must follow parse(), whose Result replaces the whole object. The stamp is set even when
    // parse() reports a broken limit.
    result.stamp = ProjectFileStamp::ofData(data);
    return result;
}

namespace {

// Where a section line's name ends: at its ']', or at the line's end when
// the ']' is missing (the line is then unreadable but still names a section).
int sectionNameEnd(const QByteArray &data, const Line &line, bool &closed)
{
    const int end = line.start + line.length;
    // The search runs on to the end of the data, so a ']' found in a later line has to be ruled
    // out by comparing it with this line's end.
    const int close = data.indexOf(']', line.start);
    closed = close != -1 && close < end;
    return closed ? close : end;
}

// An entry's key ends before the '=' and the blanks in front of it.
int keyEnd(const QByteArray &data, const Line &line)
{
    // Needs a line with an '='; both callers skip the others first. With nothing but the '=' the
    // key is empty and the end equals the start.
    int end = line.equalsPos;
    while (end > line.start && (data.at(end - 1) == ' ' || data.at(end - 1) == '\t'))
        --end;
    return end;
}

// The first limit the file breaks, in file order, empty when it keeps them
// all. Checked on the bytes before anything is built, so that a hostile file
// costs one scan, not the strings and the sorted map of everything in front
// of the broken limit.
QString brokenLimit(const QByteArray &data, int pos)
{
    using Limits = ProjectFileReader;
    // Stays in force for the entries that follow until the next section line, as the section does
    // in parse().
    int sectionBytes = 0;
    int entries = 0;
    qint64 textBytes = 0;
    Line line;
    while (readLine(data, pos, line)) {
        const char first = data.at(line.start);
        if (first == '[' || line.equalsPos != -1) {
            // Counted before the comparison, so exactly MaxEntries pass and the next one is
            // refused.
            if (++entries > Limits::MaxEntries) {
                return QStringLiteral("it has more than %1 sections and entries (the limit)")
                    .arg(Limits::MaxEntries);
            }
        }
        if (first == '[') {
            bool closed = false;
            sectionBytes = sectionNameEnd(data, line, closed) - line.start - 1;
            if (sectionBytes > Limits::MaxKeyBytes) {
                return QStringLiteral("line %1 names a section of %2; the limit is %3")
                    .arg(lineNumber(data, line.start))
                    .arg(sizeText(sectionBytes), sizeText(Limits::MaxKeyBytes));
            }
            continue;
        }
        if (line.equalsPos == -1)
            continue;
        const int keyBytes = keyEnd(data, line) - line.start;
        // The value runs from behind the '=' to the line's end: "a=xyz" has length 5 and its '='
        // at offset 1, which leaves 3 bytes. Under a section name of 10 bytes this entry adds 10 +
        // 1 + 3 = 14 to the total.
        const int valueBytes = line.start + line.length - line.equalsPos - 1;
        if (keyBytes > Limits::MaxKeyBytes) {
            return QStringLiteral("line %1 holds a key of %2; the limit is %3")
                .arg(lineNumber(data, line.start))
                .arg(sizeText(keyBytes), sizeText(Limits::MaxKeyBytes));
        }
        if (valueBytes > Limits::MaxValueBytes) {
            return QStringLiteral("line %1 holds a value of %2; the limit is %3")
                .arg(lineNumber(data, line.start))
                .arg(sizeText(valueBytes), sizeText(Limits::MaxValueBytes));
        }
        // The section name is held again in every entry's full key.
        textBytes += sectionBytes + keyBytes + valueBytes;
        if (textBytes > Limits::MaxTextBytes) {
            return QStringLiteral("its keys and values hold more than %1 of text (the limit)")
                .arg(sizeText(Limits::MaxTextBytes));
        }
    }
    return QString();
}

} // namespace

ProjectFileReader::Result ProjectFileReader::parse(const QByteArray &data)
{
    Result result;
    QTextCodec *codec = nullptr;
    int pos = 0;
    // The UTF-8 mark is stepped over and makes raw value text decode as UTF-8. Keys do not go
    // through the codec either way.
    if (data.startsWith("\xef\xbb\xbf")) {
        codec = QTextCodec::codecForName("UTF-8");
        pos = 3;
    }
    // Runs over all the data before the first insert, so a refused file returns no values at all
    // instead of the part in front of the broken limit.
    result.error = brokenLimit(data, pos);
    if (!result.error.isEmpty())
        return result;

    QString section; // with its trailing '/', empty for the top level
    QStringList items;
    Line line;
    while (readLine(data, pos, line)) {
        const char first = data.at(line.start);
        if (first == '[') {
            bool closed = false;
            const int close = sectionNameEnd(data, line, closed);
            // An unclosed section line is counted as unreadable but still switches the section, so
            // the entries below it do not land in the previous one.
            if (!closed)
                ++result.unreadableLines;
            const QByteArray name = data.mid(line.start + 1, close - line.start - 1).trimmed();
            // Entries under "general", in any case, are top-level keys without a prefix. A section
            // really called that is written with a leading '%', of which only the '%' is dropped.
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    section = QString::fromLatin1(name.mid(1));
                else
                    section = unescapedKey(name, 0, name.size());
                section += QLatin1Char('/');
            }
            continue;
        }
        if (line.equalsPos == -1) {
            if (first != ';')
                ++result.unreadableLines;
            continue;
        }
        // Normalised after joining, so that slashes at the seam between section and name are
        // folded too.
        const QString key = normalizedKey(section + unescapedKey(data, line.start, keyEnd(data, line)));

        QString text;
        const bool isList = unescapedValue(data, line.equalsPos + 1, line.start + line.length, text,
                                           items, codec);
        bool nonText = false;
        if (isList) {
            // A list has no single text, as in QSettings.
            text.clear();
        } else {
            text = valueText(text, nonText);
        }
        if (nonText)
            ++result.nonTextValues;
        // A line such as "=x" at the top level has no key and is dropped, whereas inside [a] the
        // joined "a/" normalises to "a" and sets that key.
        if (!key.isEmpty())
            result.values.insert(key, text);
    }
    return result;
}

QString ProjectFileReader::notAProjectReason(const QString &path)
{
    const QFileInfo info(path);
    // Asked before isFile(), which is also false for a missing file and would give the less
    // fitting reason.
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    // The whole file is read and parsed, so a file beyond a limit is turned away here with the
    // reader's own message.
    const Result result = readFile(path);
    if (!result.error.isEmpty())
        return result.error;
    if (!result.values.contains(QStringLiteral("IProject/name")))
        return QStringLiteral("it is not a project file (it has no project settings)");
    return QString();
}

QString ProjectFileReader::problemText(const Result &result, const QString &path)
{
    // An error stands alone and without the file name added here; the counts matter only when the
    // content was accepted.
    if (!result.error.isEmpty())
        return result.error;
    QStringList parts;
    if (result.unreadableLines > 0)
        parts << QStringLiteral("%1 unreadable line(s) skipped").arg(result.unreadableLines);
    if (result.nonTextValues > 0)
        parts << QStringLiteral("%1 non-text value(s) read as empty").arg(result.nonTextValues);
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), parts.join(QStringLiteral(", ")));
}
