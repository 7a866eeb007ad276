#pragma once

#include <settings/saveconfiginterface.h>
#include <project/iproject.h>

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QStringList>

class QComboBox;
class QLabel;
class QMenu;
class QMdiSubWindow;
class QSettings;
class QThread;
class QTimer;
class QCloseEvent;
class SimulationWindow;
class XSimulator;
class subWindowAction;

namespace Ui {
class MainWindow;
}

// The application's one top-level window: it owns the open project and one
// simulation window per interface of that project, shown one at a time.
class MainWindow : public QMainWindow, public SaveConfigInterface
{
    Q_OBJECT

public:
    explicit MainWindow(const QString &projectPath, QWidget *parent = nullptr);
    ~MainWindow() override;

    IProject *project() const { return m_project; }
    // A copy of the list; the frame dispatcher reads it from its thread.
    QList<SimulationWindow *> simulationWindows() const;
    QSize mdiAreaSize() const;
    int currentInterface() const { return m_currentInterface; }
    // The interface tab selected last: the channel whose DBC database the
    // signal pickers work on.
    int currentInterfaceIndex() const { return m_currentInterface; }
    QStringList recentProjects() const;

    void setRunActions(int runState);
    void updateDeviceState(bool closed);

    void loadConfig() override {}
    void saveConfig() override;

    // Ends the program as Exit does, but asks nothing and saves no project
    // (TERM, INT, HUP): the open dialogs are cancelled, the window closes,
    // and the close path finishes every log. Calling it again changes nothing.
    void closeWithoutAsking();
    // Cancels the open modal dialogs, the innermost first, each as if the
    // user had, so that whoever waits for one goes on.
    static void dismissModalDialogs();

signals:
    // The window has closed after closeWithoutAsking: the program is to
    // end, whatever other window is still up.
    void sigClosedWithoutAsking();

public:

    // Names of the sibling database browsers, looked up next to this
    // program first, then on the PATH.
    static const char DbBrowserProgram[];
    static const char LinBrowserProgram[];

public slots:
    void firstWindow();
    void tabChanged(int i);
    void updateBusList(IntStringPairList infInfoList, QString projectName);
    void showMessage(QString s);
    void addMdi(QMdiSubWindow *window);
    void opAction(subWindowAction *act, int remove);
    void handleCmdResponse(QByteArray raw);

private slots:
    void on_actionNew_Project_triggered();
    void on_actionOpen_Project_triggered();
    void on_actionSave_triggered();
    void on_actionSave_as_triggered();
    void on_actionProject_Settings_triggered();
    void on_actionExit_triggered();
    void on_actionStart_pelui_triggered();
    void on_actionPause_pelui_triggered();
    void on_actionStop_pelui_triggered();
    void on_actionDB_Editor_triggered();
    void on_actionLavorin_triggered();
    void on_actionAbout_triggered();
    void on_actionAddCAN1REAL_triggered();
    void on_actionAddCAN2REAL_triggered();
    void on_actionMinimize_All_Windows_triggered();
    void on_actionRestore_All_Windows_triggered();
    void on_actionDecimalMode_triggered();
    void on_actionMessage_Sender_triggered();
    void on_actionConnect_triggered();
    void on_actionFirmwareUpgrade_triggered();
    void on_actionDeviceReset_triggered();
    void on_actionRemote_triggered();
    void on_actionSerial_Screen_Config_triggered();
    void on_actionGlobal_Settings_triggered();
    void on_actionLog2Csv_Convertor_triggered();
    void on_actionLog_Viewer_triggered();
    void on_actionDiagnostic_Over_DoIP_triggered();
    void on_actionDiagnostic_Window_triggered();
    void on_actionCarConfigDialog_triggered();
    void actionactionDevTraceWindow_triggered();
    void openRecentProject();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void openProject(const QString &path);
    // Tells the user, and returns false, when the file is not a project.
    bool canOpenProject(const QString &path);
    void connectProject(IProject *project);
    // From the menus the window is served while the project's routing
    // drains; on the way out it is not.
    void closeProject(IProject::DrainWait wait = IProject::DrainWait::Blocking);
    void removeSimulationWindows();
    void createSimulationWindows(const IntStringPairList &list);
    // Asks the simulation windows for their state, then writes the project
    // file, or with saveAs a file the user chooses, which the project then
    // is. False when the user cancelled the file dialog or the write
    // failed: nothing was saved.
    bool saveProject(bool saveAs = false);
    // Asks to save a modified project; false when the user cancelled.
    bool settleUnsavedChanges();
    void addRecentProject(const QString &path);
    void storeRecentProjects(const QStringList &files);
    void updateRecentProjectActions();
    void createRecentProjectActions();
    void setupRecentMenu();
    void applyFontAndSize();
    // Runs the project settings dialog; the title follows the name it leaves.
    void execProjectSettings();
    void showProjectName();
    void closeAllDialogs();
    // What every accepted close does: the device closed, the dialogs too.
    void finishClose(QCloseEvent *event);
    // One step of closeWithoutAsking: a dialog still open is cancelled,
    // else the window is closed.
    void stepCloseWithoutAsking();
    void startSimulatorThread();
    void stopSimulatorThread();
    void startBrowser(const char *program, const QString &databasePath);
    // The Window menu's submenus list the measurement windows of the
    // interface shown; they are rebuilt when one comes, goes or is renamed.
    QMenu *windowMenu(int kind) const;
    void watchMeasurementWindow(QMdiSubWindow *window);
    void scheduleWindowMenus();
    void refreshWindowMenus();

    Ui::MainWindow *m_ui;
    IProject *m_project = nullptr;
    QComboBox *m_interfaceSelector = nullptr;
    QLabel *m_statusLabel = nullptr;
    int m_currentInterface = 0;
    // From a reset until its acknowledgement, however late.
    bool m_ignoreCmdResponse = true;
    bool m_resetAcknowledged = false;
    // The latest reset, and since when its acknowledgement is awaited.
    int m_resetRound = 0;
    QElapsedTimer m_resetSent;
    QSettings *m_settings = nullptr;
    QAction *m_devTraceAction = nullptr;
    const int m_maxRecentProjects = 4;
    QList<QAction *> m_recentProjectActions;
    mutable QMutex m_windowsMutex;
    QList<SimulationWindow *> m_simulationWindows;
    XSimulator *m_simulator = nullptr;
    QThread *m_simulatorThread = nullptr;
    bool m_windowMenusPending = false;
    QTimer *m_closeWithoutAskingTimer = nullptr;
    // Set while a way out of the project (New, Open, Open Recent, Exit)
    // runs: its questions and file dialogs run event loops of their own,
    // and a second way out taken meanwhile (a click already queued, the end
    // on a signal) must not close the project under the first.
    bool m_leavingProject = false;
};
