#include "binlog.h"
#include "blffile_p.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

using namespace BinLog;

namespace {

// Handles are numbers, looked up on every call: a stale or foreign handle
// fails the call instead of reaching freed memory.
struct HandleTable
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::unique_ptr<BlfFile>> files;
    std::uintptr_t next = 1;
    // Moves on whenever a handle is closed: what a thread found before
    // then may be gone.
    std::atomic<std::uint64_t> closings{0};
};

// Never freed: a file still being written when main returns (a log the
// process finishes while its own objects are destroyed) keeps its handle.
HandleTable &table()
{
    static HandleTable *const instance = new HandleTable;
    return *instance;
}

// A reader calls several times for every object, on one handle, from one
// thread: the file it found last is kept per thread and stays good while
// no handle has been closed since. Numbers are never given out twice, so
// the same number with no close between is the same open file.
struct LastFound
{
    std::uintptr_t handle = 0;
    std::uint64_t closings = 0;
    BlfFile *file = nullptr;
};
thread_local LastFound lastFound;

BlfFile *lookup(BLHANDLE handle)
{
    HandleTable &t = table();
    const auto id = reinterpret_cast<std::uintptr_t>(handle);
    if (lastFound.file && lastFound.handle == id
        && lastFound.closings == t.closings.load(std::memory_order_acquire))
        return lastFound.file;
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.files.find(id);
    if (it == t.files.end())
        return nullptr;
    lastFound = {id, t.closings.load(std::memory_order_relaxed), it->second.get()};
    return lastFound.file;
}

BlfWriter *writer(BLHANDLE handle)
{
    BlfFile *file = lookup(handle);
    return file && file->isWriter() ? static_cast<BlfWriter *>(file) : nullptr;
}

BlfReader *reader(BLHANDLE handle)
{
    BlfFile *file = lookup(handle);
    return file && !file->isWriter() ? static_cast<BlfReader *>(file) : nullptr;
}

} // namespace

BLHANDLE BLCreateFile(const char *fileName, std::uint32_t desiredAccess)
{
    if (!fileName)
        return blInvalidHandle();
    std::unique_ptr<BlfFile> file;
    if (desiredAccess == BL_GENERIC_WRITE) {
        auto w = std::make_unique<BlfWriter>();
        if (!w->open(fileName))
            return blInvalidHandle();
        file = std::move(w);
    } else if (desiredAccess == BL_GENERIC_READ) {
        auto r = std::make_unique<BlfReader>();
        if (!r->open(fileName))
            return blInvalidHandle();
        file = std::move(r);
    } else {
        return blInvalidHandle();
    }
    HandleTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::uintptr_t id = t.next++;
    if (reinterpret_cast<BLHANDLE>(id) == blInvalidHandle())
        id = t.next++;
    t.files.emplace(id, std::move(file));
    return reinterpret_cast<BLHANDLE>(id);
}

BLHANDLE BLCreateFile(const QString &fileName, std::uint32_t desiredAccess)
{
    if (fileName.isEmpty())
        return blInvalidHandle();
    return BLCreateFile(QFile::encodeName(fileName).constData(), desiredAccess);
}

int BLSetApplication(BLHANDLE handle, std::uint8_t applicationId, std::uint8_t major,
                     std::uint8_t minor, std::uint8_t build)
{
    BlfWriter *w = writer(handle);
    const std::uint8_t app[4] = {applicationId, major, minor, build};
    return w && w->setApplication(app);
}

int BLSetWriteOptions(BLHANDLE handle, std::uint32_t compression, std::uint32_t reserved)
{
    (void)reserved;
    BlfWriter *w = writer(handle);
    return w && w->setCompression(compression);
}

int BLSetMeasurementStartTime(BLHANDLE handle, const BLSystemTime *start)
{
    BlfWriter *w = writer(handle);
    if (!w || !start)
        return 0;
    w->setStart(*start);
    return 1;
}

int BLWriteObject(BLHANDLE handle, BLObjectHeaderBase *object)
{
    BlfWriter *w = writer(handle);
    return w && w->writeObject(object);
}

int BLFlushFileBuffers(BLHANDLE handle)
{
    BlfWriter *w = writer(handle);
    return w && w->flush();
}

int BLGetFileStatisticsEx(BLHANDLE handle, BLFileStatisticsEx *statistics)
{
    BlfFile *file = lookup(handle);
    // The caller states the size of its block; the file size at least must
    // fit in it.
    if (!file || !statistics || statistics->statisticsSize < 24)
        return 0;
    BLFileStatisticsEx full{};
    full.statisticsSize = statistics->statisticsSize;
    file->statistics(&full);
    std::memcpy(statistics, &full,
                std::min<std::size_t>(statistics->statisticsSize, sizeof full));
    return 1;
}

int BLPeekObject(BLHANDLE handle, BLObjectHeaderBase *header)
{
    BlfReader *r = reader(handle);
    return r && header && r->peek(header);
}

int BLReadObjectSecure(BLHANDLE handle, BLObjectHeaderBase *object, std::size_t bufferSize)
{
    BlfReader *r = reader(handle);
    return r && object && r->read(reinterpret_cast<std::uint8_t *>(object), bufferSize);
}

int BLSkipObject(BLHANDLE handle, BLObjectHeaderBase *header)
{
    (void)header;
    BlfReader *r = reader(handle);
    return r && r->skip();
}

int BLFreeObject(BLHANDLE handle, BLObjectHeaderBase *object)
{
    return reader(handle) && object;
}

int BLGetReadPosition(BLHANDLE handle, BLReadPosition *position)
{
    BlfReader *r = reader(handle);
    return r && position && r->position(position);
}

int BLSetReadPosition(BLHANDLE handle, const BLReadPosition *position)
{
    BlfReader *r = reader(handle);
    return r && position && r->seek(*position);
}

int BLEndsTorn(BLHANDLE handle)
{
    BlfReader *r = reader(handle);
    return r && r->endsTorn();
}

int BLEndsCutShort(BLHANDLE handle)
{
    BlfReader *r = reader(handle);
    return r && r->endsCutShort();
}

int BLCloseHandle(BLHANDLE handle)
{
    std::unique_ptr<BlfFile> file;
    {
        HandleTable &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.files.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.files.end())
            return 0;
        file = std::move(it->second);
        t.files.erase(it);
        t.closings.fetch_add(1, std::memory_order_release);
    }
    return file->close();
}

const char *BLGetLastErrorText(BLHANDLE handle)
{
    BlfFile *file = lookup(handle);
    return file ? file->errorText() : "not an open BLF handle";
}
