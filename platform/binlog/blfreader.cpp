#include "blffile_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace BinLog {

namespace {

std::string at(const char *what, std::uint64_t offset)
{
    return std::string(what) + " at offset " + std::to_string(offset);
}

} // namespace

BlfReader::~BlfReader()
{
    if (m_file)
        std::fclose(m_file);
    libdeflate_free_decompressor(m_inflater);
}

bool BlfReader::open(const char *fileName)
{
    // Opened without waiting: a FIFO in the file's place would hold the
    // opening thread until a writer came.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    m_file = fdopen(fd, "rb");
    if (!m_file) {
        ::close(fd);
        return fail(std::strerror(errno));
    }
    m_fileSize = std::uint64_t(info.st_size);
    std::uint8_t header[kFileHeaderUsed];
    if (!readFile(header, sizeof header) || get32(header) != kFileSignature)
        return fail("not a BLF file");
    // The size once the header is read: a writer puts a container in the
    // file before the header counts it, so a file still being written is
    // never shorter than the header read says.
    if (fstat(fd, &info) != 0)
        return fail(std::strerror(errno));
    m_fileSize = std::max(m_fileSize, std::uint64_t(info.st_size));
    const std::uint32_t headerSize = get32(header + 4);
    if (headerSize < kFileHeaderUsed || headerSize > m_fileSize)
        return fail("damaged file header");
    std::memcpy(m_info.application, header + 8, 4);
    m_info.fileSize = get64(header + 16);
    m_info.uncompressedSize = get64(header + 24);
    m_info.objectCount = get32(header + 32);
    m_info.start = getSystemTime(header + 40);
    m_info.end = getSystemTime(header + 56);
    m_filePos = headerSize;
    m_inflater = libdeflate_alloc_decompressor();
    if (!m_inflater)
        return fail("the decompressor cannot start");
    return true;
}

bool BlfReader::close()
{
    if (!m_file)
        return false;
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

void BlfReader::statistics(BLFileStatisticsEx *out) const
{
    out->applicationId = m_info.application[0];
    out->applicationMajor = m_info.application[1];
    out->applicationMinor = m_info.application[2];
    out->applicationBuild = m_info.application[3];
    out->fileSize = m_fileSize;
    out->uncompressedFileSize = m_info.uncompressedSize;
    out->objectCount = m_info.objectCount;
    out->objectsRead = m_info.objectsRead;
    out->measurementStartTime = m_info.start;
    out->lastObjectTime = m_info.end;
    out->fileSizeWithoutUnknownChunks = m_fileSize;
}

// Reads size bytes at the current file position, which the caller keeps in
// m_filePos; never past the end of the file.
bool BlfReader::readFile(std::uint8_t *out, std::size_t size)
{
    if (m_filePos + size > m_fileSize)
        return false;
    if (std::fseek(m_file, long(m_filePos), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, size, m_file) == size;
}

// Appends the objects of the next file-level object (a log container, or an
// object stored outside containers) to the buffer. False at the end of the
// file and on damage (then m_damaged is set).
void BlfReader::dropConsumed()
{
    if (m_pos == 0)
        return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_pos));
    std::vector<Chunk> kept;
    for (Chunk chunk : m_chunks) {
        if (chunk.bufferStart + chunk.length <= m_pos)
            continue;
        if (chunk.bufferStart < m_pos) {
            const std::size_t cut = m_pos - chunk.bufferStart;
            chunk.dropped += cut;
            chunk.length -= cut;
            chunk.bufferStart = 0;
        } else {
            chunk.bufferStart -= m_pos;
        }
        kept.push_back(chunk);
    }
    m_chunks.swap(kept);
    m_pos = 0;
}

// A file-level object that runs past the end of the file is what a writer
// killed in the middle of a write leaves, or a copy broken off: the end of
// what can be read, which the header tells apart (endOfObjects).
bool BlfReader::torn()
{
    m_torn = true;
    m_error.clear();
    return false;
}

