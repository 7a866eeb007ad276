/*
 * Works out independently how a read-DID answer may be split and holds a given result against
 * that. breach() hands the answer, the DID list and the known lengths to BruteForceReader, whose
 * best() recurses from byte 1: startingAt() matches an identifier, dataOf() decides where its data
 * may end, and goingOn() joins that piece to the readings of the rest. The first of the readings
 * with the most DIDs must supply the entries' values, the others must account for their notes.
 * Entries are matched by index, so they have to stand in the order of the DID list.
 */
#pragma once

// A reader that tries every reading of a read-DID answer one by one, and
// the check of readDidValues' result against it (see readdidvalues.h for
// the contract). Slow on purpose: it shares nothing with the splitter but
// the contract. Used by the suite and by the libFuzzer target.

#include <device/hextext.h>
#include <diagnostics/readdidvalues.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <optional>

namespace ReadDidContract {

using Value = std::optional<QByteArray>; // none: the reading finds no such DID

// Where a DID of one entry stands and where its data end.
struct Piece
{
    // An index into the DID list, not the DID itself, since the same DID may be listed twice.
    int entry = 0;
    int begin = 0; // its data; its identifier stands two bytes before
    // One past the last data byte: the place of the next identifier or the size of the answer.
    // Equal to begin when the DID has no data.
    int end = 0;
};
using Pieces = QVector<Piece>;

// One way to read an answer: a value (or none) for each entry of the list.
struct Reading
{
    // In the order of the answer; the entry numbers rise too, because goingOn() continues only
    // with entries after its own.
    Pieces pieces;
    QVector<Value> values;
};

// High byte first: F1 90 gives 0xF190. The quint8 casts keep bytes from 0x80 up from being
// sign-extended. The caller makes sure that position + 1 is still inside the answer.
inline quint16 didAt(const QByteArray &bytes, int position)
{
    return quint16((quint8(bytes.at(position)) << 8) | quint8(bytes.at(position + 1)));
}

class BruteForceReader
{
public:
    BruteForceReader(const QByteArray &answer, const QList<quint16> &dids, const QHash<quint16, int> &lengths)
        : m_answer(answer)
        , m_dids(dids)
        , m_lengths(lengths)
    {
    }

    // The readings that find the most DIDs, the earliest first.
    QList<Reading> best()
    {
        QList<Reading> best;
        // Below three bytes there is no room for 0x62 and one identifier. The empty list tells
        // breach() that no entry may have a value.
        if (m_answer.size() < 3 || quint8(m_answer.at(0)) != 0x62)
            return best;
        const QList<Pieces> all = startingAt(1, 0);
        const int most = mostOf(all);
        for (const Pieces &pieces : all) {
            if (pieces.size() != most || most == 0)
                continue;
            Reading reading;
            reading.pieces = pieces;
            // Entries without a piece stay none; a piece without data gives an empty byte array,
            // which is a different thing.
            reading.values = QVector<Value>(m_dids.size());
            for (const Piece &piece : pieces)
                reading.values[piece.entry] = m_answer.mid(piece.begin, piece.end - piece.begin);
            best.append(reading);
        }
        // Orders by the first piece in which two readings differ: earlier data first, then the
        // lower entry. All have the same number of pieces here.
        std::stable_sort(best.begin(), best.end(), [](const Reading &a, const Reading &b) {
            for (int i = 0; i < a.pieces.size() && i < b.pieces.size(); ++i) {
                const Piece &x = a.pieces.at(i);
                const Piece &y = b.pieces.at(i);
                if (x.begin != y.begin)
                    return x.begin < y.begin;
                if (x.entry != y.entry)
                    return x.entry < y.entry;
            }
            return false;
        });
        return best;
    }

private:
    static int mostOf(const QList<Pieces> &readings)
    {
        int most = 0;
        for (const Pieces &pieces : readings)
            most = qMax(most, pieces.size());
        return most;
    }

