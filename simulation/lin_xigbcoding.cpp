/*
 * Converts raw values between double and unsigned 64-bit form and moves single signals between a
 * frame's value list and its payload. Both directions address a signal by its position in that
 * list. Encoding resolves the LDF objects here, while decoding is left to the frame.
 */
#include "lin_xigbcoding.h"

#include <device/xframedata.h>

#include <ldfcore/ldfnetwork.h>

#include <cmath>
#include <limits>

namespace LinCoding {

quint64 rawBits(double raw)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;
    if (std::isnan(raw) || raw <= 0)
        return 0;
    // This test must precede the next one, whose remainder would otherwise not fit.
    if (raw >= twoTo64)
        return std::numeric_limits<quint64>::max();
    // The upper half is converted as a remainder: 2^63 + 2048 becomes 2048, and the top bit is
    // added back as an integer.
    if (raw >= twoTo63)
        return quint64(raw - twoTo63) + (quint64(1) << 63);
    return quint64(raw);
}

double rawDouble(quint64 bits)
{
    return double(bits);
}

namespace {

struct LdfEntry
{
    const ASAM::LDF::LdfFrame *frame = nullptr;
    const ASAM::LDF::LdfSignal *signal = nullptr;
};

LdfEntry ldfEntry(const XFrameData *frame, int position)
{
    if (!frame || position < 0 || position >= frame->signalValues().size())
        return {};
    const ASAM::LDF::LdfFrame *ldfFrame = frame->dbFrame().ldfFrame();
    const ASAM::LDF::LdfSignal *signal = frame->signalValues().at(position).signal.ldfSignal();
    if (!ldfFrame || !signal)
        return {};
    // Both pointers are set or neither is, so callers need to test only one.
    return {ldfFrame, signal};
}

} // namespace

bool encodeSignal(XFrameData *frame, int position)
{
    const LdfEntry entry = ldfEntry(frame, position);
    if (!entry.frame)
        return false;
    // The bits are written into a local payload, which reaches the frame only through setData.
    QByteArray payload = frame->data();
    entry.frame->encode(payload, rawBits(frame->signalValues().at(position).rawValue),
                        entry.signal->name);
    frame->setData(payload);
    return true;
}

bool decodeSignal(XFrameData *frame, int position)
{
    return frame && frame->decodeLdfSignal(position);
}

} // namespace LinCoding
