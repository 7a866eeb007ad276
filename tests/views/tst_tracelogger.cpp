/*
 * Checks which logger a bus gets, which file suffixes are accepted, and that records reach a
 * writer only between open and close. The real loggers are run against a temporary directory to
 * see the file appear. For the rest of the CAN checks a subclass swaps in a writer that notes
 * events in a string list, so the real open, write and close logic runs without a file. The LIN
 * test also has to answer a message box that blocks until it is closed.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <logging/logwriter.h>
#include <logging/xframelogger.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Stands in for a file format: records what reaches it.
class RecordingWriter : public LogWriter
{
public:
    // The writer only borrows the list, which has to stay alive until the writer's destructor has
    // made its last entry.
    explicit RecordingWriter(QStringList *log) : LogWriter(QString(), 0, 0), m_log(log) {}
    // Turns the moment the logger deletes its writer into a list entry the test can compare.
    ~RecordingWriter() override { m_log->append(QStringLiteral("closed")); }
    bool start() override { return true; } // no file behind it
    void write(FrameData *record) override { m_log->append(record->idText()); }

private:
    QStringList *m_log;
};

// Overrides only the creation of the writer; choosing the format and tracking the open state stay
// with the base class.
class RecordingCanLogger : public XCANFrameLogger
{
public:
    // The log must outlive the writer that appends to it.
    ~RecordingCanLogger() override { close(); }

    // Members of a derived class are destroyed before the base destructor runs. That is why the
    // destructor above closes the logger itself while this list still exists.
    QStringList log;
    QString format;

protected:
    // Called during open() once the suffix is accepted. The logger takes over the returned writer
    // and deletes it when it closes or opens another file.
    LogWriter *createFormatWriter(const QString &fmt, const QString &, quint64, uint,
                                  QString *) override
    {
        format = fmt;
        return new RecordingWriter(&log);
    }
};

} // namespace

class TraceLoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void loggerByBus_data();
    void loggerByBus();
    void formatBySuffix_data();
    void formatBySuffix();
    void linRefusesTextFormats_data();
    void linRefusesTextFormats();
    void writesOnlyWhileOpen();
};

void TraceLoggerTest::loggerByBus_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("acceptedFile"); // empty: no logger
    QTest::newRow("can 1") << int(BusCan1) << "t.bin";
    QTest::newRow("can 2") << int(BusCan2) << "t.asc";
    QTest::newRow("flexray") << int(BusFlexRay1) << "t.asc";
    QTest::newRow("all") << int(BusAll) << "t.blf";
    // No logger exists for this bus, so the factory returns null and the test ends early.
    QTest::newRow("can fd") << int(BusCanFd1) << "";
}

void TraceLoggerTest::loggerByBus()
{
    QFETCH(int, bus);
    QFETCH(QString, acceptedFile);
    QObject owner;
    // The owner is declared first so that it outlives the logger. The unique_ptr then deletes the
    // logger while its parent is still there, and a QObject deleted this way leaves its parent's
    // child list, so it is not deleted twice.
    std::unique_ptr<XFrameLogger> logger(createFrameLogger(bus, &owner));
    QCOMPARE(logger != nullptr, !acceptedFile.isEmpty());
    if (!logger)
        return;
    // The file is made when logging is switched on, before any record.
    QTemporaryDir dir;
    const QString path = dir.filePath(acceptedFile);
    QVERIFY(logger->open(path, 0, 0));
    QVERIFY(logger->isOpen());
    QVERIFY(logger->errorString().isEmpty());
    QVERIFY(QFile::exists(path));
    logger->close();
    // Closing without having written a record must not take the file away again.
    QVERIFY(QFile::exists(path));
}

// The suffix decides the format whatever its case: "trace.ASC" asks for "asc". An unknown or
// absent suffix is refused.
void TraceLoggerTest::formatBySuffix_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format"); // empty: refused
    QTest::newRow("asc upper case") << "trace.ASC" << "asc";
    QTest::newRow("bin") << "trace.bin" << "bin";
    QTest::newRow("blf") << "trace.Blf" << "blf";
    QTest::newRow("csv") << "trace.csv" << "";
    QTest::newRow("no suffix") << "trace" << "";
}

void TraceLoggerTest::formatBySuffix()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    RecordingCanLogger logger;
    QCOMPARE(logger.open(file, 1024, 2), !format.isEmpty());
    // For a refused file no writer is requested, so the format was never set. A null QString
    // compares equal to an empty one, which lets the empty table value match.
    QCOMPARE(logger.format, format);
    QCOMPARE(logger.isOpen(), !format.isEmpty());
    QCOMPARE(logger.errorString().isEmpty(), !format.isEmpty());
}

void TraceLoggerTest::linRefusesTextFormats_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("asc") << "lin.asc" << "the ASC format of Lin bus log have not been supported";
    QTest::newRow("bin") << "lin.BIN" << "the BIN format of Lin bus log have not been supported";
}

void TraceLoggerTest::linRefusesTextFormats()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QString shown;
    // open() shows a modal box and does not return until it is closed. The timer is queued
    // beforehand and fires inside the box's own event loop, where it notes title and text and
    // accepts the box. Without it the test would hang in open(). Capturing the local by reference
    // works because the timer has fired before this function ends.
    QTimer::singleShot(0, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    XLINFrameLogger logger;
    QVERIFY(!logger.open(file, 0, 0));
    QCOMPARE(shown, QStringLiteral("Information|") + text);
    QCOMPARE(logger.errorString(), text);
    // Tells a caller that the user has already seen this error, so it need not be displayed a
    // second time.
    QVERIFY(logger.errorShown());
    QVERIFY(!logger.isOpen());
}

// Follows one logger through its states: the write before open() is dropped, 0x1 goes to the first
// writer, opening again finishes that one, and 0x2 goes to the second. The write after close() is
// dropped too, and the second close() adds no further "closed".
void TraceLoggerTest::writesOnlyWhileOpen()
{
    RecordingCanLogger logger;
    const FrameDataWrapper a = TraceTest::frame(BusCan1, 0x1, QByteArray());
    const FrameDataWrapper b = TraceTest::frame(BusCan1, 0x2, QByteArray());
    logger.write(a.data.data());
    QVERIFY(logger.log.isEmpty());
    QVERIFY(logger.open(QStringLiteral("t.asc"), 0, 0));
    logger.write(a.data.data());
    QVERIFY(logger.open(QStringLiteral("u.asc"), 0, 0)); // the old writer is finished
    logger.write(b.data.data());
    logger.close();
    logger.write(a.data.data());
    logger.close();
    QCOMPARE(logger.log, (QStringList{"0x01", "closed", "0x02", "closed"}));
    QVERIFY(!logger.isOpen());
}

CORVANE_TEST_CLASS(TraceLoggerTest);
#include "tst_tracelogger.moc"
