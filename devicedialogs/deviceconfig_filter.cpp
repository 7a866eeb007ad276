// The page "Filter": the device's eight receive filters and its filter mode.
#include "deviceconfig.h"

#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// Shows the filter mode as three radio buttons and the filters as table rows, row number being
// filter number. Replies are stored in m_sysConfRead and shown from there; Apply collects the page
// into m_sysConfWrite and sends only filters that differ from the reported ones. The mode follows
// another rule: it is sent when the buttons differ from m_filterModeShown, which is taken each
// time the code itself sets them. The identifier parser at the end also serves the cyclic message
// page, so a change to it affects both.
enum : int { kFilterSlots = 8, kFilterModeOp = 0xDF };

// Null when the row has no bus box; callers check for that.
QComboBox *busBox(QTableWidget *table, int row)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, 1));
}

} // namespace

// Has to run before rebuildFilterTable, which appends rows for these four columns.
void DeviceConfig::setupFilterTable()
{
    QTableWidget *table = ui->tblFilter;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({tr("En"), tr("Bus"), tr("ID"), tr("Mask")});
    int widths[] = {30, 80, 80, 200};
    // At least as wide as a bus name and a 29-bit identifier.
    QComboBox sample;
    sample.addItems(busNames());
    widths[1] = qMax(widths[1], sample.sizeHint().width());
    table->ensurePolished();
    widths[2] = qMax(widths[2], table->fontMetrics().horizontalAdvance(QStringLiteral("0x1FFFFFFF")) + 24);
    for (int column = 0; column < 4; ++column)
        table->setColumnWidth(column, widths[column]);
}

void DeviceConfig::rebuildFilterTable()
{
    // The query cycle does not read the mode: the page shows the record's
    // until a mode reply comes, and only a mode the user picks is written.
    checkFilterModeButton(m_sysConfRead.filterMode);
    // Read back from the buttons, not copied from the record: a mode outside 0 to 2 checks no
    // button, and Apply would otherwise see a difference the user never made.
    m_filterModeShown = filterModeChosen();
    QTableWidget *table = ui->tblFilter;
    for (int n = 0; n < kFilterSlots; ++n) {
        // Rows are appended, so row n stands for filter n only if the table was empty. ID and Mask
        // are filled later by showFilterRow.
        appendTableRow(table, 4);
        const int row = table->rowCount() - 1;
        const FilterConf &conf = m_sysConfRead.filterConf[n];
        table->item(row, 0)->setCheckState(conf.enable ? Qt::Checked : Qt::Unchecked);
        auto *box = new QComboBox;
        box->addItems(busNames());
        box->setStyleSheet(QStringLiteral("background-color: white"));
        box->setCurrentIndex(conf.bus);
        table->setCellWidget(row, 1, box);
    }
}

// Gives 0, 1 or 2 in the numbering that checkFilterModeButton takes and the mode command sends, or
// -1 while no button is checked.
int DeviceConfig::filterModeChosen() const
{
    if (ui->rb_filterDisable->isChecked())
        return 0;
    if (ui->rb_filterBlackList->isChecked())
        return 1;
    if (ui->rb_filterWhiteList->isChecked())
        return 2;
    return -1;
}

// Any other mode leaves the buttons as they are.
void DeviceConfig::checkFilterModeButton(int mode)
{
    if (mode == 0)
        ui->rb_filterDisable->setChecked(true);
    else if (mode == 1)
        ui->rb_filterBlackList->setChecked(true);
    else if (mode == 2)
        ui->rb_filterWhiteList->setChecked(true);
}

