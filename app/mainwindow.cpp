#include "mainwindow.h"

#include "projectwindows.h"
#include "ui_mainwindow.h"

#include <app/aboutdialog.h>
#include <settings/appconfig.h>
#include <app/settingsdialog.h>
#include <settings/settingsmanager.h>
#include <config/projectconfigdialog.h>
#include <devicedialogs/tprogressdialog.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/projectfilereader.h>
#include <project/projectstore.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xsimulator.h>
#include <utilbase/base.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>
#include <views/tracelogfinisher.h>

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>

Q_LOGGING_CATEGORY(lcMainWindow, "corvane.mainwindow")

const char MainWindow::DbBrowserProgram[] = "Kestrum";
const char MainWindow::LinBrowserProgram[] = "Lavorin";

namespace {

const QString kRecentProjectKey = QStringLiteral("recentProject");
const int kResetWaitMs = 2000;
// How long a reset acknowledgement is waited for before the user is told
// the device may not support the command; one that comes later is still
// taken.
const int kResetGiveUpMs = 10000;
const int kResetSettleMs = 1000;
// Reply kind of the device reset command.
const int kResetReply = 7;
// How often an end without asking looks again for dialogs in its way.
const int kCloseWithoutAskingStepMs = 50;

// The one form of a project file in the recent list: absolute and clean, and
// canonical while the file exists, so that a path given relative to the
// folder the program started in, one with "..", or a link to the file all
// come to one entry, valid from any folder.
QString recentEntryOf(const QString &path)
{
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : canonical;
}

} // namespace

namespace {

// The boxes of the node editors open data and graphic windows through
// these; the views library does not depend on the simulation one.
void registerMeasurementWindows()
{
    SimulationFrame::setWindowCreator(
        SimulationFrame::DataWindowKind,
        [](IProject *project, int interfaceIndex, const QString &title) -> MdiWindow * {
            return new DataWindow(project, interfaceIndex, title);
        });
    SimulationFrame::setWindowCreator(
        SimulationFrame::GraphicWindowKind,
        [](IProject *project, int interfaceIndex, const QString &title) -> MdiWindow * {
            return new GraphicWindow(project, interfaceIndex, title);
        });
}

} // namespace

MainWindow::MainWindow(const QString &projectPath, QWidget *parent)
    : QMainWindow(parent), m_ui(new Ui::MainWindow)
{
    Q_INIT_RESOURCE(corvane);
    m_settings = SettingsManager::settings();
    registerMeasurementWindows();

    m_ui->setupUi(this);
    qRegisterMetaType<IntStringPairList>("IntStringPairList");

    // The MDI area fills the window; the form's own central widget goes.
    setCentralWidget(m_ui->mdiArea);
    m_ui->centralWidget = nullptr;

    applyFontAndSize();

    m_statusLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_statusLabel, 1);

    m_interfaceSelector = new QComboBox(this);
    m_interfaceSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_interfaceSelector->setToolTip(tr("Interface"));
    m_ui->mainToolBar->insertWidget(m_ui->actionDeviceReset, m_interfaceSelector);
    m_ui->mainToolBar->insertSeparator(m_ui->actionDeviceReset);
    connect(m_interfaceSelector, QOverload<int>::of(&QComboBox::activated), this, &MainWindow::tabChanged);

    m_ui->actionStart_pelui->setEnabled(true);
    m_ui->actionPause_pelui->setEnabled(false);
    m_ui->actionStop_pelui->setEnabled(false);

    m_devTraceAction = new QAction(tr("DevTraceWindow"), this);
    m_devTraceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    connect(m_devTraceAction, &QAction::triggered, this, &MainWindow::actionactionDevTraceWindow_triggered);
    addAction(m_devTraceAction);

    createRecentProjectActions();
    setupRecentMenu();
    // What the trace logs finished behind their windows miss.
    connect(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold, this, &MainWindow::showMessage);

    // A file that is not a project is never bound (a save would overwrite
    // it): the program starts with a new project instead. A path that names
    // no file yet opens as an empty project.
    if (!projectPath.isEmpty() && QFileInfo::exists(projectPath) && !canOpenProject(projectPath))
        openProject(QString());
    else
        openProject(projectPath);
    startSimulatorThread();
    showMessage(tr("Please configure the Talmor device."));
}

