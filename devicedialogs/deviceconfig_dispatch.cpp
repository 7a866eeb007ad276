// The reply dispatcher of the device configuration dialog and the Basic
// Info page it fills itself.
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xcmdframe.h>

void DeviceConfig::handleCmdResponse(QByteArray raw)
{
    // Replies after the wait are taken up as well: a slow device's pages
    // are filled when its replies come, and show as not read until then.
    const XCmdFrame frame(raw);
    const int kind = frame.responseType();
    // Every command reply of the device passes here, the dialog shown or
    // not: the line is formatted only when someone reads it.
    if (lcDevice().isDebugEnabled()) {
        qCDebug(lcDevice).noquote() << QStringLiteral("RX CMD[%1, %2] RAW = %3")
                                           .arg(frame.isCommand() ? 1 : 0)
                                           .arg(kind)
                                           .arg(hexByteString(raw));
    }
    if (!frame.isValid())
        return;
    if (frame.isCommand())
        handleChannelReply(frame, kind);
    else if (frame.header() == DeviceFrameHeader::DeviceCommand)
        handleDeviceReply(frame, kind);
    // The connect dialog learns the family from a late version reply; this
    // cycle did not query the channels of an unknown device, so the user is
    // told to read again.
    if (m_cycleFamily == DeviceFeatureFlags::NoFamily && !m_familyKnownSince
        && DeviceFeatureFlags::instance().isFamilyCodeFrom32To49()) {
        m_familyKnownSince = true;
        updateStatusLine();
    }
}

void DeviceConfig::handleDeviceReply(const XCmdFrame &frame, int kind)
{
    switch (kind) {
    case CmdResponseVersion:
        handleVersionReply(frame);
        break;
    case CmdResponseInfo:
        handleInfoReply(frame);
        break;
    case CmdResponseProtocols:
        handleProtocolsReply(frame);
        break;
    case CmdResponsePeriodicMsg:
    case CmdResponsePeriodicMsgDelay:
        handleCyclicReply(frame, kind);
        break;
    case CmdResponseFilter:
        handleFilterReply(frame);
        break;
    case CmdResponseEthernetAddress:
    case CmdResponseEthernetPort:
        handleIpReply(frame, kind);
        break;
    default:
        break;
    }
}

void DeviceConfig::handleChannelReply(const XCmdFrame &frame, int kind)
{
    switch (kind) {
    case CmdResponseCanBaudRate:
    case CmdResponseCanTransceiver:
    case CmdResponseCanFdOptions:
    case CmdResponseCanFdEnable:
    case CmdResponseCanBitTiming:
    case CmdResponseCanDataBitTiming:
    case CmdResponseCanType:
        handleCanReply(frame, kind);
        break;
    case CmdResponseLinVersion:
    case CmdResponseLinBaudRate:
    case CmdResponseLinChecksumMode:
    case CmdResponseLinSstEntry:
        handleLinReply(frame, kind);
        break;
    case CmdResponseFlexRayParam:
        handleFlexRayReply(frame);
        break;
    case CmdResponseIsotpTxOptions:
    case CmdResponseIsotpRxOptions:
    case CmdResponseIsotpFlowControlOptions:
        handleIsotpReply(frame, kind);
        break;
    default:
        break;
    }
}

void DeviceConfig::handleVersionReply(const XCmdFrame &frame)
{
    const QString text = frame.responseText(CmdResponseVersion);
    if (text.isEmpty())
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("response = %1").arg(text);
    QString name;
    QString version;
    if (DeviceFeatureFlags::parseDeviceVersionText(text, name, version) == 0)
        return;
    ui->lblDeviceName->setText(name);
    ui->lblSoftwareVersion->setText(version);
}

void DeviceConfig::handleInfoReply(const XCmdFrame &frame)
{
    const QString text = frame.responseText(CmdResponseInfo);
    if (text.isEmpty())
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("response = %1").arg(text);
    ui->lblSerialNumber->setText(text);
}
