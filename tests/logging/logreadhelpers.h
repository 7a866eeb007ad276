#pragma once

#include <binlog.h>
#include <QtEndian>

#include <logging/asclogparser.h>
#include <logging/binlogparser.h>
#include <logging/blflogparser.h>
#include <logging/csvlogparser.h>

#include <QFile>
#include <QList>
#include <memory>

// Reading a whole log into a list, as the log-to-CSV conversion does.
namespace LogRead {

enum Kind { Asc, Blf, Bin, Csv };

inline std::unique_ptr<LogParser> make(Kind kind, QList<XFrameData> *frames, const QString &path,
                                       ReplayFilter *filter = nullptr)
{
    switch (kind) {
    case Asc: return std::make_unique<ASCLogParser>(nullptr, frames, path, filter, 0);
    case Blf: return std::make_unique<BLFLogParser>(nullptr, frames, path, filter, 0);
    case Bin: return std::make_unique<BINLogParser>(nullptr, frames, path, filter, 0);
    case Csv: return std::make_unique<CSVLogParser>(nullptr, frames, path, filter, 0);
    }
    return nullptr;
}

inline QList<XFrameData> readAll(Kind kind, const QString &path, bool *ok = nullptr,
                                 ReplayFilter *filter = nullptr, int interface = 0)
{
    QList<XFrameData> frames;
    auto parser = make(kind, &frames, path, filter);
    parser->setReadToEnd(true);
    parser->setInterfaceIndex(interface);
    const bool result = parser->startParsing();
    if (ok)
        *ok = result;
    return frames;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A BLF log of CAN frames 0 ms, 1 ms, ... whose writer was killed in the
// middle of its last container: that container torn, the header's file
// size and object count still 0. Returns the frames of the whole
// containers before it (their times run from 0 up), or -1.
inline int writeTornBlf(const QString &path)
{
    // Objects of 64 bytes fill a container of 128 KiB exactly: 2048 each.
    constexpr int kObjects = 5000;
    constexpr int kWhole = 2 * 2048;
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    if (h == blInvalidHandle())
        return -1;
    for (int i = 0; i < kObjects; ++i) {
        alignas(8) quint8 o[64] = {};
        qToLittleEndian<quint32>(BL_OBJ_SIGNATURE, o);
        qToLittleEndian<quint16>(32, o + 4);
        qToLittleEndian<quint16>(1, o + 6);
        qToLittleEndian<quint32>(sizeof o, o + 8);
        qToLittleEndian<quint32>(BL_OBJ_TYPE_CAN_MESSAGE, o + 12);
        qToLittleEndian<quint32>(BL_OBJ_FLAG_TIME_ONE_NANS, o + 16);
        qToLittleEndian<quint64>(quint64(i) * 1000000, o + 24);
        qToLittleEndian<quint16>(1, o + 32);
        o[35] = 1;
        qToLittleEndian<quint32>(0x100, o + 36);
        o[40] = quint8(i);
        if (!BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(o)))
            return -1;
    }
    if (!BLCloseHandle(h))
        return -1;
    // Where the last container starts, from the whole file.
    quint64 lastContainer = 0;
    h = BLCreateFile(path, BL_GENERIC_READ);
    BLObjectHeaderBase header{};
    BLReadPosition position;
    while (BLPeekObject(h, &header) && BLGetReadPosition(h, &position)
           && BLSkipObject(h, &header))
        lastContainer = position.fileOffset;
    BLCloseHandle(h);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray bytes = file.readAll();
    file.close();
    if (lastContainer == 0 || lastContainer >= quint64(bytes.size()))
        return -1;
    bytes.truncate(int(lastContainer + (quint64(bytes.size()) - lastContainer) / 2));
    bytes.replace(16, 20, QByteArray(20, '\0'));
    writeFile(path, bytes);
    return kWhole;
}

} // namespace LogRead
