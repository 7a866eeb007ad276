// A CSV file offered to both DID imports: any bytes give lists, never a
// crash, and every record comes from one line of the file.
//
// The first byte shapes the text: with its low bit set, the first line is
// stretched (its last character repeated) to a length around MaxLineBytes,
// from 2 bytes short of it to 5 past it as bits 1-3 say, so that the
// readers' paths for overlong lines are reached by inputs of a few bytes
// instead of a quarter megabyte each.
#include <diagnostics/didcsvreader.h>

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 shape = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (shape & 1) {
        int end = bytes.indexOf('\n');
        if (end < 0)
            end = bytes.size();
        const int length = DidCsv::MaxLineBytes - 2 + ((shape >> 1) & 7);
        if (length > end) {
            const char filler = end > 0 ? bytes.at(end - 1) : 'F';
            bytes.insert(end, QByteArray(length - end, filler == '\r' ? 'F' : filler));
        }
    }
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
