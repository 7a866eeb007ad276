#pragma once

#include <simulation/simulationvirtualframe.h>

#include <QPointer>

#include <simulation/paneldialog.h>
class ProjectStoreNode;

// The frame of a signal panel: it owns the panel's dialog, made with the
// frame and titled by the item's name, also after a rename.
class SimulationPanelFrame : public SimulationVirtualFrame
{
    Q_OBJECT

public:
    SimulationPanelFrame(SimulationView *view, XBlock *block, const QString &name,
                         const QString &caption = QString(), QWidget *parent = nullptr);
    ~SimulationPanelFrame() override;

    PanelDialog *dialog() const { return m_dialog; }
    ProjectStoreNode *panelConfigNode() const { return m_panelNode; }

    // The dialog writes its controls under the item's node; it loaded them
    // when it was made.
    void savePanelConfig();
    void loadPanelConfig() {}
    void openConfiguration() override;

public slots:
    void ChangeDialogName(QString newName);

private:
    ProjectStoreNode *m_panelNode = nullptr;
    QPointer<PanelDialog> m_dialog;
};
