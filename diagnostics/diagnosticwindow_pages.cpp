// Edits on the session, reset, tester-present, DTC-setting, communication
// and raw-parameter pages, handed to the service being edited.
//
// Every handler checks the current service's class first: a group or a
// service of another class never reaches a setter, and an index of -1 (a
// combo without selection) is never written.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "diagnosticpagetext.h"
#include "udsservices.h"

#include <QPlainTextEdit>

using namespace DiagnosticPageText;

// Hands the text of a raw field to the current service as bytes. T is deduced from the setter, so
// naming the setter also chooses the class the service must have. The service is written first and
// the preview second, because the preview reads the service. padOddCount goes unchanged to the
// parser.
template<typename T>
void DiagnosticWindow::applyRawDataText(QPlainTextEdit *edit, bool padOddCount,
                                        void (T::*setter)(const QByteArray &))
{
    // The cast also gives null when no service is selected, so this one test covers both cases.
    auto *service = qobject_cast<T *>(m_curService);
    if (!service)
        return;
    (service->*setter)(bytesFromRawDataText(edit->toPlainText(), padOddCount));
    updateRawDataDisplay(service);
}

// Stores index + firstValue through the setter: index 2 with firstValue 1 is stored as 3. The sum
// is narrowed to one byte, so a list must not reach past 255; 256 would be stored as 0.
template<typename T>
void DiagnosticWindow::applyComboValue(int index, int firstValue, void (T::*setter)(quint8))
{
    auto *service = qobject_cast<T *>(m_curService);
    if (!service || index < 0)
        return;
    (service->*setter)(quint8(index + firstValue));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDiagSession0x10_currentIndexChanged(int index)
{
    // The 1 must equal the first value fillServicePage uses for this list, otherwise a stored
    // session would be shown as its neighbour.
    applyComboValue(index, 1, &UdsDiagSessionCtrl::setSessionType);
}

void DiagnosticWindow::on_cmbResetType0x11_currentIndexChanged(int index)
{
    applyComboValue(index, 0, &UdsEcuReset::setResetType);
}

void DiagnosticWindow::on_cmbSubFunction0x3E_currentIndexChanged(int index)
{
    applyComboValue(index, 0, &UdsTesterPresent::setSubFunction);
}

void DiagnosticWindow::on_cmbDTCSettingType0x85_currentIndexChanged(int index)
{
    auto *service = qobject_cast<UdsControlDTCSetting *>(m_curService);
    if (!service || index < 0)
        return;
    // Entry 0 stands for type 0, as in the fill, so the index is stored without an offset.
    service->setDtcSettingType(quint8(index));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbControlType0x28_currentIndexChanged(int index)
{
    applyComboValue(index, 0, &UdsCommunicationCtrl::setControlType);
}

// The two message boxes and the network choice are written through separate setters, yet the fill
// reads them back from one communication type.
void DiagnosticWindow::on_cbNormalComm0x28_toggled(bool checked)
{
    auto *service = qobject_cast<UdsCommunicationCtrl *>(m_curService);
    if (!service)
        return;
    service->setNormalCommunicationMessages(checked);
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cbNetworkManagement0x28_toggled(bool checked)
{
    auto *service = qobject_cast<UdsCommunicationCtrl *>(m_curService);
    if (!service)
        return;
    service->setNetworkManagementMessages(checked);
    updateRawDataDisplay(service);
}

// Common end of the network widgets. Network 0 stands for all networks, 15 for this network and
// the numbers between for a specific one; -1 means there is nothing to write. Changing from one
// radio button to another calls this twice, once for the button going off and once for the one
// going on, and only the second call stores a number.
void DiagnosticWindow::setCommunicationNetwork(bool checked, int network)
{
    auto *service = qobject_cast<UdsCommunicationCtrl *>(m_curService);
    if (!service)
        return;
    // The button turned off changes nothing; the one turned on sets it.
    if (checked && network >= 0)
        service->setNetworkNumber(quint8(network));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_rbAllNetworks0x28_toggled(bool checked)
{
    setCommunicationNetwork(checked, 0);
}

void DiagnosticWindow::on_rbThisNetwork0x28_toggled(bool checked)
{
    setCommunicationNetwork(checked, 15);
}

// The list follows the button even when no matching service is current. Index 2 gives network 3,
// and an empty selection gives -1, which stores nothing. The list must stay within 14 entries,
// since index 14 would give 15, the number of this network.
void DiagnosticWindow::on_rbSpecificNetwork0x28_toggled(bool checked)
{
    m_ui->cbSpecificNetwork0x28->setEnabled(checked);
    const int index = m_ui->cbSpecificNetwork0x28->currentIndex();
    setCommunicationNetwork(checked, index < 0 ? -1 : index + 1);
}

// A new entry is stored at once, index 0 as network 1. A cleared selection returns early and
// leaves the preview as it is.
void DiagnosticWindow::on_cbSpecificNetwork0x28_currentIndexChanged(int index)
{
    if (index >= 0)
        setCommunicationNetwork(true, index + 1);
}

// The signal comes with each change of the text, so the service also receives half-typed input and
// the preview follows the typing. 0x34 and 0x36 pass true for padOddCount, the other raw fields
// false.
void DiagnosticWindow::on_pteRawData0x34_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x34, true, &UdsRequestDownload::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x35_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x35, false, &UdsRequestUpload::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x36_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x36, true, &UdsTransferData::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x37_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x37, false, &UdsReqTransferExit::setRequestParameters);
}

// The pages 0x3D, 0x83, 0x84, 0x86 and 0x87 share one service class, so the class check cannot
// tell them apart: text arriving from any of these fields goes to whichever such service is
// current. Blocking the fields during a fill is what keeps one page's text out of another's
// service.
void DiagnosticWindow::on_pteRawData0x3D_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x3D, false, &UdsCustomizedDataService::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x83_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x83, false, &UdsCustomizedDataService::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x84_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x84, false, &UdsCustomizedDataService::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x86_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x86, false, &UdsCustomizedDataService::setRequestParameters);
}

void DiagnosticWindow::on_pteRawData0x87_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x87, false, &UdsCustomizedDataService::setRequestParameters);
}

// The field holds only the option record, one part of the request; the preview shows the request
// as a whole.
void DiagnosticWindow::on_pteRawData0x31_textChanged()
{
    applyRawDataText(m_ui->pteRawData0x31, false, &UdsRoutineControl::setRoutineControlOptionRecord);
}

// Control state and enable mask are two parts of the same service. Each field writes its own
// through its own setter, so editing one does not send the text of the other.
void DiagnosticWindow::on_pteControlState0x2F_textChanged()
{
    applyRawDataText(m_ui->pteControlState0x2F, false, &UdsInputOutputControlByIdentifier::setControlState);
}

void DiagnosticWindow::on_pteControlEnableMask0x2F_textChanged()
{
    applyRawDataText(m_ui->pteControlEnableMask0x2F, false,
                     &UdsInputOutputControlByIdentifier::setControlEnableMask);
}

// The text is handed over as one run of bytes for the data records; this handler does not split it
// into single records.
void DiagnosticWindow::on_pteDataRecords0x2C_textChanged()
{
    applyRawDataText(m_ui->pteDataRecords0x2C, false, &UdsDynamicallyDefineDataIdentifier::setDataRecords);
}
