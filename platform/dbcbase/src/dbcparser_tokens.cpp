// The DBC reader's tokens: the scanner, the checks every statement makes of
// the next token, and how a statement that cannot be read is skipped.

#include "dbcparser.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vector {
namespace DBC {

namespace {

const char *const keywordList[] = {
    "VERSION", "NS_", "NS_DESC_", "BS_", "BU_", "BO_", "SG_", "EV_", "EV_DATA_", "ENVVAR_DATA_",
    "CM_", "BA_DEF_", "BA_", "VAL_", "BA_DEF_DEF_", "VAL_TABLE_", "BO_TX_BU_", "SIG_VALTYPE_",
    "SG_MUL_VAL_", "SIG_GROUP_", "SGTYPE_", "SGTYPE_VAL_", "BA_DEF_SGTYPE_", "BA_SGTYPE_",
    "SIG_TYPE_REF_", "SIGTYPE_VALTYPE_", "BA_DEF_REL_", "BA_REL_", "BA_DEF_DEF_REL_",
    "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_", "CAT_DEF_", "CAT_", "FILTER",
};

// What an ASCII byte can be in a token, looked up once per byte.
enum CharClass : uchar { Blank = 1, NameStart = 2, NamePart = 4, Punctuation = 8 };

struct CharClasses
{
    uchar of[256] = {};
    constexpr CharClasses()
    {
        for (int c = '\t'; c <= '\r'; ++c)
            of[c] = Blank;
        of[int(' ')] = Blank;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = NameStart | NamePart;
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] = NameStart | NamePart;
        of[int('_')] = NameStart | NamePart;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = NamePart;
        for (const char c : ":;,|@()[]+-")
            if (c)
                of[int(uchar(c))] = Punctuation;
    }
};

constexpr CharClasses charClasses;

bool has(char c, uchar charClass)
{
    return charClasses.of[uchar(c)] & charClass;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only characters of one UTF-16 unit count as letters, as they did when the
// text was scanned as QChars.
bool isLetter(uint u)
{
    return u <= 0xFFFF && QChar::isLetter(u);
}

bool isLetterOrNumber(uint u)
{
    return u <= 0xFFFF && QChar::isLetterOrNumber(u);
}

bool isUtf8Continuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

// UTF-16 units of the UTF-8 sequence a lead byte begins.
int utf16Units(char c)
{
    return isUtf8Continuation(c) ? 0 : uchar(c) >= 0xF0 ? 2 : 1;
}

} // namespace

// Names are most of a file's tokens, and long ones are read 16 bytes at a
// time.
int namePartEnd(const char *d, int pos, int len)
{
#if defined(__SSE2__)
    for (; pos + 16 <= len; pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos));
        // Bytes moved so that the range looked for starts at -128: one
        // signed comparison then tells the range. Bytes from 0x80 never
        // land in it.
        const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(char(128 - 'a'))),
                                              _mm_set1_epi8(char(-128 + 26)));
        const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(char(128 - '0'))),
                                             _mm_set1_epi8(char(-128 + 10)));
        const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
        const int inName = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore));
        if (inName != 0xFFFF)
            return pos + __builtin_ctz(~unsigned(inName));
    }
#endif
    while (pos < len && has(d[pos], NamePart))
        ++pos;
    return pos;
}

// Sixteen bytes at a time (eight without SSE2): texts are long beside
// names.
int textPartEnd(const char *d, int pos, int len)
{
#if defined(__SSE2__)
    for (; pos + 16 <= len; pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        if (const int at = _mm_movemask_epi8(special))
            return pos + __builtin_ctz(unsigned(at));
    }
#endif
    const auto holds = [](quint64 word, char c) {
        const quint64 x = word ^ (0x0101010101010101ull * uchar(c));
        return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
    };
    for (quint64 word; pos + 8 <= len; pos += 8) {
        std::memcpy(&word, d + pos, 8);
        if (holds(word, '"') || holds(word, '\\') || holds(word, '\n'))
            break;
    }
    while (pos < len && d[pos] != '"' && d[pos] != '\\' && d[pos] != '\n')
        ++pos;
    return pos;
}

