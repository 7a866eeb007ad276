/*
 * Loads three LIN description files under the C locale and again under a foreign process locale,
 * and compares the numbers that came out. The numbers are turned into text and gathered in a list,
 * so that one comparison covers a whole file. The C reading comes first and in a scope of its own,
 * because its locale object has to be gone before the second one is set. A locale that cannot be
 * set skips the row instead of failing it.
 */
#include "processlocale.h"
#include "testregistry.h"

#include <ldfcore/ldfcore.h>

#include <QtTest>

using namespace ASAM::LDF;

namespace {

QString exact(double value)
{
    // Seventeen significant digits tell any two doubles apart, so a difference in the last bit
    // shows in the text. QString::number writes a point whatever the locale is, so the text cannot
    // hide or cause a difference.
    return QString::number(value, 'g', 17);
}

// Every number of the file that the reader keeps, in file order where the
// file has one.
QStringList numbersOf(const LdfNetwork &net)
{
    QStringList out{QStringLiteral("speed ") + exact(net.speed)};
    for (const LdfNode *node : net.nodes) {
        if (node->type != Master)
            continue;
        // The type tag checked above is what makes this cast valid.
        const auto *master = static_cast<const LdfMasterNode *>(node);
        out << QStringLiteral("master %1 %2").arg(exact(master->timeBase), exact(master->jitter));
    }
    for (const LdfSigEncodingRule *rule : net.encodingTypes) {
        for (const PhysicalRange &range : rule->physicalRanges)
            out << QStringLiteral("%1 %2 %3 %4").arg(rule->name, exact(range.scale), exact(range.offset), range.unit);
        out << QStringLiteral("%1 range %2 %3").arg(rule->name, exact(rule->minPhy), exact(rule->maxPhy));
    }
    for (const LdfScheduleTable *table : net.scheduleTables) {
        for (const ScheduleEntry &entry : table->entries)
            out << QStringLiteral("%1 %2 %3").arg(table->name, entry.name, exact(entry.delay));
    }
    for (const LdfSignal *signal : net.signalsByName)
        out << QStringLiteral("%1 %2").arg(signal->name, signal->valueText(1));
    return out;
}

QStringList numbersOfFile(const QString &path, QString *error)
{
    File file;
    if (!file.load(path)) {
        *error = file.errorString();
        // An empty list stands for a failed load; a good one has at least the speed in it.
        return {};
    }
    return numbersOf(*file.network);
}

} // namespace

// A LIN description reads to the same numbers whatever language the
// machine is set to.
class LdfLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersReadAsUnderC_data();
    void numbersReadAsUnderC();
};

void LdfLocaleTest::numbersReadAsUnderC_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("fileName");
    for (const char *locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8", "ja_JP.UTF-8"}) {
        for (const char *fileName : {"body_lin21.ldf", "climate_lin22.ldf", "seat_lin20.ldf"})
            QTest::addRow("%s %s", locale, fileName) << QByteArray(locale) << QString::fromLatin1(fileName);
    }
}

void LdfLocaleTest::numbersReadAsUnderC()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, fileName);
    const QString path = CorvaneTest::dataPath(fileName);
    QString error;
    QStringList inC;
    {
        ProcessLocale c("C");
        inC = numbersOfFile(path, &error);
    }
    QVERIFY2(!inC.isEmpty(), qPrintable(error));
    // The fixtures' speeds have fractions: a reading that lost them shows.
    QVERIFY2(inC.first().contains(QLatin1Char('.')), qPrintable(inC.first()));

    ProcessLocale language(locale);
    if (!language.isActive())
        QSKIP(qPrintable(language.reason()));
    // If this second load fails, its list is empty and differs from the reference, which was
    // checked not to be empty.
    QCOMPARE(numbersOfFile(path, &error), inC);
}

CORVANE_TEST_CLASS(LdfLocaleTest);
#include "tst_ldflocale.moc"
