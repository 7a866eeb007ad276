#pragma once

class XFrameData;

// Between a frame's signal values and its payload, for the generator
// dialogs. Both directions pass the payload's length to the database, so a
// signal beyond a shortened payload touches nothing outside it.
namespace SignalCoding {

// Encodes the frame's signal entry at position into the payload
// (XFrameData::encodeSignal). False when nothing was encoded.
bool encodeSignal(XFrameData *frame, int position);

// Every signal entry from the payload: physical := the decoded value, raw
// := its raw form (0 for a signal outside the payload). A multiplexed
// signal that the payload's multiplexors do not select keeps its values.
// FIBEX signal objects get the values as their current ones.
void decodeSignals(XFrameData *frame);

// Writes an entry's values into its FIBEX signal object as its current
// ones; nothing for other signals. E2E checksums never read them: they
// cover the values the frame's own payload carries.
void storeFibexCurrentValues(const XFrameData &frame, int position);

} // namespace SignalCoding