Parser::Parser(QByteArray text, const QString &fileName, bool ascii)
    : m_text(std::move(text))
    // Of its own (a copy only where the caller still shares it), so that a
    // '\0' follows the last byte: the plain readers end runs of blanks and
    // digits there.
    , m_data(m_text.data())
    , m_size(m_text.size())
    , m_fileName(fileName)
    , m_ascii(ascii)
{
    // Room for what a file of this size mostly holds, so that the tables of
    // a large one are not built up step by step: a signal for every 256
    // bytes, an attribute value for every 96, a message and a distinct text
    // for every kilobyte. Bounded by what large databases hold: new memory
    // costs a page fault a page, and a huge file may be a long comment;
    // larger tables grow as they fill.
    const auto room = [this](int bytesEach) { return qMin(m_size / bytesEach, 1 << 12); };
    m_kept.reserve(size_t(room(256)));
    m_signals.reserve(room(256));
    m_pendingValues.reserve(size_t(room(96)));
    m_messagesById.reserve(room(1024));
    m_runOfMessage.reserve(room(1024));
    m_interned.reserve(room(1024));
}

// The text is valid UTF-8, so a lead byte is followed by its continuation
// bytes.
uint Parser::codePointAt(int pos, int &length) const
{
    const uchar *d = reinterpret_cast<const uchar *>(m_text.constData()) + pos;
    const int left = m_text.size() - pos;
    if (d[0] < 0x80 || left < 2) {
        length = 1;
        return d[0];
    }
    if (d[0] < 0xE0) {
        length = 2;
        return (uint(d[0] & 0x1F) << 6) | (d[1] & 0x3F);
    }
    if (d[0] < 0xF0 || left < 4) {
        length = qMin(3, left);
        return length < 3 ? 0xFFFD : (uint(d[0] & 0x0F) << 12) | (uint(d[1] & 0x3F) << 6) | (d[2] & 0x3F);
    }
    length = 4;
    return (uint(d[0] & 0x07) << 18) | (uint(d[1] & 0x3F) << 12) | (uint(d[2] & 0x3F) << 6) | (d[3] & 0x3F);
}

// The characters (UTF-16 units) between two byte positions.
int Parser::unitsBetween(int from, int to) const
{
    int units = 0;
    const char *d = m_text.constData();
    for (int i = from; i < to; ++i)
        units += utf16Units(d[i]);
    return units;
}

QString Parser::decoded(const char *bytes, int size) const
{
    // Names and texts are nearly always ASCII, which widens without decoding.
    if (m_ascii)
        return QString::fromLatin1(bytes, size);
    for (int i = 0; i < size; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return QString::fromUtf8(bytes, size);
    }
    return QString::fromLatin1(bytes, size);
}

QString Parser::textOf(const Token &t) const
{
    if (t.kind == Kind::Invalid)
        return problemOf(t);
    if (t.kind == Kind::End)
        return QString();
    const char *bytes = bytesOf(t);
    if (!t.escaped)
        return decoded(bytes, t.size);
    // \" and \\ stand for the character; any other backslash for itself.
    QByteArray text;
    text.reserve(t.size);
    for (int i = 0; i < t.size; ++i) {
        if (bytes[i] == '\\' && i + 1 < t.size && (bytes[i + 1] == '"' || bytes[i + 1] == '\\'))
            ++i;
        text.append(bytes[i]);
    }
    return QString::fromUtf8(text);
}

QString Parser::problemOf(const Token &t)
{
    switch (t.problem) {
    case Problem::UnexpectedCharacter:
        return QStringLiteral("unexpected character '%1'").arg(QString::fromUcs4(reinterpret_cast<const uint *>(&t.size), 1));
    case Problem::StatementTooLong:
        return QStringLiteral("statement longer than %1 characters").arg(maxStatementLength);
    case Problem::ValueTooLong:
        return QStringLiteral("name or number longer than %1 characters").arg(maxValueLength);
    case Problem::OpenText:
        return QStringLiteral("text has no closing quote");
    case Problem::TextTooLong:
        return QStringLiteral("text longer than %1 characters").arg(maxValueLength);
    case Problem::None:
        break;
    }
    return QString();
}

