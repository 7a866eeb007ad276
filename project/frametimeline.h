#pragma once

#include <QMutex>
#include <QtGlobal>

#include <atomic>

// The two clocks a time line reads: a monotonic one that no clock setting
// moves, for how long things took, and the wall clock, for when they
// happened. Tests give their own readings.
class TimeLineClock
{
public:
    virtual ~TimeLineClock() = default;
    virtual qint64 monotonicMs() const = 0;
    virtual qint64 wallMs() const = 0; // ms since the epoch

    // The steady clock of the system and QDateTime's wall clock.
    static const TimeLineClock *system();
};

// Where a frame comes from: the device, whose stamps count its own
// millisecond counter, or the program itself (the FlexRay test generator, a
// replay), whose stamps, if any, count another clock.
enum class FrameOrigin { Device, Program };

// The measurement's time line: a frame's time is how long after the
// measurement's first frame it happened, in ms. A frame with a device time
// stamp takes the device's elapsed time: its 16-bit millisecond counter is
// extended by counting its wraps against the monotonic time, never against
// the wall clock. A frame without a stamp takes the monotonic time since the
// first frame, and so does a frame the program made: its stamp is read by
// nobody, and the device's frames keep their times whatever it says.
//
// A frame may reach the program late: the program was held up (a loaded
// machine, a debugger) while the device's frames waited in the link. Its
// stamp then reads behind the monotonic clock, by up to a period of the
// counter, and it keeps the time the device stamped. A counter that starts
// anew is taken up from the monotonic time at that moment, so the line
// goes on without a jump: the program reset or reopened the device, the
// stamp went back, it ran ahead of the monotonic clock, or its frames
// stayed late by the same amount instead of catching up as held frames do.
// A hold-up longer than the counter's period cannot be told from one a
// period shorter: the line says so (heldUpPastPeriod) and the frames that
// waited that long may stand a period off. The wall clock is read once,
// when the line starts, to date it.
//
// One thread (the dispatcher's) puts frames on the line; any thread may
// start a new line or enter a record of its own. The frames' way takes no
// lock unless a line was started meanwhile.
class FrameTimeLine
{
public:
    explicit FrameTimeLine(const TimeLineClock *clock = TimeLineClock::system());

    // ---- The one thread that puts frames on the line.

    // arrivalMs: the monotonic clock when the frame arrived. hwTime is used
    // only when hasHwTime and the device made the frame. Never below 0.
    inline qint64 frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                            FrameOrigin origin = FrameOrigin::Device);
    // The device's counter starts anew (reopened, reset): the next stamp
    // continues the line from the monotonic time instead of the old count.
    void deviceRestarted();

    // Of the line of the last frameTime call: when its time 0 happened, in
    // wall clock ms since the epoch (0 before its first frame), and its
    // number (1 to 255; a new line gets the next one).
    qint64 startWallMs() const { return m_line.startWallMs; }
    quint8 number() const { return m_line.number; }
    bool started() const { return m_line.started; }

    // Of the last frameTime call: the stamp was a little below the one
    // before (another queue of the device, or jitter); its time is the
    // device's, a little before the last frame's.
    bool earlyStamp() const { return m_told & EarlyStamp; }
    quint16 earlyHwTime() const { return m_earlyHwTime; }
    quint16 lastHwTime() const { return m_refStamp; }
    // Of the last frameTime call: the stamp went further back, ran ahead of
    // the monotonic time by more than the frames' way and the clocks' drift
    // explain, or its frames stayed late, so the counter was taken to
    // restart.
    bool counterRestarted() const { return m_told & CounterRestarted; }
    // Of the last frameTime call: the first frame that waited while the
    // program was held up reached it this much after its stamp by the
    // monotonic clock (more than the frames' way explains); 0 otherwise.
    qint64 heldUpMs() const { return (m_told & HeldUp) ? m_heldUpMs : 0; }
    // Of the last frameTime call: the program was held up for longer than
    // the counter's period; the frames that waited that long may stand a
    // period (65.536 s) off.
    bool heldUpPastPeriod() const { return m_told & HeldUpPastPeriod; }
    // Of the last frameTime call: any of the four above; false for nearly
    // every frame.
    bool somethingToTell() const { return m_told != 0; }

    // ---- Any thread.

    // A new measurement: the next frame is time 0 of a new line.
    void reset();

    // A record the program makes or takes in now (a replay): its time on
    // the line, the line's number and start. Starts the line if nothing
    // is on it yet.
    struct Entry
    {
        qint64 time = 0;
        quint8 number = 0;
        qint64 startWallMs = 0;
    };
    Entry enter(qint64 arrivalMs);

