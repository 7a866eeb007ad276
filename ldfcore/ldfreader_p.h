#pragma once

// Text helpers shared by the LDF reader's files (not part of the library's
// interface).

#include <QRegularExpression>
#include <QString>

namespace ASAM {
namespace LDF {
namespace detail {

constexpr QRegularExpression::PatternOptions kPatternOptions =
    QRegularExpression::CaseInsensitiveOption;

// Every reader first makes its text valid UTF-16 (sanitized()), so PCRE need
// not check the whole subject again on every search of an entry loop.
constexpr QRegularExpression::MatchOptions kMatchOptions =
    QRegularExpression::DontCheckSubjectStringMatchOption;

inline QRegularExpression pattern(const char *text)
{
    QRegularExpression re(QString::fromLatin1(text), kPatternOptions);
    re.optimize();
    return re;
}

inline QRegularExpressionMatch search(const QRegularExpression &re, const QString &subject,
                                      int offset = 0)
{
    return re.match(subject, offset, QRegularExpression::NormalMatch, kMatchOptions);
}

inline QRegularExpressionMatch search(const QRegularExpression &re, const QStringRef &subject,
                                      int offset = 0)
{
    return re.match(subject, offset, QRegularExpression::NormalMatch, kMatchOptions);
}

// Replaces unpaired surrogates (which valid text never has) with U+FFFD.
inline QString sanitized(QString line)
{
    const int n = line.size();
    QChar *d = nullptr;
    for (int i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && line.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!d)
            d = line.data();
        d[i] = QChar(QChar::ReplacementCharacter);
    }
    return line;
}

inline bool startsWithWord(const QString &text, const char *word)
{
    return text.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// Text quoted in a message: simplified and cut to 60 characters.
inline QString shortened(const QStringRef &text)
{
    const QStringRef head = text.left(200);
    QString out = head.toString().simplified();
    if (out.size() > 60 || head.size() < text.size())
        out = out.left(57) + QLatin1String("...");
    return out;
}

inline QString shortened(const QString &text)
{
    return shortened(QStringRef(&text));
}

} // namespace detail
} // namespace LDF
} // namespace ASAM
