/*
 * Plain bundle of pointers to the settings dialog's widgets, all null until setupUi has run. The
 * struct owns nothing: the widgets belong to the dialog passed in, so the pointers dangle once it
 * is destroyed, and a copy of the struct refers to the same widgets.
 */
#pragma once

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QWidget;

// The settings dialog's widgets that its store operations fill, named as in
// the dialog's form so that the form's generated class can take their place.
struct DiagnosticSettingWidgets
{
    // Must run before any member is dereferenced.
    void setupUi(QWidget *dialog);

    QLineEdit *leCddPath = nullptr;
    QLineEdit *leCfgPath = nullptr;
    QComboBox *cmbInterface = nullptr;
    QComboBox *cmbTransportLayer = nullptr;
    QLineEdit *leTxReqId = nullptr;
    QLineEdit *leRxId = nullptr;

    // ISO 15765-2 parameters.
    QLineEdit *leRxFcId = nullptr;
    QCheckBox *ckIsTxExtIdIncluded = nullptr;
    QLineEdit *leTxExtId = nullptr;
    QCheckBox *ckIsRxFcExtIdIncluded = nullptr;
    QLineEdit *leRxFcExtId = nullptr;
    QCheckBox *ckIsTxFramePadding = nullptr;
    QLineEdit *leTxPaddingValue = nullptr;
    QCheckBox *ckIsOverwriteRxFcStMin = nullptr;
    QLineEdit *leStMinValue = nullptr;
    QCheckBox *ckIsTxOnlyIsotpMsgDisplayed = nullptr;
    QLineEdit *leRxIdMask = nullptr;
    QCheckBox *ckIsRxExtIdIncluded = nullptr;
    QLineEdit *leRxExtId = nullptr;
    QLineEdit *leRxExtIdMask = nullptr;
    QCheckBox *ckIsRxOnlyIsotpMsgDisplayed = nullptr;
    QLineEdit *leTxFcId = nullptr;
    QCheckBox *ckIsTxFcExtIdIncluded = nullptr;
    QLineEdit *leTxFcExtId = nullptr;
    QCheckBox *ckIsTxFcPadding = nullptr;
    QLineEdit *leTxFcPaddingValue = nullptr;
    // Exclusive with rbTxFcFsValueWT: once one is checked, setChecked(false) on it has no effect,
    // so switch by checking the other.
    QRadioButton *rbTxFcFsValueCTS = nullptr;
    QRadioButton *rbTxFcFsValueWT = nullptr;
    QLineEdit *leTxFcBlockSize = nullptr;
    QLineEdit *leTxFcStMin = nullptr;

    // The cyclic tester present.
    QGroupBox *gbTestPresentCyclic = nullptr;
    QLineEdit *leReqId0x3E_Cyclic = nullptr;
    QLineEdit *leResponseId0x3E_Cyclic = nullptr;
    QLineEdit *leTPRInterval = nullptr;
    // Forms its own exclusive pair with rbFunctionalRequest0x3E_Cyclic, independent of the flow
    // status pair above.
    QRadioButton *rbPhysicalRequest0x3E_Cyclic = nullptr;
    QRadioButton *rbFunctionalRequest0x3E_Cyclic = nullptr;
    QComboBox *cmbSubFunction0x3E_Cyclic = nullptr;
    QCheckBox *ckSuppressPosRes0x3E_Cyclic = nullptr;
};
