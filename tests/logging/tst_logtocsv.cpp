/*
 * Tests the conversion of CAN logs in BIN and ASC form to CSV, from the text of one row up to the
 * dialog. Most tests write a small log into a temporary folder, run a ConvertorWorker on the
 * test's own thread, and compare its signals and the CSV it leaves with values worked out by hand.
 * Python's csv module serves as an independent reader of the output, and tests that need it are
 * skipped where it is missing. Databases are loaded into a process-wide manager, so cleanup()
 * unloads them after each test. The last tests drive LogToCsvDialog through its message boxes and
 * progress bar.
 */
#include "logtestrecords.h"
#include "peertools.h"
#include "pythoncanfixture.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogparser.h>
#include <logging/binlogwriter.h>
#include <logging/logtocsvconvertor.h>
#include <logging/logtocsvdialog.h>
#include <project/databasemanager.h>
#include <qtcsv/writer.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProgressBar>
#include <QSemaphore>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

// Writes n CAN frames on the first channel, ids 0x100 and 0x200 in turn.
void writeBinLog(const QString &path, int n)
{
    // The writer is a local, so it is gone before a caller opens the log for reading.
    BINLogWriter writer(path, 0, 0);
    for (int i = 0; i < n; ++i) {
        // The stamp is the frame's number in milliseconds: i = 0 gives "0.001", i = 4 gives
        // "0.005". In the CSV the index and the time therefore agree, which the long-log test
        // relies on. The last argument marks every third frame, from the first on, as sent: of
        // three frames, the first is Tx and the others Rx.
        writer.write(can(i % 2 ? 0x200 : 0x100, QByteArray::fromHex("A00F010000000000"),
                         QString::number(0.001 * (i + 1), 'f', 3), i % 3 == 0)
                         .data());
    }
}

// The file as python's csv module reads it; empty with a reason when python
// is missing.
QList<QStringList> readCsv(const QString &path, QString *skip)
{
    QList<QStringList> rows;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *skip = QStringLiteral("python3 is not installed");
        return rows;
    }
    // The rows come back as JSON, so commas, quotes and line ends inside a field survive the pipe,
    // and json.dumps escapes non-ASCII characters, so the degree sign does not depend on the
    // encoding of stdout. newline='' leaves the line ends to the csv module, and strict=True makes
    // it raise an error on malformed input.
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import csv, json, sys\n"
                                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                          "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                           path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *skip = QString::fromLocal8Bit(process.readAllStandardError());
        return rows;
    }
    for (const QJsonValue &row : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        rows.append(row.toVariant().toStringList());
    return rows;
}

// The record through a BIN file, so that the frame is what the reader makes
// of it.
QList<XFrameData> readBack(const FrameDataPtr &record, const QString &path)
{
    // Data rows of one test share a path, so the log of the row before is removed first.
    QFile::remove(path);
    {
        // The inner scope ends the writer before the parser opens the same file.
        BINLogWriter writer(path, 0, 0);
        writer.write(record.data());
    }
    QList<XFrameData> frames;
    BINLogParser parser(nullptr, &frames, path, nullptr, 0);
    parser.setReadToEnd(true);
    // A failed parse gives an empty list, even if frames were read before the failure, so the
    // callers' check for one frame catches it.
    if (!parser.startParsing())
        frames.clear();
    return frames;
}

// The rows of the CSV file the conversion makes of a log; empty, with the
// reason in skip, when python cannot read it, and empty when the conversion
// failed.
QList<QStringList> convertedRows(const QString &log, QString *skip)
{
    // The worker stays on the calling thread, so convert() runs here and the spy has its signals
    // by the time it returns.
    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    worker.setInputLogName(log);
    worker.convert();
    // skip stays empty on this path: a failed conversion shows up as a wrong row count in the
    // caller and not as a skipped test.
    if (finished.size() != 1
        || finished.at(0).at(0).value<ConvertFinishedState>() != ConvertSucceeded)
        return {};
    return readCsv(LogCsvRows::outputPath(log), skip);
}

// Message 256 is 0x100, the identifier writeBinLog gives to every other frame. Its bytes A0 0F 01
// decode to a speed of 0x0FA0 = 4000, times 0.25 = 1000 rpm, and a temperature of 1 - 40 = -39.
// The unit holds a degree sign that was encoded to UTF-8 twice, which the CSV is expected to
// repair. The literal is split before C because C is a hex digit and would otherwise be read as
// part of the \xB0 escape.
const char kDbc[] = "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n"
                    "BO_ 256 EngineData: 8 Engine\n"
                    " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Engine\n"
                    " SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] \"\xC3\xA2\xC2\xB0" "C\" Engine\n\n";

