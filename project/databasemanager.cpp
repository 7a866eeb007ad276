/*
 * Loads DBC, LDF and FIBEX files and publishes them in an array of atomic slots: one per channel
 * for DBC, one per channel for LDF and a single one for FIBEX. A load draws a ticket for its slot,
 * reads the file without holding a lock, and publishes only if its ticket is still the newest; a
 * later load or an unload raises the number and so wins. Readers fetch the pointer without a lock.
 * A published file stays allocated until the manager is destroyed, so a pointer handed out earlier
 * survives an unload or a replacement.
 */
#include "databasemanager.h"

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>
#include <settings/boundedread.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtConcurrent>

#include <memory>

namespace {

// Deleted by the exit handlers, after main has returned.
struct InstanceHolder
{
    std::atomic<DataBaseManager *> instance{nullptr};
    ~InstanceHolder() { delete instance.exchange(nullptr); }
};

InstanceHolder g_holder;

const QString NotConfigured = QStringLiteral("Not Configured");
// The channel the FIBEX database is announced on (FlexRay 1).
constexpr int BusFlexRay1Channel = 4;

} // namespace

DataBaseManager::DataBaseManager(QObject *parent) : QObject(parent)
{
    // Relaxed is enough, as no other thread knows the object yet.
    for (auto &slot : m_slots)
        slot.store(nullptr, std::memory_order_relaxed);
}

DataBaseManager::~DataBaseManager()
{
    QMutexLocker locker(&m_keepMutex);
    // Frees replaced and unloaded files as well as current ones; pointers handed out end here.
    for (auto &deleter : m_deleters)
        deleter();
}

DataBaseManager *DataBaseManager::instance()
{
    DataBaseManager *existing = g_holder.instance.load(std::memory_order_acquire);
    if (existing)
        return existing;
    static QMutex creationMutex;
    QMutexLocker locker(&creationMutex);
    // Looked up again under the mutex, since another thread may have created the manager between
    // the first look and the lock.
    existing = g_holder.instance.load(std::memory_order_acquire);
    if (!existing) {
        existing = new DataBaseManager;
        // First use may come from a pool thread that ends soon after.
        if (QCoreApplication *app = QCoreApplication::instance())
            existing->moveToThread(app->thread());
        // Stored last, after the move to the application's thread: whoever loads the pointer with
        // acquire sees a finished object.
        g_holder.instance.store(existing, std::memory_order_release);
    }
    return existing;
}

bool DataBaseManager::isIgnoredPath(const QString &path)
{
    // The project configuration shows "Not Configured" for an interface
    // without database.
    return path.isEmpty() || path.contains(NotConfigured);
}

bool DataBaseManager::isChannel(int channel)
{
    if (channel >= 0 && channel < ChannelCount)
        return true;
    qWarning("DataBaseManager: no channel %d", channel);
    return false;
}

void *DataBaseManager::slot(int index) const
{
    // The index is not checked here, so callers must do it. Acquire pairs with the release in
    // publishIfCurrent(): with the pointer, a reader also sees everything the loading thread wrote
    // into the file.
    return m_slots[index].load(std::memory_order_acquire);
}

void DataBaseManager::keep(std::function<void()> deleter)
{
    QMutexLocker locker(&m_keepMutex);
    m_deleters.push_back(std::move(deleter));
}

Vector::DBC::File *DataBaseManager::dbcFile(int channel) const
{
    // Asking for a channel out of range gives null without the warning that isChannel() logs.
    if (channel < 0 || channel >= ChannelCount)
        return nullptr;
    return static_cast<Vector::DBC::File *>(slot(channel));
}

Vector::DBC::Network *DataBaseManager::dbcNetwork(int channel) const
{
    Vector::DBC::File *file = dbcFile(channel);
    // The network is a member of the file, so its address is valid exactly as long as the file is.
    return file ? &file->network : nullptr;
}

ASAM::LDF::File *DataBaseManager::ldfFile(const int &channel) const
{
    if (channel < 0 || channel >= ChannelCount)
        return nullptr;
    return static_cast<ASAM::LDF::File *>(slot(LdfSlotBase + channel));
}

