#pragma once

#include "simulationframe.h"

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>

// The frame of an interface's root item: the bus name in bold, the open
// device's name ("NONE" without one) and its light, the logging of all the
// interface's traffic, and any number of data and graphic windows managed
// through show and delete submenus.
class SimulationRootFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationRootFrame(SimulationView *view, XBlock *block, const QString &name,
                        const QString &caption, QWidget *parent = nullptr);
    ~SimulationRootFrame() override;

    // The bus line from the left margin to the frame; the view passes its
    // usable size.
    void setLinkPoint(int x, int y) override;
    void setDeviceLight(bool disconnected) override;
    bool deviceDisconnected() const { return m_disconnected; }
    void loadConfig() override {}
    // Empties the frame's store node and has every window save itself.
    void saveConfig() override;
    MdiWindow *newWindow(int kind, const QString &name) override;
    void addWindowMenuEntries(MdiWindow *window);
    void handleMenuAction(QAction *action) override;
    void openConfiguration() override;

    QMenu *dataWindowsMenu() { return &m_dataWindowsMenu; }
    QMenu *graphicWindowsMenu() { return &m_graphicWindowsMenu; }
    QMenu *deleteDataWindowMenu() { return &m_deleteDataMenu; }
    QMenu *deleteGraphicWindowMenu() { return &m_deleteGraphicMenu; }
    QAction *newDataWindowAction() const { return m_newDataAction; }
    QAction *newGraphicWindowAction() const { return m_newGraphicAction; }

public slots:
    void on_replayStart_clicked() override;
    void on_replayPause_clicked() override;
    void on_replayStop_clicked() override;
    void modifyWinName(QString oldName, QString newName) override;
    int modifyWinName(QMenu &menu, QString oldName, QString newName);
    void handle_rootDevNameUpdate(QString name) override;
    void removeMdiWindow(bool checked);
    // Deletes the window of a delete entry: its number goes back to its
    // pool and its project-store entry goes.
    void removeMdiWindowHelp(QAction *deleteEntry);

protected:
    void buildMenu() override;

private:
    void removeWindowEntries(QAction *deleteEntry, QAction *showEntry);

    QMenu m_dataWindowsMenu;
    QMenu m_deleteDataMenu;
    QMenu m_graphicWindowsMenu;
    QMenu m_deleteGraphicMenu;
    QAction *m_newDataAction = nullptr;
    QAction *m_newGraphicAction = nullptr;
    QIcon m_dataIcon;
    QIcon m_graphicIcon;
    QHash<QAction *, QPointer<MdiWindow>> m_windowOfShowEntry;
    QHash<QAction *, QAction *> m_showEntryOfDeleteEntry;
    bool m_disconnected = true;
};
