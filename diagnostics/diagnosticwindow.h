#pragma once

#include "servicemodel.h"

#include <QHash>
#include <QMainWindow>
#include <QModelIndex>

#include <array>

class CddData;
class DiagnosticSettingDialog;
class DoIPClient;
class GroupServiceObject;
class IProject;
class ProjectStoreNode;
class QAction;
class QMenu;
class QStandardItemModel;
class ServiceTreeItem;
class UDSClient;
class UDSTPLayerBase;
class UdsTesterPresentCyclic;
struct ISO15765Config;

namespace Ui {
class DiagnosticWindow;
}

// The UDS tester's window: the tree of service groups, one editor page per
// service kind, the transport chosen in its settings dialog, the catalogue
// of a loaded CDD file and the UDS configuration kept in the project.
class DiagnosticWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Service ids in the order of the editor pages: 0 the group page, 1 the
    // service menu (also shown for the "+ New Service" placeholder).
    static const std::array<int, 32> servicePageIds;
    // Three quarters of the screen's available height, 850:600 wide.
    static QSize sizeForAvailableHeight(int availableHeight);

    DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project,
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
    ServiceObject *currentService() const { return m_curService; }
    bool isDeviceConnected() const { return m_deviceConnected; }
    // The page of udsServiceSubWidget for a service id; 0 for an unknown id.
    int pageIndexOf(int serviceId) const { return m_pageIndexes.value(serviceId, 0); }

public slots:
    void showUdsSettingDialog();
    void unloadCdd();
    void cddFileIsLoaded(bool state);
    void updateServiceInfo();
    void handleTransportLayerChanged();

signals:
    void sigCloseDoiPConnection();
    void intervalChanged(int delay);

private:
    void setupForm();
    void createSettingDialog();
    void createToolBar();
    void connectProjectSignals();
    void createServiceModel();
    void reapplyIsoTpParameters();
    void handleDeviceConnectionChanged(bool connected);
    void handOverCddServiceNames(const QHash<QString, int> &names);

    ProjectStoreNode *storeRoot() const;
    void readIsoTpSection(ProjectStoreNode *section, int txFcPaddingBase);
    void readDoIPSection(ProjectStoreNode *section);
    void readTesterPresentSection(ProjectStoreNode *section);
    void restoreService(ProjectStoreNode *serviceNode);

    Ui::DiagnosticWindow *m_ui = nullptr;
    DiagnosticSettingDialog *m_settingDialog = nullptr;
    QMenu *m_treeMenu = nullptr;
    IProject *const m_project;
    ProjectStoreNode *const m_storeNode;
    int m_idle = 1;
    UdsTesterPresentCyclic *m_testerPresentCyclic = nullptr;
    QString m_name;
    ISO15765Config *m_isoTpConfig = nullptr;
    UDSTPLayerBase *m_transportLayer = nullptr;
    UDSClient *m_udsClient = nullptr;
    DoIPClient *m_doipClient = nullptr;
    ServiceObject *m_curService = nullptr;
    ServiceTreeItem *m_curItem = nullptr;
    QModelIndex m_curIndex;
    ServiceTreeItem *m_curGroupItem = nullptr;
    GroupServiceObject *m_curGroup = nullptr;
    QAction *m_actSettings = nullptr;
    QAction *m_actLoadCdd = nullptr;
    QStandardItemModel *m_readDidModel = nullptr;
    QStandardItemModel *m_writeDidModel = nullptr;
    QHash<int, int> m_pageIndexes;
    bool m_deviceConnected = false;
    int m_transportType;
    ServiceModel *m_serviceModel = nullptr;
    CddData *m_cddData = nullptr;
};
