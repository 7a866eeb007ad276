/*
 * Drives the application's main window with random user actions, one step at a time, and logs each
 * so that a crash or hang can be traced to a seed and step. A timer calls tick, which deals with
 * an open popup first, then a modal dialog, then the main window; the function chosen picks a
 * target and hands the action to post, which runs it from the event loop. A step may open a modal
 * loop in which tick goes on running, so m_pending marks a step not yet started and m_depth counts
 * those not yet returned. After the last step or a failure, finishing closes what is left and sets
 * m_done.
 */
#include "uiwalker.h"

#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QToolBar>
#include <QtTest>

#include <cstdio>

namespace {

// Ticks between steps; a step waits for the one before it to have started.
const int kTickMs = 5;
// A posted step that has not started by then is reported as a hang.
const int kStuckTicks = 60000 / kTickMs;
// Steps spent in one modal window before the walk closes it, and how many
// more it allows a window that refuses to go.
const int kMaxModalSteps = 12;
// Has to stay well above kMaxModalSteps: a window's patience ends at 12 steps at the latest, and
// the steps from there up to 60 are all attempts to close it.
const int kRefusingModalSteps = 60;

// Ending the walk is not a step: Exit and the window's close are left out.
const QStringList kSkippedActions = {QStringLiteral("actionExit")};

// Builds the widget's name for the log: a button of class QPushButton named ok with the text OK
// becomes QPushButton#ok "OK". Parts that are empty are left out, and a null widget reads as
// "(gone)".
QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(gone)");
    QString text;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (widget->isWindow())
        text = widget->windowTitle();
    // The three parts go into one arg call, which fills them in a single pass, so a percent sign
    // in a widget's text is not taken for a placeholder.
    const QString name = widget->objectName();
    return QStringLiteral("%1%2%3")
        .arg(QString::fromLatin1(widget->metaObject()->className()),
             name.isEmpty() ? QString() : QLatin1Char('#') + name,
             text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
}

// Mnemonic marks are dropped and the object name is added: "&Open" named actionOpen reads "Open
// (actionOpen)".
QString actionText(const QAction *action)
{
    QString text = action->text();
    text.remove(QLatin1Char('&'));
    return action->objectName().isEmpty() ? text
                                           : QStringLiteral("%1 (%2)").arg(text, action->objectName());
}

// Gathers the actions that can be triggered, going down into submenus. The caller may pass the
// same list several times; an action found in both a menu and a toolbar is still listed once and
// so gets no extra weight.
void collectActions(const QList<QAction *> &actions, QList<QAction *> *into)
{
    for (QAction *action : actions) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        // A submenu's own action is replaced by its contents. One that is hidden or disabled was
        // skipped above together with all it holds.
        if (QMenu *menu = action->menu()) {
            collectActions(menu->actions(), into);
            continue;
        }
        if (kSkippedActions.contains(action->objectName()) || into->contains(action))
            continue;
        into->append(action);
    }
}

// Widgets of the window a user can reach now: shown and enabled, and of
// this window, not of one inside it.
QList<QWidget *> reachableWidgets(QWidget *window)
{
    QList<QWidget *> found;
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *widget : children) {
        // findChildren also returns widgets of dialogs parented to this window; comparing window()
        // keeps those out.
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != window)
            continue;
        if (qobject_cast<QMenuBar *>(widget) || qobject_cast<QMenu *>(widget))
            continue;
        // An editable line inside a spin box or combo box is left out because its parent is
        // already a candidate. Widgets of no listed type still count if they offer a custom
        // context menu.
        const bool useful = qobject_cast<QAbstractButton *>(widget)
                            || qobject_cast<QComboBox *>(widget)
                            || qobject_cast<QTabBar *>(widget)
                            || qobject_cast<QAbstractSpinBox *>(widget)
                            || qobject_cast<QSlider *>(widget)
                            || (qobject_cast<QLineEdit *>(widget)
                                && !static_cast<QLineEdit *>(widget)->isReadOnly()
                                && !qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
                                && !qobject_cast<QComboBox *>(widget->parentWidget()))
                            || qobject_cast<QAbstractItemView *>(widget)
                            || widget->contextMenuPolicy() == Qt::CustomContextMenu;
        if (useful)
            found.append(widget);
    }
    return found;
}

