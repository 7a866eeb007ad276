#include "xsimulator.h"

#include "frcommander.h"
#include "xsimulator_table.h"

#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/project.h>

#include <ASAM/FIBEX.h>

#include <QDebug>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace {

// The built-in frames go into transmit buffers as static (0x20) frames on
// channel A (2), time-triggered.
constexpr quint16 BuiltInFrameWord = 0x20;
constexpr quint8 BuiltInChannels = 2;
constexpr quint8 TimeTriggered = 1;
// One FlexRay cycle is 5 ticks of 1 ms.
constexpr int TicksPerCycle = 5;

} // namespace

XSimulator::XSimulator(QObject *target, QObject *parent) : QObject(parent)
{
    setTarget(target);
}

void XSimulator::setTarget(QObject *target)
{
    // The registry is left and joined outside m_targetMutex: a placing holds
    // the registry while it takes that mutex. Only this thread sets m_target.
    auto *former = qobject_cast<Project *>(m_target.data());
    const bool changed = m_target != target;
    if (former && changed)
        former->deviceEntries().remove(this);
    {
        QMutexLocker locker(&m_targetMutex);
        if (changed)
            releaseBuffers();
        disconnect(this, &XSimulator::rawDataReceived, nullptr, nullptr);
        m_target = target;
        // Automatic connection: the packets cross to the project's thread as
        // queued calls with a copy of the bytes, and a project deleted
        // meanwhile takes its pending packets with it. They enter as frames
        // the program made: their stamps are the PC's, not the device's, and
        // the project's thread is never held by them.
        if (target)
            connect(this, SIGNAL(rawDataReceived(QByteArray)), target, SLOT(handleProgramFrame(QByteArray)));
    }
    auto *project = qobject_cast<Project *>(target);
    if (!project || !changed)
        return;
    // The project has the buffers placed again whenever its device was
    // cleared: opened, reset.
    project->deviceEntries().add(this, [this](DevicePlacing &placing) {
        placing.place(placingName(), [this] { placeBuffersAgain(); });
    });
    // The frames of another project's device follow the generator into the
    // device this one has open already.
    auto *opened = qobject_cast<IProject *>(target);
    if (opened && opened->deviceConnected())
        placeNow(project);
}

QString XSimulator::placingName()
{
    return tr("the FlexRay test generator's transmit buffers");
}

void XSimulator::placeNow(Project *project)
{
    // The registry before m_targetMutex, as in a placing of the whole device.
    project->deviceEntries().placeNow([this](DevicePlacing &placing) {
        placing.place(placingName(), [this] { placeBuffersAgain(); });
    });
}

void XSimulator::placeBuffersAgain()
{
    QMutexLocker locker(&m_targetMutex);
    auto *project = qobject_cast<Project *>(m_target.data());
    if (!project)
        return;
    int held = 0;
    for (const BufferedFrame &frame : qAsConst(m_buffered))
        held += frame.index != FRCommander::NoBufferIndex ? 1 : 0;
    for (BufferedFrame &frame : m_buffered) {
        const bool hadBuffer = frame.index != FRCommander::NoBufferIndex;
        if (!hadBuffer && held >= MaxBuffers) {
            DeviceEntryRegistry::noteRefused(tr("slot %1").arg(frame.key >> 16),
                                             tr("the generator holds at most %1 transmit buffers").arg(MaxBuffers));
            continue;
        }
        frame.index = placeBuiltIn(frame.key, frame.index, project);
        if (!hadBuffer && frame.index != FRCommander::NoBufferIndex)
            ++held;
    }
}

quint16 XSimulator::placeBuiltIn(quint32 key, quint16 index, Project *project)
{
    XFrameData frame;
    frame.initFromFibexNetwork(BuiltInFrameWord, quint16(key >> 16), quint8(key >> 8), quint8(key),
                               BuiltInChannels, TimeTriggered, randomPayload(), true, nullptr,
                               BusFlexRay1);
    frame.setTxBufferIndex(index);
    // The buffer keeps the frame; the record itself is not needed again,
    // only its index.
    FRCommander::sendFrame(&frame, project, true);
    return frame.txBufferIndex();
}

XSimulator::~XSimulator()
{
    if (auto *project = qobject_cast<Project *>(m_target.data()))
        project->deviceEntries().remove(this);
    QMutexLocker locker(&m_targetMutex);
    releaseBuffers();
    m_buffered.clear();
}

void XSimulator::releaseBuffers()
{
    auto *project = qobject_cast<Project *>(m_target.data());
    for (BufferedFrame &buffered : m_buffered) {
        if (buffered.index == FRCommander::NoBufferIndex)
            continue;
        XFrameData frame;
        frame.setTriggering(TimeTriggered);
        frame.setTxBufferIndex(buffered.index);
        FRCommander::stopFrame(&frame, project);
        buffered.index = FRCommander::NoBufferIndex;
    }
}

