#pragma once

#include "framedata.h"
#include "project.h"
#include "projectshell.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVector>

#include <bitset>
#include <memory>

class CarConfigWindow;
class ConnectDialog;
class DevTraceDialog;
class DeviceConfig;
class DiagnosticWindow;
class LogViewWindow;
class MsgSenderDialog;
class ProjectConfigDialog;
class ProjectStore;
class QMdiSubWindow;
class QThread;
class SScreenConfigDialog;
class SimulationView;
class UpgradeDialog;
class XBlock;
class XDialogDbcSignalSelect;
class XDialogObjSelect;
class XFrameDispatcher;

// (interface id, interface name), in the order the interfaces are shown.
using IntStringPairList = QList<QPair<int, QString>>;
Q_DECLARE_METATYPE(IntStringPairList)

// The open project: its store, the receive path through the frame
// dispatcher, the send gate, the run state and the project's dialogs, which
// the shell it was handed opens and keeps.
class IProject : public Project
{
    Q_OBJECT

public:
    enum RunState { Stopped = 0, Running = 1, Paused = 2 };

    // Takes the shell over; a project given none opens no window.
    IProject(std::unique_ptr<ProjectShell> projectShell, const QString &path);
    ~IProject() override;

    // Starts the dispatcher and creates the project's dialogs.
    void init();
    // How the caller waits while the dispatcher delivers what is queued.
    enum class DrainWait {
        Blocking,     // the calling thread waits
        ServingWindow // the window is repainted and served meanwhile; the user's input waits
    };
    // Stops the frame dispatcher after it has delivered what is queued;
    // called before the windows it delivers to are removed. A switch of
    // projects from the window's own menus serves the window meanwhile: a
    // full backlog takes its time to be delivered and logged.
    void shutdownRouting(DrainWait wait = DrainWait::Blocking) { stopDispatcher(wait); }

    ProjectStore *projectStore() const { return m_store; }
    // The file the project is: after a save under another name, that file.
    QString filePath() const { return m_filePath; }
    // That file with links resolved, taken when the project was opened or
    // saved under another name: the relative paths of the files the project
    // names are taken from its folder, also when the project was reached
    // through a link in another folder.
    QString canonicalFilePath() const { return m_canonicalFile; }
    // The name the project's settings give it.
    QString projectName() const;
    int currentInterface() const { return m_currentInterface; }
    void setCurrentInterface(int index) { m_currentInterface = index; }
    XFrameDispatcher *dispatcher() const { return m_dispatcher; }

    // True when the user cancelled the file dialog; a failed write is
    // reported to the user and also returns true, so nothing unsaved is
    // thrown away by the caller. A save into a chosen file binds the
    // project to it. A project in the installation's share folder (the
    // installed demo) is always saved into a file the user chooses, never
    // into that folder.
    bool save(bool saveAs);
    // 0 to go on (saved, or not wanted), -1 to cancel.
    int askSave();
    // Whether closing the project now would lose something: the windows and
    // items put their state into the store, as a save has them do, and the
    // store compares what a save would write with what the file held when
    // it was opened or last saved. Costs a walk of the whole store: asked
    // before a question, not after every edit.
    bool isModified();

    void setRunState(int state) override;
    void sendFrame(const XBusFrame *frame) override;

    // Called by the frame dispatcher (and replay) in their threads.
    void routeFrame(int interfaceIndex, FrameDataWrapper *wrapper, bool rx);
    void routeReceivedFrameToNodes(const QStringList &senders, const QStringList &receivers,
                                   FrameDataWrapper *wrapper);
    void routeSentFrameToNodes(const QStringList &senders, const QStringList &receivers,
                               FrameDataWrapper *wrapper);
    // The same by NodeNames numbers (each once), as the dispatcher has them.
    void routeReceivedFrameToNodes(const QVector<int> &senders, const QVector<int> &receivers,
                                   FrameDataWrapper *wrapper);
    void routeSentFrameToNodes(const QVector<int> &senders, const QVector<int> &receivers,
                               FrameDataWrapper *wrapper);
    // The node editor of an interface, null when there is none.
    SimulationView *simulationView(int interfaceIndex) const;
    // The root block of an interface's node editor, null when there is none.
    XBlock *rootBlock(int interfaceIndex) const;

    void updateDeviceState(bool closed);
    quint8 allocateBlockId();
    // Gives a deleted block's id back.
    void releaseBlockId(quint8 id);
    int deviceConnected() const { return m_deviceConnected; }

