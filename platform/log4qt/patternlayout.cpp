/*
 * Compiles a conversion pattern once into a list of pieces, and builds each log line by walking
 * that list. The constructor calls parse(), which separates literal text from conversions;
 * format() then only reads the pieces and substitutes the event's values.
 */
#include "log4qt/layout.h"

#include <QLocale>

namespace Log4Qt {

PatternLayout::PatternLayout(const QString &pattern) : m_pattern(pattern)
{
    parse();
}

// "%-5p %m%n" becomes four pieces: p with width 5 aligned left, a literal space, m, and n. Literal
// text is collected until a conversion follows, and "%%" adds a percent sign to it.
void PatternLayout::parse()
{
    QString literal;
    const int n = m_pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = m_pattern.at(i);
        // A percent sign at the very end has nothing to convert and stays as text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            literal += c;
            continue;
        }
        Piece piece;
        int j = i + 1;
        if (m_pattern.at(j) == QLatin1Char('-')) {
            piece.leftAlign = true;
            ++j;
        }
        while (j < n && m_pattern.at(j).isDigit()) {
            // The cap of 256 is applied at each digit, so a long row of digits cannot overflow the
            // int.
            piece.width = qMin(piece.width * 10 + m_pattern.at(j).digitValue(), 256);
            ++j;
        }
        // The pattern ended inside a conversion, as in "%-5"; what was read is kept as literal
        // text.
        if (j >= n) {
            literal += m_pattern.mid(i);
            break;
        }
        piece.conversion = m_pattern.at(j);
        if (piece.conversion == QLatin1Char('%')) {
            literal += QLatin1Char('%');
            i = j;
            continue;
        }
        if (j + 1 < n && m_pattern.at(j + 1) == QLatin1Char('{')) {
            const int close = m_pattern.indexOf(QLatin1Char('}'), j + 2);
            // Without a closing brace j stays on the conversion letter, and the "{" is read as
            // literal text in the next round.
            if (close > 0) {
                piece.text = m_pattern.mid(j + 2, close - j - 2);
                j = close;
            }
        }
        // Text before the conversion goes in first, to keep the order of the pattern.
        if (!literal.isEmpty()) {
            m_pieces.append({QChar(), literal, 0, false});
            literal.clear();
        }
        m_pieces.append(piece);
        i = j;
    }
    if (!literal.isEmpty())
        m_pieces.append({QChar(), literal, 0, false});
}

QString PatternLayout::format(const LoggingEvent &event) const
{
    QString out;
    out.reserve(event.message.size() + 64);
    for (const Piece &piece : m_pieces) {
        if (piece.conversion.isNull()) {
            out += piece.text;
            continue;
        }
        QString value;
        // A character outside Latin-1 becomes 0 here and lands in the default case.
        switch (piece.conversion.toLatin1()) {
        case 'd':
            // In C's digits and names whatever the machine's language, as
            // tools that read log files expect them.
            value = QLocale::c().toString(event.timeStamp,
                                          piece.text.isEmpty() || piece.text == QLatin1String("ISO8601")
                                              ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                              : piece.text);
            break;
        case 'p': value = event.level.toString(); break;
        case 'c': value = event.loggerName; break;
        case 'm': value = event.message; break;
        case 't': value = event.threadName; break;
        case 'r': value = QString::number(event.msecsSinceStart); break;
        case 'n': value = QStringLiteral("\n"); break;
        // Unknown conversions come out as written, "%x" as "%x".
        default: value = QLatin1Char('%') + piece.conversion; break;
        }
        // Width is a minimum: "INFO" with "%-5p" gets one space after it, and longer values are
        // not cut.
        if (value.size() < piece.width) {
            value = piece.leftAlign ? value.leftJustified(piece.width)
                                    : value.rightJustified(piece.width);
        }
        out += value;
    }
    return out;
}

} // namespace Log4Qt
