// The page "Cyclic Message": the sixteen messages the device sends by
// itself, with their periods and start delays.
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include "wholenumber.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <QComboBox>
#include <QTableWidget>

namespace {

// Mirrors the device's cyclic message slots in a table where the row number is the slot number.
// Replies go into m_sysConfRead and from there to the cells; at Apply the cells are read into
// m_sysConfWrite, compared slot by slot with m_sysConfRead, and commands go out only for what
// differs. The columns have to be set up before the rows are built, and the rows are appended, so
// row and slot agree only when building starts from an empty table. A message that cannot be
// decoded as a frame is shown as raw bytes and marked in the Data cell, which is how Apply
// recognises it later.
enum : int { kCyclicSlots = 16 };
// The values are the table's column indexes, so their order has to match the header labels and the
// widths array in setupCyclicTable. The last one, ColData, is 6, hence the column count of 7 used
// there and in rebuildCyclicTable.
enum Column : int { ColEnable, ColDelay, ColPeriod, ColBus, ColType, ColId, ColData };

// Null when the cell holds no widget or one of another class; callers test the result before using
// it.
QComboBox *comboAt(QTableWidget *table, int row, int column)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, column));
}

// The box is created without a parent; setCellWidget hands it to the table, which then owns it. An
// index that matches no item, such as the 255 of a slot without a bus, leaves the box with no
// selection.
QComboBox *whiteCombo(const QStringList &items, int index)
{
    auto *box = new QComboBox;
    box->addItems(items);
    box->setStyleSheet(QStringLiteral("background-color: white"));
    box->setCurrentIndex(index);
    return box;
}

} // namespace

void DeviceConfig::setupCyclicTable()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    table->setColumnCount(7);
    table->setHorizontalHeaderLabels({tr("En"), tr("Delay"), tr("Period"), tr("Bus"), tr("Type"), tr("ID"), tr("Data")});
    int widths[] = {30, 50, 55, 65, 85, 80, 120};
    // At least as wide as what the cells show: the bus and type names and a
    // 29-bit identifier.
    QComboBox sample;
    // Both lists go into one sample box that is never shown, so the Bus and the Type column each
    // get at least the width of the longest text of either list.
    sample.addItems(busNames() + frameTypeNames(BusCan1));
    widths[ColBus] = qMax(widths[ColBus], sample.sizeHint().width());
    widths[ColType] = qMax(widths[ColType], sample.sizeHint().width());
    // The style sheet's font is applied only when the widget is polished. Without this the metrics
    // on the next line could belong to another font than the one the cells are drawn with.
    table->ensurePolished();
    widths[ColId] = qMax(widths[ColId], table->fontMetrics().horizontalAdvance(QStringLiteral("0x1FFFFFFF")) + 24);
    for (int column = 0; column < 7; ++column)
        table->setColumnWidth(column, widths[column]);
}

// Fills the rows from m_sysConfRead as it stands. The ID and Data cells stay as appendTableRow
// made them until showCyclicRow decodes a reply for the slot.
void DeviceConfig::rebuildCyclicTable()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    const bool fd = DeviceFeatureFlags::instance().canFdSupported();
    for (int n = 0; n < kCyclicSlots; ++n) {
        appendTableRow(table, 7);
        const int row = table->rowCount() - 1;
        const PeriodicMsgConf &conf = m_sysConfRead.pmConf[n];
        table->item(row, ColEnable)->setCheckState(conf.enable ? Qt::Checked : Qt::Unchecked);
        table->item(row, ColPeriod)->setText(QString::number(conf.period));
        table->item(row, ColDelay)->setText(QString::number(conf.delay));
        table->setCellWidget(row, ColBus, whiteCombo(busNames(), conf.bus));
        // isFD is 0 or 1 and serves directly as the item index, so the FD type has to be the
        // second name in the list. applyCyclicMessages relies on the same order when it takes a
        // nonzero index as FD.
        QComboBox *type = whiteCombo(frameTypeNames(conf.bus), conf.isFD);
        type->setEnabled(fd);
        table->setCellWidget(row, ColType, type);
    }
}

