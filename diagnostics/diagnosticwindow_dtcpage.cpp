// The ReadDTCInformation (0x19) page: one sub-page per group of report
// types, the bit boxes of the status and severity masks, and the widgets
// that show one parameter on several sub-pages.
//
// Widgets that show one parameter are linked so that they always show the
// same value; one of them, the master, writes it into the service. The
// links are re-entrant: a widget handed the value it already holds emits
// nothing, so every widget changes at most once per edit. A page fill
// runs with the page's signals blocked and writes every partner itself,
// so a fill never writes into the service it shows.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "diagnosticpagetext.h"
#include "readdtcpageview.h"
#include "udsdtcservices.h"

#include <QSignalBlocker>

using namespace DiagnosticPageText;

namespace {

const auto comboIndexChanged = qOverload<int>(&QComboBox::currentIndexChanged);

using MaskBitRow = std::array<QCheckBox *, 8>;
using DtcBytesRow = std::array<QComboBox *, 3>;

// Status rows: report 0x01 (the master's row), 0x17, 0x42, 0x07.
std::array<MaskBitRow, 4> statusMaskRows(const Ui::DiagnosticWindow &ui)
{
    return {{
        {{ui.cbDTCStatusMaskBit0, ui.cbDTCStatusMaskBit1, ui.cbDTCStatusMaskBit2, ui.cbDTCStatusMaskBit3,
          ui.cbDTCStatusMaskBit4, ui.cbDTCStatusMaskBit5, ui.cbDTCStatusMaskBit6, ui.cbDTCStatusMaskBit7}},
        {{ui.cbDTCStatusMaskBit0_0x17_0x19, ui.cbDTCStatusMaskBit1_0x17_0x19,
          ui.cbDTCStatusMaskBit2_0x17_0x19, ui.cbDTCStatusMaskBit3_0x17_0x19,
          ui.cbDTCStatusMaskBit4_0x17_0x19, ui.cbDTCStatusMaskBit5_0x17_0x19,
          ui.cbDTCStatusMaskBit6_0x17_0x19, ui.cbDTCStatusMaskBit7_0x17_0x19}},
        {{ui.cbDTCStatusMaskBit0_0x42_0x19, ui.cbDTCStatusMaskBit1_0x42_0x19,
          ui.cbDTCStatusMaskBit2_0x42_0x19, ui.cbDTCStatusMaskBit3_0x42_0x19,
          ui.cbDTCStatusMaskBit4_0x42_0x19, ui.cbDTCStatusMaskBit5_0x42_0x19,
          ui.cbDTCStatusMaskBit6_0x42_0x19, ui.cbDTCStatusMaskBit7_0x42_0x19}},
        {{ui.cbDTCStatusMaskSeverityBit0, ui.cbDTCStatusMaskSeverityBit1, ui.cbDTCStatusMaskSeverityBit2,
          ui.cbDTCStatusMaskSeverityBit3, ui.cbDTCStatusMaskSeverityBit4, ui.cbDTCStatusMaskSeverityBit5,
          ui.cbDTCStatusMaskSeverityBit6, ui.cbDTCStatusMaskSeverityBit7}},
    }};
}

// Severity rows: report 0x07 (the master's row), 0x42.
std::array<MaskBitRow, 2> severityMaskRows(const Ui::DiagnosticWindow &ui)
{
    return {{
        {{ui.cbDTCSeverityMaskBit0, ui.cbDTCSeverityMaskBit1, ui.cbDTCSeverityMaskBit2,
          ui.cbDTCSeverityMaskBit3, ui.cbDTCSeverityMaskBit4, ui.cbDTCSeverityMaskBit5,
          ui.cbDTCSeverityMaskBit6, ui.cbDTCSeverityMaskBit7}},
        {{ui.cbDTCSeverityMaskBit0_0x42, ui.cbDTCSeverityMaskBit1_0x42, ui.cbDTCSeverityMaskBit2_0x42,
          ui.cbDTCSeverityMaskBit3_0x42, ui.cbDTCSeverityMaskBit4_0x42, ui.cbDTCSeverityMaskBit5_0x42,
          ui.cbDTCSeverityMaskBit6_0x42, ui.cbDTCSeverityMaskBit7_0x42}},
    }};
}

// DTC byte rows (high, middle, low): report 0x04 (the master row), 0x18,
// 0x19, the extended data record and the severity sub-page.
std::array<DtcBytesRow, 5> dtcBytesRows(const Ui::DiagnosticWindow &ui)
{
    return {{
        {{ui.cmbDTCBytesHigh0x04_0x19, ui.cmbDTCBytesMedium0x04_0x19, ui.cmbDTCBytesLow0x04_0x19}},
        {{ui.cmbDTCBytesHigh0x18_0x19, ui.cmbDTCBytesMedium0x18_0x19, ui.cmbDTCBytesLow0x18_0x19}},
        {{ui.cmbDTCBytesHigh0x19_0x19, ui.cmbDTCBytesMedium0x19_0x19, ui.cmbDTCBytesLow0x19_0x19}},
        {{ui.cmbDTCBytesHighExtDataRecord0x19, ui.cmbDTCBytesMediumExtDataRecord0x19,
          ui.cmbDTCBytesLowExtDataRecord0x19}},
        {{ui.cmbDTCBytesHighSeverity0x19, ui.cmbDTCBytesMediumSeverity0x19, ui.cmbDTCBytesLowSeverity0x19}},
    }};
}

// A value for a combo of 256 byte entries; -1 stays no selection.
void showByte(QComboBox *combo, int value)
{
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
}

void showMaskBits(const MaskBitRow &row, int mask)
{
    for (int bit = 0; bit < 8; ++bit)
        row[size_t(bit)]->setChecked(mask >= 0 && ((mask >> bit) & 1) != 0);
}

// A byte combo's entry into the read-DTC service being edited; the service
// to refresh, or null when there is none or no entry is chosen.
UdsReadDTCInformation *applyDtcByte(ServiceObject *current, int index,
                                    void (UdsReadDTCInformation::*setter)(const quint8 &))
{
    auto *service = qobject_cast<UdsReadDTCInformation *>(current);
    if (!service || index < 0)
        return nullptr;
    (service->*setter)(quint8(index));
    return service;
}

// The three bytes a DTC row shows; empty while one of them has no entry.
QByteArray dtcBytesOf(const DtcBytesRow &row)
{
    QByteArray record;
    for (QComboBox *combo : row) {
        if (combo->currentIndex() < 0)
            return QByteArray();
        record.append(char(combo->currentIndex()));
    }
    return record;
}

// The fill writes a parameter into every widget that shows it.
void showDtcStatusMask(const Ui::DiagnosticWindow &ui, int mask)
{
    for (QComboBox *combo : {ui.cmbDTCStatusMask0x19, ui.cmbDTCStatusMaskSeverity0x19,
                             ui.cmbDTCStatusMask0x17_0x19, ui.cmbDTCStatusMask0x42_0x19})
        showByte(combo, mask);
    for (const MaskBitRow &row : statusMaskRows(ui))
        showMaskBits(row, mask);
}

void showDtcSeverityMask(const Ui::DiagnosticWindow &ui, int mask)
{
    for (QComboBox *combo : {ui.cmbDTCSeverityMask0x19, ui.cmbDTCSeverityMask0x42_0x19})
        showByte(combo, mask);
    for (const MaskBitRow &row : severityMaskRows(ui))
        showMaskBits(row, mask);
}

void showDtcBytes(const Ui::DiagnosticWindow &ui, const std::array<int, 3> &bytes)
{
    for (const DtcBytesRow &row : dtcBytesRows(ui)) {
        for (size_t position = 0; position < 3; ++position)
            showByte(row[position], bytes[position]);
    }
}

} // namespace

