/*
 * Implements the editor frames of simulated items: a common base that removes and renames, node
 * frames that can also be switched off, and generator frames without window entries. A menu choice
 * reaches the node frame's handler first and passes down to the base when it is not one of the
 * node's own. Opening the configuration goes through createDialog, where the class for the bus
 * picks the dialog, and the frame keeps that dialog for later openings. A rename has to keep
 * label, store entries, saved windows and block name in step, so its refusals come before its
 * first change.
 */
#include "simulationvirtualframe.h"

#include "fr_xigblockconfig.h"
#include "lin_xigblockconfig.h"
#include "simulationview.h"
#include "xblock.h"
#include "xigblockconfig.h"
#include "xlinblocks.h"
#include "xnodeblock.h"

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QDebug>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// Holds the one asker that all frames share. It is returned by reference, so setNameAsker can
// replace what handleMenuAction later reads.
SimulationVirtualFrame::NameAsker &askerHook()
{
    static SimulationVirtualFrame::NameAsker asker;
    return asker;
}

QIcon iconOf(const char *path)
{
    return QIcon(QString::fromLatin1(path));
}

// Without a project the result is null, and a dialog created with it simply has no parent.
QWidget *mainWindowOf(IProject *project)
{
    return project ? project->mainWindow() : nullptr;
}

// Title for a node dialog whose block has no database node to take a name from.
const QString NodeDialogTitle = QStringLiteral("Node Message Config");

} // namespace

// ------------------------------------------------------------ virtual base

void SimulationVirtualFrame::setNameAsker(NameAsker asker)
{
    // Setting an empty asker brings the input dialog back, since handleMenuAction tests the hook
    // before it calls it.
    askerHook() = std::move(asker);
}

SimulationVirtualFrame::SimulationVirtualFrame(SimulationView *view, XBlock *block,
                                               const QString &name, const QString &caption,
                                               int kind, QWidget *parent)
    : SimulationFrame(view, block, name, caption, QString(), kind,
                      QStringLiteral(":images/frame.jpg"), parent)
{
    m_removeAction = menu()->addAction(iconOf(":/images/tb_clear.png"), tr("Remove"));
}

// The label's text is the frame's record of its name, so a rename takes effect here once the label
// is set.
QString SimulationVirtualFrame::itemName() const
{
    return nameLabel()->text();
}

void SimulationVirtualFrame::removeWindowEntries()
{
    // The loop runs over the addresses of the members, so that clearing *entry clears the member
    // itself. A member left pointing at a deleted action could later be compared or put back in
    // the menu.
    for (QAction **entry : {&m_traceAction, &m_dataAction, &m_graphicAction}) {
        if (!*entry)
            continue;
        menu()->removeAction(*entry);
        delete *entry;
        *entry = nullptr;
    }
}

void SimulationVirtualFrame::addRenameEntry()
{
    m_renameAction = menu()->addAction(iconOf(":/images/R.png"), tr("Rename"));
}

// Returns true only when the item now has the new name. An empty or unchanged name is turned down
// silently; the other refusals are reported to the user first.
bool SimulationVirtualFrame::rename(const QString &newName)
{
    const QString oldName = itemName();
    if (newName.isEmpty() || newName == oldName)
        return false;
    ProjectStoreNode *items = view() ? view()->configNode() : nullptr;
    // Two items of one name would share one store entry: the second's
    // settings would overwrite the first's, and deleting one would drop both.
    const bool taken = (view() && view()->isVirtualNameUsed(newName))
                       || (items && items->children().contains(newName));
    // The store is asked as well as the view, because an entry can exist without a block:
    // loadConfig leaves entries of types it does not build in the store.
    if (taken) {
        reportNameTaken(dialogParent(), newName);
        return false;
    }
    const QString refusal = view() ? view()->nameRefusal(newName) : QString();
    if (!refusal.isEmpty()) {
        reportError(dialogParent(), refusal);
        return false;
    }
    // An item with no store entry yet passes this step. When the store refuses, nothing has been
    // changed so far, and the item stays whole under its old name.
    if (items && items->children().contains(oldName) && !items->renameChild(oldName, newName)) {
        reportError(dialogParent(), tr("The item cannot be renamed to \"%1\".").arg(newName));
        return false;
    }
    // The frame's own node goes with the item, so that nothing under the
    // old name stays in the project.
    const QString frameSuffix = QStringLiteral("Frame");
    // Renaming "Gen1" to "Gen2" moves "Gen1Frame" to "Gen2Frame" here.
    if (items && items->children().contains(oldName + frameSuffix))
        items->renameChild(oldName + frameSuffix, newName + frameSuffix);
    renameSavedWindows(oldName, newName);
    nameLabel()->setText(newName);
    // Its later deletion removes the entry under the name it now has, and
    // the name counts as used.
    if (block())
        block()->setName(newName);
    // Emitted last, so that receivers find the label, the store and the block already under the
    // new name.
    emit nameChanged(newName);
    return true;
}

