#pragma once

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Vector {
namespace DBC {
class File;
class Network;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace LDF {
class File;
class LdfNetwork;
} // namespace LDF
namespace FIBEX {
class File;
class Fibex;
} // namespace FIBEX
} // namespace ASAM

// What loading one database file came to: the user is told about every
// file that did not load, and about what a load that did succeed skipped.
struct DatabaseLoadResult
{
    enum Kind { Dbc, Ldf, Fibex };

    Kind kind = Dbc;
    int channel = 0;
    QString path;
    // False for a path that names no database ("Not Configured", empty).
    bool attempted = false;
    bool loaded = false;
    QString error;       // why the file did not load
    QStringList warnings; // what a successful load skipped or doubts
    // A later load or an unload of the same slot was asked for while this
    // one ran: nothing was published, and there is nothing to report.
    bool superseded = false;

    bool failed() const { return attempted && !loaded && !superseded; }
    static QString kindName(Kind kind);
};
Q_DECLARE_METATYPE(DatabaseLoadResult)

// The process-wide registry of the open project's bus databases: one DBC and
// one LDF database per channel (0-7, by BusId) and one FIBEX database for the
// whole system. Everything that decodes or encodes asks it for a channel's
// database at the moment it needs one.
//
// A database object, once loaded, lives until the registry is destroyed at
// process exit: unloading empties the slot, loading another file replaces
// it, and pointers taken earlier stay valid. A slot is published with one
// atomic store after the object's load has finished, so a reader in another
// thread sees the old or the new database, never one being built or freed.
//
// The newest request for a slot wins: every load takes a ticket when it is
// asked for, and every later load or unload of the slot outdates it. A load
// whose ticket is outdated when it has finished publishes nothing, so what a
// slot holds is always what was asked for last, however long a file that
// was replaced meanwhile took to read.
class DataBaseManager : public QObject
{
    Q_OBJECT

public:
    enum { ChannelCount = 8, LdfSlotBase = 8, FibexSlot = 16, SlotCount = 17 };

    explicit DataBaseManager(QObject *parent = nullptr);
    ~DataBaseManager() override;

    static DataBaseManager *instance();

    // Getters take no lock and load nothing. A channel outside 0-7 has no
    // database.
    Vector::DBC::File *dbcFile(int channel) const;
    Vector::DBC::Network *dbcNetwork(int channel) const;
    ASAM::LDF::File *ldfFile(const int &channel) const;
    ASAM::LDF::LdfNetwork *ldfNetwork(const int &channel) const;
    // One FIBEX database for every channel: the argument is ignored.
    ASAM::FIBEX::File *fibexFile(int channel) const;
    ASAM::FIBEX::Fibex *fibexModel(int channel) const;

    // The turn of a load in its slot; 0 takes one when the load starts.
    using Ticket = quint64;
    // Takes the next turn of the slot of a kind's database on a channel (the
    // channel does not matter for FIBEX); every earlier ticket of that slot
    // is outdated. A load that runs later, in another thread, takes its
    // ticket when it is asked for.
    Ticket reserve(DatabaseLoadResult::Kind kind, int channel);

    // An empty path, or one containing "Not Configured", is ignored. A
    // failed load empties the slot: the interface has no database rather
    // than one the user did not ask for. The load runs in the calling thread.
    // A load whose ticket was outdated meanwhile changes nothing and comes
    // back superseded.
    DatabaseLoadResult loadDbc(const QString &path, int channel, Ticket ticket = 0);
    DatabaseLoadResult loadLdf(const QString &path, const int &channel, Ticket ticket = 0);
    DatabaseLoadResult loadFibex(const QString &path, int channel, Ticket ticket = 0);
    void unloadDbc(int channel);
    void unloadLdf(const int &channel);
    void unloadFibex(int channel);
    // Empties every slot and outdates every load still running: a project
    // that closes takes its databases along, so the next one never decodes
    // with them.
    void unloadAll();

    // loadFibex on the registry instance as a task of Qt's global thread
    // pool; the signal is then emitted in the pool thread. The future gives
    // the result, so that a failure can still be reported.
    static QFuture<DatabaseLoadResult> loadFibexInPool(const QString &path, int channel);

signals:
    // The database of a channel changed; db is the new database object, or
    // null when the slot was emptied.
    void networkDbUpdated(void *db, int channel);

private:
    static bool isIgnoredPath(const QString &path);
    static DatabaseLoadResult startResult(DatabaseLoadResult::Kind kind, const QString &path,
                                          int channel);
    static bool isChannel(int channel);
    static int slotIndex(DatabaseLoadResult::Kind kind, int channel);
    void *slot(int index) const;
    // Stores the object when the ticket is still the slot's newest; the
    // change is announced when announce is set.
    bool publishIfCurrent(int index, void *object, int channel, Ticket ticket, bool announce);
    // An unload: outdates every ticket of the slot and empties it; true
    // when it held a database.
    bool unloadSlot(int index);
    // Publishes a finished load (the file, or an empty slot when it failed)
    // unless its ticket was outdated; keeps the file for the process's life.
    template <typename File>
    DatabaseLoadResult settle(std::unique_ptr<File> file, bool loaded, int index, int channel,
                              Ticket ticket, DatabaseLoadResult result);
    void keep(std::function<void()> deleter);

    std::atomic<void *> m_slots[SlotCount];
    QMutex m_ticketMutex;
    Ticket m_tickets[SlotCount] = {};
    QMutex m_keepMutex;
    std::vector<std::function<void()>> m_deleters;
};
