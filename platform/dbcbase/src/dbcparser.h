#pragma once

#include "Vector/DBC.h"

#include <QHash>
#include <QSet>

namespace Vector {
namespace DBC {

// Reads the text of a DBC file into a network. Tokens are read one by one;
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
    // fileName only names the file in warnings.
    Parser(const QString &text, const QString &fileName);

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
    enum class Kind { End, Ident, Number, String, Punct, Invalid };
    struct Token
    {
        Kind kind = Kind::End;
        QString text; // for Invalid: what is wrong; empty for Number
        QStringRef number; // a Number's characters, never copied
        int line = 0;
        int pos = 0;
        bool lineStart = false; // first token on its line
    };

    static QString describeToken(const Token &t);
    static QString textOf(const Token &t) { return t.kind == Kind::Number ? t.number.toString() : t.text; }
    bool fail(const QString &what, int line = -1);
    void warn(int line, const QString &what);
    Token next();
    const Token &peek();
    Token scan();
    Token scanText(Token token);
    bool expectPunct(char c, const char *context);
    bool expectIdent(Token &token, const char *context);
    bool expectString(Token &token, const char *context);
    bool expectNumber(Token &token, const char *context);
    bool expectUnsigned(quint64 &value, quint64 max, const char *context);
    bool expectDouble(double &value, const char *context, bool clampOverflow = false);
    bool isPunct(const Token &t, char c) const;
    bool isKeyword(const Token &t) const;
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

    Signal *signalOf(Network &network, quint64 fileId, const QString &name);

    QString m_text;
    QString m_fileName;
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
    QSet<QString> m_keywords;
    // The message whose SG_ lines follow; m_leftOut when it was left out.
    Message *m_message = nullptr;
    Message m_leftOut;
    // SG_MUL_VAL_: message id -> signal -> (switch, ranges)
    QHash<quint64, QHash<QString, QPair<QString, QVector<QPair<qint64, qint64>>>>> m_extendedMux;
};

} // namespace DBC
} // namespace Vector
