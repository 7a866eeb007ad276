/*
 * Turns the text of a DBC file into a Network, one statement after another. parse() hands each
 * leading word to parseStatement(); a statement that fails becomes a warning and reading goes on
 * behind it. Signals are gathered apart and sorted into their message by keepSignals() before a
 * later statement may name them, which messageOf() and signalOf() then look up. Attribute values
 * wait in one list until finish() places them, applies long names and works out the multiplexer
 * conditions. These steps share pointers into the Network and indexes into m_kept and m_runs, so
 * their order matters.
 */
#include "dbcparser.h"

#include "bitfield.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Vector {
namespace DBC {

namespace {

// Vector's tools park signals that belong to no message in this pseudo
// message; it is not a frame on the bus.
const QString independentSignals = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");

// Drops bit 31, the mark of an extended message: 0x98FF1234 in the file gives 0x18FF1234. Bits 29
// and 30 stay, so that parseMessage() can refuse a number beyond 29 bits.
unsigned int messageId(quint64 fileId)
{
    return unsigned(fileId & 0x7FFFFFFFu);
}

// Bit 31 of a file's identifier marks an extended message; a number that
// needs 29 bits is one whatever the file says.
bool isExtendedId(quint64 fileId)
{
    // 0x7FF is the largest 11 bit identifier: 2047 without the mark is a standard one, 2048 an
    // extended one.
    return (fileId & 0x80000000u) || messageId(fileId) > 0x7FF;
}

// Must give the same key as keyOf() does for the message read from that number. Both rest on
// messageId() and isExtendedId(), so a statement finds its message even if one of the two numbers
// lacks bit 31 and needs more than 11 bits.
unsigned int messageKeyOf(quint64 fileId)
{
    return Network::messageKey(messageId(fileId), isExtendedId(fileId));
}

unsigned int keyOf(const Message &message)
{
    return Network::messageKey(message.id, message.extended);
}

// For error texts: at most 40 characters are quoted, so that a broken file does not put a whole
// run of text into one warning.
QString describe(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("end of file") : QStringLiteral("'%1'").arg(text.left(40));
}

} // namespace

// Returns false when no message was read and some statement failed; other failures end up as
// warnings. After false the network is half filled, as finish() has not run, and File::load()
// drops it.
bool Parser::parse(Network &network)
{
    for (;;) {
        // Taken before next() consumes the token. When the token was already peeked, m_pos may be
        // past its start, so the token's own position counts.
        m_statementPos = m_hasPeeked ? m_peeked.pos : m_pos;
        const Token t = next();
        if (t.kind == Kind::End)
            break;
        // Errors count for one statement at a time. Left standing, an earlier error would make the
        // next good statement fail in the test of m_error below.
        m_error.clear();
        const bool isSignal = is(t, "SG_");
        if (t.kind == Kind::Ident && !isSignal) {
            // The message's signals are all read: statements from here on
            // may name them.
            keepSignals();
            // From here an SG_ is refused as outside a message until parseMessage() sets m_message
            // again. parseSignal() relies on this: the signals of a message come in one run.
            m_message = nullptr;
        }
        if (isSignal && m_message == &m_leftOut) {
            // The message was left out, and with it its signals.
            recover(t);
            // No warning here: where one is due, it was given when the message itself was left
            // out.
            continue;
        }
        bool ok;
        // Some parse functions stop at a token they do not know and leave it unread, so the
        // recorded error is checked besides the result.
        if (t.kind == Kind::Ident)
            ok = parseStatement(t, network) && m_error.isEmpty();
        else
            ok = fail(t.kind == Kind::Invalid ? problemOf(t) : QStringLiteral("unexpected %1").arg(describeToken(t)),
                      t.line);
        if (ok)
            continue;
        if (m_error.isEmpty())
            fail(QStringLiteral("cannot read %1").arg(textOf(t)), t.line);
        // Kept apart from m_error, which the next statement clears. parse() needs the first cause
        // at the end, to return false for a text that holds no message.
        if (m_firstError.isEmpty())
            m_firstError = m_error;
        QString what = t.kind == Kind::Ident ? textOf(t) : QStringLiteral("text");
        if (is(t, "BO_")) {
            what += QStringLiteral(" and its signals");
            // The SG_ lines that follow belong to the message that failed. Without this each would
            // be reported once more as a signal outside a message.
            m_message = &m_leftOut;
        }
        warn(t.line, QStringLiteral("skipped %1: %2").arg(what, m_errorLine == t.line ? m_errorWhat : m_error));
        recover(t);
    }
    // The last message may be followed by nothing but the end of the file, and then no later word
    // has moved its signals into it.
    keepSignals();
    // A text without a single message that also breaks the grammar is no
    // database: the user learns why instead of getting an empty one.
    if (network.messages.isEmpty() && !m_firstError.isEmpty())
        return false;
    finish(network);
    return true;
}

// The keyword t is already consumed, so each function called here starts with the token behind it.
// False makes parse() warn and skip the statement.
bool Parser::parseStatement(const Token &t, Network &network)
{
    // The statements a file has most of first: signals, attribute values,
    // value descriptions, messages, comments.
    if (is(t, "SG_")) {
        if (!m_message)
            return fail(QStringLiteral("signal outside a message"), t.line);
        return parseSignal(m_message);
    }
    if (is(t, "BA_"))
        return parseAttributeValue(network);
    if (is(t, "VAL_"))
        return parseValueDescriptions(network);
    if (is(t, "BO_"))
        return parseMessage(network);
    if (is(t, "CM_"))
        return parseComment(network);
    if (is(t, "VERSION")) {
        Token v;
        if (!expectString(v, "VERSION"))
            return false;
        network.version = textOf(v);
        return true;
    }
    if (is(t, "NS_"))
        return parseNewSymbols(network);
    if (is(t, "BS_"))
        return parseBitTiming(network);
    if (is(t, "BU_"))
        return parseNodes(network);
    if (is(t, "VAL_TABLE_"))
        return parseValueTable(network);
    if (is(t, "BO_TX_BU_"))
        return parseTransmitters(network);
    if (is(t, "BA_DEF_"))
        return parseAttributeDefinition(network);
    if (is(t, "BA_DEF_DEF_"))
        return parseAttributeDefault(network);
    if (is(t, "SIG_VALTYPE_"))
        return parseSignalValueType(network);
    if (is(t, "SG_MUL_VAL_"))
        return parseExtendedMultiplexing(network);
    // Environment variables, signal types and groups, relation attributes:
    // not kept.
    if (isKeyword(t))
        return skipStatement(t);
    // Fails, unlike a known keyword that is not kept: skipping an unknown word is reported to the
    // user, skipping those keywords is not an error.
    return fail(QStringLiteral("unknown statement %1").arg(describe(textOf(t))), t.line);
}

bool Parser::parseNewSymbols(Network &network)
{
    if (!expectPunct(':', "NS_"))
        return false;
    // The symbol list ends where the bit timing, node list or first message
    // begins; none of those is itself a new symbol.
    for (;;) {
        const Token &t = peek();
        if (t.kind != Kind::Ident || is(t, "BS_") || is(t, "BU_") || is(t, "BO_"))
            break;
        network.newSymbols.append(textOf(next()));
    }
    // Any token but a word ends the list as well and is left for parse(). The statement fails only
    // if an error was recorded on the way.
    return m_error.isEmpty();
}

bool Parser::parseBitTiming(Network &network)
{
    if (!expectPunct(':', "BS_"))
        return false;
    // A bare "BS_:" is complete and leaves the network's bit timing as it is.
    if (peek().kind != Kind::Number)
        return m_error.isEmpty();
    quint64 baud = 0, btr1 = 0, btr2 = 0;
    if (!expectUnsigned(baud, 0xFFFFFFFFu, "BS_"))
        return false;
    // The two register values are optional as a pair: "BS_: 500" gives the baud rate 500 and
    // leaves both at 0, while one register value alone makes the statement fail.
    if (isPunct(peek(), ':')) {
        next();
        if (!expectUnsigned(btr1, 0xFFFFFFFFu, "BS_") || !expectPunct(',', "BS_")
            || !expectUnsigned(btr2, 0xFFFFFFFFu, "BS_"))
            return false;
    }
    // Stored after all numbers are read, so that a statement that breaks off changes nothing. The
    // limits given above make the conversions to unsigned lossless.
    network.bitTiming.baudrate = unsigned(baud);
    network.bitTiming.btr1 = unsigned(btr1);
    network.bitTiming.btr2 = unsigned(btr2);
    return true;
}

// The list has no closing mark. It ends at the first token that is a keyword or no word, which
// stays unread for the next statement.
bool Parser::parseNodes(Network &network)
{
    if (!expectPunct(':', "BU_"))
        return false;
    while (peek().kind == Kind::Ident && !isKeyword(peek())) {
        const Token t = next();
        // The format's placeholder for "no node"; kept, it would show up as a real one.
        if (is(t, "Vector__XXX"))
            continue;
        const QString name = textOf(t);
        // A name listed twice keeps its first node; inserting again would put an empty node in its
        // place.
        if (!network.nodes.contains(name)) {
            Node node;
            node.name = name;
            network.nodes.insert(name, node);
        }
    }
    return m_error.isEmpty();
}

// Reads pairs of a number and a text up to the ';' and makes a sorted table without repeated
// values. With a null target the pairs are read and dropped, so that the text position still ends
// up behind the statement. The context names the statement in warnings.
bool Parser::parseValueDescriptionPairs(ValueDescriptions *target, const char *context)
{
    int first = -1; // where the pairs begin in the text
    int end = -1; // and where the last ends
    // The quick reader takes the usual spelling. When it gives up, the loop below reads the list
    // from the start, so anything it left in m_pairs and in the two positions is reset first, and
    // the text position must be where it was.
    if (!readPlainPairs(first, end)) {
        m_pairs.clear();
        first = -1;
        end = -1;
        for (;;) {
            // Tested before each value, so that the keyword of the next statement is not consumed.
            // A list without its ';' is only warned about, and the pairs read so far are kept.
            if (atStatementEnd()) {
                warn(m_last.line, QStringLiteral("%1 has no closing ';'").arg(QLatin1String(context)));
                break;
            }
            const Token t = next();
            if (isPunct(t, ';'))
                break;
            if (t.kind != Kind::Number)
                return fail(QStringLiteral("expected a value or ';', found %1")
                                .arg(describeToken(t)),
                            t.line);
            qint64 key = 0;
            // A value that is no plain integer is rounded to the nearest one: 2.6 becomes 3. The
            // bound 9.2e18 lies just below the largest qint64, about 9.223e18, beyond which
            // llround() has no defined result.
            if (!toSigned(t, key)) {
                double d = 0;
                if (!toDouble(t, d) || !std::isfinite(d) || std::fabs(d) > 9.2e18)
                    return fail(QStringLiteral("bad value %1").arg(textOf(t).left(40)), t.line);
                key = qint64(std::llround(d));
            }
            Token text;
            if (!expectString(text, "value description"))
                return false;
            // The span runs from the first value to the end of the last text. Keyword, signal name
            // and ';' stay outside, as they differ between lists that are otherwise alike.
            if (first < 0)
                first = t.pos;
            end = m_pos;
            m_pairs.emplace_back(key, std::move(text));
        }
    }
    if (!target)
        return true;
    // The same list of values, written alike, gives the same table: files
    // repeat a value table for every signal that uses it.
    const std::string_view written(m_text.constData() + qMax(first, 0), size_t(qMax(end - first, 0)));
    // The key is the bytes as written, so the same values with other spacing get a table of their
    // own, which costs memory but changes no result. An empty list leaves both positions at -1,
    // which the qMax() calls turn into an empty key.
    if (const ValueDescriptions *known = m_valueTables.find(0, written.data(), int(written.size()))) {
        *target = *known;
        return true;
    }
    // In order of the values, the last of equal values winning, so that the
    // map is built in one pass from its smallest value to its largest.
    const auto before = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (m_pairs.size() <= 32) {
        // The few values of most lists: in place, without the buffer the
        // general sort takes.
        for (size_t i = 1; i < m_pairs.size(); ++i) {
            // Insertion sort, a pair held while larger ones move up: 3, 1, 2 becomes 1, 3, 2 and
            // then 1, 2, 3.
            const auto moved = m_pairs[i];
            size_t hole = i;
            // The comparison is strict, so equal values stay in the order read, as with the stable
            // sort below. The choice of the last of them depends on it.
            for (; hole > 0 && before(moved, m_pairs[hole - 1]); --hole)
                m_pairs[hole] = m_pairs[hole - 1];
            m_pairs[hole] = moved;
        }
    } else {
        std::stable_sort(m_pairs.begin(), m_pairs.end(), before);
    }
    ValueDescriptions values;
    values.m_entries.reserve(int(m_pairs.size()));
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        // With 0 "Off", 1 "On", 0 "Idle" the sorted pairs are 0 "Off", 0 "Idle", 1 "On". The first
        // is passed over because its successor has the same value, so 0 means "Idle".
        if (i + 1 < m_pairs.size() && m_pairs[i + 1].first == m_pairs[i].first)
            continue;
        values.m_entries.append(ValueDescriptions::Entry(m_pairs[i].first, interned(m_pairs[i].second)));
    }
    // Before the move below, which leaves values without its content.
    m_valueTables.insert(0, written.data(), int(written.size()), values);
    *target = std::move(values);
    return true;
}

