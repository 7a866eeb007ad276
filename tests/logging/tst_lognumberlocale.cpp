// Logs written on a machine set to a language with a decimal comma, or
// with digits of its own, read back anywhere: every number in them is
// written the C way.
#include "logreadhelpers.h"
#include "localechild.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "processlocale.h"
#include "testregistry.h"

#include <diagnostics/udslogformat.h>
#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/logtocsvconvertor.h>
#include <logging/udslogwriter.h>
#include <project/databasemanager.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace LogTest;

namespace {

// Times with fractions of each length the writers carry.
const char *const kTimes[] = {"0.001", "1.250", "12.5", "3600.999"};
// Index for index the times of kTimes in whole milliseconds: "12.5" is 12500. The loops are
// bounded by the size of kTimes and index both, so the two arrays grow together.
const qint64 kTimesMs[] = {1, 1250, 12500, 3600999};

// python-can's reading of a CAN ASC file: seconds from the start, id, data.
const char *const kPythonCanRead = R"(
import can, json, sys
reader = can.ASCReader(sys.argv[1])
start = getattr(reader, 'start_timestamp', 0.0) or 0.0
print(json.dumps([{'t': m.timestamp - start, 'id': m.arbitration_id, 'data': m.data.hex()} for m in reader]))
)";

// 256 is 0x100, the id of the record the conversion test writes. The signal is the first two data
// bytes, low byte first, and its factor of 0.25 and offset of -0.5 give values with a fraction, so
// a decimal separator has to appear in the CSV.
const char kEngineDbc[] = "VERSION \"\"\n\nBU_: Engine\n\n"
                          "BO_ 256 EngineData: 8 Engine\n"
                          " SG_ EngineSpeed : 0|16@1+ (0.25,-0.5) [-0.5|16383.25] \"rpm\" Engine\n";

// A failed read gives an empty list, so callers compare the size before they index.
QList<XFrameData> readInC(LogRead::Kind kind, const QString &path, int interface)
{
    ProcessLocale c("C");
    bool ok = false;
    const QList<XFrameData> frames = LogRead::readAll(kind, path, &ok, nullptr, interface);
    return ok ? frames : QList<XFrameData>();
}

} // namespace

// The tests do the work under test inside a block that holds the foreign locale and check the
// result after the block has ended. The last test hands that work to a child process instead.
class LogNumberLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test and data row, also when one failed or was skipped halfway,
    // so a database loaded into the shared manager never reaches the next test.
    void cleanup() { DataBaseManager::instance()->unloadAll(); }

    void ascLogWrittenInGermanReadsBackInC_data();
    void ascLogWrittenInGermanReadsBackInC();
    void pythonCanReadsAnAscLogWrittenInGerman();
    void csvTraceReadsInGermanAsInC();
    void csvConversionWrittenInGermanReadsInC();
    void udsLogTimesAreWrittenInLatinDigits_data();
    void udsLogTimesAreWrittenInLatinDigits();
};

void LogNumberLocaleTest::ascLogWrittenInGermanReadsBackInC_data()
{
    QTest::addColumn<bool>("flexRayLog");
    QTest::newRow("CAN") << false;
    QTest::newRow("FlexRay") << true;
}

// One set of times goes through either ASC writer under the German locale and is then read under
// C.
void LogNumberLocaleTest::ascLogWrittenInGermanReadsBackInC()
{
    QFETCH(bool, flexRayLog);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("german.asc"));
    {
        ProcessLocale german("de_DE.UTF-8");
        // Without the locale the test would write under some other one and pass without having
        // tried anything.
        if (!german.isActive())
            QSKIP(qPrintable(german.reason()));
        QVERIFY(processUsesDecimalComma());
        // Declared after the locale object, the writer is destroyed before it: what it still
        // writes on its way out is written in German too, and the file is read only once both are
        // gone.
        std::unique_ptr<LogWriter> writer;
        if (flexRayLog)
            writer.reset(new FlexrayAscLogWriter(path, 0, 0, nullptr));
        else
            writer.reset(new CANASCLogWriter(path, 0, 0));
        for (int i = 0; i < int(std::size(kTimes)); ++i) {
            const QByteArray data = bytes(i, 4);
            const QString time = QLatin1String(kTimes[i]);
            // The temporary record lives until the end of this statement, which keeps the raw
            // pointer valid during the write.
            writer->write((flexRayLog ? flexRay(quint16(10 + i), 1, 1, data, time)
                                      : can(quint32(0x100 + i), data, time))
                              .data());
        }
    }
    const QList<XFrameData> frames = readInC(LogRead::Asc, path, flexRayLog ? 4 : 0);
    QCOMPARE(frames.size(), int(std::size(kTimes)));
    for (int i = 0; i < frames.size(); ++i) {
        // Compared to the millisecond, so a lost fraction shows: 12.5 cut to 12 would come back as
        // 12000, not 12500.
        QCOMPARE(frames[i].timestamp(), kTimesMs[i]);
        QCOMPARE(frames[i].data(), bytes(i, 4));
    }
}

