/*
 * Checks the CAN bit timing search, the conversion of segments back to a bit rate, and the dialog
 * that offers the candidates found. A request goes through CANBitTimingCal::calculate(), and its
 * list is compared with written-out rows, with python-can's own arithmetic and with the cells of
 * the dialog's table. Bit rates are in bit/s, sample points in per mille, clocks in Hz and time
 * quanta in ns. The device family sits in the DeviceFeatureFlags singleton and decides the clock,
 * so a test sets it before it opens a dialog or converts segments.
 */
#include "peertools.h"
#include "testregistry.h"

#include <devicedialogs/bittimingdialog.h>
#include <device/canbittimingcal.h>
#include <device/devicefeatureflags.h>

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// prescaler, tq, nbt, prop, ps1, ps2 of one expected candidate.
struct Expected
{
    // The order is that of the braces in the rows: {5, 125, 16, 6, 7, 2} is prescaler 5, 125 ns a
    // quantum and 16 quanta a bit, made up of the sync quantum and 6 + 7 + 2.
    quint32 prescaler, tqNs, nbt, propSeg, phaseSeg1, phaseSeg2;
};
using ExpectedList = QVector<Expected>;

constexpr quint32 kClock40 = 40000000;

// Gives the same format as the overload for Expected, so that lists compare as strings and a
// mismatch prints readable values. The two formats must change together.
QString describe(const BitTimingCandidate &c)
{
    return QStringLiteral("P%1 tq%2 nbt%3 %4/%5/%6").arg(c.prescaler).arg(c.tqNs).arg(c.nbt).arg(c.propSeg)
        .arg(c.phaseSeg1).arg(c.phaseSeg2);
}

QString describe(const Expected &e)
{
    return QStringLiteral("P%1 tq%2 nbt%3 %4/%5/%6").arg(e.prescaler).arg(e.tqNs).arg(e.nbt).arg(e.propSeg)
        .arg(e.phaseSeg1).arg(e.phaseSeg2);
}

// One search to repeat with python-can. Delay and data-phase flag are not part of it, because the
// cross-check passes 710 and false for every request.
struct Request
{
    QString set;
    quint32 bitRate;
    quint32 samplePoint;
    quint32 clock;
};

// Every request of the table: the cross-check runs python-can over all of
// their candidates.
const QVector<Request> &crossCheckRequests()
{
    static const QVector<Request> requests{
        {"flexcan_std", 500000, 875, kClock40},  {"flexcan_std", 500000, 800, kClock40},
        {"flexcan_fda", 500000, 875, kClock40},  {"flexcan_fda", 1000000, 800, kClock40},
        {"flexcan_fdd", 2000000, 750, kClock40}, {"flexcan_fdd", 4000000, 800, kClock40},
        {"flexcan_std", 250000, 875, kClock40},  {"flexcan_std", 125000, 750, kClock40},
        {"flexcan_fda", 250000, 800, kClock40},  {"flexcan_fdd", 5000000, 800, kClock40},
        {"flexcan_std", 500000, 800, 75000000},  {"flexcan_std", 250000, 875, 75000000},
        {"flexcan_fda", 1000000, 750, 75000000}, {"flexcan_std", 100000, 800, kClock40},
    };
    return requests;
}

void setFamily(quint8 code)
{
    DeviceFeatureFlags::instance().setFamilyCode(code);
}

} // namespace

// Lets a test data column carry the list, since Qt Test keeps the cells as metatype values. The
// macro has to stand outside any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(ExpectedList)

class CanBitTimingCalTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, so no row sees the family that the one before it
    // set.
    void cleanup() { setFamily(0); }
    void limitSets();
    void candidates_data();
    void candidates();
    void registerValues_data();
    void registerValues();
    void unknownSetKeepsTheList();
    void candidatesAgreeWithPythonCan();
    void bitRateFromSegments_data();
    void bitRateFromSegments();
    void searchClockFollowsTheFamily_data();
    void searchClockFollowsTheFamily();
    void dialogTable_data();
    void dialogTable();
    void doubleClickHandsTheCandidateBack();
    void closingWithoutChoiceKeepsTheRequest();
};