MainWindow::~MainWindow()
{
    closeProject();
    stopSimulatorThread();
    delete m_ui;
}

void MainWindow::applyFontAndSize()
{
    QFont font(QStringLiteral("Courier"), 9);
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LucidaTypewriterRegular.ttf"));
    if (fontId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
        font = families.isEmpty() ? QFont() : QFont(families.first(), 8);
    }
    QApplication::setFont(font);

    const QRect available = screen()->availableGeometry();
    const int height = (3 * available.height()) / 4;
    resize(height * 850 / 600, height);
    setIconSize(QSize(16, 16));
}

QList<SimulationWindow *> MainWindow::simulationWindows() const
{
    QMutexLocker locker(&m_windowsMutex);
    return m_simulationWindows;
}

QSize MainWindow::mdiAreaSize() const
{
    return QSize(m_ui->mdiArea->width(), m_ui->mdiArea->height());
}

QStringList MainWindow::recentProjects() const
{
    return m_settings ? m_settings->value(kRecentProjectKey).toStringList() : QStringList();
}

// ---------------------------------------------------------------- project

void MainWindow::openProject(const QString &path)
{
    connectProject(new IProject(std::make_unique<ProjectWindows>(this), path));
    m_project->init();
    m_project->setRunState(m_ui->actionStart_pelui->isEnabled() ? IProject::Stopped : IProject::Running);
    // Only a project file that was read goes into the recent list.
    if (!path.isEmpty() && m_project->projectStore()->hasFile())
        addRecentProject(path);
    // The test generator feeds the project that is open now, never one
    // that has been closed.
    if (m_simulator)
        m_simulator->setTarget(m_project);
}

bool MainWindow::canOpenProject(const QString &path)
{
    const QString reason = ProjectFileReader::notAProjectReason(path);
    if (reason.isEmpty())
        return true;
    qCWarning(lcMainWindow).noquote() << QStringLiteral("%1 not opened: %2").arg(path, reason);
    QMessageBox::warning(this, tr("Open Project"),
                         tr("%1 cannot be opened as a project: %2.")
                             .arg(QDir::toNativeSeparators(path), reason));
    return false;
}

void MainWindow::connectProject(IProject *project)
{
    m_project = project;
    connect(project, &IProject::showMessage, this, &MainWindow::showMessage);
    connect(project, &IProject::updateBusList, this, &MainWindow::updateBusList);
    connect(project, &IProject::addMdi, this, &MainWindow::addMdi);
    connect(project, &Project::halCmdFrameResponse, this, &MainWindow::handleCmdResponse);
}

// Nothing may route a frame into a window that is going: the project stops
// its dispatcher before the simulation windows are removed.
void MainWindow::closeProject(IProject::DrainWait wait)
{
    if (!m_project)
        return;
    if (m_simulator)
        m_simulator->setTarget(nullptr);
    m_project->closeDevice();
    m_project->shutdownRouting(wait);
    removeSimulationWindows();
    delete m_project;
    m_project = nullptr;
    // The project's databases go with it: the next project, new or opened,
    // never decodes with them.
    DataBaseManager::instance()->unloadAll();
}

void MainWindow::removeSimulationWindows()
{
    QList<SimulationWindow *> windows;
    {
        QMutexLocker locker(&m_windowsMutex);
        windows.swap(m_simulationWindows);
    }
    for (SimulationWindow *window : windows) {
        m_ui->mdiArea->removeSubWindow(window);
        delete window;
    }
}

bool MainWindow::saveProject(bool saveAs)
{
    if (!m_project)
        return false;
    const QString oldPath = m_project->filePath();
    if (m_project->save(saveAs))
        return false;
    // Saved into another file, the project is that file now: its title and
    // the recent list say so.
    const QString path = m_project->filePath();
    if (path != oldPath) {
        showProjectName();
        addRecentProject(path);
    }
    return true;
}

void MainWindow::saveConfig()
{
    saveProject();
}

bool MainWindow::settleUnsavedChanges()
{
    if (!m_project || !m_project->isModified())
        return true;
    return m_project->askSave() != -1;
}

void MainWindow::on_actionNew_Project_triggered()
{
    if (m_leavingProject)
        return;
    const QScopedValueRollback<bool> leaving(m_leavingProject, true);
    if (!settleUnsavedChanges())
        return;
    closeProject(IProject::DrainWait::ServingWindow);
    openProject(QString());
    execProjectSettings();
}

