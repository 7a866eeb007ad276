#include "programmain.h"

#include "crashreport.h"
#include "logfinishwait.h"
#include "mainwindow.h"
#include "selfcheck.h"
#include "startup.h"
#include "terminationsignals.h"

#include <settings/appfolders.h>
#include <settings/settingsmanager.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

int runCorvane(int argc, char *argv[], const std::function<void(MainWindow &)> &started)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel VELK"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    CrashReport::install(CrashReport::defaultReportFolder());

    QApplication app(argc, argv);
    // From here until the main window is gone, TERM, INT and HUP end the
    // program in order.
    TerminationSignals termination;

    auto *settings = new QSettings(velkDataFolder() + QStringLiteral("/config_cv.ini"), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    SettingsManager settingsManager;
    settingsManager.setSettings(settings);
    // Shown from the event loop, whichever thread wrote.
    QObject::connect(
        &settingsManager, &SettingsManager::sigWriteFailed, &app,
        [](const QString &text) { QMessageBox::warning(nullptr, QStringLiteral("Corvane"), text); },
        Qt::QueuedConnection);

    setupLogging();
    qInfo("Corvane is initializing ...");
    // Unattended: it must not stop at the crash report's box either.
    const QStringList arguments = QCoreApplication::arguments();
    if (SelfCheck::requested(arguments)) {
        QObject::connect(&termination, &TerminationSignals::sigEndRequested, &app,
                         [&termination] { QCoreApplication::exit(termination.exitCode()); });
        const int code = SelfCheck::run(SelfCheck::projectPath(arguments));
        return termination.received() ? termination.exitCode() : code;
    }
    // A signal while the window is being built (a box of the start-up may
    // be waiting) is acted on once it stands.
    MainWindow *window = nullptr;
    QObject::connect(&termination, &TerminationSignals::sigEndRequested, &app, [&window] {
        if (window)
            window->closeWithoutAsking();
        else
            MainWindow::dismissModalDialogs();
    });
    announceCrashReport(settings);

    const QString projectPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int code = 0;
    {
        MainWindow mainWindow(projectPath);
        window = &mainWindow;
        QObject::connect(&mainWindow, &MainWindow::sigClosedWithoutAsking, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        mainWindow.show();
        if (termination.received())
            QMetaObject::invokeMethod(&mainWindow, &MainWindow::closeWithoutAsking, Qt::QueuedConnection);
        if (started)
            started(mainWindow);
        code = app.exec();
        window = nullptr;
    }
    // The trace logs of the windows that went are finished by their own
    // threads; the program ends once their files are whole. Whether a box
    // tells what was left out is settled after the wait: a signal during it
    // ends the program with no box.
    LogFinishWait::finishBeforeExit(&termination);
    return termination.received() ? termination.exitCode() : code;
}
