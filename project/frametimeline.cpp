#include "frametimeline.h"

namespace {
// A device time this far below the previous one is jitter, not a wrap.
constexpr quint32 kJitterWindow = 9;
constexpr quint64 kPeriod = 0x10000;
} // namespace

void FrameTimeLine::reset()
{
    m_baseTime = 0;
    m_lastPcLow = 0;
    m_lastHwTime = 0;
    m_hwWrapPending = false;
    m_pcWrapPending = false;
}

quint64 FrameTimeLine::frameTime(quint64 nowMs, bool hasHwTime, quint16 hwTime)
{
    const quint32 pcLow = quint32(nowMs & 0xFFFF);
    const quint64 pcHigh = nowMs & ~quint64(0xFFFF);
    quint64 hw = hasHwTime ? hwTime : pcLow;

    m_jitterCorrected = false;
    if (hw < m_lastHwTime && quint32(hw - m_lastHwTime + kJitterWindow) <= 2 * kJitterWindow) {
        m_jitterCorrected = true;
        m_jitterHwTime = hw;
        hw = m_lastHwTime;
    }

    const bool hwWrapped = hw < m_lastHwTime; // by more than the jitter window
    const bool pcWrapped = pcLow < m_lastPcLow;
    const quint64 t = pcHigh + hw;
    quint64 adjusted = t;
    if (hwWrapped && pcWrapped) {
        m_hwWrapPending = m_pcWrapPending = false;
    } else if (hwWrapped) {
        if (m_pcWrapPending) {
            m_hwWrapPending = m_pcWrapPending = false;
        } else {
            m_hwWrapPending = true;
            adjusted = t + kPeriod;
        }
    } else if (pcWrapped) {
        if (m_hwWrapPending) {
            m_hwWrapPending = m_pcWrapPending = false;
        } else {
            m_pcWrapPending = true;
            adjusted = t - kPeriod;
        }
    } else if (m_hwWrapPending) {
        adjusted = t + kPeriod;
    } else if (m_pcWrapPending) {
        adjusted = t - kPeriod;
    }

    quint64 time = 0;
    if (m_baseTime == 0)
        m_baseTime = t;
    else
        time = adjusted - m_baseTime;

    m_lastHwTime = hw;
    m_lastPcLow = pcLow;
    return time;
}