// The message and its start delay arrive in separate replies. Each one updates only its own fields
// of the slot, so they may come in either order.
void DeviceConfig::handleCyclicReply(const XCmdFrame &frame, int kind)
{
    if (kind == CmdResponsePeriodicMsg) {
        int n = 0;
        bool enabled = false;
        quint16 period = 0;
        quint8 header = 0;
        QByteArray bytes;
        // The slot number is checked before it indexes pmConf: a reply that names slot 16 is
        // dropped here and touches no record.
        if (frame.parseCmdResponsePeriodicMsg(n, enabled, period, header, bytes) != 0 || n < 0 || n >= kCyclicSlots)
            return;
        PeriodicMsgConf &conf = m_sysConfRead.pmConf[n];
        const int bus = busIdFromHeader(header);
        conf.enable = enabled ? 1 : 0;
        conf.period = period;
        conf.bus = quint8(bus); // no bus: 255, the Bus cell shows no selection
        // Bit 7 of the header is read as the FD mark on the two CAN buses only. A header with 0x80
        // set gives 1 on CAN 1, while the same bit on any other bus gives 0.
        conf.isFD = (bus == BusCan1 || bus == BusCan2) && (header & 0x80) ? 1 : 0;
        conf.data = bytes;
        showCyclicRow(n);
    } else if (kind == CmdResponsePeriodicMsgDelay) {
        int n = 0;
        quint16 delay = 0;
        if (frame.parseCmdResponsePeriodicMsgDelay(n, delay) != 0 || n < 0 || n >= kCyclicSlots)
            return;
        m_sysConfRead.pmConf[n].delay = delay;
        showCyclicDelay(n);
    }
}

void DeviceConfig::showCyclicRow(int n)
{
    QTableWidget *table = ui->tblPeriodicMsg;
    if (n < 0 || n >= table->rowCount())
        return;
    const PeriodicMsgConf &conf = m_sysConfRead.pmConf[n];
    table->item(n, ColEnable)->setCheckState(conf.enable ? Qt::Checked : Qt::Unchecked);
    table->item(n, ColPeriod)->setText(QString::number(conf.period));
    if (QComboBox *bus = comboAt(table, n, ColBus))
        bus->setCurrentIndex(conf.bus == 255 ? -1 : conf.bus);
    if (QComboBox *type = comboAt(table, n, ColType))
        type->setCurrentIndex(conf.isFD);
    // The frame is built only to split the stored bytes into identifier and data for the two
    // cells; the record keeps the bytes in one piece.
    const XBusFrame frame(conf.bus, false, false, false, false, conf.data);
    QTableWidgetItem *data = table->item(n, ColData);
    if (frame.isValid()) {
        table->item(n, ColId)->setText(hexNumberString(frame.id()));
        data->setText(hexByteString(frame.data()));
        // A row that held raw bytes before has to lose its mark, or applyCyclicMessages could
        // still take it for a raw row once its ID is cleared.
        data->setData(Qt::UserRole, QVariant());
        data->setToolTip(QString());
    } else if (!conf.data.isEmpty()) {
        // Kept as the device reported it: an empty row would be taken for
        // a free slot, and the next Apply would delete the message.
        const QString raw = hexByteString(conf.data);
        table->item(n, ColId)->setText(QString());
        data->setText(raw);
        // The same text goes into the cell and under UserRole. Apply compares the two to see
        // whether the user edited the bytes, and the empty ID cell is the other half of the mark.
        data->setData(Qt::UserRole, raw);
        data->setToolTip(conf.bus == BusFlexRay1 || conf.bus == BusAll
                             ? tr("The device keeps this message for %1, which this table cannot show as a frame: "
                                  "these are its bytes as reported.")
                                   .arg(busName(conf.bus))
                             : tr("These bytes do not decode as a data frame (a remote frame, for one): they are "
                                  "shown as reported."));
        qCDebug(lcDevice).noquote() << QStringLiteral("cyclic message %1 shown as raw bytes: ").arg(n) + raw;
    }
    // Each row shown puts the timeout back to a full applyTimerMs, so replies that follow each
    // other faster than that hold it off until after the last one.
    m_applyTimer.stop();
    m_applyTimer.start(applyTimerMs);
}

// Does nothing when the table has no such row yet; the delay is in m_sysConfRead by then, and
// rebuildCyclicTable shows it from there.
void DeviceConfig::showCyclicDelay(int n)
{
    QTableWidget *table = ui->tblPeriodicMsg;
    if (n < 0 || n >= table->rowCount())
        return;
    table->item(n, ColDelay)->setText(QString::number(m_sysConfRead.pmConf[n].delay));
}

