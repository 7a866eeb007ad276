#include "iproject.h"

#include "installedshare.h"
#include "projectdatabases.h"
#include "projectnotice.h"
#include "projectpaths.h"
#include "projectstore.h"
#include "savefiledialog.h"
#include "xframedispatcher.h"

#include <device/framekeycache.h>
#include <simulation/frcommander.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QThread>

Q_LOGGING_CATEGORY(lcProject, "corvane.project")

namespace {
// Interfaces 0 to 5 are the channels and the mixed-bus interface.
constexpr int kChannelInterfaces = 6;
} // namespace

IProject::IProject(std::unique_ptr<ProjectShell> projectShell, const QString &path)
    : Project(projectShell.get())
    , m_ownedShell(std::move(projectShell))
{
    if (m_ownedShell)
        m_ownedShell->setProject(this);
    qRegisterMetaType<IntStringPairList>("IntStringPairList");
    m_store = new ProjectStore(path);
    if (!path.isEmpty()) {
        m_filePath = path;
        m_canonicalFile = ProjectPaths::canonicalFile(path);
    }
    // Where the engine was looked for, and whether it answered, is told in
    // the status bar: without it a missing engine looks like a missing device.
    connect(this, &Project::halServerReach, this,
            [this](bool, const QString &text) { emit showMessage(text); });
    connect(this, &Project::sigDeviceReset, this, &IProject::programResetSettled);
    // What the device could not take is told where it happened, the test
    // generator's thread among them.
    deviceEntries().setTeller([this](const QString &text) {
        QMetaObject::invokeMethod(this, [this, text] { emit showMessage(text); });
    });
}

IProject::~IProject()
{
    // Waits for a placing that may be telling this project something.
    deviceEntries().setTeller(nullptr);
    emit sigCloseDevice();
    stopDispatcher();
    deleteWindows();
    delete m_store;
    m_store = nullptr;
    // The next project must not inherit this one's frames, nor lose the
    // transmit buffers they hold: their indexes live in the records, and
    // would leave the pool with them.
    FRCommander::dropBuffers(FrameKeyCache::instance()->frames());
    FrameKeyCache::instance()->clear();
}

// The project's windows point at the project; they go with it, so none is
// left behind holding a project that no longer exists after a switch.
void IProject::deleteWindows()
{
    if (shell())
        shell()->deleteWindows();
}

ConnectDialog *IProject::connectDialog() const { return shell() ? shell()->connectDialog() : nullptr; }
ProjectConfigDialog *IProject::projectConfigDialog() const
{
    return shell() ? shell()->projectConfigDialog() : nullptr;
}
UpgradeDialog *IProject::upgradeDialog() const { return shell() ? shell()->upgradeDialog() : nullptr; }
MsgSenderDialog *IProject::msgSenderDialog() const { return shell() ? shell()->msgSenderDialog() : nullptr; }
QList<XDialogObjSelect *> IProject::objectPickers() const
{
    return shell() ? shell()->objectPickers() : QList<XDialogObjSelect *>();
}
XDialogDbcSignalSelect *IProject::dbcSignalSelect() const
{
    return shell() ? shell()->dbcSignalSelect() : nullptr;
}
DiagnosticWindow *IProject::diagnosticWindow() const
{
    return shell() ? shell()->diagnosticWindow() : nullptr;
}
void IProject::setDiagnosticWindow(DiagnosticWindow *window)
{
    if (shell())
        shell()->setDiagnosticWindow(window);
}
DeviceConfig *IProject::deviceConfig() const { return shell() ? shell()->deviceConfig() : nullptr; }
SScreenConfigDialog *IProject::screenConfig() const { return shell() ? shell()->screenConfig() : nullptr; }
DevTraceDialog *IProject::latestDevTrace() const { return shell() ? shell()->latestDevTrace() : nullptr; }
LogViewWindow *IProject::logViewer() const { return shell() ? shell()->logViewer() : nullptr; }
CarConfigWindow *IProject::carConfig() const { return shell() ? shell()->carConfig() : nullptr; }

void IProject::execProjectConfig()
{
    if (shell())
        shell()->execProjectConfig();
}

void IProject::execConnectDialog()
{
    if (shell())
        shell()->execConnectDialog();
}

