#pragma once

#include <config/projectconfigdialog.h>
#include <project/iproject.h>

#include <QCoreApplication>
#include <QtTest>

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
