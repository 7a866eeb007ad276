#include "readdidcontract.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <diagnostics/readdidvalues.h>

#include <QRandomGenerator>
#include <QtTest>

// DID, length of its data.
using KnownLengths = QList<QPair<int, int>>;

using namespace ReadDidContract;

namespace {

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

QHash<quint16, int> lengthsOf(const KnownLengths &lengths)
{
    QHash<quint16, int> known;
    for (const QPair<int, int> &length : lengths)
        known.insert(quint16(length.first), length.second);
    return known;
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
    void aValueTheDescriptionOverrunsKeepsItsBytes_data();
    void aValueTheDescriptionOverrunsKeepsItsBytes();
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

namespace {

QString overrun(int described, int size, const QString &where)
{
    return QStringLiteral("Split uncertain: the description gives this DID %1 byte(s), the answer %2; by the "
                          "description it also reads as %3")
        .arg(described)
        .arg(where.arg(size))
        .arg(QStringLiteral("data the answer cuts short"));
}

QString overrunToTheEnd(int described, int size)
{
    return overrun(described, size, QStringLiteral("ends after %1"));
}

} // namespace

void ReadDidValuesTest::aValueTheDescriptionOverrunsKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<quint16>>("dids");
    QTest::addColumn<KnownLengths>("lengths");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("notes");

    // F18C with 10 bytes, F186 with 1, 0100 with 2, F187 with 6.
    const QByteArray answer = QByteArray::fromHex("62F18C534E3132333435363738F1860301001234F187414243313233");
    const QList<quint16> dids{0xF18C, 0xF186, 0x0100, 0xF187};
    const QStringList values{"534E3132333435363738", "03", "1234", "414243313233"};
    const QByteArray serial = QByteArray::fromHex("62F18C53494D30303030303031");

    QTest::newRow("the last DID described 1 byte longer, after others")
        << answer << dids << KnownLengths{{0xF187, 7}} << values
        << QStringList{"", "", "", overrunToTheEnd(7, 6)};
    QTest::newRow("the last DID described 6 bytes longer, after others")
        << answer << dids << KnownLengths{{0xF187, 12}} << values
        << QStringList{"", "", "", overrunToTheEnd(12, 6)};
    QTest::newRow("the last DID described longer than any answer, after others")
        << answer << dids << KnownLengths{{0xF187, 0x7FFFFFFF}} << values
        << QStringList{"", "", "", overrunToTheEnd(0x7FFFFFFF, 6)};
    QTest::newRow("every DID described, the last longer")
        << answer << dids << KnownLengths{{0xF18C, 10}, {0xF186, 1}, {0x0100, 2}, {0xF187, 10}} << values
        << QStringList{"", "", "", overrunToTheEnd(10, 6)};
    QTest::newRow("the answer ends inside the last DID's described length")
        << answer << dids << KnownLengths{{0xF187, 10}} << values
        << QStringList{"", "", "", overrunToTheEnd(10, 6)};
    QTest::newRow("a middle DID described longer than any answer")
        << answer << dids << KnownLengths{{0x0100, 0x7FFFFFFF}} << values
        << QStringList{"", "", overrun(0x7FFFFFFF, 2, QStringLiteral("%1 before its next DID")), ""};
    QTest::newRow("a middle DID described longer than the rest of the answer")
        << answer << dids << KnownLengths{{0x0100, 40}} << values
        << QStringList{"", "", overrun(40, 2, QStringLiteral("%1 before its next DID")), ""};
    QTest::newRow("the only DID described 1 byte longer")
        << serial << QList<quint16>{0xF18C} << KnownLengths{{0xF18C, 11}} << QStringList{"53494D30303030303031"}
        << QStringList{overrunToTheEnd(11, 10)};
    QTest::newRow("the only DID described 6 bytes longer")
        << serial << QList<quint16>{0xF18C} << KnownLengths{{0xF18C, 16}} << QStringList{"53494D30303030303031"}
        << QStringList{overrunToTheEnd(16, 10)};
    QTest::newRow("the only DID found of three, described longer")
        << serial << QList<quint16>{0xF186, 0x0100, 0xF18C} << KnownLengths{{0xF18C, 16}}
        << QStringList{"", "", "53494D30303030303031"} << QStringList{"", "", overrunToTheEnd(16, 10)};
    QTest::newRow("the answer ends right after the last DID's identifier")
        << QByteArray::fromHex("62F18C5351F186") << QList<quint16>{0xF18C, 0xF186} << KnownLengths{{0xF186, 1}}
        << QStringList{"5351", ""} << QStringList{"", overrunToTheEnd(1, 0)};
    // The description of F18C ends on 0100's identifier inside its data;
    // trusting it would lose F186, which the answer holds. Longer than
    // described, F18C reads as any value the next DID ends.
    QTest::newRow("a description ending on a later DID's identifier that loses a DID")
        << QByteArray::fromHex("62F18C534E313201005566F1860301001234")
        << QList<quint16>{0xF18C, 0xF186, 0x0100} << KnownLengths{{0xF18C, 4}}
        << QStringList{"534E313201005566", "03", "1234"} << QStringList{"", "", ""};
    // Both readings find every DID: the answer cannot tell the description
    // wrong, and data that happen to hold another DID's bytes stay data.
    QTest::newRow("a description ending on a later DID's identifier, as many DIDs either way")
        << QByteArray::fromHex("62F18C534E3132F1863738F1860301001234")
        << QList<quint16>{0xF18C, 0xF186, 0x0100} << KnownLengths{{0xF18C, 4}}
        << QStringList{"534E3132", "3738F18603", "1234"} << QStringList{"", "", ""};
}

// A value never vanishes: where the description runs past what the answer
// gives a DID, first, middle or last, the DID keeps the answer's bytes and
// says what the description would make of them.
void ReadDidValuesTest::aValueTheDescriptionOverrunsKeepsItsBytes()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<quint16>, dids);
    QFETCH(KnownLengths, lengths);
    QFETCH(QStringList, values);
    QFETCH(QStringList, notes);
    const QHash<quint16, int> known = lengthsOf(lengths);

    const QList<DidEntry> entries = readDidValues(answer, didList(dids), known);
    QCOMPARE(entries.size(), dids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).value, values.at(i));
        QCOMPARE(entries.at(i).note, notes.at(i));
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
    // Answers made of the list's DIDs with data, some left out, the
    // descriptions right, longer or shorter, and the answer cut anywhere;
    // else bytes drawn at random.
    QTest::addColumn<bool>("built");

    QTest::newRow("short answers, unknown lengths") << 1u << 10000 << 12 << false << false;
    QTest::newRow("short answers, some lengths known") << 2u << 10000 << 12 << true << false;
    QTest::newRow("longer answers, some lengths known") << 3u << 1000 << 28 << true << false;
    QTest::newRow("built answers, descriptions off, cut") << 4u << 5000 << 28 << true << true;
    QTest::newRow("built answers, unknown lengths, cut") << 5u << 2000 << 28 << false << true;
}

