// The ISO 15765-2 pages "Over CAN1" and "Over CAN2": the channel switch and
// its protocol byte, the transmitter, receiver and flow-control blocks the
// device's ISO-TP engine keeps, their replies and their commands.
#include "deviceconfig.h"

#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <project/iproject.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace {

// Bits 11 to 28: a value with one of them set does not fit an 11-bit identifier. 0x7FF gives 0
// under this mask, 0x800 does not.
constexpr quint32 kExtendedBits = 0x1FFFF800;
constexpr quint32 kCanIdMax = 0x1FFFFFFF;

// The controls of one ISO-TP channel, so that filling and scanning are written once for both.
// isotpWidgets initialises it by position: the member order must match both lists there, and since
// many neighbours share a type the compiler would not notice a swap.
struct IsotpWidgets
{
    QCheckBox *enable;
    QCheckBox *txPad;
    QCheckBox *txExtended;
    QCheckBox *txOverride;
    QLineEdit *txStmin;
    QLineEdit *txFlowControlId;
    QLineEdit *txFlowControlExtended;
    QRadioButton *txOnlyIsotp;
    QLineEdit *rxId;
    QLineEdit *rxMask;
    QCheckBox *rxExtended;
    QLineEdit *rxExtendedId;
    QLineEdit *rxExtendedMask;
    QRadioButton *rxOnlyIsotp;
    QLineEdit *fcId;
    QCheckBox *fcExtended;
    QLineEdit *fcExtendedId;
    QCheckBox *fcPad;
    QLineEdit *fcBlockSize;
    QLineEdit *fcStmin;
    QRadioButton *fcWait;
};

// Channel 0 takes the controls ending in 1, any other number those ending in 2; the range check is
// left to the callers.
IsotpWidgets isotpWidgets(Ui::DeviceConfig *ui, int chn)
{
    if (chn == 0)
        return {ui->cb_Isotp1, ui->cb_PadWith0x00_Tx1, ui->cb_IncludeExtendedId_Tx1, ui->cb_OverideSTmin_Tx1,
                ui->le_STmin_Tx1, ui->le_ReceiverFlwCtrID_Tx1, ui->le_RevFlwCtrlExtendedId_Tx1,
                ui->rb_OnlyISOTPMsgDisplay_Tx1, ui->le_ReceiveID_Rx1, ui->le_ReceiveIDMask_Rx1,
                ui->cb_ReceiveExtendID_Rx1, ui->le_ReceiveExtendID_Rx1, ui->le_ReceiveExtendedIDMask_Rx1,
                ui->rb_OnlyISOTPMsgDisplay_Rx1, ui->le_FlowControlID_Rx1, ui->cb_FlwCtrlExtendedId_Rx1,
                ui->le_FlowCtrlExtendedId_Rx1, ui->cb_FlowControlPadWith0x00_Rx1, ui->le_BlockSize_Rx1,
                ui->le_STmin_Rx1, ui->rb_WaitToSendCF_Rx1};
    return {ui->cb_Isotp2, ui->cb_PadWith0x00_Tx2, ui->cb_IncludeExtendedId_Tx2, ui->cb_OverideSTmin_Tx2,
            ui->le_STmin_Tx2, ui->le_ReceiverFlwCtrID_Tx2, ui->le_RevFlwCtrlExtendedId_Tx2,
            ui->rb_OnlyISOTPMsgDisplay_Tx2, ui->le_ReceiveID_Rx2, ui->le_ReceiveIDMask_Rx2,
            ui->cb_ReceiveExtendID_Rx2, ui->le_ReceiveExtendID_Rx2, ui->le_ReceiveExtendedIDMask_Rx2,
            ui->rb_OnlyISOTPMsgDisplay_Rx2, ui->le_FlowControlID_Rx2, ui->cb_FlwCtrlExtendedId_Rx2,
            ui->le_FlowCtrlExtendedId_Rx2, ui->cb_FlowControlPadWith0x00_Rx2, ui->le_BlockSize_Rx2,
            ui->le_STmin_Rx2, ui->rb_WaitToSendCF_Rx2};
}

// Most significant byte first: 07 E8 gives 0x7E8. Nothing here checks the length, so callers must
// first make sure that pos + size stays within bytes.
quint32 readBigEndian(const QByteArray &bytes, int pos, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | quint8(bytes.at(pos + i));
    return value;
}

