/*
 * Cycles the car configuration through two FlexRay frames. Timer ticks run sendCarConfig(), which
 * builds nine values per frame with blockValues() and hands them to updateFrMsgSignal(); that
 * finds the frame in the FIBEX database, encodes the signals into the shared frame record and
 * places it through FRCommander. The block numbers live in a Counters object outside the sender,
 * so they can outlast it. While running, the sender holds the records it has placed, and toggle()
 * must let go of them before it can tell whether another item still holds the same frame.
 */
#include "carconfigsender.h"

#include "frcommander.h"

#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/deviceentryregistry.h>
#include <project/project.h>

#include <ASAM/FIBEX.h>

#include <QDebug>
#include <QLoggingCategory>

#include <cmath>
#include <limits>

namespace CarConfigNames {

// One vehicle network's names; the test database tests/simulation/data/
// carconfig_frames.xml carries the same.
QString nodeName() { return QStringLiteral("CGW"); }
QString cfgFrameName() { return QStringLiteral("CarCfg_FR"); }
QStringList cfgSignals()
{
    // updateFrMsgSignal() pairs these names by index with the values from blockValues(), so a
    // change of order or length here needs the same change there.
    return {QStringLiteral("CarCfgBlkNr"),   QStringLiteral("CarCfgByte2"),
            QStringLiteral("CarCfgByte3"),   QStringLiteral("CarCfgByte4"),
            QStringLiteral("CarCfgByte5"),   QStringLiteral("CarCfgByte6"),
            QStringLiteral("CarCfgByte7"),   QStringLiteral("CarCfgByte8"),
            QStringLiteral("CarCfgUpdBit")};
}
QString extCfgFrameName() { return QStringLiteral("CarCfgExt_FR"); }
QStringList extCfgSignals()
{
    return {QStringLiteral("CarCfgExtBlkNr"), QStringLiteral("CarCfgExtByte2"),
            QStringLiteral("CarCfgExtByte3"), QStringLiteral("CarCfgExtByte4"),
            QStringLiteral("CarCfgExtByte5"), QStringLiteral("CarCfgExtByte6"),
            QStringLiteral("CarCfgExtByte7"), QStringLiteral("CarCfgExtByte8"),
            QStringLiteral("CarCfgExtUpdBit")};
}

} // namespace CarConfigNames

namespace {

Q_LOGGING_CATEGORY(lcCarConfig, "corvane.carconfig")

const QString kChannel = QStringLiteral("Channel_A");

// The node's FIBEX frame of that name, sent or received; null when the
// database, its node or the frame is missing (said in the debug log).
const ASAM::FIBEX::FBFrame *findFrame(const QString &frameName, const char *caller,
                                      const ASAM::FIBEX::Fibex **network)
{
    ASAM::FIBEX::File *file = DataBaseManager::instance()->fibexFile(BusFlexRay1);
    if (!file) {
        qCDebug(lcCarConfig) << caller << "file is null";
        return nullptr;
    }
    *network = file->fibex();
    if (!*network) {
        qCDebug(lcCarConfig) << caller << "m_pNetwork is null";
        return nullptr;
    }
    const ASAM::FIBEX::FBEcu *node =
        (*network)->getNodeByName(CarConfigNames::nodeName(), kChannel);
    if (!node)
        return nullptr;
    // Output frames are searched first, so a name found in both lists gives the sent frame.
    for (const QList<ASAM::FIBEX::FBFrame *> *frames : {&node->outputFrames, &node->inputFrames}) {
        for (const ASAM::FIBEX::FBFrame *frame : *frames) {
            if (frame && frame->name() == frameName)
                return frame;
        }
    }
    qCDebug(lcCarConfig) << caller << "exit" << false;
    return nullptr;
}

// The cache is asked by slot, base cycle and cycle repetition, not by name. The callers check the
// result for null.
QSharedPointer<XFrameData> sharedFrame(const ASAM::FIBEX::FBFrame *frame,
                                       const ASAM::FIBEX::Fibex *network)
{
    return FrameKeyCache::instance()->sharedFibexFrame(
        {frame->slotId, frame->baseCycle, frame->cycleRepetition}, network, BusFlexRay1);
}

} // namespace

