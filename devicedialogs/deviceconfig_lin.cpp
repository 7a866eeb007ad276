// The LIN 1 and LIN 2 pages: channel switch, version, bit rate, automatic
// checksum and the slave response table with its replies.
#include "deviceconfig.h"

#include <device/devicelog.h>
#include <device/hextext.h>
#include <device/linchecksum.h>
#include "ui_deviceconfig.h"
#include "wholenumber.h"
#include <settings/typednumber.h>
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <utilbase/base.h>

#include <QAbstractButton>
#include <QTableWidget>

#include <algorithm>
#include <climits>

namespace {

// The slave table holds ten entries per channel, and a LIN identifier has six bits: 0x3F passes,
// 0x40 is refused.
enum : int { kSlaveEntries = 10, kLinIdMax = 0x3F };

} // namespace

// Channels count from 0 here: 0 gives the table of LIN 1, and other values give that of LIN 2.
QTableWidget *DeviceConfig::linSstTable(int chn) const
{
    return chn == 0 ? ui->tblLIN1SST : ui->tblLIN2SST;
}

// Sets the column order that the other methods address by number: 0 Enable, 1 ID, 2 PID, 3 Data. A
// column moved here must be moved in the reading, showing and file code too.
void DeviceConfig::setupLinSstTable(int chn)
{
    QTableWidget *table = linSstTable(chn);
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({tr("Enable"), tr("ID"), tr("PID"), tr("Data")});
    QLineEdit *speed = chn == 0 ? ui->linSpeed1 : ui->leLIN2Speed;
    // The upper bound is the same INT_MAX that applyLinPage hands to wholeNumberFromText, so
    // typing and Apply agree on the range.
    speed->setValidator(new TypedNumberValidator(0, INT_MAX, 0, speed));
    TypedNumber::guard(speed);
}

// Serves both the Add buttons and showLinSlaveTable. With ten rows present it does nothing, so a
// caller that goes on to fill the new row has to check that the row exists.
void DeviceConfig::addLinSstRow(int chn)
{
    QTableWidget *table = linSstTable(chn);
    if (table->rowCount() > kSlaveEntries - 1)
        return;
    appendTableRow(table, 4);
    const int row = table->rowCount() - 1;
    QTableWidgetItem *pid = table->item(row, 2);
    // The PID is derived from the ID by updateLinSstProtectedId, so the user must not type into
    // it.
    pid->setFlags(pid->flags() & ~Qt::ItemIsEditable);
    pid->setBackground(QBrush(Qt::lightGray, Qt::SolidPattern));
    table->item(row, 0)->setCheckState(Qt::Unchecked);
    for (int column = 1; column < 4; ++column)
        table->item(row, column)->setText(QString());
}

// currentRow() is -1 while no cell is current, and then nothing is removed. Only the widget
// changes here; the device's table follows at the next Apply.
void DeviceConfig::deleteLinSstRow(int chn)
{
    QTableWidget *table = linSstTable(chn);
    const int row = table->currentRow();
    if (row >= 0)
        table->removeRow(row);
}

// Runs for changes by the user and by the program alike. Writing the PID raises itemChanged once
// more, now for column 2, and the test for column 1 ends that second call at once.
void DeviceConfig::updateLinSstProtectedId(QTableWidgetItem *item)
{
    if (!item || !item->tableWidget() || item->column() != 1)
        return;
    QTableWidgetItem *pid = item->tableWidget()->item(item->row(), 2);
    if (!pid)
        return;
    const QString text = item->text();
    if (text.isEmpty()) {
        pid->setText(QString());
        return;
    }
    const quint64 value = text.toULongLong(nullptr, 16);
    // Compared at full width, before the cast to quint8: "110" is 0x110, which the cast would turn
    // into the valid-looking 0x10.
    if (value > kLinIdMax)
        pid->setText(QStringLiteral("Invalid"));
    else
        pid->setText(hexNumberString(linProtectedId(quint8(value))));
}

