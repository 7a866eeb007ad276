#include "mainwindow.h"

#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/simulationframe.h>
#include <simulation/xblock.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QToolBar>

MainWindow::MainWindow(const QString &projectPath, QWidget *parent) : QMainWindow(parent)
{
    qRegisterMetaType<IntStringPairList>("IntStringPairList");
    setWindowTitle(QStringLiteral("Corvane"));
    m_mdiArea = new QMdiArea(this);
    setCentralWidget(m_mdiArea);
    m_statusLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_statusLabel, 1);
    QToolBar *toolBar = addToolBar(tr("Main"));
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_interfaceSelector = new QComboBox(this);
    toolBar->addWidget(m_interfaceSelector);
    connect(m_interfaceSelector, QOverload<int>::of(&QComboBox::activated), this, &MainWindow::tabChanged);
    resize(1280, 900);
    openProject(projectPath);
    showMessage(tr("Please configure the Talmor device."));
}

MainWindow::~MainWindow()
{
    closeProject();
}

QList<SimulationWindow *> MainWindow::simulationWindows() const
{
    QMutexLocker locker(&m_windowsMutex);
    return m_simulationWindows;
}

QSize MainWindow::mdiAreaSize() const
{
    return m_mdiArea->size();
}

void MainWindow::setRunActions(int runState)
{
    m_runState = runState;
}

void MainWindow::updateDeviceState(bool closed)
{
    for (SimulationWindow *window : simulationWindows()) {
        if (XBlock *root = window->view()->rootBlock()) {
            if (root->frame())
                root->frame()->showDeviceState(closed);
        }
    }
}

void MainWindow::saveConfig()
{
    for (SimulationWindow *window : simulationWindows())
        window->saveConfig();
    if (m_project)
        m_project->save(false);
}

void MainWindow::showMessage(const QString &message)
{
    m_statusLabel->setText(QLatin1Char(' ') + message);
}

void MainWindow::openProject(const QString &path)
{
    m_project = new IProject(this, path);
    connect(m_project, &IProject::showMessage, this, &MainWindow::showMessage);
    connect(m_project, &IProject::updateBusList, this, &MainWindow::updateBusList);
    connect(m_project, &IProject::addMdi, this, &MainWindow::addMdi);
    m_project->init();
    m_project->setRunState(m_runState == IProject::Stopped ? IProject::Stopped : IProject::Running);
}

// Nothing may route a frame into a window that is going: the project stops
// its dispatcher before the simulation windows are removed.
void MainWindow::closeProject()
{
    if (!m_project)
        return;
    m_project->closeDevice();
    m_project->shutdownRouting();
    removeSimulationWindows();
    delete m_project;
    m_project = nullptr;
}

void MainWindow::removeSimulationWindows()
{
    QList<SimulationWindow *> windows;
    {
        QMutexLocker locker(&m_windowsMutex);
        windows.swap(m_simulationWindows);
    }
    for (SimulationWindow *window : windows) {
        m_mdiArea->removeSubWindow(window);
        delete window;
    }
}

void MainWindow::updateBusList(const IntStringPairList &list, const QString &name)
{
    setWindowTitle(QStringLiteral("Corvane: ") + name);
    m_interfaceSelector->clear();
    for (const auto &entry : list)
        m_interfaceSelector->addItem(entry.second, entry.first);
    for (const auto &entry : list) {
        auto *window = new SimulationWindow(m_project, entry.first, entry.second, this);
        QMutexLocker locker(&m_windowsMutex);
        m_simulationWindows.append(window);
    }
    tabChanged(0);
}

void MainWindow::addMdi(QMdiSubWindow *window)
{
    m_mdiArea->addSubWindow(window);
}

void MainWindow::tabChanged(int index)
{
    const QList<SimulationWindow *> windows = simulationWindows();
    for (int i = 0; i < windows.size(); ++i) {
        SimulationWindow *window = windows.at(i);
        if (i == index) {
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
        m_project->setCurrentInterface(index);
    m_currentInterface = index;
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    for (SimulationWindow *window : simulationWindows())
        window->resize(m_mdiArea->size());
}
