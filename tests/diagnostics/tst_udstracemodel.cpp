/*
 * Checks how the trace model turns log records into table cells, header texts, signals and lines
 * of a log file. Hand-built records go straight into handleUdsLogInfo(), so neither a bus nor a
 * running job is involved. Each record becomes one row, and its six cells are worked out from the
 * record's direction, status, id, service id, data and note. The file test attaches a logger to
 * the model and compares what reaches the disk, where some columns differ from the table.
 */
#include "testregistry.h"

#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <logging/xframelogger.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a record with a fixed time, so the first cell is the same in each row. Direction 0 is a
// request, 1 a response and 2 a notice; hexData may be empty for records without bytes.
UdsLogFormat record(int direction, int status, int id, quint8 serviceId, const char *hexData,
                    bool suppress = false)
{
    UdsLogFormat log;
    log.time = QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 123));
    log.direction = direction;
    log.status = status;
    log.id = id;
    log.serviceId = serviceId;
    log.data = QByteArray::fromHex(hexData);
    log.suppressPosRes = suppress;
    return log;
}

// Takes the record by value, so the note goes into a copy that can be used directly in a row.
UdsLogFormat noted(UdsLogFormat log, const char *note)
{
    log.note = QString::fromLatin1(note);
    return log;
}

} // namespace

class UdsTraceModelTest : public QObject
{
    Q_OBJECT

private slots:
    void rowTexts_data();
    void rowTexts();
    void headersAndClear();
    void rowsOutliveTheirJob();
    void appendSignalsEachRecord();
    void everyRowReachesTheUdsLog();
};

