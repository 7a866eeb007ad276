/*
 * Builds small S-record images as text, whole or damaged on purpose, and checks what
 * FirmwareImageReader makes of them: the blocks it joins, the start of its error text and the
 * header line it notes. Most cases go straight to loadData(); the others are written to a
 * temporary folder and read through load(). Three of the tests also hold the reader against
 * srec_cat or srec_info, and skip when a tool they need is not installed. The tests share no
 * state: each makes its own reader, and its own folder where it needs one.
 */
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
    // The start is printed in upper case hex without a prefix, the size in decimal: 40 bytes at
    // 0x123456 give "123456:40". Since the result is compared as one string, the order of the
    // blocks is checked too.
    QStringList parts;
    for (const auto &block : reader.blocks())
        parts.append(QStringLiteral("%1:%2").arg(QString::number(block.first, 16).toUpper()).arg(block.second.size()));
    // A reader without blocks gives an empty string, which is what the rows for refused files
    // expect.
    return parts.join(QLatin1Char(' '));
}

// The lines with the one at `index` (0 first) without its leading 'S'.
QByteArray lostS(const QByteArray &lines, int index)
{
    // The text after the last LF becomes an empty last element, so join() puts the final line end
    // back. The index must name an existing line.
    QList<QByteArray> split = lines.split('\n');
    split[index] = split.at(index).mid(1);
    return split.join('\n');
}

