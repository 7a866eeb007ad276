/*
 * Joins a schedule table item to its dialog: the constructor finds the item's node in the project
 * store and hands it to the dialog, which does the saving. Saving, opening and stopping are passed
 * on to that dialog, each after a check that it still exists.
 */
#include "simulationscheduleframe.h"

#include "scheduletabledialog.h"
#include "simulationview.h"

#include <project/iproject.h>
#include <project/projectstore.h>

SimulationScheduleFrame::SimulationScheduleFrame(SimulationView *view, XBlock *block,
                                                 const QString &name, const QString &caption,
                                                 QWidget *parent)
    : SimulationVirtualFrame(view, block, name, caption, ScheduleTableItem, parent)
{
    // The view numbers from 0 and the store from 1: interface index 2 reads
    // Simulations/Simulation3/name. Without a project store the node stays null and is passed to
    // the dialog as such.
    if (project() && project()->projectStore()) {
        m_scheduleNode = project()->projectStore()->root()
                             ->child(QStringLiteral("Simulations"))
                             ->child(QStringLiteral("Simulation%1").arg(interfaceIndex() + 1))
                             ->child(name);
    }
    m_dialog = new ScheduleTableDialog(name, m_scheduleNode, project(), interfaceIndex(),
                                       project() ? project()->mainWindow() : nullptr);
    m_dialog->setWindowTitle(name);
    removeWindowEntries();
    addRenameEntry();
}

SimulationScheduleFrame::~SimulationScheduleFrame()
{
    // Null if the main window, its parent, has already deleted the dialog.
    if (m_dialog) {
        m_dialog->stopSchedule();
        delete m_dialog;
    }
}

void SimulationScheduleFrame::saveScheduleConfig(int number)
{
    if (m_dialog)
        m_dialog->saveConfig(interfaceIndex(), number);
}

void SimulationScheduleFrame::saveConfig()
{
    saveScheduleConfig(0);
}

void SimulationScheduleFrame::openConfiguration()
{
    if (!m_dialog)
        return;
    m_dialog->showNormal();
    m_dialog->raise();
    m_dialog->activateWindow();
}
