#pragma once

#include "xbusframe.h"

// The status byte the device reports with a good frame of a bus: a success
// code for CAN (0x08) and FlexRay (0x10), no error bit for LIN. Frames read
// back from a log that keeps no status are good frames and carry it.
constexpr quint8 goodFrameStatus(int bus)
{
    return bus == BusLin1 || bus == BusLin2 ? 0x00 : bus == BusFlexRay1 ? 0x10 : 0x08;
}