// Mode and filter replies arrive under one response type and are told apart by the operation code.
// The mode has to be handled first, as the rest reads the frame as a filter.
void DeviceConfig::handleFilterReply(const XCmdFrame &frame)
{
    if (frame.operationCode() == kFilterModeOp) {
        const int mode = frame.filterSubCommand();
        m_sysConfRead.filterMode = quint8(mode);
        checkFilterModeButton(mode);
        m_filterModeShown = filterModeChosen();
        return;
    }
    quint8 n = 0;
    QByteArray payload;
    // The indexing below relies on a result of 0 meaning at least four payload bytes.
    if (frame.parseCmdResponseFilter(n, payload) != 0)
        return;
    // The opcodes reach filter 14, the device keeps eight.
    if (n >= kFilterSlots)
        return;
    FilterConf &conf = m_sysConfRead.filterConf[n];
    // Byte 3 carries the bus header, byte 1 the enable flag, and the identifier and mask start at
    // byte 4.
    const int bus = busIdFromHeader(quint8(payload.at(3)));
    // The range test depends on the CAN and LIN buses lying between these two values in the enum.
    // A reply for another bus keeps its enable flag and data but is filed under bus 0.
    if (bus < BusCan1 || bus > BusLin2) {
        qCDebug(lcDevice) << "filter not support yet";
        conf.bus = 0;
    } else {
        conf.bus = quint8(bus);
    }
    conf.enable = payload.at(1) != 0 ? 1 : 0;
    conf.data = payload.mid(4);
    showFilterRow(n);
}

void DeviceConfig::showFilterRow(int n)
{
    QTableWidget *table = ui->tblFilter;
    if (n < 0 || n >= kFilterSlots || n >= table->rowCount())
        return;
    const FilterConf &conf = m_sysConfRead.filterConf[n];
    table->item(n, 0)->setCheckState(conf.enable ? Qt::Checked : Qt::Unchecked);
    if (QComboBox *box = busBox(table, n))
        box->setCurrentIndex(conf.bus);
    const XBusFrame frame(conf.bus, false, false, false, false, conf.data);
    if (frame.isValid()) {
        table->item(n, 2)->setText(hexNumberString(frame.id()));
        // The first data byte is the 0xF8 that applyFilters puts before the mask, so it is left
        // out: data F8 FF 00 shows the mask bytes FF 00.
        table->item(n, 3)->setText(hexByteString(frame.data().mid(1)));
    }
    // The same timer as on the cyclic page, so rows arriving on either page push back one common
    // timeout.
    m_applyTimer.stop();
    m_applyTimer.start(applyTimerMs);
}

