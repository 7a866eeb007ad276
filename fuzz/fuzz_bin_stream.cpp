// A whole BIN log through the reader, read whole as the tests do and a
// small batch at a time as the conversion does: any bytes end in frames, a
// skip or a broken record, never a read past the buffer.
#include <logging/binlogparser.h>
#include <logging/logframequeue.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.bin"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QList<XFrameData> frames;
    BINLogParser parser(nullptr, &frames, path, nullptr, 0);
    parser.setReadToEnd(true);
    parser.startParsing();

    BINLogParser batches(nullptr, nullptr, path, nullptr, 0);
    LogFrameQueue batch(3);
    while (batches.readBatch(&batch) && !batches.atEnd()) {
    }
    return 0;
}
