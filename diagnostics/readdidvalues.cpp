#include "readdidvalues.h"

namespace {

const char PositiveReadDidResponse = 0x62;

quint16 didAt(const QByteArray &response, int position)
{
    return quint16((quint8(response.at(position)) << 8) | quint8(response.at(position + 1)));
}

QByteArray didBytes(quint16 did)
{
    const char key[2] = {char(did >> 8), char(did & 0xFF)};
    return QByteArray(key, 2);
}

QString hexValue(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Where the next DID of the list after entry `after` begins, searched from
// `from` in list order; the response's end when none is found.
int nextDidPosition(const QByteArray &response, const QList<DidEntry> &entries, int after, int from)
{
    for (int k = after + 1; k < entries.size(); ++k) {
        const int at = response.indexOf(didBytes(entries.at(k).did), from);
        if (at >= 0)
            return at;
    }
    return response.size();
}

// True when the bytes at `position` are the id of a DID listed after entry
// `after`: where a known length says the next DID begins, one does.
bool laterDidAt(const QByteArray &response, const QList<DidEntry> &entries, int after, int position)
{
    if (position + 2 > response.size())
        return false;
    const quint16 did = didAt(response, position);
    for (int k = after + 1; k < entries.size(); ++k) {
        if (entries.at(k).did == did)
            return true;
    }
    return false;
}

} // namespace

QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries,
                              const QHash<quint16, int> &lengths)
{
    for (DidEntry &entry : entries)
        entry.value.clear();
    if (response.isEmpty() || response.at(0) != PositiveReadDidResponse)
        return entries;

    bool anyKnown = false;
    for (const DidEntry &entry : qAsConst(entries))
        anyKnown = anyKnown || lengths.value(entry.did) > 0;

    if (!anyKnown) {
        // Nothing tells where a value ends: each DID is searched for.
        struct Match { int entry; int position; };
        QVector<Match> matches;
        int from = 1;
        for (int i = 0; i < entries.size(); ++i) {
            const int at = response.indexOf(didBytes(entries.at(i).did), from);
            if (at < 0)
                continue;
            matches.append({i, at});
            from = at + 2;
        }
        for (int m = 0; m < matches.size(); ++m) {
            const int begin = matches.at(m).position + 2;
            const int end = m + 1 < matches.size() ? matches.at(m + 1).position : response.size();
            entries[matches.at(m).entry].value = hexValue(response.mid(begin, end - begin));
        }
        return entries;
    }

    int position = 1;
    int next = 0;
    while (position + 2 <= response.size() && next < entries.size()) {
        const quint16 did = didAt(response, position);
        int entry = next;
        while (entry < entries.size() && entries.at(entry).did != did)
            ++entry;
        if (entry == entries.size())
            break; // no DID of the list: nothing after it can be placed
        const int begin = position + 2;
        const int length = lengths.value(did);
        int end;
        if (length > 0) {
            if (begin + length > response.size())
                break; // cut short: no value rather than a wrong one
            end = begin + length;
            // A length that does not fit this answer (no listed DID where it
            // ends) is taken as the least: the value runs on to the next DID
            // found after it, the last one to the end, so no data is hidden.
            if (end < response.size() && !laterDidAt(response, entries, entry, end))
                end = nextDidPosition(response, entries, entry, end);
        } else {
            end = nextDidPosition(response, entries, entry, begin);
        }
        entries[entry].value = hexValue(response.mid(begin, end - begin));
        position = end;
        next = entry + 1;
    }
    return entries;
}