QString Parser::interned(const Token &t)
{
    if (t.kind == Kind::End || t.kind == Kind::Invalid || t.escaped)
        return textOf(t);
    const char *bytes = bytesOf(t);
    // Empty texts (most units) are one shared empty string that costs no
    // look-up.
    if (t.size == 0)
        return decoded(bytes, 0);
    if (const QString *known = m_interned.find(0, bytes, t.size))
        return *known;
    const QString text = decoded(bytes, t.size);
    m_interned.insert(0, bytes, t.size, text);
    return text;
}

namespace {

// The number where it stands, as QString's conversions read it: a leading
// '+' is allowed, nothing may follow. A number too small for a double fails
// as one too large does: the file meant something else than zero.
template <typename Number>
bool readNumber(const char *begin, const char *end, Number &value)
{
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// strtod as it reads in the C locale. Plain strtod follows the process's
// number locale, which the application object takes from the user's
// language: under a decimal comma it stops at the point of every number.
double strtodInCLocale(const char *text, char **end)
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    if (!c) {
        *end = const_cast<char *>(text);
        return 0;
    }
    return strtod_l(text, end, c);
}

} // namespace

bool Parser::toUnsigned(const Token &t, quint64 &value) const
{
    const char *const begin = bytesOf(t);
    const char *const end = begin + t.size;
    // Fewer than 20 digits never overflow.
    if (t.size > 0 && t.size < 20) {
        quint64 digits = 0;
        const char *p = begin;
        while (p != end && isDigit(*p))
            digits = digits * 10 + quint64(*p++ - '0');
        if (p == end) {
            value = digits;
            return true;
        }
    }
    return readNumber(begin, end, value);
}

bool Parser::toSigned(const Token &t, qint64 &value) const
{
    return readNumber(bytesOf(t), bytesOf(t) + t.size, value);
}

bool Parser::toDouble(const Token &t, double &value) const
{
    // Factors, offsets and ranges are short decimals.
    const char *const begin = bytesOf(t);
    const char *const end = begin + t.size;
    const bool negative = t.size > 0 && *begin == '-';
    const char *p = begin + (t.size > 0 && (*begin == '-' || *begin == '+'));
    const char *const first = p;
    quint64 digits = 0; // wraps only where there are too many to use
    while (p != end && isDigit(*p))
        digits = digits * 10 + quint64(*p++ - '0');
    const int whole = int(p - first);
    int decimals = 0;
    if (p != end && *p == '.') {
        const char *const fraction = ++p;
        while (p != end && isDigit(*p))
            digits = digits * 10 + quint64(*p++ - '0');
        decimals = int(p - fraction);
    }
    if (p == end && whole + decimals > 0 && whole + decimals <= 15) {
        value = shortDecimal(digits, decimals, negative);
        return true;
    }
    return readNumber(begin, end, value);
}

bool Parser::fail(const QString &what, int line)
{
    if (m_error.isEmpty()) {
        m_errorLine = line < 0 ? m_last.line : line;
        m_errorWhat = what;
        m_error = QStringLiteral("line %1: %2").arg(m_errorLine).arg(what);
    }
    return false;
}

void Parser::warn(int line, const QString &what)
{
    m_warnings.append(QStringLiteral("%1: line %2: %3").arg(m_fileName).arg(line).arg(what));
}