ASAM::LDF::LdfNetwork *DataBaseManager::ldfNetwork(const int &channel) const
{
    ASAM::LDF::File *file = ldfFile(channel);
    return file ? file->network : nullptr;
}

ASAM::FIBEX::File *DataBaseManager::fibexFile(int channel) const
{
    // One FIBEX database serves all channels.
    Q_UNUSED(channel)
    return static_cast<ASAM::FIBEX::File *>(slot(FibexSlot));
}

ASAM::FIBEX::Fibex *DataBaseManager::fibexModel(int channel) const
{
    ASAM::FIBEX::File *file = fibexFile(channel);
    return file ? file->fibex() : nullptr;
}

QString DatabaseLoadResult::kindName(Kind kind)
{
    switch (kind) {
    case Dbc:
        return QStringLiteral("DBC");
    case Ldf:
        return QStringLiteral("LDF");
    case Fibex:
        return QStringLiteral("FIBEX");
    }
    return QString();
}

DatabaseLoadResult DataBaseManager::startResult(DatabaseLoadResult::Kind kind, const QString &path,
                                                int channel)
{
    DatabaseLoadResult result;
    result.kind = kind;
    result.channel = channel;
    result.path = path;
    // An ignored path is not treated as an error: the loaders return on it before they touch the
    // slot, so a database already there stays.
    result.attempted = !isIgnoredPath(path);
    // The readers would say they cannot open it; a missing file deserves
    // plainer words, since a moved project is its usual cause.
    if (result.attempted && !regularFileProblem(path, -1).isEmpty())
        result.error = QFileInfo::exists(path) ? tr("it is not a file") : tr("the file does not exist");
    return result;
}

int DataBaseManager::slotIndex(DatabaseLoadResult::Kind kind, int channel)
{
    // The channel must already be in range for DBC and LDF.
    switch (kind) {
    case DatabaseLoadResult::Dbc:
        return channel;
    case DatabaseLoadResult::Ldf:
        return LdfSlotBase + channel;
    case DatabaseLoadResult::Fibex:
        break;
    }
    return FibexSlot;
}

DataBaseManager::Ticket DataBaseManager::reserve(DatabaseLoadResult::Kind kind, int channel)
{
    // 0 means no ticket; a loader given 0 draws its own when it runs. Reserving earlier fixes the
    // order by request instead of by which load starts first.
    if (kind != DatabaseLoadResult::Fibex && (channel < 0 || channel >= ChannelCount))
        return 0;
    QMutexLocker lock(&m_ticketMutex);
    return ++m_tickets[slotIndex(kind, channel)];
}

bool DataBaseManager::publishIfCurrent(int index, void *object, int channel, Ticket ticket,
                                       bool announce)
{
    {
        // Check and store share one lock, or a ticket drawn between them would let an outdated
        // load overwrite the slot.
        QMutexLocker lock(&m_ticketMutex);
        // If two loads hold tickets 5 and 6 for one slot, the counter stands at 6: load 5 is
        // turned away whether it finishes first or last.
        if (m_tickets[index] != ticket)
            return false;
        m_slots[index].store(object, std::memory_order_release);
    }
    // Emitted after the lock is released, so that a directly connected slot may load or unload in
    // turn.
    if (announce)
        emit networkDbUpdated(object, channel);
    return true;
}

bool DataBaseManager::unloadSlot(int index)
{
    QMutexLocker lock(&m_ticketMutex);
    // Outdates the loads still under way for this slot. The old file is not deleted, only no
    // longer found.
    ++m_tickets[index];
    return m_slots[index].exchange(nullptr, std::memory_order_acq_rel) != nullptr;
}

template <typename File>
DatabaseLoadResult DataBaseManager::settle(std::unique_ptr<File> file, bool loaded, int index,
                                           int channel, Ticket ticket, DatabaseLoadResult result)
{
    // A failed load empties the slot quietly, as it always has.
    if (!publishIfCurrent(index, loaded ? file.get() : nullptr, channel, ticket, loaded)) {
        // Nobody has seen the file: it goes with this load.
        result.superseded = true;
        // The messages describe a file that was never published, so they go too.
        result.warnings.clear();
        result.error.clear();
        return result;
    }
    if (!loaded)
        return result;
    result.loaded = true;
    // Ownership passes to the deleter list. The lambda keeps the real type, which the untyped slot
    // has lost, and captures a raw pointer because std::function needs a copyable callable.
    File *kept = file.release();
    keep([kept]() { delete kept; });
    return result;
}