void SimulationVirtualFrame::reportNameTaken(QWidget *parent, const QString &name)
{
    reportError(parent, SimulationView::nameTakenText(name));
}

void SimulationVirtualFrame::handleMenuAction(QAction *action)
{
    SimulationFrame::handleMenuAction(action);
    if (!action)
        return;
    // Removing deletes this frame, so the handler must return at once without touching a member.
    if (action == m_removeAction) {
        Del();
        return;
    }
    if (action == m_renameAction) {
        // The item may be removed while the dialog waits for the name.
        QPointer<SimulationVirtualFrame> self(this);
        const QString newName =
            askerHook() ? askerHook()(dialogParent())
                        : QInputDialog::getText(dialogParent(), tr("Rename"), tr("New name:"),
                                                QLineEdit::Normal, QString());
        // A cancelled dialog gives an empty string and changes nothing. The guard is tested first
        // because rename works on this frame's members.
        if (self && !newName.isEmpty())
            rename(newName);
    }
}

// -------------------------------------------------------------- node frames

SimulationNodeFrame::SimulationNodeFrame(SimulationView *view, XBlock *block, const QString &name,
                                         const QString &caption, int kind, bool withCompile,
                                         QWidget *parent)
    : SimulationVirtualFrame(view, block, name, caption, kind, parent)
{
    buildButtons(7, {QStringLiteral(":/images/pen.ico"), QStringLiteral(":/images/compile.ico"),
                     QStringLiteral(":/images/panel.ico")});
    if (withCompile)
        m_compileAction = menu()->addAction(iconOf(":/images/tb_compile.png"), tr("Compile"));
    m_disableAction = menu()->addAction(iconOf(":/images/tb_controlStop.png"), tr("Disable"));
}

SimulationNodeFrame::~SimulationNodeFrame()
{
    // The dialog's parent is the main window, not this frame, so it would outlive the frame and
    // keep pointing at its block. If the dialog is already gone, the pointer is null and the
    // delete does nothing.
    delete m_dialog.data();
}