CarConfigSender::Counters *CarConfigSender::programCounters()
{
    // A function-local static: one object at a fixed address, shared by the senders built with the
    // default argument.
    static Counters counters;
    return &counters;
}

CarConfigSender::CarConfigSender(Project *project, Counters *counters, QObject *parent)
    : QObject(parent), m_project(project), m_counters(counters), m_timer(new PacedTimer(this))
{
    m_timer->setInterval(SendInterval);
    connect(m_timer, &PacedTimer::timeout, this, &CarConfigSender::sendCarConfig);
    if (project)
        connect(project, &QObject::destroyed, this, &CarConfigSender::projectGone);
}

CarConfigSender::~CarConfigSender()
{
    // The timer is a child object, deleted only after this body has run, so it is stopped here.
    // The holds are registered under this object's address and must end before the object does.
    // Unlike toggle(), this places no disabled frame.
    m_timer->stop();
    letGoOfFrames();
}

QString CarConfigSender::placingName()
{
    return tr("the car configuration");
}

void CarConfigSender::projectGone()
{
    // The timer stops first: no tick may run against a closed project.
    m_timer->stop();
    m_running = false;
    // The destroyed signal comes from the QObject destructor, when the Project part is already
    // gone. So the frames are only let go of; giving their buffers back would need a live project.
    m_project = nullptr;
    letGoOfFrames();
}

void CarConfigSender::letGoOfFrames()
{
    // letGo() takes the record's address, so the list, which keeps the records alive, is cleared
    // only after the loop.
    for (const QSharedPointer<XFrameData> &frame : qAsConst(m_held))
        FRCommander::letGo(frame.data(), this);
    m_held.clear();
}

bool CarConfigSender::toggle()
{
    m_running = !m_running;
    if (m_running) {
        m_timer->start();
        return true;
    }
    m_timer->stop();
    // The sender's own holds go first; otherwise holderCount() below would not come out as 0 for a
    // frame that only this sender holds.
    letGoOfFrames();
    for (const QString &name : {CarConfigNames::cfgFrameName(), CarConfigNames::extCfgFrameName()}) {
        const ASAM::FIBEX::Fibex *network = nullptr;
        const ASAM::FIBEX::FBFrame *fibexFrame = findFrame(name, "disableCarConfig", &network);
        const QSharedPointer<XFrameData> frame = fibexFrame ? sharedFrame(fibexFrame, network) : nullptr;
        if (frame && FRCommander::holderCount(frame.data()) == 0) {
            frame->setEnabled(false);
            if (m_project)
                FRCommander::giveBack(frame.data(), m_project);
        } else if (frame) {
            disableCarConfig(name);
        }
    }
    return false;
}

QList<double> CarConfigSender::blockValues(int block, quint32 firstParam) const
{
    QList<double> values{double(block)};
    // Position p reads parameter firstParam + p - 1, so firstParam is the number just before the
    // block's first one. With firstParam 7, positions 2 to 8 read parameters 8 to 14. Only the low
    // byte is kept: 0x1FF becomes 255.
    for (int position = 2; position <= 8; ++position) {
        const quint32 number = firstParam + quint32(position - 1);
        values.append(m_values ? double(m_values(number) & 0xFF) : 0.0);
    }
    values.append(1.0);
    return values;
}

void CarConfigSender::sendCarConfig()
{
    const int block = m_counters->cfg;
    // Block 1 gives 0, so parameters 1 to 7; block 72 gives 497, so parameters 498 to 504.
    const quint32 first = quint32(ParamsPerBlock * (block - 1));
    for (int position = 2; position <= 8; ++position)
        qCDebug(lcCarConfig) << "sendCarConfig" << "bytePos:" << position << " ccp:" << first + position - 1;
    const QList<double> values = blockValues(block, first);
    for (int i = 0; i < 8; ++i)
        qCDebug(lcCarConfig) << "sendCarConfig" << "bytePos:" << i + 1 << values.at(i);
    updateFrMsgSignal(CarConfigNames::cfgFrameName(), CarConfigNames::cfgSignals(), values);
    // The counter moves on whatever updateFrMsgSignal() returned, so a block that could not be
    // placed waits for the next round. Block 72 is followed by 1.
    m_counters->cfg = block >= BlockCount ? 1 : block + 1;

    const int extBlock = m_counters->ext;
    // The second frame continues the numbering after 504: block 1 carries parameters 505 to 511,
    // block 72 carries 1002 to 1008.
    const quint32 extFirst = quint32(ExtFirstParam + ParamsPerBlock * (extBlock - 1));
    for (int position = 2; position <= 8; ++position)
        qCDebug(lcCarConfig) << "sendCarConfig" << "extBytePos:" << position << " ccp:" << extFirst + position - 1;
    updateFrMsgSignal(CarConfigNames::extCfgFrameName(), CarConfigNames::extCfgSignals(),
                      blockValues(extBlock, extFirst));
    m_counters->ext = extBlock >= BlockCount ? 1 : extBlock + 1;
}

