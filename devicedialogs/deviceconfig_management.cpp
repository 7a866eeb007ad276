// The page "Management": save, restore and reboot of the device, and the
// device configuration files with the CAN, LIN and cyclic-message pages.
#include "deviceconfig.h"

#include <device/deviceconfigfile.h>
#include "deviceconfigprompts.h"
#include <device/devicelog.h>
#include "tprogressdialog.h"
#include "ui_deviceconfig.h"
#include <device/xcmdframe.h>
#include <settings/boundedread.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QTableWidget>

// Both times are in milliseconds. They are variables, not constants, so they can be changed at run
// time.
int DeviceConfig::waitDialogMs = 1000;
int DeviceConfig::reloadAfterResetMs = 500;

namespace {

// A configuration file holds a few dozen short lines; anything far larger
// is not one and is not read into memory.
constexpr qint64 kMaxConfigFileBytes = 1 << 20;

// The widgets of one CAN page, so that saving and loading can run the same loop over both
// channels. The pointers are borrowed from the form. The place of a button in its array is the
// number kept in the configuration file, so the arrays must not be reordered.
struct CanWidgets
{
    QCheckBox *enable;
    QRadioButton *types[3]; // high speed, fault tolerant, single wire
    // This order differs from that of kModesOfType: high speed is 2 and sleep 3 here, while there
    // sleep is column 2 and high speed column 3. An index into one must not be used for the other.
    QRadioButton *modes[5]; // normal, stand-by, high speed, sleep, high voltage
    QComboBox *rate;
};

// The LIN counterpart of CanWidgets, also borrowed from the form.
struct LinWidgets
{
    QAbstractButton *enable;
    QComboBox *version;
    QLineEdit *speed;
    QAbstractButton *autoChecksum;
    QTableWidget *slaves;
};

// Counts channels from 0. The braces fill the struct by position, so their order must follow that
// of its members.
CanWidgets canWidgets(Ui::DeviceConfig *ui, int n)
{
    if (n == 0)
        return {ui->cbCAN1Enable,
                {ui->radioTTypeHCAN1, ui->radioTTypeFTCAN1, ui->radioTTypeSCAN1},
                {ui->radioTModeNormal1, ui->radioTModeStandby1, ui->radioTModeHighSpeed1, ui->radioTModeSleep1,
                 ui->radioTModeHighVol1},
                ui->canFreq1};
    return {ui->cbCAN2Enable,
            {ui->radioTTypeHCAN2, ui->radioTTypeFTCAN2, ui->radioTTypeSCAN2},
            {ui->radioTModeNormal2, ui->radioTModeStandby2, ui->radioTModeHighSpeed2, ui->radioTModeSleep2,
             ui->radioTModeHighVol2},
            ui->canFreq2};
}

LinWidgets linWidgets(Ui::DeviceConfig *ui, int n)
{
    if (n == 0)
        return {ui->cbLIN1Enable, ui->linVersion1, ui->linSpeed1, ui->ckAutoCksum, ui->tblLIN1SST};
    return {ui->cbLIN2Enable, ui->leLIN2Version, ui->leLIN2Speed, ui->ckLIN2AutoCksum, ui->tblLIN2SST};
}

// A cell that was never filled has no item and reads as empty text.
QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// A missing item counts as unticked, and so does a partly ticked one.
bool cellChecked(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Creates the item where the cell has none, so callers need not care how a row was made. From
// setItem on, the table owns the item.
void setCellText(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    item->setText(text);
}

void setCellChecked(QTableWidget *table, int row, int column, bool checked)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Null if the cell holds no widget or one of another kind, so callers have to test the result.
QComboBox *cellBox(const QTableWidget *table, int row, int column)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, column));
}

// Transceiver modes a type allows: normal, stand-by, sleep, high speed,
// high voltage (the order of enableTransceiverModes).
constexpr bool kModesOfType[3][5] = {
    {true, true, false, false, false},
    {true, false, true, false, false},
    {true, false, true, true, true},
};

} // namespace

