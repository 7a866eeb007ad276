#include "srecordfixture.h"
#include "testregistry.h"

#include <diagnostics/firmwareimagereader.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using SRecordFixture::line;
using SRecordFixture::pattern;
using SRecordFixture::range;

namespace {

// "8000:256 9000:16": each block's start and size.
QString describe(const FirmwareImageReader &reader)
{
    QStringList parts;
    for (const auto &block : reader.blocks())
        parts.append(QStringLiteral("%1:%2").arg(QString::number(block.first, 16).toUpper()).arg(block.second.size()));
    return parts.join(QLatin1Char(' '));
}

// The lines with the one at `index` (0 first) without its leading 'S'.
QByteArray lostS(const QByteArray &lines, int index)
{
    QList<QByteArray> split = lines.split('\n');
    split[index] = split.at(index).mid(1);
    return split.join('\n');
}

// image.s19 in the folder, holding the bytes; its path.
QString writeImage(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("image.s19"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray breakChecksum(QByteArray recordLine)
{
    const int at = recordLine.size() - 2; // last hex digit before the line end
    recordLine[at] = recordLine.at(at) == '0' ? '1' : '0';
    return recordLine;
}

} // namespace

class FirmwareImageReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void blocksHoldTheBytes();
    void agreesWithSrecInfo();
    void refusesWhatSrecCatRefuses_data();
    void refusesWhatSrecCatRefuses();
};

void FirmwareImageReaderTest::readsLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<QString>("error"); // start of the error text
    QTest::addColumn<int>("headerLine");

    const QByteArray header = line(0, 0, "hdr");
    const QByteArray twoRanges = range(1, 0x8000, pattern(256, 1)) + range(1, 0x9000, pattern(16, 2));
    QTest::newRow("two ranges") << header + twoRanges + line(9, 0, {}) << 0 << "8000:256 9000:16" << "" << 1;
    QTest::newRow("out of order records join") << range(1, 0x8020, pattern(32, 1)) + range(1, 0x8000, pattern(32, 2))
                                               << 0 << "8000:64" << "" << 0;
    QTest::newRow("S2 and S3 addresses") << range(2, 0x123456, pattern(40, 3)) + range(3, 0x89ABCDEF, pattern(8, 4))
                                         << 0 << "123456:40 89ABCDEF:8" << "" << 0;
    QTest::newRow("S5 count agrees") << twoRanges + line(5, 9, {}) + line(8, 0, {}) << 0 << "8000:256 9000:16" << "" << 0;
    QTest::newRow("S6 count agrees, empty record counted")
        << line(1, 0x10, {}) + line(3, 0x20, "x") + line(6, 2, {}) << 0 << "20:1" << "" << 0;
    QTest::newRow("lower case, CRLF, blanks")
        << "  S" + line(1, 0x100, "\xAB\xCD").mid(1).toLower().replace("\n", "\r\n") + "\n\t\n" << 0 << "100:2" << "" << 0;
    QTest::newRow("text after zero byte ignored") << line(1, 0x100, "AB").replace("\n", QByteArray("\0zz\n", 4))
                                                  << 0 << "100:2" << "" << 0;
    QTest::newRow("damaged header skipped") << breakChecksum(header) + line(1, 0x10, "x") << 0 << "10:1" << "" << 0;
    QTest::newRow("empty data record") << line(1, 0x10, {}) << 0 << "" << "" << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << "" << "" << 0;

