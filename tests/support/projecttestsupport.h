#pragma once

#include <app/mainwindow.h>
#include <config/projectconfigdialog.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QCoreApplication>
#include <QtTest>

#include <memory>

// A project's databases load off the GUI thread. Tests that decode from the
// first frame wait here until they have arrived and been reported.
inline bool waitForProjectDatabases(IProject *project, int timeoutMs = 30000)
{
    if (!project || !project->projectConfigDialog())
        return true;
    const QFuture<QList<DatabaseLoadResult>> loading =
        project->projectConfigDialog()->databaseLoading();
    if (!QTest::qWaitFor([&loading] { return loading.isFinished(); }, timeoutMs))
        return false;
    // The watcher's end is delivered as an event.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

// The main window on a project (none for an empty path), once the project's
// databases have arrived.
inline std::unique_ptr<MainWindow> openMainWindow(const QString &path)
{
    auto window = std::make_unique<MainWindow>(path);
    if (!waitForProjectDatabases(window->project()))
        qWarning("the project's databases did not finish loading");
    return window;
}

// Writes to path a project of one interface ("CAN 1", "FlexRay 1", ...)
// whose database (under its kind: "DBC", "FIBEX", "LDF") is the file given.
inline bool writeOneDatabaseProject(const QString &path, const QString &name, const QString &interface,
                                    const QString &kind, const QString &database)
{
    ProjectStore store(QString{});
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(name);
    ProjectStoreNode *bus = root->child(QStringLiteral("Interfaces"))->child(interface);
    bus->setValue(QStringLiteral("1"));
    bus->child(kind)->setValue(database);
    QString target = path;
    return store.save(&target);
}