private:
    // How far the device's elapsed time may stand from the monotonic one
    // and still be the same counter: the frames' way through the link and
    // the operating system.
    static constexpr qint64 WayMs = 500;
    // Plus what two free-running clocks drift apart meanwhile: crystals keep
    // within 1000 ppm, this allows twice as much (1 ms in DriftDivisor).
    static constexpr qint64 DriftDivisor = 500;

    // What all threads share of a line; changed under m_lineMutex only.
    struct LineStart
    {
        bool started = false;
        qint64 startMono = 0;
        qint64 startWallMs = 0;
        quint8 number = 1;
        quint32 id = 0; // counts the lines, never repeats in practice
    };

    // Of a frame that came promptly, the counter's next few ms: the time
    // the general reading gives, without its divisions and calls; -1 for
    // any other frame.
    inline qint64 promptTime(qint64 arrivalMs, quint16 hwTime);
    qint64 anyFrameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime, FrameOrigin origin);
    void startLocked(qint64 arrivalMs);
    void takeUpLine(qint64 arrivalMs);
    void clearDeviceState();
    qint64 stampedTime(qint64 arrivalMs, quint16 hwTime);
    qint64 takeUpCounter(qint64 arrivalMs, quint16 hwTime);
    qint64 clockTime(qint64 arrivalMs) const;
    // now: the clock at arrivalMs; sinceClock: arrivalMs - m_clockMono, at
    // least 0.
    void followClock(qint64 arrivalMs, qint64 now, qint64 sinceClock, qint64 time);

    const TimeLineClock *m_clock;

    QMutex m_lineMutex;
    LineStart m_shared;
    // Moves on each change of m_shared: the frames' thread reads it without
    // the lock and takes up the line only when it moved.
    std::atomic<quint32> m_generation{0};

    // The frames' thread only, from here on.
    quint32 m_seenGeneration = ~0u;
    LineStart m_line; // its copy of m_shared
    // The latest stamped frame of the current counter: its stamp and time.
    bool m_haveStamp = false;
    quint16 m_refStamp = 0;
    qint64 m_refTime = 0;
    // Where the device's time stands at a monotonic reading, after the
    // frames that came in promptly: a stamp ahead of it beyond the frames'
    // way and the drift is not this counter; one behind it waited.
    qint64 m_clockMono = 0;
    qint64 m_clockTime = 0;
    // Where the line was taken up last (its start, a restart): the device's
    // time keeps near the monotonic time from here.
    qint64 m_anchorMono = 0;
    qint64 m_anchorTime = 0;
    // Frames behind the clock: since when, and by how much then. Held
    // frames catch up; a counter read wrongly as late stays behind.
    bool m_lateRun = false;
    qint64 m_lateSinceMono = 0;
    qint64 m_lateRunMs = 0;
    // A hold-up past the period: until when its frames may be a period
    // off, and the time before it, which they do not go below.
    bool m_periodInDoubt = false;
    qint64 m_doubtUntilMono = 0;
    qint64 m_doubtFloor = 0;

    // What the last frameTime call has to tell, one bit each: cleared by a
    // single store per frame.
    enum Told : quint8 { EarlyStamp = 1, CounterRestarted = 2, HeldUp = 4, HeldUpPastPeriod = 8 };
    quint8 m_told = 0;
    quint16 m_earlyHwTime = 0;
    qint64 m_heldUpMs = 0;
};

qint64 FrameTimeLine::promptTime(qint64 arrivalMs, quint16 hwTime)
{
    const qint64 sinceClock = arrivalMs - m_clockMono;
    // So soon after the last prompt frame the drift allows nothing.
    if (!m_haveStamp || m_periodInDoubt || sinceClock < 0 || sinceClock >= DriftDivisor)
        return -1;
    const qint64 now = m_clockTime + sinceClock;
    const qint64 time = m_refTime + quint16(hwTime - m_refStamp);
    if (time <= now) {
        if (now - time > WayMs)
            return -1; // it waited
        m_clockTime = now;
    } else {
        // Ahead of the clock: taken when the line's lead over the monotonic
        // time stays within the way; otherwise the general reading decides.
        if (time - now > WayMs || time > m_anchorTime + (arrivalMs - m_anchorMono) + WayMs)
            return -1;
        m_clockTime = time;
    }
    m_clockMono = arrivalMs;
    m_lateRun = false;
    m_refStamp = hwTime;
    m_refTime = time;
    return time;
}

qint64 FrameTimeLine::frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime, FrameOrigin origin)
{
    m_told = 0;
    // The generation moves only when a line was started or ended: this one
    // read is what the frames' way pays for sharing the line.
    if (hasHwTime && origin == FrameOrigin::Device
        && m_generation.load(std::memory_order_acquire) == m_seenGeneration) {
        const qint64 time = promptTime(arrivalMs, hwTime);
        if (time >= 0)
            return time;
    }
    return anyFrameTime(arrivalMs, hasHwTime, hwTime, origin);
}