void IProject::showMessageSender()
{
    if (shell())
        shell()->showMessageSender();
}

void IProject::showUpgradeDialog()
{
    if (shell())
        shell()->showUpgradeDialog();
}

void IProject::showDeviceConfig()
{
    if (shell())
        shell()->showDeviceConfig();
}

void IProject::showScreenConfig()
{
    if (shell())
        shell()->showScreenConfig();
}

void IProject::openDevTrace()
{
    if (shell())
        shell()->openDevTrace();
}

void IProject::showLogViewer()
{
    if (shell())
        shell()->showLogViewer();
}

void IProject::showCarConfig()
{
    if (shell())
        shell()->showCarConfig();
}

void IProject::showDiagnosticWindow()
{
    if (shell())
        shell()->showDiagnosticWindow();
}

void IProject::showLogToCsv()
{
    if (shell())
        shell()->showLogToCsv();
}

void IProject::init()
{
    startDispatcher();
    if (shell())
        shell()->createDialogs();
    takeRestoredStateAsSaved();
}

// The items restore themselves from the store only once the project's
// databases have loaded (the views and windows wait for that loading, and
// were told before this); until then the store holds what the file held.
void IProject::takeRestoredStateAsSaved()
{
    ProjectDatabases::whenLoaded(this, [this] { takeStateAsSaved(); });
}

// What the items write back of themselves right after they were restored is
// what the file holds, in this version's words: leaving the project then
// loses nothing. A value set meanwhile (a database chosen in place of a
// missing one, a setting changed while the databases loaded) is the user's
// and stays a change to be asked about.
void IProject::takeStateAsSaved()
{
    if (!m_store || m_store->modified)
        return;
    captureWindowState();
    m_store->takeAsSaved();
}

void IProject::captureWindowState()
{
    if (shell())
        shell()->saveWindowSettings();
}

