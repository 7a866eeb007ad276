#include "frametimeline.h"

#include <QDateTime>

#include <chrono>

namespace {

constexpr qint64 kPeriod = 0x10000;
// A frame of another queue of the device comes at most this much after a
// later stamped one; a stamp further back is a counter that started again.
constexpr qint64 kEarlyMs = 100;
// Past this the stamps could no longer tell one period from the next.
constexpr qint64 kMaxAgreementMs = kPeriod / 4;
// Frames that waited in the link come in faster than the device sent them
// once the program runs again: within this time they have caught up by the
// frames' way at least. A counter that started again and was read as late
// stays behind by the same amount.
constexpr qint64 kCatchUpMs = 5000;
// After a hold-up past the period the frames that waited come within this
// time; a stamp that goes back later is a counter that started again.
constexpr qint64 kBurstMs = 1000;

qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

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
    QMutexLocker locker(&m_lineMutex);
    m_shared.started = false;
    m_shared.startMono = 0;
    m_shared.startWallMs = 0;
    // 0 marks records of no time line; past 255 the numbers start again at
    // 1, which only has to differ from the one before.
    m_shared.number = m_shared.number == 255 ? 1 : quint8(m_shared.number + 1);
    ++m_shared.id;
    m_generation.fetch_add(1, std::memory_order_release);
}

FrameTimeLine::Entry FrameTimeLine::enter(qint64 arrivalMs)
{
    QMutexLocker locker(&m_lineMutex);
    if (!m_shared.started)
        startLocked(arrivalMs);
    return Entry{qMax<qint64>(0, arrivalMs - m_shared.startMono), m_shared.number,
                 m_shared.startWallMs};
}

void FrameTimeLine::startLocked(qint64 arrivalMs)
{
    m_shared.started = true;
    m_shared.startMono = arrivalMs;
    // The one reading of the wall clock, taken back to the arrival.
    m_shared.startWallMs = m_clock->wallMs() - qMax<qint64>(0, m_clock->monotonicMs() - arrivalMs);
    m_generation.fetch_add(1, std::memory_order_release);
}

void FrameTimeLine::takeUpLine(qint64 arrivalMs)
{
    LineStart line;
    {
        QMutexLocker locker(&m_lineMutex);
        if (!m_shared.started)
            startLocked(arrivalMs);
        line = m_shared;
        m_seenGeneration = m_generation.load(std::memory_order_relaxed);
    }
    const bool newLine = !m_line.started || line.id != m_line.id;
    m_line = line;
    if (newLine)
        clearDeviceState();
}

void FrameTimeLine::clearDeviceState()
{
    m_haveStamp = false;
    m_refStamp = 0;
    m_refTime = 0;
    m_clockMono = m_line.startMono;
    m_clockTime = 0;
    m_anchorMono = m_line.startMono;
    m_anchorTime = 0;
    m_lateRun = false;
    m_periodInDoubt = false;
}

void FrameTimeLine::deviceRestarted()
{
    m_haveStamp = false;
    m_lateRun = false;
    m_periodInDoubt = false;
}

qint64 FrameTimeLine::anyFrameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                                   FrameOrigin origin)
{
    if (m_generation.load(std::memory_order_acquire) != m_seenGeneration)
        takeUpLine(arrivalMs);
    // A stamp of another clock would be read as the device's counter gone
    // astray, and every frame after it would pay for it.
    if (!hasHwTime || origin != FrameOrigin::Device)
        return qMax<qint64>(0, arrivalMs - m_line.startMono);
    if (!m_haveStamp)
        return takeUpCounter(arrivalMs, hwTime);
    return stampedTime(arrivalMs, hwTime);
}

qint64 FrameTimeLine::clockTime(qint64 arrivalMs) const
{
    return m_clockTime + qMax<qint64>(0, arrivalMs - m_clockMono);
}

qint64 FrameTimeLine::takeUpCounter(qint64 arrivalMs, quint16 hwTime)
{
    // On from where the device's time stands by the monotonic clock, so
    // that the line neither jumps nor goes back.
    const qint64 time = clockTime(arrivalMs);
    m_haveStamp = true;
    m_refStamp = hwTime;
    m_refTime = time;
    m_clockMono = arrivalMs;
    m_clockTime = time;
    m_anchorMono = arrivalMs;
    m_anchorTime = time;
    m_lateRun = false;
    m_periodInDoubt = false;
    return time;
}

