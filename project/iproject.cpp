#include "iproject.h"

#include "projectdatabases.h"
#include "projectstore.h"
#include "xframedispatcher.h"

#include <app/mainwindow.h>
#include <config/projectconfigdialog.h>
#include <config/sscreenconfigdialog.h>
#include <devicedialogs/connectdialog.h>
#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/devtracedialog.h>
#include <device/framekeycache.h>
#include <devicedialogs/upgradedialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <logging/logtocsvdialog.h>
#include <logging/logviewwindow.h>
#include <simulation/carconfigwindow.h>
#include <simulation/frcommander.h>
#include <simulation/msgsenderdialog.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xdialogobjselect.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QThread>

Q_LOGGING_CATEGORY(lcProject, "corvane.project")

namespace {
// Interfaces 0 to 5 are the channels and the mixed-bus interface.
constexpr int kChannelInterfaces = 6;
} // namespace

IProject::IProject(MainWindow *mainWindow, const QString &path) : Project(mainWindow)
{
    qRegisterMetaType<IntStringPairList>("IntStringPairList");
    m_store = new ProjectStore(path);
    if (!path.isEmpty())
        m_filePath = path;
}

IProject::~IProject()
{
    emit sigCloseDevice();
    stopDispatcher();
    deleteWindows();
    delete m_store;
    m_store = nullptr;
    // The next project must not inherit this one's frames.
    FrameKeyCache::instance()->clear();
}

// The project's windows point at the project; they go with it, so none is
// left behind holding a project that no longer exists after a switch.
void IProject::deleteWindows()
{
    for (const QPointer<DevTraceDialog> &trace : qAsConst(m_devTraces))
        delete trace.data();
    m_devTraces.clear();
    delete m_deviceConfig.data();
    delete m_screenConfig.data();
    delete m_logViewer.data();
    delete m_carConfig.data();
    delete m_diagnosticWindow;
    m_diagnosticWindow = nullptr;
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

DeviceConfig *IProject::deviceConfig() const { return m_deviceConfig; }
SScreenConfigDialog *IProject::screenConfig() const { return m_screenConfig; }

XDialogDbcSignalSelect *IProject::dbcSignalSelect() const
{
    for (XDialogObjSelect *picker : m_pickers) {
        if (auto *signalPicker = qobject_cast<XDialogDbcSignalSelect *>(picker))
            return signalPicker;
    }
    return nullptr;
}
DevTraceDialog *IProject::latestDevTrace() const { return m_devTrace; }
LogViewWindow *IProject::logViewer() const { return m_logViewer; }
CarConfigWindow *IProject::carConfig() const { return m_carConfig; }

void IProject::execProjectConfig()
{
    if (m_projectConfigDialog)
        m_projectConfigDialog->exec();
}

void IProject::execConnectDialog()
{
    if (m_connectDialog)
        m_connectDialog->exec();
}

void IProject::showMessageSender()
{
    if (m_msgSenderDialog)
        m_msgSenderDialog->show();
}

void IProject::showUpgradeDialog()
{
    if (!m_upgradeDialog)
        return;
    m_upgradeDialog->resetProgress();
    m_upgradeDialog->show();
}

void IProject::showDeviceConfig()
{
    if (!m_deviceConfig) {
        m_deviceConfig = new DeviceConfig(this, mainWindow());
        m_deviceConfig->setModal(false);
    }
    m_deviceConfig->refreshForDevice();
}

void IProject::showScreenConfig()
{
    if (!m_screenConfig) {
        m_screenConfig = new SScreenConfigDialog(this, mainWindow());
        m_screenConfig->setModal(false);
    }
    m_screenConfig->refreshFromDevice(3);
}

void IProject::openDevTrace()
{
    auto *trace = new DevTraceDialog(this, mainWindow());
    trace->setModal(false);
    m_devTrace = trace;
    m_devTraces.removeAll(nullptr);
    m_devTraces.append(trace);
    trace->show();
}

void IProject::showLogViewer()
{
    if (!m_logViewer)
        m_logViewer = new LogViewWindow(this, mainWindow());
    m_logViewer->showNormal();
}

void IProject::showCarConfig()
{
    if (!m_carConfig)
        m_carConfig = new CarConfigWindow(this, mainWindow());
    m_carConfig->showNormal();
}

void IProject::showDiagnosticWindow()
{
    ProjectStoreNode *node = m_store->root()->child(QStringLiteral("DiagnosticWindow"));
    if (!m_diagnosticWindow)
        m_diagnosticWindow = new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), node, this, mainWindow(), 0);
    m_diagnosticWindow->showNormal();
}

void IProject::showLogToCsv()
{
    LogToCsvDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        qCDebug(lcProject, "convert bin to csv finished");
}

void IProject::init()
{
    startDispatcher();
    QWidget *parent = mainWindow();
    m_projectConfigDialog = new ProjectConfigDialog(this, parent);
    m_connectDialog = new ConnectDialog(this, parent);
    m_pickers = XDialogObjSelect::createPickers(this, parent);
    m_upgradeDialog = new UpgradeDialog(this, parent);
    m_msgSenderDialog = new MsgSenderDialog(this, parent);
}