void CanBitTimingCalTest::limitSets()
{
    QStringList names;
    for (const BitTimingLimits &set : BitTimingLimits::sets())
        names << set.name;
    QCOMPARE(names, (QStringList{"flexcan_std", "flexcan_fda", "flexcan_fdd"}));
    QVERIFY(BitTimingLimits::find(QStringLiteral("FLEXCAN_STD")) == nullptr); // exact, case-sensitive
    const BitTimingLimits *fdd = BitTimingLimits::find(QStringLiteral("flexcan_fdd"));
    QVERIFY(fdd);
    QCOMPARE(fdd->nbtMax, 48u);
    // The data-phase set needs its own conversion because its PROP_SEG goes into the register
    // without the minus one; registerValues() checks the numbers.
    QVERIFY(fdd->toRegisters == &toFlexcanFdDataRegisters);
}

// The expected numbers follow from the clock. At 40 MHz and 500 kbit/s a bit lasts 80 clock
// periods, so prescaler 5 gives 80 / 5 = 16 quanta of 125 ns. A sample point of 87.5% leaves 16 *
// 0.125 = 2 quanta for PHASE_SEG2. The delay of 710 ns takes 5.68 quanta, rounded up to 6, as
// PROP_SEG, and PHASE_SEG1 gets the rest: 16 - 1 - 6 - 2 = 7. Where a row has two candidates, the
// smaller prescaler comes first.
void CanBitTimingCalTest::candidates_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<uint>("bitRate");
    QTest::addColumn<uint>("samplePoint");
    QTest::addColumn<bool>("dataPhase");
    QTest::addColumn<ExpectedList>("expected");

    QTest::newRow("std 500k 87.5%: one candidate")
        << "flexcan_std" << 500000u << 875u << false << ExpectedList{{5, 125, 16, 6, 7, 2}};
    // Prescaler 4 gives 20 quanta of 100 ns, 8 of them for the delay; prescaler 8 gives 10 quanta
    // of 200 ns, where 710 / 200 = 3.55 rounds up to 4.
    QTest::newRow("std 500k 80%: two candidates")
        << "flexcan_std" << 500000u << 800u << false << ExpectedList{{4, 100, 20, 8, 7, 4}, {8, 200, 10, 4, 3, 2}};
    // This set also admits prescaler 2 with 40 quanta, which flexcan_std does not offer for the
    // same request.
    QTest::newRow("fda 500k 87.5%")
        << "flexcan_fda" << 500000u << 875u << false << ExpectedList{{2, 50, 40, 15, 19, 5}, {5, 125, 16, 6, 7, 2}};
    // At prescaler 2 a bit has 20 quanta of 50 ns. The sync quantum, 15 for the delay and 4 for
    // PHASE_SEG2 use them up, so PHASE_SEG1 is left with 0 and the candidate is still kept.
    QTest::newRow("fda 1M 80%: PHASE_SEG1 of 0 accepted")
        << "flexcan_fda" << 1000000u << 800u << false << ExpectedList{{1, 25, 40, 29, 2, 8}, {2, 50, 20, 15, 0, 4}};
    // At prescaler 5, for example, a bit has 8 quanta of 125 ns. One goes to sync and one to
    // PHASE_SEG2, and the delay takes the remaining 6.
    QTest::newRow("std 1M 87.5%: delay leaves too few quanta") << "flexcan_std" << 1000000u << 875u << false
                                                               << ExpectedList{};
    QTest::newRow("std 1M 75%: none either") << "flexcan_std" << 1000000u << 750u << false << ExpectedList{};
    // This set counts with a delay of 255 ns in place of the 710 passed in: 255 / 25 = 10.2,
    // rounded up to 11 quanta of PROP_SEG.
    QTest::newRow("fdd 2M 75%") << "flexcan_fdd" << 2000000u << 750u << false << ExpectedList{{1, 25, 20, 11, 3, 5}};
    // A bit has 10 quanta of 25 ns, 2 of them after the sample point, so 7 remain for PROP_SEG and
    // PHASE_SEG1. The delay alone would ask for 11, so it is not held to here and the 7 are split
    // into 3 and 4.
    QTest::newRow("fdd 4M 80%: data-phase reduction")
        << "flexcan_fdd" << 4000000u << 800u << false << ExpectedList{{1, 25, 10, 3, 4, 2}};
    QTest::newRow("fdd ignores the data-phase flag's absence and the delay")
        << "flexcan_fdd" << 4000000u << 800u << true << ExpectedList{{1, 25, 10, 3, 4, 2}};
    // 40000000 / 33333 leaves a remainder, so no prescaler reaches the rate exactly, and the
    // search offers no approximation.
    QTest::newRow("rate that does not divide 40 MHz") << "flexcan_std" << 33333u << 875u << false << ExpectedList{};
    QTest::newRow("bit rate 0 (empty rate text)") << "flexcan_std" << 0u << 875u << false << ExpectedList{};
    QTest::newRow("bit rate 0 in the data phase") << "flexcan_fdd" << 0u << 800u << false << ExpectedList{};
    QTest::newRow("sample point above 100%") << "flexcan_std" << 500000u << 1500u << false << ExpectedList{};
    // The split of an over-long bit (1, 49, 49) would not fit the 3-bit
    // phase registers.
    QTest::newRow("std 10k 51%: split beyond the maxima dropped")
        << "flexcan_std" << 10000u << 510u << false << ExpectedList{};
}

