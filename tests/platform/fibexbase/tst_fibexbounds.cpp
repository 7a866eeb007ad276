// Hostile FIBEX files, generated here: a tag of 100,000 attributes (which
// the XML reader alone would take over a minute to check for duplicates), a
// tag or value longer than any real file has, in UTF-8 and UTF-16, are each
// refused with a message naming the bound; a FlexRay database of a real
// large size still loads.
//
// Bounds, checked in the Release build only (the sanitizers slow the reader
// down many times): each hostile file's load raises the process's peak
// memory by less than 64 MB. Under the sanitizers only the refusal is
// checked. No load may run away; how fast they go is bench_fibex_load's
// concern.
#include "largefibexfiles.h"
#include "measurebounds.h"
#include "processortimer.h"
#include "testregistry.h"

#include <ASAM/FIBEX.h>

#include <QTemporaryDir>
#include <QtTest>


using namespace ASAM::FIBEX;

namespace {

// Writes head, then `repeat` copies of `unit`, then tail, in chunks.
bool writeFile(const QString &path, const QByteArray &head, const QByteArray &unit, qint64 repeat,
               const QByteArray &tail)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(head);
    QByteArray chunk;
    const qint64 perChunk = qMax<qint64>(1, (1 << 20) / qMax(1, unit.size()));
    for (qint64 i = 0; i < perChunk && i < repeat; ++i)
        chunk += unit;
    for (qint64 done = 0; done < repeat; done += perChunk)
        out.write(repeat - done >= perChunk ? chunk : unit.repeated(int(repeat - done)));
    out.write(tail);
    return out.error() == QFileDevice::NoError;
}

QByteArray utf16(const QByteArray &latin1)
{
    QByteArray out("\xFF\xFE", 2);
    for (char c : latin1) {
        out.append(c);
        out.append('\0');
    }
    return out;
}


} // namespace

class FibexBoundsTest : public QObject
{
    Q_OBJECT

private slots:
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void justInsideTheBoundsLoads_data();
    void justInsideTheBoundsLoads();
    void aLargeRealFileLoads();
};

void FibexBoundsTest::hostileFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<qint64>("repeat");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("wide"); // written in UTF-16

    const QString attributes = QStringLiteral("line 3: an element with more than 256 attributes (no "
                                              "FIBEX element has so many): refused");
    const QString tag = QStringLiteral("line 3: a tag longer than 65536 characters (no FIBEX element "
                                       "needs so many): refused");
    QTest::newRow("100,000 attributes (11 MB)")
        << kFibexHead + "<fx:ELEMENTS a=\"1\"" << QByteArray(" attribute_with_a_long_name_000000=\"value\"")
        << qint64(100000) << QByteArray("/>\n</fx:FIBEX>\n") << attributes << false;
    QTest::newRow("257 attributes") << kFibexHead + "<fx:ELEMENTS" << QByteArray(" a=\"1\"") << qint64(257)
                                    << QByteArray("/>\n</fx:FIBEX>\n") << attributes << false;
    QTest::newRow("257 attributes whose values hold '>' and '='")
        << kFibexHead + "<fx:ELEMENTS" << QByteArray(" a='x=>y' b=\"=>\"") << qint64(129)
        << QByteArray("/>\n</fx:FIBEX>\n") << attributes << false;
    QTest::newRow("100,000 attributes in UTF-16")
        << kFibexHead + "<fx:ELEMENTS" << QByteArray(" b=\"1\"") << qint64(100000)
        << QByteArray("/>\n</fx:FIBEX>\n") << attributes << true;
    QTest::newRow("an attribute value of 1 MB")
        << kFibexHead + "<fx:ELEMENTS a=\"" << QByteArray("x") << qint64(1 << 20)
        << QByteArray("\"/>\n</fx:FIBEX>\n") << tag << false;
    // 250 MB as a user once met it; under the sanitizers, where only the
    // refusal is checked, 20 MB pass the bound as well.
    QTest::newRow("a text of 250 MB (20 MB under the sanitizers)")
        << kFibexHead + "<ho:DESC>" << QByteArray(1024, 'x') << qint64((kMeasureBounds ? 250 : 20) * 1024)
        << QByteArray("</ho:DESC>\n</fx:FIBEX>\n")
        << "line 3: a text longer than 4194304 characters (more than any FIBEX value needs): refused"
        << false;
    QTest::newRow("a comment of 16 MB")
        << kFibexHead + "<!--" << QByteArray(1024, 'c') << qint64(16 * 1024) << QByteArray("-->\n</fx:FIBEX>\n")
        << "line 3: a comment longer than 4194304 characters (more than any FIBEX file needs): refused"
        << false;
    QTest::newRow("a CDATA section of 16 MB")
        << kFibexHead + "<ho:DESC><![CDATA[" << QByteArray(1024, 'y') << qint64(16 * 1024)
        << QByteArray("]]></ho:DESC>\n</fx:FIBEX>\n")
        << "line 3: a CDATA section longer than 4194304 characters (more than any FIBEX file "
           "needs): refused"
        << false;
}

