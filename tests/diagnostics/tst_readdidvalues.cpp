#include "testregistry.h"

#include <device/hextext.h>
#include <diagnostics/readdidvalues.h>

#include <QRandomGenerator>
#include <QtTest>

#include <optional>

// DID, length of its data.
using KnownLengths = QList<QPair<int, int>>;

namespace {

using Value = std::optional<QByteArray>; // none: the reading finds no such DID

// One way to read an answer: a value (or none) for each entry of the list.
struct Reading
{
    QVector<Value> values;
    int found = 0;
};

quint16 didAt(const QByteArray &bytes, int position)
{
    return quint16((quint8(bytes.at(position)) << 8) | quint8(bytes.at(position + 1)));
}

// Every reading of a read-DID answer, one by one: from the byte after 0x62,
// DIDs of the list in list order (some left out), each followed by its data.
// Data of a known length end where it says when a later DID of the list
// stands there or the answer ends there; they are cut short (an empty value,
// the reading ends) when the answer is shorter and no later DID of the list
// follows; otherwise the length is doubted and they run on as data of an
// unknown length: at least one byte, up to any place where a later DID of
// the list stands, or to the end.
class BruteForceReader
{
public:
    BruteForceReader(const QByteArray &answer, const QList<quint16> &dids, const QHash<quint16, int> &lengths)
        : m_answer(answer)
        , m_dids(dids)
        , m_lengths(lengths)
    {
    }

    // The readings that find the most DIDs.
    QList<Reading> best()
    {
        m_readings.clear();
        m_current.values = QVector<Value>(m_dids.size());
        m_current.found = 0;
        if (m_answer.size() >= 3 && quint8(m_answer.at(0)) == 0x62)
            readFrom(1, 0);
        int most = 0;
        for (const Reading &reading : qAsConst(m_readings))
            most = qMax(most, reading.found);
        QList<Reading> best;
        for (const Reading &reading : qAsConst(m_readings)) {
            if (reading.found == most && most > 0)
                best.append(reading);
        }
        return best;
    }

private:
    bool laterDidAt(int position, int entry) const
    {
        if (position + 2 > m_answer.size())
            return false;
        for (int k = entry + 1; k < m_dids.size(); ++k) {
            if (m_dids.at(k) == didAt(m_answer, position))
                return true;
        }
        return false;
    }

    void readFrom(int position, int firstEntry)
    {
        if (position + 2 > m_answer.size())
            return;
        for (int entry = firstEntry; entry < m_dids.size(); ++entry) {
            if (m_dids.at(entry) != didAt(m_answer, position))
                continue;
            ++m_current.found;
            readData(entry, position + 2);
            m_current.values[entry].reset();
            --m_current.found;
        }
    }

    void readData(int entry, int begin)
    {
        const int room = m_answer.size() - begin;
        const int known = qMax(0, m_lengths.value(m_dids.at(entry)));
        if (known > 0 && known < room && laterDidAt(begin + known, entry)) {
            goOn(entry, begin, begin + known);
            return;
        }
        if (known > 0 && known == room) {
            end(entry, m_answer.mid(begin));
            return;
        }
        QList<int> laterDids;
        for (int next = begin + 1; next < m_answer.size(); ++next) {
            if (laterDidAt(next, entry))
                laterDids.append(next);
        }
        if (room == 0 || (known > room && laterDids.isEmpty())) {
            end(entry, QByteArray(""));
            return;
        }
        end(entry, m_answer.mid(begin));
        for (int next : qAsConst(laterDids))
            goOn(entry, begin, next);
    }

    void goOn(int entry, int begin, int next)
    {
        m_current.values[entry] = m_answer.mid(begin, next - begin);
        readFrom(next, entry + 1);
    }

    void end(int entry, const QByteArray &value)
    {
        m_current.values[entry] = value;
        m_readings.append(m_current);
    }

