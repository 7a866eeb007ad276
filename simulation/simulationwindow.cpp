#include "simulationwindow.h"

#include "simulationframe.h"
#include "simulationview.h"
#include "xblock.h"

#include <app/mainwindow.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>

SimulationWindow::SimulationWindow(IProject *project, int interfaceId, const QString &name,
                                   QWidget *parent)
    : QMdiSubWindow(parent, Qt::FramelessWindowHint), m_interfaceIndex(interfaceId)
{
    setObjectName(name);
    setWindowTitle(tr("simulation"));
    if (project && project->mainWindow())
        setGeometry(QRect(QPoint(0, 0), project->mainWindow()->mdiAreaSize()));
    m_view = new SimulationView(project, interfaceId, this);
    setWidget(m_view);
    if (project) {
        if (project->dispatcher()) {
            connect(project->dispatcher(), &XFrameDispatcher::newItem, this,
                    &SimulationWindow::newRealItem, Qt::DirectConnection);
        }
        emit project->addMdi(this);
    }
}

void SimulationWindow::saveConfig()
{
    m_view->saveConfig();
    for (XBlock *block : m_view->blocks()) {
        if (SimulationFrame *box = block->frame())
            box->saveConfig();
    }
}

void SimulationWindow::showBlockWindows()
{
    setBlockWindowsVisible(true);
}

void SimulationWindow::hideBlockWindows()
{
    setBlockWindowsVisible(false);
}

void SimulationWindow::setBlockWindowsVisible(bool visible)
{
    for (XBlock *block : m_view->blocks()) {
        if (SimulationFrame *box = block->frame())
            box->setWindowsVisible(visible);
    }
}

void SimulationWindow::newRealItem(NodeHelper *record)
{
    if (!record || record->interfaceIndex != m_interfaceIndex)
        return;
    const QStringList names = record->names;
    QMetaObject::invokeMethod(this, "addRealNodes", Qt::QueuedConnection, Q_ARG(QStringList, names));
}

void SimulationWindow::addRealNodes(const QStringList &names)
{
    m_view->addRealNodes(names);
}