bool Parser::parseValueTable(Network &network)
{
    Token name;
    if (!expectIdent(name, "VAL_TABLE_"))
        return false;
    ValueDescriptions table;
    if (!parseValueDescriptionPairs(&table, "VAL_TABLE_"))
        return false;
    // Reached once the whole list has been read, so a table that fails halfway is not entered.
    network.valueTables.insert(textOf(name), table);
    return true;
}

// Ends in one of three ways: the message is added and m_message points to it, it is left out with
// true and m_message set to m_leftOut, or it fails and parse() sets m_leftOut. In each case the
// SG_ lines that follow have a defined place.
bool Parser::parseMessage(Network &network)
{
    quint64 fileId = 0, size = 0;
    Token name, transmitter;
    if (!expectUnsigned(fileId, 0xFFFFFFFFu, "BO_"))
        return false;
    // The line of the identifier, taken now because m_last moves on with every token read below.
    const int line = m_last.line;
    if (!expectIdent(name, "BO_") || !expectPunct(':', "BO_")
        || !expectUnsigned(size, 0xFFFFFFFFu, "BO_ (message length in bytes)"))
        return false;
    // Some tools leave the transmitter out.
    if (peek().kind == Kind::Ident && !atStatementEnd())
        transmitter = next();

    Message message;
    message.id = messageId(fileId);
    message.extended = isExtendedId(fileId);
    message.name = textOf(name);
    message.size = unsigned(size);
    // The placeholder leaves the transmitter empty, so that no node of that name is taken for the
    // sender.
    if (!is(transmitter, "Vector__XXX"))
        message.transmitter = interned(transmitter);

    // A CAN identifier has at most 29 bits. The pseudo message usually has the number 3221225472,
    // which is 0xC0000000 and 0x40000000 without bit 31, so it ends up here and is left out
    // without a warning.
    if (message.id > 0x1FFFFFFF) {
        if (message.name == independentSignals) {
            m_message = &m_leftOut;
            return true;
        }
        return fail(QStringLiteral("message identifier %1 out of range").arg(fileId), line);
    }
    // 64 bytes is the most a CAN FD frame carries. Tested after the pseudo message, whose length
    // does not matter.
    if (size > 64)
        return fail(QStringLiteral("message %1 is %2 bytes long (at most 64)").arg(message.name).arg(size), line);
    const unsigned int key = keyOf(message);
    // The key joins identifier and kind of message; the name given to the table is empty because
    // this table needs no second part.
    if (Message *const *earlierIt = m_messagesById.find(key, "", 0)) {
        const Message *earlier = *earlierIt;
        // Comments and attributes name a message by its identifier, so only
        // one of the two can be meant; the first is kept.
        warn(line, QStringLiteral("message %1 has the identifier 0x%2 of message %3: left out with its signals")
                       .arg(message.name, QString::number(message.id, 16).toUpper(), earlier->name));
        m_message = &m_leftOut;
        return true;
    }
    // The pointer goes into the network's own container and is kept in m_messagesById, m_found,
    // m_gathering and m_runMessage. Until reading ends, the container must neither move its
    // messages nor be copied and then changed.
    m_message = &network.messages.insert(key, message).value();
    m_messagesById.insert(key, "", 0, m_message);
    return true;
}