bool CarConfigSender::updateFrMsgSignal(const QString &frameName, const QStringList &signalNames,
                                        const QList<double> &values)
{
    // Checked first, since the loop below reads values.at(i) for each name.
    if (signalNames.size() != values.size())
        return false;
    const ASAM::FIBEX::Fibex *network = nullptr;
    const ASAM::FIBEX::FBFrame *fibexFrame = findFrame(frameName, "updateFrMsgSignal", &network);
    if (!fibexFrame)
        return false;
    const QSharedPointer<XFrameData> frame = sharedFrame(fibexFrame, network);
    if (!frame)
        return false;
    // The signals are encoded into a copy; the record gets the finished payload in one setData()
    // after the loop.
    QByteArray payload = frame->data();
    auto *bytes = reinterpret_cast<unsigned char *>(payload.data());
    QList<FrameSignalValue> &entries = frame->signalValues();
    for (int i = 0; i < signalNames.size(); ++i) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const FrameSignalValue &e) {
            return e.signal.signalName() == signalNames.at(i);
        });
        // A signal the frame lacks is skipped; the others are still written and the frame is still
        // sent.
        if (entry == entries.end())
            continue;
        const double raw = values.at(i);
        entry->rawValue = raw;
        const ASAM::FIBEX::FBSignal *signal = entry->signal.fibexSignal();
        // Without a database signal there is no scaling: the raw value also stands as the physical
        // one, and no bits are encoded.
        entry->phyValue = signal ? signal->rawToPhysicalValue(raw) : raw;
        qCDebug(lcCarConfig) << "updateFrMsgSignal" << signalNames.at(i) << entry->phyValue;
        if (signal) {
            // The sized encoder never writes past a payload shorter than
            // the database's frame.
            signal->encode(bytes, payload.size(), signal->bitsOfRaw(raw));
            // The database's signal object carries a current value of its own; the cast lets it be
            // kept equal to the record's entry.
            auto *writable = const_cast<ASAM::FIBEX::FBSignal *>(signal);
            writable->currentRawValue = raw;
            writable->currentPhyValue = entry->phyValue;
        }
    }
    frame->setData(payload);
    frame->setEnabled(true);
    // Without a project the record keeps the new data and the enabled flag, but nothing is placed.
    if (!m_project)
        return false;
    // One hold per record, taken at its first send of a run. A call while stopped places the frame
    // without a hold.
    if (m_running && !m_held.contains(frame)) {
        FRCommander::holdFrame(frame.data(), this, FRCommander::Want::Always);
        m_held.append(frame);
    }
    // A named local lives until the return, so the owner name is in force during sendFrame(); an
    // unnamed temporary would end before it.
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    return FRCommander::sendFrame(frame.data(), m_project, true);
}

bool CarConfigSender::disableCarConfig(const QString &frameName)
{
    const ASAM::FIBEX::Fibex *network = nullptr;
    const ASAM::FIBEX::FBFrame *fibexFrame = findFrame(frameName, "disableCarConfig", &network);
    if (!fibexFrame)
        return false;
    const QSharedPointer<XFrameData> frame = sharedFrame(fibexFrame, network);
    if (!frame)
        return false;
    // The payload stays as it was; only the enabled flag changes before the frame is placed again.
    frame->setEnabled(false);
    if (!m_project)
        return false;
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    return FRCommander::sendFrame(frame.data(), m_project, true);
}
