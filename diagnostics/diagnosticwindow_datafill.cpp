// The fill rows of the clear-DTC, memory, scaling, periodic, dynamic-define,
// write-DID, IO-control and routine pages.
//
// The caller blocks the page's signals while a row writes, so nothing here
// reaches a service; what the page's own handlers would have done for a
// user's change of the same widgets (the enabled custom-group field, the
// visible data-records and IO-control rows, the row numbers) is done here
// explicitly from the values read first.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "datapagetext.h"
#include "diagnosticpagetext.h"
#include "udsservices.h"

#include <device/hextext.h>

#include <QTableWidget>
#include <QTableWidgetItem>

using namespace DataPageText;
using namespace DiagnosticPageText;

namespace {

// A value outside the combo's list shows as no selection.
void showValue(QComboBox *combo, int value, int firstValue)
{
    // firstValue is the value entry 0 stands for, so it has to match the one the combo's edit
    // handler adds back: with 1, a length of 4 belongs to index 3.
    combo->setCurrentIndex(comboIndexForValue(value, firstValue, combo->count()));
}

} // namespace

// Picks the row by service id. The result is false only from the 0x23 and 0x2A rows, when the
// service holds a length or mode their page cannot show. A service whose class does not fit its id
// is left unshown and still gives true.
bool DiagnosticWindow::fillDataServicePage(ServiceObject *service)
{
    switch (service->serviceId()) {
    case 0x14:
        fillClearDtcPage(service);
        return true;
    case 0x23:
        return fillReadMemoryPage(service);
    case 0x24:
        fillScalingPage(service);
        return true;
    case 0x2A:
        return fillPeriodicPage(service);
    case 0x2C:
        fillDynamicDefinePage(service);
        return true;
    case 0x2E:
        fillWriteDidPage(service);
        return true;
    case 0x2F:
        fillIoControlPage(service);
        return true;
    case 0x31:
        fillRoutinePage(service);
        return true;
    // An id without a row here writes no widget and counts as filled.
    default:
        return true;
    }
}

void DiagnosticWindow::fillClearDtcPage(ServiceObject *service)
{
    auto *clear = qobject_cast<UdsClearDiagnosticInformation *>(service);
    if (!clear)
        return;
    const QByteArray group = clear->groupOfDtc();
    fillServiceCommonData(service);
    Ui::DiagnosticWindow &ui = *m_ui;
    // Both the field and the combo are reset first, so the one this group does not use keeps
    // nothing from the service shown before.
    ui.leCustomDTCGroup0x14->clear();
    ui.cmbPreDefinedClearType0x14->setCurrentIndex(0);
    const int preDefined = preDefinedClearIndex(group);
    // A negative index means the group is none of the predefined ones; its bytes are then shown as
    // hex text under the custom button.
    if (preDefined >= 0) {
        ui.rbPreDefinedClear0x14->setChecked(true);
        ui.cmbPreDefinedClearType0x14->setCurrentIndex(preDefined);
    } else {
        ui.rbCustomDTCGroup0x14->setChecked(true);
        ui.leCustomDTCGroup0x14->setText(hexByteString(group));
    }
    // The form ties the field to the custom button, whose signal is blocked.
    ui.leCustomDTCGroup0x14->setEnabled(preDefined < 0);
}