qint64 FrameTimeLine::stampedTime(qint64 arrivalMs, quint16 hwTime)
{
    const qint64 sinceClock = qMax<qint64>(0, arrivalMs - m_clockMono);
    const qint64 now = m_clockTime + sinceClock;
    const qint64 window = sinceClock < DriftDivisor
                              ? WayMs
                              : qMin(kMaxAgreementMs, WayMs + sinceClock / DriftDivisor);
    // Of the device times the stamp allows (its difference to the latest
    // stamp plus any number of periods), the latest that is not ahead of
    // the clock by more than the frames' way and the drift: a frame may
    // come late, never before it was sent.
    const qint64 limit = now - m_refTime + window;
    const qint64 counted = quint16(hwTime - m_refStamp);
    // Mostly the stamp's difference itself: no division for it.
    qint64 deviceElapsed = counted;
    if (counted > limit || limit - counted >= kPeriod)
        deviceElapsed = limit - floorMod(limit - counted, kPeriod);

    if (deviceElapsed < -kEarlyMs) {
        // Behind the latest stamp, or ahead of the clock. Right after a
        // hold-up past the period its frames were read a period late and
        // the device's own count has come round: its time, not a restart.
        const qint64 time = m_refTime + deviceElapsed;
        if (m_periodInDoubt && arrivalMs <= m_doubtUntilMono && time >= m_doubtFloor) {
            m_refStamp = hwTime;
            m_refTime = time;
            return time;
        }
        m_told |= CounterRestarted;
        return takeUpCounter(arrivalMs, hwTime);
    }
    if (deviceElapsed < 0) {
        // Stamped before the last frame: not a wrap, and not the new
        // reference, which stays the latest stamp.
        m_told |= EarlyStamp;
        m_earlyHwTime = hwTime;
        return qMax<qint64>(0, m_refTime + deviceElapsed);
    }

    const qint64 time = m_refTime + deviceElapsed;
    const qint64 behind = now - time;
    if (behind > window) {
        if (!m_lateRun || behind > m_lateRunMs + window) {
            // Held up (again): the frames that waited come now.
            m_lateRun = true;
            m_lateSinceMono = arrivalMs;
            m_lateRunMs = behind;
            m_heldUpMs = behind;
            m_told |= HeldUp;
        } else if (behind < m_lateRunMs - window) {
            m_lateSinceMono = arrivalMs;
            m_lateRunMs = behind;
        } else if (arrivalMs - m_lateSinceMono > kCatchUpMs) {
            m_told |= CounterRestarted;
            return takeUpCounter(arrivalMs, hwTime);
        }
        if (deviceElapsed >= kPeriod && !m_periodInDoubt) {
            // The same stamp a period earlier would be as late, and more.
            m_periodInDoubt = true;
            m_told |= HeldUpPastPeriod;
            m_doubtFloor = m_refTime;
            m_doubtUntilMono = arrivalMs + kBurstMs;
        }
    } else {
        m_lateRun = false;
        if (m_periodInDoubt && arrivalMs > m_doubtUntilMono)
            m_periodInDoubt = false;
        // The frames read in doubt do not move the clock.
        if (!m_periodInDoubt)
            followClock(arrivalMs, now, sinceClock, time);
    }
    m_refStamp = hwTime;
    m_refTime = time;
    return time;
}

void FrameTimeLine::followClock(qint64 arrivalMs, qint64 now, qint64 sinceClock, qint64 time)
{
    qint64 to = time;
    if (to <= now) {
        // Back only as far as the device's drift explains: a frame that
        // took longer on its way says nothing of the device's clock.
        if (to < now - sinceClock / DriftDivisor)
            to = now - sinceClock / DriftDivisor;
    } else {
        // Ahead of the monotonic time since the line was taken up only by
        // the first frame's way and the drift, whatever the frames say.
        const qint64 sinceAnchor = qMax<qint64>(0, arrivalMs - m_anchorMono);
        to = qMin(to, m_anchorTime + sinceAnchor + WayMs + sinceAnchor / DriftDivisor);
    }
    m_clockMono = arrivalMs;
    m_clockTime = to;
}
