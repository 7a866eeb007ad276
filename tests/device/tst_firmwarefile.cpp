/*
 * Feeds firmware texts to FirmwareFile, first from memory through parse() and then from disk
 * through load(). A text is four header lines, the first being an MD5 digest, followed by lines of
 * hex data. The digest covers the decoded bytes of all data lines joined together, so tests
 * compute it with digestOf() and put header() in front of the data. A refused text must leave an
 * error and no data lines.
 */
#include "testregistry.h"

#include <device/firmwarefile.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// toHex() writes lower-case digits, which is the form the reader expects.
QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The digest is inserted as given, so that rows can pass a damaged one; the line end is a
// parameter for the CR LF case.
QByteArray header(const QByteArray &digest, const QByteArray &end = "\n")
{
    // The reader cuts labels off by length, so these must keep theirs: 6 characters for the first
    // with its blank, 9 for each of the other two.
    return digest + end + "Data: 2026-01-02 03:04" + end + "Version: V2.1.0" + end
           + "Product: TALMOR" + end;
}

} // namespace

// The firmware file reader: what it accepts, what it keeps, what it refuses.
class FirmwareFileTest : public QObject
{
    Q_OBJECT

private slots:
    void files_data();
    void files();
    void hexLines_data();
    void hexLines();
    void loadFromDisk();
};

void FirmwareFileTest::files_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<QByteArray>>("lines");

    const QByteArray data = QByteArray::fromHex("0102030405ff");
    const QByteArray good = digestOf(data);
    QTest::newRow("LF lines") << header(good) + "010203\n0405ff\n" << true
                              << QList<QByteArray>{QByteArray::fromHex("010203"), QByteArray::fromHex("0405ff")};
    QTest::newRow("CR LF lines, no end after the last") << header(good, "\r\n") + "010203\r\n0405FF"
                                                        << true
                                                        << QList<QByteArray>{QByteArray::fromHex("010203"), QByteArray::fromHex("0405ff")};
    // The empty line adds nothing to the digest but still counts, so this text has three data
    // lines.
    QTest::newRow("an empty line is a data line of no bytes")
        << header(good) + "010203\n\n0405ff\n" << true
        << QList<QByteArray>{QByteArray::fromHex("010203"), QByteArray(), QByteArray::fromHex("0405ff")};
    QTest::newRow("characters that are not hex digits are skipped")
        << header(good) + "01 02:03\n04-05-ff\n" << true
        << QList<QByteArray>{QByteArray::fromHex("010203"), QByteArray::fromHex("0405ff")};
    // The digest is compared with regard to case, although data lines accept both cases.
    QTest::newRow("upper-case digest fails") << header(good.toUpper()) + "010203\n0405ff\n" << false
                                             << QList<QByteArray>{};
    QTest::newRow("digest of other data fails") << header(good) + "010203\n0405fe\n" << false
                                                << QList<QByteArray>{};
    QTest::newRow("digest with a trailing blank fails") << header(good + " ") + "010203\n0405ff\n"
                                                         << false << QList<QByteArray>{};
    // The digest does match here, so the refusal has to come from the missing data lines.
    QTest::newRow("no data lines fails, even with the empty digest")
        << header(digestOf(QByteArray())) << false << QList<QByteArray>{};
    QTest::newRow("header cut short fails") << good + "\nData: x\n" << false << QList<QByteArray>{};
    QTest::newRow("empty file fails") << QByteArray() << false << QList<QByteArray>{};
}

void FirmwareFileTest::files()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QList<QByteArray>, lines);
    FirmwareFile file;
    QCOMPARE(file.parse(content), ok);
    // The error text is empty exactly when parsing succeeded, so callers can rely on either one.
    QCOMPARE(file.error().isEmpty(), ok);
    QCOMPARE(file.dataLines(), lines);
    QCOMPARE(file.lineTotal(), lines.size());
    if (ok) {
        // Labels are dropped by their length, whatever they say.
        QCOMPARE(file.buildTime(), QStringLiteral("2026-01-02 03:04"));
        QCOMPARE(file.version(), QStringLiteral("V2.1.0"));
        QCOMPARE(file.product(), QStringLiteral("TALMOR"));
        // The size is that of the whole text, header included, not of the decoded bytes.
        QCOMPARE(file.fileSize(), content.size());
    }
}

void FirmwareFileTest::hexLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed case") << QByteArray("aBcD") << QByteArray::fromHex("abcd");
    // QByteArray::fromHex() would pair digits from the end and give 0a bc, so it can't stand in
    // for this decoder.
    QTest::newRow("dangling digit dropped") << QByteArray("abc") << QByteArray::fromHex("ab");
    QTest::newRow("only separators") << QByteArray(" ,;\t") << QByteArray();
    // The literal is split because a hex escape takes in every hex digit after it: "\xff34" would
    // be read as one escape.
    QTest::newRow("non-Latin bytes skipped") << QByteArray("\xc3\xa4" "12\xff" "34") << QByteArray::fromHex("1234");
}

void FirmwareFileTest::hexLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FirmwareFile::decodeHexLine(text), bytes);
}

void FirmwareFileTest::loadFromDisk()
{
    QTemporaryDir dir;
    FirmwareFile file;
    QVERIFY(!file.load(dir.filePath(QStringLiteral("missing.phex"))));
    QVERIFY(!file.error().isEmpty());

    const QByteArray data = QByteArray::fromHex("a5a5");
    QFile out(dir.filePath(QStringLiteral("one.phex")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(header(digestOf(data)) + "a5a5\n");
    // Closing flushes the text to disk; load() opens the file on its own and could otherwise read
    // it incomplete.
    out.close();
    QVERIFY2(file.load(out.fileName()), qPrintable(file.error()));
    QCOMPARE(file.lineTotal(), 1);
    QCOMPARE(file.fileSize(), qint32(out.size()));
}

CORVANE_TEST_CLASS(FirmwareFileTest);

#include "tst_firmwarefile.moc"
