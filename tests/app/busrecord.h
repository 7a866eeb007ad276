#pragma once

// Every frame our engine's device reports from its buses, recorded for the
// tests that read what the bus carries of the program's items.

#include <device/hal.h>
#include <device/xbusframe.h>
#include <simulation/xsimulator.h>
#include <simulation/xsimulator_table.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>

#include <memory>

struct OnTheBus
{
    int bus;
    quint32 id; // FlexRay: the slot; LIN: the frame identifier
    bool answered; // LIN: the header got its response
    QByteArray data;
};

// Filled in the device link's thread; the link owns the connection, so
// nothing is written after the link has gone.
class BusRecord
{
public:
    void attach(HAL *link)
    {
        const std::shared_ptr<Frames> frames = m_frames;
        QObject::connect(link, &HAL::normalFrame, link,
                         [frames](const QByteArray &pdu) {
                             const XBusFrame frame(pdu, false);
                             if (!frame.isValid())
                                 return;
                             const bool lin = frame.busId() == BusLin1 || frame.busId() == BusLin2;
                             const quint32 id = frame.busId() == BusFlexRay1 ? frame.slotId()
                                                : lin                        ? frame.id() & 0x3F
                                                                             : frame.id();
                             QMutexLocker locker(&frames->mutex);
                             frames->list.append({frame.busId(), id, frame.dataLength() > 0, frame.data()});
                         },
                         Qt::DirectConnection);
    }
    int size() const
    {
        QMutexLocker locker(&m_frames->mutex);
        return m_frames->list.size();
    }
    QList<OnTheBus> since(int mark) const
    {
        QMutexLocker locker(&m_frames->mutex);
        return m_frames->list.mid(mark);
    }

private:
    struct Frames
    {
        QMutex mutex;
        QList<OnTheBus> list;
    };
    std::shared_ptr<Frames> m_frames = std::make_shared<Frames>();
};

inline int countOf(const QList<OnTheBus> &frames, int bus, quint32 id, bool answeredOnly = false)
{
    int count = 0;
    for (const OnTheBus &frame : frames) {
        if (frame.bus == bus && frame.id == id && (!answeredOnly || frame.answered))
            ++count;
    }
    return count;
}

// The slots of the FlexRay test generator's built-in frames.
inline QSet<quint32> testGeneratorSlots()
{
    QSet<quint32> slotIds;
    for (int row = 0; row < XSimulator::builtInRowCount(); ++row)
        slotIds.insert(XSimulatorBuiltInTable[row].slotId);
    return slotIds;
}
