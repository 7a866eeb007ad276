/*
 * Chooses the Vector::DBC::Signal that codes a screen signal's values and answers range and
 * description questions through it. codingSignal comes first: it returns a copy, never a pointer
 * into the database, and the other public functions take that copy.
 */
#include "screensignalcoding.h"

#include <simulation/generatordelegate.h>

namespace ScreenSignalCoding {

namespace {

// Factor and offset are compared exactly, so the smallest change to either stops the database
// signal from being used.
bool sameLayout(const Vector::DBC::Signal &dbc, const ScreenSignal &layout)
{
    // The form shows Motorola as 0 and signed as 1, the database as '0'
    // and '-'.
    return dbc.startBit == layout.startBit && dbc.bitSize == layout.bitLength
        && (dbc.byteOrder == '0') == (layout.byteOrder == 0) && (dbc.valueType == '-') == (layout.valueType != 0)
        && dbc.factor == layout.factor && dbc.offset == layout.offset;
}

} // namespace

Vector::DBC::Signal codingSignal(const ScreenSignal &layout, const Vector::DBC::Signal *dbcSignal)
{
    if (dbcSignal && sameLayout(*dbcSignal, layout))
        return *dbcSignal;
    Vector::DBC::Signal coding;
    coding.startBit = layout.startBit;
    coding.bitSize = layout.bitLength;
    coding.byteOrder = layout.byteOrder == 0 ? '0' : '1';
    coding.valueType = layout.valueType != 0 ? '-' : '+';
    coding.factor = layout.factor;
    coding.offset = layout.offset;
    return coding;
}

std::pair<double, double> typedRange(const Vector::DBC::Signal &coding)
{
    return GeneratorDelegates::typedPhysicalRange(coding);
}

bool holds(const Vector::DBC::Signal &coding, double physical)
{
    // Tested before the range because such a signal takes even NaN, which would fail both
    // comparisons below.
    if (coding.bitSize == 0 || coding.factor == 0)
        return true;
    const std::pair<double, double> range = typedRange(coding);
    return physical >= range.first && physical <= range.second;
}

double physicalOfDescription(const Vector::DBC::Signal &coding, qint64 key)
{
    // Key -1 of an unsigned 8-bit signal becomes raw 255 before scaling.
    return coding.rawToPhysicalValue(coding.rawOfDescriptionKey(key));
}

} // namespace ScreenSignalCoding