DatabaseLoadResult DataBaseManager::loadDbc(const QString &path, int channel, Ticket ticket)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Dbc, path, channel);
    if (!result.attempted)
        return result;
    if (!isChannel(channel)) {
        result.error = tr("there is no channel %1").arg(channel);
        return result;
    }
    // Drawn before reading starts, so whatever is requested for the slot during a long read wins
    // over this load.
    if (!ticket)
        ticket = reserve(DatabaseLoadResult::Dbc, channel);
    auto file = std::make_unique<Vector::DBC::File>();
    // load() reports success as 0 here, unlike the LDF and FIBEX readers. A path problem found by
    // startResult() skips the reading but still goes through settle(), which empties the slot
    // instead of leaving the previous database in it.
    const bool loaded = result.error.isEmpty() && file->load(path) == 0;
    if (loaded)
        result.warnings = file->warnings();
    else if (result.error.isEmpty())
        result.error = file->errorString();
    return settle(std::move(file), loaded, channel, channel, ticket, result);
}

DatabaseLoadResult DataBaseManager::loadLdf(const QString &path, const int &channel, Ticket ticket)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Ldf, path, channel);
    if (!result.attempted)
        return result;
    if (!isChannel(channel)) {
        result.error = tr("there is no channel %1").arg(channel);
        return result;
    }
    if (!ticket)
        ticket = reserve(DatabaseLoadResult::Ldf, channel);
    auto file = std::make_unique<ASAM::LDF::File>();
    const bool loaded = result.error.isEmpty() && file->load(path);
    if (loaded)
        result.warnings = file->messages();
    else if (result.error.isEmpty())
        result.error = file->errorString();
    return settle(std::move(file), loaded, LdfSlotBase + channel, channel, ticket, result);
}

DatabaseLoadResult DataBaseManager::loadFibex(const QString &path, int channel, Ticket ticket)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Fibex, path, channel);
    if (!result.attempted)
        return result;
    // No channel check is needed: the channel picks no slot and only travels on into the result
    // and the signal.
    if (!ticket)
        ticket = reserve(DatabaseLoadResult::Fibex, channel);
    auto file = std::make_unique<ASAM::FIBEX::File>();
    const bool loaded = result.error.isEmpty() && file->load(path);
    if (loaded)
        result.warnings = file->warnings();
    else if (result.error.isEmpty())
        result.error = file->errorString();
    return settle(std::move(file), loaded, FibexSlot, channel, ticket, result);
}

void DataBaseManager::unloadDbc(int channel)
{
    if (!isChannel(channel))
        return;
    unloadSlot(channel);
    // Announced even if the slot was already empty, unlike in unloadAll().
    emit networkDbUpdated(nullptr, channel);
}

void DataBaseManager::unloadLdf(const int &channel)
{
    if (!isChannel(channel))
        return;
    unloadSlot(LdfSlotBase + channel);
    emit networkDbUpdated(nullptr, channel);
}

void DataBaseManager::unloadFibex(int channel)
{
    unloadSlot(FibexSlot);
    emit networkDbUpdated(nullptr, channel);
}

// Empty slots too: a load still running for one must not fill it.
void DataBaseManager::unloadAll()
{
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // A channel with both a DBC and an LDF file is announced twice with the same arguments, so
        // a receiver cannot tell from the signal which kind went.
        if (unloadSlot(channel))
            emit networkDbUpdated(nullptr, channel);
        if (unloadSlot(LdfSlotBase + channel))
            emit networkDbUpdated(nullptr, channel);
    }
    if (unloadSlot(FibexSlot))
        emit networkDbUpdated(nullptr, BusFlexRay1Channel);
}

QFuture<DatabaseLoadResult> DataBaseManager::loadFibexInPool(const QString &path, int channel)
{
    // Path and channel are captured by value because the caller's may be gone when the pool gets
    // to them. The ticket is drawn at that time, and networkDbUpdated is emitted from the pool
    // thread.
    return QtConcurrent::run([path, channel]() {
        return DataBaseManager::instance()->loadFibex(path, channel);
    });
}
