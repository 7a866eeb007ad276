#pragma once

#include "logrecordfields.h"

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
    LinSendErrorSize = 104,
    FlexRaySize = 376,
};

// FlexRay frame flags of the two objects written per frame.
constexpr quint32 FlexRayPduFlags = 0x30002;
constexpr quint32 FlexRayMessageFlags = 0x200002;
// Set in the frame flags of the PDU view of a FlexRay frame.
constexpr quint32 FlexRayPduMark = 0x10000;

// Each stamps the object with timeNs, the time the file gives the record,
// and fills it from the record's bus frame. The CAN record's object is the
// one its frame's kind takes: classic (a remote frame among them) or CAN
// FD; fillCanObject fills can or canFd and returns it, or null, leaving
// both unspecified, when the record holds no CAN frame it can place
// (LogRecordFields::canRecord).
bool fillCan(quint8 *object, const LogRecordFields::CanRecord &can, quint64 timeNs);
bool fillCanFd(quint8 *object, const LogRecordFields::CanRecord &can, quint64 timeNs);
quint8 *fillCanObject(quint8 *can, quint8 *canFd, const FrameData &record, quint64 timeNs);
// The others return false, leaving the buffer unspecified, when the
// record holds no frame of their bus.
bool fillLin(quint8 *object, const FrameData &record, quint64 timeNs);
// A LIN header no slave answered (type 58, the LIN send error): the frame
// descriptor without data. The record's status tells which to write
// (isUnansweredLin).
bool fillLinSendError(quint8 *object, const FrameData &record, quint64 timeNs);
bool isUnansweredLin(const FrameData &record);
bool fillFlexRay(quint8 *object, const FrameData &record, quint32 frameFlags, quint64 timeNs);
// The same at the record's own time.
bool fillFlexRay(quint8 *object, const FrameData &record, quint32 frameFlags);

// The record's own time in nanoseconds; 0 when its time text is not a
// number or below 0.
quint64 timeStampNs(const FrameData &record);

// Object types the readers tell apart: the frames they take (the library's
// CAN, CAN FD, LIN and FlexRay types, and the older CAN FD message, type
// 100, which other tools write), and the CAN error frames they count as
// left out (short, extended and FD forms).
constexpr quint32 OlderCanFdType = 100;
bool isCanFrameObject(quint32 type);
bool isFrameObject(quint32 type);
// A LIN message or a LIN header that went unanswered.
bool isLinFrameObject(quint32 type);
bool isCanErrorObject(quint32 type);

} // namespace BlfObjects
