#include "readdidvalues.h"

#include <device/hextext.h>

#include <QCoreApplication>
#include <QVector>

#include <algorithm>
#include <vector>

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

// How a reading goes on after an echo's DID and its data.
enum class After {
    Nothing,  // the data run to the end of the answer, or are cut short
    Exactly,  // the next DID stands where the known length ends
    FromOn    // the next DID stands anywhere from a position on
};

// A place where the bytes of the DID of one entry stand.
struct Echo
{
    int position = 0;
    int entry = 0;
    // The answer ends before the data it must hold: the reading ends here.
    bool cutShort = false;
    After after = After::Nothing;
    int nextFrom = 0; // where the next DID may stand (Exactly, FromOn)
};

// The best way on from an echo: how many echoes the longest reading from
// there finds (0: none), and the echo it goes on with.
struct Best
{
    int length = 0;
    int echo = -1;
};

// Among the ways on that find as many DIDs: the earliest next echo, the
// latest, or the one of the last entry. The chosen reading takes the
// earliest; the others bound what all readings as good could give.
enum class Tie { Earliest, Latest, LastEntry };
const int TieCount = 3;

class Order
{
public:
    Order(const QVector<Echo> &echoes, Tie tie)
        : m_echoes(echoes)
        , m_tie(tie)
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
        switch (m_tie) {
        case Tie::Earliest:
            return x.position != y.position ? x.position < y.position : x.entry < y.entry;
        case Tie::Latest:
            return x.position != y.position ? x.position > y.position : x.entry > y.entry;
        case Tie::LastEntry:
            return x.entry != y.entry ? x.entry > y.entry : x.position < y.position;
        }
        return false;
    }
    Best pick(const Best &a, const Best &b) const { return better(b, a) ? b : a; }

private:
    const QVector<Echo> &m_echoes;
    Tie m_tie;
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

// The largest count inserted at or before a position.
class UpToPosition
{
public:
    explicit UpToPosition(int size)
        : m_tree(size + 2)
    {
    }

    void insert(int position, int count)
    {
        for (int i = position + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] = qMax(m_tree.at(i), count);
    }
    int query(int position) const
    {
        int best = 0;
        for (int i = qMin(position + 1, m_tree.size() - 1); i > 0; i -= i & -i)
            best = qMax(best, m_tree.at(i));
        return best;
    }

private:
    QVector<int> m_tree;
};

// Where an entry's value stands in the answer; not found: no DID.
struct Span
{
    int begin = -1;
    int end = -1;
    bool found() const { return begin >= 0; }
    int size() const { return end - begin; }
};

Span spanOf(const QByteArray &response, const QVector<Echo> &echoes, int echo, int next)
{
    const Echo &e = echoes.at(echo);
    const int begin = e.position + 2;
    // A DID found whose data are cut short has an empty value, not none.
    if (e.cutShort)
        return {begin, begin};
    return {begin, next >= 0 ? echoes.at(next).position : int(response.size())};
}

// The spans one reading gives, by entry.
QVector<Span> spansOf(const QByteArray &response, const QVector<Echo> &echoes, const QVector<int> &next,
                      int first, int entryCount)
{
    QVector<Span> spans(entryCount);
    for (int e = first; e >= 0; e = next.at(e))
        spans[echoes.at(e).entry] = spanOf(response, echoes, e, next.at(e));
    return spans;
}

// Whether the bytes from a place on equal one value of the answer. A
// Z-function over the value followed by the answer tells it for every
// place at once: many places of one entry cost the answer's length, not
// their product.
class SameBytes
{
public:
    SameBytes(const QByteArray &response, const Span &value)
        : m_response(&response)
        , m_value(value)
    {
    }

    bool at(int begin)
    {
        if (begin == m_value.begin || m_value.size() == 0)
            return true;
        if (m_prefix.isEmpty())
            build();
        return m_prefix.at(m_value.size() + 1 + begin) >= m_value.size();
    }

private:
    void build()
    {
        const int length = m_value.size();
        QVector<int> text;
        text.reserve(length + 1 + m_response->size());
        for (int i = m_value.begin; i < m_value.end; ++i)
            text.append(quint8(m_response->at(i)));
        text.append(-1);
        for (char byte : *m_response)
            text.append(quint8(byte));
        m_prefix = QVector<int>(text.size(), 0);
        for (int i = 1, left = 0, right = 0; i < text.size(); ++i) {
            int z = i < right ? qMin(right - i, m_prefix.at(i - left)) : 0;
            while (i + z < text.size() && text.at(z) == text.at(i + z))
                ++z;
            m_prefix[i] = z;
            if (i + z > right) {
                left = i;
                right = i + z;
            }
        }
    }