bool BlfReader::pullChunk()
{
    if (m_damaged || m_torn)
        return false;
    dropConsumed();
    if (m_filePos >= m_fileSize)
        return false;
    if (m_filePos + sizeof(BLObjectHeaderBase) > m_fileSize) {
        std::uint8_t rest[sizeof(BLObjectHeaderBase)] = {};
        const std::size_t n = std::size_t(m_fileSize - m_filePos);
        if (!readFile(rest, n))
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (rest[i] != 0)
                return torn();
        }
        return false;
    }

    // Writers disagree on the padding after an object (size % 4, or up to
    // the next multiple of 4): look a few bytes further for the signature.
    std::uint8_t probe[24] = {};
    const std::size_t probeSize = std::size_t(std::min<std::uint64_t>(sizeof probe, m_fileSize - m_filePos));
    if (!readFile(probe, probeSize)) {
        m_damaged = true;
        return fail(at("cannot read the file", m_filePos));
    }
    std::size_t shift = 0;
    while (shift + 16 <= probeSize && get32(probe + shift) != BL_OBJ_SIGNATURE)
        ++shift;
    if (shift + 16 > probeSize || shift > 7) {
        // Trailing zero padding is not damage.
        bool zeros = true;
        for (std::size_t i = 0; i < probeSize && zeros; ++i)
            zeros = probe[i] == 0;
        if (zeros && probeSize < 8)
            return false;
        m_damaged = true;
        return fail(at("no object", m_filePos));
    }
    m_filePos += shift;
    const std::uint8_t *base = probe + shift;
    const std::uint16_t headerSize = get16(base + 4);
    const std::uint32_t objectSize = get32(base + 8);
    const std::uint32_t type = get32(base + 12);
    if (headerSize < 16 || objectSize < headerSize) {
        m_damaged = true;
        return fail(at("damaged object header", m_filePos));
    }
    if (objectSize > m_fileSize - m_filePos) {
        // A plausible object cut short by the end of the file.
        if (objectSize <= kMaxContainerData + kContainerHeadSize)
            return torn();
        m_damaged = true;
        return fail(at("damaged object header", m_filePos));
    }

    if (type == BL_OBJ_TYPE_LOG_CONTAINER) {
        if (objectSize < std::uint32_t(headerSize) + 16) {
            m_damaged = true;
            return fail(at("damaged log container", m_filePos));
        }
        std::uint8_t fields[16];
        const std::uint64_t start = m_filePos;
        m_filePos = start + headerSize;
        const bool fieldsRead = readFile(fields, sizeof fields);
        const std::uint16_t method = get16(fields);
        const std::uint32_t uncompressed = get32(fields + 8);
        const std::uint32_t payloadSize = objectSize - headerSize - 16;
        m_filePos = start + headerSize + 16;
        if (!fieldsRead || payloadSize > kMaxContainerData || uncompressed > kMaxContainerData) {
            m_damaged = true;
            return fail(at("damaged log container", start));
        }
        m_chunks.push_back({start, m_buffer.size(), 0, 0});
        if (method == kNoCompression) {
            const std::size_t old = m_buffer.size();
            m_buffer.resize(old + payloadSize);
            if (!readFile(m_buffer.data() + old, payloadSize)) {
                m_damaged = true;
                return fail(at("cannot read the log container", start));
            }
        } else if (method == kZlibDeflate) {
            m_scratch.resize(payloadSize);
            const std::size_t old = m_buffer.size();
            m_buffer.resize(old + uncompressed);
            bool ok = readFile(m_scratch.data(), payloadSize);
            if (ok) {
                // One zlib stream that fills the container's size exactly,
                // its checksum right; bytes after the stream's end are
                // padding and are passed over.
                std::size_t out = 0;
                ok = libdeflate_zlib_decompress(m_inflater, m_scratch.data(), payloadSize,
                                                m_buffer.data() + old, uncompressed, &out)
                         == LIBDEFLATE_SUCCESS
                     && out == uncompressed;
            }
            if (!ok) {
                m_buffer.resize(old);
                m_damaged = true;
                return fail(at("the log container does not decompress", start));
            }
        } else {
            m_damaged = true;
            return fail(at("unknown compression of the log container", start));
        }
        m_chunks.back().length = m_buffer.size() - m_chunks.back().bufferStart;
        m_filePos = start;
    } else {
        if (objectSize > kMaxObjectSize) {
            m_damaged = true;
            return fail(at("object too large", m_filePos));
        }
        const std::size_t old = m_buffer.size();
        m_buffer.resize(old + objectSize);
        if (!readFile(m_buffer.data() + old, objectSize)) {
            m_damaged = true;
            return fail(at("cannot read the object", m_filePos));
        }
        m_chunks.push_back({m_filePos, old, objectSize, 0});
    }
    m_filePos = std::min<std::uint64_t>(m_fileSize, m_filePos + objectSize + objectSize % 4);
    return true;
}

bool BlfReader::ensure(std::size_t bytes)
{
    while (m_buffer.size() - m_pos < bytes) {
        if (!pullChunk())
            return false;
    }
    return true;
}

bool BlfReader::locateObject()
{
    if (m_peeked)
        return true;
    if (m_damaged)
        return false;
    m_error.clear();
    std::size_t shift = 0;
    for (;; ++shift) {
        // What is left at the end is padding, or the front of an object
        // whose rest never reached the file.
        if (!ensure(shift + 16))
            return m_damaged ? false : endOfObjects();
        if (get32(m_buffer.data() + m_pos + shift) == BL_OBJ_SIGNATURE)
            break;
        if (shift == 7) {
            m_damaged = true;
            return fail("no object where one should start");
        }
    }
    m_pos += shift;
    const std::uint8_t *base = m_buffer.data() + m_pos;
    m_rawHeaderSize = get16(base + 4);
    m_rawHeaderVersion = get16(base + 6);
    m_rawSize = get32(base + 8);
    m_type = get32(base + 12);
    const bool version2 = m_rawHeaderVersion == 2;
    if (m_rawHeaderSize < 16 || m_rawSize < m_rawHeaderSize || m_rawSize > kMaxObjectSize
        || (version2 && m_rawHeaderSize < 32)) {
        m_damaged = true;
        return fail("damaged object header");
    }
    // Only a whole object is handed out: one whose rest is not in the file
    // is where the objects end.
    if (!ensure(m_rawSize))
        return m_damaged ? false : endOfObjects();
    m_peeked = true;
    return true;
}