// Opens the channel for a new run of table replies. The flag has to be cleared first, because
// handleLinSstReply drops entries while it is set. Entries already held in m_sysConfRead are not
// cleared here; new ones take the free places after them.
void DeviceConfig::queryLinSlaveTable(int chn)
{
    sstComplete[chn] = false;
    sendRaw(XCmdFrame::buildLinCmdGetSstAll(chn));
}

// Called once the end of the table has come in. Entries are stored from the front without gaps, so
// the first Id of 0 ends the list.
void DeviceConfig::showLinSlaveTable(int chn)
{
    const LinSlaveEntry *entries = m_sysConfRead.linConf[chn].SlaveTable;
    for (int i = 0; i < kSlaveEntries && entries[i].Id != 0; ++i) {
        // Appended as by Add: the PID column stays read-only and grey.
        addLinSstRow(chn);
        // Entry i goes to row i, which fits the row just appended only if the widget table was
        // empty before the loop.
        showLinSstEntry(chn, i);
    }
}

// The row number is also the index into the entries read from the device. The PID cell is not set
// here: writing the ID raises itemChanged, and updateLinSstProtectedId works it out.
void DeviceConfig::showLinSstEntry(int chn, int row)
{
    QTableWidget *table = linSstTable(chn);
    if (row > kSlaveEntries - 1 || row >= table->rowCount())
        return;
    const LinSlaveEntry &entry = m_sysConfRead.linConf[chn].SlaveTable[row];
    table->item(row, 0)->setCheckState(entry.Enable != 0 ? Qt::Checked : Qt::Unchecked);
    table->item(row, 1)->setText(hexNumberString(entry.Id));
    table->item(row, 3)->setText(hexByteString(entry.Data));
}

// Shows what m_sysConfRead holds for the switch, version, rate and checksum. The slave rows are
// left alone; showLinSlaveTable adds those when the table has been read.
void DeviceConfig::fillLinPage(int chn, ProjectStoreNode *node)
{
    Q_UNUSED(node)
    if (chn < 0 || chn > 1)
        return;
    const LinChannelConf &conf = m_sysConfRead.linConf[chn];
    // Bus IDs run on across the kinds of bus, so channel 0 (LIN 1) is bus 2 and channel 1 is bus
    // 3.
    const bool enable = hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(chn + 2));
    (chn == 0 ? ui->cbLIN1Enable : ui->cbLIN2Enable)->setChecked(enable);
    QComboBox *version = chn == 0 ? ui->linVersion1 : ui->leLIN2Version;
    // A version the box does not list gives index -1, which leaves the box without a selection.
    version->setCurrentIndex(version->findText(linVersionText(conf.Version), Qt::MatchExactly | Qt::MatchCaseSensitive));
    (chn == 0 ? ui->linSpeed1 : ui->leLIN2Speed)->setText(QString::number(conf.BaudRate));
    (chn == 0 ? ui->ckAutoCksum : ui->ckLIN2AutoCksum)->setChecked(conf.ChecksumEnable != 0);
}