void CanBitTimingCalTest::candidates()
{
    QFETCH(QString, set);
    QFETCH(uint, bitRate);
    QFETCH(uint, samplePoint);
    QFETCH(bool, dataPhase);
    QFETCH(ExpectedList, expected);
    QObject owner;
    CANBitTimingCal cal(&owner);
    // The return value must be true exactly when the list has an entry.
    QCOMPARE(cal.calculate(set, bitRate, samplePoint, dataPhase, 710, kClock40), !expected.isEmpty());
    QStringList got;
    for (const BitTimingCandidate &c : cal.candidates())
        got << describe(c);
    QStringList want;
    for (const Expected &e : expected)
        want << describe(e);
    // The order counts as well as the content, because the dialog's row number serves as the index
    // of a candidate.
    QCOMPARE(got, want);
    const BitTimingLimits *limits = BitTimingLimits::find(set);
    for (const BitTimingCandidate &c : cal.candidates()) {
        QCOMPARE(c.bitRate, bitRate);
        QCOMPARE(c.samplePoint, samplePoint);
        // An offered candidate meets the request exactly, in rate and in sample point; a near miss
        // has no place in the list.
        QCOMPARE(c.resultBitRate, bitRate);
        QCOMPARE(c.resultSamplePoint, samplePoint);
        QCOMPARE(c.sjw, 2u);
        QCOMPARE(c.tseg1, c.propSeg + c.phaseSeg1);
        QCOMPARE(c.tseg2, c.phaseSeg2);
        // The 1 is the sync segment, which is one quantum long in CAN and belongs to neither tseg1
        // nor tseg2.
        QCOMPARE(c.nbt, c.tseg1 + c.tseg2 + 1);
        // The candidate reports the delay the search worked with, not the one the caller gave.
        QCOMPARE(c.propDelayNs, set == QLatin1String("flexcan_fdd") ? 255u : 710u);
        QVERIFY(c.propSeg <= limits->propSegMax);
        QVERIFY(c.phaseSeg1 <= limits->pseg1Max);
        QVERIFY(c.phaseSeg2 >= limits->pseg2Min && c.phaseSeg2 <= limits->pseg2Max);
    }
}

void CanBitTimingCalTest::registerValues_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<uint>("bitRate");
    QTest::addColumn<uint>("samplePoint");
    QTest::addColumn<QVector<quint32>>("registers"); // prop, ps1, ps2, prescaler, rjw
    // 6/7/2 with prescaler 5 and jump width 2 become 5/6/1, 4 and 1.
    QTest::newRow("std: every value minus one") << "flexcan_std" << 500000u << 875u
                                                << QVector<quint32>{5, 6, 1, 4, 1};
    // 11/3/5 with prescaler 1 and jump width 2: PROP_SEG goes in as 11, the others as 2, 4, 0 and
    // 1.
    QTest::newRow("fdd: PROP_SEG unchanged") << "flexcan_fdd" << 2000000u << 750u
                                             << QVector<quint32>{11, 2, 4, 0, 1};
}

