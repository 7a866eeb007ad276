/*
 * Turns the database paths kept in a project's store into loaded databases, and rewrites those
 * paths when the project is saved elsewhere. Loading a whole project and rebasing both start from
 * listed(), which yields one Entry for each interface that names a file. loadAll() reads the store
 * and reserves the registry turns in the calling thread, then passes plain copies to one pool
 * task, so the task does not touch the store. The future of the latest such load is kept behind a
 * mutex, and whenLoaded() uses it to hold work back until that load has ended.
 */
#include "projectdatabases.h"

#include "projectpaths.h"
#include "projectstore.h"

#include <device/xbusframe.h>

#include <QFileInfo>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMutex>
#include <QThreadPool>

#include <exception>

namespace ProjectDatabases {

namespace {

const QString kInterfaces = QStringLiteral("Interfaces");
const QString kNotConfigured = QStringLiteral("Not Configured");

// The marker is looked for anywhere in the path, so a value with other text around it still counts
// as naming no file. listed() drops such values, and the path functions below hand them back
// unchanged.
bool namesNoFile(const QString &path)
{
    return path.isEmpty() || path.contains(kNotConfigured);
}

} // namespace

QString storeKey(DatabaseLoadResult::Kind kind)
{
    return DatabaseLoadResult::kindName(kind);
}

bool kindOfBus(int bus, DatabaseLoadResult::Kind *kind)
{
    DatabaseLoadResult::Kind found;
    if (bus == BusCan1 || bus == BusCan2)
        found = DatabaseLoadResult::Dbc;
    else if (bus == BusLin1 || bus == BusLin2)
        found = DatabaseLoadResult::Ldf;
    else if (bus == BusFlexRay1)
        found = DatabaseLoadResult::Fibex;
    else
        return false;
    // Null is allowed for a caller that only asks whether the bus takes a database. On false the
    // output is left untouched.
    if (kind)
        *kind = found;
    return true;
}

QList<Entry> listed(ProjectStoreNode *root)
{
    QList<Entry> entries;
    if (!root)
        return entries;
    ProjectStoreNode *interfaces = root->child(kInterfaces);
    QStringList present;
    interfaces->childNames(present);
    // The loop runs over the bus numbers, not the stored names, so entries come out in bus order
    // however the store lists them.
    for (int bus = BusCan1; bus <= BusFlexRay1; ++bus) {
        const QString name = busName(bus);
        DatabaseLoadResult::Kind kind;
        if (!present.contains(name) || !kindOfBus(bus, &kind))
            continue;
        Entry entry;
        entry.bus = bus;
        entry.kind = kind;
        entry.storedPath = interfaces->child(name)->child(storeKey(kind))->value;
        if (!namesNoFile(entry.storedPath))
            entries.append(entry);
    }
    return entries;
}

QString resolvePath(const QString &storedPath, const QString &projectFile)
{
    if (namesNoFile(storedPath))
        return storedPath;
    return ProjectPaths::resolve(storedPath, projectFile);
}

QString rebasePath(const QString &storedPath, const QString &oldProjectFile,
                   const QString &newProjectFile)
{
    if (namesNoFile(storedPath))
        return storedPath;
    return ProjectPaths::rebase(storedPath, oldProjectFile, newProjectFile);
}

int rebaseAll(ProjectStoreNode *root, const QString &oldProjectFile, const QString &newProjectFile)
{
    int changed = 0;
    // listed() returns its own list, so writing to the store inside the loop does not disturb the
    // iteration.
    for (const Entry &entry : listed(root)) {
        const QString rebased = rebasePath(entry.storedPath, oldProjectFile, newProjectFile);
        if (rebased == entry.storedPath)
            continue;
        root->child(kInterfaces)->child(busName(entry.bus))->child(storeKey(entry.kind))->setValue(rebased);
        ++changed;
    }
    return changed;
}

namespace {

QMutex lastLoadingMutex;
QFuture<QList<DatabaseLoadResult>> lastStarted;

} // namespace

QFuture<QList<DatabaseLoadResult>> lastLoading()
{
    QMutexLocker lock(&lastLoadingMutex);
    return lastStarted;
}

void whenLoaded(QObject *context, std::function<void()> then)
{
    const QFuture<QList<DatabaseLoadResult>> loading = lastLoading();
    if (loading.isFinished()) {
        then();
        return;
    }
    // The context owns the watcher, so a watcher still waiting goes away with it; otherwise the
    // handler releases it after its one use.
    auto *watcher = new QFutureWatcher<QList<DatabaseLoadResult>>(context);
    // Connected before setFuture(), so that a load ending in between is not missed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(loading);
}

namespace {

// One file into the registry. Nothing may leave a pool task: a file that
// cannot be read is one failed result, not the end of the program.
DatabaseLoadResult loadOne(DatabaseLoadResult::Kind kind, const QString &path, int bus,
                           DataBaseManager::Ticket ticket, DataBaseManager *registry)
{
    try {
        switch (kind) {
        case DatabaseLoadResult::Dbc:
            return registry->loadDbc(path, bus, ticket);
        case DatabaseLoadResult::Ldf:
            return registry->loadLdf(path, bus, ticket);
        case DatabaseLoadResult::Fibex:
            return registry->loadFibex(path, bus, ticket);
        }
    } catch (const std::exception &e) {
        DatabaseLoadResult failed;
        failed.kind = kind;
        failed.channel = bus;
        failed.path = path;
        failed.attempted = true;
        failed.error = QString::fromLocal8Bit(e.what());
        return failed;
    }
    return DatabaseLoadResult();
}

} // namespace

QList<DatabaseLoadResult> load(const QList<Entry> &entries, const QString &projectFile,
                               DataBaseManager *registry)
{
    QList<DatabaseLoadResult> results;
    // A null registry gives an empty list, not one failed result per entry.
    if (!registry)
        return results;
    for (const Entry &entry : entries)
        results.append(loadOne(entry.kind, resolvePath(entry.storedPath, projectFile), entry.bus,
                               entry.ticket, registry));
    return results;
}

QFuture<QList<DatabaseLoadResult>> loadAll(ProjectStoreNode *root, const QString &projectFile,
                                           DataBaseManager *registry)
{
    // What the pool task needs, copied by value: the path is already resolved and the turn already
    // taken.
    struct Job
    {
        DatabaseLoadResult::Kind kind;
        QString path;
        int bus;
        DataBaseManager::Ticket ticket;
    };
    QList<Job> jobs;
    if (registry) {
        for (const Entry &entry : listed(root))
            jobs.append({entry.kind, resolvePath(entry.storedPath, projectFile), entry.bus,
                         registry->reserve(entry.kind, entry.bus)});
    }

    QFutureInterface<QList<DatabaseLoadResult>> loading;
    loading.setProgressRange(0, jobs.size());
    loading.reportStarted();
    const QFuture<QList<DatabaseLoadResult>> future = loading.future();
    {
        // Published before the task is queued, so a whenLoaded() call made after loadAll() returns
        // waits for this load and not for the one before it.
        QMutexLocker lock(&lastLoadingMutex);
        lastStarted = future;
    }
    if (jobs.isEmpty()) {
        // Nothing to read: finished at once, nothing waits for a thread.
        loading.reportResult(QList<DatabaseLoadResult>());
        loading.reportFinished();
        return future;
    }
    // The lambda's copy of the interface shares its state with the returned future, and is mutable
    // because reporting changes it. The registry is held as a bare pointer and must outlive the
    // task.
    QThreadPool::globalInstance()->start([loading, jobs, registry]() mutable {
        QList<DatabaseLoadResult> results;
        for (int i = 0; i < jobs.size() && !loading.isCanceled(); ++i) {
            const Job &job = jobs.at(i);
            // Value: the files begun (progress that does not grow is not
            // reported); text: the one being read.
            loading.setProgressValueAndText(i + 1, QFileInfo(job.path).fileName());
            results.append(loadOne(job.kind, job.path, job.bus, job.ticket, registry));
        }
        loading.reportResult(results);
        // Also reached after a cancel, so whatever waits for the load to end is released.
        loading.reportFinished();
    });
    return future;
}

} // namespace ProjectDatabases