// Each row is compared with what the device last reported, and the smallest fitting command is
// sent. If only the switch differs, a switch command goes out; if the period goes from 100 to 200,
// the whole message is sent with its enable state. A refused row sends nothing and does not stop
// the rows after it.
void DeviceConfig::applyCyclicMessages()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    QStringList refused;
    for (int n = 0; n < kCyclicSlots && n < table->rowCount(); ++n) {
        PeriodicMsgConf &conf = m_sysConfWrite.pmConf[n];
        const PeriodicMsgConf &read = m_sysConfRead.pmConf[n];
        conf.enable = table->item(n, ColEnable)->checkState() != Qt::Unchecked ? 1 : 0;
        // A time of no number is never sent as 0: its row is left out.
        const QString periodText = table->item(n, ColPeriod)->text();
        const QString delayText = table->item(n, ColDelay)->text();
        // 32 bits are allowed here although a slot holds 16, so that 70000 is still read as a
        // number and refused further down as above 65535, with a message that fits.
        const std::optional<quint32> periodRead = wholeNumberFromText(periodText, 0xFFFFFFFFu);
        const std::optional<quint32> delayRead = wholeNumberFromText(delayText, 0xFFFFFFFFu);
        const uint period = periodRead.value_or(read.period);
        const uint delay = delayRead.value_or(read.delay);
        // Gives the refusal text for the first time that is no number, or an empty string when
        // both are usable. Raw rows ask without the period, since theirs is not sent.
        auto noNumber = [&](bool withPeriod) {
            if (withPeriod && !periodRead)
                return tr("Row %1: %2 \"%3\" is no number of milliseconds.").arg(n + 1).arg(tr("Period"), periodText);
            if (!delayRead)
                return tr("Row %1: %2 \"%3\" is no number of milliseconds.").arg(n + 1).arg(tr("Delay"), delayText);
            return QString();
        };
        // The cast can wrap: 65636 becomes 100 and would look unchanged beside a reported 100. The
        // range checks below therefore use the uncut period and delay, not these fields.
        conf.period = quint16(period);
        conf.delay = quint16(delay);
        QComboBox *bus = comboAt(table, n, ColBus);
        QComboBox *type = comboAt(table, n, ColType);
        // No selection is index -1 and becomes 255, the same value handleCyclicReply stores for a
        // slot without a bus, so such a row does not look changed.
        conf.bus = quint8(bus ? bus->currentIndex() : 0);
        conf.isFD = type && type->currentIndex() != 0 ? 1 : 0;
        const QString idText = table->item(n, ColId)->text().trimmed();
        QTableWidgetItem *dataItem = table->item(n, ColData);
        const QString raw = dataItem->data(Qt::UserRole).toString();
        // Typing an ID turns the row into an ordinary message and skips this branch. Clearing the
        // bytes skips it too, and with the ID still empty the row then ends in the delete command
        // below.
        if (!raw.isEmpty() && idText.isEmpty() && !dataItem->text().trimmed().isEmpty()) {
            // A message the table shows as raw bytes: only its switch and
            // start delay can change here; it goes only when its bytes are
            // cleared.
            if (dataItem->text().trimmed() != raw) {
                refused << tr("Row %1: the message has no ID; the device's message was kept.").arg(n + 1);
                continue;
            }
            if (!noNumber(false).isEmpty()) {
                refused << noNumber(false);
                continue;
            }
            if (delay > 0xFFFF) {
                refused << tr("Row %1: %2 %3 is above 65535 ms.").arg(n + 1).arg(tr("Delay")).arg(delay);
                continue;
            }
            // Delay and switch have commands of their own, so both can change without sending the
            // message again, which could not be rebuilt from what this row shows.
            if (conf.delay != read.delay)
                sendRaw(XCmdFrame::buildDeviceCmdSetPeriodicMsgDelay(quint8(n), conf.delay));
            if (conf.enable != read.enable)
                sendRaw(XCmdFrame::buildDeviceCmdSwitchPeriodicMsg(quint8(n), conf.enable != 0));
            conf.data = read.data;
            continue;
        }
        conf.data.clear();
        // The identifier bytes come first and the data bytes are appended after them, the layout
        // m_sysConfRead holds, so the two arrays can be compared directly. An empty ID adds
        // nothing and is no failure.
        if (!appendRowIdentifier(conf.data, idText, conf.bus, n, refused)) {
            conf.data = read.data; // the device keeps its message
            continue;
        }
        conf.data.append(bytesFromHexString(table->item(n, ColData)->text()));
        qCDebug(lcDevice).noquote() << QStringLiteral("PCF: enable = %1, period = %2, delay = %3, pro = %4, data = %5, isFD = %6")
                                           .arg(conf.enable)
                                           .arg(conf.period)
                                           .arg(conf.delay)
                                           .arg(conf.bus)
                                           .arg(QString::fromLatin1(conf.data.toHex()))
                                           .arg(conf.isFD);

        // conf.data already contains the identifier bytes, so an ID with an empty Data cell still
        // counts as a message. The text "0" is treated like an empty ID, and such a row goes to
        // the delete branch.
        if (!conf.data.isEmpty() && !idText.isEmpty() && idText != QLatin1String("0")) {
            // A time cut to 16 bits would be another time: the row is left
            // out rather than sent with a period the user did not type.
            const bool unchanged = conf.period == read.period && conf.bus == read.bus && conf.isFD == read.isFD
                                   && conf.data == read.data;
            // Only setting a message is refused for these buses. One the device already holds
            // unchanged passes on, so its switch and delay can still be altered.
            if (!unchanged && (conf.bus == BusFlexRay1 || conf.bus == BusAll)) {
                refused << tr("Row %1: the device cannot keep cyclic messages for %2.").arg(n + 1).arg(busName(conf.bus));
                continue;
            }
            if (!noNumber(true).isEmpty()) {
                refused << noNumber(true);
                continue;
            }
            if (period > 0xFFFF || delay > 0xFFFF) {
                refused << tr("Row %1: %2 %3 is above 65535 ms.")
                               .arg(n + 1)
                               .arg(period > 0xFFFF ? tr("Period") : tr("Delay"))
                               .arg(period > 0xFFFF ? period : delay);
                continue;
            }
            // The message command carries no delay, so a changed delay is sent by itself, whether
            // or not the message follows.
            if (conf.delay != read.delay)
                sendRaw(XCmdFrame::buildDeviceCmdSetPeriodicMsgDelay(quint8(n), conf.delay));
            if (conf.period == read.period && conf.bus == read.bus && conf.isFD == read.isFD && conf.data == read.data) {
                if (conf.enable != read.enable)
                    sendRaw(XCmdFrame::buildDeviceCmdSwitchPeriodicMsg(quint8(n), conf.enable != 0));
            } else {
                // This command includes the enable state, so no switch command is needed beside
                // it.
                sendRaw(XCmdFrame::buildDeviceCmdSetPeriodicMsg(quint8(n), conf.enable != 0, conf.period, conf.bus,
                                                                conf.data, conf.isFD != 0));
            }
        } else if (!read.data.isEmpty()) {
            // Only for a slot the device reported as filled; a row that is free on both sides
            // sends nothing.
            sendRaw(XCmdFrame::buildDeviceCmdDeletePeriodicMsg(quint8(n)));
        }
    }
    if (!refused.isEmpty()) {
        qCDebug(lcDevice).noquote() << QStringLiteral("cyclic messages not sent: ") + refused.join(' ');
        showWarning(this, tr("Cyclic Message"), tr("These rows were not sent:"), refused.join('\n'));
    }
}

