#include "frcommander.h"

#include "e2e.h"
#include "txbufferindexpool.h"

#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <project/deviceentryregistry.h>
#include <project/project.h>

#include <ASAM/FIBEX.h>

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

constexpr quint8 ChannelCommand = 0xE4;
constexpr quint8 PlaceEntry = 0x10;
constexpr quint8 StoreEntry = 0x11;
constexpr quint8 DeleteEntry = 0x10;
constexpr quint8 DeleteAll = 0x30;
constexpr int VariantCount = 15;

QByteArray commandHead(quint8 subCommand, quint16 index, quint8 variant, quint8 operation)
{
    QByteArray head(6, '\0');
    head[0] = char(ChannelCommand);
    head[1] = char(subCommand);
    head[2] = char(index >> 8);
    head[3] = char(index & 0xFF);
    head[4] = char(variant);
    head[5] = char(operation);
    return head;
}

QByteArray devicePdu(const XFrameData &frame, const QByteArray &payload)
{
    return buildFlexRayPdu(frame.frameWord(), quint16(frame.id()), frame.baseCycle(),
                           frame.repetition(), frame.channelBits(), frame.triggering(), payload);
}

int slotSize(int bits)
{
    if (bits >= 16 && bits <= 23)
        return 4;
    return bits / 8 + 1;
}

// Bytes of a slot that carry the value: the rest stay 0.
int valueBytes(int bits)
{
    if (bits >= 16 && bits <= 23)
        return 3;
    return std::min(slotSize(bits), 4);
}

bool endsInE2EName(const QString &name)
{
    return name.endsWith(QLatin1String("Chks")) || name.endsWith(QLatin1String("Cntr"));
}

// The checksum and the counter are known by their type, whatever their
// names: the checksum's own byte is written after the input is built, and
// the counter already has its place in it, so neither is protected data.
bool isE2ESignal(const ASAM::FIBEX::FBSignal &signal)
{
    return signal.isSignalType(ASAM::FIBEX::FBSignal::TypeCounter)
           || signal.isSignalType(ASAM::FIBEX::FBSignal::TypeChecksum);
}

// A protected signal's value as the payload carries it: what a receiver
// reads back and checks. Signed signals enter signed, a float signal with
// the low 32 bits of its pattern. Only those low 32 bits reach the input.
double protectedValue(const ASAM::FIBEX::FBSignal &signal, const QByteArray &payload)
{
    const quint64 bits =
        signal.decode(reinterpret_cast<const unsigned char *>(payload.constData()), payload.size());
    const int length = signal.bitLength();
    quint64 value = bits;
    if (signal.encoding() == ASAM::FIBEX::FBSignal::Signed && length > 0 && length < 64
        && (bits >> (length - 1)) & 1)
        value = bits | (~quint64(0) << length);
    return double(quint32(value));
}