// The event is delivered at once, without a real mouse. If the handler runs a menu's own loop,
// this call returns only after that menu has closed, and the step counts as running until then.
void sendContextMenu(QWidget *widget, const QPoint &pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

} // namespace

// All choices draw on one generator seeded here, so a seed repeats the same choices as long as the
// program shows the same things at each step.
UiWalker::UiWalker(MainWindow *window, quint32 seed, int steps, const QString &folder)
    : m_window(window), m_seed(seed), m_steps(steps), m_folder(folder), m_random(seed)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &UiWalker::tick);
}

// Returns at once; the walk advances only while an event loop is running.
void UiWalker::start()
{
    m_timer.start();
}

// Returns the log lines starting with the prefix, in the order chosen. Steps that were logged but
// then not taken are among them.
QStringList UiWalker::stepsOfKind(const QString &prefix) const
{
    QStringList found;
    for (const QString &line : m_log) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

// Logs a step and queues its action. The target is watched until the action starts, so an action
// may use that object without a check of its own; other objects it captures have to be checked
// inside the action.
void UiWalker::post(QObject *target, const QString &what, std::function<void()> action)
{
    // Counted and logged when chosen, not when carried out, so the step number and the log's
    // length rise together.
    ++m_step;
    m_log.append(what);
    // Straight to the test's output: the program may take Qt's message
    // handler over while it runs, and a crash must find the line written.
    std::fprintf(stdout, "walk seed %u step %d: %s\n", m_seed, m_step, qPrintable(what));
    std::fflush(stdout);
    // Keeps tick from choosing another step until this one has started.
    m_pending = true;
    m_idleTicks = 0;
    QPointer<QObject> guard(target);
    // The dialog that was waiting for an answer when the step was chosen.
    QPointer<QWidget> modalThen(QApplication::activeModalWidget());
    // Posted: a step that opens a modal window runs that window's loop
    // below this walker's timer, which goes on ticking in it.
    QTimer::singleShot(0, this, [this, guard, modalThen, action] {
        // Cleared before the action runs, not after: an action that opens a modal window does not
        // return until the window closes, and tick must be free to choose steps inside it.
        m_pending = false;
        if (!guard)
            return;
        // A dialog shown since (a question after the file dialog the last
        // step answered) blocks every other window, as it blocks a user's
        // clicks and keys: the step is not taken.
        QWidget *modalNow = QApplication::activeModalWidget();
        // If the earlier dialog has gone and no other is up, the step still goes ahead, provided
        // its target is alive.
        if (modalNow && modalNow != modalThen.data()) {
            std::fprintf(stdout, "walk seed %u step %d: not taken, %s came up first\n", m_seed, m_step,
                         qPrintable(describe(modalNow)));
            std::fflush(stdout);
            return;
        }
        // Steps nest: one that opens a dialog holds the depth at 1, and a click made in that
        // dialog raises it to 2 until the click returns.
        ++m_depth;
        action();
        --m_depth;
    });
}

void UiWalker::tick()
{
    if (m_done)
        return;
    // Only the start of a step is timed. With 5 ms ticks, the 60000 ms limit is 12000 ticks; a
    // step that has started and is waiting in a dialog has already cleared the flag.
    if (m_pending) {
        if (++m_idleTicks > kStuckTicks) {
            // Steps count from 1 and the log from 0, hence the index one lower.
            m_failure = QStringLiteral("seed %1: step %2 never ran (%3)")
                            .arg(m_seed).arg(m_step).arg(m_log.value(m_step - 1));
            // Dropping the flag lets the next tick get past this block and, with the failure now
            // set, go on to finishing.
            m_pending = false;
        }
        return;
    }
    if (m_step >= m_steps || !m_failure.isEmpty() || !m_window) {
        finishing();
        return;
    }
    // A popup takes the input even when a dialog is open beneath it, so it has to be dealt with
    // first.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        actOnPopup(popup);
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        actOnModal(modal);
        return;
    }
    // No dialog is up any more, so the next one is counted from the start.
    m_modal = nullptr;
    actOnMainWindow();
}

