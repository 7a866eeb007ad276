#include "xmlbounds.h"

#include <QByteArray>
#include <QIODevice>

#include <cstring>

namespace ASAM {
namespace FIBEX {

namespace {

// How the document's characters are stored, from its first bytes (a byte
// order mark or the '<' the document starts with).
struct Encoding
{
    int unit = 1;
    bool bigEndian = false;
};

Encoding encodingOf(const unsigned char *b, qint64 n)
{
    auto is = [&](std::initializer_list<int> prefix) {
        if (qint64(prefix.size()) > n)
            return false;
        int i = 0;
        for (int v : prefix) {
            if (b[i++] != v)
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

enum class State {
    Text,
    Open,       // after '<'
    Bang,       // after "<!": a comment, a CDATA section or a declaration
    StartTag,
    Tag,        // an end tag or a declaration
    Quoted,     // an attribute value
    Comment,
    CData,
    Instruction,
};

} // namespace

bool XmlBounds::check(QIODevice &device)
{
    m_error.clear();
    State state = State::Text;
    State quotedIn = State::StartTag;
    char32_t quote = 0;
    qint64 line = 1;
    qint64 length = 0; // of the current tag or value
    int attributes = 0;
    char bang[8] = {};
    int bangLength = 0;
    char32_t last1 = 0, last2 = 0; // the two characters before this one

    auto refuse = [&](const QString &what) {
        m_error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    };

    QByteArray chunk;
    QByteArray carry;
    Encoding encoding;
    bool first = true;
    for (;;) {
        chunk = device.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (!carry.isEmpty()) {
            chunk.prepend(carry);
            carry.clear();
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(chunk.constData());
        qint64 n = chunk.size();
        if (first) {
            encoding = encodingOf(bytes, n);
            first = false;
        }
        const int unit = encoding.unit;
        const qint64 whole = n - n % unit;
        if (whole < n)
            carry = chunk.mid(int(whole));
        for (qint64 i = 0; i < whole; i += unit) {
            char32_t c = 0;
            if (unit == 1) {
                c = bytes[i];
            } else {
                for (int k = 0; k < unit; ++k) {
                    const int shift = encoding.bigEndian ? 8 * (unit - 1 - k) : 8 * k;
                    c |= char32_t(bytes[i + k]) << shift;
                }
            }
            if (c == '\n')
                ++line;
            ++length;
            switch (state) {
            case State::Text:
                if (c == '<') {
                    state = State::Open;
                    length = 1;
                } else if (length > MaxValueLength) {
                    return refuse(QStringLiteral("a text longer than %1 characters (more than any "
                                                 "FIBEX value needs): refused")
                                      .arg(MaxValueLength));
                }
                break;
            case State::Open:
                if (c == '!') {
                    state = State::Bang;
                    bangLength = 0;
                } else if (c == '?') {
                    state = State::Instruction;
                } else if (c == '/') {
                    state = State::Tag;
                } else if (c == '>') {
                    state = State::Text;
                    length = 0;
                } else {
                    state = State::StartTag;
                    attributes = 0;
                }
                break;
            case State::Bang:
                bang[bangLength++] = c < 0x80 ? char(c) : '?';
                if (bangLength == 2 && std::memcmp(bang, "--", 2) == 0) {
                    state = State::Comment;
                    last1 = last2 = 0;
                } else if (bangLength == 7 && std::memcmp(bang, "[CDATA[", 7) == 0) {
                    state = State::CData;
                    last1 = last2 = 0;
                } else if (std::memcmp(bang, "[CDATA[", size_t(bangLength)) != 0
                           && (bangLength > 2 || std::memcmp(bang, "--", size_t(bangLength)) != 0)) {
                    state = State::Tag; // a declaration: quoted parts and '>' as in a tag
                    if (c == '>') {
                        state = State::Text;
                        length = 0;
                    } else if (c == '"' || c == '\'') {
                        quotedIn = State::Tag;
                        quote = c;
                        state = State::Quoted;
                    }
                }
                break;
            case State::StartTag:
            case State::Tag:
                if (c == '>') {
                    state = State::Text;
                    length = 0;
                    break;
                }
                if (c == '"' || c == '\'') {
                    quotedIn = state;
                    quote = c;
                    state = State::Quoted;
                } else if (c == '=' && state == State::StartTag && ++attributes > MaxAttributes) {
                    return refuse(QStringLiteral("an element with more than %1 attributes (no FIBEX "
                                                 "element has so many): refused")
                                      .arg(MaxAttributes));
                }
                if (length > MaxTagLength)
                    return refuse(QStringLiteral("a tag longer than %1 characters (no FIBEX element "
                                                 "needs so many): refused")
                                      .arg(MaxTagLength));
                break;
            case State::Quoted:
                if (c == quote)
                    state = quotedIn;
                if (length > MaxTagLength)
                    return refuse(QStringLiteral("a tag longer than %1 characters (no FIBEX element "
                                                 "needs so many): refused")
                                      .arg(MaxTagLength));
                break;
            case State::Comment:
            case State::CData:
            case State::Instruction: {
                const bool end = state == State::Comment ? (c == '>' && last1 == '-' && last2 == '-')
                    : state == State::CData              ? (c == '>' && last1 == ']' && last2 == ']')
                                                          : (c == '>' && last1 == '?');
                if (end) {
                    state = State::Text;
                    length = 0;
                } else if (length > MaxValueLength) {
                    return refuse(QStringLiteral("a %1 longer than %2 characters (more than any "
                                                 "FIBEX file needs): refused")
                                      .arg(state == State::Comment ? QStringLiteral("comment")
                                           : state == State::CData ? QStringLiteral("CDATA section")
                                                                   : QStringLiteral("processing instruction"))
                                      .arg(MaxValueLength));
                }
                break;
            }
            }
            last2 = last1;
            last1 = c;
        }
    }
    return true;
}

} // namespace FIBEX
} // namespace ASAM