// Reads one SG_ line and gathers the signal; keepSignals() puts it into the message later. A
// signal that is well formed but unusable is left out with a warning and true, so the message
// keeps its other signals. The message's size must be set already, as the signal is checked
// against it.
bool Parser::parseSignal(Message *message)
{
    Token name;
    Token t;
    if (readPlainSignalName(name)) {
        t = m_last; // the ':'
    } else {
        if (!expectIdent(name, "SG_"))
            return false;
        t = next();
    }
    const int line = name.line;
    Signal s;
    s.name = textOf(name);
    if (t.kind == Kind::Ident) {
        const QString m = textOf(t);
        if (m == QLatin1String("M")) {
            s.isMultiplexorSwitch = true;
        } else if (m == QLatin1String("m")) {
            // A bare "m" only occurs where the switch's "M" was meant.
            warn(t.line, QStringLiteral("signal %1 has the multiplexer indicator 'm': read as the switch 'M'")
                             .arg(s.name));
            s.isMultiplexorSwitch = true;
        } else if (m.size() >= 2 && m.at(0) == QLatin1Char('m')) {
            // An indicator such as "m3M" marks a signal that is both selected and a switch: the
            // trailing M sets the switch flag, and the 3 left over is the value that selects it.
            // "mM" has no number and fails.
            QString digits = m.mid(1);
            if (digits.endsWith(QLatin1Char('M'))) {
                s.isMultiplexorSwitch = true;
                digits.chop(1);
            }
            bool ok = false;
            s.multiplexerSwitchValue = digits.toUInt(&ok);
            if (!ok)
                return fail(QStringLiteral("bad multiplexer indicator '%1'").arg(m.left(40)), t.line);
            s.isMultiplexed = true;
        } else {
            return fail(QStringLiteral("bad multiplexer indicator '%1'").arg(m.left(40)), t.line);
        }
        t = next();
    }
    if (!isPunct(t, ':'))
        return fail(QStringLiteral("expected ':' after signal %1").arg(s.name), t.line);

    // Two ways to the same result: the quick readers take the usual spelling, the others any
    // spacing. Where the quick one gives up, the text position must be unchanged, since
    // readLayout() starts over and sets every field of the layout again.
    const bool plain = readPlainLayout(s);
    if (!plain && !readLayout(s))
        return false;
    Token unit;
    if (!plain || !readPlainUnitAndReceivers(unit)) {
        if (!expectString(unit, "SG_ (unit)"))
            return false;
        // Receivers: comma separated, though some tools separate them by
        // blanks; they end with the line.
        m_receivers.clear();
        // SG_ has no closing mark. Without the test for a new line, the first word of the next
        // line would be taken for a receiver.
        while (peek().kind == Kind::Ident && !peek().lineStart && !isKeyword(peek())) {
            const Token r = next();
            if (!is(r, "Vector__XXX"))
                m_receivers.push_back(r);
            if (isPunct(peek(), ',')) {
                next();
                if (peek().kind != Kind::Ident)
                    return fail(QStringLiteral("expected a receiver after ','"), peek().line);
            }
        }
    }
    // Both ways above have to leave this signal's receivers in m_receivers, which is compared
    // further down.
    s.unit = interned(unit);

    // Decoding never reads past the payload or more than 64 bits, so such a
    // signal has no value to show.
    if (s.bitSize == 0 || s.bitSize > 64) {
        warn(line, QStringLiteral("signal %1 of message %2 is %3 bits wide (1 to 64 allowed): left out")
                       .arg(s.name, message->name).arg(s.bitSize));
        return true;
    }
    // The size is the one BO_ gave. A 16 bit little-endian signal from bit 56 needs bits 56 to 71
    // and so does not fit into 8 bytes, whose last bit is 63.
    if (!s.fitsIn(int(message->size))) {
        warn(line, QStringLiteral("signal %1 lies outside message %2 of %3 bytes: left out")
                       .arg(s.name, message->name).arg(message->size));
        return true;
    }
    const unsigned int messageKey = keyOf(*message);
    // The first usable signal opens the run of its message. A message whose signals were all left
    // out therefore has no run, which signalOf() allows for.
    if (message != m_gathering) {
        keepSignals();
        // Only the SG_ lines right after a message's BO_ add to it, so its
        // run is new here.
        if (m_runOfMessage.findOrInsert(messageKey, "", 0, int(m_runs.size())))
            return fail(QStringLiteral("signal %1 apart from the other signals of message %2")
                            .arg(s.name, message->name),
                        line);
        // A run is the range of the message's signals in m_kept, from begin up to but without end.
        // It starts empty and grows below. Indexes are used because the vectors move their
        // elements as they grow.
        m_runs.push_back(Run{int(m_kept.size()), int(m_kept.size())});
        m_gathering = message;
        m_gatheringRun = int(m_runs.size()) - 1;
    }
    // The index stored is the one push_back() gives the signal below, so nothing may be added to
    // m_kept in between. A second signal of the same name is turned away here, before any of the
    // lists has changed; the first one stays.
    if (m_signals.findOrInsert(messageKey, bytesOf(name), name.size, int(m_kept.size()))) {
        warn(line, QStringLiteral("message %1 has a second signal %2: left out").arg(message->name, s.name));
        return true;
    }
    // Receivers as the signal before named them share their list.
    const auto sameName = [this](const Token &a, const Token &b) {
        return a.size == b.size && std::memcmp(bytesOf(a), bytesOf(b), size_t(a.size)) == 0;
    };
    // Compared as bytes in the text, without making strings. When the names match, the signal
    // takes the list made before, and Qt's implicit sharing spares a copy.
    if (!std::equal(m_receivers.begin(), m_receivers.end(), m_lastReceiverNames.begin(), m_lastReceiverNames.end(),
                    sameName)) {
        QStringList receivers;
        receivers.reserve(int(m_receivers.size()));
        for (const Token &r : m_receivers)
            receivers.append(interned(r));
        m_lastReceivers = receivers;
        // After the swap m_receivers holds the older names; they are of no use and are replaced
        // when the next signal is read.
        m_lastReceiverNames.swap(m_receivers);
    }
    s.receivers = m_lastReceivers;
    // m_kept and m_gathered grow together: gathered signal i is the one at begin + i in m_kept.
    // The slot is -1 until keepSignals() has sorted the signals.
    m_kept.push_back({messageKey, name, -1});
    m_runs[size_t(m_gatheringRun)].end = int(m_kept.size());
    m_gathered.push_back(std::move(s));
    return true;
}