void UdsTraceModelTest::rowTexts_data()
{
    QTest::addColumn<UdsLogFormat>("log");
    QTest::addColumn<QStringList>("cells");

    // The id is shown in lower-case hex with a prefix, the data in upper-case bytes with spaces,
    // and the description comes from the service id.
    QTest::newRow("read DID request")
        << record(0, 0, 0x7E0, 0x22, "22F190")
        << QStringList{"10:04:05.123", "TX", "Success", "0x7e0", "22 F1 90", "Read Data By Identifier"};
    // With the suppress flag set and no data, silence is the expected outcome, and the description
    // says so in place of the service title.
    QTest::newRow("suppressed response")
        << record(1, 0, 0x7E8, 0x10, "", true)
        << QStringList{"10:04:05.123", "RX", "Success", "0x7e8", "", "No Response Message Requested"};
    // Same flag, but bytes did arrive, so the row shows the service title again. Flag, direction
    // and data together decide the text.
    QTest::newRow("answer to a suppressed request is told by its service")
        << record(1, 6, 0x7E8, 0x10, "7F1022", true)
        << QStringList{"10:04:05.123", "RX", "Protocol Error", "0x7e8", "7F 10 22", "Diagnostic Session Control"};
    QTest::newRow("suppressed request keeps its title")
        << record(0, 0, 0x7E0, 0x10, "1081", true)
        << QStringList{"10:04:05.123", "TX", "Success", "0x7e0", "10 81", "Diagnostic Session Control"};
    // A delay's own byte FE is not shown as data, and its description depends on the direction:
    // start for 0, end for 1.
    QTest::newRow("delay start")
        << record(0, 0, 0, 0xFE, "FE")
        << QStringList{"10:04:05.123", "TX", "Success", "0x0", "", "Delay Start"};
    QTest::newRow("delay end")
        << record(1, 0, 0, 0xFE, "")
        << QStringList{"10:04:05.123", "RX", "Success", "0x0", "", "Delay End"};
    QTest::newRow("negative response")
        << record(1, 6, 0x7E8, 0x27, "7F2735")
        << QStringList{"10:04:05.123", "RX", "Protocol Error", "0x7e8", "7F 27 35", "Security Access"};
    QTest::newRow("timeout")
        << record(1, 5, 0x7E8, 0x31, "")
        << QStringList{"10:04:05.123", "RX", "Timeout", "0x7e8", "", "Routine Control"};
    QTest::newRow("pending")
        << record(1, 8, 0x7E8, 0x31, "7F3178")
        << QStringList{"10:04:05.123", "RX", "Pending", "0x7e8", "7F 31 78", "Routine Control"};
    QTest::newRow("delay cut short by Stop")
        << record(1, 7, 0, 0xFE, "")
        << QStringList{"10:04:05.123", "RX", "Stopped", "0x0", "", "Delay End"};
    QTest::newRow("empty request refused")
        << record(1, 4, 0x7E8, 0x10, "")
        << QStringList{"10:04:05.123", "RX", "Refused: empty request", "0x7e8", "", "Diagnostic Session Control"};
    QTest::newRow("over-long request refused")
        << record(1, 10, 0x7E8, 0x2E, "")
        << QStringList{"10:04:05.123", "RX", "Refused: request too long", "0x7e8", "", "Write Data By Identifier"};
    // Values without a text leave their cells empty; the remaining cells are filled as usual.
    QTest::newRow("unknown status and direction")
        << record(5, 3, 0x7E8, 0x22, "62")
        << QStringList{"10:04:05.123", "", "", "0x7e8", "62", "Read Data By Identifier"};
    // An unknown service id costs only the description; id and data still appear.
    QTest::newRow("id without title")
        << record(0, 0, 0x7E0, 0x99, "99")
        << QStringList{"10:04:05.123", "TX", "Success", "0x7e0", "99", ""};
    QTest::newRow("cyclic tester present")
        << record(0, 0, 0x7DF, 0x3E, "3E00")
        << QStringList{"10:04:05.123", "TX", "Success", "0x7df", "3E 00", "Tester Present"};
    QTest::newRow("function block")
        << record(0, 0, 0x7E0, 0xFD, "3401")
        << QStringList{"10:04:05.123", "TX", "Success", "0x7e0", "34 01", "Download Function Block"};
    // A note takes the place of the service title, which here would have been Routine Control.
    QTest::newRow("late answer")
        << noted(record(1, 11, 0x7E8, 0x31, "7101020300"), "Late answer to the stopped request")
        << QStringList{"10:04:05.123", "RX", "Late Answer", "0x7e8", "71 01 02 03 00",
                       "Late answer to the stopped request"};
    QTest::newRow("unexpected answer")
        << noted(record(1, 12, 0x7E8, 0x22, "62F190"), "Answers no request in flight: not taken")
        << QStringList{"10:04:05.123", "RX", "Unexpected", "0x7e8", "62 F1 90",
                       "Answers no request in flight: not taken"};
    QTest::newRow("zero seed")
        << noted(record(1, 0, 0x7E8, 0x27, "670100000000"), "Zero seed")
        << QStringList{"10:04:05.123", "RX", "Success", "0x7e8", "67 01 00 00 00 00", "Zero seed"};
    // The id cell is empty here although a delay row shows the same id 0 as 0x0: a notice hides an
    // id of 0.
    QTest::newRow("notice about the device: no direction, id or data")
        << noted(record(2, 15, 0, 0, ""), "ISO-TP is not registered")
        << QStringList{"10:04:05.123", "", "Warning", "", "", "ISO-TP is not registered"};
    // A notice with a real identifier does show it; only the direction stays empty.
    QTest::newRow("refusal of a job names its identifier")
        << noted(record(2, 14, 0x7E0, 0xFD, ""), "Download not started: no firmware image chosen")
        << QStringList{"10:04:05.123", "", "Failed", "0x7e0", "", "Download not started: no firmware image chosen"};
    QTest::newRow("request the device could not send")
        << noted(record(0, 13, 0x7DF, 0x2E, "2EF190"), "Not sent")
        << QStringList{"10:04:05.123", "TX", "Not sent", "0x7df", "2E F1 90", "Not sent"};
}

void UdsTraceModelTest::rowTexts()
{
    QFETCH(UdsLogFormat, log);
    QFETCH(QStringList, cells);
    UdsTraceModel model;
    model.handleUdsLogInfo(log);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        const QVariant value = model.data(model.index(0, column));
        // An empty cell must be an invalid QVariant and not an empty string, so the text
        // comparison alone would not be enough.
        QCOMPARE(value.isValid(), !cells.at(column).isEmpty());
        QCOMPARE(value.toString(), cells.at(column));
        // The model gives no text colour of its own in any of the tested states, failures
        // included.
        QVERIFY(!model.data(model.index(0, column), Qt::ForegroundRole).isValid());
    }
}

