/*
 * Runs the number handling of TypedNumber through one table row per locale and input: reading,
 * validating while typing, showing, and the hint on a refused key. Qt Test calls each `_data` slot
 * before the slot of the same name, then runs that slot once per row. The body fetches columns by
 * name, so names and types must match on both sides. Each body passes the fetched locale to
 * LOCALE_ROW before its first TypedNumber call.
 */
#include "localerows.h"
#include "testregistry.h"

#include <settings/typednumber.h>

#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using LocaleRows::TypedCase;

// The one rule by which every typed number is read, checked and shown, in
// each locale a user's machine may be set to.
class TypedNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void readsOneRuleInEveryLocale_data()
    {
        QList<TypedCase> cases = LocaleRows::standardCases(QStringLiteral("1000.5"), QStringLiteral("1000,5"), 1000.5);
        // Both expected values agree in each added row, and nullopt marks text that must be
        // refused. 1e400 is refused because the largest double is about 1.8e308. U+202F is the
        // narrow no-break space that some locales put between digit groups.
        cases += {
            {QStringLiteral("negative"), QStringLiteral("-12.25"), -12.25, -12.25},
            {QStringLiteral("spaces around"), QStringLiteral(" 7 "), 7.0, 7.0},
            {QStringLiteral("exponent"), QStringLiteral("1.5e3"), 1500.0, 1500.0},
            {QStringLiteral("leading separator"), QStringLiteral(".5"), 0.5, 0.5},
            {QStringLiteral("a sign alone"), QStringLiteral("-"), std::nullopt, std::nullopt},
            {QStringLiteral("two points"), QStringLiteral("1.2.3"), std::nullopt, std::nullopt},
            {QStringLiteral("narrow space groups"), QStringLiteral("1\u202F000,5"), std::nullopt, std::nullopt},
            {QStringLiteral("beyond a double"), QStringLiteral("1e400"), std::nullopt, std::nullopt},
            {QStringLiteral("not a number"), QStringLiteral("nan"), std::nullopt, std::nullopt},
        };
        LocaleRows::addRows(cases);
    }

    void readsOneRuleInEveryLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        LOCALE_ROW(scoped, locale);
        const std::optional<double> read = TypedNumber::read(typed);
        // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only
        // when a value is present.
        QCOMPARE(read.has_value(), accepted);
        if (accepted)
            QCOMPARE(*read, value);
        // A model given the text reads it the same way; a number stays one.
        QCOMPARE(TypedNumber::fromVariant(typed), read);
        QCOMPARE(TypedNumber::fromVariant(QVariant(2.5)), std::optional<double>(2.5));
        QVERIFY(!TypedNumber::fromVariant(QVariant()));
    }

    // A range of 0 to 16383.75 with two decimals, as a signal's cell has.
    void validatorKeepsNumberCharactersButNeverCommitsThem_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        // QTestData checks the streamed type against the column's, which is int, so the
        // enumerators are converted first.
        const int acceptable = QValidator::Acceptable;
        const int intermediate = QValidator::Intermediate;
        const int invalid = QValidator::Invalid;
        for (const QString &locale : LocaleRows::names()) {
            const bool comma = LocaleRows::writesDecimalComma(locale);
            // The explicit reference return is needed: a plain lambda would return by value, and
            // QTestData can't be copied. The locale prefix keeps row names distinct.
            auto row = [&locale](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(locale + QStringLiteral(": ") + QLatin1String(name)));
            };
            row("decimal point") << locale << "1000.5" << acceptable;
            row("decimal comma") << locale << "1000,5" << (comma ? acceptable : intermediate);
            row("comma groups, shown as typed") << locale << "1,000.5" << intermediate;
            row("space groups, shown as typed") << locale << "1 000,5" << intermediate;
            row("empty") << locale << "" << intermediate;
            // 20000 has five whole digits like 16383, so deleting one can bring it into range, for
            // example 2000. 100000 has six and is refused outright.
            row("above the range, may still shrink") << locale << "20000" << intermediate;
            row("more whole digits than the range") << locale << "100000" << invalid;
            row("three decimals") << locale << "1.234" << invalid;
            row("exponent") << locale << "1e3" << invalid;
            row("a letter") << locale << "12x" << invalid;
            row("negative below a range from 0") << locale << "-1" << invalid;
        }
    }

    void validatorKeepsNumberCharactersButNeverCommitsThem()
    {
        QFETCH(QString, locale);
        QFETCH(QString, input);
        QFETCH(int, state);
        LOCALE_ROW(scoped, locale);
        TypedNumberValidator validator(0, 16383.75, 2);
        // Standard notation is what makes "1e3" invalid here, although read() accepts exponents
        // such as "1.5e3".
        validator.setNotation(QDoubleValidator::StandardNotation);
        // validate() takes the cursor position by non-const reference, so it needs a variable.
        int position = input.size();
        QCOMPARE(int(validator.validate(input, position)), state);
    }

    void numbersAreShownAsTheyAreRead_data()
    {
        QTest::addColumn<QString>("locale");
        for (const QString &locale : LocaleRows::names())
            QTest::newRow(qPrintable(locale)) << locale;
    }

    void numbersAreShownAsTheyAreRead()
    {
        QFETCH(QString, locale);
        LOCALE_ROW(scoped, locale);
        QCOMPARE(TypedNumber::text(1000.5), QStringLiteral("1000.5"));
        // In doubles 0.1 * 3 is 0.30000000000000004; the shown text must not carry that tail.
        QCOMPARE(TypedNumber::text(0.1 * 3), QStringLiteral("0.3"));
        QCOMPARE(TypedNumber::text(-0.0), QStringLiteral("0"));
        // Whole numbers carry no group separators ("4.002" would read back
        // as a little over 4).
        QCOMPARE(TypedNumber::text(QVariant(qlonglong(4002))), QStringLiteral("4002"));
        // Seven digits catch a default six-digit format, which would give 1.23457e+06.
        QCOMPARE(TypedNumber::text(QVariant(1234567u)), QStringLiteral("1234567"));
        QCOMPARE(TypedNumber::text(QVariant(QStringLiteral("Third"))), QStringLiteral("Third"));
        // QCOMPARE on doubles is approximate, so the round trip is checked to about one part in
        // 10^12.
        for (double value : {1000.5, -40.0, 16383.75, 0.0625, 1e300})
            QCOMPARE(*TypedNumber::read(TypedNumber::text(value)), value);
    }

    void refusedKeystrokeShowsTheHint_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("separators");
        for (const QString &locale : LocaleRows::names())
            QTest::newRow(qPrintable(locale))
                << locale
                << (LocaleRows::writesDecimalComma(locale) ? QStringLiteral("Use a decimal point (or \",\")")
                                                           : QStringLiteral("Use a decimal point and"));
    }

    void refusedKeystrokeShowsTheHint()
    {
        QFETCH(QString, locale);
        QFETCH(QString, separators);
        LOCALE_ROW(scoped, locale);
        auto window = std::make_unique<QWidget>();
        auto *edit = new QLineEdit(window.get());
        // The edit is the validator's parent, so deleting the edit below deletes the validator
        // too.
        edit->setValidator(new TypedNumberValidator(-40, 215, 2, edit));
        TypedNumber::guard(edit);
        QTest::keyClicks(edit, QStringLiteral("12"));
        // "1" and "12" both lie within -40 to 215, so no key has been refused yet.
        QCOMPARE(TypedNumber::shownHint(edit), QString());
        QTest::keyClicks(edit, QStringLiteral("x"));
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // Held as a string of its own, so it can still be compared after the edit is deleted.
        const QString hint = TypedNumber::shownHint(edit);
        QVERIFY2(hint.startsWith(QStringLiteral("Type a number from -40 to 215 with at most 2 decimals.")),
                 qPrintable(hint));
        QVERIFY2(hint.contains(separators), qPrintable(hint));
        QCOMPARE(edit->toolTip(), hint);
        // The hint belongs to the window: it stays when the edit goes.
        delete edit;
        QCOMPARE(TypedNumber::shownHint(window.get()), hint);
    }
};

// With Q_OBJECT in a .cpp file, the .moc include below must follow the class to supply its
// meta-object code.
CORVANE_TEST_CLASS(TypedNumberTest);

#include "tst_typednumber.moc"