// The gathered signals to their message, ordered by name. Names are
// compared by their bytes: UTF-8 orders as the UTF-16 of QString's
// comparison does for the characters a name may hold, which are all of one
// UTF-16 unit.
void Parser::keepSignals()
{
    // Makes repeated calls harmless: parse() calls this before every statement other than SG_,
    // mostly with nothing gathered.
    if (!m_gathering)
        return;
    const int begin = m_runs[size_t(m_gatheringRun)].begin;
    const int count = int(m_gathered.size());
    m_order.resize(size_t(count));
    // Positions are sorted instead of the signals, which are large. With C, A, B read into a run
    // that begins at 40, the order becomes 1, 2, 0, and the entries 41, 42 and 40 of m_kept get
    // the slots 0, 1 and 2.
    for (int i = 0; i < count; ++i)
        m_order[size_t(i)] = i;
    const auto before = [this, begin](int a, int b) {
        const Token &x = m_kept[size_t(begin + a)].name;
        const Token &y = m_kept[size_t(begin + b)].name;
        const int c = std::memcmp(bytesOf(x), bytesOf(y), size_t(qMin(x.size, y.size)));
        // Where one name begins the other, the shorter comes first, as with QString: "Speed"
        // before "SpeedMax".
        return c < 0 || (c == 0 && x.size < y.size);
    };
    if (!std::is_sorted(m_order.begin(), m_order.end(), before))
        std::sort(m_order.begin(), m_order.end(), before);
    QVector<SignalMap::Entry> &entries = m_gathering->signalMap.m_entries;
    entries.reserve(count);
    for (int slot = 0; slot < count; ++slot) {
        const int i = m_order[size_t(slot)];
        // Leads from the reading order to the sorted place. signalOf() needs it to reach the
        // signal in the map.
        m_kept[size_t(begin + i)].slot = slot;
        Signal &s = m_gathered[size_t(i)];
        // Appended straight to the map's entries, past its own insertion, so the order made above
        // is what lookups by name rest on. Names cannot repeat, as parseSignal() has turned away
        // doubles.
        entries.append(SignalMap::Entry(s.name, std::move(s)));
    }
    m_gathered.clear();
    m_gathering = nullptr;
    m_gatheringRun = -1;
}

