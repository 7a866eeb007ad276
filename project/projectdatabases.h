#pragma once

#include "databasemanager.h"

#include <QList>
#include <QString>

class DataBaseManager;
class ProjectStoreNode;

// The database files a project names for its interfaces, as the project
// file keeps them: "Interfaces" lists the interfaces, and each interface's
// section holds its file under "DBC", "LDF" or "FIBEX", or "Not Configured".
// A relative path is taken from the project file's folder, so a project and
// its databases can move together.
namespace ProjectDatabases {

struct Entry
{
    int bus = 0;
    DatabaseLoadResult::Kind kind = DatabaseLoadResult::Dbc;
    QString storedPath; // as written in the project file
};

// The store key of a kind's file: "DBC", "LDF" or "FIBEX".
QString storeKey(DatabaseLoadResult::Kind kind);
// The kind of database an interface takes: DBC on CAN, LDF on LIN, FIBEX on
// FlexRay; false for an interface without databases.
bool kindOfBus(int bus, DatabaseLoadResult::Kind *kind);

// The interfaces listed under "Interfaces" that name a database file.
QList<Entry> listed(ProjectStoreNode *root);

// The file a stored path names for a project file; a relative path without
// project file stays as written.
QString resolvePath(const QString &storedPath, const QString &projectFile);
// A stored path made good for the project saved under another name: a
// relative one is rewritten to reach the same file from the new project's
// folder; absolute paths and "Not Configured" stay.
QString rebasePath(const QString &storedPath, const QString &oldProjectFile,
                   const QString &newProjectFile);
// Rebases every database path of the store; returns how many changed.
int rebaseAll(ProjectStoreNode *root, const QString &oldProjectFile, const QString &newProjectFile);

// Loads the given databases into the registry, one result per entry, in
// the order given. This is the one place a project's databases are loaded
// from; it needs no widget and runs in the calling thread.
QList<DatabaseLoadResult> load(const QList<Entry> &entries, const QString &projectFile,
                               DataBaseManager *registry);
// load() of every listed database of the project, in interface order.
QList<DatabaseLoadResult> loadAll(ProjectStoreNode *root, const QString &projectFile,
                                  DataBaseManager *registry);

} // namespace ProjectDatabases
