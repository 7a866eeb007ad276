#include "blffile_p.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace BinLog {

static BLSystemTime systemTimeOf(const std::tm &local, std::uint16_t milliseconds)
{
    BLSystemTime t{};
    t.year = std::uint16_t(local.tm_year + 1900);
    t.month = std::uint16_t(local.tm_mon + 1);
    t.dayOfWeek = std::uint16_t(local.tm_wday);
    t.day = std::uint16_t(local.tm_mday);
    t.hour = std::uint16_t(local.tm_hour);
    t.minute = std::uint16_t(local.tm_min);
    t.second = std::uint16_t(local.tm_sec);
    t.milliseconds = milliseconds;
    return t;
}

BLSystemTime localTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return systemTimeOf(local, std::uint16_t(now.tv_nsec / 1000000));
}

std::time_t secondsOfSystemTime(const BLSystemTime &t)
{
    std::tm local{};
    local.tm_year = int(t.year) - 1900;
    local.tm_mon = int(t.month) - 1;
    local.tm_mday = int(t.day);
    local.tm_hour = int(t.hour);
    local.tm_min = int(t.minute);
    local.tm_sec = int(t.second);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

BLSystemTime addToSystemTime(const BLSystemTime &t, std::uint64_t ns)
{
    return addToSystemTime(t, secondsOfSystemTime(t), ns);
}

BLSystemTime addToSystemTime(const BLSystemTime &t, std::time_t seconds, std::uint64_t ns)
{
    if (seconds == std::time_t(-1))
        return t;
    const std::uint64_t ms = std::uint64_t(t.milliseconds) + ns / 1000000u;
    std::time_t endSeconds = seconds + std::time_t(ms / 1000u);
    std::tm end{};
    if (!localtime_r(&endSeconds, &end))
        return t;
    return systemTimeOf(end, std::uint16_t(ms % 1000u));
}

void putSystemTime(std::uint8_t *p, const BLSystemTime &t)
{
    const std::uint16_t fields[8] = {t.year, t.month,  t.dayOfWeek, t.day,
                                     t.hour, t.minute, t.second,    t.milliseconds};
    for (int i = 0; i < 8; ++i)
        put16(p + 2 * i, fields[i]);
}

BLSystemTime getSystemTime(const std::uint8_t *p)
{
    BLSystemTime t{};
    t.year = get16(p);
    t.month = get16(p + 2);
    t.dayOfWeek = get16(p + 4);
    t.day = get16(p + 6);
    t.hour = get16(p + 8);
    t.minute = get16(p + 10);
    t.second = get16(p + 12);
    t.milliseconds = get16(p + 14);
    return t;
}

BlfWriter::~BlfWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_zstreamReady)
        deflateEnd(&m_zstream);
}

bool BlfWriter::failWithErrno(const char *what)
{
    m_failed = true;
    return fail(std::string(what) + std::strerror(errno));
}

bool BlfWriter::open(const char *fileName)
{
    m_fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail(std::strerror(errno));
    if (deflateInit(&m_zstream, m_level) != Z_OK)
        return fail("zlib cannot start");
    m_zstreamReady = true;
    m_info.start = localTimeNow();
    m_startSeconds = secondsOfSystemTime(m_info.start);
    m_info.end = m_info.start;
    m_pending.reserve(kContainerSize + 4096);
    std::uint8_t header[kFileHeaderSize];
    encodeHeader(header);
    // Written at once: a file that cannot take its header fails here, when
    // the caller opens it, rather than at the first container.
    if (!append(header, sizeof header))
        return false;
    m_uncompressedWritten = kFileHeaderSize;
    return true;
}

void BlfWriter::encodeHeader(std::uint8_t *out) const
{
    std::memset(out, 0, kFileHeaderSize);
    put32(out, kFileSignature);
    put32(out + 4, std::uint32_t(kFileHeaderSize));
    std::memcpy(out + 8, m_info.application, 4);
    // Version of this library: 1.0.0.0.
    out[12] = 1;
    put64(out + 16, m_info.fileSize);
    put64(out + 24, m_info.uncompressedSize);
    put32(out + 32, m_info.objectCount);
    put32(out + 36, m_info.objectsRead);
    putSystemTime(out + 40, m_info.start);
    putSystemTime(out + 56, m_info.end);
}

bool BlfWriter::append(const std::uint8_t *data, std::size_t size)
{
    const std::uint64_t start = m_written;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            failWithErrno("cannot write the file: ");
            cutBack(start);
            return false;
        }
        data += n;
        size -= std::size_t(n);
        m_written += std::uint64_t(n);
    }
    return true;
}