// image.s19 in the folder, holding the bytes; its path.
QString writeImage(const QTemporaryDir &dir, const QByteArray &bytes)
{
    // The name is fixed, so a second call with the same folder replaces the first image.
    const QString path = dir.filePath(QStringLiteral("image.s19"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    // The path comes back even when the file could not be opened; the caller notices by the file's
    // size or by what load() reports. Leaving the function closes the file, so the bytes are on
    // disk before anyone reads the path.
    return path;
}

// Expects text that ends in a single LF. The swapped digit is still a hex digit and the length
// stays the same, so the checksum is all that is wrong with the record.
QByteArray breakChecksum(QByteArray recordLine)
{
    const int at = recordLine.size() - 2; // last hex digit before the line end
    // A '0' becomes '1' and anything else becomes '0', so the digit changes whatever it was.
    recordLine[at] = recordLine.at(at) == '0' ? '1' : '0';
    return recordLine;
}

// The line at `index` (0 first) with its type digit changed; the checksum
// does not cover the digit, so the line still sums right.
QByteArray retyped(const QByteArray &lines, int index, char type)
{
    // Splits at LF only, so it has to run before withLineEnds() turns the ends into CR.
    QList<QByteArray> split = lines.split('\n');
    split[index][1] = type;
    return split.join('\n');
}

// The lines with another line end.
QByteArray withLineEnds(QByteArray lines, const char *end)
{
    // CR LF has to go first: were the lone CRs replaced before it, each CR LF would become two
    // LFs, and the extra blank lines would shift the line numbers the tests expect.
    return lines.replace("\r\n", "\n").replace('\r', '\n').replace("\n", end);
}

// Where the line at `index` (0 first) ends: the position of its LF.
int lineEndAfter(const QByteArray &lines, int index)
{
    // Starting at -1 makes the first search begin at position 0. The text must hold at least index
    // + 1 line ends, since a failed search returns -1 and the next pass would start over from the
    // front.
    int at = -1;
    for (int i = 0; i <= index; ++i)
        at = lines.indexOf('\n', at + 1);
    return at;
}

// Overwrites one byte and keeps the length. The array is taken by value, so the caller's fixture
// stays whole.
QByteArray zeroAt(QByteArray lines, int at)
{
    lines[at] = '\0';
    return lines;
}

// Empty when srec_cat is not on the search path; the callers turn that into a skip.
QString findSrecCat()
{
    return QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
}

// The bytes srec_cat reads from the file, laid out from address 0 with
// zeros in the holes; empty when srec_cat refuses it.
QByteArray srecCatImage(const QString &srecCat, const QString &path, const QString &output)
{
    // execute() gives the exit code, or a negative number when the program cannot start or
    // crashes, so each of these ends in an empty result.
    if (QProcess::execute(srecCat, {path, QStringLiteral("-o"), output, QStringLiteral("-binary")}) != 0)
        return QByteArray();
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reader's blocks laid out the same way.
QByteArray readerImage(const FirmwareImageReader &reader)
{
    // For blocks 1000:96 and 1100:40 the image grows to 4096 zeros, 96 bytes, 160 zeros and 40
    // bytes, 4392 in all. Memory grows with the highest address, so this suits images that lie
    // low.
    QByteArray image;
    for (const auto &block : reader.blocks()) {
        // The cast needs addresses that fit an int.
        const int at = int(block.first);
        if (image.size() < at)
            image.append(QByteArray(at - image.size(), '\0'));
        // With blocks in rising order the position is now the end of the image, so there is
        // nothing to replace and the bytes are appended.
        image.replace(at, block.second.size(), block.second);
    }
    return image;
}

} // namespace

// Qt Test calls each _data slot first and then runs its partner once per row. The partner fetches
// the columns by name, so names and types must agree between the two.
class FirmwareImageReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void blocksHoldTheBytes();
    void agreesWithSrecInfo();
    void readsWhatSrecCatReadsWhateverTheLineEnds_data();
    void readsWhatSrecCatReadsWhateverTheLineEnds();
    void refusesWhatSrecCatRefuses_data();
    void refusesWhatSrecCatRefuses();
};

void FirmwareImageReaderTest::readsLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<QString>("error"); // start of the error text
    // Compared only when the file is accepted; the 0 in the rows for refused files is a filler.
    QTest::addColumn<int>("headerLine");

    const QByteArray header = line(0, 0, "hdr");
    // The fixture puts 32 bytes into a record, so this is eight lines for the first range and one
    // for the second. The counts and line numbers below rest on these nine data records.
    const QByteArray twoRanges = range(1, 0x8000, pattern(256, 1)) + range(1, 0x9000, pattern(16, 2));
    QTest::newRow("two ranges") << header + twoRanges + line(9, 0, {}) << 0 << "8000:256 9000:16" << "" << 1;
    // The higher record comes first in the file, yet the two touch at 0x8020 and must come out as
    // a single block.
    QTest::newRow("out of order records join") << range(1, 0x8020, pattern(32, 1)) + range(1, 0x8000, pattern(32, 2))
                                               << 0 << "8000:64" << "" << 0;
    // S2 carries three address bytes and S3 four. The S3 address lies above 0x7FFFFFFF, so it
    // would show if addresses were handled as signed.
    QTest::newRow("S2 and S3 addresses") << range(2, 0x123456, pattern(40, 3)) + range(3, 0x89ABCDEF, pattern(8, 4))
                                         << 0 << "123456:40 89ABCDEF:8" << "" << 0;
    QTest::newRow("S5 count agrees") << twoRanges + line(5, 9, {}) + line(8, 0, {}) << 0 << "8000:256 9000:16" << "" << 0;
    // The record at 0x10 holds no data and makes no block, but it counts as a data record: the S6
    // count of 2 is right.
    QTest::newRow("S6 count agrees, empty record counted")
        << line(1, 0x10, {}) + line(3, 0x20, "x") + line(6, 2, {}) << 0 << "20:1" << "" << 0;
    // The 'S' is taken off before toLower() and put back, so only the hex digits turn lower case.
    // The data AB CD makes sure there are letters among them.
    QTest::newRow("lower case, CRLF, blanks")
        << "  S" + line(1, 0x100, "\xAB\xCD").mid(1).toLower().replace("\n", "\r\n") + "\n\t\n" << 0 << "100:2" << "" << 0;
    // The length is passed along because a plain C string would end at the zero byte.
    QTest::newRow("zero byte and text after a record") << line(1, 0x100, "AB").replace("\n", QByteArray("\0zz\n", 4))
                                                       << -1 << "" << "Line 1: invalid S1 record: a zero byte" << 0;
    QTest::newRow("zero byte after a record") << line(1, 0x100, "AB").replace("\n", QByteArray("\0\n", 2))
                                              << -1 << "" << "Line 1: invalid S1 record: a zero byte" << 0;
    QTest::newRow("zero byte alone on a line") << line(1, 0x10, "x") + QByteArray("\0\n", 2) + line(1, 0x11, "y")
                                               << -1 << "" << "Line 2: not an S-record" << 0;
    QTest::newRow("CR line ends") << withLineEnds(header + twoRanges + line(9, 0, {}), "\r") << 0 << "8000:256 9000:16" << "" << 1;
    QTest::newRow("CR line ends, last line without one")
        << withLineEnds(header + line(1, 0x10, "ab"), "\r").chopped(1) << 0 << "10:2" << "" << 1;
    // The records at 0x10 and 0x12 touch, so "10:4" shows that none was lost where the line end
    // changes.
    QTest::newRow("LF, CR LF and CR mixed")
        << header + line(1, 0x10, "ab").replace("\n", "\r\n") + line(1, 0x12, "cd").replace("\n", "\r") + line(9, 0, {})
        << 0 << "10:4" << "" << 1;
    QTest::newRow("blank lines between CR ends") << header + "\r\r\n\r" + line(1, 0x10, "x") << 0 << "10:1" << "" << 1;
    // A termination record does not stop the reading: the data behind S7 and S8 must still arrive.
    QTest::newRow("termination records") << line(3, 0x10, "x") + line(7, 0x10, {}) + line(2, 0x20, "y")
                                             + line(8, 0x20, {}) + line(1, 0x30, "z") + line(9, 0x30, {})
                                         << 0 << "10:1 20:1 30:1" << "" << 0;
    QTest::newRow("empty data record") << line(1, 0x10, {}) << 0 << "" << "" << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << "" << "" << 0;

    QTest::newRow("S1 checksum") << header + breakChecksum(line(1, 0x10, "abc")) << -1 << "" << "Line 2: invalid S1 record: checksum" << 0;
    // Three address bytes, four data bytes and the checksum make a count of 08. Index 3 is its low
    // digit, so the line claims 0F, more bytes than it has.
    QByteArray miscounted = line(2, 0x10, "abcd");
    miscounted[3] = 'F'; // count 0x0? -> 0xF?
    QTest::newRow("S2 count") << miscounted << -1 << "" << "Line 1: invalid S2 record: byte count" << 0;
    QByteArray foreign = line(3, 0x10, "abcd");
    foreign[6] = 'G';
    QTest::newRow("S3 foreign character") << foreign << -1 << "" << "Line 1: invalid S3 record: 'G'" << 0;
    // One more digit within the address leaves an odd number of them, which cannot be split into
    // bytes.
    QByteArray odd = line(1, 0x10, "ab");
    odd.insert(5, '0');
    QTest::newRow("odd digits") << odd << -1 << "" << "Line 1: invalid S1 record: odd" << 0;
    // The checksum FE is right for a count of 01, so only the missing address can be the reason
    // for the refusal.
    QTest::newRow("S1 without address") << QByteArray("S101FE\n") + line(1, 0, "a") << -1 << "" << "Line 1: invalid S1 record: too short" << 0;
    // Three bytes from 0xFFFFFFFE would need address 0x100000000, one past what 32 bits hold.
    QTest::newRow("S3 past 4 GiB") << line(3, 0xFFFFFFFE, "abc") << -1 << "" << "Line 1: invalid S3 record: data run past" << 0;
    // The first record covers 0x100 to 0x10F, so the second hits just its last byte.
    QTest::newRow("overlap") << line(1, 0x100, pattern(16, 1)) + line(1, 0x10F, "z") << -1 << "" << "Line 2: S1 record at 0x10F overlaps" << 0;
    // Identical bytes are no excuse: a repeated address is refused all the same.
    QTest::newRow("same address twice") << line(1, 0x100, "a") + line(1, 0x100, "a") << -1 << "" << "Line 2: S1 record at 0x100 overlaps" << 0;
    // Seventeen bytes from 0x100 reach 0x110, where the earlier record starts. The overlap must be
    // found with the neighbour above as well as the one below, and the error names the record read
    // later.
    QTest::newRow("overlap from below") << line(2, 0x110, "abc") + line(2, 0x100, pattern(17, 1)) << -1 << "" << "Line 2: S2 record at 0x100 overlaps" << 0;
    QTest::newRow("overlong S1 line") << "S1" + QByteArray(4000, 'A') + "\n" << -1 << "" << "Line 1: S-record too long" << 0;
    // A long line that does not start like a record is reported as no S-record, not as too long.
    QTest::newRow("overlong other line") << QByteArray(4000, 'x') + "\n" + line(1, 0x10, "x") << -1 << "" << "Line 1: not an S-record" << 0;
    QTest::newRow("text that is no record") << "hello\n" + line(1, 0x10, "x") << -1 << "" << "Line 1: not an S-record" << 0;
    QTest::newRow("data line without its S") << header + lostS(twoRanges, 2) << -1 << "" << "Line 4: not an S-record" << 0;
    QTest::newRow("S5 count disagrees") << twoRanges + line(5, 0x0011, {}) << -1 << ""
                                        << "Line 10: the S5 record counts 17 data records, but 9 were read" << 0;
    QTest::newRow("S6 count disagrees") << line(1, 0x10, "x") + line(6, 2, {}) << -1 << ""
                                        << "Line 2: the S6 record counts 2 data records, but 1 were read" << 0;
    QTest::newRow("S5 checksum") << line(1, 0x10, "x") + breakChecksum(line(5, 1, {})) << -1 << ""
                                 << "Line 2: invalid S5 record: checksum" << 0;
    QTest::newRow("damaged header") << breakChecksum(header) + line(1, 0x10, "x") << -1 << ""
                                    << "Line 1: invalid S0 record: checksum" << 0;
    QTest::newRow("header without address") << QByteArray("S001FE\n") + line(1, 0x10, "x") << -1 << ""
                                            << "Line 1: invalid S0 record: too short for its address" << 0;
    QTest::newRow("S4 line with data") << header + retyped(twoRanges, 1, '4') << -1 << ""
                                       << "Line 3: record type S4 not recognised" << 0;
    QTest::newRow("S4 line with data, CR line ends") << withLineEnds(header + retyped(twoRanges, 1, '4'), "\r") << -1 << ""
                                                     << "Line 3: record type S4 not recognised" << 0;
    QTest::newRow("empty S4 line") << line(1, 0x10, "x") + line(4, 0, {}) << -1 << ""
                                   << "Line 2: record type S4 not recognised" << 0;
    QTest::newRow("S7 checksum") << line(3, 0x10, "x") + breakChecksum(line(7, 0x10, {})) << -1 << ""
                                 << "Line 2: invalid S7 record: checksum" << 0;
    QTest::newRow("S8 checksum") << line(2, 0x10, "x") + breakChecksum(line(8, 0x10, {})) << -1 << ""
                                 << "Line 2: invalid S8 record: checksum" << 0;
    QTest::newRow("S9 checksum") << line(1, 0x10, "x") + breakChecksum(line(9, 0x10, {})) << -1 << ""
                                 << "Line 2: invalid S9 record: checksum" << 0;
    // The count says four bytes but three follow. The checksum EB fits the digits as they stand,
    // so the count alone is at fault.
    QTest::newRow("S9 count") << line(1, 0x10, "x") + "S9041000EB\n" << -1 << ""
                              << "Line 2: invalid S9 record: byte count" << 0;
    // Here count and checksum are both right, and the address has one byte where S9 needs two.
    QTest::newRow("S9 without its whole address") << line(1, 0x10, "x") + "S90210ED\n" << -1 << ""
                                                  << "Line 2: invalid S9 record: too short for its address" << 0;
    // An S9 address has two bytes and S8 wants three. The checksum does not cover the type, so it
    // still holds.
    QTest::newRow("S8 with the address of S9") << line(2, 0x10, "x") + line(9, 0x10, {}).replace("S9", "S8") << -1 << ""
                                               << "Line 2: invalid S8 record: too short for its address" << 0;
    // The retyped line held a two-byte address and 32 data bytes. S9 also takes two address bytes
    // and leaves all 32 over; S7 in the next row takes four, which leaves 30. A data line must not
    // pass for a termination record and vanish.
    QTest::newRow("data line retyped S9") << header + retyped(twoRanges, 1, '9') << -1 << ""
                                          << "Line 3: invalid S9 record: 32 bytes after the start address" << 0;
    QTest::newRow("data line retyped S7") << header + retyped(twoRanges, 1, '7') << -1 << ""
                                          << "Line 3: invalid S7 record: 30 bytes after the start address" << 0;
    // The S6 record carries a three-byte count, and S5 allows two.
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
    // A refused file must leave no records behind, not even those read before the bad line.
    if (result == 0)
        QCOMPARE(reader.headerLine(), headerLine);
    else
        QVERIFY(reader.records().isEmpty());
}

