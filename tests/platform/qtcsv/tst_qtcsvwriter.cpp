/*
 * These tests write small tables with QtCSV and compare the bytes of the file, the progress
 * reports and the debug messages with what is expected. Most are driven by data rows, and the rows
 * for progress and cancelling rest on the writer working in chunks of 1000 rows. A notifier
 * carries progress out of a running write and the wish to cancel back into it. The last test lets
 * Python's csv module read the files, as a judge independent of the library.
 */
#include "testregistry.h"

#include <qtcsv/stringdata.h>
#include <qtcsv/variantdata.h>
#include <qtcsv/writer.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using QtCSV::Notifier;
using QtCSV::StringData;
using QtCSV::Writer;

namespace {

// Row i holds the single field i, so the expected file can be built by counting. A count of 0
// gives data without rows, which the writer is expected to refuse.
StringData numberedRows(int count)
{
    StringData data;
    for (int i = 0; i < count; ++i)
        data.addRow({QString::number(i)});
    return data;
}

// Opened without text mode, so line ends arrive as the bytes on disk and \r\n can be told from \n.
// A file that can't be opened reads as empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class QtCsvWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void progressIsReportedOncePerChunk_data();
    void progressIsReportedOncePerChunk();
    void fieldsAreQuotedSoTheyReadBack_data();
    void fieldsAreQuotedSoTheyReadBack();
    void pathsAndDataAreChecked_data();
    void pathsAndDataAreChecked();
    void cancelStopsBeforeTheNextChunk_data();
    void cancelStopsBeforeTheNextChunk();
    void variantRowsAreWrittenAsText();
    void pythonCsvReadsBackWhatWasWritten();

private:
    // Shared by the test functions, which overwrite their files by name. The cancel test uses a
    // folder of its own because it lists the contents.
    QTemporaryDir m_dir;
};

void QtCsvWriterTest::progressIsReportedOncePerChunk_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("footer");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<int>("lines");
    // 2500 rows are written as 1000, 1000 and 500: 1000 of 2500 is 40 percent, 2000 is 80, and the
    // rest makes 100.
    QTest::newRow("threeChunks") << 2500 << QStringList() << QList<int>{40, 80, 100} << 2500;
    QTest::newRow("exactChunkThenFooterOnly")
        << 1000 << QStringList{QStringLiteral("end")} << QList<int>{100, 100} << 1001;
    QTest::newRow("singleRow") << 1 << QStringList() << QList<int>{100} << 1;
}

void QtCsvWriterTest::progressIsReportedOncePerChunk()
{
    QFETCH(int, rows);
    QFETCH(QStringList, footer);
    QFETCH(QList<int>, progress);
    QFETCH(int, lines);
    const StringData data = numberedRows(rows);
    Notifier notifier;
    // The total counts the data rows only; a footer isn't part of it, and the percentage must
    // still not pass 100.
    notifier.setTotal(rows);
    QList<int> seen;
    connect(&notifier, &Notifier::progressUpdated, this, [&seen](int p) { seen.append(p); });
    const QString path = m_dir.filePath(QStringLiteral("progress.csv"));
    QVERIFY(Writer::write(path, data, &notifier, QStringLiteral(","), QString(), Writer::REWRITE,
                          {}, footer));
    // The list is complete once write returns, because the signal is delivered directly in the
    // same thread.
    QCOMPARE(seen, progress);
    const QByteArray text = readAll(path);
    // Equal counts of \r\n and of \n prove that no line ends in a bare \n.
    QCOMPARE(text.count("\r\n"), lines);
    QCOMPARE(text.count('\n'), lines);
}