void UdsTraceModelTest::headersAndClear()
{
    UdsTraceModel model;
    const QStringList headers{"Time", "Dir", "State", "ID", "Data", "Description"};
    for (int i = 0; i < headers.size(); ++i)
        QCOMPARE(model.headerData(i, Qt::Horizontal).toString(), headers.at(i));
    // Column 6 is one past the last, and the next line asks for a role that headers do not serve;
    // both must give nothing.
    QVERIFY(!model.headerData(6, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    model.handleUdsLogInfo(record(0, 0, 0x7E0, 0x22, "22F190"));
    model.handleUdsLogInfo(record(1, 0, 0x7E8, 0x22, "62F19001"));
    // Row headers count from 1 while the model's rows count from 0.
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
    // Two records fill rows 0 and 1, so row 2 lies just past the end.
    QVERIFY(!model.data(model.index(2, 0)).isValid());

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    // Clearing is announced as a single model reset, which tells attached views to drop what they
    // hold.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

// A row keeps what it shows when its job is gone (a removed service, an
// inner service of a function block): cells never reach through the job.
void UdsTraceModelTest::rowsOutliveTheirJob()
{
    UdsTraceModel model;
    auto *delay = createServiceObject(nullptr, 0xFE);
    QVERIFY(delay);
    UdsLogFormat log = record(0, 0, 0, 0xFE, "FE");
    // The record now carries a pointer to the job, as it would if the job had logged it itself.
    log.service = delay;
    model.handleUdsLogInfo(log);
    // Deleted before the first cell is read, so the texts below can come only from values in the
    // record: service id 0xFE with direction 0 gives Delay Start.
    delete delay;
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("Delay Start"));
    // The data cell stays empty as well, although the record still holds the byte FE.
    QVERIFY(!model.data(model.index(0, 4)).isValid());
}

void UdsTraceModelTest::appendSignalsEachRecord()
{
    UdsTraceModel model;
    QSignalSpy arrived(&model, &UdsTraceModel::sigNewDataArrived);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 3; ++i)
        model.handleUdsLogInfo(record(0, 0, 0x7E0, 0x22, "22F190"));
    // Records are not gathered into batches: three calls give three of each signal.
    QCOMPARE(arrived.count(), 3);
    QCOMPARE(inserted.count(), 3);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. Both being 2 for the third
    // record means that one row was appended at the end.
    QCOMPARE(inserted.at(2).at(1).toInt(), 2);
    QCOMPARE(inserted.at(2).at(2).toInt(), 2);
    // The type must be known by name, since a queued connection has to copy its arguments through
    // the meta-type system.
    QVERIFY(QMetaType::type("UdsLogFormat") != QMetaType::UnknownType);
}

// Notices too: a refusal and a warning are read in the log with their
// reasons, as in the trace.
void UdsTraceModelTest::everyRowReachesTheUdsLog()
{
    // The directory and the log in it are removed when the test ends, also after a failed check.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.uds"));
    UdsTraceModel model;
    // Opened before the first record, so that all three records reach the file.
    QVERIFY(model.logger()->open(path, 0, 0));
    model.handleUdsLogInfo(noted(record(2, 15, 0, 0, ""), "ISO-TP is not registered"));
    model.handleUdsLogInfo(record(0, 0, 0x7E0, 0x3E, "3E00"));
    model.handleUdsLogInfo(noted(record(2, 14, 0x7E0, 0xFD, ""), "Download not started: no firmware image chosen"));
    // Closed before reading, so that nothing is still held in a write buffer.
    model.logger()->close();
    QCOMPARE(model.rowCount(), 3);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Only lines that begin with a tab are records. The cut starts at the second tab, which
        // drops the time but keeps the tab in front of the direction.
        if (line.startsWith('\t'))
            rows.append(line.mid(line.indexOf('\t', 1))); // without the time
    }
    // The file differs from the table: its id column holds the service id, so the tester present
    // request sent on 0x7E0 appears as 0x3e. The direction is written Tx, data bytes are in lower
    // case, and a notice with id 0 shows 0x0. Notes follow the data, and the remaining tabs mark
    // empty columns. The lines stand in the order the records arrived.
    QCOMPARE(rows, (QList<QByteArray>{"\t\tWarning\t0x0\t\tISO-TP is not registered\t\t\t",
                                      "\tTx\tSuccess\t0x3e\t3e 00\t\t\t\t",
                                      "\t\tFailed\t0xfd\t\tDownload not started: no firmware image chosen\t\t\t"}));
}

// The class is declared in a source file and uses Q_OBJECT, so the generated .moc has to be
// included below it.
CORVANE_TEST_CLASS(UdsTraceModelTest);

#include "tst_udstracemodel.moc"
