/*
 * Searches for CAN bit timings that hit a requested bit rate and sample point, and computes the
 * reverse, from segments to rate. calculate() picks a limit set by name, fills a request and runs
 * one search, which tries each prescaler in the set's range and derives the segments from the
 * propagation delay and sample point. A split that misses either target is dropped; a hit gets its
 * register values through the set's conversion function and joins the candidate list. The clock
 * helpers take the connected family's code from DeviceFeatureFlags.
 */
#include "canbittimingcal.h"

#include "devicefeatureflags.h"
#include "devicelog.h"

#include <algorithm>
#include <cmath>

namespace {

// Family code − 32 as an unsigned byte indexes the table: 32 is the PELMO
// family, 48 and 49 the two TALMOR families.
const quint32 FamilyClockHz[18] = {75000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40000000, 40000000};
// Used by canSearchClock() alone; the conversion from segments to a rate has no such fallback.
const quint32 DefaultSearchClockHz = 40000000;
// The data-phase set always assumes this loop delay, whatever is asked.
const int DataPhaseDelayNs = 255;

// C++ division rounds toward zero; this rounds down, so floorDiv(-1, 2) is -1 and not 0. The
// divisor must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// These registers hold each length less one, so a prescaler of 4 is stored as 3. The segment
// lengths themselves stay unchanged in the copy.
BitTimingCandidate toFlexcanRegisters(const BitTimingCandidate &candidate)
{
    BitTimingCandidate out = candidate;
    out.regPropSeg = candidate.propSeg - 1;
    out.regPhaseSeg1 = candidate.phaseSeg1 - 1;
    out.regPhaseSeg2 = candidate.phaseSeg2 - 1;
    out.regPrescaler = candidate.prescaler - 1;
    out.regRjw = candidate.sjw - 1;
    return out;
}

// Differs from the other conversion in PROP_SEG alone, which this register set takes as the plain
// length.
BitTimingCandidate toFlexcanFdDataRegisters(const BitTimingCandidate &candidate)
{
    BitTimingCandidate out = toFlexcanRegisters(candidate);
    out.regPropSeg = candidate.propSeg;
    return out;
}

// The numbers follow the member order of BitTimingLimits: prescaler range, smallest phase segment
// 2, range of quanta per bit, then the largest PROP_SEG, phase segment 1 and phase segment 2. The
// list is built once, so pointers from find() stay valid.
const QVector<BitTimingLimits> &BitTimingLimits::sets()
{
    static const QVector<BitTimingLimits> limits{
        {QStringLiteral("flexcan_std"), 1, 1024, 2, 8, 129, 8, 8, 8, &toFlexcanRegisters},
        {QStringLiteral("flexcan_fda"), 1, 1024, 2, 8, 129, 64, 32, 32, &toFlexcanRegisters},
        {QStringLiteral("flexcan_fdd"), 1, 1024, 2, 5, 48, 32, 8, 8, &toFlexcanFdDataRegisters},
    };
    return limits;
}

const BitTimingLimits *BitTimingLimits::find(const QString &name)
{
    for (const BitTimingLimits &set : sets()) {
        if (set.name == name)
            return &set;
    }
    return nullptr;
}

// Holds the result list and the search behind calculate(). Each search empties the list first, so
// candidates of two requests never mix.
class CANBitTimingCalPrivate
{
public:
    explicit CANBitTimingCalPrivate(CANBitTimingCal *q) : q_ptr(q) {}
    virtual ~CANBitTimingCalPrivate() = default;

    void searchNominal(const BitTimingLimits &limits, const BitTimingCandidate &request, quint32 clock)
    {
        search(limits, request, clock, false);
    }
    void searchDataPhase(const BitTimingLimits &limits, const BitTimingCandidate &request, quint32 clock)
    {
        search(limits, request, clock, true);
    }