void QtCsvWriterTest::fieldsAreQuotedSoTheyReadBack_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("line");
    const QString quote = QStringLiteral("\"");
    // With a text delimiter all fields are wrapped, an empty one too, and a delimiter inside a
    // value is doubled: a"b becomes "a""b".
    QTest::newRow("delimiterDoubledInside")
        << quote << QStringList{QStringLiteral("a\"b"), QString()} << QByteArray("\"a\"\"b\",\"\"\r\n");
    // Without a text delimiter plain values stay bare. The rows below show what still forces
    // quotes: a separator or a line break inside the value.
    QTest::newRow("noDelimiterPlainValues")
        << QString() << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QByteArray("a,b\r\n");
    QTest::newRow("noDelimiterValueWithSeparator")
        << QString() << QStringList{QStringLiteral("a,b"), QStringLiteral("c")}
        << QByteArray("\"a,b\",c\r\n");
    QTest::newRow("noDelimiterValueWithLineBreak")
        << QString() << QStringList{QStringLiteral("a\nb")} << QByteArray("\"a\nb\"\r\n");
    // The value has both a comma and quotes. The comma forces the wrapping, and the inner quotes
    // are then doubled so that a reader gets them back.
    QTest::newRow("noDelimiterQuotedValueKeepsItsQuotes")
        << QString() << QStringList{QStringLiteral("say \"x\", y")}
        << QByteArray("\"say \"\"x\"\", y\"\r\n");
}

void QtCsvWriterTest::fieldsAreQuotedSoTheyReadBack()
{
    QFETCH(QString, delimiter);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, line);
    StringData data;
    data.addRow(values);
    const QString path = m_dir.filePath(QStringLiteral("quote.csv"));
    QVERIFY(Writer::write(path, data, nullptr, QStringLiteral(","), delimiter));
    QCOMPARE(readAll(path), line);
}

void QtCsvWriterTest::pathsAndDataAreChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("message");
    QTest::newRow("csvFile") << QStringLiteral("out.csv") << 2 << true << QString();
    QTest::newRow("otherSuffixWarns") << QStringLiteral("out.txt") << 2 << true
                                      << QStringLiteral("CheckFile Warning - file suffix is not .csv");
    // Paths that start with @ are marks, which the test replaces with a relative path, the folder
    // itself or an empty path. The message column holds only the start of the expected text.
    QTest::newRow("relativePathRefused") << QStringLiteral("@relative.csv") << 2 << false
                                         << QStringLiteral("write Error - wrong file path/name:");
    QTest::newRow("folderRefused") << QStringLiteral("@dir") << 2 << false
                                   << QStringLiteral("write Error - wrong file path/name:");
    QTest::newRow("emptyPathRefused") << QStringLiteral("@empty") << 2 << false
                                      << QStringLiteral("write Error - empty path to file");
    QTest::newRow("emptyDataRefused") << QStringLiteral("none.csv") << 0 << false
                                      << QStringLiteral("write Error - empty data");
    QTest::newRow("missingFolderFails") << QStringLiteral("no/such/out.csv") << 2 << false
                                        << QStringLiteral("overwriteFile Error - can't open file:");
}

void QtCsvWriterTest::pathsAndDataAreChecked()
{
    QFETCH(QString, path);
    QFETCH(int, rows);
    QFETCH(bool, written);
    QFETCH(QString, message);
    if (path == QLatin1String("@relative.csv"))
        path = QStringLiteral("relative.csv");
    else if (path == QLatin1String("@dir"))
        path = m_dir.path();
    else if (path == QLatin1String("@empty"))
        path.clear();
    else
        path = m_dir.filePath(path);
    // An announced message that never comes fails the test, so this checks the message as well as
    // hiding it. The text is escaped to be matched literally and anchored at the start; what
    // follows it, such as the path, is left open.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(message)));
    QCOMPARE(Writer::write(path, numberedRows(rows)), written);
    // Written with the default text delimiter, so the two numbers are in quotes.
    if (written)
        QCOMPARE(readAll(path), QByteArray("\"0\"\r\n\"1\"\r\n"));
    // The refused relative path must not have left a file in the working directory.
    QVERIFY(!QFile::exists(QStringLiteral("relative.csv")));
}

