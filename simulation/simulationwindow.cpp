/*
 * Builds the window around one SimulationView and passes configuration, size and block-window
 * visibility on to it. Nodes arrive from the dispatcher by a direct call to newRealItem, which
 * only filters and emits. The view connections made in the constructor carry the result over to
 * the view's own thread.
 */
#include "simulationwindow.h"

#include "simulationframe.h"
#include "xblock.h"

#include <project/projectshell.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>

#include <QResizeEvent>

SimulationWindow::SimulationWindow(IProject *project, int interfaceId, const QString &name,
                                   QWidget *parent)
    : QMdiSubWindow(parent, Qt::WindowFlags()),
      m_project(project),
      m_interfaceIndex(interfaceId),
      m_name(name)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setObjectName(name);
    setWindowTitle(tr("simulation"));
    // The window is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent needs m_view to exist by then.
    if (project && project->mainWindow())
        setGeometry(QRect(QPoint(0, 0), project->shell()->mdiAreaSize()));
    m_view = new SimulationView(project, interfaceId, this);
    setWidget(m_view);
    if (project) {
        if (project->dispatcher()) {
            connect(project->dispatcher(), &XFrameDispatcher::newItem, this,
                    &SimulationWindow::newRealItem, Qt::DirectConnection);
        }
        emit project->addMdi(this);
    }
    connect(this, &SimulationWindow::newRItem, m_view, &SimulationView::newRealItem);
    connect(this, &SimulationWindow::newSingleItem, m_view, &SimulationView::newItem);
    // A queued newSingleItem stores its arguments in an event, which Qt can do only for registered
    // types.
    qRegisterMetaType<ItemType>("ItemType");
}

SimulationWindow::~SimulationWindow() = default;

void SimulationWindow::loadConfig()
{
    m_view->loadConfig();
}

void SimulationWindow::saveConfig()
{
    m_view->saveConfig();
}

void SimulationWindow::showBlockWindows()
{
    for (XBlock *block : m_view->blocks()) {
        if (SimulationFrame *frame = block->frame())
            frame->setWindowsVisible(true);
    }
}

void SimulationWindow::hideBlockWindows()
{
    for (XBlock *block : m_view->blocks()) {
        if (SimulationFrame *frame = block->frame())
            frame->setWindowsVisible(false);
    }
}

void SimulationWindow::newRealItem(NodeHelper *nh)
{
    if (!nh || nh->interfaceIndex != m_interfaceIndex)
        return;
    // One name goes out as a single item, two or more as one list; an empty list emits nothing.
    const QStringList names = nh->names;
    if (names.size() == 1)
        emit newSingleItem(ItemType(nh->kind), names.first(), 0);
    else if (names.size() > 1)
        emit newRItem(names);
}

void SimulationWindow::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    m_view->setViewSize(event->size());
}
