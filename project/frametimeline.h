#pragma once

#include <QtGlobal>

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
// extended by counting its wraps against the monotonic time between two
// frames, never against the wall clock. A frame without a stamp takes the
// monotonic time since the first frame, and so does a frame the program
// made: its stamp is read by nobody, and the device's frames keep their
// times whatever it says. A counter that starts anew (the
// device reset or reopened) is taken up from the monotonic time at that
// moment, so the line goes on without a jump. The wall clock is read once,
// when the line starts, to date it.
class FrameTimeLine
{
public:
    explicit FrameTimeLine(const TimeLineClock *clock = TimeLineClock::system());

    // arrivalMs: the monotonic clock when the frame arrived. hwTime is used
    // only when hasHwTime and the device made the frame. Never below 0.
    qint64 frameTime(qint64 arrivalMs, bool hasHwTime, quint16 hwTime,
                     FrameOrigin origin = FrameOrigin::Device);
    // A new measurement: the next frame is time 0 of a new line.
    void reset();
    // The device's counter starts anew (reopened, reset): the next stamp
    // continues the line from the monotonic time instead of the old count.
    void deviceRestarted();

    // When time 0 happened, in wall clock ms since the epoch; 0 before the
    // first frame.
    qint64 startWallMs() const { return m_startWallMs; }
    bool started() const { return m_started; }

    // Of the last frameTime call: the stamp was a little below the one
    // before (another queue of the device, or jitter); its time is the
    // device's, a little before the last frame's.
    bool earlyStamp() const { return m_earlyStamp; }
    quint16 earlyHwTime() const { return m_earlyHwTime; }
    quint16 lastHwTime() const { return m_refStamp; }
    // Of the last frameTime call: the stamp went further back, or
    // disagreed with the monotonic time by more than the frames' way and
    // the clocks' drift explain, so the counter was taken to restart.
    bool counterRestarted() const { return m_counterRestarted; }

private:
    qint64 anchorTime(qint64 arrivalMs) const;

    const TimeLineClock *m_clock;
    bool m_started = false;
    qint64 m_startMono = 0;
    qint64 m_startWallMs = 0;
    // The latest stamped frame: its stamp, arrival and time.
    bool m_haveStamp = false;
    bool m_stampHistory = false; // a stamped frame was seen on this line
    quint16 m_refStamp = 0;
    qint64 m_refMono = 0;
    qint64 m_refTime = 0;
    bool m_earlyStamp = false;
    quint16 m_earlyHwTime = 0;
    bool m_counterRestarted = false;
};
