#include "xpanelblock.h"

#include "simulationpanelframe.h"

XPanelBlock::XPanelBlock(SimulationView *view, const QString &name)
    : XVirBlock(view, name, new SimulationPanelFrame(view, this, name, QString()), PanelBlock)
{
    // A panel sends what its controls ask for; the block's cyclic sender has
    // no messages and sleeps.
    setTimerState(XSendWorker::Stopped);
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

void XPanelBlock::onDevConnectedInternal()
{
    SimulationPanelFrame *box = panelFrame();
    if (box && box->dialog())
        box->dialog()->placeFramesAgain();
}
