#include "readdidvalues.h"

namespace {

const char PositiveReadDidResponse = 0x62;

struct Match
{
    int entry;
    int position;
};

} // namespace

QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries)
{
    QVector<Match> matches;
    if (!response.isEmpty() && response.at(0) == PositiveReadDidResponse) {
        int from = 1;
        for (int i = 0; i < entries.size(); ++i) {
            const char key[2] = {char(entries.at(i).did >> 8), char(entries.at(i).did & 0xFF)};
            const int at = response.indexOf(QByteArray::fromRawData(key, 2), from);
            if (at < 0)
                continue;
            matches.append({i, at});
            from = at + 2;
        }
    }
    for (DidEntry &entry : entries)
        entry.value.clear();
    for (int m = 0; m < matches.size(); ++m) {
        const int begin = matches.at(m).position + 2;
        const int end = m + 1 < matches.size() ? matches.at(m + 1).position : response.size();
        entries[matches.at(m).entry].value
            = QString::fromLatin1(response.mid(begin, end - begin).toHex().toUpper());
    }
    return entries;
}
