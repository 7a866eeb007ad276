// The DBC reader's tokens: the scanner, the checks every statement makes of
// the next token, and how a statement that cannot be read is skipped.

#include "dbcparser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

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

bool isIdentStart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetter();
}

bool isIdentPart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetterOrNumber();
}

const QString &punctuation()
{
    static const QString chars = QStringLiteral(":;,|@()[]+-");
    return chars;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

Parser::Parser(const QString &text, const QString &fileName)
    : m_text(text)
    , m_fileName(fileName)
{
    for (const char *k : keywordList)
        m_keywords.insert(QLatin1String(k));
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

Parser::Token Parser::scan()
{
    const int len = m_text.size();
    bool lineStart = m_pos == 0;
    while (m_pos < len) {
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('\n')) {
            ++m_line;
            lineStart = true;
        } else if (!c.isSpace() && c != QChar(0xFEFF)) {
            break;
        }
        ++m_pos;
    }
    Token token;
    token.line = m_line;
    token.pos = m_pos;
    token.lineStart = lineStart;
    if (m_pos >= len)
        return token;
    // Left where it is: once the statement is given up, skipping it reads on
    // from here.
    if (!m_skipping && m_pos - m_statementPos > maxStatementLength) {
        token.kind = Kind::Invalid;
        token.text = QStringLiteral("statement longer than %1 characters").arg(maxStatementLength);
        return token;
    }

    const QChar c = m_text.at(m_pos);
    const QChar n = m_pos + 1 < len ? m_text.at(m_pos + 1) : QChar();
    const QChar n2 = m_pos + 2 < len ? m_text.at(m_pos + 2) : QChar();
    const int start = m_pos;
    if (c == QLatin1Char('"'))
        return scanText(token);
    if (isIdentStart(c)) {
        while (m_pos < len && isIdentPart(m_text.at(m_pos)))
            ++m_pos;
        token.kind = Kind::Ident;
    } else if (isDigit(c) || (c == QLatin1Char('.') && isDigit(n))
               || ((c == QLatin1Char('-') || c == QLatin1Char('+'))
                   && (isDigit(n) || (n == QLatin1Char('.') && isDigit(n2))))) {
        if (!isDigit(c) && c != QLatin1Char('.'))
            ++m_pos;
        while (m_pos < len && isDigit(m_text.at(m_pos)))
            ++m_pos;
        token.kind = Kind::Number;
        // Names that begin with a digit ("2017_5", "64_BIT_LE") are common
        // in files from the field, and no number runs into letters.
        if (isDigit(c) && m_pos < len && isIdentPart(m_text.at(m_pos))
            && m_text.at(m_pos) != QLatin1Char('e') && m_text.at(m_pos) != QLatin1Char('E')) {
            while (m_pos < len && isIdentPart(m_text.at(m_pos)))
                ++m_pos;
            token.kind = Kind::Ident;
        } else {
            if (m_pos < len && m_text.at(m_pos) == QLatin1Char('.')) {
                ++m_pos;
                while (m_pos < len && isDigit(m_text.at(m_pos)))
                    ++m_pos;
            }
            if (m_pos < len && (m_text.at(m_pos) == QLatin1Char('e') || m_text.at(m_pos) == QLatin1Char('E'))) {
                int p = m_pos + 1;
                if (p < len && (m_text.at(p) == QLatin1Char('+') || m_text.at(p) == QLatin1Char('-')))
                    ++p;
                if (p < len && isDigit(m_text.at(p))) {
                    m_pos = p;
                    while (m_pos < len && isDigit(m_text.at(m_pos)))
                        ++m_pos;
                }
            }
        }
    } else if (punctuation().contains(c)) {
        // Shared texts: a file is mostly punctuation, and each token's own
        // copy would cost an allocation.
        static const QVector<QString> texts = [] {
            QVector<QString> t;
            for (QChar p : punctuation())
                t.append(QString(p));
            return t;
        }();
        ++m_pos;
        token.kind = Kind::Punct;
        token.text = texts.at(punctuation().indexOf(c));
        return token;
    } else {
        ++m_pos;
        token.kind = Kind::Invalid;
        token.text = QStringLiteral("unexpected character '%1'").arg(c);
        return token;
    }
    if (m_pos - start > maxValueLength) {
        token.kind = Kind::Invalid;
        token.text = QStringLiteral("name or number longer than %1 characters").arg(maxValueLength);
        return token;
    }
    // Numbers are read where they stand: a file is mostly numbers, and a
    // copy of each would cost an allocation.
    if (token.kind == Kind::Number)
        token.number = QStringRef(&m_text, start, m_pos - start);
    else
        token.text = m_text.mid(start, m_pos - start);
    return token;
}

// A quoted text; \" and \\ stand for the character. A text longer than any
// real one is read past, not kept.
Parser::Token Parser::scanText(Token token)
{
    const int len = m_text.size();
    const int openLine = m_line;
    const int open = m_pos++;
    QString text;
    bool tooLong = false;
    int chunk = m_pos; // start of the characters not yet copied
    for (;;) {
        if (m_pos >= len) {
            // Read on from the line after the opening quote, so that one
            // stray quote costs one statement, not the rest of the file.
            const int eol = m_text.indexOf(QLatin1Char('\n'), open);
            m_pos = eol < 0 ? len : eol;
            m_line = openLine;
            token.kind = Kind::Invalid;
            token.text = QStringLiteral("text has no closing quote");
            return token;
        }
        const QChar ch = m_text.at(m_pos);
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) {
            if (!tooLong)
                text.append(m_text.constData() + chunk, m_pos - chunk);
            if (ch == QLatin1Char('"')) {
                ++m_pos;
                break;
            }
            // A backslash escapes a quote or a backslash; otherwise it is
            // itself.
            ++m_pos;
            if (m_pos < len && (m_text.at(m_pos) == QLatin1Char('"') || m_text.at(m_pos) == QLatin1Char('\\')))
                ++m_pos;
            if (!tooLong)
                text.append(m_text.at(m_pos - 1));
            chunk = m_pos;
        } else {
            if (ch == QLatin1Char('\n'))
                ++m_line;
            ++m_pos;
        }
        if (!tooLong && text.size() + (m_pos - chunk) > maxValueLength) {
            tooLong = true;
            text = QString();
        }
    }
    if (tooLong) {
        token.kind = Kind::Invalid;
        token.text = QStringLiteral("text longer than %1 characters").arg(maxValueLength);
        return token;
    }
    token.kind = Kind::String;
    token.text = text;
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
    return t.kind == Kind::Punct && t.text.size() == 1 && t.text.at(0) == QLatin1Char(c);
}

bool Parser::isKeyword(const Token &t) const
{
    return t.kind == Kind::Ident && m_keywords.contains(t.text);
}

QString Parser::describeToken(const Token &t)
{
    if (t.kind == Kind::Invalid)
        return t.text;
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
    bool ok = false;
    value = t.number.toULongLong(&ok);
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
    bool ok = false;
    value = t.number.toDouble(&ok);
    if (!ok && clampOverflow) {
        const QByteArray latin = t.number.toLatin1();
        errno = 0;
        char *end = nullptr;
        const double d = std::strtod(latin.constData(), &end);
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
            warn(start.line, QStringLiteral("%1 has no closing ';'").arg(start.text));
            return true;
        }
        const Token t = next();
        if (t.kind == Kind::Invalid)
            return fail(t.text, t.line);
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
