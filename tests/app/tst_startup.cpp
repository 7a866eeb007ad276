/*
 * Checks startup by its visible effects: the lines left in a log file, the text of a message box
 * and the exit code of an event loop. The logging test changes the working directory and the
 * Log4Qt configuration, which belong to the whole process, so it puts both back before it looks at
 * the file. The engine test answers the box from a timer, then runs a loop of its own to catch the
 * quit.
 */
#include "testregistry.h"

#include <app/startup.h>
#include <project/project.h>

#include <log4qt/logmanager.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void logStartsWithTheStartupLines();
    void missingEngineWarnsAndQuits();
};

// setupLogging reads "log4qt.conf" from the working directory; a file that
// asks for DEBUG still leaves the root at INFO.
void StartupTest::logStartsWithTheStartupLines()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("corvane.log"));
    {
        // The inner block ends the file's life, so its text is flushed and closed before
        // setupLogging runs.
        QFile conf(dir.filePath(QStringLiteral("log4qt.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("log4j.rootLogger=DEBUG, f\n"
                                  "log4j.appender.f=org.apache.log4j.FileAppender\n"
                                  "log4j.appender.f.File=%1\n"
                                  "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
                                  "log4j.appender.f.layout.ConversionPattern=%m%n\n")
                       .arg(logPath)
                       .toUtf8());
    }
    const QString oldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Declared after dir, so on an early exit it leaves the directory before dir removes it.
    auto restore = qScopeGuard([&] {
        Log4Qt::LogManager::setHandleQtMessages(false);
        Log4Qt::LogManager::resetConfiguration();
        QDir::setCurrent(oldDir);
    });

    setupLogging();
    qDebug("a debug line stays out");
    qInfo("Corvane is initializing ...");
    // The same steps run by hand here, since the guard would act only after the log had been read.
    restore.dismiss();
    Log4Qt::LogManager::setHandleQtMessages(false);
    Log4Qt::LogManager::resetConfiguration();
    QDir::setCurrent(oldDir);

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The newline after the last line would otherwise add an empty third entry.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{QStringLiteral("Log started"), QStringLiteral("Corvane is initializing ...")}));
}

// Without a bus engine the user is told to reinstall, and the program
// quits once the message is acknowledged.
void StartupTest::missingEngineWarnsAndQuits()
{
    QString text;
    QTimer answer;
    answer.setInterval(20);
    // Repeats every 20 ms until a box is up; the text is taken before the click that closes it.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    Project project(nullptr);
    project.reportMissingBusEngine();
    answer.stop();
    QCOMPARE(text, QStringLiteral("The bus engine app has not been found, please reinstall the Corvane "
                                  "application to fix it."));

    // The quit comes shortly after: it ends this loop with code 0.
    QEventLoop loop;
    // A quit that never comes ends the loop with 1, so the test fails rather than hangs.
    QTimer::singleShot(kTryTimeoutMs, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
}

CORVANE_TEST_CLASS(StartupTest);

#include "tst_startup.moc"
