// The LIN 1 and LIN 2 pages. This file holds the channel switch and its
// protocol byte; version, baud rate, checksum and the slave response table
// join it with their page.
#include "deviceconfig.h"

#include "ui_deviceconfig.h"
#include "xbusframe.h"
#include "xcmdframe.h"

#include <QAbstractButton>

void DeviceConfig::setupLinSstTable(int chn)
{
    Q_UNUSED(chn)
}

void DeviceConfig::fillLinPage(int chn, ProjectStoreNode *node)
{
    Q_UNUSED(node)
    if (chn < 0 || chn > 1)
        return;
    const bool enable = hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(chn + 2));
    (chn == 0 ? ui->cbLIN1Enable : ui->cbLIN2Enable)->setChecked(enable);
}

void DeviceConfig::queryLinSlaveTable(int chn)
{
    Q_UNUSED(chn)
}

void DeviceConfig::applyLinPage(int chn, QAbstractButton *enable, QComboBox *version, QLineEdit *speed,
                                QCheckBox *autoChecksum)
{
    Q_UNUSED(version)
    Q_UNUSED(speed)
    Q_UNUSED(autoChecksum)
    const quint8 linByte = headerFromBusId(chn + 2);
    if (!m_pageFilled[chn == 0 ? FilledLin1 : FilledLin2]) {
        // Nothing on the page was read from the device: keep what it runs.
        if (hasProtocolByte(m_sysConfRead.protocols, linByte) && !hasProtocolByte(m_sysConfWrite.protocols, linByte))
            addProtocolByte(m_sysConfWrite.protocols, linByte);
        return;
    }
    if (enable->isChecked() && !hasProtocolByte(m_sysConfWrite.protocols, linByte))
        addProtocolByte(m_sysConfWrite.protocols, linByte);
}

void DeviceConfig::handleLinReply(const XCmdFrame &frame, int kind)
{
    Q_UNUSED(frame)
    Q_UNUSED(kind)
}

void DeviceConfig::on_cbLIN1Enable_toggled(bool checked)
{
    ui->widgetLIN1->setEnabled(checked);
}

void DeviceConfig::on_cbLIN2Enable_toggled(bool checked)
{
    ui->widgetLIN2->setEnabled(checked);
}