// After the last step: what is still open is closed as a user would (menus
// escaped, dialogs cancelled), until no step of the walk is running.
void UiWalker::finishing()
{
    // Closes one window per tick and then returns, giving the loop that the window was running a
    // chance to unwind before the next look. Nothing here is logged or counted as a step.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // A dialog left from the walk keeps the count it had; a different one starts again at
        // zero.
        if (m_modal != modal) {
            m_modal = modal;
            m_modalSteps = 0;
        }
        // The failure is written once and an earlier one is kept, but the attempts to close the
        // window go on.
        if (++m_modalSteps > kRefusingModalSteps && m_failure.isEmpty()) {
            m_failure = QStringLiteral("seed %1: %2 would not close at the end")
                            .arg(m_seed).arg(describe(modal));
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        // An ordinary close is tried first; once the count has passed 2, the first button is
        // clicked instead.
        if (box && m_modalSteps > 2 && !box->buttons().isEmpty()) {
            // A box without an escape button refuses to close.
            box->buttons().first()->click();
        } else if (box) {
            box->close();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    // A step's action is still on the call stack, so the walk is not over even though no window is
    // left; a later tick looks again.
    if (m_depth > 0)
        return;
    m_timer.stop();
    m_done = true;
}

// ------------------------------------------------------------------ popups

void UiWalker::actOnPopup(QWidget *popup)
{
    if (auto *menu = qobject_cast<QMenu *>(popup)) {
        actOnMenu(menu);
        return;
    }
    // A popup that is not a menu, such as a combo box's list, is just dismissed.
    QPointer<QWidget> target(popup);
    post(popup, QStringLiteral("popup %1: Escape").arg(describe(popup)),
         [target] { QTest::keyClick(target.data(), Qt::Key_Escape); });
}

// Chooses among the entries a user could pick. Submenu entries are kept as they are, unlike in
// collectActions: choosing one opens the submenu, which a later tick then finds as the active
// popup.
void UiWalker::actOnMenu(QMenu *menu)
{
    QList<QAction *> entries;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()
            && !kSkippedActions.contains(action->objectName()))
            entries.append(action);
    }
    const QString title = menu->title().isEmpty() ? describe(menu) : menu->title();
    QPointer<QMenu> target(menu);
    // A menu with nothing to choose has to be escaped, or the walk would stay in it; now and then
    // a usable menu is escaped as well.
    if (entries.isEmpty() || chance(15)) {
        post(menu, QStringLiteral("menu %1: Escape").arg(title),
             [target] { QTest::keyClick(target.data(), Qt::Key_Escape); });
        return;
    }
    QPointer<QAction> entry(entries.at(pick(entries.size())));
    post(menu, QStringLiteral("menu %1: choose \"%2\"").arg(title, actionText(entry)),
         [target, entry] {
             if (!entry)
                 return;
             // The entry is highlighted and confirmed with Return rather than triggered directly,
             // so that the menu closes and its loop ends as it would for a user.
             target->setActiveAction(entry);
             QTest::keyClick(target.data(), Qt::Key_Return);
         });
}

// ------------------------------------------------------------ modal windows

void UiWalker::actOnModal(QWidget *modal)
{
    // A dialog not seen on the step before gets a new count and a random patience of 1 to 12
    // steps.
    if (m_modal != modal) {
        m_modal = modal;
        m_modalSteps = 0;
        m_modalPatience = 1 + pick(kMaxModalSteps);
    }
    ++m_modalSteps;
    // Reached at step 61 in the same window. No step is posted; the failure sends the next tick to
    // finishing.
    if (m_modalSteps > kRefusingModalSteps) {
        m_failure = QStringLiteral("seed %1: %2 stayed up for %3 steps")
                        .arg(m_seed).arg(describe(modal)).arg(m_modalSteps);
        return;
    }
    // File dialogs and message boxes are answered on every step, without regard to patience. They
    // are also dialogs, so they have to be sorted out before the general handling below.
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        answerFileDialog(dialog);
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        answerMessageBox(box);
        return;
    }
    // From here on each step tries to close the window, until it goes or the limit above is
    // reached.
    if (m_modalSteps >= m_modalPatience) {
        closeModal(modal);
        return;
    }
    if (chance(10)) {
        pressKey(modal);
        return;
    }
    // A window with nothing to act on would otherwise get no step at all, and is closed instead.
    if (!actOnWidgets(modal))
        closeModal(modal);
}

