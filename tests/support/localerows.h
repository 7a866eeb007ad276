#pragma once

// Tables of typed numbers run once per locale a user's machine may be set
// to: C and Japanese write a decimal point and group with commas, German
// and Turkish write a decimal comma and group with points, French writes a
// decimal comma and groups with spaces.

#include <QList>
#include <QLocale>
#include <QString>
#include <QtTest>

#include "processlocale.h"

#include <optional>

namespace LocaleRows {

inline QStringList names()
{
    return {QStringLiteral("C"), QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("tr_TR"),
            QStringLiteral("ja_JP")};
}

inline bool writesDecimalComma(const QString &name)
{
    return QLocale(name).decimalPoint() == QLatin1Char(',');
}

// Qt's default locale and the C library's locale set to one of names() for
// its lifetime, as the application object sets them from the environment;
// both are restored when it goes.
class ScopedLocale
{
public:
    explicit ScopedLocale(const QString &name)
        : m_locale(name == QLatin1String("C") ? QByteArray("C") : (name + QStringLiteral(".UTF-8")).toLatin1())
    {
    }

    // Why the locale cannot be had, empty when it is set.
    QString problem() const { return m_locale.isActive() ? QString() : m_locale.reason(); }

private:
    ProcessLocale m_locale;
};

// One text typed by the user, and the value it must give where the locale
// writes a decimal point and where it writes a decimal comma (none: the
// text is refused).
struct TypedCase
{
    QString name;
    QString typed;
    std::optional<double> pointLocales;
    std::optional<double> commaLocales;
};

// The texts every kind of number cell is tried with: value typed with a
// point (point: at least four whole digits, one decimal), with a comma
// (comma), with group separators, and no number at all.
inline QList<TypedCase> standardCases(const QString &point, const QString &comma, double value)
{
    const QString whole = point.section(QLatin1Char('.'), 0, 0);
    const QString fraction = point.section(QLatin1Char('.'), 1);
    const QString head = whole.left(whole.size() - 3);
    const QString tail = whole.right(3);
    return {
        {QStringLiteral("decimal point"), point, value, value},
        {QStringLiteral("decimal comma"), comma, std::nullopt, value},
        {QStringLiteral("comma groups"), head + QLatin1Char(',') + tail + QLatin1Char('.') + fraction,
         std::nullopt, std::nullopt},
        {QStringLiteral("point groups"), head + QLatin1Char('.') + tail + QLatin1Char(',') + fraction,
         std::nullopt, std::nullopt},
        {QStringLiteral("space groups"), head + QLatin1Char(' ') + tail + QLatin1Char(',') + fraction,
         std::nullopt, std::nullopt},
        {QStringLiteral("words"), QStringLiteral("fast"), std::nullopt, std::nullopt},
        {QStringLiteral("nothing"), QString(), std::nullopt, std::nullopt},
    };
}

// The columns "locale", "typed", "accepted" and "value", and one row per
// locale and case, named "<locale>: <case>".
inline void addRows(const QList<TypedCase> &cases)
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    for (const QString &locale : names()) {
        for (const TypedCase &typedCase : cases) {
            const std::optional<double> value =
                writesDecimalComma(locale) ? typedCase.commaLocales : typedCase.pointLocales;
            QTest::newRow(qPrintable(locale + QStringLiteral(": ") + typedCase.name))
                << locale << typedCase.typed << value.has_value() << value.value_or(0.0);
        }
    }
}

} // namespace LocaleRows

// Sets the row's locale for the rest of the scope, or skips the row.
#define LOCALE_ROW(scopeName, locale)                                        \
    LocaleRows::ScopedLocale scopeName(locale);                              \
    if (!scopeName.problem().isEmpty())                                      \
        QSKIP(qPrintable(scopeName.problem()))