void CanBitTimingCalTest::registerValues()
{
    QFETCH(QString, set);
    QFETCH(uint, bitRate);
    QFETCH(uint, samplePoint);
    QFETCH(QVector<quint32>, registers);
    CANBitTimingCal cal(nullptr);
    QVERIFY(cal.calculate(set, bitRate, samplePoint, false, 710, kClock40));
    // The rows are requests with a single candidate, so first() is the one the expected registers
    // belong to.
    QCOMPARE(cal.candidates().size(), 1);
    const BitTimingCandidate &c = cal.candidates().first();
    QCOMPARE((QVector<quint32>{c.regPropSeg, c.regPhaseSeg1, c.regPhaseSeg2, c.regPrescaler, c.regRjw}), registers);
}

void CanBitTimingCalTest::unknownSetKeepsTheList()
{
    CANBitTimingCal cal(nullptr);
    // This request leaves two candidates behind. The call with the unknown name must fail without
    // touching them, so a false return does not by itself mean an empty list.
    QVERIFY(cal.calculate(QStringLiteral("flexcan_std"), 500000, 800, false, 710, kClock40));
    QVERIFY(!cal.calculate(QStringLiteral("sja1000"), 500000, 875, false, 710, kClock40));
    QCOMPARE(cal.candidates().size(), 2);
    // A known set without a candidate empties it.
    QVERIFY(!cal.calculate(QStringLiteral("flexcan_std"), 33333, 875, false, 710, kClock40));
    QVERIFY(cal.candidates().isEmpty());
}

