// Any file handed to the BLF read API must be read object by object or
// refused with a reason: never a read past a container or a buffer, never an
// allocation from an unchecked length. Then the log reader takes the same
// file a batch at a time, as the conversion and the replay do.
#include <binlog.h>
#include <logging/blflogparser.h>
#include <logging/logframequeue.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.blf"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    if (h == blInvalidHandle())
        return 0;
    BLFileStatisticsEx statistics{};
    statistics.statisticsSize = sizeof statistics;
    BLGetFileStatisticsEx(h, &statistics);
    // Buffers of the sizes the log readers use, and the object's own size.
    static const std::size_t sizes[] = {56, 144, 184, 376};
    BLObjectHeaderBase header{};
    // Positions of some objects, reached again below as the viewer's pages
    // are.
    std::vector<BLReadPosition> positions;
    for (int i = 0; BLPeekObject(h, &header); ++i) {
        BLReadPosition position;
        if (i % 5 == 0 && BLGetReadPosition(h, &position))
            positions.push_back(position);
        if (i % 3 == 2) {
            if (!BLSkipObject(h, &header))
                break;
            continue;
        }
        const std::size_t size = i % 3 == 0 ? header.objectSize : sizes[(i / 3) % 4];
        std::vector<uint8_t> buffer(size + 1, 0xA5);
        if (!BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(buffer.data()), size))
            break;
        if (buffer[size] != 0xA5)
            __builtin_trap(); // wrote past the buffer it was given
        BLFreeObject(h, reinterpret_cast<BLObjectHeaderBase *>(buffer.data()));
    }
    (void)BLGetLastErrorText(h);
    (void)BLEndsTorn(h);
    for (const BLReadPosition &position : positions) {
        if (!BLSetReadPosition(h, &position) || !BLPeekObject(h, &header))
            __builtin_trap(); // a position the reader gave must lead to an object
        BLSkipObject(h, &header);
    }
    BLReadPosition outside{~0ull, 0};
    BLSetReadPosition(h, &outside);
    BLCloseHandle(h);

    BLFLogParser reader(nullptr, nullptr, path, nullptr, 0);
    LogFrameQueue batch(3);
    while (reader.readBatch(&batch) && !reader.atEnd()) {
    }
    return 0;
}
