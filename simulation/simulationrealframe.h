#pragma once

#include "simulationframe.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>

// The frame of a node seen on the bus. A one-node frame logs the node's
// traffic and can pause its delivery to the block; a frame made for several
// nodes at once shows "Unknown" and lists the nodes, each of which can be
// split off into a frame of its own and later handed back.
class SimulationRealFrame : public SimulationFrame
{
    Q_OBJECT

public:
    // mode 1: split off a several-node frame (its menu offers "Remove").
    SimulationRealFrame(SimulationView *view, XBlock *block, const QString &name, int mode,
                        const QString &caption, QWidget *parent = nullptr);
    SimulationRealFrame(SimulationView *view, XBlock *block, const QStringList &names,
                        const QString &caption, QWidget *parent = nullptr);

    // Read by the routing in the dispatcher thread for every frame.
    bool isPaused() const override { return m_paused.load(std::memory_order_relaxed) != 0; }
    int mode() const { return m_mode; }
    QAction *pauseAction() const { return m_pauseAction; }
    QList<QAction *> nodeEntries() const { return m_nodeEntries; }
    SimulationRealFrame *originFrame() const { return m_origin; }
    void setOriginFrame(SimulationRealFrame *origin) { m_origin = origin; }

    void handleMenuAction(QAction *action) override;
    void openConfiguration() override {}

public slots:
    void setOtherActions(QStringList names);
    void on_replayStart_clicked() override;
    void on_replayPause_clicked() override;
    void on_replayStop_clicked() override;

protected:
    void buildMenu() override;

private:
    void splitOff(QAction *entry);

    QAction *m_pauseAction = nullptr;
    QAction *m_removeAction = nullptr;
    int m_mode;
    QList<QAction *> m_nodeEntries;
    std::atomic<int> m_paused{0};
    QIcon m_startIcon;
    QIcon m_pauseIcon;
    QPointer<SimulationRealFrame> m_origin;
};
