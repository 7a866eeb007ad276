// Hostile LDF files, generated here: a file over the size limit, a single
// line of megabytes, a section of 100 MB of valid signal lines, and more
// signals than any LIN network has, are each refused with a message naming
// the bound; a network of a real large size still loads.
//
// Bounds, checked in the Release build only (the sanitizers slow the reader
// down many times): each hostile file's load raises the process's peak
// memory by less than 200 MB (a 100 MB section once took 2.6 GB). Under the
// sanitizers only the refusal is checked. No load may run away; how fast
// they go is bench_ldf_load's concern.
#include "largeldffiles.h"
#include "ldftesthelpers.h"
#include "measurebounds.h"
#include "processortimer.h"
#include "testregistry.h"

#include <QtTest>


using namespace ASAM::LDF;

namespace {

// Writes head, then count lines made by line(i), then tail, in chunks.
bool writeLines(const QString &path, const QByteArray &head, qint64 count,
                const std::function<QByteArray(qint64)> &line, const QByteArray &tail)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(head);
    QByteArray chunk;
    for (qint64 i = 0; i < count; ++i) {
        chunk += line(i);
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
    out.write(tail);
    return out.error() == QFileDevice::NoError;
}

} // namespace

class LdfLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void aLargeRealNetworkLoads();
};

void LdfLimitsTest::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("a file over 256 MB")
        << "oversized" << "file too large (268435457 bytes; an LDF file has at most 268435456)";
    QTest::newRow("a line of 4 MB")
        << "longLine" << "line 9 is longer than 1048576 characters, more than any LIN description "
                         "needs: refused";
    QTest::newRow("a section of 100 MB of valid signal lines (20 MB under the sanitizers)")
        << "bigSection" << "line 9: the section \"Signals\" is longer than 16777216 characters, "
                           "more than any LIN description needs: refused";
    QTest::newRow("60,000 signals in small sections")
        << "manySignals" << "line <n>: the file describes more signals, frames, values and "
                            "schedule entries than any LIN network has (more than 524288 "
                            "weighted objects): refused";
}

void LdfLimitsTest::hostileFilesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.ldf"));
    if (kind == QLatin1String("oversized")) {
        // Sparse: the size is refused before a byte is read.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(kLdfHeader);
        QVERIFY(out.resize(File::MaxFileSize + 1));
    } else if (kind == QLatin1String("longLine")) {
        QVERIFY(writeLines(path, kLdfHeader, 4 * 1024 * 1024 / 8,
                           [](qint64) { return QByteArray("x, y, z "); }, "\n"));
    } else if (kind == QLatin1String("bigSection")) {
        // 1 MB of distinct signals, written 100 times (20 times under the
        // sanitizers, where only the refusal is checked: still beyond the
        // bound of a section; and there 2,000 signals a line, which the
        // sanitizers read many times faster than a line each).
        QByteArray block;
        for (int i = 0; block.size() < 1000 * 1000; ++i) {
            block += "  Sig" + QByteArray::number(i) + ": 8, 0, M, S1;";
            if (kMeasureBounds || i % 2000 == 1999)
                block += '\n';
        }
        block += '\n';
        const int megabytes = kMeasureBounds ? 100 : 20;
        QVERIFY(writeLines(path, kLdfHeader + "Signals {\n", megabytes, [&](qint64) { return block; }, "}\n"));
        QVERIFY(QFileInfo(path).size() > megabytes * 1000 * 1000);
    } else {
        // Sections of 1,000 signals each, every one well under the bounds
        // of a section: only the count of objects refuses the file.
        QVERIFY(writeLines(path, kLdfHeader, 60000, [](qint64 i) {
            QByteArray line = "  S" + QByteArray::number(i) + ": 8, 0, M, S1, S2;\n";
            if (i % 1000 == 0)
                line.prepend("Signals {\n");
            if (i % 1000 == 999)
                line.append("}\n");
            return line;
        }, QByteArray()));
    }

    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const qint64 peakBefore = peakMemoryKiB();
    ProcessorTimer timer;
    timer.start();
    File file;
    const bool ok = file.load(path);
    const qint64 elapsed = timer.elapsed();
    const qint64 grown = peakMemoryKiB() - peakBefore;
    qInstallMessageHandler(previous);

    QVERIFY(!ok);
    // "<n>": the line where the count passed the bound, somewhere in the file.
    const QRegularExpression expected(
        QLatin1Char('^') + QRegularExpression::escape(path + QStringLiteral(": ") + error)
            .replace(QStringLiteral("\\<n\\>"), QStringLiteral("[1-9][0-9]*"))
        + QLatin1Char('$'));
    QVERIFY2(expected.match(file.errorString()).hasMatch(), qPrintable(file.errorString()));
    QVERIFY(file.path.isEmpty());
    qInfo("refused in %lld ms; peak memory grew by %lld KiB", elapsed, grown);
    if (kMeasureBounds) {
        QVERIFY2(elapsed < kRunawayProcessorMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QVERIFY2(grown < 200 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    }
}

void LdfLimitsTest::aLargeRealNetworkLoads()
{
    const QByteArray text = largestLinNetwork();

    ProcessorTimer timer;
    timer.start();
    LdfTest::LoadedText loaded(text);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(loaded.ok);
    QVERIFY2(loaded.file->messages().isEmpty(), qPrintable(loaded.file->messages().join('\n')));
    const LdfNetwork &net = loaded.net();
    QCOMPARE(net.signalsByName.size(), 3840);
    QCOMPARE(net.frames.size(), 60);
    QCOMPARE(net.scheduleTables.size(), 16);
    QCOMPARE(net.encodingTypes.size(), 64);
    const LdfFrame *last = net.frames.value(59);
    QCOMPARE(last->signalOffsets.size(), 64);
    QCOMPARE(last->subscribers.keys(), QStringList({QStringLiteral("M"), QStringLiteral("S2")}));
    QCOMPARE(net.signalsByName.value(QStringLiteral("Sig_59_1"))->encoding,
             net.encodingTypes.value(QStringLiteral("Enc_59")));
    qInfo("loaded in %lld ms", elapsed);
    QVERIFY2(elapsed < kRunawayProcessorMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

CORVANE_TEST_CLASS(LdfLimitsTest);
#include "tst_ldflimits.moc"
