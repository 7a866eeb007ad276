#pragma once

#include "diagnosticrunstate.h"
#include "servicemodel.h"

#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>

class DiagnosticSettingDialog;
class QAction;
class QMenu;
class UdsAddServiceMenu;
class UdsReadDataByIdentifier;
class UdsTraceFeed;
class UdsTraceModel;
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

    int transportType() const { return m_transportType; }
    ServiceModel *serviceModel() const { return m_serviceModel; }
    DiagnosticSettingDialog *settingDialog() const { return m_settingDialog; }
    UDSClient *udsClient() const { return m_udsClient; }
    UDSTPLayerBase *transportLayer() const { return m_transportLayer; }
    ServiceTreeItem *currentGroupItem() const { return m_curGroupItem; }

public slots:
    void handleTransportLayerChanged();

signals:
    void intervalChanged(int delay);

    // ---- Service tree, launch and trace (diagnosticwindow_tree.cpp,
    // diagnosticwindow_launch.cpp, diagnosticwindow_trace.cpp) ----
public:
    // The page keys the tree shows besides the services' own ids.
    enum PageKey { GroupPage = 0, ServiceMenuPage = 1 };

    void createServiceGroup(const QString &name, int interval);
    // Inserts a service into the current group, with the active transport's
    // ids; returns its item (null when nothing was inserted).
    ServiceTreeItem *addService(ServiceRecord &record, int row);
    void applyTransportIds(ServiceObject *service);
    // Removes an item with its service (a group with its services); false
    // when the model keeps it (a running item).
    static bool removeTreeItem(ServiceModel *model, ServiceTreeItem *item);

    // A press on a tree row: the selection it makes current and the page key
    // to show (-1: nothing changes).
    int selectTreeIndex(const QModelIndex &index);
    void insertFromStandardMenu(const QModelIndex &index);
    void insertFromCddMenu(const QModelIndex &index);
    void insertFromAddMenu(const QModelIndex &index, QAction *action);
    // The group page's delay as typed.
    void setGroupDelayText(const QString &text);

    // Launch or stop from a Launch button (or the window's own call with the
    // button given).
    void launchOrStop(QObject *button);
    bool checkDeviceConnection();
    bool isIdle() const { return m_runState.isIdle(); }
    bool deviceConnected() const { return m_deviceConnected; }
    void setDeviceConnected(bool connected) { m_deviceConnected = connected; }

    void handleServiceLogRecord(UdsLogFormat log);
    void updateReadDidValues(const UdsLogFormat &log);
    QString traceSelectionText() const;

    ServiceObject *currentService() const { return m_curService; }
    ServiceTreeItem *currentItem() const { return m_curItem; }
    QModelIndex currentIndex() const { return m_curIndex; }
    GroupServiceObject *currentGroup() const { return m_curGroup; }
    int currentPageKey() const { return m_pageKey; }
    UdsTraceModel *traceModel() const { return m_traceModel; }
    QMenu *buildTreeContextMenu(const QModelIndex &index);

public slots:
    void updateServiceInfo();
    void handleServiceIsAble();
    void removeService(bool toggled = false);
    void removeAllServices(bool toggled = false);
    void addNewServiceGroup(bool toggled = false);
    void handleAllServicesSent();
    void clearTrace();
    void copyTraceSelection();

signals:
    void sigCloseDoiPConnection();
    // The page of a key is to be shown (the form switches its stacked page).
    void sigShowPage(int key);
    // A service's values changed while its page is shown: the page refills.
    void sigRefillPage(ServiceObject *service);

private:
    // Removes the item and forgets the selection that went with it.
    bool removeAndForget(ServiceTreeItem *item);
    void setRunLock(bool running);
    void createTraceView();
    void showPage(int key);

    ServiceObject *m_curService = nullptr;
    ServiceTreeItem *m_curItem = nullptr;
    QPersistentModelIndex m_curIndex;
    int m_pageKey = ServiceMenuPage;
    DiagnosticRunState m_runState;
    bool m_deviceConnected = false;
    UdsTraceModel *m_traceModel = nullptr;
    UdsTraceFeed *m_traceFeed = nullptr;
    QMenu *m_treeMenu = nullptr;
    QMenu *m_traceMenu = nullptr;
    QAction *m_actClearTrace = nullptr;
    QAction *m_actCopyText = nullptr;
    // ---- end of service tree, launch and trace ----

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
