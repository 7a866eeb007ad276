#pragma once

#include "diagnosticrunstate.h"
#include "servicemodel.h"

#include <QHash>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>

#include <array>

class CddData;
class QBuffer;
class DiagnosticSettingDialog;
class DevicePlacing;
class QAbstractButton;
class QComboBox;
class QPlainTextEdit;
class UdsDownloadFuncBlock;
class UdsReadDataByIdentifier;
class UdsTraceFeed;
class UdsTraceModel;
class DoIPClient;
class GroupServiceObject;
class IProject;
class ProjectStoreNode;
class QAction;
class QMenu;
class QStandardItemModel;
class QTimer;
class ReadDidTableModel;
struct DidEntry;
class WriteDidTableModel;
namespace QtCSV {
class StringData;
}
class QValidator;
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
    void handleTransportLayerChanged();

signals:
    void sigCloseDoiPConnection();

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
    void setDeviceConnected(bool connected) { m_deviceConnected = connected; }
    // From a device reset until the device has told its protocols again,
    // ISO-TP is not set up on it: a launch over ISO-TP waits (at most
    // Project::ProtocolsWaitMs, as long as the project waits to place what
    // the device holds) and then goes out, or is refused with the reason.
    bool isDeviceSettingUp() const { return m_deviceSettingUp; }
    bool isLaunchHeld() const { return m_launchHeld; }

    void handleServiceLogRecord(UdsLogFormat log);
    void updateReadDidValues(const UdsLogFormat &log);
    QString traceSelectionText() const;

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

    void handleLaunchClicked();
    void showTreeContextMenu(const QPoint &position);
    void showTraceContextMenu(const QPoint &position);
    void on_udsServiceManageTreeView_pressed(const QModelIndex &index);
    void on_leGroupServicesDelay_editingFinished();
    void on_rbMenuStandard_toggled(bool checked);
    void on_rbMenuCdd_toggled(bool checked);

    // ---- page binding ----
public slots:
    // Writes the service's values into its page and refreshes the preview;
    // reads the service only.
    void fillServiceData(ServiceObject *service);

public:
    void fillServiceCommonData(ServiceObject *service);
    void updateRawDataDisplay(ServiceObject *service);

private:
    // False where the page stops early and shows no preview.
    bool fillServicePage(ServiceObject *service);
    static QByteArray requestParametersOf(ServiceObject *service);
    template<typename T>
    T *pageWidget(const QString &name, int serviceId) const;
    // ---- end of page binding ----

    // ---- session, communication and raw-parameter pages ----
private slots:
    void on_cmbDiagSession0x10_currentIndexChanged(int index);
    void on_cmbResetType0x11_currentIndexChanged(int index);
    void on_cmbSubFunction0x3E_currentIndexChanged(int index);
    void on_cmbDTCSettingType0x85_currentIndexChanged(int index);
    void on_cmbControlType0x28_currentIndexChanged(int index);
    void on_cbNormalComm0x28_toggled(bool checked);
    void on_cbNetworkManagement0x28_toggled(bool checked);
    void on_rbAllNetworks0x28_toggled(bool checked);
    void on_rbThisNetwork0x28_toggled(bool checked);
    void on_rbSpecificNetwork0x28_toggled(bool checked);
    void on_cbSpecificNetwork0x28_currentIndexChanged(int index);
    void on_pteRawData0x34_textChanged();
    void on_pteRawData0x35_textChanged();
    void on_pteRawData0x36_textChanged();
    void on_pteRawData0x37_textChanged();
    void on_pteRawData0x3D_textChanged();
    void on_pteRawData0x83_textChanged();
    void on_pteRawData0x84_textChanged();
    void on_pteRawData0x86_textChanged();
    void on_pteRawData0x87_textChanged();
    void on_pteRawData0x31_textChanged();
    void on_pteControlState0x2F_textChanged();
    void on_pteControlEnableMask0x2F_textChanged();
    void on_pteDataRecords0x2C_textChanged();

