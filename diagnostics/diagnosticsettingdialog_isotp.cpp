// The transport page's editors: the two ids, the ISO 15765-2 parameter
// fields and their flags. Ids and bytes are typed in hex, "0x" optional.
#include "diagnosticsettingdialog.h"

#include "doipclient.h"
#include "iso15765.h"
#include "udstesterpresentcyclic.h"
#include "ui_diagnosticsettingdialog.h"

#include <QMessageBox>

namespace {

// Base 16 takes the text with or without "0x", so "10" reads as 16. Empty text, other characters
// or more than 32 bits give false, and value is then overwritten with 0: a caller that wants to
// keep its old setting must test the result before it stores.
bool readHex(const QLineEdit *field, quint32 &value)
{
    bool ok = false;
    value = field->text().trimmed().toUInt(&ok, 16);
    return ok;
}

// An id beyond 11 bits needs the extended mask.
quint32 maskFor(quint32 id)
{
    // 0x7E0 has none of these bits and gets 0x7FF; 0x18DAF110 has some and gets the 29-bit mask.
    return (id & 0x1FFFF800u) ? 0x1FFFFFFFu : 0x7FFu;
}

QString lowerHex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString rangeText(quint32 value, int base)
{
    if (base == 16)
        return lowerHex(value);
    return QString::number(value, base);
}

} // namespace

// Both bounds are part of the range. The base changes only how the warning writes the numbers, not
// the comparison.
bool DiagnosticSettingDialog::checkValueRange(quint32 low, quint32 high, quint32 value, int base)
{
    if (low <= value && value <= high)
        return true;
    // The box is modal, so the caller goes on only after the user has closed it. For a byte field
    // holding 0x100 it names 0x0, 0xff and 0x100.
    QMessageBox::warning(this, tr("Warning:"),
                         tr("This Value Range is Limitted frome %0 to %1, You Input %2")
                             .arg(rangeText(low, base), rangeText(high, base), rangeText(value, base)),
                         QMessageBox::Ok);
    return false;
}

void DiagnosticSettingDialog::on_leTxReqId_editingFinished()
{
    // The text is copied before it is parsed, so the flow-control field follows even when the text
    // is no number and the stored ids stay as they were. setText does not emit editingFinished, so
    // the field's own handler does not run and txFcId has to be stored below.
    m_ui->leTxFcId->setText(m_ui->leTxReqId->text());
    quint32 id = 0;
    if (!readHex(m_ui->leTxReqId, id))
        return;
    m_ui->leReqId0x3E_Cyclic->setText(lowerHex(id));
    // Tester present takes the request id on both transports, so this stands outside the transport
    // branch.
    m_testerPresentCyclic->setRequestId(id);
    if (m_transportLayerType == 0) {
        m_isoTpConfig->txFcId = id;
        m_isoTpConfig->rxIdMask = maskFor(id);
    } else {
        // A DoIP logical address has 16 bits, hence the cast; 0x0E80 passes unchanged.
        m_doipClient->setTargetAddress(quint16(id));
    }
    // Emitted last, so a receiver that reads the settings back finds the new id in them. Text that
    // does not parse emits nothing.
    emit reqIdAndRespIdChanged();
}

void DiagnosticSettingDialog::on_leRxId_editingFinished()
{
    m_ui->leRxFcId->setText(m_ui->leRxId->text());
    quint32 id = 0;
    if (!readHex(m_ui->leRxId, id))
        return;
    if (m_transportLayerType == 0) {
        m_isoTpConfig->rxId = id;
        // Flow control uses the response id as well, which replaces an id typed into its own field
        // earlier.
        m_isoTpConfig->rxFcId = id;
        // The mask is derived again from each accepted response id: 0x7E8 gives 0x7FF. A mask
        // typed by hand must therefore be entered after the id.
        m_isoTpConfig->rxIdMask = maskFor(id);
        m_ui->leRxIdMask->setText(lowerHex(m_isoTpConfig->rxIdMask));
    } else {
        m_doipClient->setSourceAddress(quint16(id));
    }
    m_ui->leResponseId0x3E_Cyclic->setText(lowerHex(id));
    m_testerPresentCyclic->setResponseId(id);
    emit reqIdAndRespIdChanged();
}

void DiagnosticSettingDialog::showTransportIds()
{
    if (m_transportLayerType == 1) {
        // setText does not emit editingFinished, so showing the ids neither stores them again nor
        // announces a change.
        m_ui->leTxReqId->setText(lowerHex(m_doipClient->targetAddress()));
        m_ui->leRxId->setText(lowerHex(m_doipClient->sourceAddress()));
        return;
    }
    // The flow-control fields follow the two ids while DoIP is in use.
    m_ui->leTxReqId->setText(lowerHex(m_isoTpConfig->txFcId));
    m_ui->leTxFcId->setText(lowerHex(m_isoTpConfig->txFcId));
    m_ui->leRxId->setText(lowerHex(m_isoTpConfig->rxId));
    m_ui->leRxFcId->setText(lowerHex(m_isoTpConfig->rxFcId));
}

// Text that is no hex number is turned down silently, a value above 0xFF with a warning. In both
// cases target and field stay untouched, so the rejected text remains visible while the old byte
// is in force. When accepted, "ff" is stored as 255 and shown as "0xFF", or as "0xff" without
// upperCase.
bool DiagnosticSettingDialog::editByte(QLineEdit *field, quint8 &target, bool upperCase)
{
    quint32 value = 0;
    if (!readHex(field, value))
        return false;
    if (!checkValueRange(0, 0xFF, value, 16))
        return false;
    target = quint8(value);
    const QString digits = QString::number(value, 16);
    field->setText(QStringLiteral("0x") + (upperCase ? digits.toUpper() : digits));
    return true;
}