    QTest::newRow("S1 checksum") << header + breakChecksum(line(1, 0x10, "abc")) << -1 << "" << "Line 2: invalid S1 record: checksum" << 0;
    QByteArray miscounted = line(2, 0x10, "abcd");
    miscounted[3] = 'F'; // count 0x0? -> 0xF?
    QTest::newRow("S2 count") << miscounted << -1 << "" << "Line 1: invalid S2 record: byte count" << 0;
    QByteArray foreign = line(3, 0x10, "abcd");
    foreign[6] = 'G';
    QTest::newRow("S3 foreign character") << foreign << -1 << "" << "Line 1: invalid S3 record: 'G'" << 0;
    QByteArray odd = line(1, 0x10, "ab");
    odd.insert(5, '0');
    QTest::newRow("odd digits") << odd << -1 << "" << "Line 1: invalid S1 record: odd" << 0;
    QTest::newRow("S1 without address") << QByteArray("S101FE\n") + line(1, 0, "a") << -1 << "" << "Line 1: invalid S1 record: too short" << 0;
    QTest::newRow("S3 past 4 GiB") << line(3, 0xFFFFFFFE, "abc") << -1 << "" << "Line 1: invalid S3 record: data run past" << 0;
    QTest::newRow("overlap") << line(1, 0x100, pattern(16, 1)) + line(1, 0x10F, "z") << -1 << "" << "Line 2: S1 record at 0x10F overlaps" << 0;
    QTest::newRow("same address twice") << line(1, 0x100, "a") + line(1, 0x100, "a") << -1 << "" << "Line 2: S1 record at 0x100 overlaps" << 0;
    QTest::newRow("overlap from below") << line(2, 0x110, "abc") + line(2, 0x100, pattern(17, 1)) << -1 << "" << "Line 2: S2 record at 0x100 overlaps" << 0;
    QTest::newRow("overlong S1 line") << "S1" + QByteArray(4000, 'A') + "\n" << -1 << "" << "Line 1: S-record too long" << 0;
    QTest::newRow("overlong other line") << QByteArray(4000, 'x') + "\n" + line(1, 0x10, "x") << -1 << "" << "Line 1: not an S-record" << 0;
    QTest::newRow("text that is no record") << "hello\n" + line(1, 0x10, "x") << -1 << "" << "Line 1: not an S-record" << 0;
    QTest::newRow("data line without its S") << header + lostS(twoRanges, 2) << -1 << "" << "Line 4: not an S-record" << 0;
    QTest::newRow("S5 count disagrees") << twoRanges + line(5, 0x0011, {}) << -1 << ""
                                        << "Line 10: the S5 record counts 17 data records, but 9 were read" << 0;
    QTest::newRow("S6 count disagrees") << line(1, 0x10, "x") + line(6, 2, {}) << -1 << ""
                                        << "Line 2: the S6 record counts 2 data records, but 1 were read" << 0;
    QTest::newRow("S5 checksum") << line(1, 0x10, "x") + breakChecksum(line(5, 1, {})) << -1 << ""
                                 << "Line 2: invalid S5 record: checksum" << 0;
    QTest::newRow("S5 of three bytes") << line(1, 0x10, "x") + line(6, 1, {}).replace("S6", "S5") << -1 << ""
                                       << "Line 2: invalid S5 record: 3 bytes of count, 2 expected" << 0;
}

void FirmwareImageReaderTest::readsLines()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QString, blocks);
    QFETCH(QString, error);
    QFETCH(int, headerLine);

    FirmwareImageReader reader;
    QCOMPARE(reader.loadData(file), result);
    QCOMPARE(describe(reader), blocks);
    if (error.isEmpty())
        QCOMPARE(reader.errorString(), QString());
    else
        QVERIFY2(reader.errorString().startsWith(error), qPrintable(reader.errorString()));
    if (result == 0)
        QCOMPARE(reader.headerLine(), headerLine);
    else
        QVERIFY(reader.records().isEmpty());
}

void FirmwareImageReaderTest::blocksHoldTheBytes()
{
    QTemporaryDir dir;
    const QString path = writeImage(dir, range(1, 0x8000, pattern(256, 1)) + range(1, 0x9000, pattern(16, 2)));
    QVERIFY(QFileInfo(path).size() > 0);

    FirmwareImageReader reader;
    QCOMPARE(reader.load(path), 0);
    QCOMPARE(reader.fileName(), QStringLiteral("image.s19"));
    quint32 address = 0;
    QByteArray out;
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x8000u);
    QCOMPARE(out, pattern(256, 1));
    address = 0x8001; // inside the first block: from its next record on
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x8020u);
    QCOMPARE(out, pattern(256, 1).mid(32));
    address = 0x8100;
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x9000u);
    QCOMPARE(out, pattern(16, 2));
    address = 0x9001;
    QCOMPARE(reader.nextBlock(address, out), -1);
    QCOMPARE(reader.records().value(0x8020).lineNumber, 2);
    QCOMPARE(int(reader.records().value(0x8020).byteCount), 1 + 2 + 32 + 1);

    QCOMPARE(FirmwareImageReader().load(dir.filePath(QStringLiteral("missing.s19"))), -1);
}