// Counterpart of readBigEndian. Only the low size bytes of value are written, so with size 2
// anything above 0xFFFF would be lost; wider identifiers therefore need four.
void appendBigEndian(QByteArray &out, quint32 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

// An identifier as read from a block: a 29-bit one loses its marker bit.
quint32 storedId(quint32 value)
{
    // 0x98DA00F1 becomes 0x18DA00F1, while 0x7E8 has no bit of the mask set and passes unchanged.
    return (value & kExtendedBits) ? (value & 0x7FFFFFFF) : value;
}

// Two bytes, or four with the extended marker when the identifier needs
// more than 11 bits.
void appendId(QByteArray &out, quint32 id, bool wide)
{
    // The marker goes on only if the identifier itself needs it: in wide form 0x18DA00F1 is sent
    // as 98 DA 00 F1, but 0x7E8 as 00 00 07 E8.
    if (wide)
        appendBigEndian(out, (id & kExtendedBits) ? (id | 0x80000000u) : id, 4);
    else
        appendBigEndian(out, id, 2);
}

QString hexValue(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

void setRed(QLineEdit *field, bool red)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, red ? Qt::red : Qt::white);
    field->setPalette(palette);
}

} // namespace

// Fills the page from m_sysConfRead alone, so it shows the device's state and not what
// scanIsotpPage put into m_sysConfWrite.
void DeviceConfig::fillIsotpPage(int chn)
{
    if (chn < 0 || chn > 1)
        return;
    const IsotpWidgets w = isotpWidgets(ui, chn);
    const IsotpConf &c = m_sysConfRead.isotpConf[chn];
    // The identifier fields show a 29-bit identifier whole.
    for (QLineEdit *id : {w.txFlowControlId, w.rxId, w.rxMask, w.fcId})
        id->setMinimumWidth(id->fontMetrics().horizontalAdvance(QStringLiteral("0x1FFFFFFF")) + 16);
    // The channel switch comes from the protocol list, not from the option blocks: bus 6 stands
    // for channel 0 and bus 7 for channel 1.
    w.enable->setChecked(hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(chn + 6)));

    w.txPad->setChecked(c.TxPadWith00 != 0);
    w.txExtended->setChecked(c.TxIncludeExtendedID != 0);
    w.txOverride->setChecked(c.TxOverridSTmin != 0);
    w.txStmin->setText(hexValue(c.TxStminValue));
    w.txFlowControlId->setText(hexValue(c.TxRevFlowCtrlCanId));
    w.txFlowControlExtended->setText(hexValue(c.TxRevFlowCtrlExtendedID));
    if (c.TxDisISOTPFrameOnly != 0)
        w.txOnlyIsotp->setChecked(true);

    w.rxId->setText(hexValue(c.RxRevID));
    w.rxMask->setText(hexValue(c.RxRevIDMask));
    w.rxExtended->setChecked(c.RxRevExtendedIDIncluded != 0);
    // The extended fields are written only if the option is on; otherwise they keep their present
    // text, which scanIsotpPage does not read while the box is clear.
    if (w.rxExtended->isChecked()) {
        w.rxExtendedId->setText(hexValue(c.RxRevExtendedID));
        w.rxExtendedMask->setText(hexValue(c.RxRevExtendedIDMask));
    }
    if (c.RxRevDisOnlyISOTPFrame != 0)
        w.rxOnlyIsotp->setChecked(true);

    w.fcId->setText(hexValue(c.RxFlwCtrlCanId));
    w.fcExtended->setChecked(c.RxFlwCtrlExtendedId != 0);
    if (w.fcExtended->isChecked())
        w.fcExtendedId->setText(hexValue(c.RxFlwCtrlExtendedId));
    w.fcPad->setChecked(c.RxFlwCtrlPadWith00 != 0);
    w.fcBlockSize->setText(hexValue(c.RxFlwCtrlBlockSize));
    w.fcStmin->setText(hexValue(c.RxFlwCtrlSTmin));
    if (c.RxFlwCtrlFlowStatus != 0)
        w.fcWait->setChecked(true);

    if (lcDevice().isDebugEnabled()) {
        const QString name = QStringLiteral("m_sysConfRead.isotpConf[%1].").arg(chn);
        auto log = [&name](const char *field, quint32 value) {
            qCDebug(lcDevice).noquote() << name + QLatin1String(field) << value;
        };
        log("TxPadWith00", c.TxPadWith00);
        log("TxIncludeExtendedID", c.TxIncludeExtendedID);
        log("TxOverridSTmin", c.TxOverridSTmin);
        log("TxStminValue", c.TxStminValue);
        log("TxRevFlowCtrlCanId", c.TxRevFlowCtrlCanId);
        log("TxRevFlowCtrlExtendedID", c.TxRevFlowCtrlExtendedID);
        log("TxDisISOTPFrameOnly", c.TxDisISOTPFrameOnly);
        log("RxRevID", c.RxRevID);
        log("RxRevIDMask", c.RxRevIDMask);
        log("RxRevExtendedIDIncluded", c.RxRevExtendedIDIncluded);
        log("RxRevExtendedID", c.RxRevExtendedID);
        log("RxRevExtendedIDMask", c.RxRevExtendedIDMask);
        log("RxRevDisOnlyISOTPFrame", c.RxRevDisOnlyISOTPFrame);
        log("RxFlwCtrlCanId", c.RxFlwCtrlCanId);
        log("RxFlwCtrlExtendedId", c.RxFlwCtrlExtendedId);
        log("RxFlwCtrlPadWith00", c.RxFlwCtrlPadWith00);
        log("RxFlwCtrlBlockSize", c.RxFlwCtrlBlockSize);
        log("RxFlwCtrlSTmin", c.RxFlwCtrlSTmin);
        log("RxFlwCtrlFlowStatus", c.RxFlwCtrlFlowStatus);
    }
}