// Fills the channel's part of m_sysConfWrite from the widgets and sends a command where it differs
// from m_sysConfRead. The slave table goes last, since its checksum models depend on the version
// chosen here.
void DeviceConfig::applyLinPage(int chn, QAbstractButton *enable, QComboBox *version, QLineEdit *speed,
                                QCheckBox *autoChecksum)
{
    const quint8 linByte = headerFromBusId(chn + 2);
    if (!m_pageFilled[chn == 0 ? FilledLin1 : FilledLin2]) {
        // Nothing on the page was read from the device: keep what it runs.
        qCDebug(lcDevice).noquote() << QStringLiteral("LIN %1 not read from the device: left out of Apply").arg(chn + 1);
        // The protocol list being built must still name a channel that runs, or leaving out its
        // page would drop the channel from the list.
        if (hasProtocolByte(m_sysConfRead.protocols, linByte) && !hasProtocolByte(m_sysConfWrite.protocols, linByte))
            addProtocolByte(m_sysConfWrite.protocols, linByte);
        return;
    }
    // An unticked box adds nothing; a channel is switched off by being absent from the list.
    if (enable->isChecked() && !hasProtocolByte(m_sysConfWrite.protocols, linByte))
        addProtocolByte(m_sysConfWrite.protocols, linByte);

    const LinChannelConf &read = m_sysConfRead.linConf[chn];
    LinChannelConf &write = m_sysConfWrite.linConf[chn];
    // Version code 0 counts as no version: it is not sent, and applyLinSlaveTable then falls back
    // on the version read from the device.
    write.Version = linVersionCode(version->currentText());
    if (write.Version != 0 && write.Version != read.Version)
        sendRaw(XCmdFrame::buildLinCmdSetVersion(chn, write.Version));

    // A rate of no number is not sent: the device keeps its own.
    const std::optional<quint32> baudRate = wholeNumberFromText(speed->text(), INT_MAX);
    write.BaudRate = baudRate.value_or(read.BaudRate);
    if (!baudRate)
        showWarning(this, tr("LIN %1").arg(chn + 1), tr("The baud rate was not sent."),
                    tr("\"%1\" is no baud rate.").arg(speed->text()));
    else if (write.BaudRate != read.BaudRate)
        sendRaw(XCmdFrame::buildLinCmdSetBaudRate(chn, int(write.BaudRate)));

    write.ChecksumEnable = autoChecksum->checkState() != Qt::Unchecked ? 1 : 0;
    if (write.ChecksumEnable != read.ChecksumEnable)
        sendRaw(XCmdFrame::buildLinCmdSetChecksumMode(chn, write.ChecksumEnable));

    applyLinSlaveTable(chn, write.Version != 0 && write.Version != read.Version);
}

