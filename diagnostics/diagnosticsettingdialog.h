#pragma once

#include <QDialog>

class CddData;
class DoIPClient;
class IProject;
class ISO15765;
class ServiceModel;
class UDSTPLayerBase;
class UdsTesterPresentCyclic;
struct DiagnosticSettingWidgets;
struct ISO15765Config;

// How UDS requests reach the ECU: the interface channel, the transport
// (ISO 15765-2 through the device or DoIP) with its parameters, the cyclic
// tester present and the CDD file. The dialog makes and keeps the parameter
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

signals:
    void sigTransportLayerChanged(int type);
    void reqIdAndRespIdChanged();
    void unloadCdd();
    void sigSendRequestVehicleId();

private slots:
    void on_cmbTransportLayer_currentIndexChanged(int index);
    void on_cmbInterface_currentIndexChanged(int index);

private:
    DiagnosticSettingWidgets *m_ui;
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
