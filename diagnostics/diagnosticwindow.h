#pragma once

#include "servicemodel.h"

#include <QMainWindow>

class DiagnosticSettingDialog;
class DoIPClient;
class GroupServiceObject;
class IProject;
class ProjectStoreNode;
class ServiceTreeItem;
class UDSClient;
class UDSTPLayerBase;
class UdsTesterPresentCyclic;
struct ISO15765Config;

// The diagnostic window: the tree of service groups, the transport chosen
// in its settings dialog and the UDS configuration kept in the project.
class DiagnosticWindow : public QMainWindow
{
    Q_OBJECT

public:
    DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project, int,
                     QWidget *parent = nullptr, int transportType = 0);
    ~DiagnosticWindow() override;

    // The UDS configuration in the window's project-store node (the store
    // operations, diagnosticwindow_store.cpp).
    void saveUdsConfiguration();
    void loadUdsConfiguration();
    void loadLegacySimulationConfiguration();
    void loadLegacyDoIPConfiguration();
    void applyGeneralSettings(const QString &cddPath, int interfaceIndex);

    void createServiceGroup(const QString &name, int interval);
    // Inserts a service into the current group, with the active transport's
    // ids; returns its item (null when nothing was inserted).
    ServiceTreeItem *addService(ServiceRecord &record, int row);

    int transportType() const { return m_transportType; }
    ServiceModel *serviceModel() const { return m_serviceModel; }
    DiagnosticSettingDialog *settingDialog() const { return m_settingDialog; }
    UDSClient *udsClient() const { return m_udsClient; }
    UDSTPLayerBase *transportLayer() const { return m_transportLayer; }
    ServiceTreeItem *currentGroupItem() const { return m_curGroupItem; }

public slots:
    void updateServiceInfo();
    void handleTransportLayerChanged();

signals:
    void intervalChanged(int delay);

private:
    void createSettingDialog();
    ProjectStoreNode *storeRoot() const;
    void readIsoTpSection(ProjectStoreNode *section, int txFcPaddingBase);
    void readDoIPSection(ProjectStoreNode *section);
    void readTesterPresentSection(ProjectStoreNode *section);
    void restoreService(ProjectStoreNode *serviceNode);

    ProjectStoreNode *const m_storeNode;
    IProject *const m_project;
    int m_transportType;
    UDSTPLayerBase *m_transportLayer = nullptr;
    UDSClient *m_udsClient = nullptr;
    ISO15765Config *m_isoTpConfig = nullptr;
    DoIPClient *m_doipClient = nullptr;
    UdsTesterPresentCyclic *m_testerPresentCyclic = nullptr;
    ServiceModel *m_serviceModel = nullptr;
    ServiceTreeItem *m_curGroupItem = nullptr;
    GroupServiceObject *m_curGroup = nullptr;
    DiagnosticSettingDialog *m_settingDialog = nullptr;
};
