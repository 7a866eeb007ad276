/*
 * Runs the box of an interface's root item and the menus of its data and graphic windows. Each
 * window added through addWindowMenuEntries has a show entry and a delete entry, and two hashes
 * lead from the delete entry to the show entry and from there to the window. Renaming and deleting
 * go through these hashes, so both must be updated together with the menus. The device light, the
 * device name and window renames arrive from outside, the last two by signals of the project.
 */
#include "simulationrootframe.h"

#include "simulationview.h"
#include "xblock.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/mdiwindow.h>

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

QIcon iconOf(const QString &path)
{
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

SimulationRootFrame::SimulationRootFrame(SimulationView *view, XBlock *block, const QString &name,
                                         const QString &caption, QWidget *parent)
    : SimulationFrame(view, block, name, caption, QString(), RootKind,
                      QStringLiteral(":images/gold.jpg"), parent),
      m_dataIcon(iconOf(QStringLiteral(":/images/tb_dataWindow.png"))),
      m_graphicIcon(iconOf(QStringLiteral(":/images/tb_graphicWindow.png")))
{
    setDeviceLight(true);
    // Only the second button gets an image. Its click arrives in on_replayPause_clicked, which for
    // a root item toggles the logging.
    buildButtons(0x2, {QString(), QStringLiteral(":/images/ic_logstart.png")});
    QFont bold = font();
    bold.setWeight(75);
    nameLabel()->setFont(bold);
    nameLabel()->setText(busName(interfaceIndex()));
    captionLabel()->setText(QStringLiteral("NONE"));
    // The root block carries the bus name, once the block has been built.
    QPointer<XBlock> target = block;
    // The frame is the timer's context and the block is held by a QPointer, so neither is touched
    // if it goes within the 50 ms.
    QTimer::singleShot(50, this, [this, target] {
        if (target)
            target->setName(nameLabel()->text());
    });
    if (IProject *owner = project()) {
        // Without a project the box stands alone: the device name stays "NONE" and no window
        // renames arrive.
        connect(owner, &IProject::rootDevNameUpdate, this,
                &SimulationRootFrame::handle_rootDevNameUpdate);
        connect(owner, &IProject::modifyWinName, this,
                QOverload<QString, QString>::of(&SimulationRootFrame::modifyWinName));
    }
    // Has to run in this constructor, since a virtual call from a base constructor would not reach
    // this class's version. It also has to follow the setting of the name label, whose text
    // decides whether the data window menu is added.
    buildMenu();
}

SimulationRootFrame::~SimulationRootFrame() = default;

void SimulationRootFrame::buildMenu()
{
    // The base frame's entries for a single data and a single graphic window give way to the
    // submenus below. The pointers are cleared because the actions are deleted here.
    menu()->removeAction(m_dataAction);
    menu()->removeAction(m_graphicAction);
    delete m_dataAction;
    delete m_graphicAction;
    m_dataAction = nullptr;
    m_graphicAction = nullptr;
    m_configurationAction->setText(tr("Device Settings"));

    m_dataWindowsMenu.setTitle(tr("Data Windows"));
    m_dataWindowsMenu.setIcon(m_dataIcon);
    m_deleteDataMenu.setTitle(tr("Del Data Window"));
    m_deleteDataMenu.setIcon(m_dataIcon);
    m_graphicWindowsMenu.setTitle(tr("Graphic Windows"));
    m_graphicWindowsMenu.setIcon(m_graphicIcon);
    m_deleteGraphicMenu.setTitle(tr("Del Graphic Window"));
    m_deleteGraphicMenu.setIcon(m_graphicIcon);

    // The interface of all buses has no data windows.
    if (nameLabel()->text() != QLatin1String("ALL")) {
        menu()->addMenu(&m_dataWindowsMenu);
        // For the "ALL" interface m_newDataAction stays null. handleMenuAction returns early on a
        // null action, so that null is never taken for a choice.
        m_newDataAction = m_dataWindowsMenu.addAction(m_dataIcon, tr("New Data Window"));
        m_dataWindowsMenu.addMenu(&m_deleteDataMenu);
        m_dataWindowsMenu.addSeparator();
    }
    menu()->addMenu(&m_graphicWindowsMenu);
    m_newGraphicAction = m_graphicWindowsMenu.addAction(m_graphicIcon, tr("New Graphic Window"));
    m_graphicWindowsMenu.addSeparator();
    m_graphicWindowsMenu.addMenu(&m_deleteGraphicMenu);
    m_graphicWindowsMenu.addSeparator();
}

// Computes the same height as m_busLineY in SimulationView::computeLayout, so the line meets the
// items' links: a usable height of 400 gives 9 * 400 / 20 = 180 in both. Change the two together.
void SimulationRootFrame::setLinkPoint(int x, int y)
{
    Q_UNUSED(x)
    addLink(80, 9 * y / 20, 0);
}

void SimulationRootFrame::setDeviceLight(bool disconnected)
{
    m_disconnected = disconnected;
    const QPixmap light(disconnected ? QStringLiteral(":/images/light_off.png")
                                     : QStringLiteral(":/images/light_on.png"));
    // A null pixmap, from an image that could not be loaded, is set as it is, because Qt warns
    // when asked to scale one.
    stateLabel()->setPixmap(
        light.isNull() ? light : light.scaled(21, 21, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void SimulationRootFrame::handle_rootDevNameUpdate(QString name)
{
    captionLabel()->setText(name);
}

void SimulationRootFrame::openConfiguration()
{
    if (project())
        project()->showDeviceConfig();
}

void SimulationRootFrame::handleMenuAction(QAction *action)
{
    if (!action)
        return;
    // The entries shared with other frames are handled by the base class; only those of the
    // submenus are told apart below. An action that is no show entry yields a null pointer from
    // the hash and does nothing.
    SimulationFrame::handleMenuAction(action);
    if (action == m_newDataAction)
        newWindow(DataWindowKind, QString());
    else if (action == m_newGraphicAction)
        newWindow(GraphicWindowKind, QString());
    else if (MdiWindow *window = m_windowOfShowEntry.value(action).data())
        window->showWidget();
}

MdiWindow *SimulationRootFrame::newWindow(int kind, const QString &name)
{
    MdiWindow *created = createWindow(kind, name);
    // Also called when createWindow gave nothing; the null is turned away there and passed on to
    // the caller.
    addWindowMenuEntries(created);
    return created;
}

void SimulationRootFrame::addWindowMenuEntries(MdiWindow *window)
{
    if (!window || (window->kind() != DataWindowKind && window->kind() != GraphicWindowKind))
        return;
    const bool data = window->kind() == DataWindowKind;
    QMenu &showMenu = data ? m_dataWindowsMenu : m_graphicWindowsMenu;
    QMenu &deleteMenu = data ? m_deleteDataMenu : m_deleteGraphicMenu;
    QAction *showEntry = showMenu.addAction(data ? m_dataIcon : m_graphicIcon, window->title());
    // Held by a QPointer, so an entry whose window was destroyed elsewhere leads to null instead
    // of a dead window.
    m_windowOfShowEntry.insert(showEntry, window);
    QAction *deleteEntry = deleteMenu.addAction(window->title());
    m_showEntryOfDeleteEntry.insert(deleteEntry, showEntry);
    connect(deleteEntry, &QAction::triggered, this, &SimulationRootFrame::removeMdiWindow);
    connect(showEntry, &QAction::triggered, window, &MdiWindow::showWidget);
}

void SimulationRootFrame::removeMdiWindow(bool checked)
{
    // sender() names the delete entry only while the slot runs from its signal; a direct call
    // yields null, which the helper ignores.
    Q_UNUSED(checked)
    removeMdiWindowHelp(qobject_cast<QAction *>(sender()));
}

void SimulationRootFrame::removeMdiWindowHelp(QAction *deleteEntry)
{
    if (!deleteEntry)
        return;
    if (!deleteEntry->text().startsWith(QLatin1String("DataWindow"))
        && !deleteEntry->text().startsWith(QLatin1String("GraphicWindow")))
        return;
    QAction *showEntry = m_showEntryOfDeleteEntry.value(deleteEntry);
    if (!showEntry)
        return;
    MdiWindow *window = m_windowOfShowEntry.value(showEntry).data();
    if (!window)
        return;

    // The frame lets go of the window first, and its number and store entry are given up while the
    // object still exists to do so. The menu entries go last, since they are the keys by which the
    // window was found.
    forgetWindow(window);
    window->releaseWindowIndex();
    window->removeConfig();
    delete window;
    removeWindowEntries(deleteEntry, showEntry);
}

void SimulationRootFrame::removeWindowEntries(QAction *deleteEntry, QAction *showEntry)
{
    m_showEntryOfDeleteEntry.remove(deleteEntry);
    m_windowOfShowEntry.remove(showEntry);
    // The entry sits in only one of the two menus; removing it from the other has no effect, so
    // the caller need not say which kind of window it was.
    for (QMenu *menu : {&m_dataWindowsMenu, &m_graphicWindowsMenu})
        menu->removeAction(showEntry);
    for (QMenu *menu : {&m_deleteDataMenu, &m_deleteGraphicMenu})
        menu->removeAction(deleteEntry);
    // The entries may be the sender of the running slot.
    showEntry->deleteLater();
    deleteEntry->deleteLater();
}

// Looks among the data windows first and turns to the graphic windows only if no entry there has
// the old name.
void SimulationRootFrame::modifyWinName(QString oldName, QString newName)
{
    if (modifyWinName(m_dataWindowsMenu, oldName, newName) == -1)
        modifyWinName(m_graphicWindowsMenu, oldName, newName);
}

// Returns 0 once an entry with the old name was renamed or deleted and -1 if the menu has none.
// Only the first match is changed.
int SimulationRootFrame::modifyWinName(QMenu &menu, QString oldName, QString newName)
{
    // A copy of the list, as the deleting branch takes entries out of the menu.
    const QList<QAction *> entries = menu.actions();
    for (QAction *entry : entries) {
        if (entry->text() != oldName)
            continue;
        MdiWindow *window = m_windowOfShowEntry.value(entry).data();
        if (!newName.isEmpty()) {
            entry->setText(newName);
            if (window)
                window->setWindowTitle(newName);
            // The delete entry names the same window.
            for (auto it = m_showEntryOfDeleteEntry.cbegin(); it != m_showEntryOfDeleteEntry.cend(); ++it) {
                if (it.value() == entry)
                    it.key()->setText(newName);
            }
            return 0;
        }
        // An empty name deletes the window as fully as its delete entry
        // does, so nothing keeps pointing at it.
        QAction *deleteEntry = m_showEntryOfDeleteEntry.key(entry);
        if (window) {
            forgetWindow(window);
            window->releaseWindowIndex();
            window->removeConfig();
            delete window;
        }
        if (deleteEntry) {
            removeWindowEntries(deleteEntry, entry);
        } else {
            // Without a delete entry only the show entry's own traces are left to clear, in the
            // menu given by the caller.
            m_windowOfShowEntry.remove(entry);
            menu.removeAction(entry);
            entry->deleteLater();
        }
        return 0;
    }
    return -1;
}

void SimulationRootFrame::saveConfig()
{
    // Emptied before the windows save, so that entries of windows that no longer exist do not stay
    // behind.
    if (ProjectStoreNode *node = configNode())
        node->removeChild(nullptr);
    // Each window keeps its own entry; the trace window's filter is written
    // by writeSettings, so that it survives the project being reopened.
    saveWindows();
}

void SimulationRootFrame::on_replayStart_clicked()
{
    qDebug() << "1root";
}

void SimulationRootFrame::on_replayPause_clicked()
{
    toggleLogging();
}

void SimulationRootFrame::on_replayStop_clicked()
{
    qDebug() << "3root";
}
