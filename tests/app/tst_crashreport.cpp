/*
 * Checks CrashReport at both ends: the report a process leaves when a fatal signal kills it, and
 * how report files are later found and named to the user. Each crash happens in a forked child;
 * the parent waits for it, checks the signal it died of and then reads the one report in a
 * temporary folder. The other tests crash nothing: they work on a message text and on empty files
 * that merely carry report names.
 */
#include "testregistry.h"

#include <app/crashreport.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// NullWrite, NullRead and SentSegv all end in SIGSEGV; only the first two have a faulting access
// for the report to describe.
enum class Crash { NullWrite, NullRead, Abort, SentSegv };

// Runs the crash in a child process, so the suite itself survives it. The
// null access is the point, so the sanitizer must not intercept it.
__attribute__((no_sanitize("undefined", "address"))) int crashInChild(const QString &folder, Crash crash)
{
    const pid_t child = fork();
    if (child == 0) {
        // Installed after the fork, so the test process keeps its own signal handling.
        CrashReport::install(folder);
        // Volatile keeps the compiler from dropping the null accesses, whose results nobody uses.
        volatile int *nowhere = nullptr;
        switch (crash) {
        case Crash::NullWrite:
            *nowhere = 1;
            break;
        case Crash::NullRead:
            (void)*nowhere;
            break;
        case Crash::Abort:
            abort();
        case Crash::SentSegv:
            kill(getpid(), SIGSEGV);
            break;
        }
        // Reached only if the crash did not kill the child. _exit skips the exit handlers and
        // stdio buffers inherited from the parent, and the parent's WIFSIGNALED check then fails.
        _exit(0);
    }
    int status = 0;
    // Blocks until the child is gone, so its report is finished before anyone reads it.
    waitpid(child, &status, 0);
    return status;
}

// An empty result stands for no report, several reports or an unreadable one.
QString onlyReport(const QString &folder)
{
    const QStringList reports = QDir(folder).entryList({QStringLiteral("*_cvCrash.RPT")}, QDir::Files);
    if (reports.size() != 1)
        return QString();
    QFile file(QDir(folder).filePath(reports.first()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class CrashReportTest : public QObject
{
    Q_OBJECT

private slots:
    void reportOfFatalSignal_data();
    void reportOfFatalSignal();
    void messageNamesThePath();
    void unannouncedReport_data();
    void unannouncedReport();
};

void CrashReportTest::reportOfFatalSignal_data()
{
    QTest::addColumn<int>("crash");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("accessLine");
    QTest::newRow("write to null") << int(Crash::NullWrite) << SIGSEGV
                                   << "Write Address:  0000000000000000\n";
    QTest::newRow("read of null") << int(Crash::NullRead) << SIGSEGV
                                  << "Read Address:  0000000000000000\n";
    QTest::newRow("abort has no access line") << int(Crash::Abort) << SIGABRT << QString();
    QTest::newRow("SIGSEGV sent by kill has no access line") << int(Crash::SentSegv) << SIGSEGV << QString();
}

void CrashReportTest::reportOfFatalSignal()
{
    QFETCH(int, crash);
    QFETCH(int, signalNumber);
    QFETCH(QString, accessLine);

    QTemporaryDir dir;
    // Only the temporary directory itself exists here; neither subfolder is created by the test,
    // so finding a report also shows that CrashReport made the path.
    const QString folder = dir.filePath(QStringLiteral("VelkProject/log"));
    const int status = crashInChild(folder, Crash(crash));
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signalNumber);

    // The name carries the local time of the crash.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*_cvCrash.RPT")}, QDir::Files);
    QCOMPARE(names.size(), 1);
    // The stamp is the first 15 characters: 8 for the date, an underscore, 6 for the time.
    const QDateTime stamp = QDateTime::fromString(names.first().left(15), QStringLiteral("yyyyMMdd_HHmmss"));
    QVERIFY2(stamp.isValid(), qPrintable(names.first()));
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 120);

    const QString report = onlyReport(folder);
    QVERIFY2(report.startsWith(QLatin1String("Corvane version: 1.3.07\nLinux:  ")), qPrintable(report));
    QVERIFY(report.contains(QLatin1String("\nProcess:  /")));
    QVERIFY(report.contains(QLatin1String("\nException Addr:  ")));
    // The signal number as eight hex digits: SIGSEGV, 11, gives 0000000B. toUpper() also changes
    // the label, so the replace puts its spelling back.
    const QString codeLine = QStringLiteral("\nException Code:  %1\n")
                                 .arg(signalNumber, 8, 16, QLatin1Char('0')).toUpper()
                                 .replace(QLatin1String("EXCEPTION CODE"), QLatin1String("Exception Code"));
    const int codeAt = report.indexOf(codeLine);
    QVERIFY2(codeAt > 0, qPrintable(report));
    const QString afterCode = report.mid(codeAt + codeLine.size());
    // Whatever follows the code line directly is compared, so an access line that should not be
    // there fails as well as a missing one.
    if (accessLine.isEmpty())
        QVERIFY(afterCode.startsWith(QLatin1String("Instruction: ")));
    else
        QVERIFY2(afterCode.startsWith(accessLine + QLatin1String("Instruction: ")), qPrintable(afterCode));
    QVERIFY(report.contains(QLatin1String("\nRegisters: \nRAX: ")));
    QVERIFY(report.contains(QLatin1String("\nCall Stack:\n")));
    QVERIFY(!report.endsWith(QLatin1Char('\n')));
}

void CrashReportTest::messageNamesThePath()
{
    const QString message = CrashReport::userMessage(QStringLiteral("/tmp/x_cvCrash.RPT"));
    QVERIFY(message.startsWith(QLatin1String("A problem caused the program to stop working correctly.\n")));
    QVERIFY(message.endsWith(QLatin1String("Core dump file has been generated at \n/tmp/x_cvCrash.RPT")));
}

void CrashReportTest::unannouncedReport_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("lastAnnounced");
    QTest::addColumn<QString>("expected");
    const QString older = QStringLiteral("20240131_142503_cvCrash.RPT");
    const QString newer = QStringLiteral("20240201_080000_cvCrash.RPT");
    QTest::newRow("no report") << QStringList() << QString() << QString();
    QTest::newRow("first report ever") << QStringList{older} << QString() << older;
    // Listed newest first, so taking the last file created would not pass.
    QTest::newRow("newest of several") << QStringList{newer, older} << QString() << newer;
    // Once the newest is announced, the older one must not be offered in its place.
    QTest::newRow("already announced") << QStringList{older, newer} << newer << QString();
    QTest::newRow("a newer one after the announced")
        << QStringList{older, newer} << older << newer;
    // The name sorts after any report here, so only its ending can rule it out.
    QTest::newRow("other files do not count")
        << QStringList{QStringLiteral("20990101_000000_other.txt")} << QString() << QString();
}

void CrashReportTest::unannouncedReport()
{
    QFETCH(QStringList, files);
    QFETCH(QString, lastAnnounced);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString found = CrashReport::unannouncedReport(dir.path(), lastAnnounced);
    // The table holds bare names while the result is a full path. An empty name is kept apart
    // because filePath() would turn it into the folder's path.
    QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
}

CORVANE_TEST_CLASS(CrashReportTest);

#include "tst_crashreport.moc"