void QtCsvWriterTest::cancelStopsBeforeTheNextChunk_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("after");
    // A rewrite keeps the old file; an append keeps what it wrote before.
    QByteArray firstChunk;
    // The first 1000 rows, without quotes because the test writes with an empty text delimiter.
    for (int i = 0; i < 1000; ++i)
        firstChunk += QByteArray::number(i) + "\r\n";
    // The mode travels as an int, a type QtTest columns know without registration, and is cast
    // back for the call.
    QTest::newRow("rewriteKeepsOldFile") << int(Writer::REWRITE) << QByteArray("old\r\n");
    QTest::newRow("appendKeepsWrittenChunks") << int(Writer::APPEND) << QByteArray("old\r\n" + firstChunk);
}

void QtCsvWriterTest::cancelStopsBeforeTheNextChunk()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cancel.csv"));
    {
        // The block ends before the write starts, so the old line is flushed and the file closed
        // by then.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    Notifier notifier;
    notifier.setTotal(2500);
    // Cancels on the first report, which comes after 1000 of the 2500 rows. The writer has to look
    // at the flag again before it starts the second chunk.
    connect(&notifier, &Notifier::progressUpdated, this, [&notifier] { notifier.setCanceled(true); });
    QVERIFY(!Writer::write(path, numberedRows(2500), &notifier, QStringLiteral(","), QString(),
                           Writer::WriteMode(mode)));
    QCOMPARE(readAll(path), after);
    // Hidden files are listed too, so a temporary file left behind by the cancelled rewrite would
    // show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("cancel.csv")});
}

void QtCsvWriterTest::variantRowsAreWrittenAsText()
{
    QtCSV::VariantData data;
    data.addRow(QList<QVariant>{42, 1.5, QStringLiteral("x")});
    data.addRow(QStringList{QStringLiteral("y")});
    QCOMPARE(data.rowCount(), 2);
    QCOMPARE(data.rowValues(0), (QStringList{"42", "1.5", "x"}));
    // A row number past the end gives an empty list.
    QVERIFY(data.rowValues(5).isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("variant.csv"));
    QVERIFY(Writer::write(path, data));
    // Rows may differ in length: the second has one field and isn't filled up to three.
    QCOMPARE(readAll(path), QByteArray("\"42\",\"1.5\",\"x\"\r\n\"y\"\r\n"));
}

void QtCsvWriterTest::pythonCsvReadsBackWhatWasWritten()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    const QList<QStringList> rows{
        {QStringLiteral("Index"), QStringLiteral("Name")},
        {QStringLiteral("1"), QStringLiteral("quote \" inside")},
        {QStringLiteral("2"), QStringLiteral("comma, and\nline")},
        {QString(), QStringLiteral("25 °C")},
    };
    // Both ways of quoting must read back to the same rows. The second pass rewrites the file of
    // the first.
    for (const QString &delimiter : {QStringLiteral("\""), QString()}) {
        StringData data;
        for (const QStringList &row : rows)
            data.addRow(row);
        const QString path = m_dir.filePath(QStringLiteral("python.csv"));
        QVERIFY(Writer::write(path, data, nullptr, QStringLiteral(","), delimiter, Writer::REWRITE,
                              {}, {}, QTextCodec::codecForName("UTF-8")));
        QProcess process;
        // The empty newline argument keeps Python from translating line ends before the csv module
        // sees them. In strict mode malformed input raises an error, which shows as a non-zero
        // exit code. The JSON output is plain ASCII, so the console's encoding can't alter the
        // values.
        process.start(python, {QStringLiteral("-c"),
                               QStringLiteral("import csv, json, sys\n"
                                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                              "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                               path});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonArray read = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        // Compared first, so that missing or additional rows are noticed before the rows are
        // compared one by one.
        QCOMPARE(read.size(), rows.size());
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(read.at(r).toVariant().toStringList(), rows.at(r));
    }
}

CORVANE_TEST_CLASS(QtCsvWriterTest);
#include "tst_qtcsvwriter.moc"