// Asks for the three option blocks of one channel. handleProtocolsReply calls this only for a
// channel whose byte is in the device's list; the answers are taken in by handleIsotpReply, one
// block each.
void DeviceConfig::queryIsotpOptions(int chn)
{
    sendRaw(XCmdFrame::buildIsotpCmdGetTxOptions(chn));
    sendRaw(XCmdFrame::buildIsotpCmdGetRxOptions(chn));
    sendRaw(XCmdFrame::buildIsotpCmdGetFlowControlOptions(chn));
}

// Routes a reply by kind to the store method of its block. It is marked as read only if that
// method accepted the length, so an unparsed or wrongly sized reply leaves both the record and the
// read state alone.
void DeviceConfig::handleIsotpReply(const XCmdFrame &frame, int kind)
{
    int busId = 0;
    QByteArray payload;
    if (frame.parseCmdResponseIsotpGetOptions(busId, payload) != 0)
        return;
    bool stored = false;
    if (kind == CmdResponseIsotpTxOptions)
        stored = storeIsotpTxOptions(busId, payload);
    else if (kind == CmdResponseIsotpRxOptions)
        stored = storeIsotpRxOptions(busId, payload);
    else if (kind == CmdResponseIsotpFlowControlOptions)
        stored = storeIsotpFlowControlOptions(busId, payload);
    if (stored)
        markReplyRead(kind, busId == 1 ? 1 : 0);
}

// The payload is flags, STmin, an identifier of two or four bytes, then an optional extended byte.
// The length alone tells the forms apart: 4 and 5 carry a two-byte identifier, 6 and 7 a four-byte
// one, and the odd lengths have the extra byte.
bool DeviceConfig::storeIsotpTxOptions(int busId, const QByteArray &payload)
{
    const int size = payload.size();
    if (size < 4 || size > 7)
        return false;
    IsotpConf &c = m_sysConfRead.isotpConf[busId == 1 ? 1 : 0];
    const quint8 flags = quint8(payload.at(0));
    const int idSize = size >= 6 ? 4 : 2;
    // Same bit order as isotpOptionCommands writes: flags of 0x05 mean padding and extended
    // identifier on, override and ISO-TP-only display off.
    c.TxPadWith00 = flags & 0x01;
    c.TxOverridSTmin = (flags >> 1) & 0x01;
    c.TxIncludeExtendedID = (flags >> 2) & 0x01;
    c.TxDisISOTPFrameOnly = (flags >> 3) & 0x01;
    c.TxStminValue = quint8(payload.at(1));
    c.TxRevFlowCtrlCanId = storedId(readBigEndian(payload, 2, idSize));
    c.TxRevFlowCtrlExtendedID = (size == 5 || size == 7) ? quint8(payload.at(size - 1)) : 0;
    qCDebug(lcDevice).noquote() << QStringLiteral("m_sysConfRead.isotpConf[%1].TxRevFlowCtrlCanId")
                                       .arg(busId == 1 ? 1 : 0)
                                << hexValue(c.TxRevFlowCtrlCanId);
    return true;
}