void BlfWriter::cutBack(std::uint64_t end)
{
    // A torn container at the end would be read as far as it goes, or
    // not at all, and its objects counted by no header: the file ends on
    // the last whole one instead, its header telling what it holds.
    // Neither takes room on the disk. The write's failure stays the one
    // told.
    if (::ftruncate(m_fd, off_t(end)) != 0)
        return;
    m_written = end;
    // Objects go on from one container into the next: the last whole one
    // may end on the head of an object whose rest was cut.
    endOnWholeObject();
    if (end >= kFileHeaderSize)
        putHeader();
}

bool BlfWriter::putHeader()
{
    // The end on the file's own time line, not the PC clock's now: a clock
    // set meanwhile moves neither.
    m_info.end = addToSystemTime(m_info.start, m_startSeconds, m_lastObjectNs);
    m_info.fileSize = m_written;
    m_info.uncompressedSize = m_uncompressedWritten;
    std::uint8_t header[kFileHeaderSize];
    encodeHeader(header);
    if (::pwrite(m_fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return false;
    m_headerStale = false;
    return true;
}

bool BlfWriter::writeHeader()
{
    return putHeader() || failWithErrno("cannot finish the file: ");
}

bool BlfWriter::setApplication(const std::uint8_t app[4])
{
    if (m_failed)
        return false;
    std::memcpy(m_info.application, app, 4);
    return true;
}

bool BlfWriter::setCompression(std::uint32_t level)
{
    if (m_failed)
        return false;
    if (level > 9)
        return fail("compression level above 9");
    if (int(level) != m_level && level > 0) {
        if (deflateParams(&m_zstream, int(level), Z_DEFAULT_STRATEGY) != Z_OK)
            return fail("zlib refused the compression level");
    }
    m_level = int(level);
    return true;
}

void BlfWriter::setStart(const BLSystemTime &start)
{
    m_info.start = start;
    m_startSeconds = secondsOfSystemTime(start);
    m_headerStale = true;
}

bool BlfWriter::writeObject(const BLObjectHeaderBase *object)
{
    if (m_failed)
        return false;
    if (!object)
        return fail("no object");
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(object);
    const std::uint32_t size = get32(bytes + 8);
    const std::uint16_t headerSize = get16(bytes + 4);
    if (get32(bytes) != BL_OBJ_SIGNATURE || headerSize < sizeof(BLObjectHeaderBase)
        || size < headerSize || size > kMaxObjectSize) {
        return fail("not a valid object");
    }
    const std::size_t at = m_pending.size();
    const std::size_t padding = size % 4;
    m_pending.resize(at + size + padding);
    std::memcpy(m_pending.data() + at, bytes, size);
    if (padding)
        std::memset(m_pending.data() + at + size, 0, padding);
    // Objects that carry a time (the frames, not the containers' kind):
    // the latest is where the file ends.
    std::uint64_t ns = 0;
    if (headerSize >= kObjectHeaderSize) {
        const std::uint64_t stamp = get64(bytes + 24);
        ns = (get32(bytes + 16) & BL_OBJ_FLAG_TIME_TEN_MICS) ? stamp * 10000u : stamp;
        m_lastGivenNs = std::max(m_lastGivenNs, ns);
    }
    m_pendingObjects.push_back({m_pending.size(), ns});
    while (m_pending.size() >= kContainerSize) {
        if (!flushContainer(kContainerSize))
            return false;
    }
    return true;
}

bool BlfWriter::encodeContainer(const std::uint8_t *data, std::size_t bytes, std::size_t *size)
{
    std::size_t payloadSize = bytes;
    std::uint16_t method = kNoCompression;
    if (m_level > 0) {
        m_container.resize(kContainerHeadSize + deflateBound(&m_zstream, uLong(bytes)) + 3);
        if (deflateReset(&m_zstream) != Z_OK)
            return fail("zlib cannot restart");
        m_zstream.next_in = const_cast<std::uint8_t *>(data);
        m_zstream.avail_in = uInt(bytes);
        m_zstream.next_out = m_container.data() + kContainerHeadSize;
        m_zstream.avail_out = uInt(m_container.size() - kContainerHeadSize - 3);
        if (deflate(&m_zstream, Z_FINISH) != Z_STREAM_END) {
            m_failed = true;
            return fail("zlib cannot compress a container");
        }
        payloadSize = m_zstream.total_out;
        method = kZlibDeflate;
    } else {
        m_container.resize(kContainerHeadSize + bytes + 3);
        std::memcpy(m_container.data() + kContainerHeadSize, data, bytes);
    }
    // The container's header is the 16-byte base header only, followed by
    // its compression fields; the padding after it counts size % 4 bytes.
    std::uint8_t *head = m_container.data();
    std::memset(head, 0, kContainerHeadSize);
    const std::uint32_t objectSize = std::uint32_t(kContainerHeadSize + payloadSize);
    put32(head, BL_OBJ_SIGNATURE);
    put16(head + 4, 16);
    put16(head + 6, 1);
    put32(head + 8, objectSize);
    put32(head + 12, BL_OBJ_TYPE_LOG_CONTAINER);
    put16(head + 16, method);
    put32(head + 24, std::uint32_t(bytes));
    const std::size_t padding = objectSize % 4;
    std::memset(head + objectSize, 0, padding);
    *size = objectSize + padding;
    return true;
}

bool BlfWriter::flushContainer(std::size_t bytes)
{
    // The header's start first: a file cut off after the container then
    // still places its objects in time.
    if (m_headerStale && !writeHeader())
        return false;
    std::size_t size = 0;
    if (!encodeContainer(m_pending.data(), bytes, &size))
        return false;
    // One write a container: a program killed meanwhile leaves the file
    // ending before or after it, never inside.
    const std::uint64_t at = m_written;
    if (!append(m_container.data(), size))
        return false;
    m_uncompressedWritten += kContainerHeadSize + bytes;
    // An object that goes on in the next container is not in the file yet.
    auto whole = m_pendingObjects.begin();
    std::size_t wholeEnd = 0;
    for (; whole != m_pendingObjects.end() && whole->end <= bytes; ++whole) {
        ++m_info.objectCount;
        m_lastObjectNs = std::max(m_lastObjectNs, whole->ns);
        wholeEnd = whole->end;
    }
    m_pendingObjects.erase(m_pendingObjects.begin(), whole);
    for (PendingObject &object : m_pendingObjects)
        object.end -= bytes;
    m_lastContainerAt = at;
    m_lastContainerWholeEnd = wholeEnd;
    m_lastContainer.assign(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(bytes));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(bytes));
    return true;
}

void BlfWriter::endOnWholeObject()
{
    const std::size_t keep = m_lastContainerWholeEnd;
    if (m_lastContainer.empty() || keep == m_lastContainer.size())
        return;
    // The last container anew with the whole objects only, where it stood;
    // none when it holds none. A prefix of its bytes takes no more room
    // than all of them, nearly always: when it does, the file stays as it
    // is, its header counting the whole objects only, and the readers end
    // before the cut one.
    std::size_t size = 0;
    const std::string why = m_error;
    const bool encoded = keep > 0 && encodeContainer(m_lastContainer.data(), keep, &size);
    m_error = why;
    if (keep > 0 && (!encoded || size > m_written - m_lastContainerAt))
        return;
    if (size > 0
        && ::pwrite(m_fd, m_container.data(), size, off_t(m_lastContainerAt)) != ssize_t(size))
        return;
    if (::ftruncate(m_fd, off_t(m_lastContainerAt + size)) != 0)
        return;
    m_written = m_lastContainerAt + size;
    m_uncompressedWritten -= (keep > 0 ? 0 : kContainerHeadSize) + m_lastContainer.size() - keep;
    m_lastContainer.clear();
}

bool BlfWriter::flush()
{
    if (m_failed)
        return false;
    // Nothing new since the last flush: the file is as it should be.
    if (m_pending.empty() && !m_headerStale)
        return true;
    if (!m_pending.empty() && !flushContainer(m_pending.size()))
        return false;
    return writeHeader();
}

void BlfWriter::statistics(BLFileStatisticsEx *out) const
{
    out->applicationId = m_info.application[0];
    out->applicationMajor = m_info.application[1];
    out->applicationMinor = m_info.application[2];
    out->applicationBuild = m_info.application[3];
    // Counted, not asked of the file system: the open container counts with
    // its uncompressed size, an upper bound of what it will take.
    const std::uint64_t open = m_pending.empty() ? 0 : kContainerHeadSize + m_pending.size();
    out->fileSize = m_written + open;
    out->uncompressedFileSize = m_uncompressedWritten + m_pending.size();
    out->objectCount = m_info.objectCount + std::uint32_t(m_pendingObjects.size());
    out->objectsRead = 0;
    out->measurementStartTime = m_info.start;
    // Only for a caller whose block holds it: the writers ask for the
    // size after every record.
    if (out->statisticsSize >= offsetof(BLFileStatisticsEx, lastObjectTime) + sizeof(BLSystemTime))
        out->lastObjectTime = addToSystemTime(m_info.start, m_startSeconds, m_lastGivenNs);
    out->fileSizeWithoutUnknownChunks = out->fileSize;
}

bool BlfWriter::close()
{
    if (m_fd < 0)
        return false;
    bool ok = !m_failed;
    if (ok && !m_pending.empty())
        ok = flushContainer(m_pending.size());
    if (ok)
        ok = writeHeader();
    if (::close(m_fd) != 0 && ok)
        ok = fail(std::string("cannot close the file: ") + std::strerror(errno));
    m_fd = -1;
    return ok;
}

} // namespace BinLog
