// The ISO 15765-2 pages "Over CAN1" and "Over CAN2". This file holds the
// channel switch, its protocol byte and the option queries; the transport
// fields join it with their page.
#include "deviceconfig.h"

#include "ui_deviceconfig.h"
#include "xbusframe.h"
#include "xcmdframe.h"

#include <algorithm>

void DeviceConfig::fillIsotpPage(int chn)
{
    if (chn < 0 || chn > 1)
        return;
    const bool enable = hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(chn + 6));
    (chn == 0 ? ui->cb_Isotp1 : ui->cb_Isotp2)->setChecked(enable);
}

void DeviceConfig::queryIsotpOptions(int chn)
{
    sendRaw(XCmdFrame::buildIsotpCmdGetTxOptions(chn));
    sendRaw(XCmdFrame::buildIsotpCmdGetRxOptions(chn));
    sendRaw(XCmdFrame::buildIsotpCmdGetFlowControlOptions(chn));
}

void DeviceConfig::applyIsotpPage(int chn)
{
    const quint8 b = headerFromBusId(chn + 6);
    quint8 *wanted = m_sysConfWrite.protocols;
    // Unfilled since the reload, the switch shows nothing the device said:
    // the device's own state of the channel stands.
    const bool on = m_isotpPageFilled[chn] ? (chn == 0 ? ui->cb_Isotp1 : ui->cb_Isotp2)->isChecked()
                                           : hasProtocolByte(m_sysConfRead.protocols, b);
    if (on) {
        if (!hasProtocolByte(wanted, b))
            addProtocolByte(wanted, b);
    } else {
        std::replace(wanted, wanted + kProtocolSlots, b, quint8(0));
        compactProtocolBytes(wanted, kProtocolSlots);
    }
}

void DeviceConfig::handleIsotpReply(const XCmdFrame &frame, int kind)
{
    Q_UNUSED(frame)
    Q_UNUSED(kind)
}

void DeviceConfig::on_cb_Isotp1_toggled(bool checked)
{
    ui->grb_Isotp1_Tx->setEnabled(checked);
    ui->grb_Isotp1_Rx->setEnabled(checked);
}

void DeviceConfig::on_cb_Isotp2_toggled(bool checked)
{
    ui->grb_Isotp2_Tx->setEnabled(checked);
    ui->grb_Isotp2_Rx->setEnabled(checked);
}
