/*
 * Splits an escaped byte stream into frames, one byte at a time. The partial frame and a pending
 * FF survive between feed() calls, so a chunk may end anywhere, even inside an escape pair.
 */
#include "deviceframeunescaper.h"

void DeviceFrameUnescaper::feed(const char *data, int size, const FrameHandler &handler)
{
    for (int i = 0; i < size; ++i) {
        const char byte = data[i];
        if (m_escapePending) {
            m_escapePending = false;
            if (byte == char(0xFF)) {
                append(byte);
                continue;
            }
            finishFrame(handler);
            if (byte != char(0x00))
                append(byte);
        } else if (byte == char(0xFF)) {
            m_escapePending = true;
        } else {
            append(byte);
        }
    }
}

// The dropped-frame count is kept; only the state of the current frame is discarded.
void DeviceFrameUnescaper::reset()
{
    m_frame.clear();
    m_escapePending = false;
    m_overflow = false;
}

void DeviceFrameUnescaper::append(char byte)
{
    if (m_overflow)
        return;
    // A frame of exactly 65536 bytes still passes; the next byte makes it overflow.
    if (m_frame.size() >= MaxFrameSize) {
        // Keep skipping until the frame's end so the next frame starts clean.
        m_overflow = true;
        m_frame.clear();
        return;
    }
    m_frame.append(byte);
}

void DeviceFrameUnescaper::finishFrame(const FrameHandler &handler)
{
    if (m_overflow) {
        ++m_dropped;
        m_overflow = false;
    } else if (!m_frame.isEmpty()) {
        const QByteArray frame = m_frame;
        // Cleared before the call, so the handler already sees an empty pending frame.
        m_frame.clear();
        handler(frame);
        return;
    }
    m_frame.clear();
}
