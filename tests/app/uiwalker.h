#pragma once

// A seeded walk over the program as a user meets it: at each step one thing a
// user could do then, chosen at random among what is reachable (the open
// popup menu, else the modal window, else the main window, the node editor
// shown in it and the other windows). Each step is written to the test log
// before it runs, so that a crash names its seed and the steps that led to it.
//
// The walk is timer driven and never blocks: each step is posted and runs
// from the event loop, as a click would, and a step that opens a modal
// window leaves the walker running inside that window's own event loop,
// where the next steps answer it. File dialogs are answered with the files
// of a given folder (the walk's copy of the demo) or the folder itself.

#include <app/mainwindow.h>

#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAbstractItemView;
class QFileDialog;
class QMenu;
class QMessageBox;
class SimulationView;

class UiWalker : public QObject
{
public:
    UiWalker(MainWindow *window, quint32 seed, int steps, const QString &folder);

    // Runs the walk; done once its steps are taken and every window it
    // left open is answered.
    void start();
    bool isDone() const { return m_done; }
    int stepsTaken() const { return m_step; }
    // What went wrong, empty when nothing did: a window that would not
    // close, a step that never ran.
    QString failure() const { return m_failure; }
    QStringList stepsOfKind(const QString &prefix) const;

private:
    void tick();
    void finishing();
    void post(QObject *target, const QString &what, std::function<void()> action);
    int pick(int count) { return count > 0 ? int(m_random.bounded(quint32(count))) : 0; }
    bool chance(int percent) { return pick(100) < percent; }

    void actOnPopup(QWidget *popup);
    void actOnMenu(QMenu *menu);
    void actOnModal(QWidget *modal);
    void answerMessageBox(QMessageBox *box);
    void answerFileDialog(QFileDialog *dialog);
    void closeModal(QWidget *modal);
    void actOnMainWindow();
    bool triggerAction();
    bool actOnNodeEditor();
    bool actOnOtherWindow();
    void pressKey(QWidget *window);
    bool closeSubWindow();
    // One thing done to a widget of the window: a button clicked, a combo
    // box or spin box stepped, a tab chosen, a cell clicked, a field typed
    // in, a context menu asked for. False when the window offers none.
    bool actOnWidgets(QWidget *window);
    void actOnItemView(QAbstractItemView *view);
    SimulationView *shownNodeEditor() const;
    QStringList answerFiles() const;

    QPointer<MainWindow> m_window;
    const quint32 m_seed;
    const int m_steps;
    const QString m_folder;
    QRandomGenerator m_random;
    QTimer m_timer;
    int m_step = 0;
    bool m_pending = false;
    int m_depth = 0;
    bool m_done = false;
    QString m_failure;
    QStringList m_log;
    // The modal window the last steps were spent in, and how many.
    QPointer<QWidget> m_modal;
    int m_modalSteps = 0;
    int m_modalPatience = 0;
    int m_idleTicks = 0;
};
