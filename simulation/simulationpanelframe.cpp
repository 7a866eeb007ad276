/*
 * Ties a panel's dialog to its frame: the constructor finds the item's store node and builds the
 * dialog on it, and later calls only forward to that dialog while it exists. The base class's
 * nameChanged signal keeps the dialog's name in step with the item.
 */
#include "simulationpanelframe.h"

#include "paneldialog.h"
#include "simulationview.h"

#include <project/iproject.h>
#include <project/projectstore.h>

SimulationPanelFrame::SimulationPanelFrame(SimulationView *view, XBlock *block,
                                           const QString &name, const QString &caption,
                                           QWidget *parent)
    : SimulationVirtualFrame(view, block, name, caption, PanelItem, parent)
{
    // Interface index 0 gives Simulations/Simulation1/<name>. Without a project or store the node
    // stays null and is passed to the dialog as null.
    if (project() && project()->projectStore()) {
        m_panelNode = project()->projectStore()->root()
                          ->child(QStringLiteral("Simulations"))
                          ->child(QStringLiteral("Simulation%1").arg(interfaceIndex() + 1))
                          ->child(name);
    }
    m_dialog = new PanelDialog(name, m_panelNode, project(), interfaceIndex(),
                               project() ? project()->mainWindow() : nullptr);
    m_dialog->setWindowTitle(name);
    removeWindowEntries();
    addRenameEntry();
    connect(this, &SimulationVirtualFrame::nameChanged, this,
            &SimulationPanelFrame::ChangeDialogName);
}

SimulationPanelFrame::~SimulationPanelFrame()
{
    // The main window, as parent, may have deleted the dialog already; the QPointer is then null
    // and the delete does nothing.
    delete m_dialog.data();
}

void SimulationPanelFrame::savePanelConfig()
{
    if (m_dialog)
        m_dialog->saveConfig();
}

void SimulationPanelFrame::openConfiguration()
{
    if (!m_dialog)
        return;
    m_dialog->showNormal();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void SimulationPanelFrame::ChangeDialogName(QString newName)
{
    if (m_dialog)
        m_dialog->setPanelName(newName);
}