void FirmwareImageReaderTest::blocksHoldTheBytes()
{
    QTemporaryDir dir;
    const QString path = writeImage(dir, range(1, 0x8000, pattern(256, 1)) + range(1, 0x9000, pattern(16, 2)));
    // Makes sure the image was really written before the reader is judged by it.
    QVERIFY(QFileInfo(path).size() > 0);

    FirmwareImageReader reader;
    QCOMPARE(reader.load(path), 0);
    QCOMPARE(reader.fileName(), QStringLiteral("image.s19"));
    // The address goes in as the place to search from and comes back as the start of the block
    // found.
    quint32 address = 0;
    QByteArray out;
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x8000u);
    QCOMPARE(out, pattern(256, 1));
    address = 0x8001; // inside the first block: from its next record on
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x8020u);
    QCOMPARE(out, pattern(256, 1).mid(32));
    // One past the end of the first block, so the search has to cross the gap to 0x9000.
    address = 0x8100;
    QCOMPARE(reader.nextBlock(address, out), 0);
    QCOMPARE(address, 0x9000u);
    QCOMPARE(out, pattern(16, 2));
    // The last record starts at 0x9000, before this address, so nothing is left to find.
    address = 0x9001;
    QCOMPARE(reader.nextBlock(address, out), -1);
    QCOMPARE(reader.records().value(0x8020).lineNumber, 2);
    // Address, data and checksum make 35, the value of the line's count field; byteCount is one
    // more than that.
    QCOMPARE(int(reader.records().value(0x8020).byteCount), 1 + 2 + 32 + 1);

    QCOMPARE(FirmwareImageReader().load(dir.filePath(QStringLiteral("missing.s19"))), -1);
}

