#pragma once

// A main window on a project of one interface and its database, connected
// to our bus engine on a free loopback port: the rig of the suites that
// type into the program's windows and read what reaches the engine.

#include "busenginetestsupport.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>

#include <QTemporaryDir>

#include <memory>

namespace BusEngineTestSupport {

class EngineWindow
{
public:
    ~EngineWindow() { stop(); }

    // Empty once the window's project has its database (a file of kind
    // "DBC", "FIBEX" or "LDF" on interface "CAN 1", "FlexRay 1", ...) and is
    // connected to the engine; otherwise what failed.
    QString start(const QString &interface, const QString &kind, const QString &database)
    {
        m_settings = std::make_unique<TestSettings>();
        if (!m_engine.start({QStringLiteral("--no-demo")}))
            return QStringLiteral("our bus engine did not start");
        m_settings->pointAt(m_engine.port());
        const QString path = m_dir.filePath(QStringLiteral("onthebus.pelm"));
        if (!writeOneDatabaseProject(path, QStringLiteral("OnTheBus"), interface, kind, database))
            return QStringLiteral("the project was not written");
        m_window = std::make_unique<MainWindow>(path);
        if (!waitForProjectDatabases(m_window->project()))
            return QStringLiteral("the project's databases did not finish loading");
        if (!QTest::qWaitFor([this] { return m_window->project()->deviceConnected() == 1; }, kTryTimeoutMs))
            return QStringLiteral("the project did not connect to our engine");
        return QString();
    }

    MainWindow *window() const { return m_window.get(); }
    IProject *project() const { return m_window ? m_window->project() : nullptr; }

    // Closes the window, then ends the engine: what the engine wrote on
    // ending when it did not end cleanly (a sanitizer report among it),
    // empty otherwise.
    QString stop()
    {
        m_window.reset();
        const QString errors = m_engine.stop();
        m_settings.reset();
        return errors;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace BusEngineTestSupport