void IProject::startDispatcher()
{
    m_dispatcherThread = new QThread;
    m_dispatcherThread->setObjectName(QStringLiteral("FrameDispatcher"));
    auto *dispatcher = new XFrameDispatcher(this);
    dispatcher->moveToThread(m_dispatcherThread);
    {
        QWriteLocker locker(&m_dispatcherLock);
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
    connect(dispatcher, &XFrameDispatcher::sigProgramFramesLeftOut, this, [this](qint64 leftOut) {
        emit showMessage(tr("The program does not keep up with the bus: %1 frames of the FlexRay "
                            "test generator were left out so far").arg(leftOut));
    }, Qt::QueuedConnection);
    connect(dispatcher, &XFrameDispatcher::sigHeldUpPastPeriod, this, [this](qint64 atMs) {
        emit showMessage(tr("Frames from %1 on came so long after the ones before that their time "
                            "stamps allow two readings 65.536 s apart, and the frames after them did "
                            "not tell which in time: they may stand 65.536 s off")
                             .arg(frameTimeText(atMs)));
    }, Qt::QueuedConnection);
    connect(dispatcher, &XFrameDispatcher::sigHeldUpAtARestartOrADrain, this, [this](qint64 atMs) {
        emit showMessage(tr("The frame at %1 reads as a restart of the device's counter or as frames "
                            "that waited still draining, and the frame after it did not tell which in "
                            "time: it stands at the restart's reading and may be up to 32.768 s "
                            "before its own time")
                             .arg(frameTimeText(atMs)));
    }, Qt::QueuedConnection);
    // The line goes on there: the frames before and after are no longer
    // one counter's distance apart.
    connect(dispatcher, &XFrameDispatcher::sigCounterRestarted, this, [this](qint64 atMs) {
        if (m_programReset) {
            emit showMessage(tr("The device's time stamps started again at %1, after the reset the "
                                "program made: the frames from there on go on from that time by the "
                                "PC's clock").arg(frameTimeText(atMs)));
            return;
        }
        emit showMessage(tr("The device's time stamps started again at %1, as after a reset the "
                            "program was not told of: the frames from there on go on from that "
                            "time by the PC's clock").arg(frameTimeText(atMs)));
    }, Qt::QueuedConnection);
    m_dispatcherThread->start(QThread::HighPriority);
}

// Stops the routing before anything it routes to may go: the loop drains
// the queue and returns, and the thread is waited for.
void IProject::stopDispatcher(DrainWait wait)
{
    // Only this thread sets the pointer, so it reads it without the lock.
    XFrameDispatcher *dispatcher = m_dispatcher;
    if (!dispatcher)
        return;
    // First: a link waiting for room in the backlog holds the lock, and
    // would hold this thread until the dispatcher had taken a whole batch.
    // Stopped, the dispatcher lets it go at once.
    dispatcher->stopWork();
    {
        QWriteLocker locker(&m_dispatcherLock);
        m_dispatcher = nullptr;
    }
    if (m_dispatcherThread && !m_dispatcherThread->isFinished()) {
        m_dispatcherThread->quit();
        if (wait == DrainWait::ServingWindow && QThread::currentThread() == thread()) {
            QEventLoop drained;
            connect(m_dispatcherThread, &QThread::finished, &drained, &QEventLoop::quit);
            if (!m_dispatcherThread->isFinished())
                drained.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!m_dispatcherThread->wait())
            qCWarning(lcProject, "can't stop thread");
    }
    delete dispatcher;
    delete m_dispatcherThread;
    m_dispatcherThread = nullptr;
}

bool IProject::isModified()
{
    if (!m_store)
        return false;
    captureWindowState();
    return m_store->hasUnsavedChanges();
}

QString IProject::projectName() const
{
    return m_store->root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->value;
}

bool IProject::save(bool saveAs)
{
    QString chosenPath;
    // The installed demo is a starting point: a package upgrade would
    // replace what is saved into it, so it is saved where the user chooses.
    const bool installed = m_store->hasFile() && InstalledShare::holds(m_store->filePath());
    bool choose = saveAs || !m_store->hasFile() || installed;
    if (!choose) {
        switch (askAboutChangedFile()) {
        case ChangedFileAnswer::Cancel:
            return true;
        case ChangedFileAnswer::SaveElsewhere:
            choose = true;
            break;
        case ChangedFileAnswer::Overwrite:
            break;
        }
    }
    ProjectStoreNode *nameNode = nullptr;
    QString oldName;
    if (choose) {
        nameNode = m_store->root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"));
        oldName = nameNode->value;
        const QString proposed = nameNode->value + QStringLiteral(".pelm");
        chosenPath = SaveFileDialog::getSaveFileName(
            nullptr, installed ? tr("Save the Installed Project in a Folder of Your Own") : tr("Save File"),
            installed ? QDir::home().filePath(proposed) : proposed, tr("pelmo (*.pelm)"));
        if (chosenPath.isEmpty())
            return true;
        if (InstalledShare::holds(chosenPath)) {
            QMessageBox::warning(nullptr, tr("Warning"),
                                 tr("%1 lies in the folder of the installation, which a package "
                                    "upgrade replaces: the project was not saved. Choose a folder "
                                    "of your own.")
                                     .arg(QDir::toNativeSeparators(chosenPath)));
            return true;
        }
        nameNode->setValue(QFileInfo(chosenPath).baseName());
    }
    qCDebug(lcProject, "fetch the data from non-save button gui");
    captureWindowState();
    // The files the project names are kept relative to the project file
    // where they lie in its folder, also those a file written earlier names
    // by absolute path: saved into another folder, they are rewritten to
    // reach the same files from there.
    const QString oldFile = m_canonicalFile;
    const QString newFile = choose ? ProjectPaths::canonicalFile(chosenPath) : oldFile;
    ProjectStoreNode *root = m_store->root();
    const auto rebase = [this, root](const QString &from, const QString &to) {
        ProjectDatabases::rebaseAll(root, from, to);
        if (shell())
            shell()->rebaseWindowFiles(root, from, to);
    };
    rebase(oldFile, newFile);
    const bool written = choose ? m_store->save(&chosenPath) : m_store->save();
    if (!written) {
        rebase(newFile, oldFile);
        if (nameNode)
            nameNode->setValue(oldName);
        QMessageBox::warning(nullptr, tr("Warning"),
                             tr("The project could not be saved: %1").arg(m_store->errorString()));
        return true;
    }
    // Saved under a new name, the project is that file from now on: the
    // store writes there, and so must everything that names the project.
    if (choose) {
        m_filePath = m_store->filePath();
        m_canonicalFile = ProjectPaths::canonicalFile(m_filePath);
    }
    ProjectNotice::tellKeptItems(m_store->takeKeptItemsToTell());
    return false;
}

// Two windows on one project file: one saved it after the other opened it.
// Replacing it without a word would drop what the first one saved.
IProject::ChangedFileAnswer IProject::askAboutChangedFile()
{
    if (!m_store->fileChangedOnDisk())
        return ChangedFileAnswer::Overwrite;
    QMessageBox box(QMessageBox::Warning, tr("Project File Changed"),
                    tr("%1 has been changed on the disk since this project was opened or last "
                       "saved, by another window or program. Overwriting it loses those changes.")
                        .arg(QDir::toNativeSeparators(m_store->filePath())),
                    QMessageBox::Save | QMessageBox::SaveAll | QMessageBox::Cancel);
    box.button(QMessageBox::Save)->setText(tr("Overwrite"));
    box.button(QMessageBox::SaveAll)->setText(tr("Save As..."));
    box.setDefaultButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return ChangedFileAnswer::Overwrite;
    case QMessageBox::SaveAll:
        return ChangedFileAnswer::SaveElsewhere;
    default:
        return ChangedFileAnswer::Cancel;
    }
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
    if (shell())
        shell()->setRunActions(state);
    if (state == Running) {
        if (m_dispatcher)
            m_dispatcher->requestReset();
        emit sigActionStart();
    }
}

