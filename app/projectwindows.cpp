/*
 * Makes, shows and destroys the windows of the open project and passes calls between the project
 * and the main window. The project must be set before createDialogs(), which makes the dialogs
 * that stay until deleteWindows() and then reports missing files. The configuration, log viewer
 * and diagnostic windows are made when first asked for and then reused, while each device trace is
 * a new one. deleteWindows() takes down both kinds and leaves their pointers null, which is what
 * the null checks here rely on.
 */
#include "projectwindows.h"

#include <app/mainwindow.h>
#include <config/projectconfigdialog.h>
#include <config/sscreenconfigdialog.h>
#include <devicedialogs/connectdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/devtracedialog.h>
#include <devicedialogs/upgradedialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/udsstoredfiles.h>
#include <logging/logtocsvdialog.h>
#include <logging/logviewwindow.h>
#include <project/iproject.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>
#include <simulation/carconfigwindow.h>
#include <simulation/msgsenderdialog.h>
#include <simulation/simulationwindow.h>
#include <simulation/xdialogobjselect.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcProjectWindows, "corvane.project")

ProjectWindows::ProjectWindows(MainWindow *mainWindow) : m_mainWindow(mainWindow) {}

ProjectWindows::~ProjectWindows() = default;

QWidget *ProjectWindows::mainWindow() const { return m_mainWindow; }

QList<SimulationWindow *> ProjectWindows::simulationWindows() const
{
    return m_mainWindow ? m_mainWindow->simulationWindows() : QList<SimulationWindow *>();
}

QSize ProjectWindows::mdiAreaSize() const
{
    return m_mainWindow ? m_mainWindow->mdiAreaSize() : QSize();
}

int ProjectWindows::currentInterfaceIndex() const
{
    return m_mainWindow ? m_mainWindow->currentInterfaceIndex() : 0;
}

void ProjectWindows::setRunActions(int runState)
{
    if (m_mainWindow)
        m_mainWindow->setRunActions(runState);
}

void ProjectWindows::updateDeviceState(bool closed)
{
    if (m_mainWindow)
        m_mainWindow->updateDeviceState(closed);
    // Checked apart from the main window: the connect dialog exists only between createDialogs()
    // and deleteWindows(), and a state change outside that span must not touch it.
    if (m_connectDialog)
        m_connectDialog->setDisconnectedStyle(closed);
}

void ProjectWindows::updateDeviceList(const QStringList &devices)
{
    if (m_connectDialog)
        m_connectDialog->updateDeviceList(devices);
}

void ProjectWindows::updateDeviceConnState(const QString &devName, bool isConnected)
{
    if (m_connectDialog)
        m_connectDialog->updateDeviceConnState(devName, isConnected);
    if (isConnected && m_upgradeDialog)
        m_upgradeDialog->armVersionCapture();
}

// Call after setProject() and, for a further project, after deleteWindows(): the pointers are
// overwritten here without deleting what they held.
void ProjectWindows::createDialogs()
{
    QWidget *parent = m_mainWindow;
    m_projectConfigDialog = new ProjectConfigDialog(m_project, parent);
    m_connectDialog = new ConnectDialog(m_project, parent);
    m_pickers = XDialogObjSelect::createPickers(m_project, parent);
    m_upgradeDialog = new UpgradeDialog(m_project, parent);
    m_msgSenderDialog = new MsgSenderDialog(m_project, parent);
    reportMissingFiles();
}

namespace {

// Names the store node of the diagnostic window. The check for missing files, the rebasing of
// paths and the window itself must use the same key, or they would work on different nodes.
const QString DiagnosticWindowKey = QStringLiteral("DiagnosticWindow");

QString trWindows(const char *text)
{
    return QCoreApplication::translate("ProjectWindows", text);
}

} // namespace

void ProjectWindows::reportMissingFiles()
{
    ProjectStoreNode *diagnostics = m_project->projectStore()->root()->children().value(DiagnosticWindowKey);
    QStringList lines;
    for (const UdsStoredFiles::File &file : UdsStoredFiles::listed(diagnostics)) {
        const QString path = ProjectPaths::resolve(file.storedPath, m_project->canonicalFilePath());
        if (QFileInfo::exists(path))
            continue;
        // Both texts go into one arg() call: in two chained calls, a description that contains %2
        // would have the path put into it.
        lines << trWindows("%1: %2 is missing").arg(file.description, QDir::toNativeSeparators(path));
        qCWarning(lcProjectWindows).noquote() << lines.last();
    }
    if (lines.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, trWindows("Missing files"), lines.join(QLatin1Char('\n')),
                                QMessageBox::Ok, m_mainWindow);
    box->setObjectName(QStringLiteral("missingFilesReport"));
    box->setInformativeText(trWindows("The project keeps their paths: put the files back, or choose others "
                                      "in the diagnostic window."));
    // Closing the box deletes it, which sets the guarded m_missingFilesReport to null;
    // deleteWindows() then has nothing left to delete.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    m_missingFilesReport = box;
}

// A second call in a row does nothing: the guarded pointers read as null once their windows are
// gone, the plain ones are reset, the lists are emptied, and deleting null has no effect. The
// windows opened on demand go before the dialogs of createDialogs().
void ProjectWindows::deleteWindows()
{
    delete m_missingFilesReport.data();
    for (const QPointer<DevTraceDialog> &trace : qAsConst(m_devTraces))
        delete trace.data();
    m_devTraces.clear();
    delete m_deviceConfig.data();
    delete m_screenConfig.data();
    delete m_logViewer.data();
    delete m_carConfig.data();
    delete m_diagnosticWindow;
    m_diagnosticWindow = nullptr;
    // qDeleteAll() leaves the dead pointers in the list; without clear(), dbcSignalSelect() would
    // still cast them.
    qDeleteAll(m_pickers);
    m_pickers.clear();
    delete m_msgSenderDialog;
    m_msgSenderDialog = nullptr;
    delete m_upgradeDialog;
    m_upgradeDialog = nullptr;
    delete m_connectDialog;
    m_connectDialog = nullptr;
    delete m_projectConfigDialog;
    m_projectConfigDialog = nullptr;
}

