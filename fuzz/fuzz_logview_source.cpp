// The log viewer's data source on arbitrary ASC, CSV, BIN and BLF bytes:
// index the file in its own thread, then load every page, each reached by
// the position the index found. Nothing may crash, loop or read past what
// the file holds.
#include <logging/logviewdatasource.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

struct NullSink : LogViewSink
{
    void appendFrame(XFrameData &) override {}
    void setPageCount(int count) override { pages = count; }
    void parseProgress(const QString &, int) override {}
    void parseFinished() override {}
    int pages = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static QTemporaryDir dir;
    static const char *suffixes[] = {"asc", "csv", "bin", "blf"};
    const QString path = dir.filePath(QStringLiteral("input.") + suffixes[data[0] % 4]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data + 2), qint64(size - 2));
    }
    NullSink sink;
    LogViewDataSource source(&sink, nullptr);
    source.setInterfaceIndex(data[1] % 6);
    source.loadFile(path);
    if (!source.waitForIndex(60000))
        __builtin_trap(); // the index of a small file never ends
    for (int page = 1; page < sink.pages; ++page)
        source.loadPage(page);
    QFile::remove(path);
    return 0;
}
