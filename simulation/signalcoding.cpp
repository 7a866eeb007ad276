/*
 * Moves signal values between a frame's entries and its payload bytes. Encoding is left to the
 * frame; decoding takes the payload once, then fills the entries through their DBC signal or,
 * failing that, their FIBEX signal. FIBEX results also go into the database's signal object, which
 * keeps only the values written last.
 */
#include "signalcoding.h"

#include <device/xframedata.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>

namespace SignalCoding {

bool encodeSignal(XFrameData *frame, int position)
{
    return frame && frame->encodeSignal(position);
}

void decodeSignals(XFrameData *frame)
{
    if (!frame)
        return;
    // Keeps the byte array alive for the whole loop, since bytes points into it.
    const QByteArray payload = frame->data();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    QList<FrameSignalValue> &entries = frame->signalValues();
    for (int i = 0; i < entries.size(); ++i) {
        FrameSignalValue &entry = entries[i];
        double physical = 0;
        // Only a signal that fits can be skipped as inactive; one beyond the payload is still
        // overwritten, so no stale value stays.
        if (const Vector::DBC::Signal *signal = entry.signal.dbcSignal()) {
            // Another multiplexor value's bits are not this signal's value.
            if (signal->fitsIn(payload.size()) && !signal->isActive(bytes, payload.size()))
                continue;
            signal->processAsDouble(bytes, payload.size(), physical);
            entry.phyValue = physical;
            entry.rawValue = signal->physicalToRawValue(physical);
        } else if (const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal()) {
            signal->processAsDouble(bytes, payload.size(), physical);
            entry.phyValue = physical;
            entry.rawValue = signal->physicalToRawValue(physical);
            // Must follow both assignments, as it copies the values stored in the entry.
            storeFibexCurrentValues(*frame, i);
        }
    }
}

void storeFibexCurrentValues(const XFrameData &frame, int position)
{
    if (position < 0 || position >= frame.signalValues().size())
        return;
    const FrameSignalValue &entry = frame.signalValues().at(position);
    if (const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal()) {
        // The database keeps these two fields for the program to write.
        auto *writable = const_cast<ASAM::FIBEX::FBSignal *>(signal);
        writable->currentPhyValue = entry.phyValue;
        writable->currentRawValue = entry.rawValue;
    }
}

} // namespace SignalCoding
