/*
 * Checks the text that the UDS log writer produces, first a single line and then a whole file. The
 * line test hands a record and a fixed time straight to the static line function, so every byte
 * can be compared. The file test lets a writer go out of scope before it reads the file back,
 * because the footer is expected only in the finished log.
 */
#include "logtestrecords.h"
#include "testregistry.h"

#include <diagnostics/udslogformat.h>
#include <logging/udslogwriter.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the service id as an int so that a row can pass more than a byte; the cast keeps the low
// eight bits, and 0x107 becomes 0x07.
UdsLogFormat udsRecord(int direction, int status, int serviceId, const QByteArray &data,
                       const QString &note = QString())
{
    UdsLogFormat r;
    r.direction = direction;
    r.status = status;
    r.serviceId = quint8(serviceId);
    r.data = data;
    r.note = note;
    return r;
}

} // namespace

class UdsLogWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void fileHasHeaderLinesAndFooter();
};

// Direction 0 prints Tx, 1 prints Rx and 2 leaves the field empty. Empty fields keep their tabs,
// so the columns stay in place.
void UdsLogWriterTest::lines_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("session request")
        << 0 << 0 << 0x10 << QByteArray("\x10\x03", 2)
        << QString() << QByteArray("\t09:08:07.006\tTx\tSuccess\t0x10\t10 03\t\t\t\t\n");
    // The service id is printed without a leading zero, while data bytes take two lower-case
    // digits each.
    QTest::newRow("service 7") << 1 << 0 << 0x7 << QByteArray("\xAB", 1) << QString()
                               << QByteArray("\t09:08:07.006\tRx\tSuccess\t0x7\tab\t\t\t\t\n");
    QTest::newRow("service 0x107 keeps its low byte")
        << 1 << 5 << 0x107 << QByteArray()
        << QString() << QByteArray("\t09:08:07.006\tRx\tTimeout\t0x7\t\t\t\t\t\n");
    QTest::newRow("pending") << 1 << 8 << 0x3E << QByteArray("\x7F\x3E\x78", 3) << QString()
                             << QByteArray("\t09:08:07.006\tRx\tPending\t0x3e\t7f 3e 78\t\t\t\t\n");
    QTest::newRow("request the device could not send, with the reason")
        << 0 << 13 << 0x2E << QByteArray("\x2E\xF1\x90", 3) << QStringLiteral("Not sent: send status 0x03")
        << QByteArray("\t09:08:07.006\tTx\tNot sent\t0x2e\t2e f1 90\tNot sent: send status 0x03\t\t\t\n");
    QTest::newRow("refusal: no direction, the reason after the data")
        << 2 << 14 << 0xFD << QByteArray() << QStringLiteral("Download not started: no firmware image chosen")
        << QByteArray("\t09:08:07.006\t\tFailed\t0xfd\t\tDownload not started: no firmware image chosen\t\t\t\n");
    QTest::newRow("warning") << 2 << 15 << 0 << QByteArray() << QStringLiteral("ISO-TP is not registered")
                             << QByteArray("\t09:08:07.006\t\tWarning\t0x0\t\tISO-TP is not registered\t\t\t\n");
    // Each tab, carriage return and line feed turns into one space, so "\r\n" leaves two. The
    // non-ASCII letter passes through as UTF-8.
    QTest::newRow("reason with tabs and line ends stays one field")
        << 2 << 14 << 0xFD << QByteArray() << QString::fromUtf8("Cannot read /m\xC3\xBC\tx.s19:\r\nLine 2")
        << QByteArray("\t09:08:07.006\t\tFailed\t0xfd\t\tCannot read /m\xC3\xBC x.s19:  Line 2\t\t\t\n");
    QTest::newRow("protocol error is unknown")
        << 1 << 6 << 0x22 << QByteArray()
        << QString() << QByteArray("\t09:08:07.006\tRx\tUnkown\t0x22\t\t\t\t\t\n");
}

void UdsLogWriterTest::lines()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(int, serviceId);
    QFETCH(QByteArray, data);
    QFETCH(QString, note);
    QFETCH(QByteArray, line);
    QCOMPARE(UDSLogWriter::line(udsRecord(direction, status, serviceId, data, note), QTime(9, 8, 7, 6)),
             line);
}

void UdsLogWriterTest::fileHasHeaderLinesAndFooter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.uds");
    {
        UDSLogWriter writer(path, 1, 0); // a limit shapes the name only
        writer.writeRecord(udsRecord(0, 0, 0x10, QByteArray("\x10\x03", 2)));
        writer.writeRecord(udsRecord(1, 0, 0x50, QByteArray("\x50\x03", 2)));
        // Still zero after two records: this writer does not count its bytes.
        QCOMPARE(writer.byteCount(), quint64(0));
    }
    QVERIFY(!QFile::exists(path));
    const QList<QByteArray> lines = LogTest::fileBytes(dir.filePath("diag_0.uds")).split('\n');
    // Five opening lines, two records and the footer make eight. A line end after the footer would
    // add an empty ninth piece.
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines[0].startsWith("date "));
    QCOMPARE(lines[1], QByteArray("base hex  timestamps absolute"));
    QCOMPARE(lines[2], QByteArray("internal events logged"));
    QCOMPARE(lines[3], QByteArray("// VELK tech UDS Log version 1.0.0"));
    // mid(5) cuts off "date ", so both lines must carry the same date.
    QCOMPARE(lines[4], "Begin VELK UDS LOG " + lines[0].mid(5));
    // Only the end is compared, because the line begins with the time of writing.
    QVERIFY(lines[5].endsWith("\tTx\tSuccess\t0x10\t10 03\t\t\t\t"));
    QVERIFY(lines[6].endsWith("\tRx\tSuccess\t0x50\t50 03\t\t\t\t"));
    QCOMPARE(lines[7], QByteArray("End VELK UDS LOG"));
}

CORVANE_TEST_CLASS(UdsLogWriterTest);
#include "tst_udslogwriter.moc"
