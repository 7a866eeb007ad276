#include "appfolders.h"
#include "crashreport.h"
#include "mainwindow.h"
#include "settingsmanager.h"

#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

namespace {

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

// Started by the crash handler of a dying Corvane to tell the user where
// the report is; a signal handler cannot show a window itself.
int showCrashReport(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("Corvane"),
                          CrashReport::userMessage(QString::fromLocal8Bit(argv[2])));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--crash-report") == 0)
        return showCrashReport(argc, argv);

    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel VELK"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    CrashReport::install(CrashReport::defaultReportFolder(), QStringLiteral("/proc/self/exe"));

    QApplication app(argc, argv);

    auto *settings = new QSettings(velkDataFolder() + QStringLiteral("/config_cv.ini"), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    SettingsManager settingsManager;
    settingsManager.setSettings(settings);

    setupLogging();
    qInfo("Corvane is initializing ...");

    const QString projectPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    MainWindow mainWindow(projectPath);
    mainWindow.show();
    return app.exec();
}