void DeviceConfig::applyFilters()
{
    // Starts from the stored mode, which stays in force when no button is checked.
    quint8 mode = m_sysConfWrite.filterMode;
    if (ui->rb_filterDisable->isChecked())
        mode = 0;
    else if (ui->rb_filterWhiteList->isChecked())
        mode = 2;
    else if (ui->rb_filterBlackList->isChecked())
        mode = 1;
    m_sysConfWrite.filterMode = mode;
    // Compares with what the page last showed and not with the record, so a mode that was merely
    // displayed is not written to the device.
    if (filterModeChosen() != m_filterModeShown) {
        const QByteArray command = XCmdFrame::buildDeviceCmdSetFilterMode(mode);
        if (!command.isEmpty())
            sendRaw(command);
    }

    QTableWidget *table = ui->tblFilter;
    QStringList refused;
    for (int n = 0; n < kFilterSlots && n < table->rowCount(); ++n) {
        FilterConf &conf = m_sysConfWrite.filterConf[n];
        const FilterConf &read = m_sysConfRead.filterConf[n];
        conf.enable = table->item(n, 0)->checkState() != Qt::Unchecked ? 1 : 0;
        QComboBox *box = busBox(table, n);
        conf.bus = quint8(box ? box->currentIndex() : 0);
        const QString idText = table->item(n, 2)->text().trimmed();
        // Emptied first because identifier, 0xF8 and mask are appended in turn. conf.bus has to be
        // set by now, since the identifier bytes are built for that bus.
        conf.data.clear();
        if (!appendRowIdentifier(conf.data, idText, conf.bus, n, refused)) {
            conf.data = read.data; // the device keeps its filter
            continue;
        }
        // Added even when the mask is empty, so the ID text and not the length of conf.data
        // decides below whether the row holds a filter.
        conf.data.append(char(0xF8));
        conf.data.append(bytesFromHexString(table->item(n, 3)->text()));
        qCDebug(lcDevice).noquote() << QStringLiteral("FILTER: enable = %1, bus = %2, data = %3")
                                           .arg(conf.enable)
                                           .arg(conf.bus)
                                           .arg(QString::fromLatin1(conf.data.toHex()));

        // The text "0" counts as no ID, as on the cyclic page: the row is then deleted if the
        // device reported a filter in it.
        if (!idText.isEmpty() && idText != QLatin1String("0")) {
            // The set command carries the enable flag as well, so there is no separate switch
            // command: a changed tick alone sends the whole filter again.
            if (conf.enable == read.enable && conf.bus == read.bus && conf.data == read.data)
                continue;
            const QByteArray command = XCmdFrame::buildDeviceCmdSetFilter(quint8(n), conf.enable, conf.bus, conf.data);
            if (command.isEmpty()) {
                // The device filters CAN and LIN frames only.
                qCDebug(lcDevice).noquote()
                    << QStringLiteral("row %1 on %2 is not sent: no filters on that bus").arg(n).arg(busName(conf.bus));
                refused << tr("Row %1 on %2: the device filters CAN and LIN frames only.")
                               .arg(n + 1)
                               .arg(busName(conf.bus));
                continue;
            }
            sendRaw(command);
        } else if (!read.data.isEmpty()) {
            qCDebug(lcDevice).noquote() << QStringLiteral("row %1 to be deleted, call cmd sender to update").arg(n);
            sendRaw(XCmdFrame::buildDeviceCmdDeleteFilter(quint8(n)));
        }
    }
    if (!refused.isEmpty())
        showWarning(this, tr("Filter"), tr("These rows were not sent:"), refused.join('\n'));
}

// A row counts as used when its Mask cell has text; the others keep their tick. Nothing is sent
// before Apply.
void DeviceConfig::on_pb_filterEnAll_clicked()
{
    QTableWidget *table = ui->tblFilter;
    for (int n = 0; n < kFilterSlots && n < table->rowCount(); ++n) {
        if (!table->item(n, 3)->text().isEmpty())
            table->item(n, 0)->setCheckState(Qt::Checked);
    }
}

void DeviceConfig::on_pb_filterDisAll_clicked()
{
    QTableWidget *table = ui->tblFilter;
    for (int n = 0; n < kFilterSlots && n < table->rowCount(); ++n) {
        if (!table->item(n, 3)->text().isEmpty())
            table->item(n, 0)->setCheckState(Qt::Unchecked);
    }
}

// Goes to the device at once, without waiting for Apply; the table and m_sysConfRead are not
// touched here.
void DeviceConfig::on_pb_filterDeleteAll_clicked()
{
    sendRaw(XCmdFrame::buildDeviceCmdDeleteAllFilters());
}

// Returns true with nothing appended for an empty ID, and false only after adding the reason to
// refused. Callers restore the reported data on false, so the record keeps what the device has.
bool DeviceConfig::appendRowIdentifier(QByteArray &data, const QString &idText, quint8 bus, int row, QStringList &refused)
{
    if (idText.isEmpty())
        return true;
    bool isNumber = false;
    // Base 16 accepts the 0x prefix that hexadecimal input often has: "0x123" and "123" both give
    // 291.
    const quint32 id = quint32(idText.toULongLong(&isNumber, 16));
    if (!isNumber) {
        // Never identifier 0 in its place.
        refused << tr("Row %1: ID \"%2\" is no hexadecimal number.").arg(row + 1).arg(idText);
        return false;
    }
    data.append(buildIdBytes(id, bus, 1));
    return true;
}