// "55|13@0- (0.1,-40) [-40|400]" in any way the tokens allow.
bool Parser::readLayout(Signal &s)
{
    // The wide limits are on purpose: a number such as 100 for the length is read here and then
    // reported by parseSignal() as a width that is not allowed, which tells the user more than a
    // syntax error.
    quint64 startBit = 0, bitSize = 0, order = 0;
    if (!expectUnsigned(startBit, 0xFFFFu, "SG_ (start bit)") || !expectPunct('|', "SG_")
        || !expectUnsigned(bitSize, 0xFFFFu, "SG_ (length)") || !expectPunct('@', "SG_")
        || !expectUnsigned(order, 1, "SG_ (byte order)"))
        return false;
    const Token t = next();
    if (isPunct(t, '+') || isPunct(t, '-'))
        s.valueType = *bytesOf(t);
    else
        return fail(QStringLiteral("expected '+' or '-' in SG_, found %1").arg(describeToken(t)), t.line);
    s.startBit = unsigned(startBit);
    s.bitSize = unsigned(bitSize);
    // '1' is little-endian, '0' big-endian. finish() tests for '0' when it converts the start bit
    // of a switch.
    s.byteOrder = order ? '1' : '0';
    return expectPunct('(', "SG_") && expectDouble(s.factor, "SG_ (factor)") && expectPunct(',', "SG_")
           && expectDouble(s.offset, "SG_ (offset)") && expectPunct(')', "SG_") && expectPunct('[', "SG_")
           && expectDouble(s.minimum, "SG_ (minimum)", true) && expectPunct('|', "SG_")
           && expectDouble(s.maximum, "SG_ (maximum)", true) && expectPunct(']', "SG_");
}

// Reads the further nodes that send a message. Commas are passed over wherever they stand, so a
// list separated by blanks reads the same.
bool Parser::parseTransmitters(Network &network)
{
    quint64 fileId = 0;
    if (!expectUnsigned(fileId, 0xFFFFFFFFu, "BO_TX_BU_") || !expectPunct(':', "BO_TX_BU_"))
        return false;
    QStringList nodes;
    for (;;) {
        if (atStatementEnd()) {
            warn(m_last.line, QStringLiteral("BO_TX_BU_ has no closing ';'"));
            break;
        }
        const Token t = next();
        if (isPunct(t, ';'))
            break;
        if (isPunct(t, ','))
            continue;
        if (t.kind != Kind::Ident)
            return fail(QStringLiteral("expected a node in BO_TX_BU_, found %1").arg(describeToken(t)), t.line);
        const QString node = textOf(t);
        if (!nodes.contains(node))
            nodes.append(node);
    }
    // Replaces the message's list as a whole. For an unknown identifier the list is dropped
    // without an error.
    if (Message *m = messageOf(network, fileId))
        m->transmitters = nodes;
    return true;
}

// Statements about one message's signals mostly follow one another.
Message *Parser::messageOf(Network &network, quint64 fileId)
{
    // The messages read so far are in m_messagesById, which parseMessage
    // fills as it adds them to the network.
    Q_UNUSED(network)
    const unsigned int key = messageKeyOf(fileId);
    // m_found is the answer to the last call. After an unknown identifier it is null, so the next
    // call searches again and finds a message added since.
    if (!m_found || keyOf(*m_found) != key) {
        Message *const *known = m_messagesById.find(key, "", 0);
        m_found = known ? *known : nullptr;
    }
    return m_found;
}

// Finds a signal of a message, or gives null if either is unknown. Works only after keepSignals(),
// which sets the slots; parse() sees to that. The pointer holds as long as the entries of the
// message's map are not added to, sorted or copied.
Signal *Parser::signalOf(Network &network, quint64 fileId, const Token &name)
{
    Message *m = messageOf(network, fileId);
    if (!m)
        return nullptr;
    const unsigned int messageKey = keyOf(*m);
    // Another message than last time: its run is looked up once and the search begins at its first
    // signal. The run cannot appear later, since no SG_ is accepted for a message once another
    // statement has followed it.
    if (m != m_runMessage) {
        m_runMessage = m;
        const int *run = m_runOfMessage.find(messageKey, "", 0);
        m_searchedRun = run ? *run : -1;
        m_searchFrom = run ? m_runs[size_t(*run)].begin : 0;
    }
    // A message without a run has no signals.
    if (m_searchedRun < 0)
        return nullptr;
    // Files mostly name signals in the order of their SG_ lines, so the one after the last found
    // is tried first. With a run from 10 to 13, finding 10 makes 11 the next guess, and only a
    // wrong guess or the end of the run costs a search in m_signals.
    int i = m_searchFrom;
    if (i >= m_runs[size_t(m_searchedRun)].end || m_kept[size_t(i)].name.size != name.size
        || std::memcmp(bytesOf(m_kept[size_t(i)].name), bytesOf(name), size_t(name.size)) != 0) {
        const int *known = m_signals.find(messageKey, bytesOf(name), name.size);
        if (!known)
            return nullptr;
        i = *known;
    }
    m_searchFrom = i + 1;
    return &m->signalMap.m_entries[m_kept[size_t(i)].slot].second;
}

// The reference is to m_lookup and holds until the next call, so the result is for immediate use
// in a search and not to be kept.
const QString &Parser::lookupName(const Token &t)
{
    const char *bytes = bytesOf(t);
    for (int i = 0; i < t.size; ++i) {
        // Bytes from 0x80 on are parts of longer UTF-8 characters and cannot be widened one by
        // one, so such a name takes the slower conversion.
        if (uchar(bytes[i]) >= 0x80) {
            m_lookup = textOf(t);
            return m_lookup;
        }
    }
    // Widened into the same buffer each time, which then needs no new memory.
    m_lookup.resize(t.size);
    QChar *units = m_lookup.data();
    for (int i = 0; i < t.size; ++i)
        units[i] = QLatin1Char(bytes[i]);
    return m_lookup;
}

// Puts a comment on the network, a node, a message or a signal. A comment for an object that does
// not exist is read to its end and dropped, so the statement is no error.
bool Parser::parseComment(Network &network)
{
    Token t = next();
    Token text, name;
    quint64 id = 0;
    // A text straight after CM_ belongs to the network itself.
    if (t.kind == Kind::String) {
        network.comment = textOf(t);
    } else if (is(t, "BU_")) {
        if (!expectIdent(name, "CM_ BU_") || !expectString(text, "CM_ BU_"))
            return false;
        if (Node *n = network.findNodeByName(lookupName(name)))
            n->comment = textOf(text);
    } else if (is(t, "BO_")) {
        if (!expectUnsigned(id, 0xFFFFFFFFu, "CM_ BO_") || !expectString(text, "CM_ BO_"))
            return false;
        if (Message *m = messageOf(network, id))
            m->comment = textOf(text);
    } else if (is(t, "SG_")) {
        if (!expectUnsigned(id, 0xFFFFFFFFu, "CM_ SG_") || !expectIdent(name, "CM_ SG_")
            || !expectString(text, "CM_ SG_"))
            return false;
        if (Signal *s = signalOf(network, id, name))
            s->comment = textOf(text);
    } else if (is(t, "EV_")) {
        // Environment variables are not kept, but their comments are still read as statements, so
        // that the ';' is found behind the text.
        if (!expectIdent(name, "CM_ EV_") || !expectString(text, "CM_ EV_"))
            return false;
    } else {
        return fail(QStringLiteral("unexpected %1 in CM_").arg(describeToken(t)), t.line);
    }
    return expectEnd("CM_");
}

