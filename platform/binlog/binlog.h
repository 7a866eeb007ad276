#pragma once

// Reading and writing BLF log files: a header block followed by objects,
// stored in (optionally zlib-compressed) log containers. The calls take and
// give plain object buffers that start with the object header below; all
// numbers in a buffer are little-endian, as on disk.

#include <cstddef>
#include <cstdint>

class QString;

using BLHANDLE = void *;

// The handle BLCreateFile returns on failure: every bit set.
inline BLHANDLE blInvalidHandle()
{
    return reinterpret_cast<BLHANDLE>(~std::uintptr_t(0));
}

constexpr std::uint32_t BL_GENERIC_READ = 0x80000000u;
constexpr std::uint32_t BL_GENERIC_WRITE = 0x40000000u;

// "LOBJ" in file order.
constexpr std::uint32_t BL_OBJ_SIGNATURE = 0x4A424F4Cu;

enum BLObjectType : std::uint32_t {
    BL_OBJ_TYPE_CAN_MESSAGE = 1,
    BL_OBJ_TYPE_LOG_CONTAINER = 10,
    BL_OBJ_TYPE_LIN_MESSAGE2 = 57,
    BL_OBJ_TYPE_LIN_SND_ERROR2 = 58,
    BL_OBJ_TYPE_FR_RCVMESSAGE_EX = 66,
    BL_OBJ_TYPE_CAN_FD_MESSAGE_64 = 101,
};

// Object flags: unit of the object's time stamp.
constexpr std::uint32_t BL_OBJ_FLAG_TIME_TEN_MICS = 1;
constexpr std::uint32_t BL_OBJ_FLAG_TIME_ONE_NANS = 2;

// The first 16 bytes of every object. The 32-byte header of version 1
// continues with flags (4 bytes), client index (2), object version (2) and
// the time stamp (8).
struct BLObjectHeaderBase
{
    std::uint32_t signature;
    std::uint16_t headerSize;
    std::uint16_t headerVersion;
    std::uint32_t objectSize;
    std::uint32_t objectType;
};
static_assert(sizeof(BLObjectHeaderBase) == 16, "object header base is 16 bytes on disk");

struct BLSystemTime
{
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek; // 0 Sunday
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// Filled by BLGetFileStatisticsEx; statisticsSize must hold the block's size.
struct BLFileStatisticsEx
{
    std::uint32_t statisticsSize;
    std::uint8_t applicationId;
    std::uint8_t applicationMajor;
    std::uint8_t applicationMinor;
    std::uint8_t applicationBuild;
    std::uint64_t fileSize;             // written: the file plus the open container
    std::uint64_t uncompressedFileSize;
    std::uint32_t objectCount;
    std::uint32_t objectsRead;
    BLSystemTime measurementStartTime;
    BLSystemTime lastObjectTime;
    std::uint64_t fileSizeWithoutUnknownChunks;
    std::uint32_t reserved[16];
};
static_assert(sizeof(BLFileStatisticsEx) == 136, "the statistics block is 136 bytes");

// Opens fileName (bytes as they reach the file system) for reading or
// writing (one of the two access values). Writing creates or truncates the
// file. Returns blInvalidHandle() on failure.
BLHANDLE BLCreateFile(const char *fileName, std::uint32_t desiredAccess);
// The same for a name as the program holds it: encoded with the file
// system's encoding (QFile::encodeName), so every caller opens the file the
// user chose, whatever its characters.
BLHANDLE BLCreateFile(const QString &fileName, std::uint32_t desiredAccess);

// Every call below returns nonzero on success and 0 on failure; a handle
// that is not open fails.
int BLSetApplication(BLHANDLE handle, std::uint8_t applicationId, std::uint8_t major,
                     std::uint8_t minor, std::uint8_t build);
// compression: 0 stores containers uncompressed, 1-9 zlib levels.
int BLSetWriteOptions(BLHANDLE handle, std::uint32_t compression, std::uint32_t reserved);
// The local time of the measurement's start that the file header carries:
// object time stamps count from it. Without this call, the moment the file
// was made.
int BLSetMeasurementStartTime(BLHANDLE handle, const BLSystemTime *start);
// object points at objectSize bytes that start with a valid object header.
// Objects gather in a log container that goes to the file, in one write,
// when it is full, at BLFlushFileBuffers and at BLCloseHandle: a file cut
// off at any moment ends with a whole container.
int BLWriteObject(BLHANDLE handle, BLObjectHeaderBase *object);
// Writes the open container, however short, and brings the file header's
// counts up to date; the data reaches the operating system, not
// necessarily the disk.
int BLFlushFileBuffers(BLHANDLE handle);
int BLGetFileStatisticsEx(BLHANDLE handle, BLFileStatisticsEx *statistics);

// Reading. Objects with a header of version 2 are handed out with a header
// of version 1 (32 bytes; size adjusted), so every reader finds the fields
// of an object at the same offsets.
// Fills header with the next object's header; 0 at the end of the file or
// on damage (BLGetLastErrorText tells which). An object whose rest is not
// in the file is not handed out: the objects end before it. A file that
// ends before what its header records (its size, or, read from its first
// object, its object count) was cut short, which is damage wherever the
// cut falls; a file whose header records nothing more, as a writer killed
// before it finished leaves it, ends where its objects do.
int BLPeekObject(BLHANDLE handle, BLObjectHeaderBase *header);
// Reads the next object into object: at most bufferSize bytes, the rest of
// the buffer zeroed.
int BLReadObjectSecure(BLHANDLE handle, BLObjectHeaderBase *object, std::size_t bufferSize);
int BLSkipObject(BLHANDLE handle, BLObjectHeaderBase *header);
// Releases what a read attached to an object; our objects own nothing.
int BLFreeObject(BLHANDLE handle, BLObjectHeaderBase *object);

// Where an object starts: the file offset of the log container (or of the
// object, when it stands outside containers) and the object's place in
// that container's uncompressed bytes. Reaching an object through it is one
// seek and one container's decompression.
struct BLReadPosition
{
    std::uint64_t fileOffset = 0;
    std::uint32_t inContainer = 0;
};
// The position of the object the next peek, read or skip reaches.
int BLGetReadPosition(BLHANDLE handle, BLReadPosition *position);
// Continues reading at a position BLGetReadPosition gave for this file.
int BLSetReadPosition(BLHANDLE handle, const BLReadPosition *position);
// Whether reading stopped at a torn end of the file (a last container or
// object cut short, as a killed writer or a power loss leaves it) rather
// than at damage inside the file. Every whole container before it was read.
int BLEndsTorn(BLHANDLE handle);
// Whether the damage that ended reading is a file cut short: it holds less
// than its header records.
int BLEndsCutShort(BLHANDLE handle);

// Writing: writes the open container and the final header. Always frees
// the handle.
int BLCloseHandle(BLHANDLE handle);

// Why the last failing call on the handle failed; empty when none did.
const char *BLGetLastErrorText(BLHANDLE handle);