// The database above on CAN 1, from a file at path.
bool loadEngineDbc(const QString &path)
{
    QFile f(path);
    // sizeof counts the terminating zero, which write() leaves out; the comparison also catches a
    // short write.
    if (!f.open(QIODevice::WriteOnly) || f.write(kDbc) != qint64(sizeof kDbc - 1))
        return false;
    // Closing flushes the text to disk before the database is read by its path.
    f.close();
    return DataBaseManager::instance()->loadDbc(path, BusCan1).loaded;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the _data slot of the same name, with
// init() before and cleanup() after every run. One object serves all tests, so files stay in the
// folder from one test to the next. Log names must therefore differ between tests, above all where
// a test lists the folder's content.
class LogToCsvTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // A database left loaded would put message names and signal rows into the CSV of later tests
    // that expect plain frames.
    void cleanup() { DataBaseManager::instance()->unloadAll(); }

    void frameRows_data();
    void frameRows();
    void frameRowTextIsTheWrittenRow_data();
    void frameRowTextIsTheWrittenRow();
    void unitsFromSignalText_data();
    void unitsFromSignalText();
    void outputBesideTheLog_data();
    void outputBesideTheLog();
    void binLogConvertsToFrameAndSignalRows();
    void ascLogConvertsAndTheParseEnds();
    void longLogIsWrittenWhileItIsRead();
    void closingDuringAConversionLeavesTheOldFile();
    void pythonCanAscLogConverts();
    void framesAreToldAsTheyAre();
    void framesWithoutBytesHaveNoSignalRows();
    void cancelStopsEachStage_data();
    void cancelStopsEachStage();
    void failuresGiveTheirOutcome_data();
    void failuresGiveTheirOutcome();
    void startsDuringAConversionWaitTheirTurn_data();
    void startsDuringAConversionWaitTheirTurn();
    void dialogShowsProgressAndOutcome();
    void dialogNamesTheOutputOfEachQueuedImport();

private:
    // Removed with its content when the test object is destroyed.
    QTemporaryDir m_dir;
};

void LogToCsvTest::frameRows_data()
{
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<QStringList>("row");
    // The index 7 is the one frameRows() passes in. Times go from seconds to whole milliseconds,
    // "1.234" to 1234. With no database loaded, the Name column repeats the identifier padded to
    // at least four hex digits: 0x123 becomes 0x0123.
    QTest::newRow("canRxEightBytes")
        << can(0x123, QByteArray::fromHex("0102030405060708"), "1.234")
        << QStringList{"7", "1234", "0x123", "Rx", "CAN 1", "0x0123", "8", "01 02 03 04 05 06 07 08"};
    QTest::newRow("canTxNoData") << can(0x7FF, QByteArray(), "0.001", true)
                                 << QStringList{"7", "1", "0x7FF", "Tx", "CAN 1", "0x07FF", "0", ""};
    // Time and direction are not set, so the expected 1500 ms and Rx come from the defaults of
    // Frame. The DLC column is expected to show the number of bytes, 12, and not the CAN FD length
    // code, which is 9 for 12 bytes.
    Frame fd;
    fd.bus = BusCan2;
    fd.id = 0x18DAF110;
    fd.fd = true;
    fd.extended = true;
    fd.data = QByteArray(12, '\xAB');
    QTest::newRow("canFdSecondChannel")
        << record(fd)
        << QStringList{"7", "1500", "0x18DAF110", "Rx", "CANFD 2 EXT", "0x18DAF110", "12",
                       "AB AB AB AB AB AB AB AB AB AB AB AB"};
}

void LogToCsvTest::frameRows()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(QStringList, row);
    const QList<XFrameData> frames = readBack(record, m_dir.filePath(QStringLiteral("row.bin")));
    // Must come before first(), which may not be called on an empty list; a failed QCOMPARE leaves
    // the function.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(LogCsvRows::frameRow(7, frames.first()), row);
}

void LogToCsvTest::frameRowTextIsTheWrittenRow_data()
{
    // The same records and rows feed both tests, so the list form and the text form of a row are
    // held to one expectation.
    frameRows_data();
}

// The conversion writes frame rows without the writer's string fields: its
// bytes are the writer's text of the same row.
void LogToCsvTest::frameRowTextIsTheWrittenRow()
{
    QFETCH(FrameDataPtr, record);
    QFETCH(QStringList, row);
    const QList<XFrameData> frames =
        readBack(record, m_dir.filePath(QStringLiteral("rowtext.bin")));
    QCOMPARE(frames.size(), 1);
    // Text already in the buffer shows that the function appends and does not overwrite.
    QByteArray text("kept");
    LogCsvRows::appendFrameRowText(&text, 7, frames.first());
    QCOMPARE(text, "kept"
                       + QtCSV::ContentIterator::rowText(row, QStringLiteral(","),
                                                         QStringLiteral("\""))
                             .toUtf8());
}