void DiagnosticSettingDialog::on_leTxExtId_editingFinished()
{
    editByte(m_ui->leTxExtId, m_isoTpConfig->txExtId, true);
}

void DiagnosticSettingDialog::on_leRxFcExtId_editingFinished()
{
    editByte(m_ui->leRxFcExtId, m_isoTpConfig->rxFcExtId, false);
}

void DiagnosticSettingDialog::on_leStMinValue_editingFinished()
{
    editByte(m_ui->leStMinValue, m_isoTpConfig->stMinValue, true);
}

void DiagnosticSettingDialog::on_leTxPaddingValue_editingFinished()
{
    // Tester present keeps its own copy of the padding byte. It is passed on only when the edit
    // was accepted, so a rejected entry changes neither copy.
    if (editByte(m_ui->leTxPaddingValue, m_isoTpConfig->txFramingPaddingValue, true))
        m_testerPresentCyclic->setPaddingValue(m_isoTpConfig->txFramingPaddingValue);
}

void DiagnosticSettingDialog::on_leRxExtId_editingFinished()
{
    editByte(m_ui->leRxExtId, m_isoTpConfig->rxExtId, true);
}

void DiagnosticSettingDialog::on_leTxFcExtId_editingFinished()
{
    editByte(m_ui->leTxFcExtId, m_isoTpConfig->txFcExtId, true);
}

void DiagnosticSettingDialog::on_leTxFcBlockSize_editingFinished()
{
    editByte(m_ui->leTxFcBlockSize, m_isoTpConfig->txFcBlockSize, true);
}

void DiagnosticSettingDialog::on_leTxFcStMin_editingFinished()
{
    editByte(m_ui->leTxFcStMin, m_isoTpConfig->txFcStMin, true);
}

void DiagnosticSettingDialog::on_leRxFcId_editingFinished()
{
    quint32 value = 0;
    // This sets the flow-control id apart from the response id until the next response id edit on
    // ISO 15765-2 overwrites it.
    if (readHex(m_ui->leRxFcId, value))
        m_isoTpConfig->rxFcId = value;
}

void DiagnosticSettingDialog::on_leRxIdMask_editingFinished()
{
    quint32 value = 0;
    if (readHex(m_ui->leRxIdMask, value))
        m_isoTpConfig->rxIdMask = value;
}

void DiagnosticSettingDialog::on_leRxExtIdMask_editingFinished()
{
    quint32 value = 0;
    if (readHex(m_ui->leRxExtIdMask, value))
        m_isoTpConfig->rxExtIdMask = quint8(value);
}

void DiagnosticSettingDialog::on_leTxFcId_editingFinished()
{
    quint32 value = 0;
    if (readHex(m_ui->leTxFcId, value))
        m_isoTpConfig->txFcId = value;
}

void DiagnosticSettingDialog::on_leTxFcPaddingValue_editingFinished()
{
    // Stored whatever was typed: no number gives 0.
    quint32 value = 0;
    readHex(m_ui->leTxFcPaddingValue, value);
    m_isoTpConfig->txFcPaddingValue = quint8(value);
}

// This flag handler and the ones below write straight into the parameter record. They also run
// when updateIsoTpWidgets sets the boxes from that record, and then store the value that is
// already there.
void DiagnosticSettingDialog::on_ckIsTxOnlyIsotpMsgDisplayed_toggled(bool checked)
{
    m_isoTpConfig->isTxOnlyIsotpMsgDisplayed = checked;
}

void DiagnosticSettingDialog::on_ckIsRxFcExtIdIncluded_toggled(bool checked)
{
    m_isoTpConfig->isRxFcExtIdIncluded = checked;
}

void DiagnosticSettingDialog::on_ckIsTxExtIdIncluded_toggled(bool checked)
{
    m_isoTpConfig->isTxExtIdIncluded = checked;
}

void DiagnosticSettingDialog::on_ckIsOverwriteRxFcStMin_toggled(bool checked)
{
    m_isoTpConfig->isOverwriteRxFcStMin = checked;
}

void DiagnosticSettingDialog::on_ckIsTxFramePadding_toggled(bool checked)
{
    m_isoTpConfig->isTxFramePadding = checked;
}

void DiagnosticSettingDialog::on_ckIsRxExtIdIncluded_toggled(bool checked)
{
    m_isoTpConfig->isRxExtIdIncluded = checked;
}

void DiagnosticSettingDialog::on_ckIsRxOnlyIsotpMsgDisplayed_toggled(bool checked)
{
    m_isoTpConfig->isRxOnlyIsotpMsgDisplayed = checked;
}

void DiagnosticSettingDialog::on_ckIsTxFcExtIdIncluded_toggled(bool checked)
{
    m_isoTpConfig->isTxFcExtIdIncluded = checked;
}

void DiagnosticSettingDialog::on_ckIsTxFcPadding_toggled(bool checked)
{
    m_isoTpConfig->isTxFcPadding = checked;
}

// The flow status the device answers with: clear to send (0) or wait (1).
// A loaded wait value other than 1 is kept while Wait stays chosen.
void DiagnosticSettingDialog::on_rbTxFcFsValueCTS_toggled(bool checked)
{
    // The signal also comes when the button is switched off; only the button being switched on may
    // write the value.
    if (checked)
        m_isoTpConfig->txFcFsValue = 0;
}

void DiagnosticSettingDialog::on_rbTxFcFsValueWT_toggled(bool checked)
{
    // updateIsoTpWidgets checks this button for a nonzero value, which can run this handler.
    // Without the test for 0, a loaded 2 would become 1 just by being shown.
    if (checked && m_isoTpConfig->txFcFsValue == 0)
        m_isoTpConfig->txFcFsValue = 1;
}
