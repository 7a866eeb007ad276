#include "xmlbounds.h"

#include <QByteArray>
#include <QIODevice>

#include <cstring>

namespace ASAM {
namespace FIBEX {

namespace {

constexpr qint64 kChunk = 1 << 20;

// How the document's characters are stored, from its first bytes (a byte
// order mark or the '<' the document starts with).
struct Encoding
{
    int unit = 1;
    bool bigEndian = false;
};

Encoding encodingOf(const QByteArray &head)
{
    auto is = [&](std::initializer_list<int> prefix) {
        if (int(prefix.size()) > head.size())
            return false;
        int i = 0;
        for (int v : prefix) {
            if (uchar(head.at(i++)) != v)
                return false;
        }
        return true;
    };
    if (is({0xFF, 0xFE, 0x00, 0x00}) || is({0x3C, 0x00, 0x00, 0x00}))
        return {4, false};
    if (is({0x00, 0x00, 0xFE, 0xFF}) || is({0x00, 0x00, 0x00, 0x3C}))
        return {4, true};
    if (is({0xFF, 0xFE}) || is({0x3C, 0x00}))
        return {2, false};
    if (is({0xFE, 0xFF}) || is({0x00, 0x3C}))
        return {2, true};
    return {1, false};
}

// Wider characters become one byte each: ASCII as it is, every other
// character as a letter that means nothing to the scan.
QByteArray narrowed(const QByteArray &bytes, const Encoding &encoding)
{
    QByteArray out(bytes.size() / encoding.unit, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = 0; i < out.size(); ++i) {
        quint32 c = 0;
        for (int k = 0; k < encoding.unit; ++k) {
            const int shift = encoding.bigEndian ? 8 * (encoding.unit - 1 - k) : 8 * k;
            c |= quint32(in[i * encoding.unit + k]) << shift;
        }
        out[i] = c < 0x80 ? char(c) : 'x';
    }
    return out;
}

enum class State {
    Text,
    Open,   // after '<'
    Bang,   // after "<!": a comment, a CDATA section or a declaration
    StartTag,
    Tag,    // an end tag or a declaration
    Quoted, // an attribute value
    Comment,
    CData,
    Instruction,
};

} // namespace

// The scan over one document, a chunk at a time. Positions count characters
// from the start of the document.
class XmlBounds::Scanner
{
public:
    // False when a bound is passed: what() tells which, from the character
    // at position at().
    bool feed(const char *p, qint64 n);
    QString what() const { return m_what; }
    qint64 at() const { return m_tokenStart; }

private:
    bool refuse(const QString &what)
    {
        m_what = what;
        return false;
    }
    bool tagTooLong()
    {
        return refuse(QStringLiteral("a tag longer than %1 characters (no FIBEX element needs so "
                                     "many): refused")
                          .arg(XmlBounds::MaxTagLength));
    }
    void startToken(State state, qint64 at)
    {
        m_state = state;
        m_tokenStart = at;
    }

