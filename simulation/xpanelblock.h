#pragma once

#include <simulation/xblock.h>

class SimulationPanelFrame;

// The block of a signal panel. It sends nothing itself: the panel's
// controls change frame values. Its settings are the panel's controls,
// which the panel's dialog loads when it is made and writes on save.
class XPanelBlock : public XVirBlock
{
    Q_OBJECT

public:
    XPanelBlock(SimulationView *view, const QString &name);

    SimulationPanelFrame *panelFrame() const;

    void loadConfig() override {}
    void saveConfig() override;
    void onDevConnectedInternal() override;
};