// Every save goes through here (Save, Save As, and Yes to the question
// before another project opens), so each writes the same settings.
void ProjectWindows::saveWindowSettings()
{
    for (SimulationWindow *window : simulationWindows())
        window->saveConfig();
    if (m_diagnosticWindow)
        m_diagnosticWindow->saveUdsConfiguration();
}

// Works on the root it is given and has the file paths stored there moved from the old project
// file to the new one. rebase() returns a line for each path that could not be kept; each is
// logged, then all are shown in one box that blocks until it is answered.
void ProjectWindows::rebaseWindowFiles(ProjectStoreNode *root, const QString &oldProjectFile,
                                       const QString &newProjectFile)
{
    const QStringList unkept =
        UdsStoredFiles::rebase(root->children().value(DiagnosticWindowKey), oldProjectFile, newProjectFile);
    if (unkept.isEmpty())
        return;
    for (const QString &line : unkept)
        qCWarning(lcProjectWindows).noquote() << line;
    QMessageBox::warning(m_mainWindow, trWindows("Save Project"),
                         trWindows("The project saved as %1 cannot keep these paths; it names no file in "
                                   "their place. Choose them again in the diagnostic window:\n\n%2")
                             .arg(QDir::toNativeSeparators(newProjectFile), unkept.join(QLatin1Char('\n'))));
}

DeviceConfig *ProjectWindows::deviceConfig() const { return m_deviceConfig; }
SScreenConfigDialog *ProjectWindows::screenConfig() const { return m_screenConfig; }

// Returns the first picker of that type, or null when the list holds none, as before
// createDialogs() and after deleteWindows().
XDialogDbcSignalSelect *ProjectWindows::dbcSignalSelect() const
{
    for (XDialogObjSelect *picker : m_pickers) {
        if (auto *signalPicker = qobject_cast<XDialogDbcSignalSelect *>(picker))
            return signalPicker;
    }
    return nullptr;
}
// Null once the newest trace is gone, even while older ones stay open: the guard follows the last
// one made and does not fall back.
DevTraceDialog *ProjectWindows::latestDevTrace() const { return m_devTrace; }
LogViewWindow *ProjectWindows::logViewer() const { return m_logViewer; }
CarConfigWindow *ProjectWindows::carConfig() const { return m_carConfig; }

void ProjectWindows::execProjectConfig()
{
    if (m_projectConfigDialog)
        m_projectConfigDialog->exec();
}

void ProjectWindows::execConnectDialog()
{
    if (m_connectDialog)
        m_connectDialog->exec();
}

void ProjectWindows::showMessageSender()
{
    if (m_msgSenderDialog)
        m_msgSenderDialog->show();
}

void ProjectWindows::showUpgradeDialog()
{
    if (!m_upgradeDialog)
        return;
    // The dialog is reused, so the progress of an earlier run is reset before it appears again.
    m_upgradeDialog->resetProgress();
    m_upgradeDialog->show();
}

void ProjectWindows::showDeviceConfig()
{
    if (!m_deviceConfig) {
        m_deviceConfig = new DeviceConfig(m_project, m_mainWindow);
        m_deviceConfig->setModal(false);
    }
    m_deviceConfig->refreshForDevice();
}

void ProjectWindows::showScreenConfig()
{
    if (!m_screenConfig) {
        m_screenConfig = new SScreenConfigDialog(m_project, m_mainWindow);
        m_screenConfig->setModal(false);
    }
    m_screenConfig->refreshFromDevice(3);
}

void ProjectWindows::openDevTrace()
{
    auto *trace = new DevTraceDialog(m_project, m_mainWindow);
    trace->setModal(false);
    m_devTrace = trace;
    // A closed trace leaves a null guard in the list; dropping those here keeps the list from
    // growing with each trace opened and closed.
    m_devTraces.removeAll(nullptr);
    m_devTraces.append(trace);
    trace->show();
}

void ProjectWindows::showLogViewer()
{
    if (!m_logViewer)
        m_logViewer = new LogViewWindow(m_project, m_mainWindow);
    m_logViewer->showNormal();
}

void ProjectWindows::showCarConfig()
{
    if (!m_carConfig)
        m_carConfig = new CarConfigWindow(m_project, m_mainWindow);
    m_carConfig->showNormal();
}

void ProjectWindows::showDiagnosticWindow()
{
    // The node matters only when the window is made; one already there, including one given
    // through setDiagnosticWindow(), is shown as it is.
    ProjectStoreNode *node = m_project->projectStore()->root()->child(DiagnosticWindowKey);
    if (!m_diagnosticWindow)
        m_diagnosticWindow = new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), node, m_project,
                                                  m_mainWindow, 0);
    m_diagnosticWindow->showNormal();
}

void ProjectWindows::showLogToCsv()
{
    // Lives on the stack without a parent and is gone when this method returns, so deleteWindows()
    // need not know of it.
    LogToCsvDialog dialog(m_project);
    if (dialog.exec() == QDialog::Accepted)
        qCDebug(lcProjectWindows, "convert bin to csv finished");
}