bool Parser::parseAttributeDefinition(Network &network)
{
    AttributeDefinition def;
    // A reference to the token peeked, so it is used up before next() moves on. Without an object
    // word the definition keeps its default object type.
    const Token &first = peek();
    if (first.kind == Kind::Ident) {
        if (is(first, "BU_"))
            def.objectType = AttributeObjectType::Node;
        else if (is(first, "BO_"))
            def.objectType = AttributeObjectType::Message;
        else if (is(first, "SG_"))
            def.objectType = AttributeObjectType::Signal;
        else if (is(first, "EV_"))
            def.objectType = AttributeObjectType::EnvironmentVariable;
        else
            return fail(QStringLiteral("unknown object type %1 in BA_DEF_").arg(textOf(first)), first.line);
        next();
    }
    Token name, type;
    if (!expectString(name, "BA_DEF_") || !expectIdent(type, "BA_DEF_"))
        return false;
    def.name = textOf(name);
    if (is(type, "INT") || is(type, "HEX") || is(type, "FLOAT")) {
        def.valueType = is(type, "INT")   ? AttributeValueType::Int
                        : is(type, "HEX") ? AttributeValueType::Hex
                                          : AttributeValueType::Float;
        // The range may be left out, and then both limits keep their defaults; one limit alone is
        // an error.
        if (peek().kind == Kind::Number) {
            if (!expectDouble(def.minimum, "BA_DEF_") || !expectDouble(def.maximum, "BA_DEF_"))
                return false;
        }
    } else if (is(type, "STRING")) {
        def.valueType = AttributeValueType::String;
    } else if (is(type, "ENUM")) {
        def.valueType = AttributeValueType::Enum;
        // The place in the list is the number a value refers to: the first text stands for 0, the
        // second for 1. Commas are optional and texts may not be dropped, or the numbers would
        // shift.
        while (peek().kind == Kind::String) {
            def.enumValues.append(interned(next()));
            if (isPunct(peek(), ','))
                next();
        }
    } else {
        // Other tools write types of their own ("BOOL False True", "ENU"):
        // their listed words stand for the values 0, 1, ... as an enum's do.
        def.valueType = AttributeValueType::Enum;
        while (!atStatementEnd() && !isPunct(peek(), ';')) {
            const Token v = next();
            if (v.kind == Kind::String || v.kind == Kind::Ident || v.kind == Kind::Number)
                def.enumValues.append(textOf(v));
            else if (!isPunct(v, ','))
                return fail(QStringLiteral("unexpected %1 in BA_DEF_").arg(describeToken(v)), v.line);
        }
        warn(type.line, QStringLiteral("attribute %1 has the type %2, read as an enumeration")
                            .arg(def.name, textOf(type).left(40)));
    }
    // Entered before the end is checked, so the definition stays even if expectEnd() fails.
    network.attributeDefinitions.insert(def.name, def);
    return expectEnd("BA_DEF_");
}

// Fills in either the text or the number; the name is up to the caller. Numbers that are not
// finite are refused.
bool Parser::parseAttributeValueToken(AttributeValue &value)
{
    const Token t = next();
    // Names stand for themselves where a type of another tool has them
    // ("True").
    if (t.kind == Kind::String || t.kind == Kind::Ident) {
        value.isText = true;
        value.text = interned(t);
        return true;
    }
    if (t.kind == Kind::Number) {
        if (toDouble(t, value.number) && std::isfinite(value.number))
            return true;
    }
    return fail(QStringLiteral("bad attribute value %1").arg(describeToken(t)), t.line);
}

bool Parser::parseAttributeDefault(Network &network)
{
    Token name;
    AttributeValue value;
    if (!expectString(name, "BA_DEF_DEF_") || !parseAttributeValueToken(value))
        return false;
    value.name = interned(name);
    // Defaults take the same way as the values of objects and so cannot be looked up before
    // finish().
    append(&network.attributeDefaults, std::move(value));
    return expectEnd("BA_DEF_DEF_");
}

bool Parser::parseAttributeValue(Network &network)
{
    // The quick reader deals with the whole statement or with none of it: after false the same
    // statement is read again from its name.
    if (readPlainAttributeValue(network))
        return true;
    Token name, object;
    if (!expectString(name, "BA_"))
        return false;
    // Without an object word the value belongs to the network. With one, target is replaced below,
    // by null if the object is unknown; the value is then still read, so that the statement ends
    // properly, and append() drops it.
    AttributeValues *target = &network.attributeValues; // null: an object not kept
    const Token &t = peek();
    if (t.kind == Kind::Ident) {
        const Token k = next();
        quint64 id = 0;
        if (is(k, "BU_")) {
            if (!expectIdent(object, "BA_ BU_"))
                return false;
            Node *n = network.findNodeByName(lookupName(object));
            target = n ? &n->attributeValues : nullptr;
        } else if (is(k, "BO_")) {
            if (!expectUnsigned(id, 0xFFFFFFFFu, "BA_ BO_"))
                return false;
            Message *m = messageOf(network, id);
            target = m ? &m->attributeValues : nullptr;
        } else if (is(k, "SG_")) {
            if (!expectUnsigned(id, 0xFFFFFFFFu, "BA_ SG_") || !expectIdent(object, "BA_ SG_"))
                return false;
            Signal *s = signalOf(network, id, object);
            target = s ? &s->attributeValues : nullptr;
        } else if (is(k, "EV_")) {
            if (!expectIdent(object, "BA_ EV_"))
                return false;
            target = nullptr;
        } else {
            return fail(QStringLiteral("unknown object type %1 in BA_").arg(textOf(k)));
        }
    }
    AttributeValue value;
    if (!parseAttributeValueToken(value))
        return false;
    value.name = interned(name);
    append(target, std::move(value));
    return expectEnd("BA_");
}

