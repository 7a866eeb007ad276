#pragma once

#include "screentables.h"

#include <Vector/DBC.h>

#include <utility>

// How a screen signal's values become payload bits: by the DBC's own rules
// (Vector::DBC::Signal), so that what the widget settings dialog writes and
// sends is what a generator puts on the bus for the same value. Raw values
// are rounded half away from zero and held in what the signal's bits hold;
// float and double signals carry the exact IEEE pattern.
namespace ScreenSignalCoding {

// The signal whose rules code layout's values: dbcSignal when that has the
// same layout and scaling (float and double signals, the database range and
// the value descriptions come from there), else an integer signal of that
// layout without a database range.
Vector::DBC::Signal codingSignal(const ScreenSignal &layout, const Vector::DBC::Signal *dbcSignal);

// The physical values that may be typed for the signal: the database range
// within what the bits hold.
std::pair<double, double> typedRange(const Vector::DBC::Signal &coding);

// Whether a typed physical value can go out as itself: inside typedRange.
// A signal without bits or scaling codes every value as 0 and takes any.
bool holds(const Vector::DBC::Signal &coding, double physical);

// The payload value of a value description's key: -1 "SNA" of an unsigned
// signal is all its bits set.
double physicalOfDescription(const Vector::DBC::Signal &coding, qint64 key);

} // namespace ScreenSignalCoding
