#pragma once

#include <project/projectshell.h>

#include <QList>
#include <QMessageBox>
#include <QPointer>

class MainWindow;

// The shell's side of the open project: the windows and dialogs the project
// opens, with the main window as their parent, and the main window's state
// the project reads and sets. Without a main window the dialogs have no
// parent and the project sees no simulation window.
class ProjectWindows : public ProjectShell
{
public:
    explicit ProjectWindows(MainWindow *mainWindow);
    ~ProjectWindows() override;

    void setProject(IProject *project) override { m_project = project; }

    QWidget *mainWindow() const override;
    QList<SimulationWindow *> simulationWindows() const override;
    QSize mdiAreaSize() const override;
    int currentInterfaceIndex() const override;
    void setRunActions(int runState) override;
    void updateDeviceState(bool closed) override;
    void updateDeviceList(const QStringList &devices) override;
    void updateDeviceConnState(const QString &devName, bool isConnected) override;

    void createDialogs() override;
    void deleteWindows() override;
    void saveWindowSettings() override;
    void rebaseWindowFiles(ProjectStoreNode *root, const QString &oldProjectFile,
                           const QString &newProjectFile) override;

    void execProjectConfig() override;
    void execConnectDialog() override;
    void showMessageSender() override;
    void showUpgradeDialog() override;
    void showDeviceConfig() override;
    void showScreenConfig() override;
    void openDevTrace() override;
    void showLogViewer() override;
    void showCarConfig() override;
    void showDiagnosticWindow() override;
    void showLogToCsv() override;

    ConnectDialog *connectDialog() const override { return m_connectDialog; }
    ProjectConfigDialog *projectConfigDialog() const override { return m_projectConfigDialog; }
    UpgradeDialog *upgradeDialog() const override { return m_upgradeDialog; }
    MsgSenderDialog *msgSenderDialog() const override { return m_msgSenderDialog; }
    QList<XDialogObjSelect *> objectPickers() const override { return m_pickers; }
    XDialogDbcSignalSelect *dbcSignalSelect() const override;
    DiagnosticWindow *diagnosticWindow() const override { return m_diagnosticWindow; }
    void setDiagnosticWindow(DiagnosticWindow *window) override { m_diagnosticWindow = window; }
    DeviceConfig *deviceConfig() const override;
    SScreenConfigDialog *screenConfig() const override;
    DevTraceDialog *latestDevTrace() const override;
    LogViewWindow *logViewer() const override;
    CarConfigWindow *carConfig() const override;

    // What reportMissingFiles showed when the project opened; null when
    // nothing was missing or the user closed it.
    QMessageBox *missingFilesReport() const { return m_missingFilesReport; }

private:
    // The files the windows name but read only when they open: the user is
    // told of a missing one when the project opens, in a box that does not
    // block.
    void reportMissingFiles();

    MainWindow *m_mainWindow;
    IProject *m_project = nullptr;
    ConnectDialog *m_connectDialog = nullptr;
    ProjectConfigDialog *m_projectConfigDialog = nullptr;
    QList<XDialogObjSelect *> m_pickers;
    UpgradeDialog *m_upgradeDialog = nullptr;
    MsgSenderDialog *m_msgSenderDialog = nullptr;
    DiagnosticWindow *m_diagnosticWindow = nullptr;
    // Guarded: a device trace deletes itself when closed, and the main
    // window may have deleted any of them before the project goes.
    QPointer<DeviceConfig> m_deviceConfig;
    QPointer<SScreenConfigDialog> m_screenConfig;
    QPointer<DevTraceDialog> m_devTrace;
    QList<QPointer<DevTraceDialog>> m_devTraces;
    QPointer<LogViewWindow> m_logViewer;
    QPointer<CarConfigWindow> m_carConfig;
    QPointer<QMessageBox> m_missingFilesReport;
};