private:
    template<typename T>
    void applyRawDataText(QPlainTextEdit *edit, bool padOddCount, void (T::*setter)(const QByteArray &));
    template<typename T>
    void applyComboValue(int index, int firstValue, void (T::*setter)(quint8));
    // network -1: keep the number (no entry chosen).
    void setCommunicationNetwork(bool checked, int network);
    // ---- end of session, communication and raw-parameter pages ----

    // ---- clear-DTC, memory, scaling, periodic, dynamic-define, write-DID,
    // IO-control and routine pages: 0x14, 0x23, 0x24, 0x2A, 0x2C, 0x2E,
    // 0x2F, 0x31 (diagnosticwindow_datapages.cpp, _datafill.cpp) ----
public:
    // Column 0 of the periodic identifier table: the row numbers, centred
    // and read-only.
    void renumberPeriodicIdentifiers();

private slots:
    void on_cmbPreDefinedClearType0x14_currentIndexChanged(int index);
    void on_leCustomDTCGroup0x14_editingFinished();
    void on_rbPreDefinedClear0x14_toggled(bool checked);
    void on_cmbMemoryAddrLength0x23_currentIndexChanged(int index);
    void on_cmbMemorySizeLength0x23_currentIndexChanged(int index);
    void on_cmbStartMemoryAddress0x23_currentTextChanged(const QString &text);
    void on_leMemorySize0x23_editingFinished();
    void on_leDataIdentifier0x24_editingFinished();
    void on_cmbTransmissionMode0x2A_currentIndexChanged(int index);
    void on_tblPeriodicIdentifier0x2A_cellChanged(int row, int column);
    void on_pbAddPeriodicIdentifier0x2A_clicked();
    void on_pbDelPeriodicIdentifier0x2A_clicked();
    void on_cmbDefineByIdentifier0x2C_currentIndexChanged(int index);
    void on_cmbDidNumberUpper0x2C_currentIndexChanged(int index);
    void on_cmbDidNumberLower0x2C_currentIndexChanged(int index);
    void on_leDataIdentifier0x2E_editingFinished();
    void on_leDataRecord0x2E_editingFinished();
    void on_leDataIdentifier0x2F_editingFinished();
    void on_ckDataIdentifier0x2F_toggled(bool checked);
    void on_cmbIoControlParameter0x2F_currentIndexChanged(int index);
    void on_ckControlMaskBits0x2F_toggled(bool checked);
    void on_leRoutineIdentifier0x31_editingFinished();
    void on_cmbRoutineControlType0x31_currentIndexChanged(int index);

private:
    // The fill rows of these pages; false where the page stops early.
    bool fillDataServicePage(ServiceObject *service);
    void fillClearDtcPage(ServiceObject *service);
    bool fillReadMemoryPage(ServiceObject *service);
    void fillScalingPage(ServiceObject *service);
    bool fillPeriodicPage(ServiceObject *service);
    void fillDynamicDefinePage(ServiceObject *service);
    void fillWriteDidPage(ServiceObject *service);
    void fillIoControlPage(ServiceObject *service);
    void fillRoutinePage(ServiceObject *service);
    void rebuildPeriodicIdentifiers();
    void setClearDtcGroupFromCombo(int index);
    void setDynamicDataIdentifier(int upperIndex, int lowerIndex);
    void showDataRecords0x2C(int definitionType);
    // ---- end of clear-DTC, data, IO-control and routine pages ----

    // ---- shared page editors and security access (diagnosticwindow_wiring.cpp,
    // diagnosticwindow_security.cpp): name, request id, addressing and
    // suppress editors of every page, the 0x22 table's model, the 0x27 page
    // and the 0xFC access-type pair ----
public slots:
    void handleServiceNameChanged();
    void handleSuppressPosResChanged(bool checked);

