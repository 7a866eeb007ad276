/*
 * Handles the menu and log button of real-channel frames, in two forms set by the constructor
 * used. A several-node frame holds only node entries; choosing one has the view create a separate
 * item, whose frame remembers where it came from. Removing that frame gives its name back to the
 * origin's menu. Pausing only flips an atomic flag, which the dispatcher thread reads through
 * isPaused.
 */
#include "simulationrealframe.h"

#include "simulationview.h"
#include "xblock.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>

SimulationRealFrame::SimulationRealFrame(SimulationView *view, XBlock *block, const QString &name,
                                         int mode, const QString &caption, QWidget *parent)
    : SimulationFrame(view, block, name, caption, QString(), RealKind,
                      QStringLiteral(":images/frame.jpg"), parent),
      m_mode(mode)
{
    // Mask 0x2 has only bit 1 set, so just p2 is created; the empty string keeps its icon at index
    // 1.
    buildButtons(0x2, {QString(), QStringLiteral(":/images/ic_logstart.png")});
    buildMenu();
    if (m_mode == 1)
        m_removeAction = menu()->addAction(QIcon(QStringLiteral(":/images/tb_clear.png")), tr("Remove"));
}

SimulationRealFrame::SimulationRealFrame(SimulationView *view, XBlock *block,
                                         const QStringList &names, const QString &caption,
                                         QWidget *parent)
    : SimulationFrame(view, block, QStringLiteral("Unknown"), caption, QString(), RealKind,
                      QStringLiteral(":images/multi.jpg"), parent),
      m_mode(0)
{
    // Only the node entries: the frame itself has no windows.
    menu()->clear();
    // Clearing the menu deletes the actions it owns, so the pointers to them must not be kept.
    m_configurationAction = m_traceAction = m_dataAction = m_graphicAction = nullptr;
    setOtherActions(names);
}

void SimulationRealFrame::buildMenu()
{
    // removeAction only takes the entry out of the menu, so it is deleted separately.
    menu()->removeAction(m_configurationAction);
    delete m_configurationAction;
    m_configurationAction = nullptr;
    m_startIcon = QIcon(QStringLiteral(":/images/tb_controlStart.png"));
    m_pauseIcon = QIcon(QStringLiteral(":/images/tb_controlPause.png"));
    m_pauseAction = menu()->addAction(m_pauseIcon, tr("Pause"));
}

void SimulationRealFrame::setOtherActions(QStringList names)
{
    const QIcon icon(QStringLiteral(":/images/node.png"));
    for (const QString &name : names)
        m_nodeEntries.append(menu()->addAction(icon, name));
}

void SimulationRealFrame::handleMenuAction(QAction *action)
{
    // A null action would otherwise match m_pauseAction or m_removeAction, which stay null in
    // frames without those entries.
    if (!action)
        return;
    SimulationFrame::handleMenuAction(action);
    if (action == m_pauseAction) {
        // Flips 0 to 1 and back; at 1 the entry offers "Continue" with the start icon.
        const int paused = 1 - m_paused.load();
        m_paused.store(paused);
        m_pauseAction->setIcon(paused ? m_startIcon : m_pauseIcon);
        m_pauseAction->setText(paused ? tr("Continue") : tr("Pause"));
    } else if (action == m_removeAction) {
        // The project may be closed while the question waits for its answer.
        QPointer<SimulationRealFrame> self(this);
        if (!askQuestion(dialogParent(), tr("Remove Node"),
                         tr("Remove node \"%1\"? This cannot be undone.").arg(nameLabel()->text()))
            || !self)
            return;
        // Must come before the removal, which destroys the label and m_origin; if the origin frame
        // is gone, the name is handed back to nobody.
        if (m_origin)
            m_origin->setOtherActions({nameLabel()->text()});
        requestRemoval(); // deletes this frame
    } else if (m_nodeEntries.contains(action)) {
        splitOff(action);
    }
}

void SimulationRealFrame::splitOff(QAction *entry)
{
    if (!view())
        return;
    XBlock *split = view()->newItem(RealItem, entry->text(), 1);
    // A name the lower row already shows gets no frame of its own; the
    // entry stays, so the node is not lost from the list.
    if (!split)
        return;
    if (auto *frame = qobject_cast<SimulationRealFrame *>(split->frame()))
        frame->setOriginFrame(this);
    m_nodeEntries.removeOne(entry);
    menu()->removeAction(entry);
    // Deletion is deferred because handleMenuAction is still running with this entry.
    entry->deleteLater();
}

void SimulationRealFrame::on_replayStart_clicked()
{
    qDebug() << "1real";
}

void SimulationRealFrame::on_replayPause_clicked()
{
    // This button switches logging; pausing is done from the menu.
    toggleLogging();
}

void SimulationRealFrame::on_replayStop_clicked()
{
    qDebug() << "3real";
}