namespace {

// An answer made of the DIDs of a list, each with 1 to 4 bytes of data,
// some left out; the description of a DID (where it has one) gives the
// length of its first data, or 1 to 8 bytes more, or fewer; cut at a random
// place half of the time.
QByteArray builtAnswer(QRandomGenerator &random, const QList<quint16> &dids, const char *alphabet,
                       QHash<quint16, int> *lengths)
{
    QByteArray answer(1, char(0x62));
    QHash<quint16, int> trueLengths;
    for (quint16 did : dids) {
        const int size = 1 + int(random.bounded(4));
        if (!trueLengths.contains(did))
            trueLengths.insert(did, size);
        if (random.bounded(4) == 0)
            continue;
        answer.append(char(did >> 8)).append(char(did & 0xFF));
        for (int i = 0; i < size; ++i)
            answer.append(alphabet[random.bounded(3)]);
    }
    if (lengths) {
        for (auto it = trueLengths.constBegin(); it != trueLengths.constEnd(); ++it) {
            switch (random.bounded(4)) {
            case 0: break;
            case 1: lengths->insert(it.key(), it.value()); break;
            case 2: lengths->insert(it.key(), it.value() + 1 + int(random.bounded(8))); break;
            default: lengths->insert(it.key(), qMax(1, it.value() - 1 - int(random.bounded(2)))); break;
            }
        }
    }
    if (answer.size() > 3 && random.bounded(2))
        answer.truncate(3 + int(random.bounded(answer.size() - 3)));
    return answer;
}

} // namespace

// Random answers over a few DIDs of few bytes, so that the bytes fit many
// splits, against a reader that tries every split: the values shown are
// those of the earliest split that finds the most DIDs, and an entry
// carries a note exactly when another of them gives it another value or
// none, or when its value is shorter than described.
void ReadDidValuesTest::randomAnswersKeepTheContract()
{
    QFETCH(quint32, seed);
    QFETCH(int, answers);
    QFETCH(int, longest);
    QFETCH(bool, withLengths);
    QFETCH(bool, built);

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
        QByteArray answer;
        if (built) {
            answer = builtAnswer(random, dids, alphabet, withLengths ? &lengths : nullptr);
            answer.truncate(1 + longest);
        } else {
            if (withLengths) {
                for (quint16 did : qAsConst(dids)) {
                    if (random.bounded(2))
                        lengths.insert(did, 1 + int(random.bounded(3)));
                }
            }
            answer = QByteArray(1, char(0x62));
            for (int size = 2 + int(random.bounded(longest - 1)); answer.size() <= size;)
                answer.append(alphabet[random.bounded(3)]);
        }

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