// Holds the caller until the dialog closes. exec() runs its own event loop meanwhile, so device
// replies and timers may be handled before this returns.
void DeviceConfig::runWaitDialog()
{
    TProgressDialog wait(waitDialogMs, this);
    wait.exec();
}

void DeviceConfig::saveToDevice()
{
    sendRaw(XCmdFrame::buildDeviceCmdSave());
    runWaitDialog();
}

void DeviceConfig::on_btnSave_clicked()
{
    saveToDevice();
}

// The command goes out first and the wait follows. The reading starts a further reloadAfterResetMs
// after the dialog has closed, 500 ms by default, so that the pages show the restored settings and
// not the former ones.
void DeviceConfig::on_btnRestore_clicked()
{
    sendRaw(XCmdFrame::buildDeviceCmdRestore());
    runWaitDialog();
    // With this as the context object, the call is dropped if the dialog is destroyed before the
    // time is up.
    QTimer::singleShot(reloadAfterResetMs, this, &DeviceConfig::reloadFromDevice);
}

// Same course as for restore: send, wait, then read the device again.
void DeviceConfig::on_btnReboot_clicked()
{
    sendRaw(XCmdFrame::buildDeviceCmdReboot());
    runWaitDialog();
    QTimer::singleShot(reloadAfterResetMs, this, &DeviceConfig::reloadFromDevice);
}

void DeviceConfig::on_btnSaveConfig_clicked()
{
    if (!ui->tblPeriodicMsg->isEnabled())
        return;
    // A file holds what the device runs. A page not read from the device
    // shows stand-ins, and every version's loader takes each line of the
    // file as the channel's settings: a file with such a page would switch
    // channels and move rates when it is loaded. So there is no file until
    // the pages are read.
    QStringList unread;
    // Just these four pages are checked, because the file has no part for the IP and ISO 15765-2
    // settings.
    for (int page : {FilledCan1, FilledCan2, FilledLin1, FilledLin2}) {
        if (!m_pageFilled[page])
            unread << pageNames().value(readPageStackIndex(page));
    }
    if (!unread.isEmpty()) {
        showWarning(this, tr("Download Settings"),
                    tr("Nothing saved, as not read from the device: %1.").arg(unread.join(QStringLiteral(", "))),
                    tr("A configuration file holds what the device runs; these pages show no setting of the "
                       "device yet. Save once they are read (Refresh reads the device again)."));
        return;
    }
    const QString path = DeviceConfigPrompts::saveFileName(nullptr, tr("Save File"), QString(), tr("pelmo (*.cfg)"));
    // An empty path means that the user cancelled.
    if (path.isEmpty())
        return;
    writeConfigFile(path);
}

// Unlike saving, loading does not ask whether the pages were read.
void DeviceConfig::on_btnLoadConfig_clicked()
{
    if (!ui->tblPeriodicMsg->isEnabled())
        return;
    const QString path = DeviceConfigPrompts::openFileName(this, tr("Open Config File"), QDir::currentPath(),
                                                           tr("Document files (*.cfg);;All files(*.*)"));
    if (path.isEmpty())
        return;
    readConfigFile(path);
}

