#include <settings/appfolders.h>
#include "crashreport.h"
#include "mainwindow.h"
#include "selfcheck.h"
#include <settings/settingsmanager.h>
#include "startup.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel VELK"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    CrashReport::install(CrashReport::defaultReportFolder());

    QApplication app(argc, argv);

    auto *settings = new QSettings(velkDataFolder() + QStringLiteral("/config_cv.ini"), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    SettingsManager settingsManager;
    settingsManager.setSettings(settings);

    setupLogging();
    qInfo("Corvane is initializing ...");
    // Unattended: it must not stop at the crash report's box either.
    const QStringList arguments = QCoreApplication::arguments();
    if (SelfCheck::requested(arguments))
        return SelfCheck::run(SelfCheck::projectPath(arguments));
    announceCrashReport(settings);

    const QString projectPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    MainWindow mainWindow(projectPath);
    mainWindow.show();
    return app.exec();
}