int XSimulator::heldBuffers()
{
    QMutexLocker locker(&m_targetMutex);
    int held = 0;
    for (const BufferedFrame &frame : qAsConst(m_buffered))
        held += frame.index != FRCommander::NoBufferIndex ? 1 : 0;
    return held;
}

void XSimulator::run()
{
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1);
    connect(m_timer, &QTimer::timeout, this, &XSimulator::tick, Qt::DirectConnection);
}

bool XSimulator::addEntry(const FrEntry &entry)
{
    if (m_entries.size() >= m_maxEntries)
        return false;
    m_entries.append(entry);
    return true;
}

void XSimulator::startTxFrFrames()
{
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    if (model && !model->channels.isEmpty() && model->channels.first()) {
        int taken = 0;
        for (const ASAM::FIBEX::FBFrame *frame : model->channels.first()->frames) {
            // A frame without a period cannot be paced: its count would run
            // down for ever without firing.
            if (!frame || !frame->sendFlag || frame->period == 0)
                continue;
            FrEntry entry;
            entry.slotId = frame->slotId;
            entry.baseCycle = frame->baseCycle;
            entry.repetition = frame->cycleRepetition;
            // A period beyond the int range would never fire anyway.
            entry.period = qint32(qMin<quint32>(frame->period, 0x7FFFFFFF));
            entry.countdown = entry.period;
            entry.offset = taken;
            entry.firstTime = 1;
            if (!addEntry(entry))
                break;
            ++taken;
        }
    }
    for (const FrEntry &entry : qAsConst(m_entries))
        qDebug() << entry.countdown;
    if (m_timer)
        m_timer->start();
}

int XSimulator::builtInRowCount()
{
    int rows = 0;
    while (XSimulatorBuiltInTable[rows].endMark != 1)
        ++rows;
    return rows;
}

XSimulator::FrEntry XSimulator::builtInEntry(int row)
{
    const XSimulatorBuiltInFrame &frame = XSimulatorBuiltInTable[row];
    FrEntry entry;
    entry.slotId = frame.slotId;
    entry.baseCycle = frame.baseCycle;
    entry.repetition = frame.repetition;
    entry.period = TicksPerCycle * frame.repetition;
    entry.countdown = entry.period;
    entry.offset = row;
    entry.firstTime = 1;
    return entry;
}

void XSimulator::configureFrEntries()
{
    const int rows = builtInRowCount();
    for (int row = 0; row < rows; ++row) {
        if (!addEntry(builtInEntry(row)))
            break;
    }
    Project *project = nullptr;
    {
        QMutexLocker locker(&m_targetMutex);
        // Entries of one frame share its buffer, which every press rewrites.
        for (const FrEntry &entry : qAsConst(m_entries)) {
            const quint32 key = (quint32(entry.slotId & 0xFFFF) << 16)
                                | (quint32(entry.baseCycle & 0xFF) << 8)
                                | quint32(entry.repetition & 0xFF);
            const bool known = std::any_of(m_buffered.cbegin(), m_buffered.cend(),
                                           [key](const BufferedFrame &frame) { return frame.key == key; });
            if (!known)
                m_buffered.append({key, FRCommander::NoBufferIndex});
        }
        project = qobject_cast<Project *>(m_target.data());
    }
    if (project)
        placeNow(project);
}

QByteArray XSimulator::randomPayload()
{
    // One call for the 32 values: the system generator costs a system call
    // per request.
    quint32 values[PayloadSize];
    QRandomGenerator::system()->fillRange(values);
    QByteArray payload(PayloadSize, Qt::Uninitialized);
    for (int i = 0; i < PayloadSize; ++i)
        payload[i] = char(values[i] & 0xFF);
    return payload;
}

QByteArray XSimulator::buildPacket(const FrEntry &entry, const QByteArray &payload, qint64 stamp)
{
    QByteArray packet;
    packet.reserve(PacketSize);
    packet.append(char(0xE1));
    packet.append(char((entry.slotId >> 8) & 0x07));
    packet.append(char(entry.slotId & 0xFF));
    packet.append(char(0x06));
    packet.append(char(entry.baseCycle & 0xFF));
    packet.append(char(entry.repetition & 0xFF));
    packet.append(payload.left(PayloadSize));
    if (payload.size() < PayloadSize)
        packet.append(QByteArray(PayloadSize - payload.size(), '\0'));
    packet.append(char(0x10));
    packet.append(char((stamp >> 8) & 0xFF));
    packet.append(char(stamp & 0xFF));
    return packet;
}

void XSimulator::tick()
{
    const QByteArray payload = randomPayload();
    for (FrEntry &entry : m_entries) {
        --entry.countdown;
        const qint32 test = entry.countdown + (entry.firstTime ? entry.offset : 0);
        if (test != 0)
            continue;
        emit rawDataReceived(buildPacket(entry, payload, m_clock->wallMs()));
        entry.countdown = entry.period;
        entry.firstTime = 0;
    }
}