    ConnectDialog *connectDialog() const;
    ProjectConfigDialog *projectConfigDialog() const;
    UpgradeDialog *upgradeDialog() const;
    MsgSenderDialog *msgSenderDialog() const;
    // The pickers, in the order the project creates them.
    QList<XDialogObjSelect *> objectPickers() const;
    // The one DBC signal picker, shared by every dialog that picks a DBC
    // signal; null before init().
    XDialogDbcSignalSelect *dbcSignalSelect() const;
    DiagnosticWindow *diagnosticWindow() const;
    void setDiagnosticWindow(DiagnosticWindow *window);

    // The windows and dialogs the main window's menus open. Each is created
    // with the main window as parent when first needed and kept for the
    // project's life, except the device trace, of which every call adds one.
    void execProjectConfig();
    void execConnectDialog();
    void showMessageSender();
    void showUpgradeDialog();
    void showDeviceConfig();
    void showScreenConfig();
    void openDevTrace();
    void showLogViewer();
    void showCarConfig();
    void showDiagnosticWindow();
    void showLogToCsv();
    void remoteConnection() {}
    void diagnosticOverIp() {}

    DeviceConfig *deviceConfig() const;
    SScreenConfigDialog *screenConfig() const;
    DevTraceDialog *latestDevTrace() const;
    LogViewWindow *logViewer() const;
    CarConfigWindow *carConfig() const;

public slots:
    void updateDeviceList(const QStringList &devices) override;
    void updateDeviceConnState(const QString &devName, bool isConnected) override;
    void updateCurrentDevice(const QString &device);
    // Any thread: the device link calls it in its own.
    void handleFrame(const QByteArray &pdu) override;
    // The window's thread hands these in: a full backlog leaves the frame
    // out (counted and told) rather than holding the window.
    void handleProgramFrame(const QByteArray &pdu) override;
    void handleDeviceOpened() override;
    bool takesFramesInLinkThread() const override { return true; }
    // The program is about to reset the device (Device > Reset): the
    // device's time stamps that start again from here on, until the reset
    // is settled, are told as this reset's, not as one nobody told of.
    void resetAskedFor();

signals:
    void updateBusList(IntStringPairList infInfoList, QString projectName);
    void modifyWinName(QString oldName, QString newName);
    void rootDevNameUpdate(QString name);
    void showMessage(QString message);
    void sigActionStart();
    void addMdi(QMdiSubWindow *window);
    void reConDevice(QString device);
    void devConnectStateChanged(bool isConnected);
    void devConfigIsotpUpdated();
    void sigActionStop();

protected:
    // Clears the device's transmit buffers, then every owner of what the
    // device holds for the project places its part again (deviceEntries);
    // the status bar tells what went back after a reset, and what found no
    // room.
    void placeDeviceEntries(bool afterReset) override;
    void placeMissingDeviceEntries() override;

private:
    enum class ChangedFileAnswer { Overwrite, SaveElsewhere, Cancel };

    void deleteWindows();
    // Has every window and item that keeps state in the store put it there.
    void captureWindowState();
    // Once the items have restored themselves from the file, what they
    // write back counts as what the file holds.
    void takeRestoredStateAsSaved();
    void takeStateAsSaved();
    // Asks before a save replaces a file that changed on the disk since the
    // project read or wrote it; Overwrite without asking when it did not.
    ChangedFileAnswer askAboutChangedFile();
    void startDispatcher();
    void stopDispatcher(DrainWait wait = DrainWait::Blocking);
    void programResetSettled();

    std::unique_ptr<ProjectShell> m_ownedShell;
    QString m_filePath;
    QString m_canonicalFile;
    int m_currentInterface = 0;
    ProjectStore *m_store = nullptr;
    QThread *m_dispatcherThread = nullptr;
    XFrameDispatcher *m_dispatcher = nullptr;
    // Guards m_dispatcher against the link thread's handleFrame while the
    // dispatcher is started or stopped. Read-locked by those who hand frames
    // in, so that a link waiting for room never holds the window's thread.
    QReadWriteLock m_dispatcherLock;
    std::bitset<256> m_blockIds;
    int m_deviceConnected = 0;
    // A reset the program asked for is not settled yet: the frames before
    // its settling are not all handed on.
    bool m_programReset = false;
};
