#include "logtestrecords.h"
#include "testregistry.h"

#include <diagnostics/udslogformat.h>
#include <logging/udslogwriter.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

UdsLogFormat udsRecord(int direction, int status, int serviceId, const QByteArray &data)
{
    UdsLogFormat r;
    r.direction = direction;
    r.status = status;
    r.serviceId = quint8(serviceId);
    r.data = data;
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

void UdsLogWriterTest::lines_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("session request")
        << 0 << 0 << 0x10 << QByteArray("\x10\x03", 2)
        << QByteArray("\t09:08:07.006\tTx\tSuccess\t0x10\t10 03\t\t\t\t\n");
    QTest::newRow("service 7") << 1 << 0 << 0x7 << QByteArray("\xAB", 1)
                               << QByteArray("\t09:08:07.006\tRx\tSuccess\t0x7\tab\t\t\t\t\n");
    QTest::newRow("service 0x107 keeps its low byte")
        << 1 << 5 << 0x107 << QByteArray()
        << QByteArray("\t09:08:07.006\tRx\tTimeout\t0x7\t\t\t\t\t\n");
    QTest::newRow("pending") << 2 << 8 << 0x3E << QByteArray("\x7F\x3E\x78", 3)
                             << QByteArray("\t09:08:07.006\tRx\tPending\t0x3e\t7f 3e 78\t\t\t\t\n");
    QTest::newRow("request the device could not send")
        << 0 << 13 << 0x2E << QByteArray("\x2E\xF1\x90", 3)
        << QByteArray("\t09:08:07.006\tTx\tNot sent\t0x2e\t2e f1 90\t\t\t\t\n");
    QTest::newRow("protocol error is unknown")
        << 1 << 6 << 0x22 << QByteArray()
        << QByteArray("\t09:08:07.006\tRx\tUnkown\t0x22\t\t\t\t\t\n");
}

void UdsLogWriterTest::lines()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(int, serviceId);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);
    QCOMPARE(UDSLogWriter::line(udsRecord(direction, status, serviceId, data), QTime(9, 8, 7, 6)),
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
        QCOMPARE(writer.byteCount(), quint64(0));
    }
    QVERIFY(!QFile::exists(path));
    const QList<QByteArray> lines = LogTest::fileBytes(dir.filePath("diag_0.uds")).split('\n');
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines[0].startsWith("date "));
    QCOMPARE(lines[1], QByteArray("base hex  timestamps absolute"));
    QCOMPARE(lines[2], QByteArray("internal events logged"));
    QCOMPARE(lines[3], QByteArray("// VELK tech UDS Log version 1.0.0"));
    QCOMPARE(lines[4], "Begin VELK UDS LOG " + lines[0].mid(5));
    QVERIFY(lines[5].endsWith("\tTx\tSuccess\t0x10\t10 03\t\t\t\t"));
    QVERIFY(lines[6].endsWith("\tRx\tSuccess\t0x50\t50 03\t\t\t\t"));
    QCOMPARE(lines[7], QByteArray("End VELK UDS LOG"));
}

CORVANE_TEST_CLASS(UdsLogWriterTest);
#include "tst_udslogwriter.moc"
