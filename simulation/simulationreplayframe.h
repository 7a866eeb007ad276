#pragma once

#include "simulationvirtualframe.h"

#include <QString>

class ReplayDialog;
class ReplayFilter;

// The box of a replay node: start, pause and stop buttons, "Remove", and
// the node's replay dialog, which it creates with itself and shows on a
// double click.
class SimulationReplayFrame : public SimulationVirtualFrame
{
    Q_OBJECT

public:
    SimulationReplayFrame(SimulationView *view, XBlock *block, const QString &name,
                          const QString &caption, QWidget *parent = nullptr);
    ~SimulationReplayFrame() override;

    ReplayDialog *dialog() const { return m_dialog; }
    void openConfiguration() override;

signals:
    void newReplayFile(QString file, ReplayFilter *filter, int multiple);
    void replayCyclesChanged(int cycles);

public slots:
    void on_replayStart_clicked() override;
    void on_replayPause_clicked() override;
    void on_replayStop_clicked() override;
    void replayStartFail();
    void setButtonStopStatus();
    void setAllButtonDisable();
    // The reader could not read the log.
    void showReplayLogFailure(const QString &title, const QString &text);

private:
    void enableButtons(bool start, bool pause, bool stop);
    void emitState(int state);

    ReplayDialog *m_dialog = nullptr;
};
