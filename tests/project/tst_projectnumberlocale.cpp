/*
 * Writes numbers into a project under a German process locale, then reopens the file under the C
 * locale and parses them back. The values cover a sign, a fraction and both very large and very
 * small exponents, where a decimal comma or lost digits would show.
 */
#include "processlocale.h"
#include "testregistry.h"

#include <project/projectstore.h>

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

// A project saved on a machine set to a language with a decimal comma
// opens with the same numbers anywhere.
class ProjectNumberLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersSavedInGermanOpenInC();
};

void ProjectNumberLocaleTest::numbersSavedInGermanOpenInC()
{
    // As the windows keep their numbers: shortest exact text.
    const QVector<QPair<QString, double>> numbers{
        {QStringLiteral("Panel/min"), -40.5},
        {QStringLiteral("Panel/max"), std::numeric_limits<double>::max()},
        {QStringLiteral("Panel/step"), 0.1},
        {QStringLiteral("Panel/tiny"), 1e-300},
        {QStringLiteral("Global/SizePerFile"), 2.5},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("german.pelm"));
    {
        ProcessLocale german("de_DE.UTF-8");
        // The German locale may not be available on the machine, which is a reason to skip and not
        // to fail.
        if (!german.isActive())
            QSKIP(qPrintable(german.reason()));
        QVERIFY(processUsesDecimalComma());
        ProjectStore store(QString{});
        for (const auto &entry : numbers) {
            const QStringList keys = entry.first.split(QLatin1Char('/'));
            // QString::number writes a decimal point whatever the locale, and 17 significant
            // digits are enough to restore a double: 0.1 is kept as 0.10000000000000001.
            store.root()->child(keys[0])->child(keys[1])->setValue(
                QString::number(entry.second, 'g', std::numeric_limits<double>::max_digits10));
        }
        QVERIFY2(store.save(&path), qPrintable(store.errorString()));
    }

    ProcessLocale c("C");
    ProjectStore reopened(path);
    QVERIFY2(reopened.errorString().isEmpty(), qPrintable(reopened.errorString()));
    for (const auto &entry : numbers) {
        const QStringList keys = entry.first.split(QLatin1Char('/'));
        const QString text = reopened.root()->child(keys[0])->child(keys[1])->value;
        bool ok = false;
        QCOMPARE(text.toDouble(&ok), entry.second);
        // A failed parse yields 0, which none of the expected values is.
        QVERIFY2(ok, qPrintable(entry.first + QLatin1String(" = ") + text));
    }
}

CORVANE_TEST_CLASS(ProjectNumberLocaleTest);
#include "tst_projectnumberlocale.moc"
