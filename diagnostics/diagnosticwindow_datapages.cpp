// Edits on the clear-DTC, memory, scaling, periodic, dynamic-define,
// write-DID, IO-control and routine pages, handed to the service being
// edited.
//
// Every handler checks the current service's class first: a group or a
// service of another class never reaches a setter, and an index of -1 (a
// combo without selection) is never written. Page effects that do not
// depend on a service (the 0x2F rows, the 0x2A rows) happen either way.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "datapagetext.h"
#include "udsservices.h"

#include <device/hextext.h>

#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

using namespace DataPageText;

namespace {

// A value combo's index handed to the current service when it is of the
// setter's class; the service changed, or null.
template<typename T, typename Arg>
T *applyIndex(ServiceObject *current, int index, int firstValue, void (T::*setter)(Arg))
{
    // The cast also gives null when there is no current service. The setter receives index plus
    // firstValue, narrowed to one byte: entry 2 with a first value of 1 sets 3. A combo used here
    // must therefore keep that sum at 255 or below.
    auto *service = qobject_cast<T *>(current);
    if (!service || index < 0)
        return nullptr;
    (service->*setter)(quint8(index + firstValue));
    // Returned only after a write, so that callers refresh the raw data only when something was
    // set.
    return service;
}

} // namespace

// ---- 0x14 Clear Diagnostic Information ----

