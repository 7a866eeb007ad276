#pragma once

#include <QtGlobal>

class FrameData;

// The BLF objects the writers fill from decoded frame records: classic CAN
// (type 1), CAN FD (type 101), LIN (type 57, object version 2) and FlexRay
// receive messages (type 66). Buffers are the objects' full sizes; each
// fill clears its buffer first.
namespace BlfObjects {

enum Size : int {
    CanSize = 56,
    CanFdSize = 144,
    LinSize = 184,
    FlexRaySize = 376,
};

// FlexRay frame flags of the two objects written per frame.
constexpr quint32 FlexRayPduFlags = 0x30002;
constexpr quint32 FlexRayMessageFlags = 0x200002;
// Set in the frame flags of the PDU view of a FlexRay frame.
constexpr quint32 FlexRayPduMark = 0x10000;

// Each returns false, leaving the buffer unspecified, when the record's
// identifier (slot) text is not hexadecimal.
bool fillCan(quint8 *object, const FrameData &record);
bool fillCanFd(quint8 *object, const FrameData &record);
bool fillLin(quint8 *object, const FrameData &record);
bool fillFlexRay(quint8 *object, const FrameData &record, quint32 frameFlags);

// The object time stamp: the record's time in nanoseconds.
quint64 timeStampNs(const FrameData &record);
// Moves the time stamp of a filled object offsetNs later.
void shiftTimeStamp(quint8 *object, qint64 offsetNs);

} // namespace BlfObjects
