#pragma once

#include <QList>
#include <QSize>

class CarConfigWindow;
class ConnectDialog;
class DevTraceDialog;
class DeviceConfig;
class DiagnosticWindow;
class IProject;
class LogViewWindow;
class MsgSenderDialog;
class ProjectConfigDialog;
class ProjectStoreNode;
class QString;
class QStringList;
class QWidget;
class SScreenConfigDialog;
class SimulationWindow;
class UpgradeDialog;
class XDialogDbcSignalSelect;
class XDialogObjSelect;

// What the open project asks of the program's shell: the main window's state
// and the windows and dialogs the project opens. The shell hands one over
// when it creates the project, so the project builds, runs and is tested
// without knowing a window; a project given none opens no window.
class ProjectShell
{
public:
    virtual ~ProjectShell() = default;

    // The project the windows work on; called once, by the project.
    virtual void setProject(IProject *project) = 0;

    // The main window, parent of the project's dialogs; null without one.
    virtual QWidget *mainWindow() const = 0;
    // Any thread: the frame dispatcher reads it from its own.
    virtual QList<SimulationWindow *> simulationWindows() const = 0;
    virtual QSize mdiAreaSize() const = 0;
    virtual int currentInterfaceIndex() const = 0;
    virtual void setRunActions(int runState) = 0;
    virtual void updateDeviceState(bool closed) = 0;
    virtual void updateDeviceList(const QStringList &devices) = 0;
    virtual void updateDeviceConnState(const QString &devName, bool isConnected) = 0;

    // The dialogs every project has, made when it starts.
    virtual void createDialogs() = 0;
    // Every window the project opened goes with it.
    virtual void deleteWindows() = 0;
    // Before the store is written: the windows that keep settings in it
    // put them there.
    virtual void saveWindowSettings() = 0;
    // The files the windows name in the store (below root), made good for
    // the project saved as newProjectFile (ProjectPaths::rebase), whether
    // or not their windows are open.
    virtual void rebaseWindowFiles(ProjectStoreNode *root, const QString &oldProjectFile,
                                   const QString &newProjectFile) = 0;

    virtual void execProjectConfig() = 0;
    virtual void execConnectDialog() = 0;
    virtual void showMessageSender() = 0;
    virtual void showUpgradeDialog() = 0;
    virtual void showDeviceConfig() = 0;
    virtual void showScreenConfig() = 0;
    virtual void openDevTrace() = 0;
    virtual void showLogViewer() = 0;
    virtual void showCarConfig() = 0;
    virtual void showDiagnosticWindow() = 0;
    virtual void showLogToCsv() = 0;

    virtual ConnectDialog *connectDialog() const = 0;
    virtual ProjectConfigDialog *projectConfigDialog() const = 0;
    virtual UpgradeDialog *upgradeDialog() const = 0;
    virtual MsgSenderDialog *msgSenderDialog() const = 0;
    virtual QList<XDialogObjSelect *> objectPickers() const = 0;
    virtual XDialogDbcSignalSelect *dbcSignalSelect() const = 0;
    virtual DiagnosticWindow *diagnosticWindow() const = 0;
    virtual void setDiagnosticWindow(DiagnosticWindow *window) = 0;
    virtual DeviceConfig *deviceConfig() const = 0;
    virtual SScreenConfigDialog *screenConfig() const = 0;
    virtual DevTraceDialog *latestDevTrace() const = 0;
    virtual LogViewWindow *logViewer() const = 0;
    virtual CarConfigWindow *carConfig() const = 0;
};