void DiagnosticWindow::setClearDtcGroupFromCombo(int index)
{
    // Shared by the combo and the predefined button, so both write the same group for the same
    // entry.
    auto *service = qobject_cast<UdsClearDiagnosticInformation *>(m_curService);
    if (!service || index < 0)
        return;
    // Entry 0 gives 00 00 00 and every other entry FF FF FF; a third entry in the combo would need
    // its own case here.
    service->setGroupOfDtc(index == 0 ? QByteArray(3, '\0') : QByteArray(3, '\xFF'));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbPreDefinedClearType0x14_currentIndexChanged(int index)
{
    setClearDtcGroupFromCombo(index);
}

void DiagnosticWindow::on_leCustomDTCGroup0x14_editingFinished()
{
    auto *service = qobject_cast<UdsClearDiagnosticInformation *>(m_curService);
    const QString text = m_ui->leCustomDTCGroup0x14->text();
    // An empty field keeps the group the service has, so passing through the field with the focus
    // does not erase it.
    if (!service || text.isEmpty())
        return;
    service->setGroupOfDtc(bytesFromHexString(text));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_rbPreDefinedClear0x14_toggled(bool checked)
{
    auto *service = qobject_cast<UdsClearDiagnosticInformation *>(m_curService);
    if (!service)
        return;
    // The flag follows the button in both directions. On ticking, the group is then taken from the
    // combo, which may differ from the custom one held until now; that call also refreshes the raw
    // data.
    service->setPreDefinedClear(checked);
    // Turning to the custom group changes nothing until a group is typed.
    if (checked)
        setClearDtcGroupFromCombo(m_ui->cmbPreDefinedClearType0x14->currentIndex());
}

// ---- 0x23 Read Memory By Address ----

void DiagnosticWindow::on_cmbMemoryAddrLength0x23_currentIndexChanged(int index)
{
    // Entry 0 is a length of one byte, hence the first value of 1.
    if (auto *service = applyIndex(m_curService, index, 1, &UdsReadMemoryByAddress::setMemoryAddrLength))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbMemorySizeLength0x23_currentIndexChanged(int index)
{
    if (auto *service = applyIndex(m_curService, index, 1, &UdsReadMemoryByAddress::setMemorySizeLength))
        updateRawDataDisplay(service);
}

// Runs at each keystroke as well as on a pick from the list, so half-typed addresses reach the
// service too and the raw data follows the typing.
void DiagnosticWindow::on_cmbStartMemoryAddress0x23_currentTextChanged(const QString &text)
{
    auto *service = qobject_cast<UdsReadMemoryByAddress *>(m_curService);
    if (!service)
        return;
    service->setMemoryAddress(bytesFromHexString(text));
    updateRawDataDisplay(service);
}

// Unlike the address, the size is taken only when the editing ends, on Enter or when the focus
// leaves.
void DiagnosticWindow::on_leMemorySize0x23_editingFinished()
{
    auto *service = qobject_cast<UdsReadMemoryByAddress *>(m_curService);
    if (!service)
        return;
    service->setMemorySize(bytesFromHexString(m_ui->leMemorySize0x23->text()));
    updateRawDataDisplay(service);
}

// ---- 0x24 Read Scaling Data By Identifier ----

void DiagnosticWindow::on_leDataIdentifier0x24_editingFinished()
{
    auto *service = qobject_cast<UdsReadScalingDataByIdentifier *>(m_curService);
    const QString text = m_ui->leDataIdentifier0x24->text();
    // Empty text leaves the identifier of the service as it was.
    if (!service || text.isEmpty())
        return;
    service->setDataIdentifier(bytesFromHexString(text));
    updateRawDataDisplay(service);
}

// ---- 0x2A Read Data By Periodic Identifier ----

void DiagnosticWindow::on_cmbTransmissionMode0x2A_currentIndexChanged(int index)
{
    // Entries 0 to 3 are modes 1 to 4, the reverse of the step made when the page is filled.
    if (auto *service = applyIndex(m_curService, index, 1, &UdsReadDataByPeriodicIdentifier::setTransmissionMode))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::renumberPeriodicIdentifiers()
{
    QTableWidget *table = m_ui->tblPeriodicIdentifier0x2A;
    // Row numbers are no identifiers: writing them rebuilds nothing.
    const QSignalBlocker blocker(table);
    // Numbers start at 0 and are written anew for the whole table, because an insertion or removal
    // shifts all rows below it.
    for (int row = 0; row < table->rowCount(); ++row) {
        // takeItem hands the cell over without deleting it, so it is reused and given back by
        // setItem below; a new cell is made only for a row that has none.
        QTableWidgetItem *cell = table->takeItem(row, 0);
        if (!cell)
            cell = new QTableWidgetItem;
        cell->setText(QString::number(row));
        cell->setTextAlignment(Qt::AlignCenter);
        // The number is read-only, so typing can change only the identifiers.
        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, 0, cell);
    }
}

// Makes the table the source of the identifier list: the whole list is built again from column 1,
// top to bottom, and replaces the one in the service.
void DiagnosticWindow::rebuildPeriodicIdentifiers()
{
    auto *service = qobject_cast<UdsReadDataByPeriodicIdentifier *>(m_curService);
    if (!service)
        return;
    QTableWidget *table = m_ui->tblPeriodicIdentifier0x2A;
    QByteArray identifiers;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *cell = table->item(row, 1);
        // A row just added has no cell in column 1 until something is typed there. It is skipped
        // and leaves no gap: three rows with the middle one empty give two bytes.
        if (!cell)
            continue;
        // Text that yields no byte drops its row from the request but stays visible in the table.
        if (const std::optional<quint8> byte = periodicIdentifierByte(cell->text()))
            identifiers.append(char(*byte));
    }
    service->setPeriodicDataIdentifiers(identifiers);
    updateRawDataDisplay(service);
}

// Which cell changed does not matter, since the list is rebuilt as a whole. Code that writes cells
// for display must block the table's signals, or it ends up here.
void DiagnosticWindow::on_tblPeriodicIdentifier0x2A_cellChanged(int row, int column)
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    rebuildPeriodicIdentifiers();
}

void DiagnosticWindow::on_pbAddPeriodicIdentifier0x2A_clicked()
{
    QTableWidget *table = m_ui->tblPeriodicIdentifier0x2A;
    // No current row gives -1: the new row goes to the top.
    table->insertRow(table->currentRow() + 1);
    // Only the numbers need an update: the new row has no identifier yet, so the service's list is
    // unchanged.
    renumberPeriodicIdentifiers();
}

void DiagnosticWindow::on_pbDelPeriodicIdentifier0x2A_clicked()
{
    QTableWidget *table = m_ui->tblPeriodicIdentifier0x2A;
    // With no current row nothing is removed, and the steps below arrive at the same list and
    // numbers again.
    if (table->currentRow() >= 0)
        table->removeRow(table->currentRow());
    // Removing a row does not emit cellChanged, so the service has to be told explicitly.
    rebuildPeriodicIdentifiers();
    renumberPeriodicIdentifiers();
}

// ---- 0x2C Dynamically Define Data Identifier ----

void DiagnosticWindow::showDataRecords0x2C(int definitionType)
{
    // Clearing a definition takes no records; an unknown type leaves the
    // rows as they are.
    if (definitionType == 1 || definitionType == 2) {
        // Label and field are switched together. The field keeps its text while hidden, so going
        // back from type 3 shows the earlier records again.
        m_ui->lbDataRecords0x2C->show();
        m_ui->pteDataRecords0x2C->show();
    } else if (definitionType == 3) {
        // This touches only the page; the records held by the service are not changed here.
        m_ui->lbDataRecords0x2C->hide();
        m_ui->pteDataRecords0x2C->hide();
    }
}

void DiagnosticWindow::on_cmbDefineByIdentifier0x2C_currentIndexChanged(int index)
{
    auto *service = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(m_curService);
    if (!service || index < 0)
        return;
    // Types start at 1, so entry 2 is type 3, the one that hides the records.
    showDataRecords0x2C(index + 1);
    service->setDefinitionType(index + 1);
    updateRawDataDisplay(service);
}

// Either combo changes only part of the identifier, so the new one is made from both indexes. The
// combo that did not change may have no selection; its -1 is passed on, together with the
// identifier the service holds now.
void DiagnosticWindow::setDynamicDataIdentifier(int upperIndex, int lowerIndex)
{
    auto *service = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(m_curService);
    if (!service)
        return;
    service->setDynamicDataIdentifier(
        dynamicDataIdentifier(upperIndex, lowerIndex, service->dynamicDataIdentifier()));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDidNumberUpper0x2C_currentIndexChanged(int index)
{
    // Only the index that changed is checked here; the other is passed as it stands.
    if (index >= 0)
        setDynamicDataIdentifier(index, m_ui->cmbDidNumberLower0x2C->currentIndex());
}

void DiagnosticWindow::on_cmbDidNumberLower0x2C_currentIndexChanged(int index)
{
    if (index >= 0)
        setDynamicDataIdentifier(m_ui->cmbDidNumberUpper0x2C->currentIndex(), index);
}

// ---- 0x2E Write Data By Identifier ----

void DiagnosticWindow::on_leDataIdentifier0x2E_editingFinished()
{
    auto *service = qobject_cast<UdsWriteDataByIdentifier *>(m_curService);
    if (!service)
        return;
    const std::optional<quint32> identifier = hexNumber(m_ui->leDataIdentifier0x2E->text(), 16);
    // Text that gives no number changes neither the service nor the field, so the typed text stays
    // there for correction.
    if (!identifier)
        return;
    service->setDataIdentifier(quint16(*identifier));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_leDataRecord0x2E_editingFinished()
{
    auto *service = qobject_cast<UdsWriteDataByIdentifier *>(m_curService);
    if (!service)
        return;
    // No check for empty text here, unlike the identifier fields: an emptied field is handed on as
    // well.
    service->setDataRecord(bytesFromHexString(m_ui->leDataRecord0x2E->text()));
    updateRawDataDisplay(service);
}

// ---- 0x2F Input Output Control By Identifier ----

void DiagnosticWindow::on_leDataIdentifier0x2F_editingFinished()
{
    auto *service = qobject_cast<UdsInputOutputControlByIdentifier *>(m_curService);
    if (!service)
        return;
    const std::optional<quint32> identifier = hexNumber(m_ui->leDataIdentifier0x2F->text(), 32);
    if (!identifier)
        return;
    // Only the low 16 bits are kept: 0x1F190 becomes 0xF190.
    service->setDataIdentifier(quint16(*identifier & 0xFFFF));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_ckDataIdentifier0x2F_toggled(bool checked)
{
    auto *service = qobject_cast<UdsInputOutputControlByIdentifier *>(m_curService);
    if (!service)
        return;
    Ui::DiagnosticWindow &ui = *m_ui;
    ui.labelIoControlParameter0x2F->setVisible(checked);
    ui.cmbIoControlParameter0x2F->setVisible(checked);
    ui.ckControlMaskBits0x2F->setEnabled(checked);
    // For any other parameter the control state rows were already hidden when it was chosen, so
    // ticking this box must not bring them up.
    if (ui.cmbIoControlParameter0x2F->currentIndex() == ShortTermAdjustment) {
        ui.labelControlState0x2F->setVisible(checked);
        ui.pteControlState0x2F->setVisible(checked);
    }
    // The mask field needs both boxes ticked. The mask box keeps its tick while disabled, so
    // unticking and ticking the parameter box brings the mask field back.
    const bool enableMask = checked && ui.ckControlMaskBits0x2F->isChecked();
    ui.labelControlEnableMask0x2F->setVisible(enableMask);
    ui.pteControlEnableMask0x2F->setVisible(enableMask);
    // The flag is set before the refresh, so that the raw data shows the request in its new form.
    service->setIoControlParameterUsed(checked);
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbIoControlParameter0x2F_currentIndexChanged(int index)
{
    const bool state = index == ShortTermAdjustment;
    m_ui->labelControlState0x2F->setVisible(state);
    m_ui->pteControlState0x2F->setVisible(state);
    // The parameter value is the index itself, hence the first value of 0.
    if (auto *service = applyIndex(m_curService, index, 0, &UdsInputOutputControlByIdentifier::setIoControlParameter))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_ckControlMaskBits0x2F_toggled(bool checked)
{
    // No look at the parameter box is needed: this box is enabled only while that one is ticked,
    // so a user cannot click it otherwise.
    m_ui->labelControlEnableMask0x2F->setVisible(checked);
    m_ui->pteControlEnableMask0x2F->setVisible(checked);
    auto *service = qobject_cast<UdsInputOutputControlByIdentifier *>(m_curService);
    if (!service)
        return;
    service->setControlMaskAdded(checked);
    updateRawDataDisplay(service);
}

// ---- 0x31 Routine Control ----

void DiagnosticWindow::on_leRoutineIdentifier0x31_editingFinished()
{
    auto *service = qobject_cast<UdsRoutineControl *>(m_curService);
    if (!service)
        return;
    const std::optional<quint32> identifier = hexNumber(m_ui->leRoutineIdentifier0x31->text(), 32);
    if (!identifier)
        return;
    // Cut to the low 16 bits in the same way as the 0x2F identifier.
    service->setRoutineIdentifier(quint16(*identifier & 0xFFFF));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbRoutineControlType0x31_currentIndexChanged(int index)
{
    // The type equals the index; a combo without selection leaves the service and the raw data
    // alone.
    if (auto *service = applyIndex(m_curService, index, 0, &UdsRoutineControl::setRoutineControlType))
        updateRawDataDisplay(service);
}