public:
    void handleRequestIdChanged();
    void handlePhysicalRequestChanged(bool checked);
    // Gives the current security-access function block the pair of access
    // types starting at accessType (its requestSeed type).
    void setFuncBlockAccessType(int accessType);

private slots:
    void on_cmbAccessType0x27_currentIndexChanged(int index);
    void on_leSeedAndKey0x27_editingFinished();

private:
    void connectPageEditors();
    void connectServiceNameEditors();
    void connectRequestIdEditors();
    void connectPhysicalRequestEditors();
    void connectSuppressPosResEditors();
    void connectFuncBlockAccessTypeCombos();
    template<typename T>
    T *sharedEditor(const char *stem, const char *page) const;
    // The current service when the editor sits on its page; null otherwise.
    ServiceObject *editedService(const QObject *editor) const;
    UdsServiceObject *editedUdsService(const QObject *editor) const;
    // ---- end of shared page editors and security access ----

    // ---- ReadDTCInformation (0x19) page: report sub-pages, mask bit boxes,
    // the linked widgets and their masters (diagnosticwindow_dtcpage.cpp) ----
public:
    // A status-mask bit box toggled: the same bit in all four status rows,
    // then the mask with that bit into the four status mask combos.
    void handleDtcStatusMaskBitToggled(int bit, bool checked);
    void syncDtcStatusMaskBit(int bit, bool checked);
    void handleDtcSeverityMaskBitToggled(int bit, bool checked);
    // The DTC bytes of the report 0x04 row into the shown read-DTC service.
    void commitDtcMaskRecord();

private slots:
    void on_cmbSubFunction0x19_currentIndexChanged(int index);
    void on_cmbDTCStatusMask0x19_currentIndexChanged(int index);
    void on_cmbDTCSeverityMask0x19_currentIndexChanged(int index);
    void on_cmbDTCSnapShotRecord0x19_currentIndexChanged(int index);
    void on_cmbDTCStoredDataRecordNumber0x19_currentIndexChanged(int index);
    void on_cmbDTCExtendedDataRecord0x19_currentIndexChanged(int index);
    void on_cmbMemorySelection0x17_0x19_currentIndexChanged(int index);
    void on_cmbFunctionalGroupIdentifier0x42_0x19_currentIndexChanged(int index);
    void on_cmbDTCBytesHighExtDataRecord0x19_currentIndexChanged(int index);
    void on_cmbDTCBytesMediumExtDataRecord0x19_currentIndexChanged(int index);
    void on_cmbDTCBytesLowExtDataRecord0x19_currentIndexChanged(int index);

private:
    void connectReadDtcInformationEditors();
    void connectDtcStatusMaskEditors();
    void connectDtcSeverityMaskEditors();
    void connectDtcBytesEditors();
    void linkDtcCombos(const QList<QComboBox *> &group);
    void commitExtDataRecordDtcBytes();
    // False where the page stops early (a mask record too short for the
    // report) and shows no preview.
    void fillReadDtcPage(ServiceObject *service);
    void showReadDtcSubPage(int reportIndex);
    // ---- end of ReadDTCInformation page ----

    // ---- read-DID list of the 0x22 page and write-DID list of the 0xFB
    // page, with CSV import and export (diagnosticwindow_didlists.cpp) ----
public:
    // What the CSV buttons do once their file dialog has a path; what goes
    // wrong is shown in a message box.
    void importReadDataIdentifiers(const QString &path);
    void importWriteDataIdentifiers(const QString &path);
    void exportReadDataIdentifiers(const QString &path);

public slots:
    // A table's cells into its service's list, the cells rewritten in their
    // normal form.
    void syncReadDataIdentifiers();
    void syncWriteDataIdentifiers();