    const QByteArray &m_answer;
    const QList<quint16> &m_dids;
    const QHash<quint16, int> &m_lengths;
    QList<Reading> m_readings;
    Reading m_current;
};

QString shown(const Value &value)
{
    return value ? QString::fromLatin1(value->toHex().toUpper()) : QString();
}

QString otherReading(const Value &value)
{
    if (!value)
        return QStringLiteral("without this DID");
    return value->isEmpty() ? QStringLiteral("an empty value") : hexByteString(*value);
}

const QString NotePrefix = QStringLiteral("Split uncertain without a known length: the answer also reads as ");

// The note of a value shorter than its described length, up to the reading
// by the description (whose place in the answer the values do not tell).
QString describedLengthNoteHead(int described, int size)
{
    return QStringLiteral("Split uncertain: the description gives this DID %1 byte(s), the answer %2 before its "
                          "next DID; by the description it also reads as ")
        .arg(described)
        .arg(size);
}

// What readDidValues gave against every reading that finds the most DIDs:
// empty when it keeps its contract, else what it broke.
QString breach(const QByteArray &answer, const QList<quint16> &dids, const QHash<quint16, int> &lengths,
               const QList<DidEntry> &entries)
{
    const QList<Reading> best = BruteForceReader(answer, dids, lengths).best();
    if (best.isEmpty()) {
        for (const DidEntry &entry : entries) {
            if (!entry.value.isEmpty() || !entry.note.isEmpty())
                return QStringLiteral("a value or note where no reading finds a DID");
        }
        return QString();
    }
    // The readings the values shown may come from.
    QList<Reading> chosen;
    for (const Reading &reading : best) {
        bool same = true;
        for (int i = 0; i < entries.size() && same; ++i)
            same = shown(reading.values.at(i)) == entries.at(i).value;
        if (same)
            chosen.append(reading);
    }
    if (chosen.isEmpty())
        return QStringLiteral("the values shown are no reading that finds the most DIDs");
    for (int i = 0; i < entries.size(); ++i) {
        // The other readings of entry i, as a note names them.
        QStringList others;
        for (const Reading &reading : best) {
            for (const Reading &shownReading : qAsConst(chosen)) {
                if (reading.values.at(i) != shownReading.values.at(i))
                    others << NotePrefix + otherReading(reading.values.at(i));
            }
        }
        // A value shorter than its described length ends its note with
        // the described length's line.
        QString note = entries.at(i).note;
        const int described = lengths.value(dids.at(i));
        const int size = entries.at(i).value.size() / 2;
        if (size > 0 && size < described) {
            const int line = note.lastIndexOf(QLatin1Char('\n')) + 1;
            if (!note.midRef(line).startsWith(describedLengthNoteHead(described, size)))
                return QStringLiteral("entry %1: note \"%2\" does not tell the described length").arg(i).arg(note);
            note.truncate(qMax(0, line - 1));
        }
        if (others.isEmpty() != note.isEmpty())
            return QStringLiteral("entry %1: note \"%2\", %3 other reading(s)").arg(i).arg(note).arg(others.size());
        if (!note.isEmpty() && !others.contains(note))
            return QStringLiteral("entry %1: note \"%2\" names no other reading").arg(i).arg(note);
    }
    return QString();
}

QList<DidEntry> didList(const QList<quint16> &dids)
{
    QList<DidEntry> entries;
    for (quint16 did : dids)
        entries.append({did, QString()});
    return entries;
}

} // namespace

// How a read-DID answer is split into the values of the DIDs asked, where
// the bytes fit more than one split.
class ReadDidValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryAnotherSplitChangesIsNoted_data();
    void everyEntryAnotherSplitChangesIsNoted();
    void aDescribedLengthTheAnswerDoesNotHoldIsDoubted_data();
    void aDescribedLengthTheAnswerDoesNotHoldIsDoubted();
    void randomAnswersKeepTheContract_data();
    void randomAnswersKeepTheContract();
};

