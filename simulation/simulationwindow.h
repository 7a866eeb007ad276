#pragma once

#include <app/saveconfiginterface.h>

#include <QMdiSubWindow>
#include <QStringList>

class IProject;
class SimulationView;
struct NodeHelper;

// The frameless MDI window that holds one interface's node editor.
class SimulationWindow : public QMdiSubWindow, public SaveConfigInterface
{
    Q_OBJECT

public:
    SimulationWindow(IProject *project, int interfaceId, const QString &name,
                     QWidget *parent = nullptr);

    SimulationView *view() const { return m_view; }
    int interfaceIndex() const { return m_interfaceIndex; }

    // Show or hide the measurement windows of every block of the view (the
    // main window's interface tabs).
    void showBlockWindows();
    void hideBlockWindows();

    void loadConfig() override {}
    // The view with its blocks, then each box's own entries and windows.
    void saveConfig() override;

public slots:
    // Called directly in the frame dispatcher's thread: it copies the names
    // and leaves creating the boxes to the GUI thread.
    void newRealItem(NodeHelper *record);

private slots:
    void addRealNodes(const QStringList &names);

private:
    void setBlockWindowsVisible(bool visible);

    SimulationView *m_view;
    const int m_interfaceIndex;
};