    CANBitTimingCal *const q_ptr;
    QVector<BitTimingCandidate> candidates;

private:
    void search(const BitTimingLimits &limits, const BitTimingCandidate &request, quint32 clock, bool dataPhase);
};

// Signed 64-bit throughout: the phase segments of an intermediate split go
// negative before they are rejected.
void CANBitTimingCalPrivate::search(const BitTimingLimits &limits, const BitTimingCandidate &request,
                                    quint32 clock, bool dataPhase)
{
    candidates.clear();
    const qint64 c = clock;
    const qint64 r = request.bitRate;
    const qint64 sp = request.samplePoint;
    const qint64 delay = request.propDelayNs;
    // No rate (an empty rate text) and no clock have no bit time to split.
    if (r == 0 || c == 0 || c % r != 0)
        return;
    // Clock ticks per bit. At 40 MHz and 500000 bit/s this is 80, and a prescaler of 4 then gives
    // 20 quanta per bit. Only prescalers that divide it evenly can give the exact rate.
    const qint64 q = c / r;
    const qint64 propMax = limits.propSegMax;
    const qint64 pseg1Max = limits.pseg1Max;
    const qint64 pseg2Min = limits.pseg2Min;
    const qint64 pseg2Max = limits.pseg2Max;
    for (qint64 p = limits.brpMin; p <= qint64(limits.brpMax); ++p) {
        if (q % p != 0)
            continue;
        const qint64 n = q / p;
        if (n < qint64(limits.nbtMin) || n > qint64(limits.nbtMax))
            continue;
        // Quantum length in whole nanoseconds, rounded down: 100 for prescaler 4 at 40 MHz. It
        // becomes 0 when the prescaled clock is above 1 GHz, and the next line keeps that out of
        // the division.
        const qint64 tq = qint64(1000000000) * p / c;
        if (tq == 0)
            continue;
        // Rounds up so that the segment covers the whole delay: 255 ns at 100 ns per quantum takes
        // 3 quanta.
        qint64 prop = (delay + tq - 1) / tq;
        if (prop > propMax)
            continue;
        // At high data rates the delay alone can fill the bit, so PROP_SEG is cut to about half of
        // the room instead. With flexcan_fdd, 40 MHz and 5 Mbit/s, prescaler 1 gives n = 8 and
        // prop = 11; k becomes 5 - 1 = 4 and prop 2. A sample point of 750 then leaves ps1 = 3 and
        // ps2 = 2.
        if (dataPhase && prop >= n - 1) {
            const qint64 k = (n - 3) - std::max<qint64>(1, n - pseg1Max - pseg2Max - 1);
            prop = floorDiv(k + 1, 2);
            if (prop < 0 || prop > propMax)
                continue;
        }
        // Quanta up to the sample point, rounded to the nearest. The first is the fixed sync
        // quantum, hence the 1 taken off ps1. With n = 20, a sample point of 800 and prop = 3, s
        // is 16, ps2 is 4 and ps1 is 12, which fits flexcan_fda but not flexcan_std.
        const qint64 s = (n * sp + 500) / 1000;
        qint64 ps2 = n - s;
        qint64 ps1 = s - 1 - prop;
        // When the direct split breaks a limit, the quanta left after sync and PROP_SEG are shared
        // evenly between the phase segments. This moves the sample point, so the exact comparison
        // further down decides whether the result still counts.
        if (!(ps2 >= pseg2Min && ps2 <= pseg2Max && ps1 >= 0 && ps1 <= pseg1Max)) {
            qint64 m = n - 1 - prop;
            if (m == 3 && pseg2Min == 2) {
                ps1 = 1;
                ps2 = 2;
            } else if (m <= pseg2Min + 1 || m > 2 * ps1) {
                continue;
            } else {
                // An odd quantum goes to PROP_SEG, which keeps the bit length at n: m = 7 with
                // prop = 3 becomes prop = 4 and two segments of 3.
                if (m % 2 != 0) {
                    ++prop;
                    --m;
                }
                ps1 = floorDiv(m, 2);
                ps2 = m - ps1;
            }
            // A split whose register values would not fit is no candidate.
            if (prop > propMax || ps1 > pseg1Max || ps2 > pseg2Max)
                continue;
        }
        // Copying the request keeps the wanted rate, sample point and delay beside the results.
        BitTimingCandidate candidate = request;
        candidate.propSeg = quint32(prop);
        candidate.phaseSeg1 = quint32(ps1);
        candidate.phaseSeg2 = quint32(ps2);
        candidate.tseg1 = quint32(prop + ps1);
        candidate.tseg2 = quint32(ps2);
        candidate.nbt = candidate.tseg1 + candidate.tseg2 + 1;
        candidate.tqNs = quint32(tq);
        // Fixed width. With the limit sets above, phase segment 2 is never shorter than 2, so the
        // jump fits in it.
        candidate.sjw = 2;
        candidate.prescaler = quint32(p);
        candidate.resultSamplePoint = quint32((qint64(candidate.tseg1) + 1) * 1000 / candidate.nbt);
        candidate.resultBitRate = quint32(c / (qint64(candidate.nbt) * p));
        // The achieved sample point is rounded down to whole per mille before this test: 13 of 16
        // quanta count as 812. A request for 800 therefore gets no candidate from a 16-quanta bit.
        if (candidate.resultBitRate != request.bitRate || candidate.resultSamplePoint != request.samplePoint)
            continue;
        candidates.append(limits.toRegisters(candidate));
    }
}

CANBitTimingCal::CANBitTimingCal(QObject *parent) : QObject(parent), d(new CANBitTimingCalPrivate(this)) {}

CANBitTimingCal::~CANBitTimingCal()
{
    delete d;
}

bool CANBitTimingCal::calculate(const QString &limitSet, uint bitRate, uint samplePoint, bool dataPhase,
                                int propagationDelayNs, uint clockHz)
{
    const BitTimingLimits *limits = BitTimingLimits::find(limitSet);
    // An unknown set name returns before any search, so the candidates of the previous call
    // remain.
    if (!limits)
        return false;
    BitTimingCandidate request;
    request.bitRate = bitRate;
    request.samplePoint = samplePoint;
    // A delay cannot be negative; it would give a negative PROP_SEG.
    request.propDelayNs = quint32(std::max(propagationDelayNs, 0));
    // This set takes the data-phase search whatever the dataPhase flag says, with its fixed delay
    // in place of the caller's.
    if (limits->name == QLatin1String("flexcan_fdd")) {
        request.propDelayNs = DataPhaseDelayNs;
        d->searchDataPhase(*limits, request, clockHz);
    } else if (dataPhase) {
        d->searchDataPhase(*limits, request, clockHz);
    } else {
        d->searchNominal(*limits, request, clockHz);
    }
    if (d->candidates.isEmpty())
        return false;
    if (lcDevice().isDebugEnabled()) {
        for (const BitTimingCandidate &c : qAsConst(d->candidates)) {
            qCDebug(lcDevice).noquote() << QStringLiteral("TQ(%1) NBT(%2) TS1(%3) TS2(%4) PRS(%5) PS1(%6) PS2(%7) "
                                                          "BRP(%8) RJW(%9) SPT(%10)")
                                               .arg(c.tqNs)
                                               .arg(c.nbt)
                                               .arg(c.tseg1)
                                               .arg(c.tseg2)
                                               .arg(c.regPropSeg)
                                               .arg(c.regPhaseSeg1)
                                               .arg(c.regPhaseSeg2)
                                               .arg(c.regPrescaler)
                                               .arg(c.regRjw)
                                               .arg(c.resultSamplePoint);
        }
    }
    return true;
}

// The reference is to the live list: a later calculate() with a known set changes what the holder
// sees.
const QVector<BitTimingCandidate> &CANBitTimingCal::candidates() const
{
    return d->candidates;
}

quint32 canClockForFamily(quint8 familyCode)
{
    // The subtraction wraps in 8 bits, so one comparison rejects codes on both sides of the table:
    // 31 becomes 255, while 48 becomes 16 and finds 40 MHz.
    const quint8 index = quint8(familyCode - 32);
    return index < 18 ? FamilyClockHz[index] : 0;
}

quint32 canSearchClock()
{
    const quint32 clock = canClockForFamily(DeviceFeatureFlags::instance().familyCode());
    return clock != 0 ? clock : DefaultSearchClockHz;
}

// Takes real segment lengths, not register values, and adds the sync quantum itself. At 40 MHz,
// segments 3, 12 and 4 with prescaler 4 make 20 quanta, so 500000 bit/s with the sample point at
// 16 of 20, or 800.
bool canBitRateFromSegmentsAt(quint32 clockHz, quint8 propSeg, quint8 phaseSeg1, quint8 phaseSeg2,
                              quint16 prescaler, quint32 &samplePoint, quint32 &bitRate)
{
    // A record the device never filled is all zeros: no bit time to divide.
    if (clockHz == 0 || prescaler == 0 || quint32(propSeg) + phaseSeg1 + phaseSeg2 == 0)
        return false;
    const quint32 quanta = quint32(propSeg) + phaseSeg1 + 1 + phaseSeg2;
    bitRate = clockHz / (quanta * prescaler);
    const double beforeSample = double(quint32(propSeg) + 1 + phaseSeg1);
    samplePoint = quint32(std::trunc((beforeSample * 100 / double(quanta)) * 10));
    return true;
}

bool canBitRateFromSegments(quint8 propSeg, quint8 phaseSeg1, quint8 phaseSeg2, quint16 prescaler,
                            quint32 &samplePoint, quint32 &bitRate)
{
    // The family's clock is passed on even when it is 0, which makes the call fail instead of
    // reporting a rate for the default clock.
    return canBitRateFromSegmentsAt(canClockForFamily(DeviceFeatureFlags::instance().familyCode()), propSeg,
                                    phaseSeg1, phaseSeg2, prescaler, samplePoint, bitRate);
}
