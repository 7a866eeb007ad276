// A read-DID response from an ECU and the user's DID list, with or without
// known lengths of the DIDs' data: any response gives every DID a value
// that is part of the response, in list order; and where the answer and the
// list are small enough to try every reading of it, the values and notes
// are those the splitter's contract gives.
#include <diagnostics/readdidvalues.h>

#include "readdidcontract.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every reading is tried only for answers and lists this small.
const int BruteForceAnswer = 24;
const int BruteForceDids = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how many DIDs follow (two bytes each), in bit 4
    // whether some of their lengths are known and in bit 5 whether some of
    // those are far longer than any answer; with bit 6 each DID is followed
    // by a byte of its own length (0: unknown) instead. The rest is the
    // response.
    const size_t count = data[0] % 16;
    const bool lengthsKnown = (data[0] & 0x10) != 0;
    const bool lengthsHuge = (data[0] & 0x20) != 0;
    const bool lengthsGiven = (data[0] & 0x40) != 0;
    const size_t perDid = lengthsGiven ? 3 : 2;
    if (size < 1 + perDid * count)
        return 0;
    QList<DidEntry> entries;
    QList<quint16> dids;
    QHash<quint16, int> lengths;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *at = data + 1 + perDid * i;
        DidEntry entry;
        entry.did = quint16((at[0] << 8) | at[1]);
        entries.append(entry);
        dids.append(entry.did);
        // A DID asked twice has one description: the first given.
        if (lengthsGiven && at[2] != 0 && !lengths.contains(entry.did))
            lengths.insert(entry.did, lengthsHuge && at[2] == 0xFF ? 0x7FFFFFFF : at[2] % 32);
    }
    const size_t head = 1 + perDid * count;
    const QByteArray response(reinterpret_cast<const char *>(data + head), int(size - head));
    if (lengthsKnown && !lengthsGiven) {
        // Every other DID has a length of its own; the rest stay unknown.
        for (const DidEntry &entry : qAsConst(entries)) {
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
    if (response.size() <= BruteForceAnswer && dids.size() <= BruteForceDids) {
        const QString broken = ReadDidContract::breach(response, dids, lengths, values);
        if (!broken.isEmpty()) {
            fprintf(stderr, "contract broken: %s\n", qPrintable(broken));
            abort();
        }
    }
    return 0;
}
