// The page "IP Settings": the device's Ethernet address, mask, gateway and port.
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xcmdframe.h>

#include <QLineEdit>

#include <array>

namespace {

// Field suffix k holds bits 8k..8k+7: suffix 3 is the first octet of the
// dotted notation.
void showOctets(const std::array<QLineEdit *, 4> &fields, quint32 value)
{
    for (int k = 0; k < 4; ++k)
        fields[size_t(k)]->setText(QString::number((value >> (8 * k)) & 0xFF));
}

} // namespace

// Takes one of the two Ethernet replies, chosen by kind, into m_sysConfRead.ipConf, the record
// showIpSettings displays and applyIpSettings compares against. A reply that is too short or of
// another kind returns before markReplyRead and so does not count as read.
void DeviceConfig::handleIpReply(const XCmdFrame &frame, int kind)
{
    IpConf &conf = m_sysConfRead.ipConf;
    if (kind == CmdResponseEthernetAddress) {
        qint32 address = 0;
        qint32 mask = 0;
        qint32 gateway = 0;
        qint8 flag = 0;
        frame.parseCmdResponseDeviceGetEthernetAddress(address, mask, gateway, flag);
        qCDebug(lcDevice).noquote() << QStringLiteral("IP: data received ") + hexByteString(frame.data());
        // Address, mask and gateway take four bytes each.
        if (frame.data().size() < 12)
            return;
        // A device without a gateway reports 0.0.0.0 for it; address and
        // mask are what make the reply a real one.
        if (address != 0 && mask != 0) {
            conf.address = quint32(address);
            conf.mask = quint32(mask);
            conf.gateway = quint32(gateway);
            conf.dhcp = quint8(flag);
        }
    } else if (kind == CmdResponseEthernetPort) {
        qint16 port = 0;
        frame.parseCmdResponseDeviceGetEthernetPort(port);
        qCDebug(lcDevice).noquote() << QStringLiteral("port: data received %1").arg(conf.port);
        if (frame.data().size() < 2)
            return;
        // A port of 0 leaves the stored one as it is, yet the reply still counts as read. Ports
        // above 32767 come in negative: -15536 turns back into 50000.
        if (port != 0)
            conf.port = quint16(port);
    } else {
        return;
    }
    markReplyRead(kind);
}

void DeviceConfig::showIpSettings()
{
    if (!DeviceFeatureFlags::instance().ethernetSupported())
        return;
    const IpConf &conf = m_sysConfRead.ipConf;
    // The DHCP state decides only whether the group is enabled; the fields below are filled in
    // either case.
    if (conf.dhcp != 0) {
        ui->gpEthIPSettings->setEnabled(false);
        ui->lb_dhcp->setText(tr("Enabled"));
    } else {
        ui->gpEthIPSettings->setEnabled(true);
        ui->lb_dhcp->setText(tr("Disabled"));
    }
    qCDebug(lcDevice) << "setting ip interface";
    showOctets({ui->le_ipSeg0, ui->le_ipSeg1, ui->le_ipSeg2, ui->le_ipSeg3}, conf.address);
    showOctets({ui->le_subMaskSeg0, ui->le_subMaskSeg1, ui->le_subMaskSeg2, ui->le_subMaskSeg3}, conf.mask);
    showOctets({ui->le_defGateSeg0, ui->le_defGateSeg1, ui->le_defGateSeg2, ui->le_defGateSeg3}, conf.gateway);
    ui->le_port->setText(QString::number(conf.port));
}

// Checks all thirteen fields first and sends nothing if even one is bad; after that only a command
// whose values differ from the last ones read goes out.
void DeviceConfig::applyIpSettings()
{
    if (!DeviceFeatureFlags::instance().ethernetSupported())
        return;
    // Without a filled page the texts are not the device's own values, and comparing them with the
    // record would pass leftovers off as edits.
    if (!m_pageFilled[FilledIp]) {
        qCDebug(lcDevice) << "IP settings not read from the device: left out of Apply";
        return;
    }
    struct Field
    {
        QLineEdit *edit;
        QString name;
        uint max;
    };
    const QString address = tr("IP address");
    const QString mask = tr("Subnet mask");
    const QString gateway = tr("Default gateway");
    // The order fixes the indices used below: 0 to 3 address, 4 port, 5 to 8 mask, 9 to 12
    // gateway, each group from its lowest octet up. Moving an entry means changing the packing as
    // well.
    const Field fields[] = {{ui->le_ipSeg0, address, 255},      {ui->le_ipSeg1, address, 255},
                            {ui->le_ipSeg2, address, 255},      {ui->le_ipSeg3, address, 255},
                            {ui->le_port, tr("Port"), 65535},   {ui->le_subMaskSeg0, mask, 255},
                            {ui->le_subMaskSeg1, mask, 255},    {ui->le_subMaskSeg2, mask, 255},
                            {ui->le_subMaskSeg3, mask, 255},    {ui->le_defGateSeg0, gateway, 255},
                            {ui->le_defGateSeg1, gateway, 255}, {ui->le_defGateSeg2, gateway, 255},
                            {ui->le_defGateSeg3, gateway, 255}};
    uint values[13] = {};
    int failures = 0;
    QStringList problems;
    for (int i = 0; i < 13; ++i) {
        bool ok = false;
        const QString text = fields[i].edit->text();
        values[i] = text.toUInt(&ok);
        if (!ok) {
            qCDebug(lcDevice).noquote() << QStringLiteral("to Int Failed ") + QString::number(failures);
            ++failures;
            problems << tr("%1: \"%2\" is not a number.").arg(fields[i].name, text);
        } else if (values[i] > fields[i].max) {
            // An octet of 256 would be sent as 0: another address.
            ++failures;
            problems << tr("%1: %2 is above %3.").arg(fields[i].name).arg(values[i]).arg(fields[i].max);
        }
    }
    if (failures > 0) {
        // Octets of one group share a label, so two empty mask fields produce the same line, and
        // one is enough.
        problems.removeDuplicates();
        showWarning(this, tr("Warning"), QStringLiteral("Please Input Currect IP settings"), problems.join('\n'));
        return;
    }
    // Inverse of showOctets: 1, 0, 168 and 192 in fields 0 to 3 pack to 0xC0A80001. The range
    // check above keeps each octet inside its eight bits.
    const quint32 ip = values[0] | values[1] << 8 | values[2] << 16 | values[3] << 24;
    const quint32 subnet = values[5] | values[6] << 8 | values[7] << 16 | values[8] << 24;
    const quint32 gate = values[9] | values[10] << 8 | values[11] << 16 | values[12] << 24;
    const quint16 port = quint16(values[4]);
    const IpConf &read = m_sysConfRead.ipConf;
    // Address, mask and gateway travel in one command, so a change to one of them sends all three;
    // the port has its own.
    const bool addressChanged = ip != read.address || subnet != read.mask || gate != read.gateway;
    const bool portChanged = port != read.port;
    if (!addressChanged && !portChanged)
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("Apply ip:") << hexNumberString(ip);
    qCDebug(lcDevice).noquote() << QStringLiteral("Apply submask:") << hexNumberString(subnet);
    qCDebug(lcDevice).noquote() << QStringLiteral("Apply gateWay:") << hexNumberString(gate);
    qCDebug(lcDevice).noquote() << QStringLiteral("Apply port:") << hexNumberString(port);
    if (addressChanged)
        sendRaw(XCmdFrame::buildDeviceCmdSetEthernetAddress(ip, subnet, gate));
    if (portChanged)
        sendRaw(XCmdFrame::buildDeviceCmdSetEthernetPort(port));
}
