#pragma once

#include "binlog.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace BinLog {

// Bytes that are written whole before they are read (a file's read or a
// container's decompression fills them): growing leaves them as they are
// instead of clearing every byte first.
template <typename T>
struct FilledLaterAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = FilledLaterAllocator<U>;
    };
    FilledLaterAllocator() = default;
    template <typename U>
    FilledLaterAllocator(const FilledLaterAllocator<U> &) noexcept
    {
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using FilledBytes = std::vector<std::uint8_t, FilledLaterAllocator<std::uint8_t>>;

constexpr std::size_t kFileHeaderSize = 144;
// The part of the file header that carries values; the rest is reserved.
constexpr std::size_t kFileHeaderUsed = 72;
// An object's base header (16) and the header that holds its time (16).
constexpr std::uint16_t kObjectHeaderSize = 32;
constexpr std::uint32_t kFileSignature = 0x47474F4Cu; // "LOGG"
// Uncompressed bytes per log container.
constexpr std::size_t kContainerSize = 128 * 1024;
// A log container's object header (16) and its compression fields (16).
constexpr std::size_t kContainerHeadSize = 32;
constexpr std::uint16_t kNoCompression = 0;
constexpr std::uint16_t kZlibDeflate = 2;
// Limits that keep a damaged length from allocating: larger than anything
// a writer produces (containers of 128 KiB, objects of a few KiB).
constexpr std::uint32_t kMaxObjectSize = 16u * 1024 * 1024;
constexpr std::uint32_t kMaxContainerData = 32u * 1024 * 1024;

inline std::uint16_t get16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
           | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t get64(const std::uint8_t *p)
{
    return std::uint64_t(get32(p)) | std::uint64_t(get32(p + 4)) << 32;
}
inline void put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline void put64(std::uint8_t *p, std::uint64_t v)
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

BLSystemTime localTimeNow();
// The local time ns after t (its milliseconds kept); t itself when the
// system cannot place it.
BLSystemTime addToSystemTime(const BLSystemTime &t, std::uint64_t ns);
// The seconds since the epoch of t's local time without its milliseconds;
// -1 when the system cannot place it. Asks for the time zone (mktime).
std::time_t secondsOfSystemTime(const BLSystemTime &t);
// addToSystemTime with t's seconds known: only a conversion to local time,
// with no look at the time zone's file.
BLSystemTime addToSystemTime(const BLSystemTime &t, std::time_t seconds, std::uint64_t ns);
void putSystemTime(std::uint8_t *p, const BLSystemTime &t);
BLSystemTime getSystemTime(const std::uint8_t *p);

// What the file header holds besides its signature and size.
struct FileInfo
{
    std::uint8_t application[4] = {0, 0, 0, 0}; // id, major, minor, build
    std::uint64_t fileSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t objectCount = 0;
    std::uint32_t objectsRead = 0;
    BLSystemTime start{};
    BLSystemTime end{};
};

class BlfFile
{
public:
    virtual ~BlfFile() = default;
    virtual bool isWriter() const = 0;
    virtual bool close() = 0;
    virtual void statistics(BLFileStatisticsEx *out) const = 0;

    const char *errorText() const { return m_error.c_str(); }

protected:
    bool fail(const std::string &text)
    {
        m_error = text;
        return false;
    }
    std::string m_error;
};

class BlfWriter : public BlfFile
{
public:
    ~BlfWriter() override;
    bool open(const char *fileName);
    bool isWriter() const override { return true; }
    bool close() override;
    void statistics(BLFileStatisticsEx *out) const override;

    bool setApplication(const std::uint8_t app[4]);
    bool setCompression(std::uint32_t level);
    void setStart(const BLSystemTime &start);
    bool writeObject(const BLObjectHeaderBase *object);
    bool flush();

private:
    bool flushContainer(std::size_t bytes);
    // The container of bytes of data in m_container, *size bytes with its
    // padding.
    bool encodeContainer(const std::uint8_t *data, std::size_t bytes, std::size_t *size);
    // After a cut: the last container written ends on its last whole object.
    void endOnWholeObject();
    // Writes size bytes at the end of the file with one call (more only
    // when the system takes fewer bytes, as a nearly full disk does).
    bool append(const std::uint8_t *data, std::size_t size);
    // Leaves the file as it was before a write that was cut short.
    void cutBack(std::uint64_t end);
    // The file header at offset 0, with the counts of what the file holds
    // now; false (and errno set) when the file did not take it.
    bool putHeader();
    // putHeader, failing the writer when the file did not take it.
    bool writeHeader();
    void encodeHeader(std::uint8_t *out) const;
    bool failWithErrno(const char *what);

    // An object handed in whose container is not yet wholly in the file:
    // where it ends in m_pending, and its time (0: none).
    struct PendingObject
    {
        std::size_t end;
        std::uint64_t ns;
    };

    int m_fd = -1;
    FileInfo m_info;
    int m_level = 6;
    bool m_failed = false;
    bool m_headerStale = false;           // the start changed since the header was written
    std::uint64_t m_written = 0;          // bytes in the file so far
    std::uint64_t m_uncompressedWritten = 0;
    // The latest time after the start of an object in the file (the
    // header's end), and of any object handed in.
    std::uint64_t m_lastObjectNs = 0;
    std::uint64_t m_lastGivenNs = 0;
    // m_info.start in seconds since the epoch, found once per start: a
    // look-up of the time zone for every object written would cost a file
    // system call each.
    std::time_t m_startSeconds = -1;
    std::vector<std::uint8_t> m_pending;  // the open container's bytes
    // The objects of m_pending: the header's count (m_info.objectCount)
    // is of the objects wholly in the file, never of those still to come.
    std::vector<PendingObject> m_pendingObjects;
    // The last container in the file: where it starts, its bytes, and the
    // end of the last object that ends in it (0: none).
    std::uint64_t m_lastContainerAt = 0;
    std::vector<std::uint8_t> m_lastContainer;
    std::size_t m_lastContainerWholeEnd = 0;
    std::vector<std::uint8_t> m_container; // a whole container as it goes to the file
    z_stream m_zstream{};
    bool m_zstreamReady = false;
};

class BlfReader : public BlfFile
{
public:
    ~BlfReader() override;
    bool open(const char *fileName);
    bool isWriter() const override { return false; }
    bool close() override;
    void statistics(BLFileStatisticsEx *out) const override;

    bool peek(BLObjectHeaderBase *header);
    bool read(std::uint8_t *buffer, std::size_t size);
    bool skip();
    bool position(BLReadPosition *out);
    bool seek(const BLReadPosition &position);
    bool endsTorn() const { return m_torn; }
    bool endsCutShort() const { return m_cutShort; }

private:
    // The bytes of one file-level object (a container's uncompressed data,
    // or an object outside containers) in the buffer: where they came from
    // and how many of them were already dropped from its front.
    struct Chunk
    {
        std::uint64_t fileOffset;
        std::size_t bufferStart;
        std::size_t length;
        std::size_t dropped;
    };

    bool ensure(std::size_t bytes);
    void dropConsumed();
    bool torn();
    bool pullChunk();
    bool readFile(std::uint8_t *out, std::size_t size);
    // Peeks the next object, whole; false at the end and on damage.
    bool locateObject();
    // No further object: the end, or a file cut short (damage) when its
    // header records more than was found.
    bool endOfObjects();

    std::FILE *m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_filePos = 0;
    FileInfo m_info;
    FilledBytes m_buffer; // uncompressed object bytes
    std::size_t m_pos = 0;
    bool m_damaged = false;
    bool m_torn = false;
    bool m_cutShort = false;
    // Every object since the first was passed: objectsRead counts the
    // file's objects so far.
    bool m_fromFirstObject = true;
    std::vector<Chunk> m_chunks;
    // The object found by the last peek, not yet read or skipped.
    bool m_peeked = false;
    std::uint32_t m_rawSize = 0;
    std::uint16_t m_rawHeaderSize = 0;
    std::uint16_t m_rawHeaderVersion = 0;
    std::uint32_t m_type = 0;
    FilledBytes m_scratch;
    // Containers are decompressed whole, their size known from their
    // fields, straight into m_buffer.
    libdeflate_decompressor *m_inflater = nullptr;
};

} // namespace BinLog
