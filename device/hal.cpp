/*
 * Turns bus frames into device frames on the way out and sorts received device frames into signals
 * on the way in. sendFrame and sendBusFrame both encode and pass the result to sendRawData, which
 * escapes it and hands it to writeRawBytes. That hook and the device slots do nothing here, so
 * bytes reach a device only through a subclass that overrides them. Incoming bytes enter as a
 * stream or as whole frames, and both ways end in decodeRxFrame.
 */
#include "hal.h"

#include <device/devicelog.h>
#include <device/hextext.h>

namespace {

bool isCommandHeader(quint8 header)
{
    return DeviceFrameHeader::kind(header) == DeviceFrameHeader::DeviceCommand
        || (header & DeviceFrameHeader::ChannelCommand);
}

QString lowerHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

HAL::HAL(Project *project, const QString &name)
    : m_project(project)
    , m_name(name)
{
    // A queued signal or slot call copies an XBusFrame through its registered type, so this must
    // run before the first one crosses threads.
    qRegisterMetaType<XBusFrame>();
}

HAL::~HAL() = default;

QByteArray HAL::encodeFrame(const XBusFrame &frame)
{
    // FlexRay is decided first, so the remote branch below sees the other buses only.
    if (frame.isFlexRay()) {
        return buildFlexRayPdu(frame.frameWord(), quint16(frame.id()), frame.baseCycle(),
                               frame.repetition(), frame.channelBits(), frame.triggering(),
                               frame.dataRef());
    }
    if (frame.isRemote()) {
        if (!hasDeviceForm(frame))
            return QByteArray();
        // No bytes travel with a remote frame: the byte after the
        // identifier is the DLC it asks for.
        return buildHeader(frame.id(), frame.busId(), false, 0, false, 0, frame.isExtended())
            + char(frame.remoteDlc());
    }
    // A bus without a table row gives an empty header: only the data go out.
    return buildHeader(frame.id(), frame.busId(), frame.isFd(), 0, false, 1, frame.isExtended())
        + frame.dataRef();
}

void HAL::spareHook1() {}
void HAL::spareHook2() {}
void HAL::slotRefreshDevice() {}
void HAL::slotRefreshDevice(int) {}
void HAL::updateCurrentDevice(const QString &) {}
void HAL::slotOpenDevice(const QString &) {}
void HAL::slotCloseDevice() {}
void HAL::writeRawBytes(const QByteArray &) {}

void HAL::sendFrame(const XBusFrame *frame)
{
    if (!frame)
        return;
    // The check and the encoding both read the frame, so they come before the delete. A frame that
    // is not carried is still freed when auto-delete is set.
    const bool carried = hasDeviceForm(*frame);
    const QByteArray bytes = encodeFrame(*frame);
    if (frame->autoDelete())
        delete frame;
    if (carried)
        sendRawData(bytes);
}

void HAL::sendBusFrame(const XBusFrame &frame)
{
    if (hasDeviceForm(frame))
        sendRawData(encodeFrame(frame));
}

void HAL::sendRawData(const QByteArray &bytes)
{
    // Callers pass unescaped bytes; escaped ones would be escaped a second time.
    const QByteArray escaped = escapePdu(bytes);
    qCDebug(lcDevice).noquote()
        << QStringLiteral("HAL TX[%1]: %2").arg(escaped.size()).arg(hexByteString(escaped));
    writeRawBytes(escaped);
    // Listeners get the unescaped bytes, the same form decodeRxFrame reports. Sent bus frames are
    // not reported, and the empty check keeps at(0) in range.
    if (!bytes.isEmpty() && isCommandHeader(quint8(bytes.at(0))))
        emit pduCatched(bytes, false);
}

void HAL::decodeRxFrame(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return;
    emit pduCatched(pdu, true);

    const XBusFrame frame(pdu, true);
    const quint8 first = quint8(pdu.at(0));
    const quint8 kind = DeviceFrameHeader::kind(first);
    const bool command = kind == DeviceFrameHeader::DeviceCommand
        || (first & DeviceFrameHeader::ChannelCommand);
    qCDebug(lcDevice).noquote() << QStringLiteral("HAL RX[%1(V%2, R %3 C%4, U%5)] %6")
                                       .arg(pdu.size())
                                       .arg(frame.isValid() ? 1 : 0)
                                       .arg(frame.isTx() ? 0 : 1)
                                       .arg(command ? 1 : 0)
                                       .arg(kind == DeviceFrameHeader::Upgrade ? 1 : 0)
                                       .arg(lowerHex(pdu));

    if (!frame.isValid()) {
        emit normalFrame(pdu);
        return;
    }
    if (kind == DeviceFrameHeader::IsoTp1 || kind == DeviceFrameHeader::IsoTp2) {
        qCDebug(lcDevice).noquote()
            << QStringLiteral("rxIsotp[%1]: %2").arg(pdu.size()).arg(lowerHex(pdu));
        emit isotpFrameResponse(pdu);
    }
    // Not an else of the ISO-TP test: a frame of such a kind with the ChannelCommand bit set also
    // goes out as a command response.
    if (kind == DeviceFrameHeader::DeviceCommand) {
        emit cmdFrameResponse(pdu);
    } else if (first & DeviceFrameHeader::ChannelCommand) {
        if (kind == DeviceFrameHeader::Upgrade)
            emit upgradeFrameResponse(pdu);
        else
            emit cmdFrameResponse(pdu);
    }
}

void HAL::decodeRxStream(const QByteArray &bytes)
{
    m_unescaper.feed(bytes, [this](const QByteArray &frame) { decodeRxFrame(frame); });
}
