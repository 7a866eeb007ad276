/*
 * Builds the record that describes a logged frame, in two steps. fillFrameRecord() makes a bus
 * frame from a list entry and writes the text columns; decodeFrameRecord() then looks that frame
 * up in the database of its bus and adds the message's name and signal values. The second step
 * works on record.frame, which the first one sets, so it has to come later. Where no database or
 * no matching message is found, the record simply stays without decoded values.
 */
#include "logframedecoding.h"

#include <device/hextext.h>
#include <device/xframedata.h>
#include <project/databasemanager.h>
#include <project/framedata.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLogDecoding, "corvane.logdecoding")

namespace {

// Milliseconds as seconds with three decimals: 12345 gives "12.345", 7 gives "0.007", and a
// negative time gives "0.000". Integer arithmetic keeps the last digit exact.
QString timeText(qint64 ms)
{
    const quint64 t = quint64(qMax<qint64>(ms, 0));
    return QStringLiteral("%1.%2").arg(t / 1000).arg(t % 1000, 3, 10, QLatin1Char('0'));
}

void decodeCan(FrameData &record, const XBusFrame &frame)
{
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(frame.busId());
    if (!network)
        return;
    // The identifier alone is not enough: the same number can exist in 11-bit and in 29-bit form.
    const Vector::DBC::Message *message = network->findMsgByID(frame.id(), frame.isExtended());
    if (!message)
        return;
    record.name = message->name;
    const QByteArray &payload = frame.dataRef();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    for (auto it = message->signalMap.cbegin(); it != message->signalMap.cend(); ++it) {
        const Vector::DBC::Signal &signal = it.value();
        // A frame shorter than its message has no value for a signal beyond
        // its bytes; another multiplexor value's signal: its bits are not
        // its value.
        if (!signal.fitsIn(size) || !signal.isActive(bytes, size))
            continue;
        DecodedSignalEntry entry;
        const unsigned long long raw = signal.decode(bytes, size);
        entry.setRawBits(raw);
        entry.phyValue = signal.physicalOfBits(raw);
        entry.setUnit(signal.unit);
        entry.setComment(signal.comment);
        QString valueText;
        QString description;
        // A signal without a text is still recorded: the failure is only logged, and the entry
        // keeps its raw and physical values.
        if (!signal.getTextValues(bytes, size, valueText, description))
            qCDebug(lcLogDecoding, "sig.getTextValues() return false");
        entry.setValueText(valueText);
        entry.setDescription(description);
        record.signalValues.insert(signal.name, entry);
    }
}

// Several frames can share a slot and differ in the cycles they are sent in, so the slot gives
// candidates and the cycle count picks one. The frame is not const because the match's base cycle
// and repetition are written back to it.
void decodeFlexRay(FrameData &record, XBusFrame &frame)
{
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    if (!model || model->channels.isEmpty() || !model->channels.first())
        return;
    const ASAM::FIBEX::FBFrame *fibexFrame = nullptr;
    for (const ASAM::FIBEX::FBFrame *candidate :
         model->channels.first()->getFramesBySlot(qint32(frame.id()))) {
        // A repetition of zero would make the remainder below a division by zero.
        if (!candidate || candidate->cycleRepetition <= 0)
            continue;
        // With base cycle 1 and repetition 4 a frame is sent in cycles 1, 5, 9 and so on: cycle 5
        // gives (5 - 1) % 4 = 0 and matches, cycle 6 gives 1 and does not. The first match is
        // taken.
        if ((int(frame.cycleCount()) - candidate->baseCycle) % candidate->cycleRepetition == 0) {
            fibexFrame = candidate;
            break;
        }
    }
    if (!fibexFrame)
        return;
    record.name = fibexFrame->name();
    frame.setBaseCycle(quint8(fibexFrame->baseCycle));
    frame.setRepetition(quint8(fibexFrame->cycleRepetition));
    const QByteArray &payload = frame.dataRef();
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    const int size = payload.size();
    for (const ASAM::FIBEX::FBSignal *signal : fibexFrame->signalList) {
        // As for CAN, a signal that reaches beyond the received bytes gets no entry rather than a
        // wrong value.
        if (!signal || !signal->fitsIn(size))
            continue;
        DecodedSignalEntry entry;
        const unsigned long long raw = signal->decode(bytes, size);
        entry.setRawBits(raw);
        // From the bits themselves: a double's pattern does not fit a
        // double raw value.
        entry.phyValue = signal->physicalOfBits(raw);
        entry.setUnit(signal->unit);
        entry.setComment(signal->description());
        QString valueText;
        QString description;
        if (!signal->getTextValues(bytes, size, valueText, description))
            qCDebug(lcLogDecoding, "sig.getTextValues() return false");
        entry.setValueText(valueText);
        entry.setDescription(description);
        record.signalValues.insert(signal->name(), entry);
    }
}

void decodeLin(FrameData &record, const XBusFrame &frame)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(frame.busId());
    if (!network)
        return;
    // LIN frames are found by identifier alone; the bus has already chosen the network.
    const ASAM::LDF::LdfFrame *ldfFrame = network->frames.value(quint8(frame.id()), nullptr);
    if (!ldfFrame)
        return;
    record.name = ldfFrame->name;
    const QByteArray &payload = frame.dataRef();
    for (auto it = ldfFrame->signalOffsets.cbegin(); it != ldfFrame->signalOffsets.cend(); ++it) {
        const QString &name = it.key();
        const ASAM::LDF::SignalOffset &offset = it.value();
        if (offset.signal && offset.signal->requiredBytes(offset.offset) > payload.size())
            continue; // beyond the bytes the answer carries
        DecodedSignalEntry entry;
        const unsigned long long raw = ldfFrame->decode(payload, name);
        entry.setRawBits(raw);
        QString description;
        // The raw value comes from the frame's layout, but scaling, unit and descriptions belong
        // to the network's signal of that name. Without one, the entry has its raw bits but no
        // conversion.
        if (const ASAM::LDF::LdfSignal *signal = network->signalsByName.value(name, nullptr)) {
            entry.phyValue = signal->rawToPhysicalValue(raw);
            entry.setUnit(signal->getUnit());
            const quint64 value = raw;
            if (!signal->getValueDescription(value, description))
                qCDebug(lcLogDecoding, "can not find value description");
        }
        entry.setDescription(description);
        // The description stands in for the number where there is one. Otherwise six significant
        // digits are shown, so 1234567 reads "1.23457e+06".
        entry.setValueText(description.isEmpty() ? QString::number(entry.phyValue, 'g', 6) : description);
        record.signalValues.insert(name, entry);
    }
}

} // namespace