// python-can's BitTiming computes bit rate and sample point from clock,
// prescaler and the two time segments on its own; both must agree with
// what the search and canBitRateFromSegments claim.
void CanBitTimingCalTest::candidatesAgreeWithPythonCan()
{
    // The cases are gathered first and handed to a single Python run, which answers in the same
    // order.
    QJsonArray cases;
    for (const Request &r : crossCheckRequests()) {
        CANBitTimingCal cal(nullptr);
        // The return value is not needed: a request without a candidate adds no case.
        cal.calculate(r.set, r.bitRate, r.samplePoint, false, 710, r.clock);
        for (const BitTimingCandidate &c : cal.candidates()) {
            // QJsonValue has no constructor for unsigned integers, so the values go in as doubles,
            // which hold a 32-bit number exactly.
            cases.append(QJsonObject{{"clock", double(r.clock)},
                                     {"brp", double(c.prescaler)},
                                     {"tseg1", double(c.tseg1)},
                                     {"tseg2", double(c.tseg2)},
                                     {"sjw", double(c.sjw)},
                                     {"rate", double(c.resultBitRate)},
                                     {"sp", double(c.resultSamplePoint)},
                                     {"what", r.set + QLatin1Char(' ') + describe(c)}});
        }
    }
    // The predefined rows as the CAN pages show them.
    const struct
    {
        quint32 clock;
        quint8 prs, ps1, ps2;
        quint16 brp;
    } rows[] = {{75000000, 7, 8, 4, 30}, {75000000, 7, 9, 3, 14}, {75000000, 7, 4, 3, 5},
                {40000000, 8, 8, 3, 4},  {40000000, 7, 2, 2, 101}, {40000000, 29, 5, 5, 1}};
    for (const auto &row : rows) {
        quint32 sp = 0;
        quint32 rate = 0;
        // These rows need not divide the clock: 40 MHz / (101 * 12) is 33003.3, and the function
        // gives 33003. The truncatedRate mark below makes the comparison drop the peer's fraction
        // too.
        QVERIFY(canBitRateFromSegmentsAt(row.clock, row.prs, row.ps1, row.ps2, row.brp, sp, rate));
        cases.append(QJsonObject{{"clock", double(row.clock)},
                                 {"brp", double(row.brp)},
                                 {"tseg1", double(row.prs + row.ps1)},
                                 {"tseg2", double(row.ps2)},
                                 {"sjw", 1.0},
                                 {"rate", double(rate)},
                                 {"sp", double(sp)},
                                 {"truncatedRate", true},
                                 {"what", QStringLiteral("row %1/%2/%3 brp %4").arg(row.prs).arg(row.ps1)
                                              .arg(row.ps2).arg(row.brp)}});
    }
    // Six cases are the fixed rows, so at least 15 must come from the search. Without this check a
    // search that finds nothing would pass.
    QVERIFY(cases.size() > 20);

    const QString python = PeerTools::pythonWithCan();
    // The skip comes after the cases are built, so the checks above also run on a machine without
    // python-can.
    if (python.isEmpty())
        QSKIP("python3-can is not installed");
    // Takes the cases as JSON in its first argument and prints a single JSON list at the very end,
    // so an exception over one case leaves no list on the standard output.
    const QString script = QStringLiteral(
        "import json, math, sys\n"
        "import can\n"
        "out = []\n"
        "for c in json.loads(sys.argv[1]):\n"
        "    t = can.BitTiming(f_clock=int(c['clock']), brp=int(c['brp']), tseg1=int(c['tseg1']),\n"
        "                      tseg2=int(c['tseg2']), sjw=int(c['sjw']))\n"
        "    out.append({'rate': t.bitrate, 'sp': t.sample_point, 'nbt': t.nbt})\n"
        "print(json.dumps(out))\n");
    QString error;
    const QByteArray output = PeerTools::runPython(python, script,
                                                   {QString::fromUtf8(QJsonDocument(cases).toJson(
                                                       QJsonDocument::Compact))},
                                                   &error);
    QVERIFY2(!output.isEmpty(), qPrintable(error));
    const QJsonArray results = QJsonDocument::fromJson(output).array();
    // The results carry no label, so equal counts are what allows pairing them with the cases by
    // index.
    QCOMPARE(results.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases.at(i).toObject();
        const QJsonObject p = results.at(i).toObject();
        const QByteArray what = c.value("what").toString().toUtf8();
        const double peerRate = p.value("rate").toDouble();
        if (c.value("truncatedRate").toBool())
            QVERIFY2(std::floor(peerRate) == c.value("rate").toDouble(), what.constData());
        else
            QVERIFY2(peerRate == c.value("rate").toDouble(), what.constData()); // an exact rate
        // python-can gives percent; ours is per mille, truncated.
        const double peerPerMille = std::floor(p.value("sp").toDouble() * 10 + 1e-9);
        // The 1e-9 added before the floor keeps a product that lands a hair below a whole number,
        // such as 799.9999999999 for 800, from losing a per mille.
        QVERIFY2(peerPerMille == c.value("sp").toDouble(), what.constData());
    }
}