bool BlfReader::endOfObjects()
{
    // A writer finished with the file records its size and its objects in
    // the header; a writer killed before that leaves 0 there, or the counts
    // of its last flush, and wherever its file ends is its end. Less than
    // the header records is a file cut short afterwards (a copy broken off,
    // a full disk): told wherever the cut falls, also at the end of a
    // container or right after the header. The objects are counted only
    // from the first one: a read that began at a position knows the file
    // size alone.
    const bool fewerBytes = m_info.fileSize > m_fileSize;
    const bool fewerObjects = m_fromFirstObject && m_info.objectCount > m_info.objectsRead;
    if (!fewerBytes && !fewerObjects)
        return false;
    m_damaged = true;
    m_cutShort = true;
    std::string why = "the file ends cut short: " + std::to_string(m_fileSize) + " of the "
                      + std::to_string(m_info.fileSize) + " bytes";
    if (m_fromFirstObject)
        why += ", " + std::to_string(m_info.objectsRead) + " of the "
               + std::to_string(m_info.objectCount) + " objects";
    return fail(why + " its header records");
}

bool BlfReader::peek(BLObjectHeaderBase *header)
{
    if (!locateObject())
        return false;
    header->signature = BL_OBJ_SIGNATURE;
    header->objectType = m_type;
    if (m_rawHeaderVersion == 2) {
        header->headerSize = 32;
        header->headerVersion = 1;
        header->objectSize = m_rawSize - m_rawHeaderSize + 32;
    } else {
        header->headerSize = m_rawHeaderSize;
        header->headerVersion = m_rawHeaderVersion;
        header->objectSize = m_rawSize;
    }
    return true;
}

bool BlfReader::read(std::uint8_t *buffer, std::size_t size)
{
    if (!locateObject())
        return false;
    const std::uint8_t *src = m_buffer.data() + m_pos;
    std::size_t done = 0;
    if (m_rawHeaderVersion == 2) {
        // The version-2 header keeps flags, object version and time stamp
        // where version 1 has them; its extra bytes are dropped.
        std::uint8_t header[32];
        std::memcpy(header, src, 32);
        put16(header + 4, 32);
        put16(header + 6, 1);
        put32(header + 8, m_rawSize - m_rawHeaderSize + 32);
        header[20] = header[21] = 0;
        done = std::min<std::size_t>(size, 32);
        std::memcpy(buffer, header, done);
        const std::size_t body = std::min<std::size_t>(size - done, m_rawSize - m_rawHeaderSize);
        std::memcpy(buffer + done, src + m_rawHeaderSize, body);
        done += body;
    } else {
        done = std::min<std::size_t>(size, m_rawSize);
        std::memcpy(buffer, src, done);
    }
    if (done < size)
        std::memset(buffer + done, 0, size - done);
    m_pos += m_rawSize;
    m_peeked = false;
    ++m_info.objectsRead;
    return true;
}

bool BlfReader::skip()
{
    if (!locateObject())
        return false;
    m_pos += m_rawSize;
    m_peeked = false;
    ++m_info.objectsRead;
    return true;
}

bool BlfReader::position(BLReadPosition *out)
{
    if (!locateObject())
        return false;
    for (const Chunk &chunk : m_chunks) {
        if (m_pos >= chunk.bufferStart && m_pos < chunk.bufferStart + chunk.length) {
            out->fileOffset = chunk.fileOffset;
            out->inContainer = std::uint32_t(chunk.dropped + (m_pos - chunk.bufferStart));
            return true;
        }
    }
    return fail("no position for the next object");
}

bool BlfReader::seek(const BLReadPosition &position)
{
    if (!m_file || position.fileOffset >= m_fileSize)
        return fail("position outside the file");
    m_buffer.clear();
    m_chunks.clear();
    m_pos = 0;
    m_peeked = false;
    m_damaged = false;
    m_torn = false;
    m_cutShort = false;
    m_fromFirstObject = false;
    m_error.clear();
    m_filePos = position.fileOffset;
    if (!pullChunk() || m_chunks.empty() || m_chunks.front().fileOffset != position.fileOffset
        || position.inContainer >= m_buffer.size()) {
        m_damaged = true;
        return fail("no object at the position");
    }
    m_pos = position.inContainer;
    return true;
}

} // namespace BinLog