QString frameKindText(const XBusFrame &frame)
{
    if (!frame.isCan())
        return frame.frameTypeName();
    QString text = frame.isFd() ? QStringLiteral("CAN FD") : QStringLiteral("CAN STD");
    // The extended mark replaces STD but is added to FD, so an extended classic remote frame reads
    // "CAN EXT Remote".
    if (frame.isExtended())
        text = frame.isFd() ? QStringLiteral("CAN FD EXT") : QStringLiteral("CAN EXT");
    if (frame.isRemote())
        text += QStringLiteral(" Remote");
    return text;
}

QString frameIdText(const XBusFrame &frame)
{
    // Eight digits tell a 29-bit identifier from an 11-bit one of the same number: 0x18ff reads
    // "0x000018FF". Only the digits are put in upper case, not the "0x".
    if (frame.isCan() && frame.isExtended())
        return QStringLiteral("0x") + QStringLiteral("%1").arg(frame.id(), 8, 16, QLatin1Char('0')).toUpper();
    return hexNumberString(frame.id());
}

void fillFrameRecord(const XFrameData &frame, FrameData &record)
{
    auto bus = QSharedPointer<XBusFrame>::create(frame.busId(), !frame.isTx(), frame.id(),
                                                 frame.data());
    // The record is left untouched here, so a new one keeps its null frame and decodeFrameRecord()
    // passes it over.
    if (!bus->isValid())
        return;
    // The masks 0x7E and 0x81 split the flag byte: bits 0 and 7 come from the entry, the six
    // between stay as the new frame has them. For example, 0x06 and 0x81 give 0x87.
    if (bus->isCan()) {
        // The CAN FD and extended marks travel with the frame.
        bus->setFlags(quint8((bus->flags() & 0x7E) | (frame.flags() & 0x81)));
        bus->setTriggering(frame.triggering());
    } else if (bus->isFlexRay()) {
        // decodeFlexRay() later needs this cycle count to choose among the frames of a slot.
        bus->setCycleCount(frame.cycleCount());
        bus->setChannelBits(frame.channelBits());
        bus->setFrameWord(frame.frameWord());
    }
    // Has to be set before errorText() is read for the info column below.
    bus->setStatus(frame.status());
    bus->setTimestamp(frame.timestamp());
    record.id = frame.id();
    record.setTimeText(timeText(frame.timestamp()));
    record.setChannelText(frame.channelName());
    // Reads the extended mark from the new frame, so the flags must have been copied by now; the
    // same holds for the type text.
    record.setIdText(frameIdText(*bus));
    record.setDirText(frame.isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx"));
    record.setLengthText(QString::number(frame.dataLength()));
    record.setTypeText(frameKindText(*bus));
    // A remote frame asks for its bytes: the record shows its DLC and none,
    // while the frame keeps the zeros of its DLC's length, as a frame from
    // the device does, so that a log written from it holds its DLC.
    record.data = bus->isRemote() ? QByteArray() : frame.data();
    record.status = frame.status();
    record.setInfoText(bus->errorText());
    // The record shares this frame, so what decodeFlexRay() writes to it is seen by whoever holds
    // the pointer.
    record.frame = bus;
    record.time = frame.timestamp();
}

// The decoders add to record.signalValues without clearing it, so a record used again for another
// frame would keep signals of the one before.
void decodeFrameRecord(FrameData &record)
{
    // A remote frame and a data frame of DLC 0 carry no signal values.
    if (!record.frame || record.frame->isRemote() || record.frame->dataLength() == 0)
        return;
    // A reference to the shared frame, not a copy, so that the FlexRay cycle data written while
    // decoding stays with the record.
    XBusFrame &frame = *record.frame;
    if (frame.isCan())
        decodeCan(record, frame);
    else if (frame.isFlexRay())
        decodeFlexRay(record, frame);
    else if (frame.isLin())
        decodeLin(record, frame);
}
