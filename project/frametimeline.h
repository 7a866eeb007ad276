#pragma once

#include <QtGlobal>

// The measurement's time line: extends the device's 16-bit millisecond
// counter with the PC clock. The device counter and the low 16 bits of the
// PC clock wrap at different moments; a pending flag keeps the two on the
// same 65536 ms period until the other one has wrapped as well.
class FrameTimeLine
{
public:
    // Milliseconds since the first frame after the last reset. hwTime is
    // used only when hasHwTime; otherwise the frame takes the PC time.
    quint64 frameTime(quint64 nowMs, bool hasHwTime, quint16 hwTime);
    void reset();

    // Set when the device counter stood still within the jitter window;
    // the caller may log it. Values are those of the last frameTime call.
    bool jitterCorrected() const { return m_jitterCorrected; }
    quint64 jitterHwTime() const { return m_jitterHwTime; }

    quint64 baseTime() const { return m_baseTime; }
    quint64 lastHwTime() const { return m_lastHwTime; }
    bool hwWrapPending() const { return m_hwWrapPending; }
    bool pcWrapPending() const { return m_pcWrapPending; }

private:
    quint64 m_baseTime = 0;
    quint32 m_lastPcLow = 0;
    quint64 m_lastHwTime = 0;
    bool m_hwWrapPending = false;
    bool m_pcWrapPending = false;
    bool m_jitterCorrected = false;
    quint64 m_jitterHwTime = 0;
};