// The ranges srec_info reports for images that srec_cat wrote are ours too.
void FirmwareImageReaderTest::agreesWithSrecInfo()
{
    const QString srecCat = findSrecCat();
    const QString srecInfo = QStandardPaths::findExecutable(QStringLiteral("srec_info"));
    if (srecCat.isEmpty() || srecInfo.isEmpty())
        QSKIP("srec_cat or srec_info missing (Debian package srecord)");
    QTemporaryDir dir;
    // srec_cat's end addresses are exclusive: 0x1000 to 0x1100 is 256 bytes. Each list must end
    // with its address length option, which the loop takes off again.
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
        // The option has to stand behind the output file it applies to, so it is held back and
        // added after the path.
        const QString addressLength = arguments.takeLast();
        QCOMPARE(QProcess::execute(srecCat, arguments + QStringList{"-o", path, addressLength}), 0);
        QProcess info;
        info.start(srecInfo, {path});
        QVERIFY(info.waitForFinished(30000));
        QStringList expected;
        // Takes the two addresses at the end of a line; the lines of the report without such a
        // pair are skipped.
        const QRegularExpression rangeLine(QStringLiteral("([0-9A-F]+) - ([0-9A-F]+)\\s*$"));
        for (const QString &text : QString::fromLatin1(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = rangeLine.match(text);
            if (!m.hasMatch())
                continue;
            const quint32 first = m.captured(1).toUInt(nullptr, 16);
            const quint32 last = m.captured(2).toUInt(nullptr, 16);
            // The last address is inclusive, hence the + 1: 1000 - 10FF gives "1000:256".
            expected.append(QStringLiteral("%1:%2").arg(QString::number(first, 16).toUpper()).arg(last - first + 1));
        }
        FirmwareImageReader reader;
        QCOMPARE(reader.load(path), 0);
        // Without this, a report that yields no ranges would agree with a reader that found none.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(describe(reader), expected.join(QLatin1Char(' ')));
    }
}

