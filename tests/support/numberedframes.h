#pragma once

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QByteArray>
#include <QSharedPointer>

// A decoded CAN 1 record numbered by its time, so that whoever receives it
// can tell that frames arrive once and in order: its payload repeats the
// number's low byte, its identifier is one of distinctIds from 0x100.
inline FrameDataWrapper numberedFrame(qint64 n, int distinctIds)
{
    const QByteArray payload(8, char(n));
    const quint32 id = 0x100 + quint32(n % distinctIds);
    auto record = FrameDataPtr::create(QByteArray());
    record->frame = QSharedPointer<XBusFrame>::create(BusCan1, false, id, payload);
    record->id = id;
    record->data = payload;
    record->time = n;
    record->markDecoded();
    return FrameDataWrapper{record, true};
}