void ReadDidValuesTest::everyEntryAnotherSplitChangesIsNoted_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<quint16>>("dids");
    QTest::addColumn<KnownLengths>("lengths");
    QTest::addColumn<QStringList>("values");
    // Per DID: empty where the value is certain, else the other reading its
    // note names.
    QTest::addColumn<QStringList>("otherReadings");

    QTest::newRow("three splits, the middle one finds another DID")
        << QByteArray::fromHex("62F186030101020101") << QList<quint16>{0xF186, 0x0102, 0x0101} << KnownLengths()
        << QStringList{"03", "", "020101"} << QStringList{"03 01 01 02", "01 01", "an empty value"};
    QTest::newRow("one DID asked three times: any copy may hold it")
        << QByteArray::fromHex("620102AA0202BB") << QList<quint16>{0x0102, 0x0202, 0x0202, 0x0202} << KnownLengths()
        << QStringList{"AA", "BB", "", ""} << QStringList{"", "without this DID", "BB", "BB"};
    QTest::newRow("three splits, one entry alike in all")
        << QByteArray::fromHex("620101AA0102BB0102CC0102DD0103EE")
        << QList<quint16>{0x0101, 0x0102, 0x0103} << KnownLengths()
        << QStringList{"AA", "BB0102CC0102DD", "EE"} << QStringList{"AA 01 02 BB 01 02 CC", "DD", ""};
    QTest::newRow("known length: equal bytes in another place are no other reading")
        << QByteArray::fromHex("620101AA0102BBBB0103CC0102BBBB0103DD")
        << QList<quint16>{0x0101, 0x0102, 0x0103} << KnownLengths{{0x0102, 2}}
        << QStringList{"AA", "BBBB", "CC0102BBBB0103DD"} << QStringList{"AA 01 02 BB BB 01 03 CC", "", "DD"};
}

void ReadDidValuesTest::everyEntryAnotherSplitChangesIsNoted()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<quint16>, dids);
    QFETCH(KnownLengths, lengths);
    QFETCH(QStringList, values);
    QFETCH(QStringList, otherReadings);
    QHash<quint16, int> known;
    for (const QPair<int, int> &length : lengths)
        known.insert(quint16(length.first), length.second);

    const QList<DidEntry> entries = readDidValues(answer, didList(dids), known);
    QCOMPARE(entries.size(), dids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).value, values.at(i));
        QCOMPARE(entries.at(i).note, otherReadings.at(i).isEmpty() ? QString() : NotePrefix + otherReadings.at(i));
    }
    const QString broken = breach(answer, dids, known, entries);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void ReadDidValuesTest::aDescribedLengthTheAnswerDoesNotHoldIsDoubted_data()
{
    QTest::addColumn<QList<quint16>>("dids");
    QTest::addColumn<KnownLengths>("lengths");
    QTest::addColumn<QStringList>("values");
    // Per DID: empty where the value is certain, else how the described
    // length reads it, as its note names it.
    QTest::addColumn<QStringList>("byDescription");

    // An ECU answering F18C with 10 bytes, F186 with 1, 0100 with 2, F187
    // with 6.
    const QList<quint16> dids{0xF18C, 0xF186, 0x0100, 0xF187};
    const QStringList values{"534E3132333435363738", "03", "1234", "414243313233"};
    const QStringList certain{"", "", "", ""};

    QTest::newRow("described as long as the answer's") << dids << KnownLengths{{0xF18C, 10}} << values << certain;
    QTest::newRow("described shorter than the answer's: runs on to the next DID")
        << dids << KnownLengths{{0xF18C, 4}} << values << certain;
    QTest::newRow("described longer than the answer's")
        << dids << KnownLengths{{0xF18C, 16}} << values
        << QStringList{"53 4E 31 32 33 34 35 36 37 38 F1 86 03 01 00 12", "", "", ""};
    QTest::newRow("described longer than the rest of the answer")
        << dids << KnownLengths{{0xF18C, 30}} << values
        << QStringList{"data the answer cuts short", "", "", ""};
    QTest::newRow("every DID described, the first longer than the answer's")
        << dids << KnownLengths{{0xF18C, 16}, {0xF186, 1}, {0x0100, 2}, {0xF187, 6}} << values
        << QStringList{"53 4E 31 32 33 34 35 36 37 38 F1 86 03 01 00 12", "", "", ""};
    QTest::newRow("a middle DID described longer than the answer's")
        << dids << KnownLengths{{0xF186, 3}} << values << QStringList{"", "03 01 00", "", ""};
    QTest::newRow("described longer, a DID of the list left out by the ECU")
        << QList<quint16>{0xF18C, 0xF190, 0xF186, 0x0100, 0xF187} << KnownLengths{{0xF18C, 16}}
        << QStringList{values.at(0), "", values.at(1), values.at(2), values.at(3)}
        << QStringList{"53 4E 31 32 33 34 35 36 37 38 F1 86 03 01 00 12", "", "", "", ""};
    QTest::newRow("the answer ends inside the last DID's described length: cut short")
        << dids << KnownLengths{{0xF187, 10}} << QStringList{values.at(0), values.at(1), values.at(2), ""}
        << certain;
}

