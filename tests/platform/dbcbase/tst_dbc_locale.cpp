/*
 * Writes one small DBC database to a temporary directory and loads it through Vector::DBC while
 * the process runs under a chosen locale. The first test is data-driven and compares the parsed
 * factor, offset and range of three signals with fixed numbers. The second decodes two raw frames
 * and compares the results with those a Python child process printed for the same file. Both skip
 * when the locale cannot be activated, and the second also skips without a usable Python.
 */
#include "peertools.h"
#include "processlocale.h"
#include "testregistry.h"

#include <Vector/DBC.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <limits>

using namespace Vector::DBC;

namespace {

// A double signal whose range tools write as the largest double rounded up
// to fifteen digits (beyond the range of doubles), and decimals of both the
// short and the long kind.
const QByteArray fixture = "VERSION \"\"\n\nBU_: ECU\n\n"
                           "BO_ 256 Wide: 8 ECU\n"
                           " SG_ Level : 0|64@1- (1,0) [-1.79769313486232E+308|1.79769313486232E+308] \"\" ECU\n\n"
                           "BO_ 257 Engine: 8 ECU\n"
                           " SG_ Speed : 0|16@1+ (0.125,-40.5) [-40.5|8151.375] \"rpm\" ECU\n"
                           " SG_ Fine : 16|32@1+ (0.0000000000000001234567890123,0.5) [0.5|1.5] \"\" ECU\n\n"
                           "SIG_VALTYPE_ 256 Level : 2;\n";

struct Expected
{
    quint32 id;
    const char *name;
    double factor, offset, minimum, maximum;
};

// Limits of Level are the largest finite doubles, not infinity: the text 1.79769313486232E+308
// lies just above that maximum, so the loader has to clamp it. The Speed maximum is the full
// 16-bit range, 65535 * 0.125 - 40.5 = 8151.375.
const Expected expectedSignals[] = {
    {256, "Level", 1, 0, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
    {257, "Speed", 0.125, -40.5, -40.5, 8151.375},
    {257, "Fine", 0.0000000000000001234567890123, 0.5, 0.5, 1.5},
};

// Frames as "ID EXTENDED HEXDATA" lines, the input of canmatrix_decode.py.
const QByteArray frames = "256 0 00000000004a9340\n257 0 10270a0000000000\n";

// Returns a null string if opening or writing fails, which callers catch with isEmpty(). The local
// QFile flushes and closes on return, so the file is complete before anyone loads it.
QString writeFixture(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("wide.dbc"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(fixture) != fixture.size())
        return QString();
    return path;
}

} // namespace

// A database reads the same whatever language the machine is set to: its
// numbers are written with a decimal point everywhere.
class DbcLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersReadTheSameInEveryLanguage_data();
    void numbersReadTheSameInEveryLanguage();
    void decodedValuesUnderGermanMatchCanmatrix();
};

void DbcLocaleTest::numbersReadTheSameInEveryLanguage_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8");
    QTest::newRow("German decimal comma") << QByteArray("de_DE.UTF-8");
    QTest::newRow("French decimal comma") << QByteArray("fr_FR.UTF-8");
    QTest::newRow("Turkish decimal comma") << QByteArray("tr_TR.UTF-8");
}

void DbcLocaleTest::numbersReadTheSameInEveryLanguage()
{
    QFETCH(QByteArray, locale);
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    QVERIFY(!path.isEmpty());

    // The locale must be active before load(), since number parsing is what is under test.
    ProcessLocale language(locale);
    if (!language.isActive())
        QSKIP(qPrintable(language.reason()));
    File file;
    QCOMPARE(file.load(path), int(File::Ok));
    QVERIFY2(file.warnings().isEmpty(), qPrintable(file.warnings().join(QLatin1Char('\n'))));

    const Network *network = &file.network;
    for (const Expected &e : expectedSignals) {
        const Message *message = network->findMsgByID(e.id, false);
        QVERIFY(message);
        const Signal *s = message->findSignalByName(QLatin1String(e.name));
        QVERIFY2(s, e.name);
        QCOMPARE(s->factor, e.factor);
        QCOMPARE(s->offset, e.offset);
        QCOMPARE(s->minimum, e.minimum);
        QCOMPARE(s->maximum, e.maximum);
    }
}

// canmatrix, under the same language, reads the same file to the same
// physical values.
void DbcLocaleTest::decodedValuesUnderGermanMatchCanmatrix()
{
    QString skipReason;
    const QString python = PeerTools::pythonWithCanmatrix(&skipReason);
    if (python.isEmpty())
        QSKIP(qPrintable(skipReason));
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    QVERIFY(!path.isEmpty());

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    run.setProcessEnvironment(environment);
    run.start(python, {CorvaneTest::dataPath(QStringLiteral("canmatrix_decode.py")), path});
    QVERIFY(run.waitForStarted());
    // The frames go in through standard input, and closing the write channel gives the script its
    // end of input.
    run.write(frames);
    run.closeWriteChannel();
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());

    ProcessLocale german("de_DE.UTF-8");
    if (!german.isActive())
        QSKIP(qPrintable(german.reason()));
    // Guards against a run that would prove nothing because the active locale still uses a decimal
    // point.
    QVERIFY(processUsesDecimalComma());
    File file;
    QCOMPARE(file.load(path), int(File::Ok));
    const QList<QByteArray> frameLines = frames.trimmed().split('\n');
    int compared = 0;
    for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        // Skips lines without four tab-separated fields, such as the empty piece after the final
        // newline. Field 0 indexes the frame list, field 1 names the signal and field 2 holds the
        // value.
        if (parts.size() != 4)
            continue;
        const QList<QByteArray> frame = frameLines.value(parts[0].toInt()).split(' ');
        QCOMPARE(frame.size(), 3);
        const Message *message = file.network.findMsgByID(frame[0].toUInt(), false);
        QVERIFY(message);
        const Signal *s = message->findSignalByName(QString::fromUtf8(parts[1]));
        QVERIFY2(s, parts[1].constData());
        const QByteArray data = QByteArray::fromHex(frame[2]);
        double value = 0;
        QVERIFY(s->processAsDouble(reinterpret_cast<const uchar *>(data.constData()), data.size(), value));
        QCOMPARE(value, parts[2].toDouble());
        ++compared;
    }
    // Without this count, empty or malformed script output would pass with nothing compared. Frame
    // 256 yields one signal and frame 257 two, matching the three expected entries.
    QCOMPARE(compared, int(std::size(expectedSignals)));
}

CORVANE_TEST_CLASS(DbcLocaleTest);
#include "tst_dbc_locale.moc"