void DiagnosticWindow::connectReadDtcInformationEditors()
{
    const Ui::DiagnosticWindow &ui = *m_ui;
    connectDtcStatusMaskEditors();
    connectDtcSeverityMaskEditors();
    linkDtcCombos({ui.cmbDTCSnapShotRecord0x19, ui.cmbDTCSnapShotRecord0x18_0x19});
    linkDtcCombos({ui.cmbMemorySelection0x17_0x19, ui.cmbMemorySelection0x18_0x19,
                   ui.cmbMemorySelection0x19_0x19});
    linkDtcCombos({ui.cmbDTCExtendedDataRecord0x19, ui.cmbDTCExtendedDataRecord0x19_0x19,
                   ui.cmbDTCExtendedDataRecord0x02_0x19});
    connectDtcBytesEditors();
    linkDtcCombos({ui.cmbFunctionalGroupIdentifier0x42_0x19, ui.cmbFunctionalGroupIdentifier0x55_0x19});
}

// ---- Links ----

void DiagnosticWindow::connectDtcStatusMaskEditors()
{
    for (const MaskBitRow &row : statusMaskRows(*m_ui)) {
        for (int bit = 0; bit < 8; ++bit) {
            connect(row[size_t(bit)], &QCheckBox::toggled, this,
                    [this, bit](bool checked) { handleDtcStatusMaskBitToggled(bit, checked); });
        }
    }
    QComboBox *master = m_ui->cmbDTCStatusMask0x19;
    for (QComboBox *follower : {m_ui->cmbDTCStatusMask0x17_0x19, m_ui->cmbDTCStatusMask0x42_0x19,
                                m_ui->cmbDTCStatusMaskSeverity0x19}) {
        connect(follower, comboIndexChanged, master, [master](int index) {
            if (index >= 0)
                master->setCurrentIndex(index);
        });
    }
}

