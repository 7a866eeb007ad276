#include "databasemanager.h"

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>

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
    for (auto &slot : m_slots)
        slot.store(nullptr, std::memory_order_relaxed);
}

DataBaseManager::~DataBaseManager()
{
    QMutexLocker locker(&m_keepMutex);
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
    existing = g_holder.instance.load(std::memory_order_acquire);
    if (!existing) {
        existing = new DataBaseManager;
        // First use may come from a pool thread that ends soon after.
        if (QCoreApplication *app = QCoreApplication::instance())
            existing->moveToThread(app->thread());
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
    return m_slots[index].load(std::memory_order_acquire);
}

void DataBaseManager::publish(int index, void *object, int channel)
{
    // The object's load has finished before this store; the release order
    // makes everything it built visible to a reader that sees the pointer.
    m_slots[index].store(object, std::memory_order_release);
    emit networkDbUpdated(object, channel);
}

void DataBaseManager::keep(std::function<void()> deleter)
{
    QMutexLocker locker(&m_keepMutex);
    m_deleters.push_back(std::move(deleter));
}

Vector::DBC::File *DataBaseManager::dbcFile(int channel) const
{
    if (channel < 0 || channel >= ChannelCount)
        return nullptr;
    return static_cast<Vector::DBC::File *>(slot(channel));
}

Vector::DBC::Network *DataBaseManager::dbcNetwork(int channel) const
{
    Vector::DBC::File *file = dbcFile(channel);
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
    result.attempted = !isIgnoredPath(path);
    // The readers would say they cannot open it; a missing file deserves
    // plainer words, since a moved project is its usual cause.
    if (result.attempted && !QFileInfo(path).isFile())
        result.error = QFileInfo::exists(path) ? tr("it is not a file") : tr("the file does not exist");
    return result;
}

DatabaseLoadResult DataBaseManager::loadDbc(const QString &path, int channel)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Dbc, path, channel);
    if (!result.attempted)
        return result;
    if (!isChannel(channel)) {
        result.error = tr("there is no channel %1").arg(channel);
        return result;
    }
    auto file = std::make_unique<Vector::DBC::File>();
    if (!result.error.isEmpty() || file->load(path) != 0) {
        if (result.error.isEmpty())
            result.error = file->errorString();
        m_slots[channel].store(nullptr, std::memory_order_release);
        return result;
    }
    result.loaded = true;
    result.warnings = file->warnings();
    Vector::DBC::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(channel, loaded, channel);
    return result;
}

DatabaseLoadResult DataBaseManager::loadLdf(const QString &path, const int &channel)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Ldf, path, channel);
    if (!result.attempted)
        return result;
    if (!isChannel(channel)) {
        result.error = tr("there is no channel %1").arg(channel);
        return result;
    }
    auto file = std::make_unique<ASAM::LDF::File>();
    if (!result.error.isEmpty() || !file->load(path)) {
        if (result.error.isEmpty())
            result.error = file->errorString();
        m_slots[LdfSlotBase + channel].store(nullptr, std::memory_order_release);
        return result;
    }
    result.loaded = true;
    result.warnings = file->messages();
    ASAM::LDF::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(LdfSlotBase + channel, loaded, channel);
    return result;
}

DatabaseLoadResult DataBaseManager::loadFibex(const QString &path, int channel)
{
    DatabaseLoadResult result = startResult(DatabaseLoadResult::Fibex, path, channel);
    if (!result.attempted)
        return result;
    auto file = std::make_unique<ASAM::FIBEX::File>();
    if (!result.error.isEmpty() || !file->load(path)) {
        if (result.error.isEmpty())
            result.error = file->errorString();
        m_slots[FibexSlot].store(nullptr, std::memory_order_release);
        return result;
    }
    result.loaded = true;
    result.warnings = file->warnings();
    ASAM::FIBEX::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(FibexSlot, loaded, channel);
    return result;
}

void DataBaseManager::unloadDbc(int channel)
{
    if (isChannel(channel))
        publish(channel, nullptr, channel);
}

void DataBaseManager::unloadLdf(const int &channel)
{
    if (isChannel(channel))
        publish(LdfSlotBase + channel, nullptr, channel);
}

void DataBaseManager::unloadFibex(int channel)
{
    publish(FibexSlot, nullptr, channel);
}

void DataBaseManager::unloadAll()
{
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (slot(channel))
            unloadDbc(channel);
        if (slot(LdfSlotBase + channel))
            unloadLdf(channel);
    }
    if (slot(FibexSlot))
        unloadFibex(BusFlexRay1Channel);
}

QFuture<DatabaseLoadResult> DataBaseManager::loadFibexInPool(const QString &path, int channel)
{
    return QtConcurrent::run([path, channel]() {
        return DataBaseManager::instance()->loadFibex(path, channel);
    });
}