void LogToCsvTest::unitsFromSignalText_data()
{
    // The unit is what follows the blank in a signal's "value unit" text; a text without a blank
    // is returned whole.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::newRow("plainUnit") << "1000 rpm" << "rpm";
    QTest::newRow("noBlankIsWholeText") << "42" << "42";
    // Both damaged forms of the degree sign, the doubly encoded one and the two question marks,
    // come out as a blank, a degree sign and the letter. The leading blank is part of the result
    // and shows up again in the CSV rows below.
    QTest::newRow("damagedDegreeCelsius") << QString::fromUtf8("25 \xC3\xA2\xC2\xB0" "C")
                                          << QString::fromUtf8(" \xC2\xB0" "C");
    QTest::newRow("damagedDegreeFahrenheit") << "77 ??F" << QString::fromUtf8(" \xC2\xB0" "F");
    // Ends in C like a temperature, but its letters are no damaged degree sign and must stay.
    QTest::newRow("lettersBeforeCStay") << "3 mAC" << "mAC";
    // The unit ends at a colon, so "km:h" gives "km".
    QTest::newRow("cutAtColon") << "5 km:h" << "km";
    QTest::newRow("emptyUnit") << "5 " << "";
}

void LogToCsvTest::unitsFromSignalText()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QCOMPARE(LogCsvRows::unitFromText(text), unit);
}

void LogToCsvTest::outputBesideTheLog_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("csv");
    QTest::newRow("bin") << "/data/run/trace.bin" << "/data/run/trace.csv";
    // The name is cut at its first dot, not its last: the log trace.2024.bin gives trace.csv, just
    // as trace.bin does.
    QTest::newRow("twoDots") << "/data/run/trace.2024.bin" << "/data/run/trace.csv";
    QTest::newRow("asc") << "/x/a.asc" << "/x/a.csv";
}

void LogToCsvTest::outputBesideTheLog()
{
    QFETCH(QString, log);
    QFETCH(QString, csv);
    QCOMPARE(LogCsvRows::outputPath(log), csv);
}

