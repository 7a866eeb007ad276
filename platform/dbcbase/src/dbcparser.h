#pragma once

#include "Vector/DBC.h"
#include "bytestable.h"

#include <QHash>

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Vector {
namespace DBC {

// Where the ASCII name part (letters, digits, '_') that begins at pos ends.
int namePartEnd(const char *d, int pos, int len);
// Where the first quote, backslash or line end from pos on stands; len when
// there is none.
int textPartEnd(const char *d, int pos, int len);

// A decimal of at most 15 digits, given as its digits and how many of them
// follow the point: both the digits as a whole number and the power of ten
// are exact doubles, so their quotient is the correctly rounded value, as
// the general conversion gives it.
inline double shortDecimal(quint64 digits, int decimals, bool negative)
{
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double magnitude = double(digits) / powersOfTen[decimals];
    return negative ? -magnitude : magnitude;
}

// Reads the text of a DBC file into a network. Tokens are read one by one
// from the file's UTF-8 bytes where they stand; only what the model keeps
// (names, texts) becomes a QString;
// statements that the model does not keep (environment variables, signal
// types and groups, relation attributes, ...) are skipped up to their ';'.
//
// Files from the field carry slips that other tools read past, so a
// statement that cannot be read is skipped to its ';' (or to the next line
// that starts a statement) with a warning, and the rest of the file loads.
// What would make decoding unsafe is left out: a signal wider than 64 bits
// or outside its message, a message whose identifier or length is out of
// range.
class Parser
{
public:
    // text: valid UTF-8, ascii when it is all ASCII. fileName only names
    // the file in warnings.
    Parser(QByteArray text, const QString &fileName, bool ascii = false);

    // False with error() naming the line of the first unreadable statement
    // when the text holds no readable message and something could not be
    // read, i.e. when it is not a DBC file.
    bool parse(Network &network);
    QString error() const { return m_firstError; }
    QStringList warnings() const { return m_warnings; }

    // No text or name of a real database comes near these; they bound what
    // one statement can make the reader hold.
    static constexpr int maxValueLength = 1 << 20; // characters of one name, number or text
    static constexpr int maxStatementLength = 16 << 20; // characters of one statement

private:
    enum class Kind : char { End, Ident, Number, String, Punct, Invalid };
    // What is wrong with an Invalid token.
    enum class Problem : char { None, UnexpectedCharacter, StatementTooLong, ValueTooLong, OpenText, TextTooLong };
    // Plain data of 16 bytes, so that tokens are passed in registers and
    // copied at no cost: their texts are read from the file's bytes only
    // where they are kept.
    struct Token
    {
        int pos = 0; // where it begins in the text
        // Ident, Number, Punct: its bytes; String: the bytes between its
        // quotes, escapes still in them when escaped; Invalid with an
        // unexpected character: that character.
        int size = 0;
        int line = 0;
        Kind kind = Kind::End;
        bool lineStart = false; // first token on its line
        bool escaped = false;
        Problem problem = Problem::None;
    };
    static_assert(sizeof(Token) == 16, "a token fits two registers");

    const char *bytesOf(const Token &t) const { return m_data + t.pos + (t.kind == Kind::String); }
    QString describeToken(const Token &t) const;
    // The characters of any token; a String's text; an Invalid one's
    // problem.
    QString textOf(const Token &t) const;
    static QString problemOf(const Token &t);
    QString decoded(const char *bytes, int size) const;
    // The same, shared with every equal name or text read before: units,
    // receivers and value texts repeat throughout a file.
    QString interned(const Token &t);
    // Inlined: statements are told apart by it, a dozen calls each.
    template <int N>
    __attribute__((always_inline)) bool is(const Token &t, const char (&word)[N]) const
    {
        if (t.kind != Kind::Ident || t.size != N - 1)
            return false;
        // Unrolled: a call of memcmp costs more than these few bytes.
        const char *bytes = bytesOf(t);
        for (int i = 0; i < N - 1; ++i) {
            if (bytes[i] != word[i])
                return false;
        }
        return true;
    }
    bool toUnsigned(const Token &t, quint64 &value) const;
    bool toSigned(const Token &t, qint64 &value) const;
    bool toDouble(const Token &t, double &value) const;
    bool fail(const QString &what, int line = -1);
    void warn(int line, const QString &what);
    Token next();
    const Token &peek();
    Token scan();
    Token scanAny(bool lineStart);
    Token scanText(Token token);
    bool expectPunct(char c, const char *context);
    bool expectIdent(Token &token, const char *context);
    bool expectString(Token &token, const char *context);
    bool expectNumber(Token &token, const char *context);
    bool expectUnsigned(quint64 &value, quint64 max, const char *context);
    bool expectDouble(double &value, const char *context, bool clampOverflow = false);
    bool isPunct(const Token &t, char c) const;
    bool isKeyword(const Token &t) const;
    uint codePointAt(int pos, int &length) const;
    int unitsBetween(int from, int to) const;
    bool atStatementEnd();
    bool skipStatement(const Token &start);
    bool expectEnd(const char *context);
    void recover(const Token &start);

    bool parseStatement(const Token &t, Network &network);
    bool parseNewSymbols(Network &network);
    bool parseBitTiming(Network &network);
    bool parseNodes(Network &network);
    bool parseValueTable(Network &network);
    bool parseMessage(Network &network);
    bool parseSignal(Message *message);
    bool readLayout(Signal &s);
    bool readPlainSignalName(Token &name);
    bool readPlainLayout(Signal &s);
    bool readPlainUnitAndReceivers(Token &unit);
    bool readPlainPairs(int &first, int &end);
    bool readPlainAttributeValue(Network &network);
    void endPlainReadAt(int punct);
    bool parseTransmitters(Network &network);
    bool parseComment(Network &network);
    bool parseAttributeDefinition(Network &network);
    bool parseAttributeDefault(Network &network);
    bool parseAttributeValue(Network &network);
    bool parseValueDescriptions(Network &network);
    bool parseValueDescriptionPairs(ValueDescriptions *target, const char *context);
    bool parseSignalValueType(Network &network);
    bool parseExtendedMultiplexing(Network &network);
    bool parseAttributeValueToken(AttributeValue &value);
    void finish(Network &network);
    // False only when no attribute value of that name was read: every
    // attribute's name goes through interned(), and the table keeps each
    // unless it ran full. An escaped name holds a backslash or a quote,
    // which the names asked for here do not.
    template <int N>
    bool mayHaveValueNamed(const char (&name)[N]) const
    {
        return !m_interned.keptAll() || m_interned.find(0, name, N - 1);
    }
    // Values are gathered as read; once all are read, they go to one array
    // that every object's values share, each object's ordered by name.
    // values: null for an object that is not kept.
    void append(AttributeValues *values, AttributeValue &&value);
    void placeAttributeValues();
    // The values' new count.
    static int order(AttributeValue *values, int count);

    Message *messageOf(Network &network, quint64 fileId);
    Signal *signalOf(Network &network, quint64 fileId, const Token &name);
    // The text of a name to look up with; valid until the next call.
    const QString &lookupName(const Token &t);

    QByteArray m_text;
    const char *m_data; // of m_text
    int m_size;
    QString m_fileName;
    bool m_ascii; // the whole text: no name or text needs decoding
    int m_pos = 0;
    int m_line = 1;
    Token m_peeked;
    bool m_hasPeeked = false;
    Token m_last; // the token next() returned last
    int m_statementPos = 0; // where the statement being read began
    bool m_skipping = false;
    QString m_error; // of the statement being read: "line N: what"
    QString m_errorWhat;
    int m_errorLine = 0;
    QString m_firstError;
    QStringList m_warnings;
    // Texts by their bytes, shared with every equal name or text read
    // before: units, receivers, attribute names and value texts repeat
    // throughout a file.
    BytesTable<QString> m_interned{4096};
    // The signals kept, in the order read. Each message's signals are one
    // run of them: they are gathered while its SG_ lines are read and go to
    // the message, ordered by name, when the next statement begins.
    // Statements that name a signal later mostly name those of one message
    // in a row, in the order read, so the one after the signal named last
    // is tried first; m_signals finds any other by identifier and name.
    struct KeptSignal
    {
        unsigned int messageKey; // Network::messageKey
        Token name;
        int slot; // in its message's signals, once there
    };
    struct Run
    {
        int begin = 0;
        int end = 0;
    };
    void keepSignals();
    std::vector<KeptSignal> m_kept;
    std::vector<Run> m_runs;
    // Indexes of m_runs by message key (the key alone, no bytes).
    BytesTable<int> m_runOfMessage{std::numeric_limits<int>::max()};
    // Indexes of m_kept. Not bounded: it holds no more than the signals
    // kept.
    BytesTable<int> m_signals{std::numeric_limits<int>::max()};
    Message *m_gathering = nullptr; // whose SG_ lines are being read
    int m_gatheringRun = -1; // of m_runs
    std::vector<Signal> m_gathered; // its signals, in the order read
    std::vector<int> m_order; // of the gathered signals by name
    Message *m_runMessage = nullptr; // whose run was searched last
    int m_searchedRun = -1; // of m_runs, -1 when the message has none
    int m_searchFrom = 0;
    // Messages by key (number and form): the network's map is slower to search, and a
    // message stays where it is while the network is read.
    std::vector<Token> m_receivers; // of the signal being read
    // The receivers of the signal read last, and their names in the text.
    QStringList m_lastReceivers;
    std::vector<Token> m_lastReceiverNames;
    std::vector<std::pair<qint64, Token>> m_pairs; // of the value descriptions being read
    BytesTable<ValueDescriptions> m_valueTables{4096}; // by their text
    // The attribute values read, each with its object's number among
    // m_valueTargets; every object given a value once.
    struct PendingValue
    {
        int target;
        AttributeValue value;
    };
    std::vector<PendingValue> m_pendingValues;
    std::vector<AttributeValues *> m_valueTargets;

    // Characters of the statement being read, counted only once it is
    // longer in bytes than a statement may be.
    int m_countedPos = 0;
    int m_countedUnits = 0;
    // The message whose SG_ lines follow; m_leftOut when it was left out.
    Message *m_message = nullptr;
    Message m_leftOut;
    Message *m_found = nullptr; // the message looked up last
    // By key alone, no bytes.
    BytesTable<Message *> m_messagesById{std::numeric_limits<int>::max()};
    QString m_lookup;
    // SG_MUL_VAL_: message key -> signal -> (switch, ranges)
    QHash<quint64, QHash<QString, QPair<QString, QVector<QPair<qint64, qint64>>>>> m_extendedMux;
};

} // namespace DBC
} // namespace Vector
