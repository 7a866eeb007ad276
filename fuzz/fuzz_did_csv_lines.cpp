// A CSV file offered to both DID imports: any bytes give lists, never a
// crash, and every record comes from one line of the file.
#include <diagnostics/didcsvreader.h>

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer readBuffer(&bytes);
    readBuffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const DidCsv::ReadDidList reads = DidCsv::readReadDids(readBuffer);

    QBuffer writeBuffer(&bytes);
    writeBuffer.open(QIODevice::ReadOnly);
    const DidCsv::WriteDidList writes = DidCsv::readWriteDids(writeBuffer);

    const int lines = bytes.count('\n') + 1;
    if (reads.entries.size() > lines || writes.records.size() > lines)
        abort();
    if (reads.entries.size() + reads.stats.skipped != reads.stats.lines)
        abort();
    if (writes.records.size() + writes.stats.skipped != writes.stats.lines)
        abort();
    for (const DataIdentifierRecord &record : writes.records) {
        // Two hex digits at least per byte.
        if (record.dataRecord.size() > bytes.size() / 2)
            abort();
    }
    return 0;
}