// The checksum of one variant for S over the protected values the payload
// carries, or -1 when S is not to be encoded.
int checksumOf(const ASAM::FIBEX::FBSignal *checksum, const ASAM::FIBEX::FBFrame *fibexFrame,
               const QByteArray &payload, quint8 counter)
{
    const QStringList ids = checksum->dataIds();
    if (ids.isEmpty())
        return -1;
    bool ok = false;
    const uint dataId = ids.first().toUInt(&ok, 16);
    if (!ok)
        return -1;
    const ASAM::FIBEX::FBSignalGroup *group = checksum->signalGroup();
    if (!group)
        return -1;
    QStringList names;
    for (const QString &name : group->signalNames) {
        if (!endsInE2EName(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    QList<int> bitLengths;
    QList<double> values;
    for (const QString &name : qAsConst(names)) {
        const ASAM::FIBEX::FBSignal *signal = name.isEmpty() ? nullptr
                                                             : fibexFrame->getSignalByName(name);
        if (!signal) {
            qDebug().noquote() << QStringLiteral("there is no signal ") + name
                                      + QStringLiteral(" in frame ") + fibexFrame->name();
            continue;
        }
        if (isE2ESignal(*signal))
            continue;
        bitLengths.append(signal->bitLength());
        values.append(protectedValue(*signal, payload));
    }
    QByteArray input = FRCommander::checksumInput(bitLengths, values, counter);
    E2E_P01ConfigType config{};
    config.CounterOffset = 8;
    config.CRCOffset = 0;
    config.DataID = quint16(dataId);
    config.DataIDMode = E2E_P01_DATAID_BOTH;
    config.DataLength = quint16(std::min(input.size() * 8, 0xFFFF));
    config.MaxDeltaCounterInit = 5;
    std::uint8_t state = counter;
    const std::uint8_t status =
        E2E_P01Protect(&config, &state, reinterpret_cast<std::uint8_t *>(input.data()));
    return status == E2E_E_OK ? quint8(input.at(0)) : 0;
}

struct Holders
{
    QMutex mutex;
    QHash<const XFrameData *, QHash<const void *, FRCommander::Want>> byFrame;
};

Holders &holders()
{
    static Holders registry;
    return registry;
}

} // namespace

FRCommander::FRCommander(QObject *parent) : QObject(parent) {}

QByteArray FRCommander::checksumInput(const QList<int> &bitLengths,
                                      const QList<double> &rawValues, quint8 counter)
{
    int length = 2;
    for (int bits : bitLengths)
        length += slotSize(qMax(0, bits));
    QByteArray input(length, '\0');
    input[1] = char(counter);
    int at = 2;
    for (int i = 0; i < bitLengths.size(); ++i) {
        const int bits = qMax(0, bitLengths.at(i));
        const double raw = rawValues.value(i);
        // Halves away from zero; the low 32 bits of what a double can hold.
        const double rounded = std::isfinite(raw) ? std::round(raw) : 0.0;
        const quint32 value = quint32(qint64(std::clamp(rounded, -9.2e18, 9.2e18)));
        for (int byte = 0; byte < valueBytes(bits); ++byte)
            input[at + byte] = char(value >> (8 * byte));
        at += slotSize(bits);
    }
    return input;
}

QList<QByteArray> FRCommander::buildBufferPdus(XFrameData *frame, bool withE2E, bool store)
{
    return buildBufferPdus(frame, withE2E, store, isWanted(frame));
}

QList<QByteArray> FRCommander::buildBufferPdus(XFrameData *frame, bool withE2E, bool store,
                                               bool enabled)
{
    QList<QByteArray> commands;
    if (!frame)
        return commands;
    if (frame->txBufferIndex() == NoBufferIndex) {
        const int slot = TxBufferIndexPool::instance()->take();
        if (slot == TxBufferIndexPool::NoSlot)
            return commands;
        frame->setTxBufferIndex(quint16(FirstBufferIndex + slot));
    }
    const quint16 index = frame->txBufferIndex();
    const quint8 subCommand = store ? StoreEntry : PlaceEntry;
    const quint8 operation = enabled ? 0 : 1;

    const ASAM::FIBEX::FBFrame *fibexFrame = frame->dbFrame().fibexFrame();
    QList<const ASAM::FIBEX::FBSignal *> counters;
    QList<const ASAM::FIBEX::FBSignal *> checksums;
    if (withE2E && fibexFrame) {
        for (const ASAM::FIBEX::FBSignal *signal : fibexFrame->signalList) {
            if (signal && signal->isSignalType(ASAM::FIBEX::FBSignal::TypeCounter))
                counters.append(signal);
            else if (signal && signal->isSignalType(ASAM::FIBEX::FBSignal::TypeChecksum))
                checksums.append(signal);
        }
    }
    if (counters.isEmpty()) {
        commands.append(commandHead(subCommand, index, 0, operation) + devicePdu(*frame, frame->data()));
        return commands;
    }

    QByteArray payload = frame->data();
    auto *bytes = reinterpret_cast<unsigned char *>(payload.data());
    for (int counter = 0; counter < VariantCount; ++counter) {
        for (const ASAM::FIBEX::FBSignal *signal : qAsConst(counters))
            signal->encode(bytes, payload.size(), quint64(counter));
        for (const ASAM::FIBEX::FBSignal *signal : qAsConst(checksums)) {
            const int checksum = checksumOf(signal, fibexFrame, payload, quint8(counter));
            if (checksum >= 0)
                signal->encode(bytes, payload.size(), quint64(checksum));
        }
        commands.append(commandHead(subCommand, index, quint8(counter), operation)
                        + devicePdu(*frame, payload));
    }
    return commands;
}

bool FRCommander::placeFrame(XFrameData *frame, Project *project, bool withE2E, bool store,
                             bool enabled)
{
    if (!frame || frame->triggering() == 0)
        return false;
    // A placing of what the device lacks leaves the entries it holds alone.
    if (DevicePlacing::placesMissingOnly() && frame->txBufferIndex() != NoBufferIndex)
        return true;
    const QList<QByteArray> commands = buildBufferPdus(frame, withE2E, store, enabled);
    if (frame->txBufferIndex() == NoBufferIndex && !enabled && !store) {
        // A disabled entry would put nothing on the bus: nothing asks for
        // the frame there, so it is not named as left out.
        if (project)
            project->deviceEntries().forgetFrame(frame);
        return false;
    }
    if (frame->txBufferIndex() == NoBufferIndex) {
        // Named to the user by the placing in progress, or else by the
        // project it was meant for, under the owner that asked; tried again
        // when a buffer comes free.
        const QString reason = tr("no transmit buffer is free");
        if (!DeviceEntryRegistry::noteRefused(tr("slot %1").arg(frame->id()), reason, frame)) {
            const QString item = DeviceEntryRegistry::OwnerScope::current().isEmpty()
                                     ? tr("FlexRay slot %1").arg(frame->id())
                                     : tr("slot %1").arg(frame->id());
            if (project)
                project->deviceEntries().refuseOutsidePlacing(item, reason, frame);
            else
                qWarning().noquote() << QStringLiteral("No FlexRay transmit buffer is free: slot %1 is not placed")
                                            .arg(frame->id());
        }
        return false;
    }
    if (project) {
        for (const QByteArray &command : commands)
            project->sendRawData(command);
        // Named as not placed before, by whichever owner: it is in now.
        if (!DeviceEntryRegistry::notePlaced(frame))
            project->deviceEntries().placedOutsidePlacing(frame);
    }
    return true;
}

bool FRCommander::sendFrame(XFrameData *frame, Project *project, bool withE2E)
{
    return placeFrame(frame, project, withE2E, false, isWanted(frame));
}

bool FRCommander::sendFrameDisabled(XFrameData *frame, Project *project, bool withE2E)
{
    // What an item leaves in a buffer it never got is nothing: no buffer is
    // taken for an entry that would carry nothing on the bus.
    if (frame && frame->txBufferIndex() == NoBufferIndex) {
        if (project)
            project->deviceEntries().forgetFrame(frame);
        return false;
    }
    return placeFrame(frame, project, withE2E, false, false);
}

bool FRCommander::saveFrame(XFrameData *frame, Project *project, bool withE2E)
{
    return placeFrame(frame, project, withE2E, true, isWanted(frame));
}

bool FRCommander::stopFrame(XFrameData *frame, Project *project)
{
    if (!frame || frame->triggering() == 0)
        return false;
    const quint16 index = frame->txBufferIndex();
    if (index != NoBufferIndex)
        TxBufferIndexPool::instance()->give(int(index) - FirstBufferIndex);
    if (project)
        project->sendRawData(commandHead(PlaceEntry, index, 0, DeleteEntry));
    frame->setTxBufferIndex(NoBufferIndex);
    if (project) {
        // Nothing asks for it any more: not named as left out.
        project->deviceEntries().forgetFrame(frame);
        // A frame that found no buffer before may find this one.
        if (index != NoBufferIndex)
            project->deviceRoomFreed();
    }
    return true;
}

bool FRCommander::giveBack(XFrameData *frame, Project *project)
{
    if (!frame || frame->triggering() == 0)
        return false;
    if (frame->txBufferIndex() != NoBufferIndex)
        return stopFrame(frame, project);
    if (project)
        project->deviceEntries().forgetFrame(frame);
    return true;
}

void FRCommander::dropBuffers(const QList<QSharedPointer<XFrameData>> &frames)
{
    for (const QSharedPointer<XFrameData> &frame : frames) {
        if (!frame)
            continue;
        const quint16 index = frame->txBufferIndex();
        if (index != NoBufferIndex)
            TxBufferIndexPool::instance()->give(int(index) - FirstBufferIndex);
        frame->setTxBufferIndex(NoBufferIndex);
        Holders &registry = holders();
        QMutexLocker locker(&registry.mutex);
        registry.byFrame.remove(frame.data());
    }
}

void FRCommander::resetDeviceBuffers(Project *project)
{
    if (project)
        project->sendRawData(commandHead(PlaceEntry, FirstBufferIndex, 0, DeleteAll));
}

bool FRCommander::sendFrameOnce(XFrameData *frame, Project *project)
{
    if (frame && project)
        project->sendRawData(devicePdu(*frame, frame->data()));
    return true;
}

void FRCommander::holdFrame(const XFrameData *frame, const void *sender, Want want)
{
    if (!frame || !sender)
        return;
    Holders &registry = holders();
    QMutexLocker locker(&registry.mutex);
    registry.byFrame[frame].insert(sender, want);
}

bool FRCommander::letGo(const XFrameData *frame, const void *sender)
{
    if (!frame)
        return true;
    Holders &registry = holders();
    QMutexLocker locker(&registry.mutex);
    const auto it = registry.byFrame.find(frame);
    if (it == registry.byFrame.end())
        return true;
    it->remove(sender);
    if (!it->isEmpty())
        return false;
    // An empty entry would outlive the record and be found again by a new
    // record at the same address.
    registry.byFrame.erase(it);
    return true;
}

bool FRCommander::holds(const XFrameData *frame, const void *sender)
{
    Holders &registry = holders();
    QMutexLocker locker(&registry.mutex);
    return registry.byFrame.value(frame).contains(sender);
}

int FRCommander::holderCount(const XFrameData *frame)
{
    Holders &registry = holders();
    QMutexLocker locker(&registry.mutex);
    return registry.byFrame.value(frame).size();
}

bool FRCommander::isWanted(const XFrameData *frame)
{
    if (!frame)
        return false;
    Holders &registry = holders();
    QMutexLocker locker(&registry.mutex);
    const auto it = registry.byFrame.constFind(frame);
    if (it == registry.byFrame.constEnd())
        return frame->isEnabled();
    for (const Want want : *it) {
        if (want == Want::Always || frame->isEnabled())
            return true;
    }
    return false;
}