// The rate is clock / (brp * nbt) with nbt = 1 + prs + ps1 + ps2, and the sample point is (1 + prs
// + ps1) / nbt in per mille. First row: 75000000 / (30 * 20) = 125000 and 16 / 20 = 800.
void CanBitTimingCalTest::bitRateFromSegments_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("prs");
    QTest::addColumn<int>("ps1");
    QTest::addColumn<int>("ps2");
    QTest::addColumn<int>("brp");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<uint>("samplePoint");
    QTest::newRow("family 32: 75 MHz") << 32 << 7 << 8 << 4 << 30 << true << 125000u << 800u;
    QTest::newRow("family 48: 40 MHz") << 48 << 6 << 7 << 2 << 5 << true << 500000u << 875u;
    QTest::newRow("family 49: 40 MHz") << 49 << 8 << 8 << 3 << 4 << true << 500000u << 850u;
    // 10 of 12 quanta are 833.3 per mille, and 40000000 / 1212 is 33003.3; both lose their
    // fraction.
    QTest::newRow("sample point truncated") << 48 << 7 << 2 << 2 << 101 << true << 33003u << 833u;
    // Rows that fail expect 7 in both outputs, the value bitRateFromSegments() puts there
    // beforehand: a refused call must leave them as they were.
    QTest::newRow("family 16: no clock") << 16 << 7 << 8 << 4 << 30 << false << 7u << 7u;
    QTest::newRow("family 33: no clock") << 33 << 7 << 8 << 4 << 30 << false << 7u << 7u;
    QTest::newRow("family 50: past the table") << 50 << 7 << 8 << 4 << 30 << false << 7u << 7u;
    QTest::newRow("no family") << 0 << 7 << 8 << 4 << 30 << false << 7u << 7u;
    QTest::newRow("prescaler 0") << 48 << 7 << 8 << 4 << 0 << false << 7u << 7u;
    QTest::newRow("record never filled: all zero") << 32 << 0 << 0 << 0 << 0 << false << 7u << 7u;
    // The sync quantum alone would still give a rate by the formula, yet a bit without segments is
    // refused.
    QTest::newRow("zero segments") << 48 << 0 << 0 << 0 << 5 << false << 7u << 7u;
    // 1 + 3 * 255 = 766 quanta times 65535 is 50199810, so the rate is 1.49, cut to 1, and 511 /
    // 766 gives 667. The sum does not fit 8 bits, nor the product 16.
    QTest::newRow("largest values do not overflow") << 32 << 255 << 255 << 255 << 65535 << true << 1u << 667u;
}

void CanBitTimingCalTest::bitRateFromSegments()
{
    QFETCH(int, family);
    QFETCH(int, prs);
    QFETCH(int, ps1);
    QFETCH(int, ps2);
    QFETCH(int, brp);
    QFETCH(bool, ok);
    QFETCH(uint, rate);
    QFETCH(uint, samplePoint);
    setFamily(quint8(family));
    quint32 sp = 7;
    quint32 bitRate = 7;
    QCOMPARE(canBitRateFromSegments(quint8(prs), quint8(ps1), quint8(ps2), quint16(brp), sp, bitRate), ok);
    QCOMPARE(bitRate, rate);
    QCOMPARE(sp, samplePoint);
}

void CanBitTimingCalTest::searchClockFollowsTheFamily_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<uint>("clock");
    QTest::newRow("family 32") << 32 << 75000000u;
    QTest::newRow("family 48") << 48 << 40000000u;
    QTest::newRow("family 49") << 49 << 40000000u;
    // canBitRateFromSegments() refuses a family without a clock, whereas the search falls back to
    // 40 MHz and can still offer candidates.
    QTest::newRow("family 16: the common 40 MHz") << 16 << 40000000u;
    QTest::newRow("none: the common 40 MHz") << 0 << 40000000u;
}

void CanBitTimingCalTest::searchClockFollowsTheFamily()
{
    QFETCH(int, family);
    QFETCH(uint, clock);
    setFamily(quint8(family));
    QCOMPARE(canSearchClock(), clock);
}

void CanBitTimingCalTest::dialogTable_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("set");
    QTest::addColumn<uint>("bitRate");
    QTest::addColumn<uint>("samplePoint");
    QTest::addColumn<QStringList>("rows");
    // A row is the text of its cells from left to right: sample point in percent, quantum in ns,
    // quanta a bit, PROP_SEG, PHASE_SEG1, PHASE_SEG2, jump width and prescaler.
    QTest::newRow("std 500k 80% at 40 MHz")
        << 48 << "flexcan_std" << 500000u << 800u
        << QStringList{"80.0 100 20 8 7 4 2 4", "80.0 200 10 4 3 2 2 8"};
    QTest::newRow("fdd 2M 75%") << 48 << "flexcan_fdd" << 2000000u << 750u << QStringList{"75.0 25 20 11 3 5 2 1"};
    // 75 MHz: 500k is 150 clock periods a bit.
    QTest::newRow("family 32 searches at 75 MHz")
        << 32 << "flexcan_std" << 500000u << 800u
        << QStringList{"80.0 133 15 6 5 3 2 10", "80.0 200 10 4 3 2 2 15"};
    QTest::newRow("no candidate: empty table") << 48 << "flexcan_std" << 1000000u << 875u << QStringList{};
    QTest::newRow("bit rate 0: empty table") << 48 << "flexcan_std" << 0u << 0u << QStringList{};
    QTest::newRow("unknown set: empty table") << 48 << "flexcan_xl" << 500000u << 875u << QStringList{};
}

