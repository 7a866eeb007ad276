// A read-DID response from an ECU and the user's DID list, with or without
// known lengths of the DIDs' data: any response gives every DID a value
// that is part of the response, in list order.
#include <diagnostics/readdidvalues.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how many DIDs follow (two bytes each), in bit 4
    // whether some of their lengths are known and in bit 5 whether some of
    // those are far longer than any answer; the rest is the response.
    const size_t count = data[0] % 16;
    const bool lengthsKnown = (data[0] & 0x10) != 0;
    const bool lengthsHuge = (data[0] & 0x20) != 0;
    if (size < 1 + 2 * count)
        return 0;
    QList<DidEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        DidEntry entry;
        entry.did = quint16((data[1 + 2 * i] << 8) | data[2 + 2 * i]);
        entries.append(entry);
    }
    const size_t head = 1 + 2 * count;
    const QByteArray response(reinterpret_cast<const char *>(data + head), int(size - head));
    QHash<quint16, int> lengths;
    if (lengthsKnown) {
        // Every other DID has a length of its own; the rest stay unknown.
        for (const DidEntry &entry : entries) {
            if (entry.did & 1)
                lengths.insert(entry.did, lengthsHuge && (entry.did & 2) ? 0x7FFFFFFF : 1 + entry.did % 7);
        }
    }
    const QList<DidEntry> values = readDidValues(response, entries, lengths);
    if (values.size() != entries.size())
        abort();
    const QByteArray text = response.toHex().toUpper();
    for (int i = 0; i < values.size(); ++i) {
        if (values.at(i).did != entries.at(i).did || values.at(i).value.size() % 2 != 0
            || !text.contains(values.at(i).value.toLatin1()))
            abort();
        // A value shorter than its known length is never shown as certain.
        const int known = lengths.value(entries.at(i).did);
        if (known > 0 && !values.at(i).value.isEmpty() && values.at(i).value.size() / 2 < known
            && values.at(i).note.isEmpty())
            abort();
    }
    return 0;
}