// Works in three steps: scan the rows into a local array, compare that with the device's table,
// then rewrite the device's table whole if needed. versionChanged forces the rewrite even for
// equal entries.
void DeviceConfig::applyLinSlaveTable(int chn, bool versionChanged)
{
    QTableWidget *table = linSstTable(chn);
    LinSlaveEntry *entries = m_sysConfWrite.linConf[chn].SlaveTable;
    if (table->rowCount() > kSlaveEntries)
        qCDebug(lcDevice).noquote() << QStringLiteral("LIN %1 slave table: rows beyond %2 are not sent")
                                           .arg(chn + 1)
                                           .arg(kSlaveEntries);
    // Read and check the whole table before anything leaves: an identifier
    // that does not fit six bits would be cut into another frame's.
    QStringList refused;
    // Rows the widget table does not have leave their entry as constructed, and the code below
    // takes an Id of 0 for an empty place.
    LinSlaveEntry scanned[kSlaveEntries];
    for (int row = 0; row < table->rowCount() && row < kSlaveEntries; ++row) {
        LinSlaveEntry &entry = scanned[row];
        QTableWidgetItem *enable = table->item(row, 0);
        QTableWidgetItem *id = table->item(row, 1);
        QTableWidgetItem *data = table->item(row, 3);
        entry.Enable = enable && enable->checkState() != Qt::Unchecked ? 1 : 0;
        const QString idText = id ? id->text().trimmed() : QString();
        // A row without an ID is not refused. Its entry counts as empty and is skipped when
        // sending, and so does a row with the ID 0.
        if (!idText.isEmpty()) {
            bool isNumber = false;
            const quint64 value = idText.toULongLong(&isNumber, 16);
            if (!isNumber)
                refused << tr("Row %1: ID \"%2\" is no hexadecimal number.").arg(row + 1).arg(idText);
            else if (value > kLinIdMax)
                refused << tr("Row %1: ID %2 is above 0x3F.").arg(row + 1).arg(idText);
            // The cast may cut a refused value, but that does no harm: a refused row ends the
            // method before the scanned entries are copied.
            entry.Id = quint8(value);
        }
        entry.Data = data ? bytesFromHexString(data->text()) : QByteArray();
    }
    // One bad row holds back the whole table, and m_sysConfWrite keeps its former entries. The
    // version, rate and checksum commands of applyLinPage have gone out by then.
    if (!refused.isEmpty()) {
        qCDebug(lcDevice).noquote() << QStringLiteral("LIN %1 slave table not sent: ").arg(chn + 1) + refused.join(' ');
        showWarning(this, tr("LIN %1").arg(chn + 1), tr("The slave table was not sent."), refused.join('\n'));
        return;
    }
    std::copy(std::begin(scanned), std::end(scanned), entries);
    // The table is written whole; the device's own table is no change.
    const LinSlaveEntry *device = m_sysConfRead.linConf[chn].SlaveTable;
    // Places are compared one by one, so order matters: deleting the first of two different rows
    // moves the second to place 0 and counts as a change. Two empty places are equal whatever
    // their Enable and Data hold.
    const bool same = std::equal(entries, entries + kSlaveEntries, device, [](const LinSlaveEntry &a, const LinSlaveEntry &b) {
        return a.Id == b.Id && (a.Id == 0 || (a.Enable == b.Enable && a.Data == b.Data));
    });
    // Another LIN version may check another checksum: the entries are
    // written again with it.
    const bool anyEntry = std::any_of(entries, entries + kSlaveEntries, [](const LinSlaveEntry &entry) {
        return entry.Id != 0;
    });
    if (same && !(versionChanged && anyEntry))
        return;

    // With no version chosen, the one the device reported decides the checksum.
    const quint8 version = m_sysConfWrite.linConf[chn].Version ? m_sysConfWrite.linConf[chn].Version
                                                               : m_sysConfRead.linConf[chn].Version;
    const bool classicCluster = linVersionChecksClassic(version);
    // Deleting first removes entries that are no longer on the page. With an empty table this is
    // the only command sent.
    sendRaw(XCmdFrame::buildLinCmdDeleteAllSst(chn));
    for (int i = 0; i < kSlaveEntries; ++i) {
        const LinSlaveEntry &entry = entries[i];
        if (entry.Id == 0)
            continue;
        // The checksum model depends on the identifier as well as on the version, so it is worked
        // out for each entry.
        sendRaw(XCmdFrame::buildLinCmdSetSstEntry(chn, entry.Id, entry.Data,
                                                  linChecksumModel(classicCluster, entry.Id)));
        // The command that sets an entry carries no enable state. A disabled entry therefore needs
        // a second command, which names it by ID and so must come after the first.
        if (entry.Enable == 0)
            sendRaw(XCmdFrame::buildLinCmdEnableSstEntry(chn, entry.Id, 0));
    }
}

// Stores a reply in m_sysConfRead and then reports it with markReplyRead. This order matters, as
// markReplyRead may fill the page from m_sysConfRead at once.
void DeviceConfig::handleLinReply(const XCmdFrame &frame, int kind)
{
    int chn = -1;
    switch (kind) {
    case CmdResponseLinVersion: {
        quint8 version = 0;
        // A nonzero result means the frame could not be parsed. The channel comes from the frame
        // and is used as an index, hence the range check.
        if (frame.parseCmdResponseLinGetVersion(chn, version) != 0 || chn < 0 || chn > 1)
            return;
        m_sysConfRead.linConf[chn].Version = version;
        Utils::Base::linVersion = version;
        // The high four bits are the major number and the low four the minor: 0x21 is logged as
        // 2.1.
        qCDebug(lcDevice).noquote() << QStringLiteral("version: %1.%2").arg(version >> 4).arg(version & 0x0F);
        markReplyRead(kind, chn);
        break;
    }
    case CmdResponseLinBaudRate: {
        // An empty payload names no rate: the parser's stand-in is no LIN
        // bit rate, so the rate held so far stays.
        int rate = 0;
        if (frame.data().isEmpty() || frame.parseCmdResponseLinGetBaudRate(chn, rate) != 0 || chn < 0 || chn > 1)
            return;
        m_sysConfRead.linConf[chn].BaudRate = quint32(rate);
        qCDebug(lcDevice).noquote() << QStringLiteral("LIN bus %1, baudrate: %2").arg(chn).arg(rate);
        markReplyRead(kind, chn);
        break;
    }
    case CmdResponseLinChecksumMode: {
        quint8 mode = 0;
        if (frame.parseCmdResponseLinGetChecksumMode(chn, mode) != 0 || chn < 0 || chn > 1)
            return;
        m_sysConfRead.linConf[chn].ChecksumEnable = mode;
        qCDebug(lcDevice).noquote() << QStringLiteral("checksum enable: %1").arg(mode);
        markReplyRead(kind, chn);
        break;
    }
    // The table comes as several replies, so handleLinSstReply itself calls markReplyRead, once
    // the end mark is in.
    case CmdResponseLinSstEntry:
        handleLinSstReply(frame);
        break;
    default:
        break;
    }
}

