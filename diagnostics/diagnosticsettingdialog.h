#pragma once

#include <QDialog>

class CddData;
class DoIPClient;
class IProject;
class QLineEdit;
class ISO15765;
class ServiceModel;
class UDSTPLayerBase;
class UdsTesterPresentCyclic;
struct ISO15765Config;

namespace Ui {
class DiagnosticSettingDialog;
}

// How UDS requests reach the ECU: the interface channel, the transport
// (ISO 15765-2 through the device or DoIP) with its parameters, the cyclic
// tester present and the CDD file. The dialog makes and owns the parameter
// record and both transports; every edit takes effect in them at once.
class DiagnosticSettingDialog : public QDialog
{
    Q_OBJECT

public:
    DiagnosticSettingDialog(IProject *project, ServiceModel *serviceModel, QWidget *parent = nullptr);
    ~DiagnosticSettingDialog() override;

    ISO15765Config *iso15765Config() const { return m_isoTpConfig; }
    ISO15765 *iso15765() const { return m_iso15765; }
    DoIPClient *doipClient() const { return m_doipClient; }
    UDSTPLayerBase *currentTransportLayer() const { return m_currentTransportLayer; }
    UdsTesterPresentCyclic *testerPresentCyclic() const { return m_testerPresentCyclic; }
    // 0 ISO 15765-2, 1 DoIP.
    int transportLayerType() const { return m_transportLayerType; }
    int channel() const { return m_channel; }

    QString cddFilePath() const;
    QString cfgFilePath() const;
    int interfaceIndex() const;

    // Store operations: what a restored configuration sets in the dialog.
    void applyGeneralSettings(const QString &cddPath, int interfaceIndex);
    void selectDoIPTransport();
    void updateIsoTpWidgets();
    void updateTesterPresentWidgets();

    // True when low <= value <= high; otherwise warns with the three values
    // written in base and returns false.
    bool checkValueRange(quint32 low, quint32 high, quint32 value, int base);

    // Reads a CDD file chosen elsewhere and applies its transport attributes
    // and tester-present interval when it reads; the file dialog's half of
    // loadCddFile.
    void loadCddFromPath(const QString &path);

public slots:
    void loadCddFile();

signals:
    void sigTransportLayerChanged(int type);
    void reqIdAndRespIdChanged();
    void unloadCdd();
    void sigSendRequestVehicleId();

private slots:
    void on_listWidget_currentRowChanged(int currentRow);
    void on_pbISOTPAdvancedSetting_clicked(bool checked);
    void on_pbRefreshBtn_clicked();
    void on_pbInterfacesRefreshBtn_clicked();
    void updateDoIPSettings();
    void doipEntityRoutineActivationChanged(bool isReady);
    void on_cmbNetWorkInterfaces_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

    void on_leTxReqId_editingFinished();
    void on_leRxId_editingFinished();
    void on_leRxFcId_editingFinished();
    void on_leRxIdMask_editingFinished();
    void on_leRxExtIdMask_editingFinished();
    void on_leTxFcId_editingFinished();
    void on_leTxFcPaddingValue_editingFinished();
    void on_leRxFcExtId_editingFinished();
    void on_leTxExtId_editingFinished();
    void on_leStMinValue_editingFinished();
    void on_leTxPaddingValue_editingFinished();
    void on_leRxExtId_editingFinished();
    void on_leTxFcExtId_editingFinished();
    void on_leTxFcBlockSize_editingFinished();
    void on_leTxFcStMin_editingFinished();

    void on_ckIsTxOnlyIsotpMsgDisplayed_toggled(bool checked);
    void on_ckIsRxFcExtIdIncluded_toggled(bool checked);
    void on_ckIsTxExtIdIncluded_toggled(bool checked);
    void on_ckIsOverwriteRxFcStMin_toggled(bool checked);
    void on_ckIsTxFramePadding_toggled(bool checked);
    void on_ckIsRxExtIdIncluded_toggled(bool checked);
    void on_ckIsRxOnlyIsotpMsgDisplayed_toggled(bool checked);
    void on_ckIsTxFcExtIdIncluded_toggled(bool checked);
    void on_ckIsTxFcPadding_toggled(bool checked);
    void on_rbTxFcFsValueCTS_toggled(bool checked);
    void on_rbTxFcFsValueWT_toggled(bool checked);

    void on_cmbTransportLayer_currentIndexChanged(int index);
    void on_cmbInterface_currentIndexChanged(int index);

    void on_gbTestPresentCyclic_toggled(bool checked);
    void on_leTPRInterval_editingFinished();
    void on_ckSuppressPosRes0x3E_Cyclic_toggled(bool checked);
    void on_cmbSubFunction0x3E_Cyclic_currentIndexChanged(int index);
    void on_rbPhysicalRequest0x3E_Cyclic_toggled(bool checked);
    void on_pbReqVehicleId_clicked();
    void on_pbUnLoadCdd_clicked();

private:
    void createTransportLayers();
    void fillNetworkInterfaces();
    // The request and response id fields show the ids of the transport in
    // use: a field left showing the other one's would be written into this
    // one's settings at the next end of an edit.
    void showTransportIds();
    void applyCddTransportAttributes();
    void applyCddTesterPresentInterval();
    // The range-checked byte editors: the field read as hex, stored when it
    // fits a byte and rewritten as "0x" and its digits.
    bool editByte(QLineEdit *field, quint8 &target, bool upperCase);

    Ui::DiagnosticSettingDialog *m_ui;
    UdsTesterPresentCyclic *m_testerPresentCyclic;
    ISO15765Config *m_isoTpConfig;
    UDSTPLayerBase *m_currentTransportLayer = nullptr;
    DoIPClient *m_doipClient = nullptr;
    ISO15765 *m_iso15765 = nullptr;
    IProject *m_project;
    int m_channel = 0;
    int m_transportLayerType = 0;
    ServiceModel *m_serviceModel;
    CddData *m_cddData;
};