// Free slots, recognised by an empty Data cell, keep their switch. Only the table changes here;
// the device is told at the next Apply.
void DeviceConfig::on_btnPmTblEnAll_clicked()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    for (int n = 0; n < table->rowCount(); ++n) {
        if (!table->item(n, ColData)->text().isEmpty())
            table->item(n, ColEnable)->setCheckState(Qt::Checked);
    }
}

void DeviceConfig::on_btnPmTblDisAll_clicked()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    for (int n = 0; n < table->rowCount(); ++n) {
        if (!table->item(n, ColData)->text().isEmpty())
            table->item(n, ColEnable)->setCheckState(Qt::Unchecked);
    }
}

// Clears the selected cells, not whole rows, and sends nothing itself. At the next Apply an
// ordinary row without an ID has its message deleted, while one that lost only its data is sent
// with the identifier alone.
void DeviceConfig::on_btnPmTblClear_clicked()
{
    QTableWidget *table = ui->tblPeriodicMsg;
    const QModelIndexList selected = table->selectionModel() ? table->selectionModel()->selectedIndexes() : QModelIndexList();
    for (const QModelIndex &index : selected) {
        const int row = index.row();
        switch (index.column()) {
        case ColEnable:
            table->item(row, ColEnable)->setCheckState(Qt::Unchecked);
            break;
        case ColDelay:
        case ColPeriod:
            table->item(row, index.column())->setText(QStringLiteral("0"));
            break;
        case ColBus:
            if (QComboBox *bus = comboAt(table, row, ColBus))
                bus->setCurrentIndex(0);
            break;
        case ColId:
        case ColData:
            table->item(row, index.column())->setText(QString());
            break;
        // The Type column ends up here: its box keeps its choice.
        default:
            break;
        }
    }
}
