#include "xpanelblock.h"

#include "simulationpanelframe.h"

XPanelBlock::XPanelBlock(SimulationView *view, const QString &name)
    : XVirBlock(view, name, new SimulationPanelFrame(view, this, name, QString()), PanelBlock)
{
}

SimulationPanelFrame *XPanelBlock::panelFrame() const
{
    return qobject_cast<SimulationPanelFrame *>(frame());
}

void XPanelBlock::saveConfig()
{
    if (SimulationPanelFrame *box = panelFrame())
        box->savePanelConfig();
}