// Collects the record from the widgets, not from m_sysConfRead, and writes it in one go. Fields
// with no choice on the page stay unset in the record, and readConfigFile leaves the matching
// widget alone for an unset field.
void DeviceConfig::writeConfigFile(const QString &path)
{
    DeviceConfigRecord record;
    for (int n = 0; n < 2; ++n) {
        const CanWidgets w = canWidgets(ui, n);
        DeviceConfigRecord::Can &can = record.can[n];
        can.enabled = w.enable->isChecked();
        // The loop condition asks whether the optional holds a value, not whether that value is
        // nonzero. Type 0 therefore ends the loop as well, and the first checked button wins.
        for (int t = 0; t < 3 && !can.transceiverType; ++t) {
            if (w.types[t]->isChecked())
                can.transceiverType = t;
        }
        for (int m = 0; m < 5 && !can.transceiverMode; ++m) {
            if (w.modes[m]->isChecked())
                can.transceiverMode = m;
        }
        // The place in this device's list, for earlier versions on the
        // same family; the rate itself for every reader since.
        can.rateIndex = w.rate->currentIndex();
        can.rateRecorded = true;
        can.bitRate = nominalRateForFile(n);
    }
    for (int n = 0; n < 2; ++n) {
        const LinWidgets w = linWidgets(ui, n);
        DeviceConfigRecord::Lin &lin = record.lin[n];
        lin.enabled = w.enable->isChecked();
        // The index into the version box, or -1 if nothing is selected there.
        lin.versionIndex = w.version->currentIndex();
        lin.speed = w.speed->text();
        lin.autoChecksum = w.autoChecksum->isChecked();
        for (int row = 0; row < w.slaves->rowCount(); ++row) {
            DeviceConfigRecord::Slave slave;
            slave.enabled = cellChecked(w.slaves, row, 0);
            slave.id = cellText(w.slaves, row, 1);
            slave.pid = cellText(w.slaves, row, 2);
            slave.data = cellText(w.slaves, row, 3);
            lin.slaves.append(slave);
        }
    }
    QTableWidget *cyclic = ui->tblPeriodicMsg;
    // The limit applies to the table's rows, not to the lines written: rows skipped for want of an
    // ID count towards it.
    for (int row = 0; row < cyclic->rowCount() && row < DeviceConfigRecord::MaxCyclicRows; ++row) {
        const QString id = cellText(cyclic, row, 5);
        // Unused rows are left out, so the lines close up: if rows 0 and 3 are in use, loading the
        // file puts them into rows 0 and 1.
        if (id.isEmpty() || id == QLatin1String("0"))
            continue;
        DeviceConfigRecord::Cyclic line;
        line.enabled = cellChecked(cyclic, row, 0);
        line.delay = cellText(cyclic, row, 1);
        line.period = cellText(cyclic, row, 2);
        const QComboBox *bus = cellBox(cyclic, row, 3);
        // A row without a bus box is recorded as the first bus.
        line.busIndex = bus ? bus->currentIndex() : 0;
        line.id = id;
        line.data = cellText(cyclic, row, 6);
        record.cyclic.append(line);
    }

    // Written whole or not at all: a failed write keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        showWarning(this, tr("sdf"), tr("can't open"), QString());
        return;
    }
    // The result of write() need not be checked here: QSaveFile remembers a write error, and
    // commit() then fails and leaves the old file in place.
    file.write(writeDeviceConfigRecord(record));
    if (!file.commit())
        showWarning(this, tr("sdf"), tr("can't open"), QString());
}

