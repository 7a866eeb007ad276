#include "simulationscheduleframe.h"

#include "scheduletabledialog.h"
#include "simulationview.h"

#include <app/mainwindow.h>
#include <project/iproject.h>
#include <project/projectstore.h>

SimulationScheduleFrame::SimulationScheduleFrame(SimulationView *view, XBlock *block,
                                                 const QString &name)
    : SimulationFrame(view, block, name, QString(), QString(), ScheduleTableItem,
                      QStringLiteral(":images/frame.jpg"))
{
    ProjectStoreNode *blockNode = nullptr;
    if (project() && project()->projectStore()) {
        blockNode = project()->projectStore()->root()
                        ->child(QStringLiteral("Simulations"))
                        ->child(QStringLiteral("Simulation%1").arg(interfaceIndex() + 1))
                        ->child(name);
    }
    m_dialog = new ScheduleTableDialog(name, blockNode, project(), interfaceIndex(),
                                       project() ? project()->mainWindow() : nullptr);
    m_dialog->setWindowTitle(name);
}

SimulationScheduleFrame::~SimulationScheduleFrame()
{
    if (m_dialog) {
        m_dialog->stopSchedule();
        delete m_dialog;
    }
}

void SimulationScheduleFrame::saveConfig()
{
    if (m_dialog)
        m_dialog->saveConfig(interfaceIndex(), 0);
}

void SimulationScheduleFrame::openConfiguration()
{
    if (!m_dialog)
        return;
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}
