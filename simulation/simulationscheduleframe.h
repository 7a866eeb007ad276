#pragma once

#include <simulation/simulationvirtualframe.h>

#include <QPointer>

#include <simulation/scheduletabledialog.h>
class ProjectStoreNode;

// The frame of a LIN schedule table: it owns the table's dialog, made with
// the frame, shows it on a double click and stops the schedule before the
// dialog goes. It can be renamed; the dialog keeps its title.
class SimulationScheduleFrame : public SimulationVirtualFrame
{
    Q_OBJECT

public:
    SimulationScheduleFrame(SimulationView *view, XBlock *block, const QString &name,
                            const QString &caption = QString(), QWidget *parent = nullptr);
    // Stops the schedule, which waits for the master thread to leave its
    // loop, then deletes the dialog: no thread is destroyed while running.
    ~SimulationScheduleFrame() override;

    ScheduleTableDialog *dialog() const { return m_dialog; }
    ProjectStoreNode *scheduleConfigNode() const { return m_scheduleNode; }

    // The dialog writes its table under the item's node.
    void saveScheduleConfig(int number);
    void loadConfig() override {}
    void saveConfig() override;
    void openConfiguration() override;

private:
    ProjectStoreNode *m_scheduleNode = nullptr;
    // The main window, its parent, may go first when the program closes.
    QPointer<ScheduleTableDialog> m_dialog;
};