    const QByteArray *m_response;
    Span m_value;
    QVector<int> m_prefix;
};

bool differs(const Span &a, const Span &b, SameBytes &sameAsB)
{
    if (a.found() != b.found())
        return true;
    if (!a.found())
        return false;
    return a.size() != b.size() || !sameAsB.at(a.begin);
}

// A value shorter than its described length: the answer's next DID, or its
// end, stands where the description still has data.
QString describedLengthNote(const QByteArray &response, const Span &value, int described)
{
    const QString reading = described <= response.size() - value.begin
        ? hexByteString(response.mid(value.begin, described))
        : noteText("data the answer cuts short");
    const QString text = value.end < response.size()
        ? noteText("Split uncertain: the description gives this DID %1 byte(s), the answer %2 before its "
                   "next DID; by the description it also reads as %3")
        : noteText("Split uncertain: the description gives this DID %1 byte(s), the answer ends after %2; "
                   "by the description it also reads as %3");
    return text.arg(described).arg(value.size()).arg(reading);
}

QString otherReadingNote(const QByteArray &response, const Span &other)
{
    const QString reading = !other.found()
        ? noteText("without this DID")
        : (other.size() == 0 ? noteText("an empty value")
                             : hexByteString(response.mid(other.begin, other.size())));
    return noteText("Split uncertain without a known length: the answer also reads as %1").arg(reading);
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

    // From the back: the longest reading from each echo on, and its next
    // echo by each tie.
    const Order orders[TieCount] = {{echoes, Tie::Earliest}, {echoes, Tie::Latest}, {echoes, Tie::LastEntry}};
    std::vector<FromPosition> from;
    from.reserve(TieCount);
    QVector<QVector<Best>> at;
    QVector<QVector<int>> next;
    for (const Order &order : orders) {
        from.emplace_back(response.size(), order);
        at.append(QVector<Best>(response.size() + 1));
        next.append(QVector<int>(echoes.size(), -1));
    }
    QVector<int> length(echoes.size());

    int e = 0;
    while (e < echoes.size()) {
        const int entry = echoes.at(e).entry;
        const int firstOfEntry = e;
        for (; e < echoes.size() && echoes.at(e).entry == entry; ++e) {
            Echo &echo = echoes[e];
            const int begin = echo.position + 2;
            const int room = response.size() - begin;
            const int known = qMax(0, lengths.value(entries.at(entry).did));
            // The most DIDs a reading finds after this one's data, by the
            // known length and by the answer's own DIDs.
            const int byLength = known > 0 && known < room ? at.at(0).at(begin + known).length : 0;
            const int byDids = room > 1 ? from.at(0).query(begin + 1).length : 0;
            const bool lengthHolds =
                known > 0 && byLength >= byDids && (known == room || (known < room && byLength > 0));
            if (lengthHolds && known < room) {
                echo.after = After::Exactly;
                echo.nextFrom = begin + known;
            } else if (lengthHolds) {
                // The known length ends with the answer.
            } else if (room > 0) {
                // No known length, or one the answer does not hold: the
                // answer's own DIDs split it, and the bytes up to the next
                // DID (or the end) are this one's. A length that would run
                // over a later DID found, or past the answer, is told
                // below, never trusted.
                echo.after = After::FromOn;
                echo.nextFrom = begin + 1;
            } else {
                echo.cutShort = true;
            }
            for (int t = 0; t < TieCount; ++t) {
                Best on;
                if (echo.after == After::Exactly)
                    on = at.at(t).at(echo.nextFrom);
                else if (echo.after == After::FromOn)
                    on = from.at(t).query(echo.nextFrom);
                next[t][e] = on.echo;
                if (t == 0)
                    length[e] = 1 + on.length;
            }
        }
        // Only now: an entry's echoes never follow one another.
        for (int k = firstOfEntry; k < e; ++k) {
            const Best best{length.at(k), k};
            const int position = echoes.at(k).position;
            for (int t = 0; t < TieCount; ++t) {
                from[t].insert(position, best);
                at[t][position] = orders[t].pick(at.at(t).at(position), best);
            }
        }
    }

    // The answer begins with the first DID it holds.
    const Best first = at.at(int(Tie::Earliest)).at(FirstEchoPosition);
    const int most = first.length;
    if (most == 0)
        return entries;

    // From the front: the longest reading up to each echo. An echo lies on
    // a reading that finds the most DIDs when both halves add up to it.
    QVector<int> upTo(echoes.size(), 0);
    UpToPosition fromOnReach(response.size());
    QVector<int> exactlyReach(response.size() + 1, 0);
    for (int end = echoes.size(); end > 0;) {
        const int entry = echoes.at(end - 1).entry;
        int k = end;
        for (; k > 0 && echoes.at(k - 1).entry == entry; --k) {
            const int position = echoes.at(k - 1).position;
            const int before = qMax(fromOnReach.query(position), exactlyReach.at(position));
            upTo[k - 1] = before > 0 ? before + 1 : (position == FirstEchoPosition ? 1 : 0);
        }
        for (int i = k; i < end; ++i) {
            const Echo &echo = echoes.at(i);
            if (upTo.at(i) == 0)
                continue;
            if (echo.after == After::FromOn)
                fromOnReach.insert(echo.nextFrom, upTo.at(i));
            else if (echo.after == After::Exactly)
                exactlyReach[echo.nextFrom] = qMax(exactlyReach.at(echo.nextFrom), upTo.at(i));
        }
        end = k;
    }
    auto onBest = [&](int k) { return upTo.at(k) > 0 && upTo.at(k) + length.at(k) - 1 == most; };

    // Entries some reading as good passes over: between an echo and the
    // last entry it may go on with, before the last entry it may begin
    // with, after one it may end with.
    QVector<int> passedOver(entries.size() + 1, 0);
    auto passOver = [&passedOver](int fromEntry, int toEntry) {
        if (fromEntry < toEntry) {
            ++passedOver[fromEntry];
            --passedOver[toEntry];
        }
    };
    passOver(0, echoes.at(at.at(int(Tie::LastEntry)).at(FirstEchoPosition).echo).entry);
    for (int k = 0; k < echoes.size(); ++k) {
        if (!onBest(k))
            continue;
        const int lastNext = next.at(int(Tie::LastEntry)).at(k);
        passOver(echoes.at(k).entry + 1, lastNext >= 0 ? echoes.at(lastNext).entry : entries.size());
    }
    for (int i = 1; i < entries.size(); ++i)
        passedOver[i] += passedOver.at(i - 1);

    const QVector<Span> chosen =
        spansOf(response, echoes, next.at(int(Tie::Earliest)), first.echo, entries.size());
    const QVector<Span> latest = spansOf(response, echoes, next.at(int(Tie::Latest)),
                                         at.at(int(Tie::Latest)).at(FirstEchoPosition).echo, entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        if (chosen.at(i).found())
            entries[i].value = hexValue(response.mid(chosen.at(i).begin, chosen.at(i).size()));
    }
    // Every entry that another reading as good changes gets a note naming
    // one such reading: the latest reading where it differs, else the
    // first found.
    QVector<bool> told(entries.size(), false);
    std::vector<SameBytes> sameAsChosen;
    sameAsChosen.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        sameAsChosen.emplace_back(response, chosen.at(i));
    auto tell = [&](int i, const Span &other) {
        if (told.at(i) || !differs(other, chosen.at(i), sameAsChosen[size_t(i)]))
            return;
        entries[i].note = otherReadingNote(response, other);
        told[i] = true;
    };
    for (int i = 0; i < entries.size(); ++i)
        tell(i, latest.at(i));
    for (int k = 0; k < echoes.size(); ++k) {
        const int i = echoes.at(k).entry;
        if (told.at(i) || !onBest(k))
            continue;
        tell(i, spanOf(response, echoes, k, next.at(int(Tie::Earliest)).at(k)));
        tell(i, spanOf(response, echoes, k, next.at(int(Tie::Latest)).at(k)));
    }
    for (int i = 0; i < entries.size(); ++i) {
        if (passedOver.at(i) > 0)
            tell(i, Span());
    }
    for (int i = 0; i < entries.size(); ++i) {
        const int described = lengths.value(entries.at(i).did);
        const Span &value = chosen.at(i);
        if (!value.found() || value.size() >= described)
            continue;
        QString &note = entries[i].note;
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + describedLengthNote(response, value, described);
    }
    return entries;
}