// Clicks a random button that is visible and enabled, so every offered answer can come up,
// including those that save or discard. A box with no such button is closed.
void UiWalker::answerMessageBox(QMessageBox *box)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : box->buttons()) {
        if (button->isVisible() && button->isEnabled())
            buttons.append(button);
    }
    QPointer<QMessageBox> target(box);
    if (buttons.isEmpty()) {
        post(box, QStringLiteral("message \"%1\": close").arg(box->text()), [target] { target->close(); });
        return;
    }
    QPointer<QAbstractButton> button(buttons.at(pick(buttons.size())));
    post(box, QStringLiteral("message \"%1\": %2").arg(box->text(), button->text()), [button] {
        if (button)
            button->click();
    });
}

// Sorted by name, so the same folder contents give the same pick. The folder is read afresh for
// each dialog, and files the walk has saved there become choices too.
QStringList UiWalker::answerFiles() const
{
    QStringList files;
    const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries)
        files.append(entry.absoluteFilePath());
    return files;
}

void UiWalker::answerFileDialog(QFileDialog *dialog)
{
    QPointer<QFileDialog> target(dialog);
    const QStringList files = answerFiles();
    // With no files to offer, Cancel is the one answer left, even in a dialog that would take a
    // new name.
    if (chance(25) || files.isEmpty()) {
        post(dialog, QStringLiteral("file dialog \"%1\": Cancel").arg(dialog->windowTitle()),
             [target] { target->reject(); });
        return;
    }
    // A folder dialog gets the walk's folder. A save dialog mostly gets a new name and sometimes
    // an existing file; an open dialog gets an existing file. The name uses the step count before
    // post raises it: with seed 7 and 41 steps done it is walk7_41, while the log says step 42.
    QString path;
    if (dialog->fileMode() == QFileDialog::Directory || dialog->fileMode() == QFileDialog::DirectoryOnly)
        path = m_folder;
    else if (dialog->acceptMode() == QFileDialog::AcceptSave && chance(70))
        path = QDir(m_folder).filePath(QStringLiteral("walk%1_%2").arg(m_seed).arg(m_step));
    else
        path = files.at(pick(files.size()));
    post(dialog, QStringLiteral("file dialog \"%1\": %2").arg(dialog->windowTitle(), QFileInfo(path).fileName()),
         [target, path] {
             target->setDirectory(QFileInfo(path).absolutePath());
             target->selectFile(path);
             // fileNameEdit is the name field inside Qt's own file dialog; it is set directly so
             // that the text there matches the chosen path. A folder leaves it empty, and a dialog
             // without the field is left as it is.
             if (auto *name = target->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                 name->setText(QFileInfo(path).isDir() ? QString() : QFileInfo(path).fileName());
             // QFileDialog declares accept as protected, so it is called by name through the
             // meta-object system.
             QMetaObject::invokeMethod(target.data(), "accept");
         });
}

// Picks one of three ways out at random, since Escape, close and reject can pass through different
// handlers. None of them forces the window; if it stays, actOnModal comes back here on a later
// tick.
void UiWalker::closeModal(QWidget *modal)
{
    QPointer<QWidget> target(modal);
    switch (pick(3)) {
    case 0:
        post(modal, QStringLiteral("modal %1: Escape").arg(describe(modal)),
             [target] { QTest::keyClick(target.data(), Qt::Key_Escape); });
        return;
    case 1:
        post(modal, QStringLiteral("modal %1: close").arg(describe(modal)), [target] { target->close(); });
        return;
    default:
        post(modal, QStringLiteral("modal %1: reject").arg(describe(modal)), [target] {
            if (auto *dialog = qobject_cast<QDialog *>(target.data()))
                dialog->reject();
            else
                target->close();
        });
    }
}

// -------------------------------------------------------------- main window

void UiWalker::actOnMainWindow()
{
    bool acted = false;
    // Of 20 equal draws, 6 trigger an action, 6 go to the node editor, 4 to a widget, 2 to another
    // window, 1 presses a key and 1 closes a subwindow.
    switch (pick(20)) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        acted = triggerAction();
        break;
    case 6: case 7: case 8: case 9: case 10: case 11:
        acted = actOnNodeEditor();
        break;
    case 12: case 13: case 14: case 15:
        acted = actOnWidgets(m_window);
        break;
    case 16: case 17:
        acted = actOnOtherWindow();
        break;
    case 18:
        pressKey(m_window);
        acted = true;
        break;
    default:
        acted = closeSubWindow();
    }
    // Whatever was drawn may have had nothing to act on. If no action is available either, no step
    // is posted and the next tick draws again.
    if (!acted)
        triggerAction();
}