    State m_state = State::Text;
    State m_quotedIn = State::StartTag;
    char m_quote = 0;
    qint64 m_offset = 0;     // of the chunk
    qint64 m_tokenStart = 0; // of the current text, tag, comment...
    int m_attributes = 0;
    char m_bang[8] = {};
    int m_bangLength = 0;
    char m_last[2] = {}; // the two characters before the chunk
    QString m_what;
};

bool XmlBounds::Scanner::feed(const char *p, qint64 n)
{
    auto before = [&](qint64 i, int back) { // the character `back` places before p[i]
        return i - back >= 0 ? p[i - back] : m_last[back - 1 - i];
    };
    qint64 i = 0;
    while (i < n) {
        const qint64 here = m_offset + i;
        switch (m_state) {
        case State::Text: {
            const void *lt = std::memchr(p + i, '<', size_t(n - i));
            const qint64 end = lt ? static_cast<const char *>(lt) - p : n;
            if (m_offset + end - m_tokenStart > XmlBounds::MaxValueLength)
                return refuse(QStringLiteral("a text longer than %1 characters (more than any FIBEX "
                                             "value needs): refused")
                                  .arg(XmlBounds::MaxValueLength));
            i = end;
            if (lt) {
                startToken(State::Open, m_offset + i);
                ++i;
            }
            break;
        }
        case State::Open: {
            const char c = p[i++];
            if (c == '!') {
                m_state = State::Bang;
                m_bangLength = 0;
            } else if (c == '?') {
                m_state = State::Instruction;
            } else if (c == '/') {
                m_state = State::Tag;
            } else if (c == '>') {
                startToken(State::Text, here + 1);
            } else {
                m_state = State::StartTag;
                m_attributes = 0;
                --i; // the name's first character is the tag's
            }
            break;
        }
        case State::Bang: {
            const char c = p[i];
            m_bang[m_bangLength++] = c;
            const bool maybeComment = m_bangLength <= 2 && std::memcmp(m_bang, "--", size_t(m_bangLength)) == 0;
            const bool maybeCData = std::memcmp(m_bang, "[CDATA[", size_t(m_bangLength)) == 0;
            if (maybeComment && m_bangLength == 2) {
                m_state = State::Comment;
                ++i;
            } else if (maybeCData && m_bangLength == 7) {
                m_state = State::CData;
                ++i;
            } else if (maybeComment || maybeCData) {
                ++i;
            } else {
                m_state = State::Tag; // a declaration: quoted parts and '>' as in a tag
            }
            break;
        }
        case State::StartTag:
        case State::Tag: {
            // Most characters of a file are names within tags: one table
            // look-up each.
            static const struct Special
            {
                bool of[256] = {};
                Special() { of[uchar('>')] = of[uchar('"')] = of[uchar('\'')] = of[uchar('=')] = true; }
            } special;
            qint64 j = i;
            while (j < n) {
                const char c = p[j];
                if (!special.of[uchar(c)]) {
                    ++j;
                    continue;
                }
                if (c != '=')
                    break;
                if (m_state == State::StartTag && ++m_attributes > XmlBounds::MaxAttributes)
                    return refuse(QStringLiteral("an element with more than %1 attributes (no FIBEX "
                                                 "element has so many): refused")
                                      .arg(XmlBounds::MaxAttributes));
                ++j;
            }
            if (m_offset + j - m_tokenStart > XmlBounds::MaxTagLength)
                return tagTooLong();
            i = j;
            if (j < n) {
                const char c = p[i++];
                if (c == '>') {
                    startToken(State::Text, m_offset + i);
                } else {
                    m_quotedIn = m_state;
                    m_quote = c;
                    m_state = State::Quoted;
                }
            }
            break;
        }
        case State::Quoted: {
            const void *q = std::memchr(p + i, m_quote, size_t(n - i));
            const qint64 end = q ? static_cast<const char *>(q) - p : n;
            if (m_offset + end - m_tokenStart > XmlBounds::MaxTagLength)
                return tagTooLong();
            i = end;
            if (q) {
                m_state = m_quotedIn;
                ++i;
            }
            break;
        }
        case State::Comment:
        case State::CData:
        case State::Instruction: {
            const char mark = m_state == State::Comment ? '-' : m_state == State::CData ? ']' : '?';
            const int marks = m_state == State::Instruction ? 1 : 2;
            qint64 end = -1;
            for (qint64 j = i; j < n;) {
                const void *gt = std::memchr(p + j, '>', size_t(n - j));
                if (!gt)
                    break;
                const qint64 k = static_cast<const char *>(gt) - p;
                if (before(k, 1) == mark && (marks == 1 || before(k, 2) == mark)) {
                    end = k;
                    break;
                }
                j = k + 1;
            }
            const qint64 reach = end >= 0 ? end : n;
            if (m_offset + reach - m_tokenStart > XmlBounds::MaxValueLength)
                return refuse(QStringLiteral("a %1 longer than %2 characters (more than any FIBEX "
                                             "file needs): refused")
                                  .arg(m_state == State::Comment ? QStringLiteral("comment")
                                       : m_state == State::CData ? QStringLiteral("CDATA section")
                                                                 : QStringLiteral("processing instruction"))
                                  .arg(XmlBounds::MaxValueLength));
            if (end < 0) {
                i = n;
            } else {
                i = end + 1;
                startToken(State::Text, m_offset + i);
            }
            break;
        }
        }
    }
    // Keep the last two characters for a closing mark split by the chunk.
    if (n >= 2) {
        m_last[0] = p[n - 1];
        m_last[1] = p[n - 2];
    } else if (n == 1) {
        m_last[1] = m_last[0];
        m_last[0] = p[0];
    }
    m_offset += n;
    return true;
}

XmlBounds::XmlBounds()
    : m_scanner(new Scanner)
{
}

XmlBounds::~XmlBounds() = default;

bool XmlBounds::feed(const QByteArray &bytes)
{
    if (m_unit == 0) {
        const Encoding encoding = encodingOf(bytes);
        m_unit = encoding.unit;
        m_bigEndian = encoding.bigEndian;
    }
    if (m_unit == 1)
        return m_scanner->feed(bytes.constData(), bytes.size());
    QByteArray chunk = m_carry + bytes;
    const int whole = chunk.size() - chunk.size() % m_unit;
    m_carry = chunk.mid(whole);
    chunk = narrowed(chunk.left(whole), Encoding{m_unit, m_bigEndian});
    return m_scanner->feed(chunk.constData(), chunk.size());
}

// Counting lines only for a refused document keeps the scan of every other
// one at the speed of memchr.
QString XmlBounds::error(QIODevice &device) const
{
    qint64 line = 1;
    const int unit = qMax(1, m_unit);
    if (device.seek(0)) {
        qint64 left = m_scanner->at() * unit;
        while (left > 0) {
            const QByteArray chunk = device.read(qMin(left, kChunk));
            if (chunk.isEmpty())
                break;
            left -= chunk.size();
            // A newline is the byte 0x0A in a character of its own; wider
            // characters hold it in one byte with zeros beside it.
            for (int i = 0; i + unit <= chunk.size(); i += unit) {
                int newlines = 0, zeros = 0;
                for (int k = 0; k < unit; ++k) {
                    newlines += chunk.at(i + k) == '\n';
                    zeros += chunk.at(i + k) == '\0';
                }
                if (newlines == 1 && zeros == unit - 1)
                    ++line;
            }
        }
    }
    return QStringLiteral("line %1: %2").arg(line).arg(m_scanner->what());
}

} // namespace FIBEX
} // namespace ASAM