void LogToCsvTest::binLogConvertsToFrameAndSignalRows()
{
    // Loaded before the conversion, since the message name and the signal rows depend on it.
    QVERIFY(loadEngineDbc(m_dir.filePath(QStringLiteral("engine.dbc"))));
    const QString log = m_dir.filePath(QStringLiteral("three.bin"));
    writeBinLog(log, 3);

    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    worker.setInputLogName(log);
    worker.convert();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    QCOMPARE(worker.stage(), Idle);

    const QString csvPath = m_dir.filePath(QStringLiteral("three.csv"));
    QFile raw(csvPath);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The header is compared as raw bytes because a CSV reader would hide the quoting and the CRLF
    // line end.
    QCOMPARE(raw.readLine(), QByteArray("\"Index\",\"Time(ms)\",\"ID\",\"Direction\",\"Bus\","
                                        "\"Name\",\"DLC\",\"Data\"\r\n"));
    QString skip;
    const QList<QStringList> rows = readCsv(csvPath, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // Two frames of the known message, each with its two signals; one not.
    const QStringList signalRow{"", "", "", "", "", "CoolantTemp",
                                QString::fromUtf8(" \xC2\xB0" "C"), "-39"};
    // 1 header, 3 frames and 4 signal rows make 8. Rows 1 and 5 are the frames with 0x100, each
    // followed by its two signals, and row 4 is the 0x200 frame.
    QCOMPARE(rows.size(), 1 + 3 + 2 * 2);
    QCOMPARE(rows.at(1), (QStringList{"1", "1", "0x100", "Tx", "CAN 1", "EngineData", "8",
                                      "A0 0F 01 00 00 00 00 00"}));
    // A signal row leaves the first five columns empty and puts name, unit and value under Name,
    // DLC and Data. CoolantTemp comes before EngineSpeed although the database lists it second.
    QCOMPARE(rows.at(2), signalRow);
    QCOMPARE(rows.at(3), (QStringList{"", "", "", "", "", "EngineSpeed", "rpm", "1000"}));
    // 0x200 is not in the database: its name falls back to the padded identifier, and the next row
    // is already frame 3, with no signal rows between.
    QCOMPARE(rows.at(4).mid(0, 6), (QStringList{"2", "2", "0x200", "Rx", "CAN 1", "0x0200"}));
    QCOMPARE(rows.at(5).at(0), QStringLiteral("3"));
    QCOMPARE(rows.at(6), signalRow);
}

void LogToCsvTest::ascLogConvertsAndTheParseEnds()
{
    const QString log = m_dir.filePath(QStringLiteral("ours.asc"));
    {
        // The block ends the writer before the conversion reads the file.
        CANASCLogWriter writer(log, 0, 0);
        for (int i = 0; i < 40; ++i)
            writer.write(can(0x300 + i, bytes(i, 3), QString::number(1.0 + i / 100.0, 'f', 3)).data());
    }
    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    worker.setInputLogName(log);
    worker.convert(); // returns: the reader reads to the end and stops there
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    QString skip;
    const QList<QStringList> rows = readCsv(m_dir.filePath(QStringLiteral("ours.csv")), &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QCOMPARE(rows.size(), 41);
    // The last frame has i = 39 = 0x27: identifier 0x300 + 0x27 = 0x327, time 1.0 + 0.39 s = 1390
    // ms, and data counting up from 0x27.
    QCOMPARE(rows.at(40), (QStringList{"40", "1390", "0x327", "Rx", "CAN 1", "0x0327", "3",
                                       "27 28 29"}));
}

// A log longer than what the conversion holds at a time: rows are written
// before the whole log is read, and the rows of its parts join up, numbered
// on and with their signals, into the file of one pass.
void LogToCsvTest::longLogIsWrittenWhileItIsRead()
{
    QVERIFY(loadEngineDbc(m_dir.filePath(QStringLiteral("engine.dbc"))));
    const int frames = 20000;
    const QString log = m_dir.filePath(QStringLiteral("long.bin"));
    writeBinLog(log, frames);

    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    int readPercent = 0;
    int writtenBeforeTheEnd = 0;
    QObject sink; // destroyed before the values the slot below writes to
    // Both connections stay on one thread and are direct, so readPercent is up to date whenever a
    // write report arrives.
    connect(&worker, &ConvertorWorker::sigCurrentParseProgress, &sink,
            [&](int value) { readPercent = value; });
    connect(&worker, &ConvertorWorker::sigCurrentWriteProgress, &sink, [&](int) {
        // A write report before the reader has reached 100 percent proves that rows go out while
        // reading is still under way.
        if (readPercent < 100)
            ++writtenBeforeTheEnd;
    });
    worker.setInputLogName(log);
    worker.convert();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    QVERIFY(writtenBeforeTheEnd > 0);

    // Frames with identifier 0x100 (every other one) have two signal rows.
    const QByteArray csv = LogTest::fileBytes(m_dir.filePath(QStringLiteral("long.csv")));
    const QList<QByteArray> lines = csv.split('\n');
    // One header, 20000 frame rows, 2 signal rows for each of the 10000 frames with 0x100, and the
    // empty piece split() leaves after the last line end: 40002.
    QCOMPARE(lines.size(), 1 + frames + frames + 1);
    int index = 0;
    for (const QByteArray &line : lines) {
        // Signal rows start with an empty quoted field, so skipping them leaves the frame rows.
        if (line.isEmpty() || line.startsWith("\"Index\"") || line.startsWith("\"\","))
            continue;
        ++index;
        // Index and time are the same number by the way writeBinLog stamps its frames; frame 5
        // starts with "5","5",. A frame lost, doubled or renumbered where two parts join breaks
        // this at once.
        QVERIFY2(line.startsWith("\"" + QByteArray::number(index) + "\",\""
                                 + QByteArray::number(index) + "\","),
                 line.constData());
    }
    QCOMPARE(index, frames);
}

// The dialog's converter goes while a conversion is inside the reader (the
// window was closed): it stops that conversion instead of finishing the
// whole log first, and the CSV file stays as it was.
void LogToCsvTest::closingDuringAConversionLeavesTheOldFile()
{
    const QString log = m_dir.filePath(QStringLiteral("closing.bin"));
    const QString csv = m_dir.filePath(QStringLiteral("closing.csv"));
    writeBinLog(log, 20000);
    {
        // A file with known content stands where the output goes, so a later change to it can be
        // seen.
        QFile old(csv);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // On the heap, so that the test can destroy it in the middle of a conversion.
    auto *convertor = new LogToCsvConvertor(nullptr);
    ConvertorWorker *worker = convertor->worker();
    // Tells the test thread that the conversion has reached its first progress report.
    QSemaphore inside;
    bool held = false;
    // In the conversion thread, at its first progress: the conversion waits
    // there until the converter is going, as a long log would still be read.
    connect(worker, &ConvertorWorker::sigCurrentParseProgress, worker,
            [&held, &inside, worker] {
                // Holds the conversion once; later reports pass straight through. The slot is
                // connected directly, so it runs in the emitting thread and blocks the reader
                // itself.
                if (held)
                    return;
                held = true;
                inside.release();
                // The deadline keeps the test from hanging if the worker is never told to give up.
                QDeadlineTimer deadline(kTryTimeoutMs);
                while (!worker->isAbandoned() && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
            },
            Qt::DirectConnection);
    convertor->setInputLogName(log);
    convertor->startConvert();
    // Waits until the conversion is held inside the reader, so the delete cannot come too early.
    QVERIFY(inside.tryAcquire(1, kTryTimeoutMs));
    // The folder is checked right after this, and the slot above uses locals of this function, so
    // the destructor must not return before the conversion has ended.
    delete convertor;
    QCOMPARE(LogTest::fileBytes(csv), QByteArray("old"));
    // Hidden files are listed too, so a partial output left under a temporary name starting with
    // "closing" would be noticed.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("closing*")}, QDir::Files | QDir::Hidden),
             (QStringList{"closing.bin", "closing.csv"}));
}

void LogToCsvTest::pythonCanAscLogConverts()
{
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString log = m_dir.filePath(QStringLiteral("python.asc"));
    QString error;
    // Frame i carries i % 9 bytes of value i, which runs through the lengths 0 to 8 and starts
    // over. Channel 0 here is CAN 1 in the CSV.
    PeerTools::runPython(python,
                         QStringLiteral("import can, sys\n"
                                        "w = can.ASCWriter(sys.argv[1])\n"
                                        "for i in range(25):\n"
                                        "    w.on_message_received(can.Message(timestamp=10.0 + i / 100.0,"
                                        " arbitration_id=0x100 + i, is_extended_id=False,"
                                        " data=bytes([i] * (i % 9)), channel=0))\n"
                                        "w.stop()\n"),
                         {log}, &error);
    // A missing package skips the test, but a script that fails makes it fail.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString skip;
    const QList<QStringList> rows = convertedRows(log, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QCOMPARE(rows.size(), 26);
    // Row 9 is the frame with i = 8, the first with a full eight bytes. mid(2) leaves the index
    // and the time out of the comparison.
    QCOMPARE(rows.at(9).mid(2), (QStringList{"0x108", "Rx", "CAN 1", "0x0108", "8",
                                             "08 08 08 08 08 08 08 08"}));
}

// The Bus column tells a 29-bit identifier and a remote frame (its DLC, no
// bytes); a third channel's frame and an error frame are not converted.
void LogToCsvTest::framesAreToldAsTheyAre()
{
    const QString log = m_dir.filePath(QStringLiteral("told.asc"));
    if (!PythonCanFixture::write(log))
        QSKIP("python3-can is not installed");
    QString skip;
    const QList<QStringList> rows = convertedRows(log, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // The header and four frames; the frames that are not converted leave no row behind.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0), LogCsvRows::headerRow());
    // This frame and the next share the number 0x123, one with 11 bits and one with 29, and the
    // Bus column is what tells the two identifiers apart.
    QCOMPARE(rows.at(1).mid(2), (QStringList{"0x123", "Rx", "CAN 1", "0x0123", "1", "11"}));
    QCOMPARE(rows.at(2).mid(2), (QStringList{"0x123", "Rx", "CAN 1 EXT", "0x0123", "1", "22"}));
    // A remote frame asks for 8 bytes and carries none, so the DLC column shows 8 beside an empty
    // Data field.
    QCOMPARE(rows.at(3).mid(2), (QStringList{"0x7A1", "Rx", "CAN 2 Remote", "0x07A1", "8", ""}));
    QCOMPARE(rows.at(4).mid(2),
             (QStringList{"0x18DA00F1", "Rx", "CAN 1 EXT Remote", "0x18DA00F1", "8", ""}));
}

// A remote frame and a data frame of DLC 0 of a known message carry no
// signal values: no signal rows decoded from nothing, as in the viewer.
void LogToCsvTest::framesWithoutBytesHaveNoSignalRows()
{
    QVERIFY(loadEngineDbc(m_dir.filePath(QStringLiteral("engine.dbc"))));
    const QString log = m_dir.filePath(QStringLiteral("nobytes.bin"));
    {
        BINLogWriter writer(log, 0, 0);
        writer.write(can(0x100, QByteArray::fromHex("A00F010000000000"), "0.001").data());
        FrameDataPtr remote = can(0x100, QByteArray(), "0.002");
        // The frame is built without data; this makes it a remote frame that asks for 8 bytes.
        remote->frame->setRemote(8);
        writer.write(remote.data());
        writer.write(can(0x100, QByteArray(), "0.003").data());
    }
    QString skip;
    const QList<QStringList> rows = convertedRows(log, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // The header, three frames, and two signal rows that belong to the first frame alone.
    QCOMPARE(rows.size(), 1 + 3 + 2);
    QCOMPARE(rows.at(1).at(0), QStringLiteral("1"));
    QCOMPARE(rows.at(2).at(5), QStringLiteral("CoolantTemp"));
    QCOMPARE(rows.at(3).at(5), QStringLiteral("EngineSpeed"));
    // The message name is still looked up for a frame without bytes; just the signal rows are
    // missing, so frame 3 follows directly.
    QCOMPARE(rows.at(4), (QStringList{"2", "2", "0x100", "Rx", "CAN 1 Remote", "EngineData", "8", ""}));
    QCOMPARE(rows.at(5), (QStringList{"3", "3", "0x100", "Rx", "CAN 1", "EngineData", "0", ""}));
}

void LogToCsvTest::cancelStopsEachStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("outcome");
    QTest::newRow("parsing") << int(Parsing) << int(StoppedParsing);
    QTest::newRow("collecting") << int(Collecting) << int(StoppedCollecting);
    QTest::newRow("writing") << int(Writing) << int(StoppedWriting);
}

void LogToCsvTest::cancelStopsEachStage()
{
    QFETCH(int, stage);
    QFETCH(int, outcome);
    const QString log = m_dir.filePath(QStringLiteral("cancel.bin"));
    const QString csv = m_dir.filePath(QStringLiteral("cancel.csv"));
    // The log is shared by the three data rows and written by the first of them.
    if (!QFile::exists(log))
        writeBinLog(log, 3000);
    // The run before ended with a full conversion, so the CSV is put back to known content.
    QFile::remove(csv);
    {
        QFile old(csv);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    // The cancel arrives at the first progress report of the stage, in the
    // worker's own thread as a queued request would.
    bool cancelled = false;
    // Builds a slot for one stage. wanted is copied because the slot runs after this call has
    // returned; the flag and the worker are used by reference.
    auto cancelIn = [&](int wanted) {
        return [&, wanted] {
            // The same slot hangs on all three progress signals; the worker's stage decides when
            // it acts, and the flag lets it act once.
            if (!cancelled && worker.stage() == wanted) {
                cancelled = true;
                worker.onCancelConvert();
            }
        };
    };
    connect(&worker, &ConvertorWorker::sigCurrentParseProgress, this, cancelIn(stage));
    connect(&worker, &ConvertorWorker::sigCurrentCollectingFrameProgress, this, cancelIn(stage));
    connect(&worker, &ConvertorWorker::sigCurrentWriteProgress, this, cancelIn(stage));
    worker.setInputLogName(log);
    worker.convert();
    // Shows that the stage reported progress at all, so that a cancel could reach it.
    QVERIFY(cancelled);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(int(finished.at(0).at(0).value<ConvertFinishedState>()), outcome);
    QCOMPARE(LogTest::fileBytes(csv), QByteArray("old"));
    // The pattern is open at both ends, so a temporary file is found whether its name puts
    // something before or after "cancel".
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*cancel*")}, QDir::Files | QDir::Hidden),
             (QStringList{"cancel.bin", "cancel.csv"}));

    // The same worker converts the next log in full.
    worker.convert();
    // The spy keeps its first entry, so the second conversion is entry 1. The log name set earlier
    // still holds, and cancelled stays true, so the slots do not cancel this run.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    // A header and 3000 frames; no database is loaded, so there are no signal rows.
    QCOMPARE(LogTest::fileBytes(csv).count("\r\n"), 3001);
}

void LogToCsvTest::failuresGiveTheirOutcome_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("outcome"); // -1: no outcome
    QTest::addColumn<bool>("failureShown");
    // -1 means that no log file is created at all. The reader's failure is reported by a signal of
    // its own, besides the outcome.
    QTest::newRow("missingLog") << "missing.bin" << -1 << int(StoppedParsing) << true;
    // The log can be read but holds no frames, so the conversion ends at collecting, without a
    // reader failure.
    QTest::newRow("emptyLog") << "empty.bin" << 0 << int(StoppedCollecting) << false;
    QTest::newRow("outputIsAFolder") << "blocked.bin" << 2 << int(WriteCsvFailed) << false;
    // The suffix is matched without regard to case.
    QTest::newRow("upperCaseEnding") << "TRACE.BIN" << 2 << int(ConvertSucceeded) << false;
    // Not a log the conversion reads: said, instead of an import that ends
    // without a word.
    QTest::newRow("otherSuffix") << "trace.blf" << 2 << -1 << true;
}

void LogToCsvTest::failuresGiveTheirOutcome()
{
    QFETCH(QString, log);
    QFETCH(int, frames);
    QFETCH(int, outcome);
    QFETCH(bool, failureShown);
    const QString path = m_dir.filePath(log);
    if (frames >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // trace.blf stays an empty file: it has to exist, so that its suffix and not its absence
        // is what gets refused.
        if (path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
            writeBinLog(path, frames);
    }
    // A folder already has the name of the output, so the CSV file cannot be put there.
    if (log == QLatin1String("blocked.bin"))
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("blocked.csv")));
    ConvertorWorker worker(nullptr);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    QSignalSpy failed(&worker, &ConvertorWorker::sigParseFailed);
    worker.setInputLogName(path);
    worker.convert();
    // For a refused suffix no outcome is sent; sigParseFailed is then the one sign the caller
    // gets.
    QCOMPARE(finished.size(), outcome < 0 ? 0 : 1);
    if (outcome >= 0)
        QCOMPARE(int(finished.at(0).at(0).value<ConvertFinishedState>()), outcome);
    QCOMPARE(failed.size(), failureShown ? 1 : 0);
}

void LogToCsvTest::startsDuringAConversionWaitTheirTurn_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("whileParsing") << int(Parsing);
    QTest::newRow("whileWriting") << int(Writing);
}

// A second import reaches the worker while its first conversion lets the
// thread's events run; it runs after the first, and each CSV is the one a
// conversion of its log alone writes.
void LogToCsvTest::startsDuringAConversionWaitTheirTurn()
{
    QFETCH(int, stage);
    const QString big = m_dir.filePath(QStringLiteral("big.bin"));
    const QString small = m_dir.filePath(QStringLiteral("small.bin"));
    const QString bigCsv = m_dir.filePath(QStringLiteral("big.csv"));
    const QString smallCsv = m_dir.filePath(QStringLiteral("small.csv"));
    writeBinLog(big, 3000);
    writeBinLog(small, 10);
    // The CSV files of two separate conversions, kept as the reference for the queued ones.
    QByteArray alone[2];
    for (const QString &log : {big, small}) {
        ConvertorWorker worker(nullptr);
        worker.setInputLogName(log);
        worker.convert();
    }
    alone[0] = LogTest::fileBytes(bigCsv);
    alone[1] = LogTest::fileBytes(smallCsv);
    QCOMPARE(alone[0].count("\r\n"), 3001);
    QCOMPARE(alone[1].count("\r\n"), 11);
    // Removed so that the files compared at the end must come from the shared worker.
    QVERIFY(QFile::remove(bigCsv));
    QVERIFY(QFile::remove(smallCsv));

    ConvertorWorker worker(nullptr);
    QSignalSpy started(&worker, &ConvertorWorker::sigConvertStarted);
    QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
    // Queued to the worker's thread, as the dialog's requests are, at the
    // first progress report of the stage.
    bool requested = false;
    auto requestIn = [&] {
        if (requested || worker.stage() != stage)
            return;
        requested = true;
        // Queued calls to one object run in the order they were posted, so the new log name is set
        // before convert runs. Both are delivered while the first convert() is still on the stack,
        // so neither may disturb the log in progress.
        QMetaObject::invokeMethod(&worker, [&] { worker.setInputLogName(small); },
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(&worker, "convert", Qt::QueuedConnection);
    };
    connect(&worker, &ConvertorWorker::sigCurrentParseProgress, this, requestIn);
    connect(&worker, &ConvertorWorker::sigCurrentWriteProgress, this, requestIn);
    worker.setInputLogName(big);
    // Returns after both conversions: the checks below follow without running the event loop
    // again.
    worker.convert();
    QVERIFY(requested);
    // sigConvertStarted carries the log's name, which shows that the second request neither
    // replaced the first nor ran ahead of it.
    QCOMPARE(started.size(), 2);
    QCOMPARE(started.at(0).at(0).toString(), big);
    QCOMPARE(started.at(1).at(0).toString(), small);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    QCOMPARE(finished.at(1).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    QCOMPARE(worker.stage(), Idle);
    // Byte equality rules out rows of one log ending up in the other's file.
    QCOMPARE(LogTest::fileBytes(bigCsv), alone[0]);
    QCOMPARE(LogTest::fileBytes(smallCsv), alone[1]);
}

void LogToCsvTest::dialogShowsProgressAndOutcome()
{
    // The second dot checks the output name through the dialog as well: dialog.run.bin gives
    // dialog.csv.
    const QString log = m_dir.filePath(QStringLiteral("dialog.run.bin"));
    writeBinLog(log, 50);
    LogToCsvDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("LogToCsvConvertor Dialog"));
    QSignalSpy shown(&dialog, &LogToCsvDialog::sigMessageShown);
    dialog.convertLog(log);
    // convertLog() does not wait for the outcome; wait() runs the event loop until the message is
    // shown.
    QVERIFY(shown.wait(30000));
    QList<QMessageBox *> boxes = dialog.findChildren<QMessageBox *>();
    // The boxes are children of the dialog and remain there, so the counts further down include
    // this one.
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    QCOMPARE(box->windowTitle(), QStringLiteral("Convert Info:"));
    const QString csv = m_dir.filePath(QStringLiteral("dialog.csv"));
    QCOMPARE(box->text(), QStringLiteral("Output file is %1").arg(csv));
    QVERIFY(QFile::exists(csv));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QCOMPARE(bar->format(), QStringLiteral("Writing to file ... 100%"));
    QCOMPARE(bar->value(), 100);
    // Pictures are saved when this variable names a folder; otherwise the dialog is never shown by
    // the test.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(QDir(shot).filePath(QStringLiteral("logtocsv-dialog.png")));
        box->grab().save(QDir(shot).filePath(QStringLiteral("logtocsv-outcome.png")));
    }

    // A log that cannot be read shows the reader's failure and the outcome.
    shown.clear();
    dialog.convertLog(m_dir.filePath(QStringLiteral("gone.asc")));
    // Two messages are expected, the reader's warning and then the outcome. With the box from the
    // first conversion that makes three children, in the order they were created.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 30000);
    boxes = dialog.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.at(1)->icon(), QMessageBox::Warning);
    QCOMPARE(boxes.at(2)->text(), QStringLiteral("Stopped Parsing!"));

    // Walks the outcomes by number, so the enumerators from StoppedParsing to WriteCsvFailed must
    // stay consecutive for this to cover each of them.
    for (int state = StoppedParsing; state <= WriteCsvFailed; ++state)
        QVERIFY(!LogToCsvDialog::outcomeText(ConvertFinishedState(state), csv).isEmpty());
    QCOMPARE(LogToCsvDialog::outcomeText(StoppedCollecting, csv), QStringLiteral("Stopped Collecting!"));
    QCOMPARE(LogToCsvDialog::outcomeText(StoppedWriting, csv), QStringLiteral("Stopped Writing!"));
    QCOMPARE(LogToCsvDialog::outcomeText(WriteCsvFailed, csv), QStringLiteral("Write Csv Failed!"));
    // A value that is no known outcome gives an empty text.
    QCOMPARE(LogToCsvDialog::outcomeText(ConvertFinishedState(9), csv), QString());
}

// Two imports in a row: the second waits for the first, and each outcome
// names its own CSV.
void LogToCsvTest::dialogNamesTheOutputOfEachQueuedImport()
{
    const QString first = m_dir.filePath(QStringLiteral("first.bin"));
    const QString second = m_dir.filePath(QStringLiteral("second.bin"));
    // The first log is far longer than the second, so an outcome that appeared out of turn or took
    // the latest name would show.
    writeBinLog(first, 3000);
    writeBinLog(second, 10);
    LogToCsvDialog dialog(nullptr);
    QSignalSpy shown(&dialog, &LogToCsvDialog::sigMessageShown);
    dialog.convertLog(first);
    dialog.convertLog(second);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, kTryTimeoutMs);
    const QList<QMessageBox *> boxes = dialog.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 2);
    // Children are listed in the order they were created, so this also checks the order of the two
    // outcomes.
    QCOMPARE(boxes.at(0)->text(),
             QStringLiteral("Output file is %1").arg(m_dir.filePath(QStringLiteral("first.csv"))));
    QCOMPARE(boxes.at(1)->text(),
             QStringLiteral("Output file is %1").arg(m_dir.filePath(QStringLiteral("second.csv"))));
    // Header plus frames, 3000 + 1 and 10 + 1, shows that each file holds its own log and not just
    // the right name.
    QCOMPARE(LogTest::fileBytes(m_dir.filePath(QStringLiteral("first.csv"))).count("\r\n"), 3001);
    QCOMPARE(LogTest::fileBytes(m_dir.filePath(QStringLiteral("second.csv"))).count("\r\n"), 11);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below, after
// the class definition it depends on.
CORVANE_TEST_CLASS(LogToCsvTest);
#include "tst_logtocsv.moc"