// Puts the file on the pages, applies them, reads the device again and has the result saved on the
// device. Fields the record leaves unset do not touch their widgets, except in the cyclic table,
// where a row is reset first.
void DeviceConfig::readConfigFile(const QString &path)
{
    const FileContent file = readRegularFile(path, kMaxConfigFileBytes);
    if (!file.ok()) {
        showWarning(this, tr("Warnning"), tr("can't open"), file.error);
        return;
    }
    const DeviceConfigRecord record = readDeviceConfigRecord(file.bytes);
    // What of the file the pages could not take, told once all is applied.
    QStringList problems;

    for (int n = 0; n < 2; ++n) {
        // A channel the file does not mention keeps what its page shows.
        if (!record.hasCan[n])
            continue;
        const CanWidgets w = canWidgets(ui, n);
        const DeviceConfigRecord::Can &can = record.can[n];
        if (can.enabled)
            w.enable->setChecked(*can.enabled);
        if (can.transceiverType) {
            // The type indexes both the buttons and kModesOfType, so the record must hold a value
            // from 0 to 2 here.
            const int t = *can.transceiverType;
            w.types[t]->setChecked(true);
            const bool *modes = kModesOfType[t];
            // This call counts channels from 1, hence n + 1. For type 0, high speed, it allows
            // normal and stand-by and locks the other three.
            enableTransceiverModes(n + 1, modes[0], modes[1], modes[2], modes[3], modes[4]);
        }
        // Set after the type, so that the mode from the file has the last word over what choosing
        // the type did.
        if (can.transceiverMode)
            w.modes[*can.transceiverMode]->setChecked(true);
        for (const QString &field : can.unreadable)
            problems << tr("CAN %1: %2").arg(n + 1).arg(field);
        takeNominalRateFromFile(n, can, problems);
    }
    for (int n = 0; n < 2; ++n) {
        if (!record.hasLin[n])
            continue;
        const LinWidgets w = linWidgets(ui, n);
        const DeviceConfigRecord::Lin &lin = record.lin[n];
        if (lin.enabled)
            w.enable->setChecked(*lin.enabled);
        if (lin.versionIndex)
            w.version->setCurrentIndex(*lin.versionIndex);
        if (lin.speed)
            w.speed->setText(*lin.speed);
        if (lin.autoChecksum)
            w.autoChecksum->setChecked(*lin.autoChecksum);
        for (const DeviceConfigRecord::Slave &slave : lin.slaves) {
            // The device keeps ten entries per channel: no row beyond.
            if (w.slaves->rowCount() >= DeviceConfigRecord::MaxSlaveRows)
                break;
            appendTableRow(w.slaves, 4);
            const int row = w.slaves->rowCount() - 1;
            setCellChecked(w.slaves, row, 0, slave.enabled.value_or(false));
            if (slave.id)
                setCellText(w.slaves, row, 1, *slave.id);
            // Display only: applyLinSlaveTable does not read the PID column.
            if (slave.pid)
                setCellText(w.slaves, row, 2, *slave.pid);
            if (slave.data)
                setCellText(w.slaves, row, 3, *slave.data);
        }
    }
    QTableWidget *cyclic = ui->tblPeriodicMsg;
    // Line k of the file goes to row k. Lines beyond the last row are dropped, and rows beyond the
    // last line keep their content.
    for (int k = 0; k < record.cyclic.size(); ++k) {
        if (k >= cyclic->rowCount())
            break;
        // The row is blanked first, so that a field missing from the line does not leave the value
        // of the former message behind.
        setCellChecked(cyclic, k, 0, false);
        setCellText(cyclic, k, 1, QStringLiteral("0"));
        setCellText(cyclic, k, 2, QStringLiteral("0"));
        for (int column : {3, 4}) {
            if (QComboBox *box = cellBox(cyclic, k, column))
                box->setCurrentIndex(0);
        }
        setCellText(cyclic, k, 5, QString());
        setCellText(cyclic, k, 6, QString());
        const DeviceConfigRecord::Cyclic &line = record.cyclic.at(k);
        // Such a line asks for nothing more than the blank row made above.
        if (line.resetOnly)
            continue;
        setCellChecked(cyclic, k, 0, line.enabled.value_or(false));
        if (line.delay)
            setCellText(cyclic, k, 1, *line.delay);
        if (line.period)
            setCellText(cyclic, k, 2, *line.period);
        if (line.busIndex) {
            if (QComboBox *box = cellBox(cyclic, k, 3))
                box->setCurrentIndex(*line.busIndex);
        }
        if (line.id)
            setCellText(cyclic, k, 5, *line.id);
        if (line.data)
            setCellText(cyclic, k, 6, *line.data);
    }

    // Applying has to come before reading: the new query cycle fills the pages from the device's
    // replies, and values not yet sent would be lost. A LIN page not read from the device is left
    // out of this Apply even though the file's values are on it.
    applySettings();
    reloadFromDevice();
    m_saveAfterApply = 1;
    // The save waits for the timer's next tick, which the filter and
    // cyclic-message replies of the new cycle restart; without any such
    // reply it still comes, so a loaded file always ends saved.
    if (!m_applyTimer.isActive())
        m_applyTimer.start(applyTimerMs);
    if (!problems.isEmpty()) {
        for (const QString &problem : qAsConst(problems))
            qCDebug(lcDevice).noquote() << problem;
        showWarning(this, tr("Upload Settings"), tr("Not every setting of the file was put on the pages."),
                    problems.join(QLatin1Char('\n')));
    }
}