bool Parser::parseValueDescriptions(Network &network)
{
    const Token t = next();
    // A signal's list begins with the message's number, an environment variable's with a name. The
    // latter is read with a null target and dropped.
    if (t.kind == Kind::Ident) // an environment variable's values
        return parseValueDescriptionPairs(nullptr, "VAL_");
    if (t.kind != Kind::Number)
        return fail(QStringLiteral("unexpected %1 in VAL_").arg(describeToken(t)), t.line);
    quint64 id = 0;
    const bool ok = toUnsigned(t, id);
    Token name;
    if (!ok || id > 0xFFFFFFFFu)
        return fail(QStringLiteral("bad message identifier %1 in VAL_").arg(textOf(t).left(40)), t.line);
    if (!expectIdent(name, "VAL_"))
        return false;
    ValueDescriptions values;
    if (!parseValueDescriptionPairs(&values, "VAL_"))
        return false;
    // Looked up after the list is read, so an unknown signal costs its table but causes no error.
    if (Signal *s = signalOf(network, id, name))
        s->valueDescriptions = std::move(values);
    return true;
}

// Marks a signal's raw bits as a floating point number: 1 for 32 bits, 2 for 64, 0 for an integer.
bool Parser::parseSignalValueType(Network &network)
{
    quint64 id = 0, type = 0;
    Token name;
    if (!expectUnsigned(id, 0xFFFFFFFFu, "SIG_VALTYPE_") || !expectIdent(name, "SIG_VALTYPE_"))
        return false;
    if (isPunct(peek(), ':'))
        next();
    const int line = m_last.line;
    if (!expectUnsigned(type, 2, "SIG_VALTYPE_"))
        return false;
    if (Signal *s = signalOf(network, id, name)) {
        // Bits of any other width cannot be read as that type. The signal then stays an integer,
        // and parse() warns.
        if ((type == 1 && s->bitSize != 32) || (type == 2 && s->bitSize != 64))
            return fail(QStringLiteral("signal %1 has %2 bits, not those of its float type")
                            .arg(textOf(name)).arg(s->bitSize),
                        line);
        // Stored as the number 0, 1 or 2, not as the digit character, unlike byteOrder.
        s->extendedValueType = char(type);
    }
    return expectEnd("SIG_VALTYPE_");
}

// Reads which switch selects a signal and for which ranges of its value. Nothing is looked up
// here: the result waits in m_extendedMux until finish() visits the messages, so the network is
// not needed.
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
        if (atStatementEnd()) {
            warn(m_last.line, QStringLiteral("SG_MUL_VAL_ has no closing ';'"));
            break;
        }
        Token low = next();
        if (isPunct(low, ';'))
            break;
        if (isPunct(low, ','))
            continue;
        if (low.kind != Kind::Number)
            return fail(QStringLiteral("expected a range in SG_MUL_VAL_, found %1").arg(describeToken(low)), low.line);
        // "1-3" reads as the numbers 1 and -3.
        Token high = next();
        // With "1 - 3" the minus is a token of its own and is passed over; with "1-3" it is part
        // of the second number and is cut off below. Both give the range 1 to 3.
        if (isPunct(high, '-'))
            high = next();
        if (high.kind != Kind::Number)
            return fail(QStringLiteral("expected a range in SG_MUL_VAL_, found %1").arg(describeToken(high)), high.line);
        QString highText = textOf(high);
        if (highText.startsWith(QLatin1Char('-')))
            highText.remove(0, 1);
        bool ok2 = false;
        qint64 a = 0;
        const bool ok1 = toSigned(low, a);
        const qint64 b = highText.toLongLong(&ok2);
        if (!ok1 || !ok2)
            return fail(QStringLiteral("bad range in SG_MUL_VAL_"), low.line);
        ranges.append(qMakePair(a, b));
    }
    // Kept under the same key finish() computes with keyOf(). A second statement for the same
    // signal replaces the first.
    m_extendedMux[messageKeyOf(id)][textOf(name)] = qMakePair(textOf(switchName), ranges);
    return true;
}

// Notes a value for an object without giving it a place yet. Until placeAttributeValues() runs,
// m_first is not a position in a store but the object's number in m_valueTargets, and m_count the
// values noted, so nothing may look up attributes meanwhile.
void Parser::append(AttributeValues *values, AttributeValue &&value)
{
    if (!values)
        return;
    // The parser alone gives objects values while it reads, and no object
    // has a store before the end: a count of 0 is an object not met yet.
    if (values->m_count == 0) {
        values->m_first = int(m_valueTargets.size());
        // The address must stay valid until finish(). It does for signals because keepSignals()
        // has put them into their final slots before a statement can give them values.
        m_valueTargets.push_back(values);
    }
    ++values->m_count;
    m_pendingValues.push_back(PendingValue{values->m_first, std::move(value)});
}

// Puts the values of all objects into one shared array, each object's in one piece, and gives
// every object its part of it.
void Parser::placeAttributeValues()
{
    // Without values there is no object to hold the store, and nobody would delete it.
    if (m_pendingValues.empty())
        return;
    auto *store = new AttributeValues::Store;
    // One reference for each object that gets the store in the loop below. The two numbers must
    // match, or the store would be deleted while in use or not at all.
    store->ref.storeRelaxed(int(m_valueTargets.size()));
    store->values.resize(m_pendingValues.size());
    // Each object's values follow those of the objects met before it, in
    // the order read.
    std::vector<int> next(m_valueTargets.size());
    int first = 0;
    // Turns the counts into starting places. With counts of 2 and 1 they are 0 and 2, and values
    // read for the first, second and first object go to 0, 2 and 1.
    for (size_t t = 0; t < m_valueTargets.size(); ++t) {
        next[t] = first;
        first += m_valueTargets[t]->m_count;
    }
    for (PendingValue &pending : m_pendingValues)
        store->values[size_t(next[size_t(pending.target)]++)] = std::move(pending.value);
    m_pendingValues.clear();
    first = 0;
    for (AttributeValues *values : m_valueTargets) {
        const int count = values->m_count;
        values->m_store = store;
        values->m_first = first;
        // order() may return fewer than it was given. The next object still starts after the full
        // count: of 3 values with one name twice, 2 stay, and the third place goes unused.
        values->m_count = order(store->values.data() + first, count);
        first += count;
    }
    m_valueTargets.clear();
}