// Returns false when either length is 0. By then the common data is filled and the address and
// size fields are empty, while the two length combos keep their earlier selection.
bool DiagnosticWindow::fillReadMemoryPage(ServiceObject *service)
{
    auto *memory = qobject_cast<UdsReadMemoryByAddress *>(service);
    if (!memory)
        return true;
    const int addressLength = memory->memoryAddrLength();
    const int sizeLength = memory->memorySizeLength();
    const QByteArray address = memory->memoryAddress();
    const QByteArray size = memory->memorySize();
    fillServiceCommonData(service);
    Ui::DiagnosticWindow &ui = *m_ui;
    // clear() drops the entries of the drop-down list; the text in its edit field is emptied by
    // the call after it.
    ui.cmbStartMemoryAddress0x23->clear();
    ui.cmbStartMemoryAddress0x23->clearEditText();
    ui.leMemorySize0x23->clear();
    if (addressLength == 0 || sizeLength == 0)
        return false;
    // Lengths count from 1, so a four-byte address selects entry 3. The length handlers pass the
    // same first value, 1, to applyIndex.
    showValue(ui.cmbMemoryAddrLength0x23, addressLength, 1);
    showValue(ui.cmbMemorySizeLength0x23, sizeLength, 1);
    ui.cmbStartMemoryAddress0x23->setEditText(hexByteString(address));
    ui.leMemorySize0x23->setText(hexByteString(size));
    return true;
}

void DiagnosticWindow::fillScalingPage(ServiceObject *service)
{
    auto *scaling = qobject_cast<UdsReadScalingDataByIdentifier *>(service);
    if (!scaling)
        return;
    const QByteArray identifier = scaling->dataIdentifier();
    fillServiceCommonData(service);
    // Shown as hex bytes because the edit handler turns this text back into bytes.
    m_ui->leDataIdentifier0x24->setText(hexByteString(identifier));
}

// Returns false for a mode outside 1 to 4, before the table is touched, so the rows of the service
// shown before are still there in that case.
bool DiagnosticWindow::fillPeriodicPage(ServiceObject *service)
{
    auto *periodic = qobject_cast<UdsReadDataByPeriodicIdentifier *>(service);
    if (!periodic)
        return true;
    const int mode = periodic->transmissionMode();
    const QByteArray identifiers = periodic->periodicDataIdentifiers();
    fillServiceCommonData(service);
    if (mode < 1 || mode > 4)
        return false;
    // Modes 1 to 4 sit at entries 0 to 3; the range check above keeps the index within them.
    m_ui->cmbTransmissionMode0x2A->setCurrentIndex(mode - 1);
    QTableWidget *table = m_ui->tblPeriodicIdentifier0x2A;
    // Each setItem would otherwise emit cellChanged, and its handler would read the half-filled
    // table back into the current service. The blocker restores the earlier blocking state at the
    // end, so a block set by the caller stays in force.
    const QSignalBlocker blocker(table);
    table->clearContents();
    // One row for each identifier byte, in the order of the request; repeated bytes get their own
    // rows.
    table->setRowCount(identifiers.size());
    for (int row = 0; row < identifiers.size(); ++row) {
        auto *cell = new QTableWidgetItem(bareUpperHex(quint8(identifiers.at(row))));
        cell->setTextAlignment(Qt::AlignCenter);
        // Column 1 holds the identifier and column 0 the row number. The table takes ownership of
        // the cell.
        table->setItem(row, 1, cell);
    }
    // The rows are new or were cleared, so their column 0 is empty until this call.
    renumberPeriodicIdentifiers();
    return true;
}

void DiagnosticWindow::fillDynamicDefinePage(ServiceObject *service)
{
    auto *define = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(service);
    if (!define)
        return;
    const int type = define->definitionType();
    const quint16 identifier = define->dynamicDataIdentifier();
    const QByteArray records = define->dataRecords();
    fillServiceCommonData(service);
    Ui::DiagnosticWindow &ui = *m_ui;
    showValue(ui.cmbDefineByIdentifier0x2C, type, 1);
    // Called directly because the combo's handler, which does this for a user's change, is
    // blocked. A type other than 1 to 3 leaves the records rows as the previous service left them.
    showDataRecords0x2C(type);
    ui.cmbDidNumberUpper0x2C->setCurrentIndex(dynamicDidUpperIndex(identifier));
    // The low byte is its own entry number: an identifier of 0xF205 selects entry 5 here, and the
    // upper combo covers the rest.
    showValue(ui.cmbDidNumberLower0x2C, identifier & 0xFF, 0);
    ui.pteDataRecords0x2C->setPlainText(hexByteString(records));
}