void DeviceConfig::handleLinSstReply(const XCmdFrame &frame)
{
    // The layout our engine and the LIN generator use: frame id, enable,
    // data length, data, checksum; a frame id of 0xFF ends the table.
    int chn = -1;
    quint8 frameId = 0;
    quint8 enable = 0;
    quint8 length = 0;
    QByteArray data;
    quint8 checksum = 0;
    if (frame.parseCmdResponseLinGetSstEntry(chn, frameId, enable, length, data, checksum) != 0)
        return;
    // After the end mark, further entries are dropped until queryLinSlaveTable opens the channel
    // again; otherwise a second end mark would append the rows twice.
    if (chn < 0 || chn > 1 || sstComplete[chn])
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("SST[%1]: %2,%3,%4, data = %5")
                                       .arg(chn)
                                       .arg(enable)
                                       .arg(hexNumberString(frameId), hexNumberString(checksum), hexByteString(data));
    // Must be tested before the mask below, which would turn 0xFF into the valid identifier 0x3F.
    if (frameId == 0xFF) {
        sstComplete[chn] = true;
        showLinSlaveTable(chn);
        markReplyRead(CmdResponseLinSstEntry, chn);
        return;
    }
    // Drops the two parity bits of a protected identifier: 0x50 becomes 0x10. A result of 0 is not
    // stored, because 0 marks a free place.
    const quint8 id = frameId & 0x3F;
    if (id == 0)
        return;
    // Taking the first free place keeps the entries in order of arrival and without gaps, which
    // showLinSlaveTable relies on.
    for (LinSlaveEntry &entry : m_sysConfRead.linConf[chn].SlaveTable) {
        if (entry.Id == 0) {
            entry.Id = id;
            entry.Enable = enable;
            entry.Data = data;
            return;
        }
    }
    // All ten entries in use: the reply is dropped.
}

// Greys out the channel's settings while it is off. Apply still reads them, whatever their enabled
// state.
void DeviceConfig::on_cbLIN1Enable_toggled(bool checked)
{
    ui->widgetLIN1->setEnabled(checked);
}

void DeviceConfig::on_cbLIN2Enable_toggled(bool checked)
{
    ui->widgetLIN2->setEnabled(checked);
}

void DeviceConfig::on_pbLIN1SSTAdd_clicked()
{
    addLinSstRow(0);
}

void DeviceConfig::on_pbLIN2SSTAdd_clicked()
{
    addLinSstRow(1);
}

void DeviceConfig::on_pbLIN1SSTDelete_clicked()
{
    deleteLinSstRow(0);
}

void DeviceConfig::on_pbLIN2SSTDelete_clicked()
{
    deleteLinSstRow(1);
}

void DeviceConfig::on_tblLIN1SST_itemChanged(QTableWidgetItem *item)
{
    updateLinSstProtectedId(item);
}

void DeviceConfig::on_tblLIN2SST_itemChanged(QTableWidgetItem *item)
{
    updateLinSstProtectedId(item);
}