private slots:
    void on_pb_AddDataIdentifier_RDByIdentifier_clicked();
    void on_pb_DeleteIdentifier_clicked();
    void on_pbReadDIDDeleteAll_clicked();
    void on_pbLoadDIDFromCsv_clicked();
    void on_pbExportToCsv0x22_clicked();
    void on_pbAddDataIdentifier0xFB_clicked();
    void on_pbDeleteIdentifier0xFB_clicked();
    void on_pbDeleteAllIdentifiers0xFB_clicked();
    void on_pbLoadDIDFromCsv0xFB_clicked();

private:
    void initDataIdentifierTables();
    void initReadDataIdentifierTable();
    void initWriteDataIdentifierTable();
    void renumberReadDataIdentifiers();
    void fillReadDataIdentifierTable(const QList<DidEntry> &entries);
    void appendReadDataIdentifierRows(QtCSV::StringData &data) const;
    void renumberWriteDataIdentifiers();
    void fillWriteDataIdentifierTable();
    // The page fills of 0x22 and 0xFB; they read the service only.
    void fillReadDataIdentifierPage(ServiceObject *service);
    void fillWriteDataIdentifierPage(ServiceObject *service);
    void showWriteDataIdentifiersRefused(const QString &why);
    // Above 0 while code rewrites a DID table: its own cell changes start
    // no synchronisation, so one pass stays one pass.
    int m_didTableUpdates = 0;
    // ---- end of read-DID and write-DID lists ----

    // ---- function-block pages 0xFC, 0xFD, 0xFE, 0xFF
    // (diagnosticwindow_blockpages.cpp) ----
public:
    // The key library's load result in labelParseState: 0 "Load Success",
    // -1 "Load Fail", -2 "Parse function Fail", anything else empty.
    void showKeyLibraryLoadState(int code);

private slots:
    void on_leDataRecord0xFC_editingFinished();
    void on_leKey0xFC_editingFinished();
    void on_cmbLoadKeyBy0xFC_currentIndexChanged(int index);
    // Enter only: a field that merely loses the focus loads nothing.
    void on_leScriptFileName0xFC_returnPressed();
    void on_pbLoadAlgrthmScript0xFC_clicked();
    void on_cmbDataFormatIdentifier0xFD_currentIndexChanged(int index);
    void on_cmbAddressAndLengthFormatIdentifier0xFD_currentIndexChanged(int index);
    void on_leMemoryAddress0xFD_editingFinished();
    void on_leMemorySize0xFD_editingFinished();
    void on_leBinFileFullName0xFD_editingFinished();
    void on_pbLoadFirmware0xFD_clicked();
    void on_leDelay0xFE_editingFinished();
    void on_pteRawData0xFF_textChanged();

private:
    // The fill rows of the two block pages; read the block only and load
    // nothing.
    void fillSecurityAccessBlockPage(ServiceObject *service);
    void fillDownloadBlockPage(ServiceObject *service);
    // The address and size a run of the block sends.
    void showDownloadFields(const UdsDownloadFuncBlock *block);
    // Loads the key library the user gave and shows the outcome.
    void loadKeyLibraryOfCurrentBlock(const QString &path);
    // Address (true) or size field of the download page into the block.
    void applyDownloadField(bool address);
    // Hands the image to the block; what goes wrong reading it is shown.
    void setFirmwareOfCurrentBlock(const QString &path);
    // ---- end of function-block pages ----

signals:
    // A service's values changed while its page is shown: the page refills.
    void sigRefillPage(ServiceObject *service);