void MainWindow::on_actionOpen_Project_triggered()
{
    if (m_leavingProject)
        return;
    const QScopedValueRollback<bool> leaving(m_leavingProject, true);
    AppConfig *folders = AppConfig::instance();
    if (!settleUnsavedChanges())
        return;
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Config File"), folders->projectConfigPath,
                                                      tr("Document files (*.pelm);;All files(*.*)"));
    if (file.isEmpty())
        return;
    folders->projectConfigPath = QFileInfo(file).path();
    // The open project stays when the file is not one.
    if (!canOpenProject(file))
        return;
    closeProject(IProject::DrainWait::ServingWindow);
    openProject(file);
}

void MainWindow::on_actionSave_triggered()
{
    saveConfig();
}

// Saves what Save saves, the simulation windows' state included, into a file
// the user chooses.
void MainWindow::on_actionSave_as_triggered()
{
    saveProject(true);
}

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Another way out is asking or saving: the window stays until it is
    // done (an end on a signal tries again, cancelling its dialogs).
    if (m_leavingProject) {
        event->ignore();
        return;
    }
    const QScopedValueRollback<bool> leaving(m_leavingProject, true);
    if (m_closeWithoutAskingTimer) {
        // Nobody asked for the project to be saved: it is not written.
        m_closeWithoutAskingTimer->stop();
        finishClose(event);
        emit sigClosedWithoutAsking();
        return;
    }
    // Nothing would be lost: no question stands between the user and the end.
    if (!m_project || !m_project->isModified()) {
        finishClose(event);
        return;
    }
    const auto answer = QMessageBox::question(
        this, tr("Quit"),
        tr("The running project is going to be closed, current settings will be lost.<br>"
           "Do you want to save the settings?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Cancel) {
        event->ignore();
        return;
    }
    // A save the user cancelled, or one that failed, keeps the window open:
    // closing now would lose what was not written.
    if (answer == QMessageBox::Save && !saveProject()) {
        event->ignore();
        return;
    }
    finishClose(event);
}

void MainWindow::finishClose(QCloseEvent *event)
{
    event->accept();
    if (m_project)
        m_project->closeDevice();
    closeAllDialogs();
}

void MainWindow::closeWithoutAsking()
{
    if (m_closeWithoutAskingTimer)
        return;
    // Repeated until the window is closed: a dialog cancelled now returns
    // only when its own event loop comes round, and a close asked for from
    // inside it would be refused as one already under way.
    m_closeWithoutAskingTimer = new QTimer(this);
    m_closeWithoutAskingTimer->setInterval(kCloseWithoutAskingStepMs);
    connect(m_closeWithoutAskingTimer, &QTimer::timeout, this, &MainWindow::stepCloseWithoutAsking);
    m_closeWithoutAskingTimer->start();
    QTimer::singleShot(0, this, &MainWindow::stepCloseWithoutAsking);
}

void MainWindow::stepCloseWithoutAsking()
{
    if (!m_closeWithoutAskingTimer || !m_closeWithoutAskingTimer->isActive())
        return;
    if (QApplication::activeModalWidget()) {
        dismissModalDialogs();
        return;
    }
    close();
}

void MainWindow::dismissModalDialogs()
{
    while (QWidget *modal = QApplication::activeModalWidget()) {
        // A message box closed answers with its escape button (Cancel, or
        // its only one); one without is rejected.
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->close();
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            if (dialog->isVisible())
                dialog->reject();
        } else {
            modal->close();
        }
        // One that stays up (it refused to close) is left to the next step.
        if (QApplication::activeModalWidget() == modal)
            return;
    }
}

void MainWindow::closeAllDialogs()
{
    const QList<QDialog *> dialogs = findChildren<QDialog *>();
    for (QDialog *dialog : dialogs)
        dialog->close();
}

// --------------------------------------------------------- recent projects

void MainWindow::createRecentProjectActions()
{
    for (int i = 0; i < m_maxRecentProjects; ++i) {
        auto *action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &MainWindow::openRecentProject);
        m_recentProjectActions.append(action);
    }
}

void MainWindow::setupRecentMenu()
{
    for (QAction *action : qAsConst(m_recentProjectActions))
        m_ui->menu_Recent->addAction(action);
    updateRecentProjectActions();
}