// Most tokens are ASCII names, plain numbers and punctuation: read here
// with the fewest steps; everything else by the general scanner.
inline Parser::Token Parser::scan()
{
    const char *const d = m_text.constData();
    const int len = m_text.size();
    int pos = m_pos;
    bool lineStart = pos == 0;
    for (; pos < len; ++pos) {
        const char c = d[pos];
        if (c == '\n') {
            ++m_line;
            lineStart = true;
        } else if (!has(c, Blank)) {
            break;
        }
    }
    m_pos = pos;
    if (pos >= len || (!m_skipping && pos - m_statementPos > maxStatementLength))
        return scanAny(lineStart);
    const char c = d[pos];
    int end = pos + 1;
    Kind kind = Kind::Punct;
    const auto digitsThen = [&] {
        while (end < len && isDigit(d[end]))
            ++end;
        return end < len ? d[end] : ' ';
    };
    if (has(c, NameStart)) {
        end = namePartEnd(d, end, len);
        if (end < len && uchar(d[end]) >= 0x80)
            return scanAny(lineStart);
        kind = Kind::Ident;
    } else if (isDigit(c) || ((c == '-' || c == '+') && end < len && isDigit(d[end]))) {
        char after = digitsThen();
        if (after == '.') {
            ++end;
            after = digitsThen();
        } else if (has(after, NamePart) || uchar(after) >= 0x80) {
            return scanAny(lineStart);
        }
        if (after == 'e' || after == 'E')
            return scanAny(lineStart);
        kind = Kind::Number;
    } else if (c == '"') {
        Token token;
        token.line = m_line;
        token.pos = pos;
        token.lineStart = lineStart;
        return scanText(token);
    } else if (!has(c, Punctuation) || c == '-' || c == '+') {
        return scanAny(lineStart);
    }
    if (end - pos > maxValueLength)
        return scanAny(lineStart);
    Token token;
    token.kind = kind;
    token.size = end - pos;
    token.line = m_line;
    token.pos = pos;
    token.lineStart = lineStart;
    m_pos = end;
    return token;
}

Parser::Token Parser::scanAny(bool lineStart)
{
    // Positions are kept in locals while scanning: the bytes read could
    // otherwise be taken to change the members.
    const char *const d = m_text.constData();
    const int len = m_text.size();
    int pos = m_pos;
    int line = m_line;
    lineStart = lineStart || pos == 0;
    while (pos < len) {
        const char c = d[pos];
        if (c == '\n') {
            ++line;
            lineStart = true;
        } else if (uchar(c) >= 0x80) {
            int n = 1;
            const uint u = codePointAt(pos, n);
            if (u != 0xFEFF && !QChar::isSpace(u))
                break;
            pos += n;
            continue;
        } else if (!has(c, Blank)) {
            break;
        }
        ++pos;
    }
    m_line = line;
    m_pos = pos;
    Token token;
    token.line = line;
    token.pos = pos;
    token.lineStart = lineStart;
    if (pos >= len)
        return token;
    // Left where it is: once the statement is given up, skipping it reads on
    // from here. Bytes are never fewer than characters, so characters are
    // counted only past the limit in bytes.
    if (!m_skipping && pos - m_statementPos > maxStatementLength) {
        if (m_countedPos < m_statementPos) {
            m_countedPos = m_statementPos;
            m_countedUnits = 0;
        }
        m_countedUnits += unitsBetween(m_countedPos, pos);
        m_countedPos = pos;
        if (m_countedUnits > maxStatementLength) {
            token.kind = Kind::Invalid;
            token.problem = Problem::StatementTooLong;
            return token;
        }
    }

    const char c = d[pos];
    const int start = pos;
    const auto digitAt = [d, len](int at) { return at < len && isDigit(d[at]); };
    // Letters beyond ASCII count as the QChar tests count them.
    const auto namePartAt = [this, d, len](int at, int &length) {
        length = 1;
        if (at >= len)
            return false;
        if (uchar(d[at]) < 0x80)
            return has(d[at], NamePart);
        return isLetterOrNumber(codePointAt(at, length));
    };
    const auto readNameParts = [&] {
        int length = 1;
        while (namePartAt(pos, length))
            pos += length;
    };
    if (has(c, NameStart)) {
        ++pos;
        readNameParts();
        token.kind = Kind::Ident;
    } else if (isDigit(c) || (c == '.' && digitAt(pos + 1))
               || ((c == '-' || c == '+')
                   && (digitAt(pos + 1) || (pos + 1 < len && d[pos + 1] == '.' && digitAt(pos + 2))))) {
        if (!isDigit(c) && c != '.')
            ++pos;
        while (digitAt(pos))
            ++pos;
        token.kind = Kind::Number;
        // Names that begin with a digit ("2017_5", "64_BIT_LE") are common
        // in files from the field, and no number runs into letters.
        int length = 1;
        if (isDigit(c) && pos < len && d[pos] != 'e' && d[pos] != 'E' && namePartAt(pos, length)) {
            readNameParts();
            token.kind = Kind::Ident;
        } else {
            if (pos < len && d[pos] == '.') {
                ++pos;
                while (digitAt(pos))
                    ++pos;
            }
            if (pos < len && (d[pos] == 'e' || d[pos] == 'E')) {
                int p = pos + 1;
                if (p < len && (d[p] == '+' || d[p] == '-'))
                    ++p;
                if (digitAt(p)) {
                    pos = p;
                    while (digitAt(pos))
                        ++pos;
                }
            }
        }
    } else if (has(c, Punctuation)) {
        m_pos = pos + 1;
        token.kind = Kind::Punct;
        token.size = 1;
        return token;
    } else if (c == '"') {
        return scanText(token);
    } else {
        int firstLength = 1;
        const uint first = uchar(c) < 0x80 ? uint(uchar(c)) : codePointAt(pos, firstLength);
        if (uchar(c) < 0x80 || !isLetter(first)) {
            m_pos = pos + firstLength;
            token.kind = Kind::Invalid;
            token.problem = Problem::UnexpectedCharacter;
            token.size = int(first);
            return token;
        }
        pos += firstLength;
        readNameParts();
        token.kind = Kind::Ident;
    }
    m_pos = pos;
    if (pos - start > maxValueLength && unitsBetween(start, pos) > maxValueLength) {
        token.kind = Kind::Invalid;
        token.problem = Problem::ValueTooLong;
        return token;
    }
    token.size = pos - start;
    return token;
}

