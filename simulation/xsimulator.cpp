#include "xsimulator.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>

#include <ASAM/FIBEX.h>

#include <QRandomGenerator>
#include <QTimer>

namespace {

// FlexRay frames of the generator: received, time-stamped, on channel B.
const quint8 kFrameBits = 0x20;
const quint8 kChannelB = 0x02;
// One FlexRay cycle every 5 ticks of 1 ms.
const int kTicksPerCycle = 5;
const int kMaxPayload = 254;

} // namespace

XSimulator::XSimulator(QObject *target, QObject *parent) : QObject(parent)
{
    setTarget(target);
}

void XSimulator::setTarget(QObject *target)
{
    disconnect(this, &XSimulator::rawDataReceived, nullptr, nullptr);
    // Queued: the frames enter the project in its own thread, and a project
    // deleted meanwhile takes its pending frames with it.
    if (target)
        connect(this, SIGNAL(rawDataReceived(QByteArray)), target, SLOT(handleFrame(QByteArray)),
                Qt::QueuedConnection);
}

void XSimulator::run()
{
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1);
    connect(m_timer, &QTimer::timeout, this, &XSimulator::onTick);
}

void XSimulator::startTxFrFrames()
{
    m_entries.clear();
    if (ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1)) {
        for (const ASAM::FIBEX::FBChannel *channel : model->channels) {
            for (const ASAM::FIBEX::FBFrame *frame : channel->frames) {
                FrEntry entry;
                entry.name = frame->name();
                entry.slotId = frame->slotId;
                entry.baseCycle = frame->baseCycle;
                entry.cycleRepetition = qMax<int>(1, frame->cycleRepetition);
                entry.byteLength = qBound(0, frame->byteLength, kMaxPayload);
                m_entries.append(entry);
            }
        }
    }
    if (m_timer)
        m_timer->start();
}

// The generator's built-in frame list belongs to the simulation engine;
// until it is there the list starts empty.
void XSimulator::configureFrEntries()
{
    m_entries.clear();
}

void XSimulator::onTick()
{
    ++m_ticks;
    if (m_ticks % kTicksPerCycle)
        return;
    const int cycle = int((m_ticks / kTicksPerCycle) & 0x3F);
    QRandomGenerator *random = QRandomGenerator::global();
    for (const FrEntry &entry : qAsConst(m_entries)) {
        if (cycle % entry.cycleRepetition != entry.baseCycle % entry.cycleRepetition)
            continue;
        QByteArray pdu;
        pdu.append(char(0xE0 | 0x01));
        pdu.append(char(kFrameBits | ((entry.slotId >> 8) & 0x07)));
        pdu.append(char(entry.slotId & 0xFF));
        pdu.append(char(kChannelB));
        pdu.append(char(cycle));
        pdu.append(char(0));
        for (int i = 0; i < entry.byteLength; ++i)
            pdu.append(char(random->bounded(256)));
        pdu.append(char(0)); // status
        const quint16 stamp = quint16(m_ticks);
        pdu.append(char(stamp >> 8));
        pdu.append(char(stamp & 0xFF));
        emit rawDataReceived(pdu);
    }
}
