/*
 * These tests configure Log4Qt from property text or a file, log through its loggers or through
 * Qt's message macros, and compare the resulting text with exact strings. The log manager is state
 * of the whole process, so init and cleanup reset it around the test functions. Those that write
 * logs share one temporary folder but use different file names, so no log finds lines of another.
 * The layout tests skip the loggers and hand a hand-built event straight to the layout; the date
 * test does so in a child process started under another locale.
 */
#include "localechild.h"
#include "testregistry.h"

#include <log4qt/layout.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

Q_LOGGING_CATEGORY(lcLogTest, "corvane.logtest")

namespace {

// Counts how often an argument is turned into text, to prove that disabled
// lines are never formatted.
struct CountedArgument
{
    // Static because the streamed argument is a const temporary: the count has to outlive it. A
    // test sets it to zero before it starts counting.
    static int conversions;
};
int CountedArgument::conversions = 0;

// Runs only when a log line is really streamed, so the counter tells whether the macro skipped its
// arguments.
QDebug operator<<(QDebug debug, const CountedArgument &)
{
    ++CountedArgument::conversions;
    return debug << "counted";
}

// A file that can't be opened reads as empty text, so a log that was never created fails the
// caller's comparison instead of needing a check of its own.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class Log4QtTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void patternLayout_data();
    void patternLayout();
    void datesAreWrittenAlikeInEveryLanguage_data();
    void datesAreWrittenAlikeInEveryLanguage();
    void levelsInheritAndAppendersAdd();
    void fileConfiguration();
    void rootLevelSetAfterConfigureWins();
    void disabledDebugIsNotFormatted();
    void qtMessagesAreRouted();
    void rollingFileRollsOver();
    void manyThreadsLogWholeLines();
    void badConfigurationIsSkipped();

private:
    // Lives as long as the test object, so files stay from one test function to the next. A new
    // test needs a file name not yet used here.
    QTemporaryDir m_dir;
};

// A failed check here keeps the test function from running, so the tests can build paths in the
// folder without checking it again.
void Log4QtTest::init()
{
    QVERIFY(m_dir.isValid());
    Log4Qt::LogManager::resetConfiguration();
}

// QtTest calls this after a failed or skipped test too. That matters for tests that leave Qt
// message handling on, or return early from a failed check before they turn it off.
void Log4QtTest::cleanup()
{
    Log4Qt::LogManager::setHandleQtMessages(false);
    Log4Qt::LogManager::resetConfiguration();
}

void Log4QtTest::patternLayout_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("message and newline") << "%m%n" << "hello\n";
    // A minus sign pads on the right: INFO has four letters, so a width of 5 adds one space after
    // it. Without the sign, as in the next row, a width of 6 puts two spaces in front.
    QTest::newRow("level padded left") << "[%-5p] %m" << "[INFO ] hello";
    QTest::newRow("level padded right") << "[%6p]" << "[  INFO]";
    QTest::newRow("logger and percent") << "%c 100%%" << "a.b 100%";
    QTest::newRow("date format") << "%d{yyyy}" << "2026";
    // Text the layout can't interpret comes out unchanged, and so does a lone percent sign at the
    // end of the pattern.
    QTest::newRow("unknown conversion kept") << "%q" << "%q";
    QTest::newRow("trailing percent") << "x%" << "x%";
}

void Log4QtTest::patternLayout()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    Log4Qt::LoggingEvent event;
    event.level = Log4Qt::Level::INFO_INT;
    event.loggerName = QStringLiteral("a.b");
    event.message = QStringLiteral("hello");
    // A fixed time keeps the year in the date row independent of the day the test runs.
    event.timeStamp = QDateTime(QDate(2026, 12, 12), QTime(10, 0));
    QCOMPARE(Log4Qt::PatternLayout(pattern).format(event), expected);
}

void Log4QtTest::datesAreWrittenAlikeInEveryLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("German") << "de_DE.UTF-8";
    QTest::newRow("Arabic-Indic digits") << "ar_EG.UTF-8";
    QTest::newRow("Persian digits") << "fa_IR.UTF-8";
}

// Qt takes the digits and names of dates from the machine's language, as
// the process starts: the layout runs in a process started with it.
void Log4QtTest::datesAreWrittenAlikeInEveryLanguage()
{
    QFETCH(QString, locale);
    Log4Qt::LoggingEvent event;
    event.level = Log4Qt::Level::INFO_INT;
    event.message = QStringLiteral("hello");
    // The 42 milliseconds show the padding: they must come out as .042. The day is a Saturday in
    // December, which gives the English names to look for.
    event.timeStamp = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 5, 42));
    const QString pattern = QStringLiteral("%d %d{ddd MMM d} %m");
    // The same function serves both processes. The child hands over its formatted line and returns
    // here, before the call that starts a child, so it starts none itself.
    if (LocaleChild::isChild()) {
        QVERIFY(LocaleChild::writeResult(Log4Qt::PatternLayout(pattern).format(event).toUtf8()));
        return;
    }
    QString error;
    const QByteArray line = LocaleChild::runCurrentTest("Log4QtTest", locale, &error);
    // Checked first, so that a child that failed is reported with its own error and not as a wrong
    // date.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(QString::fromUtf8(line), QStringLiteral("2026-12-12 10:00:05.042 Sat Dec 12 hello"));
}