void MainWindow::updateRecentProjectActions()
{
    const QStringList files = recentProjects();
    const int shown = qMin(files.size(), m_maxRecentProjects);
    for (int i = 0; i < m_maxRecentProjects; ++i) {
        QAction *action = m_recentProjectActions.at(i);
        if (i < shown) {
            action->setText(QFileInfo(files.at(i)).fileName());
            action->setData(files.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void MainWindow::addRecentProject(const QString &path)
{
    QStringList files{recentEntryOf(path)};
    // Entries stored before in another form meet the new one as equals.
    for (const QString &file : recentProjects()) {
        const QString entry = recentEntryOf(file);
        if (!files.contains(entry))
            files.append(entry);
    }
    while (files.size() > m_maxRecentProjects)
        files.removeLast();
    storeRecentProjects(files);
}

void MainWindow::storeRecentProjects(const QStringList &files)
{
    // Through the manager, which tells the user when the file cannot be
    // written.
    if (m_settings)
        SettingsManager::setValue(kRecentProjectKey, files);
    updateRecentProjectActions();
}

void MainWindow::openRecentProject()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString path = action->data().toString();
    if (!QFileInfo::exists(path)) {
        QStringList files = recentProjects();
        files.removeAll(path);
        storeRecentProjects(files);
        QMessageBox::warning(this, tr("Open Recent"),
                             tr("%1 no longer exists; it has been removed from the recent list.")
                                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (m_project && recentEntryOf(path) == recentEntryOf(m_project->filePath()))
        return;
    if (m_leavingProject)
        return;
    const QScopedValueRollback<bool> leaving(m_leavingProject, true);
    // Like Open: unsaved changes are not thrown away without asking.
    if (!settleUnsavedChanges())
        return;
    if (!canOpenProject(path))
        return;
    closeProject(IProject::DrainWait::ServingWindow);
    openProject(path);
}

// -------------------------------------------------- interfaces and windows

void MainWindow::updateBusList(IntStringPairList infInfoList, QString projectName)
{
    setWindowTitle(QStringLiteral("Corvane: ") + projectName);
    m_interfaceSelector->clear();
    for (const auto &entry : infInfoList)
        m_interfaceSelector->addItem(entry.second, entry.first);
    createSimulationWindows(infInfoList);
    tabChanged(0);
}

void MainWindow::firstWindow()
{
    if (m_project && m_project->projectConfigDialog())
        createSimulationWindows(m_project->projectConfigDialog()->interfaces());
    tabChanged(0);
}

void MainWindow::createSimulationWindows(const IntStringPairList &list)
{
    for (const auto &entry : list) {
        auto *window = new SimulationWindow(m_project, entry.first, entry.second, this);
        QMutexLocker locker(&m_windowsMutex);
        m_simulationWindows.append(window);
    }
}

void MainWindow::tabChanged(int i)
{
    const QList<SimulationWindow *> windows = simulationWindows();
    for (int j = 0; j < windows.size(); ++j) {
        SimulationWindow *window = windows.at(j);
        if (j == i) {
            window->show();
            window->showBlockWindows();
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(window->view(), &activate);
        } else {
            window->hide();
            window->hideBlockWindows();
        }
    }
    if (m_project)
        m_project->setCurrentInterface(i);
    m_currentInterface = i;
    refreshWindowMenus();
}

void MainWindow::addMdi(QMdiSubWindow *window)
{
    m_ui->mdiArea->addSubWindow(window);
    watchMeasurementWindow(window);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    for (SimulationWindow *window : simulationWindows())
        window->resize(m_ui->mdiArea->size());
}

void MainWindow::showMessage(QString s)
{
    m_statusLabel->setText(QLatin1Char(' ') + s);
}

// ------------------------------------------------------------ run control

void MainWindow::setRunActions(int runState)
{
    bool start;
    bool pause;
    bool stop;
    switch (runState) {
    case IProject::Stopped:
        start = true, pause = false, stop = false;
        break;
    case IProject::Running:
        start = false, pause = true, stop = true;
        break;
    case IProject::Paused:
        start = true, pause = false, stop = true;
        break;
    default:
        return;
    }
    m_ui->actionStart_pelui->setEnabled(start);
    m_ui->actionPause_pelui->setEnabled(pause);
    m_ui->actionStop_pelui->setEnabled(stop);
}

void MainWindow::on_actionStart_pelui_triggered()
{
    if (!m_project)
        return;
    if (!m_project->deviceConnected()) {
        m_project->execConnectDialog();
        return;
    }
    m_project->setRunState(IProject::Running);
}

void MainWindow::on_actionPause_pelui_triggered()
{
    if (m_project)
        m_project->setRunState(IProject::Paused);
}

void MainWindow::on_actionStop_pelui_triggered()
{
    if (m_project)
        m_project->setRunState(IProject::Stopped);
}

void MainWindow::updateDeviceState(bool closed)
{
    for (SimulationWindow *window : simulationWindows()) {
        if (XBlock *root = window->view()->rootBlock()) {
            if (root->frame())
                root->frame()->setDeviceLight(closed);
        }
    }
}

// ----------------------------------------------------------- device reset

void MainWindow::on_actionDeviceReset_triggered()
{
    if (!m_project || !m_project->deviceConnected()) {
        QMessageBox::warning(nullptr, tr("Warning"), tr("The device has not been connected."),
                             QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    const auto answer = QMessageBox::warning(
        nullptr, tr("Warning"), tr("Reset device will cause all data which has not been saved lost, are you sure?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    // The project may have changed while the question was open.
    if (answer != QMessageBox::Yes || !m_project)
        return;
    m_ignoreCmdResponse = false;
    m_resetAcknowledged = false;
    const int round = ++m_resetRound;
    m_resetSent.start();
    m_project->resetAskedFor();
    m_project->sendRawData(XCmdFrame::buildDeviceCmdReboot());
    // A device slow to come back is still heard: its acknowledgement is
    // taken whenever it comes, and what the program keeps in the device
    // goes back then. Only the latest reset's timers speak.
    QTimer::singleShot(kResetWaitMs, Qt::CoarseTimer, this, [this, round] {
        if (round == m_resetRound && !m_resetAcknowledged && m_project)
            emit m_project->showMessage(tr("The device has not acknowledged the reset within %1 s; it is "
                                           "waited for.")
                                            .arg(kResetWaitMs / 1000));
    });
    QTimer::singleShot(kResetGiveUpMs, Qt::CoarseTimer, this, [this, round] {
        if (round != m_resetRound || m_resetAcknowledged)
            return;
        QMessageBox::information(this, QStringLiteral("Information"),
                                 QStringLiteral("There is no response from the device, maybe you connect "
                                                "with one which doesn't support reset command."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
    });
}

void MainWindow::handleCmdResponse(QByteArray raw)
{
    if (m_ignoreCmdResponse)
        return;
    const QString text = XCmdFrame(raw).responseText(kResetReply);
    qCDebug(lcMainWindow).noquote() << tr("response = %1").arg(text);
    if (text.isEmpty())
        return;
    m_resetAcknowledged = true;
    m_ignoreCmdResponse = true;
    const qint64 after = m_resetSent.elapsed();
    if (after > kResetWaitMs && m_project)
        emit m_project->showMessage(tr("The device was slow: it acknowledged the reset after %1 s. What the "
                                       "program keeps in it goes back once it is settled.")
                                        .arg(double(after) / 1000.0, 0, 'f', 1));
    TProgressDialog wait(kResetSettleMs, this);
    wait.exec();
    // The device is back with its saved settings: what it was told since
    // (its ISO-TP set-up among them) is set up again from what it reports.
    if (m_project)
        m_project->deviceWasReset();
}

void MainWindow::on_actionDecimalMode_triggered()
{
    Utils::Base::decimalMode = !Utils::Base::decimalMode;
}

// ------------------------------------------------------- test generator

void MainWindow::startSimulatorThread()
{
    m_simulatorThread = new QThread;
    m_simulatorThread->setObjectName(QStringLiteral("FlexRay generator"));
    m_simulator = new XSimulator(m_project, nullptr);
    m_simulator->moveToThread(m_simulatorThread);
    connect(m_simulatorThread, &QThread::started, m_simulator, &XSimulator::run);
    // The generator goes with its thread; the thread object itself is
    // deleted by stopSimulatorThread once waited for, since no event loop
    // of ours runs any more to take a deferred deletion at that point.
    connect(m_simulatorThread, &QThread::finished, m_simulator, &QObject::deleteLater);
    m_simulatorThread->start(QThread::HighPriority);
    qCDebug(lcMainWindow, "Worker thread started.");
}

void MainWindow::stopSimulatorThread()
{
    if (!m_simulatorThread)
        return;
    QThread *thread = m_simulatorThread;
    m_simulatorThread = nullptr;
    m_simulator = nullptr;
    if (!thread->isFinished()) {
        thread->quit();
        if (!thread->wait())
            qCDebug(lcMainWindow, "can't stop thread");
        qCDebug(lcMainWindow, "Worker thread finished.");
    }
    delete thread;
}

void MainWindow::on_actionAddCAN1REAL_triggered()
{
    if (m_simulator)
        QMetaObject::invokeMethod(m_simulator, "startTxFrFrames", Qt::BlockingQueuedConnection);
}

void MainWindow::on_actionAddCAN2REAL_triggered()
{
    if (m_simulator)
        QMetaObject::invokeMethod(m_simulator, "configureFrEntries", Qt::BlockingQueuedConnection);
}

// --------------------------------------------------------- sibling tools

void MainWindow::startBrowser(const char *program, const QString &databasePath)
{
    const QString name = QString::fromLatin1(program);
    // Next to us first, then the PATH; never the working directory.
    QString path = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("%1 has not been found next to Corvane or on the PATH.").arg(name));
        return;
    }
    // No shell: the database path is passed as the one argument, whatever
    // characters it contains.
    const QStringList arguments = databasePath.isEmpty() ? QStringList() : QStringList{databasePath};
    if (!QProcess::startDetached(path, arguments))
        QMessageBox::warning(this, tr("Warning"), tr("%1 could not be started.").arg(path));
}

void MainWindow::on_actionDB_Editor_triggered()
{
    QString database;
    if (m_project) {
        if (Vector::DBC::File *file = DataBaseManager::instance()->dbcFile(m_currentInterface))
            database = file->filePath();
    }
    startBrowser(DbBrowserProgram, database);
}

void MainWindow::on_actionLavorin_triggered()
{
    QString database;
    if (m_project) {
        if (ASAM::LDF::File *file = DataBaseManager::instance()->ldfFile(m_currentInterface))
            database = file->path;
    }
    startBrowser(LinBrowserProgram, database);
}

// ------------------------------------------------- dialogs of the project

void MainWindow::on_actionProject_Settings_triggered()
{
    if (m_project)
        execProjectSettings();
}

void MainWindow::execProjectSettings()
{
    m_project->execProjectConfig();
    // A name changed with OK shows at once; Cancel changed nothing.
    showProjectName();
}

void MainWindow::showProjectName()
{
    setWindowTitle(QStringLiteral("Corvane: ") + m_project->projectName());
}

void MainWindow::on_actionConnect_triggered()
{
    if (m_project)
        m_project->execConnectDialog();
}

void MainWindow::on_actionMessage_Sender_triggered()
{
    if (m_project)
        m_project->showMessageSender();
}

void MainWindow::on_actionFirmwareUpgrade_triggered()
{
    if (m_project)
        m_project->showUpgradeDialog();
}

void MainWindow::on_actionSerial_Screen_Config_triggered()
{
    if (m_project)
        m_project->showScreenConfig();
}

void MainWindow::on_actionLog2Csv_Convertor_triggered()
{
    if (m_project)
        m_project->showLogToCsv();
}

void MainWindow::on_actionLog_Viewer_triggered()
{
    if (m_project)
        m_project->showLogViewer();
}

void MainWindow::on_actionDiagnostic_Window_triggered()
{
    if (m_project)
        m_project->showDiagnosticWindow();
}

void MainWindow::on_actionCarConfigDialog_triggered()
{
    if (m_project)
        m_project->showCarConfig();
}

void MainWindow::actionactionDevTraceWindow_triggered()
{
    if (m_project)
        m_project->openDevTrace();
}

void MainWindow::on_actionRemote_triggered()
{
    if (m_project)
        m_project->remoteConnection();
}

void MainWindow::on_actionDiagnostic_Over_DoIP_triggered()
{
    if (m_project)
        m_project->diagnosticOverIp();
}

void MainWindow::on_actionGlobal_Settings_triggered()
{
    SettingsDialog dialog(m_project, this);
    dialog.exec();
}

void MainWindow::on_actionAbout_triggered()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::on_actionMinimize_All_Windows_triggered() {}

void MainWindow::on_actionRestore_All_Windows_triggered() {}