    bool laterDidAt(int position, int entry) const
    {
        // Must come before didAt(), which reads two bytes without a check of its own.
        if (position + 2 > m_answer.size())
            return false;
        for (int k = entry + 1; k < m_dids.size(); ++k) {
            if (m_dids.at(k) == didAt(m_answer, position))
                return true;
        }
        return false;
    }

    // Every reading from a DID of entry firstEntry or later standing at a
    // position to its end.
    QList<Pieces> startingAt(int position, int firstEntry)
    {
        // firstEntry runs from 0 to the number of DIDs, hence the factor of one more: with 3 DIDs,
        // position 5 and entry 2 give 22, and no other pair does.
        const int key = position * (m_dids.size() + 1) + firstEntry;
        const auto known = m_memo.constFind(key);
        if (known != m_memo.constEnd())
            return *known;
        QList<Pieces> readings;
        if (position + 2 <= m_answer.size()) {
            for (int entry = firstEntry; entry < m_dids.size(); ++entry) {
                if (m_dids.at(entry) == didAt(m_answer, position))
                    readings += dataOf(entry, position + 2);
            }
        }
        // The recursion above ends because both position and entry only grow.
        m_memo.insert(key, readings);
        return readings;
    }

    // Puts one piece in front of each reading of what follows. A negative next means the data run
    // to the end: the piece then stands alone, and the loop finds nothing, as no identifier fits
    // at the end of the answer.
    QList<Pieces> goingOn(int entry, int begin, int end, int next)
    {
        QList<Pieces> readings;
        const Piece piece{entry, begin, end};
        if (next < 0)
            readings.append(Pieces{piece});
        for (const Pieces &rest : startingAt(next < 0 ? m_answer.size() : next, entry + 1)) {
            Pieces pieces{piece};
            pieces += rest;
            readings.append(pieces);
        }
        return readings;
    }

    QList<Pieces> dataOf(int entry, int begin)
    {
        const int size = m_answer.size();
        const int room = size - begin;
        // A missing or negative length counts as 0, which means unknown.
        const int known = qMax(0, m_lengths.value(m_dids.at(entry)));
        // Readings on from any later place after the identifier.
        QList<int> laterDids;
        int mostByDids = 0;
        // Starts one byte on, so a DID followed by another has at least one data byte.
        for (int next = begin + 1; next < size; ++next) {
            if (laterDidAt(next, entry)) {
                laterDids.append(next);
                mostByDids = qMax(mostByDids, mostOf(startingAt(next, entry + 1)));
            }
        }
        // A known length that fills the answer settles the reading only if no later DID is found
        // inside. Take 62 F1 90 01 F1 91 02 with F190 and F191 listed and F190 known as 4 bytes:
        // room is 4, but F191 stands at byte 4, so both the 4 bytes and the split after 1 byte are
        // tried.
        if (known > 0 && known == room && mostByDids == 0)
            return goingOn(entry, begin, size, -1);
        // A known length that ends at a later DID is the only reading unless another place would
        // find more DIDs; a tie goes to the length.
        if (known > 0 && known < room && laterDidAt(begin + known, entry)
            && mostOf(startingAt(begin + known, entry + 1)) >= mostByDids)
            return goingOn(entry, begin, begin + known, begin + known);
        if (room == 0)
            return goingOn(entry, begin, begin, -1);
        QList<Pieces> readings = goingOn(entry, begin, size, -1);
        for (int next : qAsConst(laterDids))
            readings += goingOn(entry, begin, next, next);
        return readings;
    }

