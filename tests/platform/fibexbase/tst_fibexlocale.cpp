#include "processlocale.h"
#include "testregistry.h"

#include <ASAM/FIBEX.h>

#include <QtTest>

using namespace ASAM::FIBEX;

namespace {

QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

// Every signal's range and coding, as numbers, channel by channel.
QStringList numbersOfFile(const QString &path, QString *error)
{
    File file;
    if (!file.load(path)) {
        *error = file.errorString();
        return {};
    }
    QStringList out;
    for (const FBChannel *channel : file.fibex()->channels) {
        for (const FBFrame *frame : channel->frames) {
            for (const FBSignal *s : frame->signalList) {
                out << QStringLiteral("%1 %2 [%3 %4] %5 %6 %7")
                           .arg(frame->name(), s->name(), exact(s->minimum), exact(s->maximum),
                                exact(s->rawToPhysicalValue(1)), exact(s->rawToPhysicalValue(3)), s->unit);
            }
        }
    }
    return out;
}

} // namespace

// A FIBEX file reads to the same numbers whatever language the machine is
// set to.
class FibexLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersReadAsUnderC_data();
    void numbersReadAsUnderC();
};

void FibexLocaleTest::numbersReadAsUnderC_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("German") << QByteArray("de_DE.UTF-8");
    QTest::newRow("French") << QByteArray("fr_FR.UTF-8");
    QTest::newRow("Turkish") << QByteArray("tr_TR.UTF-8");
}

void FibexLocaleTest::numbersReadAsUnderC()
{
    QFETCH(QByteArray, locale);
    const QString path = CorvaneTest::dataPath(QStringLiteral("flexray.xml"));
    QString error;
    QStringList inC;
    {
        ProcessLocale c("C");
        inC = numbersOfFile(path, &error);
    }
    QVERIFY2(!inC.isEmpty(), qPrintable(error));
    // The fixture's brake pressure has a factor of 0.1: a reading that lost
    // the fraction shows.
    QVERIFY2(inC.filter(QStringLiteral("BrakePressure")).value(0).contains(QLatin1String(" -0.90000000000000002 ")),
             qPrintable(inC.join(QLatin1Char('\n'))));

    ProcessLocale language(locale);
    if (!language.isActive())
        QSKIP(qPrintable(language.reason()));
    QCOMPARE(numbersOfFile(path, &error), inC);
}

CORVANE_TEST_CLASS(FibexLocaleTest);
#include "tst_fibexlocale.moc"
