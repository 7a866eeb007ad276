// The statements a file has most of, as nearly every file writes them: on
// one line, with plain names, numbers and texts. They are read here straight
// from the bytes, to what the tokens would read; any other way of writing
// them is left to the tokens, with nothing read.
//
// The text ends with a '\0' after its last byte (the parser sees to it), so
// runs of blanks and digits end there at the latest: their loops need not
// look at the length.

#include "dbcparser.h"

#include <cmath>

namespace Vector {
namespace DBC {

namespace {

// White space as the tokens skip it.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ASCII only, whatever the locale says: other letters are the tokens' to
// read.
bool startsName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

} // namespace

// A signal's name and the ':' after it, on the line of its SG_, with no
// multiplexer indicator: "SG_ Speed : ...". The ':' is the token read last.
bool Parser::readPlainSignalName(Token &name)
{
    if (m_hasPeeked)
        return false;
    const char *const d = m_data;
    int pos = m_pos;
    while (d[pos] == ' ' || d[pos] == '\t')
        ++pos;
    if (!startsName(d[pos]))
        return false;
    const int begin = pos;
    pos = namePartEnd(d, pos + 1, m_size);
    // A name the tokens would read on (other letters) or turn down.
    if ((pos < m_size && uchar(d[pos]) >= 0x80) || pos - begin > maxValueLength)
        return false;
    const int end = pos;
    while (d[pos] == ' ' || d[pos] == '\t')
        ++pos;
    if (d[pos] != ':' || pos - m_statementPos > maxStatementLength)
        return false;
    name = Token();
    name.pos = begin;
    name.size = end - begin;
    name.line = m_line;
    name.kind = Kind::Ident;
    endPlainReadAt(pos);
    return true;
}

// The layout as nearly every file writes it: on one line, plain numbers,
// blanks at most between them. Read straight from the bytes, to the same
// values the tokens give; false, with nothing read, for any other way of
// writing it, which the tokens then read.
bool Parser::readPlainLayout(Signal &s)
{
    if (m_hasPeeked)
        return false;
    const char *const d = m_data;
    const int len = m_size;
    int pos = m_pos;
    // Inlined: they are called a dozen times for each signal.
    const auto punct = [&](char c) __attribute__((always_inline)) {
        while (d[pos] == ' ' || d[pos] == '\t')
            ++pos;
        if (pos >= len || d[pos] != c)
            return false;
        ++pos;
        return true;
    };
    // What the punctuation after it ends; no exponent, no name. Its digits
    // are gathered as it is read: a short one needs no second look.
    struct Read
    {
        Token t;
        quint64 digits;
        int decimals;
        int count; // of digits
        bool negative;
        bool point;
    };
    const auto number = [&](Read &r) __attribute__((always_inline)) {
        while (d[pos] == ' ' || d[pos] == '\t')
            ++pos;
        r.t.pos = pos;
        r.t.kind = Kind::Number;
        r.negative = pos < len && d[pos] == '-';
        if (pos < len && (d[pos] == '-' || d[pos] == '+'))
            ++pos;
        const int whole = pos;
        quint64 digits = 0; // wraps only where there are too many to use
        while (d[pos] >= '0' && d[pos] <= '9')
            digits = digits * 10 + quint64(d[pos++] - '0');
        if (pos == whole)
            return false;
        r.count = pos - whole;
        r.decimals = 0;
        r.point = pos < len && d[pos] == '.';
        if (r.point) {
            const int fraction = ++pos;
            while (d[pos] >= '0' && d[pos] <= '9')
                digits = digits * 10 + quint64(d[pos++] - '0');
            r.decimals = pos - fraction;
            r.count += r.decimals;
        }
        r.digits = digits;
        r.t.size = pos - r.t.pos;
        return r.t.size <= 64;
    };
    // As toUnsigned and toDouble read them.
    const auto toUnsignedRead = [this](const Read &r, quint64 &value) __attribute__((always_inline)) {
        if (!r.negative && !r.point && r.count < 20) {
            value = r.digits;
            return true;
        }
        return toUnsigned(r.t, value);
    };
    const auto toDoubleRead = [this](const Read &r, double &value) __attribute__((always_inline)) {
        if (r.count <= 15) {
            value = shortDecimal(r.digits, r.decimals, r.negative);
            return true;
        }
        return toDouble(r.t, value);
    };
    Read startBit, bitSize, order, factor, offset, minimum, maximum;
    if (!number(startBit) || !punct('|') || !number(bitSize) || !punct('@') || !number(order))
        return false;
    const char valueType = pos < len ? d[pos] : '\0';
    if (valueType != '+' && valueType != '-')
        return false;
    ++pos;
    if (!punct('(') || !number(factor) || !punct(',') || !number(offset) || !punct(')') || !punct('[')
        || !number(minimum) || !punct('|') || !number(maximum) || !punct(']'))
        return false;
    quint64 start = 0, size = 0, littleEndian = 0;
    double values[4];
    if (pos - m_statementPos > maxStatementLength || !toUnsignedRead(startBit, start) || start > 0xFFFFu
        || !toUnsignedRead(bitSize, size) || size > 0xFFFFu || !toUnsignedRead(order, littleEndian)
        || littleEndian > 1 || !toDoubleRead(factor, values[0]) || !toDoubleRead(offset, values[1])
        || !toDoubleRead(minimum, values[2]) || !toDoubleRead(maximum, values[3]))
        return false;
    for (const double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    s.startBit = unsigned(start);
    s.bitSize = unsigned(size);
    s.byteOrder = littleEndian ? '1' : '0';
    s.valueType = valueType;
    s.factor = values[0];
    s.offset = values[1];
    s.minimum = values[2];
    s.maximum = values[3];
    endPlainReadAt(pos - 1);
    return true;
}

// The plain reading ended on the punctuation at punct: the tokens go on after
// it, and take it as the token they returned last, as if they had read it.
void Parser::endPlainReadAt(int punct)
{
    m_pos = punct + 1;
    m_last.kind = Kind::Punct;
    m_last.pos = punct;
    m_last.size = 1;
    m_last.line = m_line;
    m_last.lineStart = false;
    m_last.escaped = false;
    m_last.problem = Problem::None;
}

// A signal's unit and its receivers, after its layout: "unit" A,B up to the
// end of the line. The receivers go to m_receivers, but Vector__XXX.
bool Parser::readPlainUnitAndReceivers(Token &unit)
{
    if (m_hasPeeked)
        return false;
    const char *const d = m_data;
    const int len = m_size;
    int pos = m_pos;
    const auto blanks = [&]() __attribute__((always_inline)) {
        while (d[pos] == ' ' || d[pos] == '\t')
            ++pos;
    };
    blanks();
    if (pos >= len || d[pos] != '"')
        return false;
    const int close = textPartEnd(d, pos + 1, len);
    if (close >= len || d[close] != '"' || close - pos - 1 > 256)
        return false;
    unit = Token();
    unit.pos = pos;
    unit.size = close - pos - 1;
    unit.line = m_line;
    unit.kind = Kind::String;
    Token last = unit;
    pos = close + 1;
    m_receivers.clear();
    for (;;) {
        blanks();
        if (pos < len && startsName(d[pos])) {
            Token r;
            r.pos = pos;
            r.kind = Kind::Ident;
            r.line = m_line;
            pos = namePartEnd(d, pos, len);
            r.size = pos - r.pos;
            // Ended as the tokens end it, and no statement's word.
            if ((pos < len && uchar(d[pos]) >= 0x80) || r.size > 256 || isKeyword(r))
                return false;
            if (!is(r, "Vector__XXX"))
                m_receivers.push_back(r);
            last = r;
            blanks();
            if (pos < len && d[pos] == ',') {
                ++pos;
                blanks();
                if (pos >= len || !startsName(d[pos]))
                    return false;
            }
            continue;
        }
        break;
    }
    while (pos < len && (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r'))
        ++pos;
    if ((pos < len && d[pos] != '\n') || pos - m_statementPos > maxStatementLength)
        return false;
    if (last.kind == Kind::Ident) {
        // A comma after the last receiver joins the next line's name to
        // them, wherever the comma stands.
        int next = pos;
        while (isBlank(d[next]))
            ++next;
        if (next < len && (d[next] == ',' || uchar(d[next]) >= 0x80))
            return false;
    }
    m_pos = pos;
    m_last = last;
    return true;
}

// The pairs of value descriptions: 1 "On" 0 "Off" ; on one line, whole
// values. first and end: where the pairs begin and the last ends.
bool Parser::readPlainPairs(int &first, int &end)
{
    if (m_hasPeeked)
        return false;
    const char *const d = m_data;
    const int len = m_size;
    int pos = m_pos;
    const auto blanks = [&]() __attribute__((always_inline)) {
        while (d[pos] == ' ' || d[pos] == '\t')
            ++pos;
    };
    m_pairs.clear();
    first = -1;
    end = -1;
    for (;;) {
        blanks();
        if (pos < len && d[pos] == ';')
            break;
        Token number;
        number.pos = pos;
        number.kind = Kind::Number;
        number.line = m_line;
        const bool negative = pos < len && d[pos] == '-';
        if (negative)
            ++pos;
        const int digits = pos;
        quint64 key = 0; // wraps only where there are too many digits to use
        while (d[pos] >= '0' && d[pos] <= '9')
            key = key * 10 + quint64(d[pos++] - '0');
        // Up to 18 digits always fit; longer ones are the tokens' to read.
        if (pos == digits || pos - digits > 18 || pos >= len || (d[pos] != ' ' && d[pos] != '\t' && d[pos] != '"'))
            return false;
        number.size = pos - number.pos;
        blanks();
        if (pos >= len || d[pos] != '"')
            return false;
        const int close = textPartEnd(d, pos + 1, len);
        if (close >= len || d[close] != '"' || close - pos - 1 > maxValueLength)
            return false;
        Token text;
        text.pos = pos;
        text.size = close - pos - 1;
        text.line = m_line;
        text.kind = Kind::String;
        pos = close + 1;
        if (first < 0)
            first = number.pos;
        end = pos;
        m_pairs.emplace_back(negative ? -qint64(key) : qint64(key), text);
    }
    if (pos - m_statementPos > maxStatementLength)
        return false;
    endPlainReadAt(pos);
    return true;
}

// BA_ "name" [BU_ node | BO_ id | SG_ id signal | EV_ variable] value;
// after its BA_.
bool Parser::readPlainAttributeValue(Network &network)
{
    if (m_hasPeeked)
        return false;
    const char *const d = m_data;
    const int len = m_size;
    int pos = m_pos;
    const auto blanks = [&]() __attribute__((always_inline)) {
        while (d[pos] == ' ' || d[pos] == '\t')
            ++pos;
    };
    // Followed by a blank or the ';', as the tokens would end it.
    const auto ends = [&]() __attribute__((always_inline)) {
        return pos < len && (d[pos] == ' ' || d[pos] == '\t' || d[pos] == ';');
    };
    const auto text = [&](Token &t) __attribute__((always_inline)) {
        blanks();
        if (pos >= len || d[pos] != '"')
            return false;
        t.pos = pos;
        t.kind = Kind::String;
        const int close = textPartEnd(d, pos + 1, len);
        if (close >= len || d[close] != '"')
            return false;
        t.size = close - pos - 1;
        pos = close + 1;
        return t.size <= 256;
    };
    const auto name = [&](Token &t) __attribute__((always_inline)) {
        blanks();
        if (pos >= len || !startsName(d[pos]))
            return false;
        t.pos = pos;
        t.kind = Kind::Ident;
        pos = namePartEnd(d, pos, len);
        t.size = pos - t.pos;
        return t.size <= 256 && ends();
    };
    const auto number = [&](Token &t, bool sign) __attribute__((always_inline)) {
        blanks();
        t.pos = pos;
        t.kind = Kind::Number;
        if (sign && pos < len && (d[pos] == '-' || d[pos] == '+'))
            ++pos;
        const int digits = pos;
        while (d[pos] >= '0' && d[pos] <= '9')
            ++pos;
        if (pos == digits)
            return false;
        if (sign && pos < len && d[pos] == '.') {
            ++pos;
            while (d[pos] >= '0' && d[pos] <= '9')
                ++pos;
        }
        t.size = pos - t.pos;
        return t.size <= 64 && ends();
    };
    Token attribute, kind, object, value;
    quint64 id = 0;
    if (!text(attribute))
        return false;
    blanks();
    if (pos < len && startsName(d[pos])) {
        if (!name(kind))
            return false;
        if (is(kind, "BO_") || is(kind, "SG_")) {
            if (!number(object, false) || !toUnsigned(object, id) || id > 0xFFFFFFFFu)
                return false;
        }
        if (is(kind, "SG_") || is(kind, "BU_") || is(kind, "EV_")) {
            if (!name(object))
                return false;
        } else if (!is(kind, "BO_")) {
            return false;
        }
    }
    blanks();
    if (pos >= len)
        return false;
    AttributeValue read;
    if (d[pos] == '"') {
        if (!text(value))
            return false;
    } else if (startsName(d[pos])) {
        if (!name(value))
            return false;
    } else if (!number(value, true) || !toDouble(value, read.number) || !std::isfinite(read.number)) {
        return false;
    }
    blanks();
    if (pos >= len || d[pos] != ';' || pos - m_statementPos > maxStatementLength)
        return false;
    ++pos;

    AttributeValues *target = &network.attributeValues; // null: an object not kept
    const Signal *signal = nullptr;
    if (kind.kind == Kind::Ident) {
        if (is(kind, "BU_")) {
            Node *n = network.findNodeByName(lookupName(object));
            target = n ? &n->attributeValues : nullptr;
        } else if (is(kind, "BO_")) {
            Message *m = messageOf(network, id);
            target = m ? &m->attributeValues : nullptr;
        } else if (is(kind, "SG_")) {
            Signal *s = signalOf(network, id, object);
            target = s ? &s->attributeValues : nullptr;
            signal = s;
        } else {
            target = nullptr;
        }
    }
    if (value.kind != Kind::Number) {
        read.isText = true;
        // Many files repeat each signal's name as a text of its own (a
        // comment or a name for another tool): it shares the name's
        // characters. The name was read from the same bytes as the signal
        // named here, and a plain text decodes as a plain name does.
        if (signal && value.kind == Kind::String && value.size == object.size
            && std::memcmp(bytesOf(value), bytesOf(object), size_t(value.size)) == 0)
            read.text = signal->name;
        else
            read.text = interned(value);
    }
    read.name = interned(attribute);
    append(target, std::move(read));
    endPlainReadAt(pos - 1);
    return true;
}

} // namespace DBC
} // namespace Vector