void IProject::startDispatcher()
{
    m_dispatcherThread = new QThread;
    m_dispatcherThread->setObjectName(QStringLiteral("FrameDispatcher"));
    auto *dispatcher = new XFrameDispatcher(this);
    dispatcher->moveToThread(m_dispatcherThread);
    {
        QMutexLocker locker(&m_dispatcherMutex);
        m_dispatcher = dispatcher;
    }
    // The project deletes both itself once the thread has ended: a
    // deleteLater on finished would free the dispatcher while the project
    // still holds it.
    connect(m_dispatcherThread, &QThread::started, m_dispatcher, &XFrameDispatcher::doWork);
    // As the trace says how many rows it did not show: the user learns that
    // the bus outran the program, not just that windows lag.
    connect(dispatcher, &XFrameDispatcher::sigFellBehind, this, [this](qint64 waits) {
        emit showMessage(tr("The program does not keep up with the bus: the device link "
                            "waited %1 times for received frames to be taken in").arg(waits));
    }, Qt::QueuedConnection);
    m_dispatcherThread->start(QThread::HighPriority);
}

// Stops the routing before anything it routes to may go: the loop drains
// the queue and returns, and the thread is waited for.
void IProject::stopDispatcher()
{
    XFrameDispatcher *dispatcher;
    {
        QMutexLocker locker(&m_dispatcherMutex);
        dispatcher = m_dispatcher;
        m_dispatcher = nullptr;
    }
    if (!dispatcher)
        return;
    dispatcher->stopWork();
    if (m_dispatcherThread && !m_dispatcherThread->isFinished()) {
        m_dispatcherThread->quit();
        if (!m_dispatcherThread->wait())
            qCWarning(lcProject, "can't stop thread");
    }
    delete dispatcher;
    delete m_dispatcherThread;
    m_dispatcherThread = nullptr;
}

bool IProject::isModified() const
{
    return m_store && m_store->modified == 1;
}

QString IProject::projectName() const
{
    return m_store->root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->value;
}

bool IProject::save(bool saveAs)
{
    QString chosenPath;
    const bool choose = saveAs || !m_store->hasFile();
    ProjectStoreNode *nameNode = nullptr;
    QString oldName;
    if (choose) {
        nameNode = m_store->root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"));
        oldName = nameNode->value;
        chosenPath = QFileDialog::getSaveFileName(nullptr, tr("Save File"),
                                                  nameNode->value + QStringLiteral(".pelm"),
                                                  tr("pelmo (*.pelm)"));
        if (chosenPath.isEmpty())
            return true;
        nameNode->setValue(QFileInfo(chosenPath).baseName());
    }
    qCDebug(lcProject, "fetch the data from non-save button gui");
    if (m_diagnosticWindow)
        m_diagnosticWindow->saveUdsConfiguration();
    // Relative database paths are relative to the project file: saved into
    // another folder, they are rewritten to reach the same files from there.
    const QString oldFile = m_store->hasFile() ? m_store->filePath() : m_filePath;
    ProjectStoreNode *root = m_store->root();
    const int rebased = choose ? ProjectDatabases::rebaseAll(root, oldFile, chosenPath) : 0;
    const bool written = choose ? m_store->save(&chosenPath) : m_store->save();
    if (!written) {
        if (rebased > 0)
            ProjectDatabases::rebaseAll(root, chosenPath, oldFile);
        if (nameNode)
            nameNode->setValue(oldName);
        QMessageBox::warning(nullptr, tr("Warning"),
                             tr("The project could not be saved: %1").arg(m_store->errorString()));
        return true;
    }
    // Saved under a new name, the project is that file from now on: the
    // store writes there, and so must everything that names the project.
    if (choose)
        m_filePath = m_store->filePath();
    return false;
}