// The payload is flags, identifier, optional extended byte, mask, optional extended mask byte. One
// flag byte plus two numbers of two or four bytes gives 5 or 9; the pair of extended bytes makes
// that 7 or 11. Other lengths are refused before anything is stored.
bool DeviceConfig::storeIsotpRxOptions(int busId, const QByteArray &payload)
{
    const int size = payload.size();
    if (size != 5 && size != 7 && size != 9 && size != 11)
        return false;
    IsotpConf &c = m_sysConfRead.isotpConf[busId == 1 ? 1 : 0];
    const quint8 flags = quint8(payload.at(0));
    const int width = size >= 9 ? 4 : 2;
    const bool extended = size == 7 || size == 11;
    // pos walks through the block because the optional byte sits between identifier and mask: in 7
    // bytes the identifier is at 1, its extended byte at 3, the mask at 4 and the extended mask
    // byte at 6.
    int pos = 1;
    c.RxRevID = storedId(readBigEndian(payload, pos, width));
    pos += width;
    c.RxRevExtendedID = extended ? quint8(payload.at(pos++)) : 0;
    c.RxRevIDMask = readBigEndian(payload, pos, width);
    pos += width;
    c.RxRevExtendedIDMask = extended ? quint8(payload.at(pos)) : 0;
    c.RxRevExtendedIDIncluded = (flags >> 2) & 0x01;
    // One flag bit governs both the extended byte and its mask. isotpOptionCommands tests the two
    // fields separately, so they have to agree.
    c.RxRevExtendedIDMaskIncluded = c.RxRevExtendedIDIncluded;
    c.RxRevDisOnlyISOTPFrame = flags & 0x01;
    c.RxRevSendFlwCtrlFrmFF = 1;
    qCDebug(lcDevice).noquote() << QStringLiteral("m_sysConfRead.isotpConf[%1].RxRevID").arg(busId == 1 ? 1 : 0)
                                << hexValue(c.RxRevID);
    return true;
}

// The payload is flags, block size, STmin, identifier, optional extended byte. Lengths 5 and 6
// hold a two-byte identifier, 7 and 8 a four-byte one; here the even lengths have the extra byte,
// since the fixed part is one byte longer than in the transmit block.
bool DeviceConfig::storeIsotpFlowControlOptions(int busId, const QByteArray &payload)
{
    const int size = payload.size();
    if (size < 5 || size > 8)
        return false;
    IsotpConf &c = m_sysConfRead.isotpConf[busId == 1 ? 1 : 0];
    const quint8 flags = quint8(payload.at(0));
    const int idSize = size >= 7 ? 4 : 2;
    c.RxFlwCtrlPadWith00 = flags & 0x01;
    c.RxFlwCtrlFlowStatus = (flags >> 2) & 0x01;
    c.RxFlwCtrlBlockSize = quint8(payload.at(1));
    c.RxFlwCtrlSTmin = quint8(payload.at(2));
    c.RxFlwCtrlCanId = storedId(readBigEndian(payload, 3, idSize));
    const bool extended = size == 6 || size == 8;
    c.RxFlwCtrlExtendedId = extended ? quint8(payload.at(size - 1)) : 0;
    if (extended)
        c.RxFlwCtrlExtendedIdIncluded = 1;
    qCDebug(lcDevice).noquote() << QStringLiteral("m_sysConfRead.isotpConf[%1].RxFlwCtrlCanId")
                                       .arg(busId == 1 ? 1 : 0)
                                << hexValue(c.RxFlwCtrlCanId);
    return true;
}

