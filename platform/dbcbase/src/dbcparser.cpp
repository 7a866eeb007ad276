#include "dbcparser.h"

#include "bitfield.h"

#include <cmath>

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

const QString noNode = QStringLiteral("Vector__XXX");
// Vector's tools park signals that belong to no message in this pseudo
// message; it is not a frame on the bus.
const QString independentSignals = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");

bool isIdentStart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetter();
}

bool isIdentPart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetterOrNumber();
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

unsigned int messageId(quint64 fileId)
{
    return unsigned(fileId & 0x7FFFFFFFu);
}

} // namespace

Parser::Parser(const QString &text)
    : m_text(text)
{
    for (const char *k : keywordList)
        m_keywords.insert(QLatin1String(k));
}

bool Parser::fail(const QString &what, int line)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("line %1: %2").arg(line < 0 ? m_line : line).arg(what);
    return false;
}

bool Parser::scan(Token &token)
{
    const int len = m_text.size();
    while (m_pos < len) {
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('\n'))
            ++m_line;
        else if (!c.isSpace() && c != QChar(0xFEFF))
            break;
        ++m_pos;
    }
    token = Token();
    token.line = m_line;
    if (m_pos >= len)
        return true;

    const QChar c = m_text.at(m_pos);
    const QChar n = m_pos + 1 < len ? m_text.at(m_pos + 1) : QChar();
    const QChar n2 = m_pos + 2 < len ? m_text.at(m_pos + 2) : QChar();
    const int start = m_pos;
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
        token.kind = Kind::Number;
    } else if (c == QLatin1Char('"')) {
        QString text;
        ++m_pos;
        for (;;) {
            if (m_pos >= len)
                return fail(QStringLiteral("text has no closing quote"), token.line);
            QChar ch = m_text.at(m_pos++);
            if (ch == QLatin1Char('"'))
                break;
            if (ch == QLatin1Char('\\') && m_pos < len
                && (m_text.at(m_pos) == QLatin1Char('"') || m_text.at(m_pos) == QLatin1Char('\\')))
                ch = m_text.at(m_pos++);
            if (ch == QLatin1Char('\n'))
                ++m_line;
            text.append(ch);
        }
        token.kind = Kind::String;
        token.text = text;
        return true;
    } else if (QStringLiteral(":;,|@()[]+-").contains(c)) {
        ++m_pos;
        token.kind = Kind::Punct;
    } else {
        return fail(QStringLiteral("unexpected character '%1'").arg(c));
    }
    token.text = m_text.mid(start, m_pos - start);
    return true;
}

Parser::Token Parser::next()
{
    if (m_hasPeeked) {
        m_hasPeeked = false;
        return m_peeked;
    }
    Token t;
    if (!scan(t))
        t = Token{Kind::End, QString(), m_line};
    return t;
}

