#include "readdidvalues.h"

#include <device/hextext.h>

#include <QCoreApplication>
#include <QVector>

#include <algorithm>

namespace {

const char PositiveReadDidResponse = 0x62;
const int FirstEchoPosition = 1;
// Each place where a DID of the list could begin costs a few words; an
// answer of repeated bytes read against a list of repeated DIDs could
// otherwise ask for memory by the product of their sizes.
const int MaxEchoes = 1 << 18;

quint16 didAt(const QByteArray &response, int position)
{
    return quint16((quint8(response.at(position)) << 8) | quint8(response.at(position + 1)));
}

QString hexValue(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString noteText(const char *text)
{
    return QCoreApplication::translate("DiagnosticWindow", text);
}

// A place where the bytes of the DID of one entry stand.
struct Echo
{
    int position = 0;
    int entry = 0;
    // The answer ends before the data it must hold: the reading ends here.
    bool cutShort = false;
};

// The best way on from an echo: how many echoes the longest reading from
// there finds (0: none), and the echo it goes on with.
struct Best
{
    int length = 0;
    int echo = -1;
};

// Ties between readings of the same length go to the earlier next echo for
// one reading and to the later one for the other: where the two end up
// alike, no reading of that length differs from them.
class Order
{
public:
    Order(const QVector<Echo> &echoes, bool earliest)
        : m_echoes(echoes)
        , m_earliest(earliest)
    {
    }

    bool better(const Best &a, const Best &b) const
    {
        if (a.length != b.length)
            return a.length > b.length;
        if (a.echo < 0 || b.echo < 0)
            return b.echo < 0 && a.echo >= 0;
        const Echo &x = m_echoes.at(a.echo);
        const Echo &y = m_echoes.at(b.echo);
        const bool before = x.position != y.position ? x.position < y.position : x.entry < y.entry;
        return m_earliest ? before : (!before && a.echo != b.echo);
    }
    Best pick(const Best &a, const Best &b) const { return better(b, a) ? b : a; }

private:
    const QVector<Echo> &m_echoes;
    bool m_earliest;
};

// The best echo at or after a position, among those inserted so far.
class FromPosition
{
public:
    FromPosition(int size, const Order &order)
        : m_tree(size + 1)
        , m_order(order)
    {
    }

    void insert(int position, const Best &best)
    {
        for (int i = reversed(position) + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] = m_order.pick(m_tree.at(i), best);
    }
    Best query(int from) const
    {
        Best best;
        if (from >= m_tree.size())
            return best;
        for (int i = reversed(from) + 1; i > 0; i -= i & -i)
            best = m_order.pick(best, m_tree.at(i));
        return best;
    }

private:
    int reversed(int position) const { return m_tree.size() - 2 - position; }

    QVector<Best> m_tree;
    const Order &m_order;
};

// The values one reading gives, by entry; null where it finds no DID.
QVector<QByteArray> valuesOf(const QByteArray &response, const QVector<Echo> &echoes,
                             const QVector<int> &next, int first, int entryCount)
{
    QVector<QByteArray> values(entryCount);
    for (int e = first; e >= 0; e = next.at(e)) {
        const Echo &echo = echoes.at(e);
        const int begin = echo.position + 2;
        const int end = next.at(e) >= 0 ? echoes.at(next.at(e)).position : response.size();
        // A DID found whose data are cut short has an empty value, not a null one.
        values[echo.entry] = echo.cutShort ? QByteArray("") : response.mid(begin, end - begin);
    }
    return values;
}

} // namespace

QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries,
                              const QHash<quint16, int> &lengths)
{
    for (DidEntry &entry : entries) {
        entry.value.clear();
        entry.note.clear();
    }
    if (response.size() < FirstEchoPosition + 2 || response.at(0) != PositiveReadDidResponse)
        return entries;

    QHash<quint16, QVector<int>> entriesOfDid;
    for (int i = 0; i < entries.size(); ++i)
        entriesOfDid[entries.at(i).did].append(i);
    qint64 echoCount = 0;
    for (int p = FirstEchoPosition; p + 2 <= response.size(); ++p)
        echoCount += entriesOfDid.value(didAt(response, p)).size();
    if (echoCount > MaxEchoes) {
        for (DidEntry &entry : entries)
            entry.note = noteText("Not read: the answer holds too many places where a DID of the list could begin");
        return entries;
    }

    // Echoes by entry, last entry first: every echo that may follow one of
    // entry i belongs to a later entry and is known before entry i's.
    QVector<Echo> echoes;
    echoes.reserve(int(echoCount));
    for (int p = FirstEchoPosition; p + 2 <= response.size(); ++p) {
        for (int entry : entriesOfDid.value(didAt(response, p)))
            echoes.append({p, entry, false});
    }
    std::stable_sort(echoes.begin(), echoes.end(),
                     [](const Echo &a, const Echo &b) { return a.entry > b.entry; });

    const Order earliest(echoes, true);
    const Order latest(echoes, false);
    FromPosition earliestFrom(response.size(), earliest);
    FromPosition latestFrom(response.size(), latest);
    QVector<Best> earliestAt(response.size() + 1);
    QVector<Best> latestAt(response.size() + 1);
    QVector<int> length(echoes.size());
    QVector<int> nextEarliest(echoes.size(), -1);
    QVector<int> nextLatest(echoes.size(), -1);

    int e = 0;
    while (e < echoes.size()) {
        const int entry = echoes.at(e).entry;
        const int firstOfEntry = e;
        for (; e < echoes.size() && echoes.at(e).entry == entry; ++e) {
            const int begin = echoes.at(e).position + 2;
            const int room = response.size() - begin;
            const int known = qMax(0, lengths.value(entries.at(entry).did));
            const int least = qMax(known, 1);
            Best onEarliest;
            Best onLatest;
            if (least > room) {
                echoes[e].cutShort = true;
            } else if (known > 0 && known < room && earliestAt.at(begin + known).length > 0) {
                onEarliest = earliestAt.at(begin + known);
                onLatest = latestAt.at(begin + known);
            } else if (known == 0 || known < room) {
                onEarliest = earliestFrom.query(begin + least);
                onLatest = latestFrom.query(begin + least);
            }
            // Else the known length ends with the answer.
            length[e] = 1 + onEarliest.length;
            nextEarliest[e] = onEarliest.echo;
            nextLatest[e] = onLatest.echo;
        }
        // Only now: an entry's echoes never follow one another.
        for (int k = firstOfEntry; k < e; ++k) {
            const Best best{length.at(k), k};
            const int position = echoes.at(k).position;
            earliestFrom.insert(position, best);
            latestFrom.insert(position, best);
            earliestAt[position] = earliest.pick(earliestAt.at(position), best);
            latestAt[position] = latest.pick(latestAt.at(position), best);
        }
    }

    // The answer begins with the first DID it holds.
    const Best first = earliestAt.at(FirstEchoPosition);
    if (first.length == 0)
        return entries;
    const QVector<QByteArray> chosen =
        valuesOf(response, echoes, nextEarliest, first.echo, entries.size());
    const QVector<QByteArray> other =
        valuesOf(response, echoes, nextLatest, latestAt.at(FirstEchoPosition).echo, entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        entries[i].value = hexValue(chosen.at(i));
        if (chosen.at(i).isNull() == other.at(i).isNull() && chosen.at(i) == other.at(i))
            continue;
        const QString reading = other.at(i).isNull()
            ? noteText("without this DID")
            : (other.at(i).isEmpty() ? noteText("an empty value") : hexByteString(other.at(i)));
        entries[i].note = noteText("Split uncertain without a known length: the answer also reads as %1")
                              .arg(reading);
    }
    return entries;
}
