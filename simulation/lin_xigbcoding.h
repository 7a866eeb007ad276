#pragma once

#include <QtGlobal>

class XFrameData;

// Between a LIN frame's signal values and its payload, for the LIN
// generator dialog: the frame's LDF frame does the bit work by signal name.
namespace LinCoding {

// The raw value a table holds (a double) as the unsigned 64-bit value
// ldfcore takes: the fraction dropped, values from 2^63 up kept unsigned,
// values at or beyond 2^64 saturated. LIN raw values are unsigned, so a
// negative value or NaN (neither can be typed, a caller could still pass
// one) gives 0 rather than an undefined cast.
quint64 rawBits(double raw);

// Back from ldfcore: exact up to 2^53, rounded beyond, never negative.
double rawDouble(quint64 bits);

// Writes the raw value of the signal entry at position into the payload
// through the frame's LDF frame. Only bits inside the payload are written,
// so a signal that lies past a short payload changes nothing. False when
// the frame has no LDF frame or the entry no LDF signal.
bool encodeSignal(XFrameData *frame, int position);

// Reads the entry's raw value back from the payload (bits past its end read
// as 0) and its physical value from the raw one. False as above.
bool decodeSignal(XFrameData *frame, int position);

} // namespace LinCoding
