#pragma once

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QFile>
#include <QSharedPointer>

// Decoded frame records as the dispatcher hands them to the loggers.
namespace LogTest {

struct Frame
{
    int bus = BusCan1;
    quint32 id = 0x123;
    QByteArray data;
    QString time = QStringLiteral("1.500");
    bool tx = false;
    bool fd = false;
    bool extended = false;
    QString name;
};

inline FrameDataPtr record(const Frame &f)
{
    auto r = FrameDataPtr::create(QByteArray());
    r->frame = QSharedPointer<XBusFrame>::create(f.bus, !f.tx, f.id, f.data);
    r->frame->setTx(f.tx);
    if (f.fd)
        r->frame->setFd(true);
    if (f.extended)
        r->frame->setFlags(quint8(r->frame->flags() | 0x01));
    r->id = f.id;
    r->data = f.data;
    r->timeText = f.time;
    r->channelText = busName(f.bus);
    r->idText = hexNumberString(f.id);
    r->name = f.name;
    r->dirText = f.tx ? QStringLiteral("Tx") : QStringLiteral("Rx");
    r->lengthText = QString::number(f.data.size());
    r->typeText = r->frame->frameTypeName();
    return r;
}

inline FrameDataPtr can(quint32 id, const QByteArray &data, const QString &time = "1.500",
                        bool tx = false, int bus = BusCan1)
{
    Frame f;
    f.bus = bus;
    f.id = id;
    f.data = data;
    f.time = time;
    f.tx = tx;
    return record(f);
}

inline FrameDataPtr flexRay(quint16 slot, quint8 cycle, quint8 channelBits, const QByteArray &data,
                            const QString &time = "1.234", bool nullFrame = false, bool tx = false)
{
    Frame f;
    f.bus = BusFlexRay1;
    f.id = slot;
    f.data = data;
    f.time = time;
    f.tx = tx;
    FrameDataPtr r = record(f);
    r->frame->setCycleCount(cycle);
    r->frame->setChannelBits(channelBits);
    r->frame->setFrameWord(nullFrame ? 0 : 0x20);
    r->typeText = r->frame->frameTypeName();
    return r;
}

inline QByteArray bytes(int first, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace LogTest