// A CDD's length of a DID's data that the answer contradicts: the answer's
// own DIDs split it, and a value shorter than its description says so.
void ReadDidValuesTest::aDescribedLengthTheAnswerDoesNotHoldIsDoubted()
{
    QFETCH(QList<quint16>, dids);
    QFETCH(KnownLengths, lengths);
    QFETCH(QStringList, values);
    QFETCH(QStringList, byDescription);
    const QByteArray answer =
        QByteArray::fromHex("62F18C534E3132333435363738F1860301001234F187414243313233");
    QHash<quint16, int> known;
    for (const QPair<int, int> &length : lengths)
        known.insert(quint16(length.first), length.second);

    const QList<DidEntry> entries = readDidValues(answer, didList(dids), known);
    QCOMPARE(entries.size(), dids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).value, values.at(i));
        const QString note = byDescription.at(i).isEmpty()
            ? QString()
            : describedLengthNoteHead(known.value(dids.at(i)), values.at(i).size() / 2) + byDescription.at(i);
        QCOMPARE(entries.at(i).note, note);
    }
    const QString broken = breach(answer, dids, known, entries);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void ReadDidValuesTest::randomAnswersKeepTheContract_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("answers");
    // Bytes of an answer after 0x62, at most.
    QTest::addColumn<int>("longest");
    QTest::addColumn<bool>("withLengths");

    QTest::newRow("short answers, unknown lengths") << 1u << 10000 << 12 << false;
    QTest::newRow("short answers, some lengths known") << 2u << 10000 << 12 << true;
    QTest::newRow("longer answers, some lengths known") << 3u << 1000 << 28 << true;
}

// Random answers over a few DIDs of few bytes, so that the bytes fit many
// splits, against a reader that tries every split: the values shown are one
// of the splits that find the most DIDs, and an entry carries the note
// exactly when another of them gives it another value or none.
void ReadDidValuesTest::randomAnswersKeepTheContract()
{
    QFETCH(quint32, seed);
    QFETCH(int, answers);
    QFETCH(int, longest);
    QFETCH(bool, withLengths);

    QRandomGenerator random(seed);
    const QList<quint16> didPool{0x0101, 0x0102, 0x0201, 0x0202, 0x0103};
    const char alphabet[] = {0x01, 0x02, 0x03};
    int misses = 0;
    QString firstMiss;
    for (int n = 0; n < answers; ++n) {
        QList<quint16> dids;
        for (int count = 1 + int(random.bounded(4)); dids.size() < count;)
            dids.append(didPool.at(int(random.bounded(didPool.size()))));
        QHash<quint16, int> lengths;
        if (withLengths) {
            for (quint16 did : qAsConst(dids)) {
                if (random.bounded(2))
                    lengths.insert(did, 1 + int(random.bounded(3)));
            }
        }
        QByteArray answer(1, char(0x62));
        for (int size = 2 + int(random.bounded(longest - 1)); answer.size() <= size;)
            answer.append(alphabet[random.bounded(3)]);

        const QString broken = breach(answer, dids, lengths, readDidValues(answer, didList(dids), lengths));
        if (broken.isEmpty())
            continue;
        if (++misses == 1) {
            QStringList list;
            for (quint16 did : qAsConst(dids))
                list << hexNumberString(did) + (lengths.contains(did) ? QStringLiteral("/%1").arg(lengths.value(did))
                                                                      : QString());
            firstMiss = QStringLiteral("%1 against %2: %3")
                            .arg(hexByteString(answer), list.join(QLatin1Char(' ')), broken);
        }
    }
    QVERIFY2(misses == 0, qPrintable(QStringLiteral("%1 of %2 answers miss, the first: %3")
                                         .arg(misses)
                                         .arg(answers)
                                         .arg(firstMiss)));
}

CORVANE_TEST_CLASS(ReadDidValuesTest);

#include "tst_readdidvalues.moc"