void DiagnosticWindow::connectDtcSeverityMaskEditors()
{
    for (const MaskBitRow &row : severityMaskRows(*m_ui)) {
        for (int bit = 0; bit < 8; ++bit) {
            connect(row[size_t(bit)], &QCheckBox::toggled, this,
                    [this, bit](bool checked) { handleDtcSeverityMaskBitToggled(bit, checked); });
        }
    }
    QComboBox *master = m_ui->cmbDTCSeverityMask0x19;
    connect(m_ui->cmbDTCSeverityMask0x42_0x19, comboIndexChanged, master, [master](int index) {
        if (index >= 0)
            master->setCurrentIndex(index);
    });
}

void DiagnosticWindow::connectDtcBytesEditors()
{
    // A change on any row reaches the report 0x04 row, whose commit writes
    // the whole record; the other rows only follow.
    const std::array<DtcBytesRow, 5> rows = dtcBytesRows(*m_ui);
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t position = 0; position < 3; ++position) {
            connect(rows[row][position], comboIndexChanged, this, [this, rows, row, position](int index) {
                if (index < 0)
                    return;
                for (size_t other = 0; other < rows.size(); ++other) {
                    if (other != row)
                        rows[other][position]->setCurrentIndex(index);
                }
                if (row == 0)
                    commitDtcMaskRecord();
            });
        }
    }
}

void DiagnosticWindow::linkDtcCombos(const QList<QComboBox *> &group)
{
    for (QComboBox *combo : group) {
        connect(combo, comboIndexChanged, this, [group, combo](int index) {
            if (index < 0)
                return;
            for (QComboBox *partner : group) {
                if (partner != combo)
                    partner->setCurrentIndex(index);
            }
        });
    }
}