void Log4QtTest::levelsInheritAndAppendersAdd()
{
    const QString path = m_dir.filePath(QStringLiteral("inherit.log"));
    // Only %1 is replaced by the path: QString::arg looks for digits after the percent sign, so
    // %c, %p, %m and %n reach the layout untouched.
    QVERIFY(Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral(
        "log4j.rootLogger=WARN, f\n"
        "log4j.logger.corvane.device=DEBUG\n"
        "log4j.appender.f=org.apache.log4j.FileAppender\n"
        "log4j.appender.f.File=%1\n"
        "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
        "log4j.appender.f.layout.ConversionPattern=%c %p %m%n\n").arg(path)));

    // This logger has no line in the configuration. It takes DEBUG from its parent corvane.device,
    // while corvane.project below finds no nearer level than the root's WARN.
    Log4Qt::Logger *device = Log4Qt::LogManager::logger(QStringLiteral("corvane.device.hal"));
    QCOMPARE(device->effectiveLevel().toInt(), int(Log4Qt::Level::DEBUG_INT));
    device->debug("frame %1 of %2", 3, QStringLiteral("CAN 1"));
    Log4Qt::LogManager::logger(QStringLiteral("corvane.project"))->info(QStringLiteral("dropped"));
    Log4Qt::LogManager::logger(QStringLiteral("corvane.project"))->warn(QStringLiteral("kept"));

    // The DEBUG line is written by the root's appender although the root is at WARN: the level is
    // decided at the logger that was called, not again on the way up. The file is read with the
    // appender still configured, so lines must reach it without a shutdown.
    QCOMPARE(readFile(path), QStringLiteral("corvane.device.hal DEBUG frame 3 of CAN 1\n"
                                            "corvane.project WARN kept\n"));
}

void Log4QtTest::fileConfiguration()
{
    const QString logPath = m_dir.filePath(QStringLiteral("out.log"));
    const QString confPath = m_dir.filePath(QStringLiteral("log4qt.conf"));
    QFile conf(confPath);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("# comment\n"
                              "log4j.rootLogger=INFO, f\n"
                              "log4j.appender.f=org.apache.log4j.FileAppender\n"
                              "log4j.appender.f.File=%1\n"
                              "log4j.appender.f.AppendFile=false\n"
                              "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
                              "log4j.appender.f.layout.ConversionPattern=%p %m%n\n")
                   .arg(logPath)
                   .toUtf8());
    // Closing flushes the buffered text; otherwise configure could read an empty or partial file.
    conf.close();
    QVERIFY(Log4Qt::PropertyConfigurator::configure(confPath));
    Log4Qt::LogManager::rootLogger()->info(QStringLiteral("Log started"));
    QCOMPARE(readFile(logPath), QStringLiteral("INFO Log started\n"));

    // A missing file is a failure of the whole call, unlike bad lines in a readable configuration,
    // which badConfigurationIsSkipped expects to be accepted.
    QVERIFY(!Log4Qt::PropertyConfigurator::configure(m_dir.filePath(QStringLiteral("missing.conf"))));
    QVERIFY(!Log4Qt::PropertyConfigurator::lastErrors().isEmpty());
}

void Log4QtTest::rootLevelSetAfterConfigureWins()
{
    Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral("log4j.rootLogger=DEBUG\n"));
    Log4Qt::LogManager::rootLogger()->setLevel(Log4Qt::Level::INFO_INT);
    QCOMPARE(Log4Qt::LogManager::rootLogger()->effectiveLevel().toInt(),
             int(Log4Qt::Level::INFO_INT));
    // The logger for Qt's messages has no level of its own here, so it must follow the changed
    // root level.
    QVERIFY(!Log4Qt::LogManager::qtLogger()->isDebugEnabled());
}

void Log4QtTest::disabledDebugIsNotFormatted()
{
    Log4Qt::LogManager::rootLogger()->setLevel(Log4Qt::Level::INFO_INT);
    Log4Qt::LogManager::setHandleQtMessages(true);
    CountedArgument::conversions = 0;
    // The logging macro asks the category before it evaluates what is streamed, so the category
    // itself must be off. Filtering later, in the message handler, would leave the count at 1.
    qCDebug(lcLogTest) << CountedArgument();
    QCOMPARE(CountedArgument::conversions, 0);

    // The logger has the name of the Qt category. Changing its level while Qt messages are handled
    // must switch the category on at once, even though the root stays at INFO.
    Log4Qt::LogManager::logger(QStringLiteral("corvane.logtest"))->setLevel(Log4Qt::Level::DEBUG_INT);
    QVERIFY(lcLogTest().isDebugEnabled());
    qCDebug(lcLogTest) << CountedArgument();
    QCOMPARE(CountedArgument::conversions, 1);
}

