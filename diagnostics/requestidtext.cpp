/*
 * Reads a typed hexadecimal request id digit by digit, giving up at the first character that does
 * not belong.
 */
#include "requestidtext.h"

std::optional<quint32> requestIdFromText(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    // Also catches a lone "0x".
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : qAsConst(digits)) {
        int nibble;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            nibble = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            nibble = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            nibble = c.unicode() - 'A' + 10;
        else
            return std::nullopt;
        value = (value << 4) | quint64(nibble);
        // Tested after every digit, so value never needs more than 36 bits and cannot wrap,
        // however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return quint32(value);
}