// The test for a null action matters where the frame has no Compile entry: a null action would
// otherwise equal the null member.
void SimulationNodeFrame::handleMenuAction(QAction *action)
{
    // "Remove" deletes this frame: the node's own entries are handled
    // first, and nothing runs after the base.
    if (action && action == m_compileAction) {
        std::fputs("compile\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (action && action == m_disableAction) {
        setDisabled(m_disabled == 0);
        return;
    }
    SimulationVirtualFrame::handleMenuAction(action);
}

// Switches the block off or on and rebuilds the menu to match. Removing an action from the menu
// does not delete it, so the same actions are put back on enabling.
void SimulationNodeFrame::setDisabled(bool disabled)
{
    QMenu *entries = menu();
    // The order here is the order of the menu after enabling. Entries a frame lacks, such as
    // Compile on a FlexRay node, are null and skipped.
    const QList<QAction *> full = {m_configurationAction, m_traceAction, m_dataAction,
                                   m_graphicAction, m_removeAction, m_compileAction};
    if (disabled) {
        if (block())
            block()->stop();
        for (QAction *action : full) {
            if (action)
                entries->removeAction(action);
        }
        m_disabled = 1;
        m_disableAction->setIcon(iconOf(":/images/tb_controlStart.png"));
        m_disableAction->setText(tr("Enable"));
        setPicture(QStringLiteral(":/images/bg_deactive.png"));
    } else {
        if (block())
            block()->start();
        // Actions are appended, so this entry is taken out first and added again after the others
        // to stay at the bottom.
        entries->removeAction(m_disableAction);
        for (QAction *action : full) {
            if (action)
                entries->addAction(action);
        }
        entries->addAction(m_disableAction);
        m_disabled = 0;
        m_disableAction->setIcon(iconOf(":/images/tb_controlStop.png"));
        m_disableAction->setText(tr("Disable"));
        setPicture(QStringLiteral(":images/frame.jpg"));
    }
    // With the frame as its context, the delayed repaint is dropped if the frame is deleted within
    // the 200 ms.
    QTimer::singleShot(200, this, [this] { repaint(); });
}

// The dialog is built on first use and shown again afterwards; one that was deleted meanwhile is
// built anew.
void SimulationNodeFrame::openConfiguration()
{
    if (!m_dialog)
        m_dialog = createDialog();
    if (m_dialog)
        showDialog(m_dialog);
}

void SimulationNodeFrame::showDialog(QDialog *dialog)
{
    dialog->show();
}

SimulationCanNodeFrame::SimulationCanNodeFrame(SimulationView *view, XBlock *block,
                                               const QString &name, const QString &caption,
                                               QWidget *parent)
    : SimulationNodeFrame(view, block, name, caption, CanNodeItem, true, parent)
{
}

QDialog *SimulationCanNodeFrame::createDialog()
{
    auto *dialog = new XIGBlockConfig(project(), block(), mainWindowOf(project()));
    // The cast gives null for a missing block or one of another class, and the title then falls
    // back to the general one.
    const auto *node = qobject_cast<XCanNodeBlock *>(block());
    dialog->setWindowTitle(node && node->node() ? node->node()->name : NodeDialogTitle);
    return dialog;
}

SimulationLinNodeFrame::SimulationLinNodeFrame(SimulationView *view, XBlock *block,
                                               const QString &name, const QString &caption,
                                               QWidget *parent)
    : SimulationNodeFrame(view, block, name, caption, LinNodeItem, true, parent)
{
}

QDialog *SimulationLinNodeFrame::createDialog()
{
    auto *dialog = new Lin_XIGBlockConfig(project(), block(), mainWindowOf(project()));
    const auto *node = qobject_cast<XLinNodeBlock *>(block());
    dialog->setTitle(node && node->node() ? node->node()->name : NodeDialogTitle);
    return dialog;
}

void SimulationLinNodeFrame::showDialog(QDialog *dialog)
{
    // Unlike show(), this also brings a minimized or maximized dialog back to its normal size.
    dialog->showNormal();
}

SimulationFRNodeFrame::SimulationFRNodeFrame(SimulationView *view, XBlock *block,
                                             const QString &name, const QString &caption,
                                             QWidget *parent)
    : SimulationNodeFrame(view, block, name, caption, FlexRayNodeItem, false, parent)
{
}

QDialog *SimulationFRNodeFrame::createDialog()
{
    auto *dialog = new FR_XIGBlockConfig(project(), block(), mainWindowOf(project()));
    const auto *node = qobject_cast<XFlexRayNodeBlock *>(block());
    dialog->setWindowTitle(node && node->ecu() ? node->ecu()->name() : NodeDialogTitle);
    return dialog;
}

void SimulationFRNodeFrame::showDialog(QDialog *dialog)
{
    dialog->showNormal();
}

// --------------------------------------------------------- generator frames

SimulationIgbFrame::SimulationIgbFrame(SimulationView *view, XBlock *block, const QString &name,
                                       const QString &caption, int kind, QWidget *parent)
    : SimulationVirtualFrame(view, block, name, caption, kind, parent)
{
    // The base constructors have run by now, so the window entries they put in the menu can be
    // taken out.
    removeWindowEntries();
}

SimulationIgbFrame::~SimulationIgbFrame()
{
    delete m_dialog.data();
}

void SimulationIgbFrame::openConfiguration()
{
    // Printed and flushed on every request to open, including those that reuse the dialog.
    std::printf("%s\n", openingMark());
    std::fflush(stdout);
    if (!m_dialog)
        m_dialog = createDialog();
    if (m_dialog)
        m_dialog->showNormal();
}

// The kind comes from the caller, while the FlexRay generator frame fixes its own; the same dialog
// class serves whichever kind is given.
SimulationCanIgbFrame::SimulationCanIgbFrame(SimulationView *view, XBlock *block,
                                             const QString &name, const QString &caption,
                                             int kind, QWidget *parent)
    : SimulationIgbFrame(view, block, name, caption, kind, parent)
{
}

QDialog *SimulationCanIgbFrame::createDialog()
{
    return new XIGBlockConfig(project(), block(), mainWindowOf(project()));
}

SimulationFRIgbFrame::SimulationFRIgbFrame(SimulationView *view, XBlock *block,
                                           const QString &name, const QString &caption,
                                           QWidget *parent)
    : SimulationIgbFrame(view, block, name, caption, FlexRayGeneratorItem, parent)
{
}

QDialog *SimulationFRIgbFrame::createDialog()
{
    return new FR_XIGBlockConfig(project(), block(), mainWindowOf(project()));
}