    // References, so the caller's objects must outlive the reader, and the memo holds only while
    // they do not change.
    const QByteArray &m_answer;
    const QList<quint16> &m_dids;
    const QHash<quint16, int> &m_lengths;
    QHash<int, QList<Pieces>> m_memo;
};

// None and an empty value both come out as an empty string; only the notes tell them apart.
inline QString shown(const Value &value)
{
    return value ? QString::fromLatin1(value->toHex().toUpper()) : QString();
}

inline QString otherReading(const Value &value)
{
    if (!value)
        return QStringLiteral("without this DID");
    return value->isEmpty() ? QStringLiteral("an empty value") : hexByteString(*value);
}

inline QString otherReadingNote(const Value &value)
{
    return QStringLiteral("Split uncertain without a known length: the answer also reads as ") + otherReading(value);
}

// The note of a value found shorter than its described length.
inline QString describedLengthNote(const QByteArray &answer, const Piece &piece, int described)
{
    const int size = piece.end - piece.begin;
    // Added in 64 bits, so that a huge described length cannot overflow.
    const QString reading = qint64(piece.begin) + described <= answer.size()
        ? hexByteString(answer.mid(piece.begin, described))
        : QStringLiteral("data the answer cuts short");
    const QString where = piece.end < answer.size()
        ? QStringLiteral("the answer %1 before its next DID").arg(size)
        : QStringLiteral("the answer ends after %1").arg(size);
    return QStringLiteral("Split uncertain: the description gives this DID %1 byte(s), %2; by the description it "
                          "also reads as %3")
        .arg(described)
        .arg(where, reading);
}

// What readDidValues gave against every reading that finds the most DIDs:
// empty when it keeps its contract, else what it broke.
inline QString breach(const QByteArray &answer, const QList<quint16> &dids, const QHash<quint16, int> &lengths,
                      const QList<DidEntry> &entries)
{
    if (entries.size() != dids.size())
        return QStringLiteral("%1 entries for %2 DIDs").arg(entries.size()).arg(dids.size());
    const QList<Reading> best = BruteForceReader(answer, dids, lengths).best();
    if (best.isEmpty()) {
        for (const DidEntry &entry : entries) {
            if (!entry.value.isEmpty() || !entry.note.isEmpty())
                return QStringLiteral("a value or note where no reading finds a DID");
        }
        return QString();
    }
    const Reading &chosen = best.first();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).did != dids.at(i))
            return QStringLiteral("entry %1: another DID").arg(i);
        if (entries.at(i).value != shown(chosen.values.at(i)))
            return QStringLiteral("entry %1: value %2, the earliest reading of the most DIDs gives %3")
                .arg(i)
                .arg(entries.at(i).value, shown(chosen.values.at(i)));
    }
    for (int i = 0; i < entries.size(); ++i) {
        QStringList others;
        for (const Reading &reading : best) {
            if (reading.values.at(i) != chosen.values.at(i))
                others << otherReadingNote(reading.values.at(i));
        }
        QString note = entries.at(i).note;
        const int described = lengths.value(dids.at(i));
        // In the example at dataOf(), F190 gets 01, shorter than its 4 bytes, so its note must end
        // with the line offering all four. That line is cut off here, with the line break before
        // it, to leave the note on other readings.
        if (chosen.values.at(i) && chosen.values.at(i)->size() < described) {
            Piece piece;
            for (const Piece &p : chosen.pieces) {
                if (p.entry == i)
                    piece = p;
            }
            const QString line = describedLengthNote(answer, piece, described);
            if (!note.endsWith(line))
                return QStringLiteral("entry %1: note \"%2\" does not end with \"%3\"").arg(i).arg(note, line);
            note.chop(line.size());
            if (note.endsWith(QLatin1Char('\n')))
                note.chop(1);
            else if (!note.isEmpty())
                return QStringLiteral("entry %1: note \"%2\" runs into the described length's").arg(i).arg(note);
        }
        // A note is due exactly when another equally good reading gives this entry a different
        // value; naming one of them is enough.
        if (others.isEmpty() != note.isEmpty())
            return QStringLiteral("entry %1: note \"%2\", %3 other reading(s)").arg(i).arg(note).arg(others.size());
        if (!note.isEmpty() && !others.contains(note))
            return QStringLiteral("entry %1: note \"%2\" names no other reading").arg(i).arg(note);
    }
    return QString();
}

// Keeps order and duplicates, so that index i means the same DID in both lists.
inline QList<DidEntry> didList(const QList<quint16> &dids)
{
    QList<DidEntry> entries;
    for (quint16 did : dids)
        entries.append({did, QString()});
    return entries;
}

} // namespace ReadDidContract