void IProject::handleFrame(const QByteArray &pdu)
{
    // A null entry would read as a time line start in the dispatcher.
    if (runState() == Stopped || pdu.isEmpty())
        return;
    QReadLocker locker(&m_dispatcherLock);
    if (m_dispatcher)
        m_dispatcher->enqueueFrame(pdu);
}

void IProject::handleProgramFrame(const QByteArray &pdu)
{
    if (runState() == Stopped || pdu.isEmpty())
        return;
    // Shared with a link that may be waiting for room meanwhile.
    QReadLocker locker(&m_dispatcherLock);
    if (m_dispatcher)
        m_dispatcher->offerProgramFrame(pdu);
}

void IProject::resetAskedFor()
{
    m_programReset = true;
}

// The device is back from the program's reset: the time line is told its
// counter starts anew, at its place among the frames, so frames after it
// are taken up without a restart to tell; a restart found among the frames
// before it was this reset's. The restarts found before the mark reach this
// thread before the mark's own word does.
void IProject::programResetSettled()
{
    if (!m_programReset)
        return;
    const auto settled = [this] { m_programReset = false; };
    QReadLocker locker(&m_dispatcherLock);
    if (!m_dispatcher) {
        settled();
        return;
    }
    m_dispatcher->enqueueDeviceRestart();
    const bool marked = m_dispatcher->handOnThen([this, settled] {
        QMetaObject::invokeMethod(this, settled, Qt::QueuedConnection);
    });
    if (!marked)
        settled();
}

void IProject::handleDeviceOpened()
{
    if (runState() == Stopped)
        return; // Start begins a new time line anyway
    // The measurement goes on, and so does its time line: the time the
    // device was away stays in every view and log. Only the device's
    // counter starts anew.
    QReadLocker locker(&m_dispatcherLock);
    if (m_dispatcher)
        m_dispatcher->enqueueDeviceRestart();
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
    if (!shell())
        return nullptr;
    const QList<SimulationWindow *> windows = shell()->simulationWindows();
    if (interfaceIndex < 0 || interfaceIndex >= windows.size() || !windows.at(interfaceIndex))
        return nullptr;
    return windows.at(interfaceIndex)->view();
}

XBlock *IProject::rootBlock(int interfaceIndex) const
{
    SimulationView *view = simulationView(interfaceIndex);
    return view ? view->rootBlock() : nullptr;
}

