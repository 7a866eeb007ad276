#pragma once

// The BIN logs the log benchmarks read: CAN 1 frames of eight bytes that
// count up from the frame's number, received, with the identifier and the
// time text each benchmark chooses.

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <logging/binlogwriter.h>
#include <project/framedata.h>

#include <QString>

template<typename IdOf, typename TimeTextOf>
void writeCanBinLog(const QString &path, int frames, IdOf idOf, TimeTextOf timeTextOf)
{
    BINLogWriter writer(path, 0, 0);
    for (int i = 0; i < frames; ++i) {
        const quint32 id = idOf(i);
        QByteArray data(8, '\0');
        for (int k = 0; k < 8; ++k)
            data[k] = char(i + k);
        auto r = FrameDataPtr::create(QByteArray());
        r->frame = QSharedPointer<XBusFrame>::create(BusCan1, true, id, data);
        r->id = id;
        r->data = data;
        r->setTimeText(timeTextOf(i));
        r->setChannelText(busName(BusCan1));
        r->setIdText(hexNumberString(id));
        r->setDirText(QStringLiteral("Rx"));
        r->setLengthText(QStringLiteral("8"));
        r->setTypeText(r->frame->frameTypeName());
        writer.write(r.data());
    }
    writer.close();
}