// Takes one action from the menus and visible toolbars together. It returns false, with nothing
// posted, when none can be used.
bool UiWalker::triggerAction()
{
    QList<QAction *> actions;
    collectActions(m_window->menuBar()->actions(), &actions);
    for (QToolBar *toolBar : m_window->findChildren<QToolBar *>()) {
        if (toolBar->isVisible())
            collectActions(toolBar->actions(), &actions);
    }
    if (actions.isEmpty())
        return false;
    QPointer<QAction> action(actions.at(pick(actions.size())));
    post(action, QStringLiteral("main window: %1").arg(actionText(action)), [action] { action->trigger(); });
    return true;
}

// Returns the first editor whose window and view are both visible, or null.
SimulationView *UiWalker::shownNodeEditor() const
{
    for (SimulationWindow *window : m_window->simulationWindows()) {
        if (window->isVisible() && window->view() && window->view()->isVisible())
            return window->view();
    }
    return nullptr;
}

bool UiWalker::actOnNodeEditor()
{
    SimulationView *view = shownNodeEditor();
    if (!view)
        return false;
    const QList<XBlock *> blocks = view->blocks();
    QPointer<SimulationView> viewGuard(view);
    // An editor without blocks has only its bus line to offer; with blocks, the line still gets
    // its turn.
    if (blocks.isEmpty() || chance(20)) {
        // The bus line's menu of new items, left of the root.
        const int left = 90;
        // The lower bound keeps the range at least one wide, so pick is never asked to choose from
        // nothing. A right edge of 300 gives x from 90 to 299; one at or below 90 gives x = 90.
        const int right = qMax(left + 1, view->rootSlot().x - SimulationFrame::CentreX - 5);
        // The height varies by up to 10 either side of the bus line, as pick(21) - 10 runs from
        // -10 to 10.
        const QPointF scenePoint(left + pick(right - left), view->busLineY() + pick(21) - 10);
        post(view, QStringLiteral("node editor %1: bus line menu").arg(view->rootName()), [viewGuard, scenePoint] {
            // Scrolling comes first, because the mapping from scene to view depends on the scroll
            // position.
            viewGuard->ensureVisible(QRectF(scenePoint, QSizeF(1, 1)));
            const QPoint at = viewGuard->mapFromScene(scenePoint);
            // The mapped point is in viewport coordinates, so the event goes to the viewport and
            // not to the view around it.
            sendContextMenu(viewGuard->viewport(), at);
        });
        return true;
    }
    XBlock *block = blocks.at(pick(blocks.size()));
    QPointer<SimulationFrame> frame(block->frame());
    // A block without a frame or a proxy has no place in the scene to click on; returning false
    // lets the caller fall back to a menu action.
    if (!frame || !frame->proxy())
        return false;
    const QString name = frame->nameLabel()->text();
    QList<QPushButton *> buttons;
    // A frame has up to three button slots, and a slot may be empty.
    for (int i = 0; i < 3; ++i) {
        if (QPushButton *button = frame->button(i)) {
            if (button->isVisible() && button->isEnabled())
                buttons.append(button);
        }
    }
    // Where a click on the frame's picture lands in the view.
    const auto framePoint = [viewGuard, frame]() {
        // Worked out when the step runs, as the frame may have moved or the view scrolled since
        // the choice was made.
        viewGuard->ensureVisible(frame->proxy());
        return viewGuard->mapFromScene(frame->proxy()->scenePos()
                                       + QPointF(SimulationFrame::CentreX, 20));
    };
    const int what = pick(10);
    // Four draws in ten press a button. If the item has none that can be used, those draws go to
    // the context menu, which then gets eight in ten; the last two are double-clicks.
    if (what < 4 && !buttons.isEmpty()) {
        QPointer<QPushButton> button(buttons.at(pick(buttons.size())));
        post(frame, QStringLiteral("item %1: button %2").arg(name, button->objectName()), [button] {
            if (button)
                button->click();
        });
    } else if (what < 8) {
        // post watches the frame here, so the view needs its own check before it is used.
        post(frame, QStringLiteral("item %1: context menu").arg(name), [viewGuard, framePoint] {
            if (viewGuard)
                sendContextMenu(viewGuard->viewport(), framePoint());
        });
    } else {
        post(frame, QStringLiteral("item %1: double-click").arg(name), [viewGuard, framePoint] {
            if (viewGuard)
                QTest::mouseDClick(viewGuard->viewport(), Qt::LeftButton, Qt::NoModifier, framePoint());
        });
    }
    return true;
}