void IProject::routeFrame(int interfaceIndex, FrameDataWrapper *wrapper, bool rx)
{
    // A record of no time line (a replayed frame) enters the measurement
    // now: its windows keep its own time, the logs write it at this moment,
    // also after Stop, where the line goes on by the clock for the logs
    // left on. Once the routing has ended (the project closing) it has no
    // line to enter, and no time but its own log's, of another clock: it
    // goes nowhere rather than into a log at a time it never had.
    if (wrapper && wrapper->data && wrapper->data->timeLine == 0 && wrapper->data->enteredTimeLine == 0) {
        QReadLocker locker(&m_dispatcherLock);
        if (!m_dispatcher)
            return;
        m_dispatcher->enterRecord(*wrapper->data);
    }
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
    if (!shell())
        return;
    // Walks the windows' shared list rather than building a list of views,
    // and looks up only the frame's few node numbers in each view that may
    // hold one: this runs for every frame. Simulated and real blocks are
    // apart, so no block gets the frame twice.
    const QList<SimulationWindow *> windows = shell()->simulationWindows();
    const quint64 receiverBits = NodeNames::bitsOf(receivers);
    const quint64 senderBits = NodeNames::bitsOf(senders);
    for (SimulationWindow *window : windows) {
        if (!window)
            continue;
        window->view()->visitBlocksNamed(receivers, receiverBits, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->isVirtual())
                block->deliverFrame(wrapper, 0);
        });
        window->view()->visitBlocksNamed(senders, senderBits, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->kind() == SimulationFrame::RealKind && !box->isPaused())
                block->deliverFrame(wrapper, 1);
        });
    }
}

void IProject::routeSentFrameToNodes(const QVector<int> &senders, const QVector<int> &receivers,
                                     FrameDataWrapper *wrapper)
{
    if (!shell())
        return;
    const QList<SimulationWindow *> windows = shell()->simulationWindows();
    const quint64 receiverBits = NodeNames::bitsOf(receivers);
    const quint64 senderBits = NodeNames::bitsOf(senders);
    for (int i = 0; i < windows.size() && i < kChannelInterfaces; ++i) {
        if (!windows.at(i))
            continue;
        SimulationView *view = windows.at(i)->view();
        view->visitBlocksNamed(receivers, receiverBits, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->kind() == SimulationFrame::RealKind)
                block->deliverFrame(wrapper, 0);
        });
        view->visitBlocksNamed(senders, senderBits, [&](XBlock *block) {
            const SimulationFrame *box = block->frame();
            if (box && box->isVirtual())
                block->deliverFrame(wrapper, 1);
        });
    }
}

void IProject::updateDeviceList(const QStringList &devices)
{
    if (shell())
        shell()->updateDeviceList(devices);
}

void IProject::updateDeviceConnState(const QString &devName, bool isConnected)
{
    if (shell())
        shell()->updateDeviceConnState(devName, isConnected);
    if (isConnected) {
        emit showMessage(QStringLiteral("%1 has been connected").arg(devName));
        updateDeviceState(false);
        placeDeviceEntries(false);
    } else {
        emit showMessage(QStringLiteral("%1 has been closed").arg(devName));
        updateDeviceState(true);
    }
    emit devConnectStateChanged(isConnected);
}

void IProject::placeDeviceEntries(bool afterReset)
{
    // A closed device takes nothing: its connection places everything.
    if (!m_deviceConnected) {
        if (afterReset)
            emit showMessage(tr("The device was reset and is closed: the simulation's frames go back "
                                "into it once it is connected."));
        return;
    }
    FRCommander::resetDeviceBuffers(this);
    const DevicePlacement placement = deviceEntries().placeAll();
    if (afterReset)
        emit showMessage(placement.resetText());
    else if (!placement.refused.isEmpty())
        emit showMessage(placement.refusedText());
}

void IProject::placeMissingDeviceEntries()
{
    // A closed device takes nothing: its connection places everything.
    if (!m_deviceConnected)
        return;
    const QString text = deviceEntries().placeMissing();
    if (!text.isEmpty())
        emit showMessage(text);
}

void IProject::updateCurrentDevice(const QString &device)
{
    if (hal())
        QMetaObject::invokeMethod(hal(), "updateCurrentDevice", Qt::QueuedConnection,
                                  Q_ARG(QString, device));
}

void IProject::updateDeviceState(bool closed)
{
    if (shell())
        shell()->updateDeviceState(closed);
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
