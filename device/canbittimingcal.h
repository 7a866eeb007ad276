#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One way to reach a bit rate and sample point on the CAN controller. The
// caller fills the first two words; the search fills the rest. Segment
// lengths are counts of time quanta; only the last five words hold the
// values the controller's registers take for them.
struct BitTimingCandidate
{
    quint32 bitRate = 0;           // requested, bit/s
    quint32 samplePoint = 0;       // requested, per mille
    quint32 tqNs = 0;              // time quantum, ns
    quint32 propSeg = 0;
    quint32 phaseSeg1 = 0;
    quint32 phaseSeg2 = 0;
    quint32 sjw = 0;
    quint32 prescaler = 0;
    quint32 tseg1 = 0;             // propSeg + phaseSeg1
    quint32 tseg2 = 0;             // phaseSeg2
    quint32 nbt = 0;               // time quanta per bit
    quint32 propDelayNs = 0;
    quint32 resultBitRate = 0;
    quint32 resultSamplePoint = 0; // per mille
    quint32 regPropSeg = 0;
    quint32 regPhaseSeg1 = 0;
    quint32 regPhaseSeg2 = 0;
    quint32 regPrescaler = 0;
    quint32 regRjw = 0;
};
static_assert(sizeof(BitTimingCandidate) == 19 * sizeof(quint32), "nineteen words, copied whole");

BitTimingCandidate toFlexcanRegisters(const BitTimingCandidate &candidate);
BitTimingCandidate toFlexcanFdDataRegisters(const BitTimingCandidate &candidate);

// The limits of one bit-timing register set of the controller.
struct BitTimingLimits
{
    QString name;
    quint32 brpMin;
    quint32 brpMax;
    quint32 pseg2Min;
    quint32 nbtMin;
    quint32 nbtMax;
    quint32 propSegMax;
    quint32 pseg1Max;
    quint32 pseg2Max;
    BitTimingCandidate (*toRegisters)(const BitTimingCandidate &);

    // "flexcan_std" (classic CAN), "flexcan_fda" (CAN FD arbitration phase),
    // "flexcan_fdd" (CAN FD data phase), in that order.
    static const QVector<BitTimingLimits> &sets();
    // The set of that exact name, or null.
    static const BitTimingLimits *find(const QString &name);
};

class CANBitTimingCalPrivate;

// Finds every prescaler and segment split that gives a bit rate and a
// sample point exactly.
class CANBitTimingCal : public QObject
{
    Q_OBJECT

public:
    explicit CANBitTimingCal(QObject *parent);
    ~CANBitTimingCal() override;

    // Replaces the candidate list when the set is known; true when at least
    // one candidate was found.
    bool calculate(const QString &limitSet, uint bitRate, uint samplePoint, bool dataPhase,
                   int propagationDelayNs, uint clockHz);
    // In ascending prescaler order.
    const QVector<BitTimingCandidate> &candidates() const;

private:
    CANBitTimingCalPrivate *const d;
};

// The CAN controller clock of a device family, 0 for a family without one.
quint32 canClockForFamily(quint8 familyCode);
// The clock the candidate search runs at: the connected family's, or the
// common 40 MHz when the family has none.
quint32 canSearchClock();

// Bit rate and sample point (per mille) of segment lengths and a prescaler
// at the connected family's clock. False, outputs untouched, when the
// family has no clock, the prescaler is 0 or all segments are 0.
bool canBitRateFromSegments(quint8 propSeg, quint8 phaseSeg1, quint8 phaseSeg2, quint16 prescaler,
                            quint32 &samplePoint, quint32 &bitRate);
// The same at a given clock.
bool canBitRateFromSegmentsAt(quint32 clockHz, quint8 propSeg, quint8 phaseSeg1, quint8 phaseSeg2,
                              quint16 prescaler, quint32 &samplePoint, quint32 &bitRate);