bool UiWalker::actOnOtherWindow()
{
    QList<QWidget *> windows;
    // Leaves out the main window, menus, popups, tooltips and file dialogs, and widgets embedded
    // in a graphics scene, which count as top-level though they are seen inside a view.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == m_window || !widget->isVisible() || widget->windowType() == Qt::Popup
            || widget->windowType() == Qt::ToolTip || qobject_cast<QMenu *>(widget)
            || qobject_cast<QFileDialog *>(widget) || widget->graphicsProxyWidget())
            continue;
        windows.append(widget);
    }
    if (windows.isEmpty())
        return false;
    QWidget *window = windows.at(pick(windows.size()));
    if (chance(20)) {
        QPointer<QWidget> target(window);
        post(window, QStringLiteral("window %1: close").arg(describe(window)), [target] { target->close(); });
        return true;
    }
    if (chance(10)) {
        pressKey(window);
        return true;
    }
    return actOnWidgets(window);
}

// Sends the key to the window's focus widget, or to the window itself if nothing has focus. The
// two arrays are read with one index, so they must keep the same order and length.
void UiWalker::pressKey(QWidget *window)
{
    static const Qt::Key keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Delete};
    static const char *const names[] = {"Escape", "Enter", "Delete"};
    const int which = pick(3);
    QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
    QPointer<QWidget> target(focus);
    const Qt::Key key = keys[which];
    post(focus, QStringLiteral("key %1 on %2").arg(QLatin1String(names[which]), describe(focus)),
         [target, key] { QTest::keyClick(target.data(), key); });
}

// Works on the first MDI area found and offers only its visible subwindows; false means there was
// nothing to close.
bool UiWalker::closeSubWindow()
{
    auto *area = m_window->findChild<QMdiArea *>();
    if (!area)
        return false;
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *window : area->subWindowList()) {
        if (window->isVisible())
            shown.append(window);
    }
    if (shown.isEmpty())
        return false;
    QPointer<QMdiSubWindow> target(shown.at(pick(shown.size())));
    post(target, QStringLiteral("close window %1").arg(describe(target)), [target] { target->close(); });
    return true;
}

// ------------------------------------------------------------------ widgets

