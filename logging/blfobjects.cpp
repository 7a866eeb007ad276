/*
 * Builds BLF objects byte by byte in buffers the caller owns, and sorts object types for the
 * readers. A fill function first gets the bus frame out of the record through LogRecordFields, or
 * is given a CanRecord already taken from it. It then calls header(), which clears the buffer and
 * writes the common 32 bytes, and puts the body fields at fixed offsets; what it does not set
 * stays 0. No state is kept between calls.
 */
#include "blfobjects.h"

#include "logrecordfields.h"

#include <binlog.h>
#include <device/linstatus.h>
#include <device/xbusframe.h>
#include <project/framedata.h>

#include <cstring>

using namespace LogRecordFields;

namespace BlfObjects {

namespace {

// The put functions store the lowest byte first whatever the host's byte order, and need no
// alignment: 0x1234 becomes 34 12.
void put16(quint8 *p, quint16 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
}

void put32(quint8 *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = quint8(v >> (8 * i));
}

void put64(quint8 *p, quint64 v)
{
    put32(p, quint32(v));
    put32(p + 4, quint32(v >> 32));
}

void header(quint8 *object, int size, quint32 type, quint16 objectVersion, quint64 timeNs)
{
    // Clearing comes first, so header() must run before any body field is written. It also spares
    // the fills from padding short data. The size put at offset 8 is the one the writer later uses
    // to step from object to object.
    std::memset(object, 0, size_t(size));
    put32(object, BL_OBJ_SIGNATURE);
    put16(object + 4, 32);
    put16(object + 6, 1);
    put32(object + 8, quint32(size));
    put32(object + 12, type);
    put32(object + 16, BL_OBJ_FLAG_TIME_ONE_NANS);
    put16(object + 22, objectVersion);
    put64(object + 24, timeNs);
}

// The first bytes, at most max of them.
void copyData(quint8 *to, const QByteArray &bytes, int max)
{
    std::memcpy(to, bytes.constData(), size_t(qMin(bytes.size(), max)));
}

// The LIN frame descriptor of the message and of the send error: channel
// and identifier.
void putLinChannelAndId(quint8 *object, const XBusFrame &frame)
{
    put16(object + 44, quint16(frame.busId() == BusLin2 ? 2 : 1));
    object[69] = quint8(frame.id());
}

} // namespace

quint64 timeStampNs(const FrameData &record)
{
    return quint64(recordTimeNs(record));
}

bool fillCan(quint8 *object, const CanRecord &can, quint64 timeNs)
{
    header(object, CanSize, BL_OBJ_TYPE_CAN_MESSAGE, 0, timeNs);
    put16(object + 32, quint16(can.bus + 1));
    // Bit 7 of the flags marks a remote frame, which carries its DLC only.
    object[34] = quint8((can.sent ? 1 : 0) | (can.remote ? 0x80 : 0x00));
    // The length is bounded before the cast, since 300 cast to quint8 would wrap to 44 instead of
    // giving 8.
    object[35] = lengthToDlc(quint8(qBound(0, can.length, 8)));
    // Bit 31 marks an extended identifier: 0x123 is stored as 0x80000123.
    put32(object + 36, can.extended ? can.id | 0x80000000u : can.id);
    if (!can.remote)
        copyData(object + 40, *can.data, 8);
    return true;
}

bool fillCanFd(quint8 *object, const CanRecord &can, quint64 timeNs)
{
    const int bytes = qMin(can.length, 64);
    header(object, CanFdSize, BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 0, timeNs);
    object[32] = quint8(can.bus + 1);
    // The DLC is a code, not a count, above 8 bytes: in CAN FD, 12 bytes have DLC 9. Both fields
    // come from the same capped value.
    object[33] = lengthToDlc(quint8(bytes));
    // The count of valid data bytes: other readers take the payload by it.
    object[34] = quint8(bytes);
    put32(object + 36, can.extended ? can.id | 0x80000000u : can.id);
    put32(object + 44, 0x1000);
    object[66] = can.sent ? 1 : 0;
    copyData(object + 72, *can.data, bytes);
    return true;
}

quint8 *fillCanObject(quint8 *can, quint8 *canFd, const FrameData &record, quint64 timeNs)
{
    // Both fills return true in every case, so canRecord() alone decides whether there is an
    // object. Only the returned buffer is written.
    CanRecord kind;
    if (!canRecord(record, &kind))
        return nullptr;
    if (kind.fd) {
        fillCanFd(canFd, kind, timeNs);
        return canFd;
    }
    fillCan(can, kind, timeNs);
    return can;
}

bool fillLin(quint8 *object, const FrameData &record, quint64 timeNs)
{
    const XBusFrame *frame = linFrame(record);
    if (!frame)
        return false;
    const QByteArray &bytes = frame->dataRef();
    header(object, LinSize, BL_OBJ_TYPE_LIN_MESSAGE2, 2, timeNs);
    putLinChannelAndId(object, *frame);
    object[70] = quint8(bytes.size());
    copyData(object + 144, bytes, 8);
    object[154] = frame->isTx() ? 1 : 0;
    return true;
}

bool fillFlexRay(quint8 *object, const FrameData &record, quint32 frameFlags)
{
    return fillFlexRay(object, record, frameFlags, timeStampNs(record));
}

bool fillFlexRay(quint8 *object, const FrameData &record, quint32 frameFlags, quint64 timeNs)
{
    const XBusFrame *frame = flexRayFrame(record);
    if (!frame)
        return false;
    const QByteArray &bytes = frame->dataRef();
    const quint16 slot = quint16(frame->id());
    const quint16 length = quint16(bytes.size());
    quint16 channel = frame->channelBits();
    // The log numbers the two channel bits the other way round from the frame: 1 becomes 2 and 2
    // becomes 1, while 0 and 3 stay. The else matters, as two separate tests would turn 2 into 1
    // and back into 2.
    if (channel == 2)
        channel = 1;
    else if (channel == 1)
        channel = 2;
    header(object, FlexRaySize, BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 0, timeNs);
    put16(object + 32, channel);
    put16(object + 34, 1);
    put16(object + 36, channel);
    put16(object + 38, frame->isTx() ? 1 : 0);
    put16(object + 48, slot);
    put16(object + 54, length);
    put16(object + 56, length);
    put16(object + 58, frame->cycleCount());
    put32(object + 64, 5);
    // Bit 0 marks a null frame. It is clear in both flag constants, so adding 1 just sets it:
    // 0x30002 becomes 0x30003.
    put32(object + 68, frameFlags + (frame->isNullFrame() ? 1 : 0));
    put16(object + 84, slot);
    // 254 bytes is the longest FlexRay payload; from offset 116 it ends at 370, within the 376 of
    // the object.
    copyData(object + 116, bytes, 254);
    return true;
}

bool fillLinSendError(quint8 *object, const FrameData &record, quint64 timeNs)
{
    const XBusFrame *frame = linFrame(record);
    if (!frame)
        return false;
    // The same frame descriptor as the LIN message's, with a length of 0.
    header(object, LinSendErrorSize, BL_OBJ_TYPE_LIN_SND_ERROR2, 1, timeNs);
    putLinChannelAndId(object, *frame);
    return true;
}

bool isUnansweredLin(const FrameData &record)
{
    const XBusFrame *frame = linFrame(record);
    // The status bit alone is not enough: a frame that has data is still written as a LIN message.
    return frame && (frame->status() & LinSlaveNotResponding) && frame->dataLength() == 0;
}

bool isLinFrameObject(quint32 type)
{
    return type == BL_OBJ_TYPE_LIN_MESSAGE2 || type == BL_OBJ_TYPE_LIN_SND_ERROR2;
}

bool isCanFrameObject(quint32 type)
{
    return type == BL_OBJ_TYPE_CAN_MESSAGE || type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64
           || type == OlderCanFdType;
}

bool isFrameObject(quint32 type)
{
    // The LIN send error counts as a frame here, although it carries no data.
    return isCanFrameObject(type) || isLinFrameObject(type) || type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX;
}

bool isCanErrorObject(quint32 type)
{
    return type == 2 || type == 73 || type == 104;
}

} // namespace BlfObjects
