#include "frametimeline.h"

#include <QDateTime>

#include <chrono>

namespace {

constexpr qint64 kPeriod = 0x10000;
// How far the device's elapsed time may stand from the monotonic one and
// still be the same counter: the frames' way through the link and the
// operating system.
constexpr qint64 kAgreementMs = 500;
// A frame of another queue of the device comes at most this much after a
// later stamped one; a stamp further back is a counter that started again.
constexpr qint64 kEarlyMs = 100;
// Plus what two free-running clocks drift apart meanwhile: crystals keep
// within 1000 ppm, this allows twice as much.
constexpr qint64 kDriftDivisor = 500;
// Past this the stamps could no longer tell one period from the next.
constexpr qint64 kMaxAgreementMs = kPeriod / 4;

class SystemClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    qint64 wallMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

} // namespace

const TimeLineClock *TimeLineClock::system()
{
    static const SystemClock clock;
    return &clock;
}

FrameTimeLine::FrameTimeLine(const TimeLineClock *clock) : m_clock(clock) {}

void FrameTimeLine::reset()
{
    m_started = false;
    m_startMono = 0;
    m_startWallMs = 0;
    m_haveStamp = false;
    m_stampHistory = false;
    m_refStamp = 0;
    m_refMono = 0;
    m_refTime = 0;
}

void FrameTimeLine::deviceRestarted()
{
    m_haveStamp = false;
}

qint64 FrameTimeLine::anchorTime(qint64 arrivalMs) const
{
    // After the device's own frames, on from the last of them, so that the
    // line neither jumps nor goes back; otherwise the monotonic time.
    if (m_stampHistory)
        return m_refTime + qMax<qint64>(0, arrivalMs - m_refMono);
    return qMax<qint64>(0, arrivalMs - m_startMono);
}

qint64 FrameTimeLine::frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                                FrameOrigin origin)
{
    m_earlyStamp = false;
    m_counterRestarted = false;
    if (!m_started) {
        m_started = true;
        m_startMono = arrivalMs;
        // The one reading of the wall clock, taken back to the arrival.
        m_startWallMs = m_clock->wallMs() - qMax<qint64>(0, m_clock->monotonicMs() - arrivalMs);
    }
    // A stamp of another clock would be read as the device's counter gone
    // astray, and every frame after it would pay for it.
    if (!hasHwTime || origin != FrameOrigin::Device)
        return qMax<qint64>(0, arrivalMs - m_startMono);

    if (m_haveStamp) {
        const qint64 elapsed = qMax<qint64>(0, arrivalMs - m_refMono);
        // Of the device times the stamps allow (their difference plus any
        // number of periods), the one nearest to the monotonic time.
        const quint16 counted = quint16(hwTime - m_refStamp);
        const qint64 disagreement = qint16(quint16(counted - quint16(elapsed)));
        const qint64 deviceElapsed = elapsed + disagreement;
        const qint64 window = qMin(kMaxAgreementMs, kAgreementMs + elapsed / kDriftDivisor);
        if (qAbs(disagreement) <= window && deviceElapsed >= -kEarlyMs) {
            const qint64 time = m_refTime + deviceElapsed;
            if (deviceElapsed < 0) {
                // Stamped before the last frame: not a wrap, and not the
                // new reference, which stays the latest stamp.
                m_earlyStamp = true;
                m_earlyHwTime = hwTime;
                return qMax<qint64>(0, time);
            }
            m_refStamp = hwTime;
            m_refMono = arrivalMs;
            m_refTime = time;
            return time;
        }
        m_counterRestarted = true;
    }
    const qint64 time = anchorTime(arrivalMs);
    m_haveStamp = true;
    m_stampHistory = true;
    m_refStamp = hwTime;
    m_refMono = arrivalMs;
    m_refTime = time;
    return time;
}
