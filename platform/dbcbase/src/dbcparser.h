#pragma once

#include "Vector/DBC.h"

#include <QHash>
#include <QSet>

namespace Vector {
namespace DBC {

// Reads the text of a DBC file into a network. Tokens are read one by one;
// statements that the model does not keep (environment variables, signal
// types and groups, relation attributes, ...) are skipped up to their ';'.
class Parser
{
public:
    explicit Parser(const QString &text);

    // False with error() naming the line when the text is not a DBC file.
    bool parse(Network &network);
    QString error() const { return m_error; }

private:
    enum class Kind { End, Ident, Number, String, Punct };
    struct Token
    {
        Kind kind = Kind::End;
        QString text;
        int line = 0;
    };

    bool fail(const QString &what, int line = -1);
    Token next();
    const Token &peek();
    bool scan(Token &token);
    bool expectPunct(char c, const char *context);
    bool expectIdent(Token &token, const char *context);
    bool expectString(Token &token, const char *context);
    bool expectNumber(Token &token, const char *context);
    bool expectUnsigned(quint64 &value, quint64 max, const char *context);
    bool expectDouble(double &value, const char *context);
    bool isPunct(const Token &t, char c) const;
    bool isKeyword(const Token &t) const;
    bool skipStatement(const Token &start);
    bool expectEnd(const char *context);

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
    bool parseValueDescriptionPairs(ValueDescriptions *target);
    bool parseSignalValueType(Network &network);
    bool parseExtendedMultiplexing(Network &network);
    bool parseAttributeValueToken(AttributeValue &value);
    void finish(Network &network);

    Signal *signalOf(Network &network, quint64 fileId, const QString &name);

    QString m_text;
    int m_pos = 0;
    int m_line = 1;
    Token m_peeked;
    bool m_hasPeeked = false;
    QString m_error;
    QSet<QString> m_keywords;
    // SG_MUL_VAL_: message id -> signal -> (switch, ranges)
    QHash<quint64, QHash<QString, QPair<QString, QVector<QPair<qint64, qint64>>>>> m_extendedMux;
};

} // namespace DBC
} // namespace Vector
