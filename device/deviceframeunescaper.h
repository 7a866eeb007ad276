#pragma once

#include <QByteArray>

#include <functional>

// Receive counterpart of escapePdu for a transport that delivers a byte
// stream: FF FF is one FF byte, FF 00 ends a frame, and FF followed by any
// other byte ends the frame and starts the next one with that byte. The
// stream must be read sequentially: the closing FF 00 can also occur inside
// an escaped frame (payload FF 00 escapes to FF FF 00).
class DeviceFrameUnescaper
{
public:
    using FrameHandler = std::function<void(const QByteArray &frame)>;

    // Frames longer than this are dropped whole; the largest device frame
    // (a whole ISO-TP message) is far below it.
    static constexpr int MaxFrameSize = 65536;

    // Calls handler for each complete, non-empty frame, in order.
    void feed(const char *data, int size, const FrameHandler &handler);
    void feed(const QByteArray &bytes, const FrameHandler &handler)
    {
        feed(bytes.constData(), bytes.size(), handler);
    }
    void reset();

    bool escapePending() const { return m_escapePending; }
    int pendingSize() const { return m_frame.size(); }
    // Frames dropped because they outgrew MaxFrameSize.
    int droppedFrames() const { return m_dropped; }

private:
    void append(char byte);
    void finishFrame(const FrameHandler &handler);

    QByteArray m_frame;
    bool m_escapePending = false;
    bool m_overflow = false;
    int m_dropped = 0;
};