// Sorts one object's values by name and drops all but the last of equal names, which the binary
// search in AttributeValues::constFind() needs. Returns how many are left at the front.
int Parser::order(AttributeValue *values, int count)
{
    if (count < 2)
        return count;
    AttributeValue *const end = values + count;
    const auto before = [](const AttributeValue &a, const AttributeValue &b) { return a.name < b.name; };
    if (count <= 16) {
        // An object's few values: sorted in place, equal names in the order
        // read.
        for (AttributeValue *it = values + 1; it != end; ++it) {
            // Already in place, the usual case in a sorted file: no value is moved.
            if (!before(*it, *(it - 1)))
                continue;
            AttributeValue moved = std::move(*it);
            AttributeValue *hole = it;
            for (; hole != values && before(moved, *(hole - 1)); --hole)
                *hole = std::move(*(hole - 1));
            *hole = std::move(moved);
        }
    } else {
        std::stable_sort(values, end, before);
    }
    // A value set again replaces the one before: of equal names the last
    // read stays.
    AttributeValue *kept = values;
    for (AttributeValue *it = values; it != end; ++it) {
        // After sorting, a name that is not less than its successor's is equal to it. Period read
        // as 10 and then as 20 leaves 20.
        if (it + 1 != end && !(it->name < (it + 1)->name))
            continue;
        // Until the first name is dropped, both point to the same value, which must not be moved
        // onto itself.
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    return int(kept - values);
}

// Completes the network once all statements are read. The attributes come first, since the
// database name and the long names are taken from them.
void Parser::finish(Network &network)
{
    // Attribute values are looked up from here on.
    placeAttributeValues();

    const auto dbName = network.attributeValues.constFind(QStringLiteral("DBName"));
    // Without this attribute the name stays empty, and File::load() uses the file's name.
    if (dbName != network.attributeValues.constEnd() && dbName->isText)
        network.name = dbName->text;

    // Names are cut to 32 characters in the statements; the whole name, when
    // longer, is an attribute. Statements name objects by the short name, so
    // the long one replaces it only now.
    const QString longMessage = QStringLiteral("SystemMessageLongSymbol");
    const QString longSignal = QStringLiteral("SystemSignalLongSymbol");
    // Asked once for the whole file, so that files without long names are spared a search in every
    // message and signal. A false answer must be certain, as the search is then left out.
    const bool longMessages = mayHaveValueNamed("SystemMessageLongSymbol");
    const bool longSignals = mayHaveValueNamed("SystemSignalLongSymbol");
    for (auto mit = network.messages.begin(); mit != network.messages.end(); ++mit) {
        Message &message = mit.value();
        const auto name = longMessages ? message.attributeValues.constFind(longMessage)
                                       : message.attributeValues.constEnd();
        // The messages are ordered by their key and not by name, so a new name needs no sorting.
        if (name != message.attributeValues.constEnd() && name->isText && !name->text.isEmpty())
            message.name = name->text;
        if (!longSignals)
            continue;
        QVector<SignalMap::Entry> &entries = message.signalMap.m_entries;
        std::vector<std::pair<int, QString>> renamed; // in the order of the short names
        for (int i = 0; i < entries.size(); ++i) {
            const Signal &s = entries.at(i).second;
            const auto full = s.attributeValues.constFind(longSignal);
            // A long name that some signal of the message already bears is not taken, as two
            // signals would then share a name.
            if (full != s.attributeValues.constEnd() && full->isText && !full->text.isEmpty()
                && full->text != s.name && !message.signalMap.contains(full->text))
                renamed.emplace_back(i, full->text);
        }
        if (renamed.empty())
            continue;
        // One after the other in the order of their short names, each
        // keeping its short name where another signal has the long one by
        // then; ordered again once all are renamed.
        QSet<QString> names;
        names.reserve(entries.size());
        for (const SignalMap::Entry &entry : qAsConst(entries))
            names.insert(entry.first);
        for (const auto &rename : renamed) {
            SignalMap::Entry &entry = entries[rename.first];
            // The signal's own name is taken out first and the one it ends up with put back. If
            // two signals have the long name "AxleTorque", the first takes it and the second finds
            // it in use and keeps its short name.
            names.remove(entry.first);
            if (!names.contains(rename.second)) {
                entry.first = rename.second;
                entry.second.name = rename.second;
            }
            names.insert(entry.first);
        }
        // The map is searched by name and needs its entries in order. This makes the slots in
        // m_kept wrong, so signalOf() must not be called any more.
        std::sort(entries.begin(), entries.end(),
                  [](const SignalMap::Entry &a, const SignalMap::Entry &b) { return a.first < b.first; });
    }

    for (auto mit = network.messages.begin(); mit != network.messages.end(); ++mit) {
        Message &message = mit.value();
        QString plainSwitch;
        bool multiplexed = false;
        for (const Signal &s : qAsConst(message.signalMap)) {
            // The switch for signals with a plain "m" value is one that is not itself selected by
            // another. If there are several, the first by name is taken.
            if (s.isMultiplexorSwitch && !s.isMultiplexed && plainSwitch.isEmpty())
                plainSwitch = s.name;
            multiplexed = multiplexed || s.isMultiplexed;
        }
        const auto extended = m_extendedMux.value(keyOf(message));
        if (!multiplexed && extended.isEmpty()) {
            // No switch selects any of its signals.
            for (Signal &s : message.signalMap) {
                s.m_messageSize = int(message.size);
                s.m_muxConditions.clear();
            }
            continue;
        }
        // Each signal's own switch and the values that select it.
        QHash<QString, QPair<QString, QVector<QPair<qint64, qint64>>>> parent;
        // A range from SG_MUL_VAL_ goes before the "m" value of the SG_ line. An "m5" alone
        // becomes the range 5 to 5 of the plain switch; without such a switch the signal gets no
        // condition.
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
        // Follows each signal from switch to switch up to the outermost and notes one condition
        // per level, the nearest first. If C is selected by B with 2 and B by A with 1, C gets the
        // conditions 2 on B and 1 on A.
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
                // Ends the chain at a switch the message does not have, or where it comes back to
                // the signal it started from. A circle among other switches is ended by the depth
                // limit.
                if (!sw || sw->name == s.name)
                    break;
                Signal::MuxCondition c;
                c.bigEndian = sw->byteOrder == '0';
                // A big-endian start bit is given in the file's numbering and converted here, so
                // first counts bits differently depending on bigEndian and must be read together
                // with it.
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