void DiagnosticWindow::handleDtcStatusMaskBitToggled(int bit, bool checked)
{
    if (bit < 0 || bit > 7)
        return;
    syncDtcStatusMaskBit(bit, checked);
    const int mask = ReadDtcPage::maskWithBit(m_ui->cmbDTCStatusMask0x19->currentIndex(), bit, checked);
    for (QComboBox *combo : {m_ui->cmbDTCStatusMask0x19, m_ui->cmbDTCStatusMaskSeverity0x19,
                             m_ui->cmbDTCStatusMask0x17_0x19, m_ui->cmbDTCStatusMask0x42_0x19})
        combo->setCurrentIndex(mask);
}

void DiagnosticWindow::syncDtcStatusMaskBit(int bit, bool checked)
{
    if (bit < 0 || bit > 7)
        return;
    for (const MaskBitRow &row : statusMaskRows(*m_ui))
        row[size_t(bit)]->setChecked(checked);
}

void DiagnosticWindow::handleDtcSeverityMaskBitToggled(int bit, bool checked)
{
    if (bit < 0 || bit > 7)
        return;
    for (const MaskBitRow &row : severityMaskRows(*m_ui))
        row[size_t(bit)]->setChecked(checked);
    const int mask = ReadDtcPage::maskWithBit(m_ui->cmbDTCSeverityMask0x19->currentIndex(), bit, checked);
    m_ui->cmbDTCSeverityMask0x19->setCurrentIndex(mask);
    m_ui->cmbDTCSeverityMask0x42_0x19->setCurrentIndex(mask);
}

void DiagnosticWindow::commitDtcMaskRecord()
{
    auto *service = qobject_cast<UdsReadDTCInformation *>(m_curService);
    const QByteArray record = dtcBytesOf(dtcBytesRows(*m_ui)[0]);
    if (!service || record.isEmpty())
        return;
    service->setDtcMaskRecord(record);
    updateRawDataDisplay(service);
}

// ---- Masters and the report-type switch ----

void DiagnosticWindow::showReadDtcSubPage(int reportIndex)
{
    const int page = reportIndex >= 0 && reportIndex <= 0xFF ? readDtcReportPage(quint8(reportIndex)) : 0;
    const QSignalBlocker blocker(m_ui->stkWidgetReadDTC);
    m_ui->stkWidgetReadDTC->setCurrentIndex(page);
}

