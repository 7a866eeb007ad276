#pragma once

#include <simulation/simulationframe.h>

#include <QPointer>

class ScheduleTableDialog;

// The box of a LIN schedule table block: it owns the block's schedule table
// dialog, shows it on a double click and stops the schedule before the
// dialog goes.
class SimulationScheduleFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationScheduleFrame(SimulationView *view, XBlock *block, const QString &name);
    // Stops the schedule and deletes the dialog, which waits for the
    // thread to leave its slot.
    ~SimulationScheduleFrame() override;

    ScheduleTableDialog *dialog() const { return m_dialog; }

    void loadConfig() override {}
    void saveConfig() override;

protected:
    void openConfiguration() override;

private:
    // The main window, its parent, may go first when the program closes.
    QPointer<ScheduleTableDialog> m_dialog;
};