// Reads a hexadecimal field with or without 0x and paints it red when the text is no number or
// lies outside min to max, white when it is good. An out-of-range value is still returned, so
// callers must test ok before relying on it; a null field gives 0 and false.
unsigned DeviceConfig::readHexField(bool *ok, QLineEdit *field, unsigned min, unsigned max)
{
    bool converted = false;
    if (!field) {
        if (ok)
            *ok = false;
        return 0;
    }
    QString text = field->text();
    if (text.contains(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    const unsigned value = text.toUInt(&converted, 16);
    // A value beyond the field's range is refused like bad text: cut to the
    // field's width it would name another identifier or time.
    const bool good = converted && !text.isEmpty() && value >= min && value <= max;
    setRed(field, !good);
    if (ok)
        *ok = good;
    return value;
}

void DeviceConfig::warnIsotpValue(const QString &name)
{
    showWarning(this, tr("ISOTP Configure"), QStringLiteral("Please input the correct value %0").replace(QLatin1String("%0"), name),
                QString());
}

// Copies the page into m_sysConfWrite and stops at the first bad field, so a false return leaves
// that record partly updated; applyIsotpPage then sends none of the blocks. ok is overwritten by
// each read and has to be tested straight after it.
bool DeviceConfig::scanIsotpPage(int chn)
{
    if (chn < 0 || chn > 1)
        return false;
    const IsotpWidgets w = isotpWidgets(ui, chn);
    IsotpConf &c = m_sysConfWrite.isotpConf[chn];
    bool ok = true;

    c.TxPadWith00 = w.txPad->isChecked();
    c.TxIncludeExtendedID = w.txExtended->isChecked();
    c.TxOverridSTmin = w.txOverride->isChecked();
    // With the override off the value is fixed at 0 and the field is not read, so bad text in it
    // does not block Apply.
    c.TxStminValue = 0;
    if (c.TxOverridSTmin) {
        c.TxStminValue = quint8(readHexField(&ok, w.txStmin, 0, 0xFF));
        if (!ok) {
            warnIsotpValue(tr("STmin_Tx"));
            return false;
        }
    }
    c.TxRevFlowCtrlCanId = readHexField(&ok, w.txFlowControlId, 0, 0xFFFFFFFF);
    if (!ok)
        return false;
    if (c.TxIncludeExtendedID) {
        c.TxRevFlowCtrlExtendedID = quint8(readHexField(&ok, w.txFlowControlExtended, 0, 0xFF));
        if (!ok)
            return false;
    }
    c.TxDisISOTPFrameOnly = w.txOnlyIsotp->isChecked();

    c.RxRevID = readHexField(&ok, w.rxId, 0, kCanIdMax);
    if (!ok)
        return false;
    c.RxRevExtendedIDIncluded = w.rxExtended->isChecked();
    if (c.RxRevExtendedIDIncluded) {
        c.RxRevExtendedID = quint8(readHexField(&ok, w.rxExtendedId, 0, 0xFF));
        if (!ok)
            return false;
    }
    c.RxRevIDMask = readHexField(&ok, w.rxMask, 0, kCanIdMax);
    if (!ok)
        return false;
    if (c.RxRevExtendedIDIncluded) {
        c.RxRevExtendedIDMask = quint8(readHexField(&ok, w.rxExtendedMask, 0, 0xFF));
        if (!ok)
            return false;
    }
    c.RxRevExtendedIDMaskIncluded = w.rxExtended->isChecked();
    // Constant here and in storeIsotpRxOptions; isotpOptionCommands does not put it into a
    // command.
    c.RxRevSendFlwCtrlFrmFF = 1;
    c.RxRevDisOnlyISOTPFrame = w.rxOnlyIsotp->isChecked();

    c.RxFlwCtrlCanId = readHexField(&ok, w.fcId, 0, kCanIdMax);
    if (!ok)
        return false;
    if (w.fcExtended->isChecked()) {
        c.RxFlwCtrlExtendedId = quint8(readHexField(&ok, w.fcExtendedId, 0, 0xFF));
        if (!ok)
            return false;
    }
    c.RxFlwCtrlExtendedIdIncluded = w.fcExtended->isChecked();
    c.RxFlwCtrlPadWith00 = w.fcPad->isChecked();
    c.RxFlwCtrlFlowStatus = w.fcWait->isChecked();
    c.RxFlwCtrlBlockSize = quint8(readHexField(&ok, w.fcBlockSize, 0, 0xFF));
    if (!ok)
        return false;
    c.RxFlwCtrlSTmin = quint8(readHexField(&ok, w.fcStmin, 0, 0xFF));
    if (!ok)
        return false;

    if (lcDevice().isDebugEnabled()) {
        auto log = [](const char *name, quint32 value) {
            qCDebug(lcDevice).noquote() << QLatin1String(name) + QStringLiteral(": ") + QString::number(value);
        };
        log("TxIsPadWith00", c.TxPadWith00);
        log("TxIncludeExtendedID", c.TxIncludeExtendedID);
        log("TxOverridSTmin", c.TxOverridSTmin);
        log("TxStminValue", c.TxStminValue);
        log("TxRevFlowCtrlCanId", c.TxRevFlowCtrlCanId);
        log("TxRevFlowCtrlExtendedID", c.TxRevFlowCtrlExtendedID);
        log("TxDisOnlyISOTPFrame", c.TxDisISOTPFrameOnly);
        log("RxRevID", c.RxRevID);
        log("RxRevExtendedID", c.RxRevExtendedID);
        log("RxRevIDMask", c.RxRevIDMask);
        log("RxRevExtendedIDMask", c.RxRevExtendedIDMask);
        log("RxRevSendFlwCtrlFrmFF", c.RxRevSendFlwCtrlFrmFF);
        log("RxFlwCtrlCanId", c.RxFlwCtrlCanId);
        log("RxFlwCtrlExtendedId", c.RxFlwCtrlExtendedId);
        log("RxFlwCtrlPadWith00", c.RxFlwCtrlPadWith00);
        log("RxFlwCtrlFlowStatus", c.RxFlwCtrlFlowStatus);
        log("RxFlwCtrlBlockSize", c.RxFlwCtrlBlockSize);
        log("RxFlwCtrlSTmin", c.RxFlwCtrlSTmin);
        log("RxRevDisOnlyISOTPFrame", c.RxRevDisOnlyISOTPFrame);
    }
    return true;
}

// Builds the commands of one channel in the fixed order transmit, receive, flow control, which
// sendIsotpOptions relies on to pair them by position. It runs on the wanted and on the device's
// record alike, so the result must depend on nothing but the arguments.
QList<QByteArray> DeviceConfig::isotpOptionCommands(int chn, const IsotpConf &c)
{
    const char h = char(chn == 0 ? 0xC4 : 0xCC);

    QByteArray tx(1, h);
    tx.append(char(0x06));
    // Channel 0 with padding on, no override and identifier 0x7E8 gives C4 06 01 00 07 E8; what
    // follows the first two bytes has the layout storeIsotpTxOptions reads.
    tx.append(char((c.TxPadWith00 ? 0x01 : 0) | (c.TxOverridSTmin ? 0x02 : 0) | (c.TxIncludeExtendedID ? 0x04 : 0)
                   | (c.TxDisISOTPFrameOnly ? 0x08 : 0)));
    // Writing 0 without the override makes records that differ only in an unused STmin build the
    // same bytes, so that difference alone sends no command.
    tx.append(char(c.TxOverridSTmin ? c.TxStminValue : 0));
    appendId(tx, c.TxRevFlowCtrlCanId, (c.TxRevFlowCtrlCanId & kExtendedBits) != 0);
    if (c.TxIncludeExtendedID)
        tx.append(char(c.TxRevFlowCtrlExtendedID));

    // Identifier and mask share one width, so that a reply of 5, 7, 9 or 11
    // bytes reads back as it was written.
    const bool wide = ((c.RxRevID | c.RxRevIDMask) & kExtendedBits) != 0;
    QByteArray rx(1, h);
    rx.append(char(0x07));
    rx.append(char((c.RxRevDisOnlyISOTPFrame ? 0x01 : 0) | (c.RxRevExtendedIDIncluded ? 0x04 : 0)));
    appendId(rx, c.RxRevID, wide);
    if (c.RxRevExtendedIDIncluded)
        rx.append(char(c.RxRevExtendedID));
    appendBigEndian(rx, c.RxRevIDMask, wide ? 4 : 2);
    if (c.RxRevExtendedIDMaskIncluded)
        rx.append(char(c.RxRevExtendedIDMask));

    // Channel 1 with wait selected, block size 8, STmin 0x14 and identifier 0x7E0 gives CC 08 04
    // 08 14 07 E0.
    QByteArray fc(1, h);
    fc.append(char(0x08));
    fc.append(char((c.RxFlwCtrlPadWith00 ? 0x01 : 0) | (c.RxFlwCtrlFlowStatus ? 0x04 : 0)));
    fc.append(char(c.RxFlwCtrlBlockSize));
    fc.append(char(c.RxFlwCtrlSTmin));
    appendId(fc, c.RxFlwCtrlCanId, (c.RxFlwCtrlCanId & kExtendedBits) != 0);
    if (c.RxFlwCtrlExtendedIdIncluded)
        fc.append(char(c.RxFlwCtrlExtendedId));
    return {tx, rx, fc};
}

// Only the blocks the page changes leave: each command rewrites its whole
// block, so one equal to the device's own is no change.
bool DeviceConfig::sendIsotpOptions(int chn)
{
    static const char *const names[] = {"isotp transmit data: ", "isotp received data: ", "isotp flwCtrl data: "};
    const QList<QByteArray> wanted = isotpOptionCommands(chn, m_sysConfWrite.isotpConf[chn]);
    // Comparing finished commands instead of records ignores fields that are not sent, such as an
    // extended byte whose option is off.
    const QList<QByteArray> device = isotpOptionCommands(chn, m_sysConfRead.isotpConf[chn]);
    bool sent = false;
    for (int i = 0; i < wanted.size(); ++i) {
        if (wanted.at(i) == device.value(i))
            continue;
        qCDebug(lcDevice).noquote() << QLatin1String(names[i]) + hexByteString(wanted.at(i));
        sendRaw(wanted.at(i));
        sent = true;
    }
    return sent;
}

// Settles the channel's byte in m_sysConfWrite.protocols, then sends the changed option blocks.
// The list itself leaves in writeProtocols, so this has to run before that.
void DeviceConfig::applyIsotpPage(int chn)
{
    const quint8 b = headerFromBusId(chn + 6);
    quint8 *wanted = m_sysConfWrite.protocols;
    // Unfilled since the reload, the page shows nothing the device said:
    // the device's own state of the channel and its blocks stand.
    const bool filled = m_isotpPageFilled[chn];
    const bool on = filled ? (chn == 0 ? ui->cb_Isotp1 : ui->cb_Isotp2)->isChecked()
                           : hasProtocolByte(m_sysConfRead.protocols, b);
    // The byte is settled before the scan, so a bad field further down holds back the option
    // blocks but not the channel switch.
    if (on) {
        if (!hasProtocolByte(wanted, b))
            addProtocolByte(wanted, b);
    } else {
        // Every occurrence becomes 0, the value that writeProtocols skips as an empty slot.
        std::replace(wanted, wanted + kProtocolSlots, b, quint8(0));
        compactProtocolBytes(wanted, kProtocolSlots);
    }
    if (!filled) {
        qCDebug(lcDevice).noquote() << QStringLiteral("ISO15765-2 over CAN%1 not read from the device: left out of Apply")
                                           .arg(chn + 1);
        return;
    }
    // The page is scanned even with the channel switched off, so its fields must be valid then too
    // for changed blocks to be sent.
    if (!scanIsotpPage(chn)) {
        qCDebug(lcDevice) << "Scan ISOTP PAGE failed";
        return;
    }
    // sendIsotpOptions must stand first: with the operands swapped, && would skip the sending when
    // there is no project.
    if (sendIsotpOptions(chn) && project)
        emit project->devConfigIsotpUpdated();
}

// Only the two groups follow the switch at once; the protocol byte waits for applyIsotpPage. The
// name has Qt's on_object_signal form, so a connection made by name would break if the check box
// or the slot were renamed.
void DeviceConfig::on_cb_Isotp1_toggled(bool checked)
{
    ui->grb_Isotp1_Tx->setEnabled(checked);
    ui->grb_Isotp1_Rx->setEnabled(checked);
}

// setChecked emits toggled only on a change, so filling the page with the state already shown
// leaves these groups as they are.
void DeviceConfig::on_cb_Isotp2_toggled(bool checked)
{
    ui->grb_Isotp2_Tx->setEnabled(checked);
    ui->grb_Isotp2_Rx->setEnabled(checked);
}
