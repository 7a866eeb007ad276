// The CAN 1 and CAN 2 pages. This file holds the channel switch and its
// protocol bytes; the rate, transceiver, traffic and bit-timing settings
// join it with their page.
#include "deviceconfig.h"

#include "devicelog.h"
#include "ui_deviceconfig.h"
#include "xbusframe.h"
#include "xcmdframe.h"

// The parameter n counts the pages from 1 while bus ids count from 0: n = 2 gives chn 1 and sets
// cbCAN2Enable.
void DeviceConfig::fillCanPage(int n, ProjectStoreNode *node)
{
    Q_UNUSED(node)
    const int chn = n - 1;
    if (chn < 0 || chn > 1)
        return;
    const bool enable = hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(chn));
    qCDebug(lcDevice).noquote() << QStringLiteral("protocolIdx = %1, enable = %2").arg(chn).arg(enable);
    (chn == 0 ? ui->cbCAN1Enable : ui->cbCAN2Enable)->setChecked(enable);
}

// Takes chn from 0, unlike fillCanPage. It only ever adds bytes to the list to be written: a shown
// page with its switch off returns without touching the list.
void DeviceConfig::applyCanSettings(int chn)
{
    const quint8 canByte = headerFromBusId(chn);
    if (!m_pageFilled[chn == 0 ? FilledCan1 : FilledCan2]) {
        // A page never shown since the reload says nothing about the
        // channel: it keeps running when the device runs it.
        if (hasProtocolByte(m_sysConfRead.protocols, canByte) && !hasProtocolByte(m_sysConfWrite.protocols, canByte))
            addProtocolByte(m_sysConfWrite.protocols, canByte);
        return;
    }
    if (!(chn == 0 ? ui->cbCAN1Enable : ui->cbCAN2Enable)->isChecked())
        return;
    // Checking first keeps the byte from taking a second slot of the list.
    if (!hasProtocolByte(m_sysConfWrite.protocols, canByte))
        addProtocolByte(m_sysConfWrite.protocols, canByte);
    if ((chn == 0 ? ui->gpFdEnable1 : ui->gpFdEnable2)->isChecked()) {
        // Reached only while the channel itself is switched on. applyIsotpPage works on the same
        // byte, bus id chn + 6, and removes it when it finds its channel off, so the order of the
        // two calls matters.
        const quint8 fdByte = headerFromBusId(chn + 6);
        if (!hasProtocolByte(m_sysConfWrite.protocols, fdByte))
            addProtocolByte(m_sysConfWrite.protocols, fdByte);
    }
}

void DeviceConfig::handleCanReply(const XCmdFrame &frame, int kind)
{
    Q_UNUSED(frame)
    Q_UNUSED(kind)
}

void DeviceConfig::on_cbCAN1Enable_toggled(bool checked)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("on_cbCAN1Enable_toggled checked = %1").arg(checked);
    // Qt emits toggled only when the state changes, so fillCanPage setting the state already shown
    // does not get here.
    ui->widgetCAN1->setEnabled(checked);
}

void DeviceConfig::on_cbCAN2Enable_toggled(bool checked)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("on_cbCAN2Enable_toggled checked = %1").arg(checked);
    ui->widgetCAN2->setEnabled(checked);
}

void DeviceConfig::onManual_gpCan1StdRateMode_toggled(int id, bool checked)
{
    Q_UNUSED(id)
    Q_UNUSED(checked)
}

void DeviceConfig::onManual_gpCan2StdRateMode_toggled(int id, bool checked)
{
    Q_UNUSED(id)
    Q_UNUSED(checked)
}

void DeviceConfig::onManual_gpCan1FDRateMode_toggled(int id, bool checked)
{
    Q_UNUSED(id)
    Q_UNUSED(checked)
}

void DeviceConfig::onManual_gpCan2FDRateMode_toggled(int id, bool checked)
{
    Q_UNUSED(id)
    Q_UNUSED(checked)
}