int IProject::askSave()
{
    const auto answer = QMessageBox::warning(nullptr, tr("Warning"),
                                             tr("Do you want to save this project?"),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                             QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return save(false) ? -1 : 0; // a cancelled or failed save is not a save
    if (answer == QMessageBox::No)
        return 0;
    return -1;
}

void IProject::setRunState(int state)
{
    Project::setRunState(state);
    if (mainWindow())
        mainWindow()->setRunActions(state);
    if (state == Running) {
        if (m_dispatcher)
            m_dispatcher->requestReset();
        emit sigActionStart();
    }
}

void IProject::handleFrame(const QByteArray &pdu)
{
    if (runState() == Stopped)
        return;
    QMutexLocker locker(&m_dispatcherMutex);
    if (m_dispatcher)
        m_dispatcher->enqueueFrame(pdu);
}

void IProject::sendFrame(const XBusFrame *frame)
{
    if (runState() != Stopped)
        Project::sendFrame(frame);
    else if (frame && frame->autoDelete())
        delete frame; // the sender handed it over to be sent and freed
}

SimulationView *IProject::simulationView(int interfaceIndex) const
{
    if (!mainWindow())
        return nullptr;
    const QList<SimulationWindow *> windows = mainWindow()->simulationWindows();
    if (interfaceIndex < 0 || interfaceIndex >= windows.size() || !windows.at(interfaceIndex))
        return nullptr;
    return windows.at(interfaceIndex)->view();
}

QList<SimulationView *> IProject::simulationViews(int count) const
{
    QList<SimulationView *> views;
    if (!mainWindow())
        return views;
    const QList<SimulationWindow *> windows = mainWindow()->simulationWindows();
    for (int i = 0; i < windows.size() && i < count; ++i) {
        if (windows.at(i))
            views.append(windows.at(i)->view());
    }
    return views;
}

XBlock *IProject::rootBlock(int interfaceIndex) const
{
    SimulationView *view = simulationView(interfaceIndex);
    return view ? view->rootBlock() : nullptr;
}

void IProject::routeFrame(int interfaceIndex, FrameDataWrapper *wrapper, bool rx)
{
    if (XBlock *root = rootBlock(interfaceIndex))
        root->deliverFrame(wrapper, rx ? 0 : 1);
}

void IProject::routeReceivedFrameToNodes(const QStringList &senders, const QStringList &receivers,
                                         FrameDataWrapper *wrapper)
{
    routeReceivedFrameToNodes(NodeNames::idsOf(senders), NodeNames::idsOf(receivers), wrapper);
}

void IProject::routeSentFrameToNodes(const QStringList &senders, const QStringList &receivers,
                                     FrameDataWrapper *wrapper)
{
    routeSentFrameToNodes(NodeNames::idsOf(senders), NodeNames::idsOf(receivers), wrapper);
}

void IProject::routeReceivedFrameToNodes(const QVector<int> &senders, const QVector<int> &receivers,
                                         FrameDataWrapper *wrapper)
{
    if (!mainWindow())
        return;
    // Walks the windows' shared list rather than building a list of views,
    // and looks up only the frame's few node numbers in each view that may
    // hold one: this runs for every frame. Simulated and real blocks are
    // apart, so no block gets the frame twice.
    const QList<SimulationWindow *> windows = mainWindow()->simulationWindows();
    for (SimulationWindow *window : windows) {
        if (!window)
            continue;
        window->view()->visitBlocksNamed(receivers, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->isVirtual())
                block->deliverFrame(wrapper, 0);
        });
        window->view()->visitBlocksNamed(senders, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->kind() == SimulationFrame::RealKind && !box->isPaused())
                block->deliverFrame(wrapper, 1);
        });
    }
}

void IProject::routeSentFrameToNodes(const QVector<int> &senders, const QVector<int> &receivers,
                                     FrameDataWrapper *wrapper)
{
    if (!mainWindow())
        return;
    const QList<SimulationWindow *> windows = mainWindow()->simulationWindows();
    for (int i = 0; i < windows.size() && i < kChannelInterfaces; ++i) {
        if (!windows.at(i))
            continue;
        SimulationView *view = windows.at(i)->view();
        view->visitBlocksNamed(receivers, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->kind() == SimulationFrame::RealKind)
                block->deliverFrame(wrapper, 0);
        });
        view->visitBlocksNamed(senders, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->isVirtual())
                block->deliverFrame(wrapper, 1);
        });
    }
}

void IProject::updateDeviceList(const QStringList &devices)
{
    if (m_connectDialog)
        m_connectDialog->updateDeviceList(devices);
}

void IProject::updateDeviceConnState(const QString &devName, bool isConnected)
{
    if (m_connectDialog)
        m_connectDialog->updateDeviceConnState(devName, isConnected);
    if (isConnected) {
        if (m_upgradeDialog)
            m_upgradeDialog->armVersionCapture();
        emit showMessage(QStringLiteral("%1 has been connected").arg(devName));
        updateDeviceState(false);
        FRCommander::resetDeviceBuffers(this);
        for (SimulationView *view : simulationViews(kChannelInterfaces)) {
            for (XBlock *block : view->blocks())
                block->onDevConnectedInternal();
        }
    } else {
        emit showMessage(QStringLiteral("%1 has been closed").arg(devName));
        updateDeviceState(true);
    }
    emit devConnectStateChanged(isConnected);
}

void IProject::updateCurrentDevice(const QString &device)
{
    if (hal())
        QMetaObject::invokeMethod(hal(), "updateCurrentDevice", Qt::QueuedConnection,
                                  Q_ARG(QString, device));
}

void IProject::updateDeviceState(bool closed)
{
    if (mainWindow())
        mainWindow()->updateDeviceState(closed);
    if (m_connectDialog)
        m_connectDialog->setDisconnectedStyle(closed);
    m_deviceConnected = closed ? 0 : 1;
}

quint8 IProject::allocateBlockId()
{
    for (int id = 1; id <= 254; ++id) {
        if (!m_blockIds.test(size_t(id))) {
            m_blockIds.set(size_t(id));
            return quint8(id);
        }
    }
    return 0;
}

void IProject::releaseBlockId(quint8 id)
{
    if (id >= 1 && id <= 254)
        m_blockIds.reset(size_t(id));
}