bool UiWalker::actOnWidgets(QWidget *window)
{
    // Picks one reachable widget and acts on it according to its type. False means there was none,
    // and the caller then chooses something else.
    const QList<QWidget *> widgets = reachableWidgets(window);
    if (widgets.isEmpty())
        return false;
    QWidget *widget = widgets.at(pick(widgets.size()));
    QPointer<QWidget> target(widget);
    const QString where = describe(window);
    if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        actOnItemView(view);
        return true;
    }
    if (qobject_cast<QAbstractButton *>(widget)) {
        post(widget, QStringLiteral("%1: click %2").arg(where, describe(widget)), [target] {
            // The type was checked when the step was chosen, and post has made sure the widget
            // still exists, so a static cast is enough.
            static_cast<QAbstractButton *>(target.data())->click();
        });
        return true;
    }
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
        || qobject_cast<QSlider *>(widget)) {
        // The arrow keys change all three kinds of widget by one step, so they can share a branch.
        const Qt::Key key = chance(50) ? Qt::Key_Down : Qt::Key_Up;
        post(widget, QStringLiteral("%1: %2 on %3").arg(where, key == Qt::Key_Down ? "Down" : "Up", describe(widget)),
             [target, key] { QTest::keyClick(target.data(), key); });
        return true;
    }
    if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        const int index = pick(tabs->count());
        post(widget, QStringLiteral("%1: tab %2 of %3").arg(where).arg(index).arg(describe(widget)),
             [target, index] { static_cast<QTabBar *>(target.data())->setCurrentIndex(index); });
        return true;
    }
    if (qobject_cast<QLineEdit *>(widget)) {
        // Mixes plain numbers, hexadecimal, a negative, a word and nothing at all, so that fields
        // meet input they should take and input they should turn down. The pick below must match
        // the number of texts.
        static const char *const texts[] = {"1", "0", "100", "0x1A", "Engine", "", "-5", "abc"};
        const QString text = QLatin1String(texts[pick(8)]);
        post(widget, QStringLiteral("%1: type \"%2\" into %3").arg(where, text, describe(widget)),
             [target, text] {
                 auto *edit = static_cast<QLineEdit *>(target.data());
                 // The old content is cleared first so that the text replaces it, and Return
                 // commits the entry. With the empty text this comes down to committing a blank
                 // field.
                 edit->selectAll();
                 edit->del();
                 QTest::keyClicks(edit, text);
                 QTest::keyClick(edit, Qt::Key_Return);
             });
        return true;
    }
    // What gets this far was listed only for its custom context menu, so that is what is asked
    // for, at the widget's centre.
    post(widget, QStringLiteral("%1: context menu of %2").arg(where, describe(widget)),
         [target] { sendContextMenu(target.data(), target->rect().center()); });
    return true;
}

void UiWalker::actOnItemView(QAbstractItemView *view)
{
    QPointer<QAbstractItemView> target(view);
    const QString where = describe(view->window());
    QAbstractItemModel *model = view->model();
    // Only the first 50 rows are considered, which keeps the choice small in long lists. A view
    // without a model is treated as empty.
    const int rows = model ? qMin(model->rowCount(view->rootIndex()), 50) : 0;
    const int columns = model ? model->columnCount(view->rootIndex()) : 0;
    if (rows == 0 || columns == 0) {
        post(view, QStringLiteral("%1: context menu of empty %2").arg(where, describe(view)), [target] {
            // There is no cell to aim at, so the menu is asked for near the viewport's top left
            // corner.
            sendContextMenu(target->viewport(), QPoint(5, 5));
        });
        return;
    }
    const int row = pick(rows);
    const int column = pick(columns);
    const int what = pick(4);
    // The order has to match the cases of the switch below, or the log would name the wrong
    // action.
    static const char *const kinds[] = {"click", "double-click", "context menu", "Delete"};
    post(view, QStringLiteral("%1: %2 cell %3,%4 of %5").arg(where, QLatin1String(kinds[what])).arg(row).arg(column).arg(describe(view)),
         [target, row, column, what] {
             // The model may have been replaced or have lost rows since the choice, so the cell is
             // checked again. Row and column numbers are carried over rather than an index, which
             // would not survive such a change.
             QAbstractItemModel *model = target->model();
             if (!model || row >= model->rowCount(target->rootIndex())
                 || column >= model->columnCount(target->rootIndex()))
                 return;
             const QModelIndex index = model->index(row, column, target->rootIndex());
             // The cell has to be scrolled into view before its rectangle is read, since the
             // rectangle follows the scroll position.
             target->scrollTo(index);
             const QPoint at = target->visualRect(index).center();
             switch (what) {
             case 0:
                 QTest::mouseClick(target->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                 break;
             case 1:
                 QTest::mouseDClick(target->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                 break;
             case 2:
                 sendContextMenu(target->viewport(), at);
                 break;
             default:
                 // Delete acts on the current cell, so the chosen one is made current first, and
                 // the key goes to the view and not to its viewport.
                 target->setCurrentIndex(index);
                 QTest::keyClick(target.data(), Qt::Key_Delete);
             }
         });
}