void CanBitTimingCalTest::dialogTable()
{
    QFETCH(int, family);
    QFETCH(QString, set);
    QFETCH(uint, bitRate);
    QFETCH(uint, samplePoint);
    QFETCH(QStringList, rows);
    setFamily(quint8(family));
    BitTimingCandidate request;
    request.bitRate = bitRate;
    request.samplePoint = samplePoint;
    // The dialog takes bit rate and sample point from the request and writes a chosen candidate
    // back into the same object, so the request has to outlive it.
    BitTimingDialog dialog(set, &request);
    QCOMPARE(dialog.objectName(), QStringLiteral("BitTimingDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Bit Timing Parameters"));
    QCOMPARE(dialog.size(), QSize(769, 250));
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < table->columnCount(); ++c) {
        headers << table->horizontalHeaderItem(c)->text();
        widths << table->columnWidth(c);
    }
    QCOMPARE(headers, (QStringList{"Sample Point(%)", "Tq(ns)", "NBT(#Tq)", "PROGSEG(#Tq)", "PSEG1(#Tq)",
                                   "PSEG2(#Tq)", "RJW(#Tq)", "PreScaler"}));
    // The eighth column is left out because it stretches to fill the table, so its width depends
    // on the space left over.
    QCOMPARE(widths.mid(0, 7), (QList<int>{140, 70, 70, 100, 100, 100, 70}));
    QStringList got;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        got << cells.join(QLatin1Char(' '));
    }
    QCOMPARE(got, rows);
}

void CanBitTimingCalTest::doubleClickHandsTheCandidateBack()
{
    setFamily(48);
    BitTimingCandidate request;
    request.bitRate = 500000;
    request.samplePoint = 800;
    BitTimingDialog dialog(QStringLiteral("flexcan_std"), &request);
    QSignalSpy selected(&dialog, &BitTimingDialog::cbtSelected);
    // The slot is called by its name, so renaming it breaks this test at run time, not at compile
    // time. Row 1 picks the second candidate; column 5 shows that a click on another cell than the
    // first works too.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "on_tableWidget_cellDoubleClicked", Q_ARG(int, 1), Q_ARG(int, 5)));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    CANBitTimingCal cal(nullptr);
    QVERIFY(cal.calculate(QStringLiteral("flexcan_std"), 500000, 800, false, 710, kClock40));
    // Comparing the raw bytes covers the whole struct, including fields without a check of their
    // own. This relies on plain members with no padding between them.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&request), sizeof request),
             QByteArray(reinterpret_cast<const char *>(&cal.candidates().at(1)), sizeof request));
    QCOMPARE(request.prescaler, 8u);
    QCOMPARE(request.regPrescaler, 7u);
}

void CanBitTimingCalTest::closingWithoutChoiceKeepsTheRequest()
{
    setFamily(48);
    BitTimingCandidate request;
    request.bitRate = 500000;
    request.samplePoint = 875;
    request.tqNs = 99; // whatever the caller left there
    BitTimingDialog dialog(QStringLiteral("flexcan_std"), &request);
    QSignalSpy selected(&dialog, &BitTimingDialog::cbtSelected);
    // A double click past the rows (an empty table's) chooses nothing.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "on_tableWidget_cellDoubleClicked", Q_ARG(int, 4), Q_ARG(int, 0)));
    dialog.reject();
    QCOMPARE(selected.count(), 0);
    QCOMPARE(request.tqNs, 99u);
    // The prescaler is still the 0 of a fresh candidate, so neither opening the dialog nor
    // rejecting it wrote to the request.
    QCOMPARE(request.prescaler, 0u);
}

CORVANE_TEST_CLASS(CanBitTimingCalTest);

#include "tst_canbittimingcal.moc"
