#pragma once

#include "databasemanager.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

class QObject;

class DataBaseManager;
class ProjectStoreNode;

// The database files a project names for its interfaces, as the project
// file keeps them: "Interfaces" lists the interfaces, and each interface's
// section holds its file under "DBC", "LDF" or "FIBEX", or "Not Configured".
// They are kept as the project keeps every file it names (ProjectPaths), so
// a project and its databases can move together.
namespace ProjectDatabases {

struct Entry
{
    int bus = 0;
    DatabaseLoadResult::Kind kind = DatabaseLoadResult::Dbc;
    QString storedPath; // as written in the project file
    // The load's turn in its slot, taken when the load was asked for; 0
    // takes it when the load starts.
    DataBaseManager::Ticket ticket = 0;
};

// The store key of a kind's file: "DBC", "LDF" or "FIBEX".
QString storeKey(DatabaseLoadResult::Kind kind);
// The kind of database an interface takes: DBC on CAN, LDF on LIN, FIBEX on
// FlexRay; false for an interface without databases.
bool kindOfBus(int bus, DatabaseLoadResult::Kind *kind);

// The interfaces listed under "Interfaces" that name a database file.
QList<Entry> listed(ProjectStoreNode *root);

// The file a stored path names for a project file (ProjectPaths::resolve);
// "Not Configured" stays.
QString resolvePath(const QString &storedPath, const QString &projectFile);
// A stored path made good for the project saved under another name
// (ProjectPaths::rebase); "Not Configured" stays.
QString rebasePath(const QString &storedPath, const QString &oldProjectFile,
                   const QString &newProjectFile);
// Rebases every database path of the store; returns how many changed.
int rebaseAll(ProjectStoreNode *root, const QString &oldProjectFile, const QString &newProjectFile);

// Loads the given databases into the registry, one result per entry, in
// the order given. This is the one place a project's databases are loaded
// from; it needs no widget and runs in the calling thread. A load outdated
// by a later request for its slot publishes nothing (its result says
// superseded).
QList<DatabaseLoadResult> load(const QList<Entry> &entries, const QString &projectFile,
                               DataBaseManager *registry);
// Loads every listed database of the project into the registry, one result
// per listed file, in interface order. This is the one place a project's
// databases are loaded from.
//
// The files are read in a task of Qt's global thread pool, so that a large
// or hostile file never freezes the window; the store is read here, in the
// calling thread, before the task starts. Each database is published in the
// registry as soon as it has loaded (a frame that arrives before its
// database is simply not decoded). The future reports progress (value: the
// files begun, text: the one being read; close updates may be merged) and
// ends with the results; cancelling it stops before the next file. Each
// file's turn in the registry is taken here, so any load or unload of its
// slot asked for later, and emptying the registry, outdate it: a file read
// late never replaces what the project's settings name now.
QFuture<QList<DatabaseLoadResult>> loadAll(ProjectStoreNode *root, const QString &projectFile,
                                           DataBaseManager *registry);
// The loading loadAll started last (finished when none was started). What
// reads the databases while the project opens (windows restoring their
// signals) waits for it, so nothing saved is dropped for a database that is
// still on its way.
QFuture<QList<DatabaseLoadResult>> lastLoading();
// Runs `then` once lastLoading() has ended: at once when it has, else when
// it ends, in `context`'s thread and never after `context` is gone. What
// waits so is told in the order it asked.
void whenLoaded(QObject *context, std::function<void()> then);

} // namespace ProjectDatabases