void DiagnosticWindow::on_cmbSubFunction0x19_currentIndexChanged(int index)
{
    showReadDtcSubPage(index);
    auto *service = qobject_cast<UdsReadDTCInformation *>(m_curService);
    if (!service || index < 0)
        return;
    service->setSubFunction(unsigned(index));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCStatusMask0x19_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    // The boxes' own links bring the other rows and combos to this value.
    showMaskBits(statusMaskRows(*m_ui)[0], index);
    auto *service = qobject_cast<UdsReadDTCInformation *>(m_curService);
    if (!service)
        return;
    service->setDtcStatusMask(quint8(index));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCSeverityMask0x19_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    showMaskBits(severityMaskRows(*m_ui)[0], index);
    auto *service = qobject_cast<UdsReadDTCInformation *>(m_curService);
    if (!service)
        return;
    service->setDtcSeverityMask(quint8(index));
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCSnapShotRecord0x19_currentIndexChanged(int index)
{
    if (auto *service = applyDtcByte(m_curService, index, &UdsReadDTCInformation::setDtcSnapshotRecordNumber))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCStoredDataRecordNumber0x19_currentIndexChanged(int index)
{
    if (auto *service = applyDtcByte(m_curService, index, &UdsReadDTCInformation::setDtcStoredDataRecordNumber))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCExtendedDataRecord0x19_currentIndexChanged(int index)
{
    if (auto *service = applyDtcByte(m_curService, index, &UdsReadDTCInformation::setDtcExtDataRecordNumber))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbMemorySelection0x17_0x19_currentIndexChanged(int index)
{
    if (auto *service = applyDtcByte(m_curService, index, &UdsReadDTCInformation::setMemorySelection))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbFunctionalGroupIdentifier0x42_0x19_currentIndexChanged(int index)
{
    if (auto *service = applyDtcByte(m_curService, index, &UdsReadDTCInformation::setFunctionalGroupIdentifier))
        updateRawDataDisplay(service);
}

void DiagnosticWindow::commitExtDataRecordDtcBytes()
{
    auto *service = qobject_cast<UdsReadDTCInformation *>(m_curService);
    const QByteArray record = dtcBytesOf(dtcBytesRows(*m_ui)[3]);
    if (!service || record.isEmpty())
        return;
    service->setDtcMaskRecord(record);
    updateRawDataDisplay(service);
}

void DiagnosticWindow::on_cmbDTCBytesHighExtDataRecord0x19_currentIndexChanged(int)
{
    commitExtDataRecordDtcBytes();
}

void DiagnosticWindow::on_cmbDTCBytesMediumExtDataRecord0x19_currentIndexChanged(int)
{
    commitExtDataRecordDtcBytes();
}

void DiagnosticWindow::on_cmbDTCBytesLowExtDataRecord0x19_currentIndexChanged(int)
{
    commitExtDataRecordDtcBytes();
}

// ---- The page fill ----

void DiagnosticWindow::fillReadDtcPage(ServiceObject *service)
{
    auto *dtc = qobject_cast<UdsReadDTCInformation *>(service);
    if (!dtc) {
        fillServiceCommonData(service);
        return;
    }
    // Every value is read before a widget is touched. The caller blocks the
    // page's signals, so the links do not run: each partner is written here.
    const bool suppress = dtc->suppressPosRes();
    const ReadDtcPage::ServiceValues values = ReadDtcPage::valuesOf(*dtc);
    const ReadDtcPage::View view = ReadDtcPage::viewOf(values, m_ui->cmbSubFunction0x19->count());
    fillServiceCommonData(service);
    m_ui->ckSuppressPosRes0x19->setChecked(suppress);
    m_ui->cmbSubFunction0x19->setCurrentIndex(view.reportIndex);

    // Every parameter shows this service's own value, also those its report
    // type does not send: switching the report type builds the request from
    // them, and the page must show that request, not another service's. So
    // does a mask record of the wrong size for its report (from a project or
    // a description): its first three bytes, or no selection.
    const Ui::DiagnosticWindow &ui = *m_ui;
    showDtcStatusMask(ui, values.statusMask);
    showDtcSeverityMask(ui, values.severityMask);
    std::array<int, 3> dtcBytes{{-1, -1, -1}};
    if (values.maskRecord.size() >= 3) {
        for (size_t i = 0; i < 3; ++i)
            dtcBytes[i] = quint8(values.maskRecord.at(int(i)));
    }
    showDtcBytes(ui, dtcBytes);
    for (QComboBox *combo : {ui.cmbDTCSnapShotRecord0x19, ui.cmbDTCSnapShotRecord0x18_0x19})
        showByte(combo, values.snapshotRecordNumber);
    showByte(ui.cmbDTCStoredDataRecordNumber0x19, values.storedDataRecordNumber);
    for (QComboBox *combo : {ui.cmbDTCExtendedDataRecord0x19, ui.cmbDTCExtendedDataRecord0x19_0x19,
                             ui.cmbDTCExtendedDataRecord0x02_0x19})
        showByte(combo, values.extDataRecordNumber);
    for (QComboBox *combo : {ui.cmbMemorySelection0x17_0x19, ui.cmbMemorySelection0x18_0x19,
                             ui.cmbMemorySelection0x19_0x19})
        showByte(combo, values.memorySelection);
    for (QComboBox *combo : {ui.cmbFunctionalGroupIdentifier0x42_0x19, ui.cmbFunctionalGroupIdentifier0x55_0x19})
        showByte(combo, values.functionalGroupIdentifier);
    m_ui->stkWidgetReadDTC->setCurrentIndex(view.subPage);
}