const Parser::Token &Parser::peek()
{
    if (!m_hasPeeked) {
        if (!scan(m_peeked))
            m_peeked = Token{Kind::End, QString(), m_line};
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

static QString describe(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("end of file") : QStringLiteral("'%1'").arg(text.left(40));
}

bool Parser::expectPunct(char c, const char *context)
{
    const Token t = next();
    if (!m_error.isEmpty())
        return false;
    if (!isPunct(t, c))
        return fail(QStringLiteral("expected '%1' in %2, found %3")
                        .arg(QLatin1Char(c)).arg(QLatin1String(context)).arg(describe(t.text)),
                    t.line);
    return true;
}

bool Parser::expectIdent(Token &token, const char *context)
{
    token = next();
    if (!m_error.isEmpty())
        return false;
    if (token.kind != Kind::Ident)
        return fail(QStringLiteral("expected a name in %1, found %2")
                        .arg(QLatin1String(context), describe(token.text)),
                    token.line);
    return true;
}

bool Parser::expectString(Token &token, const char *context)
{
    token = next();
    if (!m_error.isEmpty())
        return false;
    if (token.kind != Kind::String)
        return fail(QStringLiteral("expected a quoted text in %1, found %2")
                        .arg(QLatin1String(context), describe(token.text)),
                    token.line);
    return true;
}

bool Parser::expectNumber(Token &token, const char *context)
{
    token = next();
    if (!m_error.isEmpty())
        return false;
    if (token.kind != Kind::Number)
        return fail(QStringLiteral("expected a number in %1, found %2")
                        .arg(QLatin1String(context), describe(token.text)),
                    token.line);
    return true;
}

bool Parser::expectUnsigned(quint64 &value, quint64 max, const char *context)
{
    Token t;
    if (!expectNumber(t, context))
        return false;
    bool ok = false;
    value = t.text.toULongLong(&ok);
    if (!ok || value > max)
        return fail(QStringLiteral("%1 out of range in %2 (0 to %3)")
                        .arg(t.text, QLatin1String(context)).arg(max),
                    t.line);
    return true;
}

bool Parser::expectDouble(double &value, const char *context)
{
    Token t;
    if (!expectNumber(t, context))
        return false;
    bool ok = false;
    value = t.text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fail(QStringLiteral("bad number %1 in %2").arg(t.text, QLatin1String(context)), t.line);
    return true;
}

bool Parser::expectEnd(const char *context)
{
    return expectPunct(';', context);
}

bool Parser::skipStatement(const Token &start)
{
    for (;;) {
        const Token t = next();
        if (!m_error.isEmpty())
            return false;
        if (t.kind == Kind::End)
            return fail(QStringLiteral("%1 has no closing ';'").arg(start.text), start.line);
        if (isPunct(t, ';'))
            return true;
    }
}

bool Parser::parse(Network &network)
{
    for (;;) {
        const Token t = next();
        if (!m_error.isEmpty())
            return false;
        if (t.kind == Kind::End)
            break;
        if (t.kind != Kind::Ident)
            return fail(QStringLiteral("unexpected %1").arg(describe(t.text)), t.line);
        const QString &k = t.text;
        bool ok;
        if (k == QLatin1String("VERSION")) {
            Token v;
            ok = expectString(v, "VERSION");
            network.version = v.text;
        } else if (k == QLatin1String("NS_")) {
            ok = parseNewSymbols(network);
        } else if (k == QLatin1String("BS_")) {
            ok = parseBitTiming(network);
        } else if (k == QLatin1String("BU_")) {
            ok = parseNodes(network);
        } else if (k == QLatin1String("VAL_TABLE_")) {
            ok = parseValueTable(network);
        } else if (k == QLatin1String("BO_")) {
            ok = parseMessage(network);
        } else if (k == QLatin1String("SG_")) {
            ok = fail(QStringLiteral("signal outside a message"), t.line);
        } else if (k == QLatin1String("BO_TX_BU_")) {
            ok = parseTransmitters(network);
        } else if (k == QLatin1String("CM_")) {
            ok = parseComment(network);
        } else if (k == QLatin1String("BA_DEF_")) {
            ok = parseAttributeDefinition(network);
        } else if (k == QLatin1String("BA_DEF_DEF_")) {
            ok = parseAttributeDefault(network);
        } else if (k == QLatin1String("BA_")) {
            ok = parseAttributeValue(network);
        } else if (k == QLatin1String("VAL_")) {
            ok = parseValueDescriptions(network);
        } else if (k == QLatin1String("SIG_VALTYPE_")) {
            ok = parseSignalValueType(network);
        } else if (k == QLatin1String("SG_MUL_VAL_")) {
            ok = parseExtendedMultiplexing(network);
        } else {
            // Environment variables, signal types and groups, relation
            // attributes and whatever newer tools add: not kept.
            ok = skipStatement(t);
        }
        if (!ok || !m_error.isEmpty())
            return fail(QStringLiteral("cannot read %1").arg(k), t.line);
    }
    finish(network);
    return true;
}

bool Parser::parseNewSymbols(Network &network)
{
    if (!expectPunct(':', "NS_"))
        return false;
    // The symbol list ends where the bit timing, node list or first message
    // begins; none of those is itself a new symbol.
    for (;;) {
        const Token &t = peek();
        if (t.kind != Kind::Ident || t.text == QLatin1String("BS_") || t.text == QLatin1String("BU_")
            || t.text == QLatin1String("BO_"))
            break;
        network.newSymbols.append(next().text);
    }
    return m_error.isEmpty();
}

bool Parser::parseBitTiming(Network &network)
{
    if (!expectPunct(':', "BS_"))
        return false;
    if (peek().kind != Kind::Number)
        return m_error.isEmpty();
    quint64 baud = 0, btr1 = 0, btr2 = 0;
    if (!expectUnsigned(baud, 0xFFFFFFFFu, "BS_"))
        return false;
    if (isPunct(peek(), ':')) {
        next();
        if (!expectUnsigned(btr1, 0xFFFFFFFFu, "BS_") || !expectPunct(',', "BS_")
            || !expectUnsigned(btr2, 0xFFFFFFFFu, "BS_"))
            return false;
    }
    network.bitTiming.baudrate = unsigned(baud);
    network.bitTiming.btr1 = unsigned(btr1);
    network.bitTiming.btr2 = unsigned(btr2);
    return true;
}

bool Parser::parseNodes(Network &network)
{
    if (!expectPunct(':', "BU_"))
        return false;
    while (peek().kind == Kind::Ident && !isKeyword(peek())) {
        const Token t = next();
        if (t.text != noNode && !network.nodes.contains(t.text)) {
            Node node;
            node.name = t.text;
            network.nodes.insert(t.text, node);
        }
    }
    return m_error.isEmpty();
}

bool Parser::parseValueDescriptionPairs(ValueDescriptions *target)
{
    for (;;) {
        const Token t = next();
        if (!m_error.isEmpty())
            return false;
        if (isPunct(t, ';'))
            return true;
        if (t.kind != Kind::Number)
            return fail(QStringLiteral("expected a value or ';', found %1").arg(describe(t.text)), t.line);
        bool ok = false;
        qint64 key = t.text.toLongLong(&ok);
        if (!ok) {
            const double d = t.text.toDouble(&ok);
            if (!ok || !std::isfinite(d) || std::fabs(d) > 9.2e18)
                return fail(QStringLiteral("bad value %1").arg(t.text), t.line);
            key = qint64(std::llround(d));
        }
        Token text;
        if (!expectString(text, "value description"))
            return false;
        if (target)
            target->insert(key, text.text);
    }
}

bool Parser::parseValueTable(Network &network)
{
    Token name;
    if (!expectIdent(name, "VAL_TABLE_"))
        return false;
    ValueDescriptions table;
    if (!parseValueDescriptionPairs(&table))
        return false;
    network.valueTables.insert(name.text, table);
    return true;
}

bool Parser::parseMessage(Network &network)
{
    quint64 fileId = 0, size = 0;
    Token name, transmitter;
    if (!expectUnsigned(fileId, 0xFFFFFFFFu, "BO_"))
        return false;
    const int line = m_line;
    if (!expectIdent(name, "BO_") || !expectPunct(':', "BO_")
        || !expectUnsigned(size, 64, "BO_ (message length in bytes)")
        || !expectIdent(transmitter, "BO_"))
        return false;

    Message message;
    message.id = messageId(fileId);
    message.extended = (fileId & 0x80000000u) || message.id > 0x7FF;
    message.name = name.text;
    message.size = unsigned(size);
    if (transmitter.text != noNode)
        message.transmitter = transmitter.text;

    Message parked;
    Message *target = &parked;
    if (message.id > 0x1FFFFFFF) {
        if (name.text != independentSignals)
            return fail(QStringLiteral("message identifier %1 out of range").arg(fileId), line);
    } else {
        // A later definition of the same identifier replaces the earlier.
        target = &network.messages.insert(message.id, message).value();
    }
    while (peek().kind == Kind::Ident && peek().text == QLatin1String("SG_")) {
        next();
        if (!parseSignal(target))
            return false;
    }
    return m_error.isEmpty();
}

bool Parser::parseSignal(Message *message)
{
    Token name;
    if (!expectIdent(name, "SG_"))
        return false;
    Signal s;
    s.name = name.text;
    Token t = next();
    if (t.kind == Kind::Ident) {
        const QString &m = t.text;
        if (m == QLatin1String("M")) {
            s.isMultiplexorSwitch = true;
        } else if (m.size() >= 2 && m.at(0) == QLatin1Char('m')) {
            QString digits = m.mid(1);
            if (digits.endsWith(QLatin1Char('M'))) {
                s.isMultiplexorSwitch = true;
                digits.chop(1);
            }
            bool ok = false;
            s.multiplexerSwitchValue = digits.toUInt(&ok);
            if (!ok)
                return fail(QStringLiteral("bad multiplexer indicator '%1'").arg(m), t.line);
            s.isMultiplexed = true;
        } else {
            return fail(QStringLiteral("bad multiplexer indicator '%1'").arg(m), t.line);
        }
        t = next();
    }
    if (!isPunct(t, ':'))
        return fail(QStringLiteral("expected ':' after signal %1").arg(s.name), t.line);

    quint64 startBit = 0, bitSize = 0, order = 0;
    if (!expectUnsigned(startBit, 511, "SG_ (start bit)") || !expectPunct('|', "SG_")
        || !expectUnsigned(bitSize, 64, "SG_ (length)") || !expectPunct('@', "SG_")
        || !expectUnsigned(order, 1, "SG_ (byte order)"))
        return false;
    if (bitSize == 0)
        return fail(QStringLiteral("signal %1 has length 0").arg(s.name));
    t = next();
    if (isPunct(t, '+') || isPunct(t, '-'))
        s.valueType = t.text.at(0).toLatin1();
    else
        return fail(QStringLiteral("expected '+' or '-' in SG_, found %1").arg(describe(t.text)), t.line);
    s.startBit = unsigned(startBit);
    s.bitSize = unsigned(bitSize);
    s.byteOrder = order ? '1' : '0';

    Token unit;
    if (!expectPunct('(', "SG_") || !expectDouble(s.factor, "SG_ (factor)")
        || !expectPunct(',', "SG_") || !expectDouble(s.offset, "SG_ (offset)")
        || !expectPunct(')', "SG_") || !expectPunct('[', "SG_")
        || !expectDouble(s.minimum, "SG_ (minimum)") || !expectPunct('|', "SG_")
        || !expectDouble(s.maximum, "SG_ (maximum)") || !expectPunct(']', "SG_")
        || !expectString(unit, "SG_ (unit)"))
        return false;
    s.unit = unit.text;

    // Receivers: comma separated, though some tools separate them by blanks.
    while (peek().kind == Kind::Ident && !isKeyword(peek())) {
        const Token r = next();
        if (r.text != noNode)
            s.receivers.append(r.text);
        if (isPunct(peek(), ',')) {
            next();
            if (peek().kind != Kind::Ident)
                return fail(QStringLiteral("expected a receiver after ','"), peek().line);
        }
    }
    message->signalMap.insert(s.name, s);
    return m_error.isEmpty();
}

bool Parser::parseTransmitters(Network &network)
{
    quint64 fileId = 0;
    if (!expectUnsigned(fileId, 0xFFFFFFFFu, "BO_TX_BU_") || !expectPunct(':', "BO_TX_BU_"))
        return false;
    QStringList nodes;
    for (;;) {
        const Token t = next();
        if (!m_error.isEmpty())
            return false;
        if (isPunct(t, ';'))
            break;
        if (isPunct(t, ','))
            continue;
        if (t.kind != Kind::Ident)
            return fail(QStringLiteral("expected a node in BO_TX_BU_, found %1").arg(describe(t.text)), t.line);
        if (!nodes.contains(t.text))
            nodes.append(t.text);
    }
    if (Message *m = network.findMsgByID(messageId(fileId)))
        m->transmitters = nodes;
    return true;
}

Signal *Parser::signalOf(Network &network, quint64 fileId, const QString &name)
{
    Message *m = network.findMsgByID(messageId(fileId));
    return m ? m->findSignalByName(name) : nullptr;
}

bool Parser::parseComment(Network &network)
{
    Token t = next();
    Token text, name;
    quint64 id = 0;
    if (t.kind == Kind::String) {
        network.comment = t.text;
    } else if (t.kind == Kind::Ident && t.text == QLatin1String("BU_")) {
        if (!expectIdent(name, "CM_ BU_") || !expectString(text, "CM_ BU_"))
            return false;
        if (Node *n = network.findNodeByName(name.text))
            n->comment = text.text;
    } else if (t.kind == Kind::Ident && t.text == QLatin1String("BO_")) {
        if (!expectUnsigned(id, 0xFFFFFFFFu, "CM_ BO_") || !expectString(text, "CM_ BO_"))
            return false;
        if (Message *m = network.findMsgByID(messageId(id)))
            m->comment = text.text;
    } else if (t.kind == Kind::Ident && t.text == QLatin1String("SG_")) {
        if (!expectUnsigned(id, 0xFFFFFFFFu, "CM_ SG_") || !expectIdent(name, "CM_ SG_")
            || !expectString(text, "CM_ SG_"))
            return false;
        if (Signal *s = signalOf(network, id, name.text))
            s->comment = text.text;
    } else if (t.kind == Kind::Ident && t.text == QLatin1String("EV_")) {
        if (!expectIdent(name, "CM_ EV_") || !expectString(text, "CM_ EV_"))
            return false;
    } else {
        return fail(QStringLiteral("unexpected %1 in CM_").arg(describe(t.text)), t.line);
    }
    return expectEnd("CM_");
}

bool Parser::parseAttributeDefinition(Network &network)
{
    AttributeDefinition def;
    const Token &first = peek();
    if (first.kind == Kind::Ident) {
        const QString k = first.text;
        if (k == QLatin1String("BU_"))
            def.objectType = AttributeObjectType::Node;
        else if (k == QLatin1String("BO_"))
            def.objectType = AttributeObjectType::Message;
        else if (k == QLatin1String("SG_"))
            def.objectType = AttributeObjectType::Signal;
        else if (k == QLatin1String("EV_"))
            def.objectType = AttributeObjectType::EnvironmentVariable;
        else
            return fail(QStringLiteral("unknown object type %1 in BA_DEF_").arg(k), first.line);
        next();
    }
    Token name, type;
    if (!expectString(name, "BA_DEF_") || !expectIdent(type, "BA_DEF_"))
        return false;
    def.name = name.text;
    const QString &ty = type.text;
    if (ty == QLatin1String("INT") || ty == QLatin1String("HEX") || ty == QLatin1String("FLOAT")) {
        def.valueType = ty == QLatin1String("INT")   ? AttributeValueType::Int
                        : ty == QLatin1String("HEX") ? AttributeValueType::Hex
                                                     : AttributeValueType::Float;
        if (peek().kind == Kind::Number) {
            if (!expectDouble(def.minimum, "BA_DEF_") || !expectDouble(def.maximum, "BA_DEF_"))
                return false;
        }
    } else if (ty == QLatin1String("STRING")) {
        def.valueType = AttributeValueType::String;
    } else if (ty == QLatin1String("ENUM")) {
        def.valueType = AttributeValueType::Enum;
        while (peek().kind == Kind::String) {
            def.enumValues.append(next().text);
            if (isPunct(peek(), ','))
                next();
        }
    } else {
        return fail(QStringLiteral("unknown attribute type %1").arg(ty), type.line);
    }
    network.attributeDefinitions.insert(def.name, def);
    return expectEnd("BA_DEF_");
}

bool Parser::parseAttributeValueToken(AttributeValue &value)
{
    const Token t = next();
    if (!m_error.isEmpty())
        return false;
    if (t.kind == Kind::String) {
        value.isText = true;
        value.text = t.text;
        return true;
    }
    if (t.kind == Kind::Number) {
        bool ok = false;
        value.number = t.text.toDouble(&ok);
        if (ok && std::isfinite(value.number))
            return true;
    }
    return fail(QStringLiteral("bad attribute value %1").arg(describe(t.text)), t.line);
}

bool Parser::parseAttributeDefault(Network &network)
{
    Token name;
    AttributeValue value;
    if (!expectString(name, "BA_DEF_DEF_") || !parseAttributeValueToken(value))
        return false;
    value.name = name.text;
    network.attributeDefaults.insert(value.name, value);
    return expectEnd("BA_DEF_DEF_");
}

bool Parser::parseAttributeValue(Network &network)
{
    Token name, object;
    if (!expectString(name, "BA_"))
        return false;
    AttributeValues *target = &network.attributeValues;
    AttributeValues ignored;
    const Token &t = peek();
    if (t.kind == Kind::Ident) {
        const QString k = t.text;
        next();
        quint64 id = 0;
        if (k == QLatin1String("BU_")) {
            if (!expectIdent(object, "BA_ BU_"))
                return false;
            Node *n = network.findNodeByName(object.text);
            target = n ? &n->attributeValues : &ignored;
        } else if (k == QLatin1String("BO_")) {
            if (!expectUnsigned(id, 0xFFFFFFFFu, "BA_ BO_"))
                return false;
            Message *m = network.findMsgByID(messageId(id));
            target = m ? &m->attributeValues : &ignored;
        } else if (k == QLatin1String("SG_")) {
            if (!expectUnsigned(id, 0xFFFFFFFFu, "BA_ SG_") || !expectIdent(object, "BA_ SG_"))
                return false;
            Signal *s = signalOf(network, id, object.text);
            target = s ? &s->attributeValues : &ignored;
        } else if (k == QLatin1String("EV_")) {
            if (!expectIdent(object, "BA_ EV_"))
                return false;
            target = &ignored;
        } else {
            return fail(QStringLiteral("unknown object type %1 in BA_").arg(k));
        }
    }
    AttributeValue value;
    if (!parseAttributeValueToken(value))
        return false;
    value.name = name.text;
    target->insert(value.name, value);
    return expectEnd("BA_");
}

bool Parser::parseValueDescriptions(Network &network)
{
    const Token t = next();
    if (t.kind == Kind::Ident) // an environment variable's values
        return parseValueDescriptionPairs(nullptr);
    if (t.kind != Kind::Number)
        return fail(QStringLiteral("unexpected %1 in VAL_").arg(describe(t.text)), t.line);
    bool ok = false;
    const quint64 id = t.text.toULongLong(&ok);
    Token name;
    if (!ok || id > 0xFFFFFFFFu)
        return fail(QStringLiteral("bad message identifier %1 in VAL_").arg(t.text), t.line);
    if (!expectIdent(name, "VAL_"))
        return false;
    ValueDescriptions values;
    if (!parseValueDescriptionPairs(&values))
        return false;
    if (Signal *s = signalOf(network, id, name.text))
        s->valueDescriptions = values;
    return true;
}

bool Parser::parseSignalValueType(Network &network)
{
    quint64 id = 0, type = 0;
    Token name;
    if (!expectUnsigned(id, 0xFFFFFFFFu, "SIG_VALTYPE_") || !expectIdent(name, "SIG_VALTYPE_"))
        return false;
    if (isPunct(peek(), ':'))
        next();
    const int line = m_line;
    if (!expectUnsigned(type, 2, "SIG_VALTYPE_"))
        return false;
    if (Signal *s = signalOf(network, id, name.text)) {
        if ((type == 1 && s->bitSize != 32) || (type == 2 && s->bitSize != 64))
            return fail(QStringLiteral("signal %1 has %2 bits, not those of its float type")
                            .arg(name.text).arg(s->bitSize),
                        line);
        s->extendedValueType = char(type);
    }
    return expectEnd("SIG_VALTYPE_");
}

bool Parser::parseExtendedMultiplexing(Network &network)
{
    Q_UNUSED(network)
    quint64 id = 0;
    Token name, switchName;
    if (!expectUnsigned(id, 0xFFFFFFFFu, "SG_MUL_VAL_") || !expectIdent(name, "SG_MUL_VAL_")
        || !expectIdent(switchName, "SG_MUL_VAL_"))
        return false;
    QVector<QPair<qint64, qint64>> ranges;
    for (;;) {
        Token low = next();
        if (!m_error.isEmpty())
            return false;
        if (isPunct(low, ';'))
            break;
        if (isPunct(low, ','))
            continue;
        if (low.kind != Kind::Number)
            return fail(QStringLiteral("expected a range in SG_MUL_VAL_, found %1").arg(describe(low.text)), low.line);
        // "1-3" reads as the numbers 1 and -3.
        Token high = next();
        if (isPunct(high, '-'))
            high = next();
        if (high.kind != Kind::Number)
            return fail(QStringLiteral("expected a range in SG_MUL_VAL_, found %1").arg(describe(high.text)), high.line);
        QString highText = high.text;
        if (highText.startsWith(QLatin1Char('-')))
            highText.remove(0, 1);
        bool ok1 = false, ok2 = false;
        const qint64 a = low.text.toLongLong(&ok1);
        const qint64 b = highText.toLongLong(&ok2);
        if (!ok1 || !ok2)
            return fail(QStringLiteral("bad range in SG_MUL_VAL_"), low.line);
        ranges.append(qMakePair(a, b));
    }
    m_extendedMux[messageId(id)][name.text] = qMakePair(switchName.text, ranges);
    return true;
}

void Parser::finish(Network &network)
{
    const auto dbName = network.attributeValues.constFind(QStringLiteral("DBName"));
    if (dbName != network.attributeValues.constEnd() && dbName->isText)
        network.name = dbName->text;

    for (auto mit = network.messages.begin(); mit != network.messages.end(); ++mit) {
        Message &message = mit.value();
        QString plainSwitch;
        for (const Signal &s : qAsConst(message.signalMap)) {
            if (s.isMultiplexorSwitch && !s.isMultiplexed) {
                plainSwitch = s.name;
                break;
            }
        }
        // Each signal's own switch and the values that select it.
        QHash<QString, QPair<QString, QVector<QPair<qint64, qint64>>>> parent;
        const auto extended = m_extendedMux.value(message.id);
        for (const Signal &s : qAsConst(message.signalMap)) {
            const auto ext = extended.constFind(s.name);
            if (ext != extended.constEnd())
                parent.insert(s.name, ext.value());
            else if (s.isMultiplexed && !plainSwitch.isEmpty() && plainSwitch != s.name)
                parent.insert(s.name, qMakePair(plainSwitch,
                                                QVector<QPair<qint64, qint64>>{
                                                    qMakePair(qint64(s.multiplexerSwitchValue),
                                                              qint64(s.multiplexerSwitchValue))}));
        }
        for (auto sit = message.signalMap.begin(); sit != message.signalMap.end(); ++sit) {
            Signal &s = sit.value();
            s.m_messageSize = int(message.size);
            s.m_muxConditions.clear();
            QString current = s.name;
            // Nesting deeper than a few levels only occurs in broken files,
            // and a switch that selects itself must not loop.
            for (int depth = 0; depth < 8; ++depth) {
                const auto p = parent.constFind(current);
                if (p == parent.constEnd())
                    break;
                const Signal *sw = message.findSignalByName(p->first);
                if (!sw || sw->name == s.name)
                    break;
                Signal::MuxCondition c;
                c.bigEndian = sw->byteOrder == '0';
                c.first = c.bigEndian ? BusBits::sawtoothToNetworkOrder(int(sw->startBit))
                                      : int(sw->startBit);
                c.length = int(sw->bitSize);
                c.ranges = p->second;
                s.m_muxConditions.append(c);
                current = sw->name;
            }
        }
    }
}

} // namespace DBC
} // namespace Vector
