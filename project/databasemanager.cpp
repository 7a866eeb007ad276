#include "databasemanager.h"

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>

#include <QCoreApplication>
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

void DataBaseManager::loadDbc(const QString &path, int channel)
{
    if (isIgnoredPath(path) || !isChannel(channel))
        return;
    auto file = std::make_unique<Vector::DBC::File>();
    if (file->load(path) != 0) {
        m_slots[channel].store(nullptr, std::memory_order_release);
        return;
    }
    Vector::DBC::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(channel, loaded, channel);
}

void DataBaseManager::loadLdf(const QString &path, const int &channel)
{
    if (isIgnoredPath(path) || !isChannel(channel))
        return;
    auto file = std::make_unique<ASAM::LDF::File>();
    if (!file->load(path)) {
        m_slots[LdfSlotBase + channel].store(nullptr, std::memory_order_release);
        return;
    }
    ASAM::LDF::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(LdfSlotBase + channel, loaded, channel);
}

void DataBaseManager::loadFibex(const QString &path, int channel)
{
    if (isIgnoredPath(path))
        return;
    auto file = std::make_unique<ASAM::FIBEX::File>();
    if (!file->load(path))
        return;
    ASAM::FIBEX::File *loaded = file.release();
    keep([loaded]() { delete loaded; });
    publish(FibexSlot, loaded, channel);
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

QFuture<void> DataBaseManager::loadFibexInPool(const QString &path, int channel)
{
    return QtConcurrent::run([path, channel]() {
        DataBaseManager::instance()->loadFibex(path, channel);
    });
}
