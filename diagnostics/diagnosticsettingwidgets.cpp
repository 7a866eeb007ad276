/*
 * Creates the input widgets of the settings dialog in code. One call fills every pointer of the
 * struct: two small lambdas make the line edits and check boxes, while the combo boxes, radio
 * buttons and group box are built inline. Each widget is a child of the dialog, which therefore
 * deletes it, and its object name equals its member name. No layout, text label or signal
 * connection is made here.
 */
#include "diagnosticsettingwidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

// Meant to run once per dialog: a second call would overwrite the pointers while the first set of
// widgets lives on as children of the dialog. A null dialog would leave the widgets without an
// owner.
void DiagnosticSettingWidgets::setupUi(QWidget *dialog)
{
    auto line = [dialog](const char *name) {
        auto *edit = new QLineEdit(dialog);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    auto check = [dialog](const char *name) {
        auto *box = new QCheckBox(dialog);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    leCddPath = line("leCddPath");
    leCfgPath = line("leCfgPath");
    cmbInterface = new QComboBox(dialog);
    cmbInterface->setObjectName(QStringLiteral("cmbInterface"));
    // The order fixes the indexes, 0 for "CAN 1" and 1 for "CAN 2"; index 0 becomes current as the
    // items go in.
    cmbInterface->addItems({QStringLiteral("CAN 1"), QStringLiteral("CAN 2")});
    cmbTransportLayer = new QComboBox(dialog);
    cmbTransportLayer->setObjectName(QStringLiteral("cmbTransportLayer"));
    cmbTransportLayer->addItems({QStringLiteral("ISO15765(ISOTP)"), QStringLiteral("ISO13400(DOIP)")});
    leTxReqId = line("leTxReqId");
    leRxId = line("leRxId");

    leRxFcId = line("leRxFcId");
    ckIsTxExtIdIncluded = check("ckIsTxExtIdIncluded");
    leTxExtId = line("leTxExtId");
    ckIsRxFcExtIdIncluded = check("ckIsRxFcExtIdIncluded");
    leRxFcExtId = line("leRxFcExtId");
    ckIsTxFramePadding = check("ckIsTxFramePadding");
    leTxPaddingValue = line("leTxPaddingValue");
    ckIsOverwriteRxFcStMin = check("ckIsOverwriteRxFcStMin");
    leStMinValue = line("leStMinValue");
    ckIsTxOnlyIsotpMsgDisplayed = check("ckIsTxOnlyIsotpMsgDisplayed");
    leRxIdMask = line("leRxIdMask");
    ckIsRxExtIdIncluded = check("ckIsRxExtIdIncluded");
    leRxExtId = line("leRxExtId");
    leRxExtIdMask = line("leRxExtIdMask");
    ckIsRxOnlyIsotpMsgDisplayed = check("ckIsRxOnlyIsotpMsgDisplayed");
    leTxFcId = line("leTxFcId");
    ckIsTxFcExtIdIncluded = check("ckIsTxFcExtIdIncluded");
    leTxFcExtId = line("leTxFcExtId");
    ckIsTxFcPadding = check("ckIsTxFcPadding");
    leTxFcPaddingValue = line("leTxFcPaddingValue");
    rbTxFcFsValueCTS = new QRadioButton(dialog);
    rbTxFcFsValueCTS->setObjectName(QStringLiteral("rbTxFcFsValueCTS"));
    rbTxFcFsValueWT = new QRadioButton(dialog);
    rbTxFcFsValueWT->setObjectName(QStringLiteral("rbTxFcFsValueWT"));
    leTxFcBlockSize = line("leTxFcBlockSize");
    leTxFcStMin = line("leTxFcStMin");

    gbTestPresentCyclic = new QGroupBox(dialog);
    gbTestPresentCyclic->setObjectName(QStringLiteral("gbTestPresentCyclic"));
    // The editors below are children of the dialog, not of this box, so unchecking it does not
    // disable them.
    gbTestPresentCyclic->setCheckable(true);
    leReqId0x3E_Cyclic = line("leReqId0x3E_Cyclic");
    leResponseId0x3E_Cyclic = line("leResponseId0x3E_Cyclic");
    leTPRInterval = line("leTPRInterval");
    // Each pair of radio buttons excludes itself only, as in its own box.
    auto *addressing = new QButtonGroup(dialog);
    rbPhysicalRequest0x3E_Cyclic = new QRadioButton(dialog);
    rbPhysicalRequest0x3E_Cyclic->setObjectName(QStringLiteral("rbPhysicalRequest0x3E_Cyclic"));
    rbFunctionalRequest0x3E_Cyclic = new QRadioButton(dialog);
    rbFunctionalRequest0x3E_Cyclic->setObjectName(QStringLiteral("rbFunctionalRequest0x3E_Cyclic"));
    addressing->addButton(rbPhysicalRequest0x3E_Cyclic);
    addressing->addButton(rbFunctionalRequest0x3E_Cyclic);
    // All four radio buttons share one parent, and Qt makes such siblings exclude each other
    // unless they are grouped: checking rbTxFcFsValueWT would otherwise clear
    // rbPhysicalRequest0x3E_Cyclic. Neither pair starts with a checked button.
    auto *flowStatus = new QButtonGroup(dialog);
    flowStatus->addButton(rbTxFcFsValueCTS);
    flowStatus->addButton(rbTxFcFsValueWT);
    cmbSubFunction0x3E_Cyclic = new QComboBox(dialog);
    cmbSubFunction0x3E_Cyclic->setObjectName(QStringLiteral("cmbSubFunction0x3E_Cyclic"));
    cmbSubFunction0x3E_Cyclic->addItem(QStringLiteral("$00: zeroSubfunction"));
    ckSuppressPosRes0x3E_Cyclic = check("ckSuppressPosRes0x3E_Cyclic");
}
