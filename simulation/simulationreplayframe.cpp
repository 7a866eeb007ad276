/*
 * Drives a replay node's box: a click on one of its buttons first sets which of the three can be
 * pressed next and then emits the new state through the node's XReplayBlock. Answers come back
 * through slots such as replayStartFail and setButtonStopStatus, which open the start button
 * again. The settings dialog is made in the constructor, but its signals reach the block only
 * after a 50 ms timer has wired them.
 */
#include "simulationreplayframe.h"

#include "replaydialog.h"
#include "simulationview.h"
#include "xreplayblock.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

SimulationReplayFrame::SimulationReplayFrame(SimulationView *view, XBlock *block,
                                             const QString &name, const QString &caption,
                                             QWidget *parent)
    : SimulationVirtualFrame(view, block, name, caption, ReplayItem, parent)
{
    buildButtons(0x7, {QStringLiteral(":/images/ic_replayStart.png"),
                       QStringLiteral(":/images/ic_replayPause.png"),
                       QStringLiteral(":/images/ic_replayStop.png")});
    // The buttons are plain commands: the state of the replay shows in which of them are enabled,
    // so none stays pressed.
    for (int i = 0; i < 3; ++i)
        button(i)->setCheckable(false);
    enableButtons(true, false, false);
    // The windows of a replay are those of its interface's root.
    removeWindowEntries();
    m_dialog = new ReplayDialog(project(), interfaceIndex(), this);
    connect(m_dialog, &ReplayDialog::totalCyclesChanged, this,
            &SimulationReplayFrame::replayCyclesChanged);
    // The block is complete only after this box: its signals are wired
    // once it stands.
    QTimer::singleShot(50, this, [this] {
        // The frame is the timer's context, so this does not run once the frame is gone, and
        // m_dialog still exists here.
        auto *replay = qobject_cast<XReplayBlock *>(this->block());
        if (!replay)
            return;
        connect(m_dialog, &ReplayDialog::sigOnlineModeToggled, replay,
                &XReplayBlock::replayModeChanged);
        connect(m_dialog, &ReplayDialog::sliderValueChanged, replay,
                &XReplayBlock::changeReplayRadix);
    });
}

SimulationReplayFrame::~SimulationReplayFrame()
{
    delete m_dialog;
}

void SimulationReplayFrame::openConfiguration()
{
    m_dialog->showNormal();
    m_dialog->raise();
}

void SimulationReplayFrame::emitState(int state)
{
    if (auto *replay = qobject_cast<XReplayBlock *>(block()))
        emit replay->sigSetReplayState(ReplayState(state));
}

void SimulationReplayFrame::on_replayStart_clicked()
{
    // Set before the state goes out, so that a replayStartFail called during the emit has the last
    // word on the buttons.
    enableButtons(false, true, true);
    emitState(ReplayStart);
}

void SimulationReplayFrame::on_replayPause_clicked()
{
    enableButtons(true, false, true);
    emitState(ReplayPause);
}

void SimulationReplayFrame::on_replayStop_clicked()
{
    // Until the reader has rewound: a start meanwhile would find the list
    // half refilled.
    setAllButtonDisable();
    emitState(ReplayStop);
}

void SimulationReplayFrame::replayStartFail()
{
    enableButtons(true, false, false);
    ReplayDialog::post(dialogParent(), false, tr("Information"),
                       tr("Please add a log in the replay node!"));
}

// Ends the wait begun by on_replayStop_clicked, which turns all three buttons off and turns none
// back on itself.
void SimulationReplayFrame::setButtonStopStatus()
{
    enableButtons(true, false, false);
}

void SimulationReplayFrame::setAllButtonDisable()
{
    enableButtons(false, false, false);
}

void SimulationReplayFrame::showReplayLogFailure(const QString &title, const QString &text)
{
    ReplayDialog::post(dialogParent(), true, title, text);
}

void SimulationReplayFrame::enableButtons(bool start, bool pause, bool stop)
{
    // The indexes follow the order of the images in the constructor: (true, false, true) opens
    // start and stop and closes pause.
    const bool states[3] = {start, pause, stop};
    for (int i = 0; i < 3; ++i) {
        if (QPushButton *b = button(i))
            b->setEnabled(states[i]);
    }
}