private:
    // Removes the item and forgets the selection that went with it.
    bool removeAndForget(ServiceTreeItem *item);
    void setRunLock(bool running);
    // A launch over ISO-TP whose class the device could not be given.
    void noteUnregisteredTransport();
    void addNotice(int status, const QString &note);
    // What a launch hands on: the ISO-TP parameters, the item, the cyclic
    // tester present.
    void startRun(bool testerPresent);
    void holdLaunch(bool testerPresent);
    // A held launch given up: nothing was sent, the reason is told and the
    // window is idle again.
    void refuseHeldLaunch(const QString &reason);
    void dropHeldLaunch();
    // The window idle again after a run, its Launch button reading as before.
    void showRunEnded();
    void handleDeviceReset();
    void handleDeviceSetUpAgain();
    void createTraceView();
    void connectTreeAndTrace();
    void showPage(int key);
    QList<QAbstractButton *> launchButtons() const;

    int m_pageKey = ServiceMenuPage;
    DiagnosticRunState m_runState;
    UdsTraceModel *m_traceModel = nullptr;
    UdsTraceFeed *m_traceFeed = nullptr;
    // The editors of the shown page that a run disabled.
    QList<QPointer<QWidget>> m_lockedEditors;
    QMenu *m_traceMenu = nullptr;
    QAction *m_actClearTrace = nullptr;
    QAction *m_actCopyText = nullptr;
    bool m_deviceSettingUp = false;
    bool m_launchHeld = false;
    bool m_heldTesterPresent = false;
    QTimer *m_deviceSetUpWait = nullptr;
    // ---- end of service tree, launch and trace ----

private:
    void setupForm();
    void initComboBoxItems();
    void initValidators();
    void createSettingDialog();
    void createToolBar();
    void connectProjectSignals();
    void createServiceModel();
    void reapplyIsoTpParameters();
    // The device's part of this window: ISO-TP registered and parameterised,
    // placed again with everything else the project keeps in the device.
    void placeIsoTpSetUp(DevicePlacing &placing);
    void handleDeviceConnectionChanged(bool connected);
    void handOverCddServiceNames(const QHash<QString, int> &names);

    ProjectStoreNode *storeRoot() const;
    // The files the configuration names are held whole while the window
    // lives, and kept in the store as the project keeps its files: relative
    // to the project where they lie in its folder (ProjectPaths).
    QString fileFromStore(const QString &stored) const;
    QString fileForStore(const QString &file) const;
    void readIsoTpSection(ProjectStoreNode *section, int txFcPaddingBase);
    void readDoIPSection(ProjectStoreNode *section);
    void readTesterPresentSection(ProjectStoreNode *section);
    void restoreService(ProjectStoreNode *serviceNode);
    // Files the restored configuration names that could not be read.
    void showRestoreProblems();
    // The file's content for an import, or false after telling the user why
    // it cannot be had.
    bool openDidListFile(const QString &path, QBuffer *content);

    Ui::DiagnosticWindow *m_ui = nullptr;
    QValidator *m_hexValidator = nullptr;
    QValidator *m_decimalValidator = nullptr;
    DiagnosticSettingDialog *m_settingDialog = nullptr;
    QMenu *m_treeMenu = nullptr;
    IProject *const m_project;
    ProjectStoreNode *const m_storeNode;
    UdsTesterPresentCyclic *m_testerPresentCyclic = nullptr;
    QString m_name;
    ISO15765Config *m_isoTpConfig = nullptr;
    UDSTPLayerBase *m_transportLayer = nullptr;
    UDSClient *m_udsClient = nullptr;
    DoIPClient *m_doipClient = nullptr;
    ServiceObject *m_curService = nullptr;
    ServiceTreeItem *m_curItem = nullptr;
    // Persistent: rows inserted or removed above it keep it on its row.
    QPersistentModelIndex m_curIndex;
    ServiceTreeItem *m_curGroupItem = nullptr;
    GroupServiceObject *m_curGroup = nullptr;
    QAction *m_actSettings = nullptr;
    QAction *m_actLoadCdd = nullptr;
    ReadDidTableModel *m_readDidModel = nullptr;
    WriteDidTableModel *m_writeDidModel = nullptr;
    QHash<int, int> m_pageIndexes;
    bool m_deviceConnected = false;
    int m_transportType;
    ServiceModel *m_serviceModel = nullptr;
    CddData *m_cddData = nullptr;
};
