// A whole ASC or CSV log through its reader: any bytes end in frames, skips
// or a cut last line, never a read past the buffer. A last line without its
// line end gives no frame: the log reads as the same bytes up to their last
// line end.
#include <logging/asclogparser.h>
#include <logging/csvlogparser.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

QList<XFrameData> readLog(const QString &path, const QByteArray &bytes, bool csv, int interface)
{
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        out.write(bytes);
    }
    QList<XFrameData> frames;
    std::unique_ptr<LogParser> parser;
    if (csv)
        parser = std::make_unique<CSVLogParser>(nullptr, &frames, path, nullptr, 0);
    else
        parser = std::make_unique<ASCLogParser>(nullptr, &frames, path, nullptr, 0);
    parser->setReadToEnd(true);
    parser->setInterfaceIndex(interface);
    parser->startParsing();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static QTemporaryDir dir;
    const bool csv = data[0] & 1;
    const int interface = (data[0] & 2) ? 4 : 0; // CAN 1 or FlexRay 1
    const QString path = dir.filePath(csv ? QStringLiteral("fuzz.csv") : QStringLiteral("fuzz.asc"));
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QList<XFrameData> all = readLog(path, bytes, csv, interface);
    const QList<XFrameData> whole =
        readLog(path, bytes.left(bytes.lastIndexOf('\n') + 1), csv, interface);
    if (all.size() != whole.size())
        __builtin_trap();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].id() != whole[i].id() || all[i].data() != whole[i].data()
            || all[i].timestamp() != whole[i].timestamp())
            __builtin_trap();
    }
    return 0;
}
