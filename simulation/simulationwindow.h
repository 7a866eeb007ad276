#pragma once

#include "simulationview.h"

#include <settings/saveconfiginterface.h>

#include <QMdiSubWindow>
#include <QStringList>

class IProject;
struct NodeHelper;

// The frameless MDI window that holds one interface's node editor. It
// turns the nodes the frame dispatcher finds into real-channel items and
// shows or hides its blocks' windows with the interface's tab.
class SimulationWindow : public QMdiSubWindow, public SaveConfigInterface
{
    Q_OBJECT

public:
    SimulationWindow(IProject *project, int interfaceId, const QString &name,
                     QWidget *parent = nullptr);
    ~SimulationWindow() override;

    SimulationView *view() const { return m_view; }
    int interfaceIndex() const { return m_interfaceIndex; }
    QString name() const { return m_name; }

    void showBlockWindows();
    void hideBlockWindows();

    void loadConfig() override;
    void saveConfig() override;

public slots:
    // Runs in the frame dispatcher's thread: copies the names and hands
    // them over through queued signals.
    void newRealItem(NodeHelper *nh);

signals:
    void newRItem(QStringList n);
    void newSingleItem(ItemType type, QString n, int maybe = 0);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    IProject *const m_project;
    SimulationView *m_view;
    const int m_interfaceIndex;
    QString m_name;
};