// The ranges srec_info reports for images that srec_cat wrote are ours too.
void FirmwareImageReaderTest::agreesWithSrecInfo()
{
    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    const QString srecInfo = QStandardPaths::findExecutable(QStringLiteral("srec_info"));
    if (srecCat.isEmpty() || srecInfo.isEmpty())
        QSKIP("srec_cat or srec_info missing (Debian package srecord)");
    QTemporaryDir dir;
    const QList<QStringList> images = {
        {"-generate", "0x1000", "0x1100", "-constant", "0x55", "-generate", "0x2000", "0x2010",
         "-repeat-string", "corvane", "-address-length=2"},
        {"-generate", "0x10000", "0x10400", "-repeat-data", "1", "2", "3", "-generate", "0x20000",
         "0x20001", "-constant", "9", "-address-length=3"},
        {"-generate", "0x1000000", "0x1000080", "-constant", "0", "-generate", "0x1000100", "0x1000180",
         "-constant", "1", "-address-length=4"},
    };
    for (int i = 0; i < images.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("image%1.s19").arg(i));
        QStringList arguments = images.at(i);
        const QString addressLength = arguments.takeLast();
        QCOMPARE(QProcess::execute(srecCat, arguments + QStringList{"-o", path, addressLength}), 0);
        QProcess info;
        info.start(srecInfo, {path});
        QVERIFY(info.waitForFinished(30000));
        QStringList expected;
        const QRegularExpression rangeLine(QStringLiteral("([0-9A-F]+) - ([0-9A-F]+)\\s*$"));
        for (const QString &text : QString::fromLatin1(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = rangeLine.match(text);
            if (!m.hasMatch())
                continue;
            const quint32 first = m.captured(1).toUInt(nullptr, 16);
            const quint32 last = m.captured(2).toUInt(nullptr, 16);
            expected.append(QStringLiteral("%1:%2").arg(QString::number(first, 16).toUpper()).arg(last - first + 1));
        }
        FirmwareImageReader reader;
        QCOMPARE(reader.load(path), 0);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(describe(reader), expected.join(QLatin1Char(' ')));
    }
}

void FirmwareImageReaderTest::refusesWhatSrecCatRefuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    const QByteArray data = range(1, 0x1000, pattern(96, 1)) + range(1, 0x1060, pattern(64, 2));
    const QByteArray whole = line(0, 0, "app") + data + line(5, 5, {}) + line(9, 0x1000, {});
    QTest::newRow("data line without its S") << lostS(whole, 3) << "Line 4: not an S-record";
    QTest::newRow("count short by one") << line(0, 0, "app") + data + line(5, 4, {}) + line(9, 0x1000, {})
                                        << "Line 7: the S5 record counts 4";
}

// Damaged files srecord's own reader refuses are refused here too, with the
// line named; the whole file is the check that the damage is real.
void FirmwareImageReaderTest::refusesWhatSrecCatRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = writeImage(dir, file);

    FirmwareImageReader reader;
    QCOMPARE(reader.load(path), -1);
    QVERIFY2(reader.errorString().startsWith(error), qPrintable(reader.errorString()));
    QVERIFY(reader.records().isEmpty());

    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (srecCat.isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(srecCat, {path, QStringLiteral("-o"), dir.filePath(QStringLiteral("copy.s19"))});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() != 0, "srec_cat took the file: the fixture is not damaged");
}

CORVANE_TEST_CLASS(FirmwareImageReaderTest);

#include "tst_firmwareimagereader.moc"