void DiagnosticWindow::fillWriteDidPage(ServiceObject *service)
{
    auto *write = qobject_cast<UdsWriteDataByIdentifier *>(service);
    if (!write)
        return;
    const quint16 identifier = write->dataIdentifier();
    const QByteArray record = write->dataRecord();
    fillServiceCommonData(service);
    m_ui->leDataIdentifier0x2E->setText(bareLowerHex(identifier));
    m_ui->leDataRecord0x2E->setText(hexByteString(record));
}

// The values are written first and the visibility of the rows last, both from the copies read at
// the top rather than from the widgets.
void DiagnosticWindow::fillIoControlPage(ServiceObject *service)
{
    auto *io = qobject_cast<UdsInputOutputControlByIdentifier *>(service);
    if (!io)
        return;
    const quint16 identifier = io->dataIdentifier();
    const bool used = io->isIoControlParameterUsed();
    const int parameter = io->ioControlParameter();
    const bool maskAdded = io->isControlMaskAdded();
    const QByteArray state = io->controlState();
    const QByteArray mask = io->controlEnableMask();
    fillServiceCommonData(service);

    Ui::DiagnosticWindow &ui = *m_ui;
    ui.leDataIdentifier0x2F->setText(bareLowerHex(identifier));
    ui.ckDataIdentifier0x2F->setChecked(used);
    // The mask box is ticked only together with the parameter box. The service keeps its own mask
    // flag, as no handler runs.
    ui.ckControlMaskBits0x2F->setChecked(used && maskAdded);
    // Shown even while unused, so that ticking "Use IO Control Parameter"
    // shows the parameter the request then carries.
    showValue(ui.cmbIoControlParameter0x2F, parameter, 0);
    // Emptied even when nothing is filled in below, so the bytes of another service do not show up
    // once the rows become visible.
    ui.pteControlState0x2F->clear();
    ui.pteControlEnableMask0x2F->clear();
    if (used) {
        // The control state goes with this one parameter; the edit handlers show its field under
        // the same condition.
        if (parameter == ShortTermAdjustment)
            ui.pteControlState0x2F->setPlainText(hexByteString(state));
        if (maskAdded)
            ui.pteControlEnableMask0x2F->setPlainText(hexByteString(mask));
    }
    // Stands in for the toggled and index handlers of these widgets, which would set the same rows
    // after a click by the user.
    const IoControlRows rows = ioControlRows(used, parameter, maskAdded);
    ui.labelIoControlParameter0x2F->setVisible(rows.parameter);
    ui.cmbIoControlParameter0x2F->setVisible(rows.parameter);
    ui.ckControlMaskBits0x2F->setEnabled(rows.maskBoxEnabled);
    ui.labelControlState0x2F->setVisible(rows.controlState);
    ui.pteControlState0x2F->setVisible(rows.controlState);
    ui.labelControlEnableMask0x2F->setVisible(rows.enableMask);
    ui.pteControlEnableMask0x2F->setVisible(rows.enableMask);
}

void DiagnosticWindow::fillRoutinePage(ServiceObject *service)
{
    auto *routine = qobject_cast<UdsRoutineControl *>(service);
    if (!routine)
        return;
    const bool suppress = routine->suppressPosRes();
    const int type = routine->routineControlType();
    const quint16 identifier = routine->routineIdentifier();
    const QByteArray record = routine->routineControlOptionRecord();
    fillServiceCommonData(service);
    Ui::DiagnosticWindow &ui = *m_ui;
    ui.ckSuppressPosRes0x31->setChecked(suppress);
    // Types count from 0 in this combo, so type 1 selects entry 1, in step with the handler's
    // first value of 0.
    showValue(ui.cmbRoutineControlType0x31, type, 0);
    // The edit handler parses this text again when the field loses the focus, so the form written
    // here has to stay one that hexNumber reads.
    ui.leRoutineIdentifier0x31->setText(prefixedUpperHex(identifier));
    ui.pteRawData0x31->setPlainText(hexByteString(record));
}
