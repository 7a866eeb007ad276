/*
 * Builds frame records with their display texts already filled in, so a trace can be tested
 * without a device or a decoder. The FlexRay builder starts from the general one and adds the
 * cycle fields; signals are added to a finished record afterwards.
 */
#pragma once

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QStringList>

// Decoded frame records as the dispatcher would hand them to a trace.
namespace TraceTest {

inline FrameDataWrapper frame(int bus, quint32 id, const QByteArray &payload, qint64 timeMs = 0,
                              bool rx = true, const QString &info = QStringLiteral("Success"))
{
    auto record = FrameDataPtr::create(QByteArray());
    record->frame = QSharedPointer<XBusFrame>::create(bus, false, id, payload);
    record->id = id;
    record->data = payload;
    record->time = timeMs;
    // Milliseconds become seconds with three decimals: 1500 gives "1.500".
    record->setTimeText(QString::number(double(timeMs) / 1000.0, 'f', 3));
    record->setChannelText(busName(bus));
    record->setIdText(hexNumberString(id));
    // The number here is decimal, unlike the hexadecimal id text: id 0x100 gives "Msg_256".
    record->name = QStringLiteral("Msg_%1").arg(id);
    record->setTypeText(QStringLiteral("CAN STD"));
    record->setLengthText(QString::number(payload.size()));
    record->setInfoText(info);
    return FrameDataWrapper{record, rx};
}

inline FrameDataWrapper flexRayFrame(quint32 slot, quint8 baseCycle, quint8 repetition,
                                     const QByteArray &payload, qint64 timeMs = 0)
{
    // The type text stays "CAN STD", as frame() sets it for any bus.
    FrameDataWrapper w = frame(BusFlexRay1, slot, payload, timeMs);
    w.data->frame->setBaseCycle(baseCycle);
    w.data->frame->setRepetition(repetition);
    w.data->frame->setChannelBits(0x02);
    w.data->frame->setCycleCount(17);
    return w;
}

inline void addSignals(const FrameDataWrapper &w, const QStringList &names)
{
    // The wrapper is const but its record is not: the entries go into the record it points to.
    for (const QString &name : names) {
        DecodedSignalEntry entry;
        entry.rawValue = 10;
        entry.setValueText(QStringLiteral("10"));
        entry.setUnit(QStringLiteral("km/h"));
        entry.setComment(QStringLiteral("speed"));
        w.data->signalValues.insert(name, entry);
    }
}

inline QByteArray bytes(int n)
{
    // Values count up from 0 and wrap after 255, so byte 256 is 0 again; n of 0 or less gives an
    // empty array.
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i));
    return b;
}

} // namespace TraceTest
