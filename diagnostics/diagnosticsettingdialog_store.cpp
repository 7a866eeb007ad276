// What a restored UDS configuration sets in the settings dialog.
#include "diagnosticsettingdialog.h"

#include "cdddata.h"
#include "ui_diagnosticsettingdialog.h"
#include "doipclient.h"
#include "iso15765.h"
#include "udstesterpresentcyclic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// "0x7e0": an id, lower-case digits without padding.
QString idText(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// "0x0f": a byte, at least two lower-case digits.
QString twoDigitText(quint32 value)
{
    // The width of 2 is a minimum, not a limit: 0xf becomes "0x0f", while an id mask of 0x7ff
    // keeps its three digits.
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

void DiagnosticSettingDialog::applyGeneralSettings(const QString &cddPath, int interfaceIndex)
{
    m_ui->leCddPath->setText(cddPath);
    // A changed index runs on_cmbInterface_currentIndexChanged, which hands the channel to both
    // transports. An index equal to the current one emits nothing, and the channel stays as it is.
    m_ui->cmbInterface->setCurrentIndex(interfaceIndex);
    // Only parses the file. Unlike loadCddFromPath, it does not apply the file's ids, STmin, block
    // size or S3 time, so those of the restored configuration are not overwritten, and a file that
    // fails to load raises no warning here.
    m_cddData->parseCddFile(cddPath);
}

void DiagnosticSettingDialog::selectDoIPTransport()
{
    // Must be set before showTransportIds, which picks the DoIP addresses or the ISO 15765-2 ids
    // by this value.
    m_transportLayerType = 1;
    showTransportIds();
    // A stored interface was given to the client directly: the list shows it.
    const int chosen = m_doipClient->networkInterfaceIndex();
    if (chosen >= 0 && chosen < m_ui->cmbNetWorkInterfaces->count()) {
        // Without the blocker the combo's handler would give the client the interface it has just
        // reported as chosen.
        const QSignalBlocker blocker(m_ui->cmbNetWorkInterfaces);
        m_ui->cmbNetWorkInterfaces->setCurrentIndex(chosen);
    }
    // When the combo changes, its own handler runs the switch first; the
    // switch runs again in any case, so DoIP is announced at least once.
    m_ui->cmbTransportLayer->setCurrentIndex(1);
    // If the combo was not at 1 before, sigTransportLayerChanged goes out twice, so its receivers
    // must cope with a repeat.
    on_cmbTransportLayer_currentIndexChanged(1);
}

void DiagnosticSettingDialog::updateIsoTpWidgets()
{
    // A reference to the live record, not a copy: setChecked can run the toggle handlers, which
    // write into this same record while it is being shown. Each stores the flag just read from it,
    // so nothing changes. The setText calls do not run the editingFinished handlers.
    const ISO15765Config &c = *m_isoTpConfig;
    m_ui->leTxReqId->setText(idText(c.txFcId));
    m_ui->leRxFcId->setText(idText(c.rxFcId));
    m_ui->ckIsTxExtIdIncluded->setChecked(c.isTxExtIdIncluded);
    m_ui->leTxExtId->setText(twoDigitText(c.txExtId));
    m_ui->ckIsRxFcExtIdIncluded->setChecked(c.isRxFcExtIdIncluded);
    m_ui->leRxFcExtId->setText(twoDigitText(c.rxFcExtId));
    m_ui->ckIsTxFramePadding->setChecked(c.isTxFramePadding);
    m_ui->leTxPaddingValue->setText(twoDigitText(c.txFramingPaddingValue));
    m_ui->ckIsOverwriteRxFcStMin->setChecked(c.isOverwriteRxFcStMin);
    m_ui->leStMinValue->setText(twoDigitText(c.stMinValue));
    m_ui->ckIsTxOnlyIsotpMsgDisplayed->setChecked(c.isTxOnlyIsotpMsgDisplayed);
    m_ui->leRxId->setText(idText(c.rxId));
    m_ui->leRxIdMask->setText(twoDigitText(c.rxIdMask));
    m_ui->ckIsRxExtIdIncluded->setChecked(c.isRxExtIdIncluded);
    m_ui->leRxExtId->setText(twoDigitText(c.rxExtId));
    m_ui->leRxExtIdMask->setText(c.rxExtIdMask == 0 ? QStringLiteral("0xFF") : twoDigitText(c.rxExtIdMask));
    m_ui->ckIsRxOnlyIsotpMsgDisplayed->setChecked(c.isRxOnlyIsotpMsgDisplayed);
    m_ui->leTxFcId->setText(idText(c.txFcId));
    m_ui->ckIsTxFcExtIdIncluded->setChecked(c.isTxFcExtIdIncluded);
    m_ui->leTxFcExtId->setText(twoDigitText(c.txFcExtId));
    m_ui->ckIsTxFcPadding->setChecked(c.isTxFcPadding);
    m_ui->leTxFcPaddingValue->setText(twoDigitText(c.txFcPaddingValue));
    // Two buttons stand for a whole byte: 0 shows as clear to send, and other values, such as 1 or
    // 2, show as Wait.
    if (c.txFcFsValue != 0)
        m_ui->rbTxFcFsValueWT->setChecked(true);
    else
        m_ui->rbTxFcFsValueCTS->setChecked(true);
    m_ui->leTxFcBlockSize->setText(twoDigitText(c.txFcBlockSize));
    m_ui->leTxFcStMin->setText(twoDigitText(c.txFcStMin));
    // The two id fields belong to the transport in use.
    showTransportIds();
}

void DiagnosticSettingDialog::updateTesterPresentWidgets()
{
    const UdsTesterPresentCyclic *tester = m_testerPresentCyclic;
    m_ui->leReqId0x3E_Cyclic->setText(idText(tester->requestId()));
    m_ui->leResponseId0x3E_Cyclic->setText(idText(tester->responseId()));
    m_ui->gbTestPresentCyclic->setChecked(tester->isEnabled());
    // Shown without being set again, since setText does not emit editingFinished.
    m_ui->leTPRInterval->setText(QString::number(tester->interval()));
    // Each case checks its own button, because unchecking the chosen one of an exclusive pair has
    // no effect in Qt.
    if (tester->isPhysicalRequest())
        m_ui->rbPhysicalRequest0x3E_Cyclic->setChecked(true);
    else
        m_ui->rbFunctionalRequest0x3E_Cyclic->setChecked(true);
    // The row number is the sub-function itself; the combo's handler stores the index the same
    // way, so the order of the entries matters.
    m_ui->cmbSubFunction0x3E_Cyclic->setCurrentIndex(tester->subFunction());
    m_ui->ckSuppressPosRes0x3E_Cyclic->setChecked(tester->suppressPosRes());
}
