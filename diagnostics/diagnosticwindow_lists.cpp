/*
 * Prepares the window's input widgets before services are edited: drop-down lists get their
 * entries and number fields get a filter for typed characters. The entries come from a single
 * UdsComboItems build, while the filters are two validators kept as members. For several lists the
 * position of an entry is the value the edit handlers store, so the order of the entries matters
 * as much as their text. The two methods do not depend on each other.
 */
#include "diagnosticwindow.h"

#include "udscomboitems.h"
#include "ui_diagnosticwindow.h"

#include <QRegularExpressionValidator>

// Each box gets its generated entries in one addItems call, so a box emits
// at most one change while it is filled: none when the form gave it entries,
// one for its first entry when it was empty.
void DiagnosticWindow::initComboBoxItems()
{
    const UdsComboItems items = UdsComboItems::build();
    Ui::DiagnosticWindow &ui = *m_ui;

    const QList<QComboBox *> fullRange = {
        ui.cmbDTCStatusMask0x19, ui.cmbDTCStatusMaskSeverity0x19, ui.cmbDTCStatusMask0x17_0x19,
        ui.cmbDTCStatusMask0x42_0x19, ui.cmbMemorySelection0x17_0x19, ui.cmbMemorySelection0x18_0x19,
        ui.cmbDTCBytesHighExtDataRecord0x19, ui.cmbDTCBytesMediumExtDataRecord0x19,
        ui.cmbDTCBytesLowExtDataRecord0x19, ui.cmbDTCBytesHigh0x04_0x19, ui.cmbDTCBytesMedium0x04_0x19,
        ui.cmbDTCBytesLow0x04_0x19, ui.cmbDTCBytesHighSeverity0x19, ui.cmbDTCBytesMediumSeverity0x19,
        ui.cmbDTCBytesLowSeverity0x19, ui.cmbDTCBytesHigh0x18_0x19, ui.cmbDTCBytesMedium0x18_0x19,
        ui.cmbDTCBytesLow0x18_0x19, ui.cmbDTCBytesHigh0x19_0x19, ui.cmbDTCBytesMedium0x19_0x19,
        ui.cmbDTCBytesLow0x19_0x19, ui.cmbMemorySelection0x19_0x19,
        ui.cmbDTCStoredDataRecordNumber0x19, ui.cmbDTCExtendedDataRecord0x19,
        ui.cmbDTCExtendedDataRecord0x19_0x19, ui.cmbDTCExtendedDataRecord0x02_0x19,
        ui.cmbDTCSnapShotRecord0x19, ui.cmbDTCSnapShotRecord0x18_0x19,
        ui.cmbFunctionalGroupIdentifier0x42_0x19, ui.cmbFunctionalGroupIdentifier0x55_0x19};
    // addItems appends after whatever the form already holds, so running this method twice would
    // double the entries and form entries shift the generated ones down.
    for (QComboBox *box : fullRange)
        box->addItems(items.codes);
    ui.cmbDidNumberLower0x2C->addItems(items.bareBytes);
    ui.cmbDTCSeverityMask0x42_0x19->addItems(items.codesWithSpace);
    ui.cmbDTCSeverityMask0x19->addItems(items.codesWithSpace);
    ui.cmbDataFormatIdentifier0xFD->addItems(items.prefixedCodes);
    ui.cmbAddressAndLengthFormatIdentifier0xFD->addItems(items.prefixedCodes);

    ui.cmbSubFunction0x3E->addItems(items.testerPresent);
    // The edit handler stores the index itself as the access type, so the entry for type 1 must
    // stand at index 1.
    ui.cmbAccessType0x27->addItems(items.securityAccess);
    // The two 0xFC lists move each other to the same index, so entry n of one must be the partner
    // of entry n of the other.
    ui.cmbAccessTypeReqSeed0xFC->addItems(items.requestSeed);
    ui.cmbAccessTypeSendKey0xFC->addItems(items.sendKey);
    ui.cmbDTCSettingType0x85->addItems(items.dtcSettingType);
    ui.cmbIoControlParameter0x2F->addItems(items.ioControlParameter);
    ui.cmbRoutineControlType0x31->addItems(items.routineControlType);
    // This list begins at session type 1, whereas the reset, tester-present, DTC-setting and
    // communication lists begin at value 0. An entry inserted in front would shift each stored
    // value.
    ui.cmbDiagSession0x10->addItems(items.diagnosticSession);
    ui.cmbResetType0x11->addItems(items.resetType);
    ui.cmbControlType0x28->addItems(items.communicationControl);
    ui.cmbSubFunction0x19->addItems(items.readDtcReportType);

    // Starts on type 1, a seed request. At index 0 the seed and key field would be ignored by its
    // handler.
    ui.cmbAccessType0x27->setCurrentIndex(1);
}

// One validator serves several fields; widgets do not own their validator, so the window does. The
// prefix is accepted only at the start: "0x12 34+5" can be typed, "12 0x34" cannot. An empty field
// passes as well.
void DiagnosticWindow::initValidators()
{
    // Hex numbers may be typed with an 0x prefix, with blanks between bytes
    // and with "+" between parts; the handlers parse what the field holds.
    m_hexValidator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(0[xX])?[0-9a-fA-F\\s+]*")), this);
    // The list holds plain widgets because it mixes line edits with a combo box, which have no
    // common setValidator.
    const QList<QWidget *> hexFields = {
        m_ui->leReqId0x10,           m_ui->leResponseId0x10,       m_ui->cmbStartMemoryAddress0x23,
        m_ui->leMemorySize0x23,      m_ui->leCustomDTCGroup0x14,   m_ui->leDataIdentifier0x2F,
        m_ui->leRoutineIdentifier0x31, m_ui->leMemoryAddress0xFD,  m_ui->leMemorySize0xFD,
        m_ui->leDataIdentifier0x24};
    for (QWidget *field : hexFields) {
        // The cast finds the class that has the setter. On a combo box the validator takes effect
        // only if the box is editable.
        if (auto *edit = qobject_cast<QLineEdit *>(field))
            edit->setValidator(m_hexValidator);
        else if (auto *combo = qobject_cast<QComboBox *>(field))
            combo->setValidator(m_hexValidator);
    }
    // Digits only, so a sign or a decimal point cannot be typed. An empty field is allowed and the
    // pattern sets no upper limit.
    m_decimalValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_ui->leDelay0xFE->setValidator(m_decimalValidator);
}
