#include "startup.h"

#include "crashreport.h"

#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

void setupLogging()
{
    Log4Qt::Logger *root = Log4Qt::Logger::rootLogger();
    Log4Qt::PropertyConfigurator::configure(QStringLiteral("log4qt.conf"));
    // Whatever the file says, the root logs from INFO on: debug lines only
    // appear for loggers the file names explicitly.
    root->setLevel(Log4Qt::Level::INFO_INT);
    Log4Qt::LogManager::setHandleQtMessages(true);
    root->info(QStringLiteral("Log started"));
}

void announceCrashReport(QSettings *settings)
{
    const QString key = QStringLiteral("lastCrashReport");
    const QString report = CrashReport::unannouncedReport(CrashReport::defaultReportFolder(),
                                                          settings->value(key).toString());
    if (report.isEmpty())
        return;
    // Remembered before the box is shown: a crash while it is open must
    // not announce the same report again.
    settings->setValue(key, QFileInfo(report).fileName());
    settings->sync();
    QMessageBox::warning(nullptr, QStringLiteral("Corvane"), CrashReport::userMessage(report));
}