void Log4QtTest::qtMessagesAreRouted()
{
    const QString path = m_dir.filePath(QStringLiteral("qt.log"));
    Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral(
        "log4j.rootLogger=INFO, f\n"
        "log4j.appender.f=org.apache.log4j.FileAppender\n"
        "log4j.appender.f.File=%1\n"
        "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
        "log4j.appender.f.layout.ConversionPattern=%c %p %m%n\n").arg(path));
    Log4Qt::LogManager::setHandleQtMessages(true);
    // A message without a category of its own appears under the logger name Qt; one with a
    // category appears under the category's name.
    qInfo("Corvane is initializing ...");
    qDebug("not logged at INFO");
    qCWarning(lcLogTest, "link %d down", 2);
    Log4Qt::LogManager::setHandleQtMessages(false);

    QCOMPARE(readFile(path), QStringLiteral("Qt INFO Corvane is initializing ...\n"
                                            "corvane.logtest WARN link 2 down\n"));
}

void Log4QtTest::rollingFileRollsOver()
{
    const QString path = m_dir.filePath(QStringLiteral("roll.log"));
    Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral(
        "log4j.rootLogger=INFO, r\n"
        "log4j.appender.r=org.apache.log4j.RollingFileAppender\n"
        "log4j.appender.r.File=%1\n"
        "log4j.appender.r.MaxFileSize=1KB\n"
        "log4j.appender.r.MaxBackupIndex=2\n"
        "log4j.appender.r.layout=org.apache.log4j.PatternLayout\n"
        "log4j.appender.r.layout.ConversionPattern=%m%n\n").arg(path));
    // With its newline a line takes 100 bytes, so 50 lines make 5000 bytes. That is more than the
    // current file and two backups of 1 KB can hold, so the oldest lines must be dropped and no
    // third backup may appear.
    const QString line(99, QLatin1Char('x'));
    for (int i = 0; i < 50; ++i)
        Log4Qt::LogManager::rootLogger()->info(line);
    QVERIFY(QFile::exists(path + QStringLiteral(".1")));
    QVERIFY(QFile::exists(path + QStringLiteral(".2")));
    QVERIFY(!QFile::exists(path + QStringLiteral(".3")));
    QVERIFY(QFileInfo(path).size() < 1024);
}

void Log4QtTest::manyThreadsLogWholeLines()
{
    const QString path = m_dir.filePath(QStringLiteral("threads.log"));
    Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral(
        "log4j.rootLogger=INFO, f\n"
        "log4j.appender.f=org.apache.log4j.FileAppender\n"
        "log4j.appender.f.File=%1\n"
        "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
        "log4j.appender.f.layout.ConversionPattern=%m%n\n").arg(path));
    QVector<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop variable changes while the thread
        // runs. The four loggers have no appender of their own, so their lines meet in the root's
        // one.
        threads << QThread::create([t] {
            Log4Qt::Logger *logger = Log4Qt::LogManager::logger(QStringLiteral("t%1").arg(t));
            for (int i = 0; i < 200; ++i)
                logger->info("thread %1 line %2 end", t, i);
        });
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // A QThread must have finished before it is deleted, and the log is complete only after
        // the last wait.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    // The text ends with a newline; skipping empty parts keeps that from counting as an extra
    // line. Four threads with 200 lines give 800.
    const QStringList lines = readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 800);
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(QLatin1String("thread ")) && line.endsWith(QLatin1String(" end")),
                 qPrintable(line));
}

void Log4QtTest::badConfigurationIsSkipped()
{
    // Bad entries don't make the call fail: it returns true, and the caller learns of them from
    // lastErrors.
    QVERIFY(Log4Qt::PropertyConfigurator::configureFromText(QStringLiteral(
        "log4j.rootLogger=LOUD, nowhere\n"
        "log4j.appender.nowhere=org.example.Unknown\n"
        "garbage line without separator\n"
        "log4j.appender.r=org.apache.log4j.RollingFileAppender\n"
        "log4j.appender.r.MaxFileSize=huge\n")));
    const QStringList errors = Log4Qt::PropertyConfigurator::lastErrors();
    QVERIFY(errors.join(QLatin1Char('\n')).contains(QLatin1String("unknown level \"LOUD\"")));
    QVERIFY(errors.join(QLatin1Char('\n')).contains(QLatin1String("unknown class")));
    // The unknown level leaves the root logger at DEBUG, so a misspelt level logs more rather than
    // nothing.
    QCOMPARE(Log4Qt::LogManager::rootLogger()->effectiveLevel().toInt(), int(Log4Qt::Level::DEBUG_INT));
}

CORVANE_TEST_CLASS(Log4QtTest);

#include "tst_log4qt.moc"