// A reader that is not ours judges the same kind of file, so a mistake our writer and reader share
// would show here.
void LogNumberLocaleTest::pythonCanReadsAnAscLogWrittenInGerman()
{
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("german.asc"));
    {
        ProcessLocale german("de_DE.UTF-8");
        if (!german.isActive())
            QSKIP(qPrintable(german.reason()));
        CANASCLogWriter writer(path, 0, 0);
        for (int i = 0; i < int(std::size(kTimes)); ++i)
            writer.write(can(quint32(0x100 + i), bytes(i, 4), QLatin1String(kTimes[i])).data());
    }
    QString error;
    const QByteArray json = PeerTools::runPython(python, QString::fromLatin1(kPythonCanRead), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray messages = QJsonDocument::fromJson(json).array();
    QCOMPARE(messages.size(), int(std::size(kTimes)));
    for (int i = 0; i < messages.size(); ++i) {
        const QJsonObject m = messages[i].toObject();
        // The script subtracts the start time from each timestamp, which leaves a rounding error
        // in the doubles. The tolerance allows for that and is still far below the millisecond the
        // times are written to.
        QVERIFY2(qAbs(m[QStringLiteral("t")].toDouble() - QByteArray(kTimes[i]).toDouble()) < 1e-6,
                 QJsonDocument(m).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(m[QStringLiteral("id")].toInt(), 0x100 + i);
        QCOMPARE(m[QStringLiteral("data")].toString(), QString::fromLatin1(bytes(i, 4).toHex()));
    }
}

// A trace from another tool carries its times with a decimal point,
// whatever language the machine reading it is set to.
void LogNumberLocaleTest::csvTraceReadsInGermanAsInC()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.csv"));
    QByteArray text;
    // As many lines as the parser counts as header, so that the row after them is the first
    // record.
    for (int i = 0; i < CSVLogParser::HeaderLines; ++i)
        text += "header\r\n";
    text += "1,2.345678,x,x,x,T,x,HS CAN,x,123,x,x,01,02,,,\r\n";
    LogRead::writeFile(path, text);

    // Declared outside the block so that the frames read in German can be compared after the
    // locale is gone.
    QList<XFrameData> frames;
    {
        ProcessLocale german("de_DE.UTF-8");
        if (!german.isActive())
            QSKIP(qPrintable(german.reason()));
        bool ok = false;
        frames = LogRead::readAll(LogRead::Csv, path, &ok);
        QVERIFY(ok);
    }
    const QList<XFrameData> inC = readInC(LogRead::Csv, path, 0);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(inC.size(), 1);
    // 2.345678 s is 2345.678 ms, and the reader cuts it to 2345 rather than rounding to 2346.
    QCOMPARE(frames[0].timestamp(), qint64(2345));
    QCOMPARE(inC[0].timestamp(), qint64(2345));
    QCOMPARE(frames[0].data(), QByteArray::fromHex("0102"));
}

// The conversion to CSV writes physical values with fractions; a reader
// of the file under C finds them with a decimal point.
void LogNumberLocaleTest::csvConversionWrittenInGermanReadsInC()
{
    // The script needs only the standard csv module, so plain python3 is enough here.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    const QString dbc = dir.filePath(QStringLiteral("engine.dbc"));
    LogRead::writeFile(dbc, kEngineDbc);
    const QString log = dir.filePath(QStringLiteral("german.bin"));
    {
        ProcessLocale german("de_DE.UTF-8");
        if (!german.isActive())
            QSKIP(qPrintable(german.reason()));
        // Loaded before the conversion, which takes the signal's name, unit and scaling from it.
        QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
        {
            // The inner block destroys the writer, so the log is complete before the worker opens
            // it.
            BINLogWriter writer(log, 0, 0);
            // Raw 4001: 4001 * 0.25 - 0.5 = 999.75.
            writer.write(can(0x100, QByteArray::fromHex("A10F000000000000"), QStringLiteral("1.250")).data());
        }
        ConvertorWorker worker(nullptr);
        // The spy has to exist before the conversion starts. The worker is called directly in this
        // thread, so its signal is already counted when convert() returns and no event loop is
        // needed.
        QSignalSpy finished(&worker, &ConvertorWorker::sigWorkerFinished);
        worker.setInputLogName(log);
        worker.convert();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<ConvertFinishedState>(), ConvertSucceeded);
    }
    QString error;
    // With strict set, malformed CSV raises an exception in the script instead of being read
    // leniently.
    const QByteArray json = PeerTools::runPython(
        python,
        QStringLiteral("import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                       "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
        {dir.filePath(QStringLiteral("german.csv"))}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    QCOMPARE(rows.size(), 3);
    // The bytes A1 0F are 0x0FA1, which is 4001. An unquoted 999,75 would split into two fields
    // and make this row nine fields long instead of eight.
    QCOMPARE(rows[2].toVariant().toStringList(),
             (QStringList{"", "", "", "", "", "EngineSpeed", "rpm", "999.75"}));
}

void LogNumberLocaleTest::udsLogTimesAreWrittenInLatinDigits_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("German") << "de_DE.UTF-8";
    QTest::newRow("Arabic-Indic digits") << "ar_EG.UTF-8";
    QTest::newRow("Persian digits") << "fa_IR.UTF-8";
}

// Qt takes the digits of times from the machine's language.
void LogNumberLocaleTest::udsLogTimesAreWrittenInLatinDigits()
{
    // This function runs in two processes. The parent starts the current test again in a child
    // under the row's locale; the child writes its line as the result and returns early, so it
    // never starts a child of its own.
    QFETCH(QString, locale);
    UdsLogFormat record;
    record.direction = UdsLogFormat::Request;
    record.serviceId = 0x22;
    record.data = QByteArray::fromHex("22F190");
    const QTime time(12, 34, 56, 789);
    if (LocaleChild::isChild()) {
        QVERIFY(LocaleChild::writeResult(UDSLogWriter::line(record, time)));
        return;
    }
    QString error;
    // The class is passed by name as text, so renaming the class means changing it here too.
    const QByteArray line = LocaleChild::runCurrentTest("LogNumberLocaleTest", locale, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Digits of another script take more than one byte each in UTF-8, so they cannot match this
    // prefix. What follows the direction is left unchecked.
    QVERIFY2(line.startsWith("\t12:34:56.789\tTx\t"), line.constData());
}

CORVANE_TEST_CLASS(LogNumberLocaleTest);
#include "tst_lognumberlocale.moc"