void FirmwareImageReaderTest::readsWhatSrecCatReadsWhateverTheLineEnds_data()
{
    QTest::addColumn<QByteArray>("file");

    // 96 bytes make three S1 records and 40 bytes two S2 records, which is the five that the S5
    // record states.
    const QByteArray image = line(0, 0, "app") + range(1, 0x1000, pattern(96, 1)) + range(2, 0x1100, pattern(40, 2))
                             + line(5, 5, {}) + line(9, 0x1000, {});
    QTest::newRow("LF") << image;
    QTest::newRow("CR LF") << withLineEnds(image, "\r\n");
    QTest::newRow("CR") << withLineEnds(image, "\r");
    QTest::newRow("CR, last line without one") << withLineEnds(image, "\r").chopped(1);
}

// The bytes and addresses read are those srec_cat reads from the same lines.
// srec_cat takes LF and CR LF only: it is given the lines with LF ends.
void FirmwareImageReaderTest::readsWhatSrecCatReadsWhateverTheLineEnds()
{
    QFETCH(QByteArray, file);

    QTemporaryDir dir;
    FirmwareImageReader reader;
    QCOMPARE(reader.load(writeImage(dir, file)), 0);
    // The same for each row, since the rows differ only in their line ends. These checks stand
    // before the skip, so they run without srec_cat too.
    QCOMPARE(describe(reader), QStringLiteral("1000:96 1100:40"));
    QCOMPARE(reader.headerLine(), 1);

    const QString srecCat = findSrecCat();
    if (srecCat.isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");
    const QString lf = dir.filePath(QStringLiteral("lf.s19"));
    QFile copy(lf);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(withLineEnds(file, "\n"));
    // Closing writes out what is still buffered, before srec_cat opens the file.
    copy.close();
    const QByteArray expected = srecCatImage(srecCat, lf, dir.filePath(QStringLiteral("image.bin")));
    // An empty result means that srec_cat failed, which should not look like a difference in the
    // bytes.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readerImage(reader), expected);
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
    QTest::newRow("S4 line with data") << retyped(whole, 2, '4') << "Line 3: record type S4 not recognised";
    QTest::newRow("S4 line with data, CR line ends") << withLineEnds(retyped(whole, 2, '4'), "\r")
                                                     << "Line 3: record type S4 not recognised";
    QTest::newRow("damaged header") << breakChecksum(line(0, 0, "app")) + data << "Line 1: invalid S0 record: checksum";
    QTest::newRow("damaged S7") << range(3, 0x1000, pattern(96, 1)) + breakChecksum(line(7, 0x1000, {}))
                                << "Line 4: invalid S7 record: checksum";
    QTest::newRow("damaged S8") << range(2, 0x1000, pattern(96, 1)) + breakChecksum(line(8, 0x1000, {}))
                                << "Line 4: invalid S8 record: checksum";
    QTest::newRow("damaged S9") << data + breakChecksum(line(9, 0x1000, {})) << "Line 6: invalid S9 record: checksum";
    // A zero byte where a line end was joins two records; one at the start
    // of a line hides the record behind it. Either would drop a record.
    QTest::newRow("zero byte in place of a line end") << zeroAt(whole, lineEndAfter(whole, 2))
                                                      << "Line 3: invalid S1 record: a zero byte";
    QTest::newRow("zero byte at the start of a record line")
        << whole.left(lineEndAfter(whole, 2) + 1) + QByteArray(1, '\0') + whole.mid(lineEndAfter(whole, 2) + 1)
        << "Line 4: not an S-record";
    QTest::newRow("damaged S9, CR line ends") << withLineEnds(data + breakChecksum(line(9, 0x1000, {})), "\r")
                                              << "Line 6: invalid S9 record: checksum";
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

    const QString srecCat = findSrecCat();
    if (srecCat.isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");
    // srec_cat refuses CR line ends by themselves: it is given LF ends, so
    // that only the damage can make it refuse the file.
    const QString lf = writeImage(dir, withLineEnds(file, "\n"));
    QProcess check;
    // The complaint has to be in what is read below, whichever output srec_cat writes it to.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(srecCat, {lf, QStringLiteral("-o"), dir.filePath(QStringLiteral("copy.s19"))});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() != 0, "srec_cat took the file: the fixture is not damaged");
    // Both name the same line ("image.s19: 3: record type not recognised").
    const QString said = QString::fromLocal8Bit(check.readAll());
    const QString lineNumber = error.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':'));
    QVERIFY2(said.contains(QStringLiteral(".s19: %1: ").arg(lineNumber)), qPrintable(said));
}

CORVANE_TEST_CLASS(FirmwareImageReaderTest);

#include "tst_firmwareimagereader.moc"