// A quoted text; \" and \\ stand for the character. A text longer than any
// real one is read past, not kept.
Parser::Token Parser::scanText(Token token)
{
    const char *d = m_data;
    const int len = m_size;
    const int openLine = m_line;
    const int open = m_pos;
    int pos = open + 1;
    int line = m_line;
    int escapes = 0; // characters written with two bytes
    for (;;) {
        pos = textPartEnd(d, pos, len);
        if (pos >= len) {
            // Read on from the line after the opening quote, so that one
            // stray quote costs one statement, not the rest of the file.
            const char *eol = static_cast<const char *>(std::memchr(d + open, '\n', size_t(len - open)));
            m_pos = eol ? int(eol - d) : len;
            m_line = openLine;
            token.kind = Kind::Invalid;
            token.problem = Problem::OpenText;
            return token;
        }
        const char ch = d[pos++];
        if (ch == '"')
            break;
        if (ch == '\n') {
            ++line;
        } else {
            // A backslash escapes a quote or a backslash; otherwise it is
            // itself.
            token.escaped = true;
            if (pos < len && (d[pos] == '"' || d[pos] == '\\')) {
                ++pos;
                ++escapes;
            }
        }
    }
    m_pos = pos;
    m_line = line;
    // Characters are counted only where the bytes alone could be too many.
    const int bytes = pos - open - 2;
    if (bytes > maxValueLength && unitsBetween(open + 1, pos - 1) - escapes > maxValueLength) {
        token.kind = Kind::Invalid;
        token.problem = Problem::TextTooLong;
        token.escaped = false;
        return token;
    }
    token.kind = Kind::String;
    token.size = bytes;
    return token;
}

Parser::Token Parser::next()
{
    if (m_hasPeeked) {
        m_hasPeeked = false;
        m_last = m_peeked;
    } else {
        m_last = scan();
    }
    return m_last;
}

const Parser::Token &Parser::peek()
{
    if (!m_hasPeeked) {
        m_peeked = scan();
        m_hasPeeked = true;
    }
    return m_peeked;
}

bool Parser::isPunct(const Token &t, char c) const
{
    return t.kind == Kind::Punct && m_data[t.pos] == c;
}

bool Parser::isKeyword(const Token &t) const
{
    // Every keyword begins with a capital.
    if (t.kind != Kind::Ident)
        return false;
    const char *bytes = bytesOf(t);
    if (*bytes < 'A' || *bytes > 'Z')
        return false;
    // And ends with '_', but for two.
    if (bytes[t.size - 1] != '_' && !is(t, "VERSION") && !is(t, "FILTER"))
        return false;
    static const std::vector<std::string_view> keywords(std::begin(keywordList), std::end(keywordList));
    const std::string_view word(bytes, size_t(t.size));
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
}