void FibexBoundsTest::hostileFilesAreRefused()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, unit);
    QFETCH(qint64, repeat);
    QFETCH(QByteArray, tail);
    QFETCH(QString, error);
    QFETCH(bool, wide);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.xml"));
    if (wide)
        QVERIFY(writeFile(path, utf16(head), utf16(unit).mid(2), repeat, utf16(tail).mid(2)));
    else
        QVERIFY(writeFile(path, head, unit, repeat, tail));

    const qint64 peakBefore = peakMemoryKiB();
    ProcessorTimer timer;
    timer.start();
    File file;
    const bool ok = file.load(path);
    const qint64 elapsed = timer.elapsed();
    const qint64 grown = peakMemoryKiB() - peakBefore;

    QVERIFY(!ok);
    QVERIFY(!file.fibex());
    QCOMPARE(file.errorString(), path + QStringLiteral(": ") + error);
    qInfo("refused in %lld ms; peak memory grew by %lld KiB", elapsed, grown);
    if (kMeasureBounds) {
        QVERIFY2(elapsed < kRunawayProcessorMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    }
}

void FibexBoundsTest::justInsideTheBoundsLoads_data()
{
    QTest::addColumn<QByteArray>("text");
    QByteArray attributes = "<fx:PROJECT";
    for (int i = 0; i < 256; ++i)
        attributes += " a" + QByteArray::number(i) + "='x=>y'";
    QTest::newRow("256 attributes whose values hold '>' and '='")
        << kFibexHead + attributes + "/>\n</fx:FIBEX>\n";
    QTest::newRow("a text of 4 MiB less a character")
        << kFibexHead + "<ho:DESC>" + QByteArray(4 * 1024 * 1024 - 1, 'x') + "</ho:DESC>\n</fx:FIBEX>\n";
    QTest::newRow("comments and CDATA that hold markup")
        << kFibexHead + "<!-- <fx:CLUSTERS> - > --><ho:DESC><![CDATA[<a b='>'>]]]></ho:DESC>\n"
                   "<?pi x='>'?></fx:FIBEX>\n";
}

void FibexBoundsTest::justInsideTheBoundsLoads()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inside.xml"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    File file;
    QVERIFY2(file.load(path), qPrintable(file.errorString()));
    QCOMPARE(file.warnings(), QStringList({QStringLiteral("no FlexRay channel: the file holds nothing to decode")}));
}

void FibexBoundsTest::aLargeRealFileLoads()
{
    // 4,000 frames of 8 signals (32,000 signal instances, about 12 MB): a
    // FlexRay database as large as the largest a vehicle network has.
    const int frames = 4000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xml"));
    QVERIFY(writeFile(path, largeFlexRay(frames), QByteArray(), 0, QByteArray()));
    QVERIFY(QFileInfo(path).size() > 10 * 1000 * 1000);

    ProcessorTimer timer;
    timer.start();
    File file;
    QVERIFY2(file.load(path), qPrintable(file.errorString()));
    const qint64 elapsed = timer.elapsed();
    QVERIFY(file.warnings().isEmpty());
    const FBChannel *channel = file.fibex()->getChannelByName(QStringLiteral("Channel_A"));
    QVERIFY(channel);
    QCOMPARE(channel->frames.size(), frames);
    const FBFrame *last = channel->getFrame(1 + (frames - 1) % 2047, qint16((frames - 1) / 2047), 64);
    QVERIFY(last);
    QCOMPARE(last->signalList.size(), 8);
    const unsigned char data[8] = {0, 100, 0, 0, 0, 0, 0, 0};
    double physical = 0;
    QVERIFY(last->signalList.at(1)->processAsDouble(data, 8, physical));
    QCOMPARE(physical, 10.0);
    QString value, description;
    QVERIFY(last->signalList.at(0)->getTextValues(data, 8, value, description));
    QCOMPARE(description, QStringLiteral("Off"));
    qInfo("loaded in %lld ms", elapsed);
    QVERIFY2(elapsed < kRunawayProcessorMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

CORVANE_TEST_CLASS(FibexBoundsTest);
#include "tst_fibexbounds.moc"