QString Parser::describeToken(const Token &t) const
{
    if (t.kind == Kind::Invalid)
        return problemOf(t);
    return t.kind == Kind::End ? QStringLiteral("end of file") : QStringLiteral("'%1'").arg(textOf(t).left(40));
}

bool Parser::expectPunct(char c, const char *context)
{
    const Token t = next();
    if (!isPunct(t, c))
        return fail(QStringLiteral("expected '%1' in %2, found %3")
                        .arg(QLatin1Char(c)).arg(QLatin1String(context)).arg(describeToken(t)),
                    t.line);
    return true;
}

bool Parser::expectIdent(Token &token, const char *context)
{
    token = next();
    if (token.kind != Kind::Ident)
        return fail(QStringLiteral("expected a name in %1, found %2")
                        .arg(QLatin1String(context), describeToken(token)),
                    token.line);
    return true;
}

bool Parser::expectString(Token &token, const char *context)
{
    token = next();
    if (token.kind != Kind::String)
        return fail(QStringLiteral("expected a quoted text in %1, found %2")
                        .arg(QLatin1String(context), describeToken(token)),
                    token.line);
    return true;
}

bool Parser::expectNumber(Token &token, const char *context)
{
    token = next();
    if (token.kind != Kind::Number)
        return fail(QStringLiteral("expected a number in %1, found %2")
                        .arg(QLatin1String(context), describeToken(token)),
                    token.line);
    return true;
}

bool Parser::expectUnsigned(quint64 &value, quint64 max, const char *context)
{
    Token t;
    if (!expectNumber(t, context))
        return false;
    const bool ok = toUnsigned(t, value);
    if (!ok || value > max)
        return fail(QStringLiteral("%1 out of range in %2 (0 to %3)")
                        .arg(textOf(t).left(40), QLatin1String(context)).arg(max),
                    t.line);
    return true;
}

// clampOverflow: a number beyond the range of doubles reads as the largest
// double of its sign (some tools write the range of a wide signal so).
bool Parser::expectDouble(double &value, const char *context, bool clampOverflow)
{
    Token t;
    if (!expectNumber(t, context))
        return false;
    bool ok = toDouble(t, value);
    if (!ok && clampOverflow) {
        const QByteArray latin(bytesOf(t), t.size);
        errno = 0;
        char *end = nullptr;
        const double d = strtodInCLocale(latin.constData(), &end);
        if (errno == ERANGE && end == latin.constData() + latin.size() && std::isinf(d)) {
            value = std::copysign(std::numeric_limits<double>::max(), d);
            ok = true;
        }
    }
    if (!ok || !std::isfinite(value))
        return fail(QStringLiteral("bad number %1 in %2").arg(textOf(t).left(40), QLatin1String(context)), t.line);
    return true;
}

// Whether the statement ends here without its ';': at the end of the file
// or where the next line begins a statement.
bool Parser::atStatementEnd()
{
    const Token &t = peek();
    return t.kind == Kind::End || (t.lineStart && isKeyword(t));
}

bool Parser::expectEnd(const char *context)
{
    if (atStatementEnd()) {
        warn(m_last.line, QStringLiteral("%1 has no closing ';'").arg(QLatin1String(context)));
        return true;
    }
    return expectPunct(';', context);
}

bool Parser::skipStatement(const Token &start)
{
    for (;;) {
        if (atStatementEnd()) {
            warn(start.line, QStringLiteral("%1 has no closing ';'").arg(textOf(start)));
            return true;
        }
        const Token t = next();
        if (t.kind == Kind::Invalid)
            return fail(problemOf(t), t.line);
        if (isPunct(t, ';'))
            return true;
    }
}

// After a statement failed: on to its ';', or to the next line that begins
// a statement, whichever comes first.
void Parser::recover(const Token &start)
{
    m_skipping = true;
    bool done = false;
    if (m_last.pos != start.pos) {
        if (isPunct(m_last, ';')) {
            done = true;
        } else if (m_last.lineStart && isKeyword(m_last) && !m_hasPeeked) {
            m_peeked = m_last; // it begins the next statement
            m_hasPeeked = true;
            done = true;
        }
    }
    while (!done && !atStatementEnd()) {
        if (isPunct(next(), ';'))
            break;
    }
    m_skipping = false;
}

} // namespace DBC
} // namespace Vector
