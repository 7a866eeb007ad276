#include "simulationframe.h"

#include "simulationview.h"
#include "xblock.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/mdiwindow.h>
#include <utilbase/helper.h>
#include <views/tracewindow.h>

#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

// The lamp images are the application's; this library is linked into the
// program and the tests, which must pull the resources in by hand.
static void initAppResources()
{
    Q_INIT_RESOURCE(corvane);
}

namespace {

const QRectF kBoxRect(0, 0, 120, 60);
const qreal kLampSize = 16;
const char *const kTraceIcon = ":/images/tb_traceWindow.png";
const char *const kDataIcon = ":/images/tb_dataWindow.png";
const char *const kGraphicIcon = ":/images/tb_graphicWindow.png";

SimulationFrame::WindowCreator &creatorOf(int kind)
{
    static SimulationFrame::WindowCreator creators[3] = {
        [](IProject *project, int interfaceIndex, const QString &name) -> MdiWindow * {
            return new TraceWindow(project, interfaceIndex, name);
        },
        nullptr,
        nullptr,
    };
    return creators[kind];
}

// The number after the last '@' of a saved window name, -1 when that is
// not a decimal number.
int savedWindowNumber(const QString &title)
{
    const int at = title.lastIndexOf(QLatin1Char('@'));
    const QStringRef digits = title.midRef(at + 1);
    if (at < 0 || digits.isEmpty() || digits.size() > 9)
        return -1;
    for (const QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return -1;
    }
    return digits.toInt();
}

bool knownKind(int kind)
{
    return kind >= SimulationFrame::TraceWindowKind && kind <= SimulationFrame::GraphicWindowKind;
}

QIcon icon(const char *path)
{
    return QIcon(QString::fromLatin1(path));
}

} // namespace

void SimulationFrame::setWindowCreator(int kind, WindowCreator creator)
{
    if (knownKind(kind))
        creatorOf(kind) = std::move(creator);
}

bool SimulationFrame::hasWindowCreator(int kind)
{
    return knownKind(kind) && bool(creatorOf(kind));
}

SimulationFrame::SimulationFrame(int itemType, XBlock *block, const QString &name,
                                 const QString &label, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_itemType(itemType), m_block(block), m_name(name), m_label(label)
{
}

SimulationFrame::~SimulationFrame()
{
    qDeleteAll(m_windowActions);
    m_windowActions.clear();
    // The windows live in the MDI area; one the area already deleted is
    // null here. Their numbers go back to the pools for the next project.
    const QList<QPointer<MdiWindow>> windows = std::exchange(m_windows, {});
    for (const QPointer<MdiWindow> &window : windows) {
        if (window)
            window->releaseWindowIndex();
        delete window.data();
    }
}

QRectF SimulationFrame::boundingRect() const
{
    return kBoxRect;
}

void SimulationFrame::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(QPen(Qt::darkGray, 1));
    painter->setBrush(QColor(0xF4, 0xF6, 0xFA));
    painter->drawRoundedRect(kBoxRect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setPen(Qt::black);
    painter->drawText(kBoxRect.adjusted(4, 4, -4, -24), Qt::AlignCenter, m_label);
    painter->drawText(kBoxRect.adjusted(4, 24, -4, -4), Qt::AlignCenter, m_name);
}

SimulationView *SimulationFrame::view() const
{
    if (!scene())
        return nullptr;
    const QList<QGraphicsView *> views = scene()->views();
    for (QGraphicsView *candidate : views) {
        if (auto *simulationView = qobject_cast<SimulationView *>(candidate))
            return simulationView;
    }
    return nullptr;
}

IProject *SimulationFrame::project() const
{
    SimulationView *simulationView = view();
    return simulationView ? simulationView->project() : nullptr;
}

int SimulationFrame::interfaceIndex() const
{
    if (SimulationView *simulationView = view())
        return simulationView->interfaceIndex();
    return m_block ? m_block->interfaceIndex() : 0;
}

QString SimulationFrame::makeWindowName(int interfaceIndex, const QString &base, int index)
{
    return QStringLiteral("%1_%2@%3").arg(base).arg(interfaceIndex + 1).arg(index);
}

MdiWindow *SimulationFrame::createWindow(int kind, const QString &name)
{
    if (!knownKind(kind) || !creatorOf(kind))
        return nullptr;
    const int interface = interfaceIndex();
    QString title = name;
    int index = -1;
    if (kind == TraceWindowKind) {
        if (title.isEmpty())
            title = makeWindowName(interface, m_name, 0);
        qDebug() << title;
    } else {
        WindowIndexPool &pool = kind == DataWindowKind ? WindowIndexPool::dataWindows()
                                                       : WindowIndexPool::graphicWindows();
        if (title.isEmpty()) {
            // One pool for the windows of a kind on all interfaces; only the
            // root box numbers its windows.
            index = m_itemType == RootItem ? pool.acquire() : -1;
            title = makeWindowName(interface,
                                   kind == DataWindowKind ? QStringLiteral("DataWindow")
                                                          : QStringLiteral("GraphicWindow"),
                                   index);
        } else {
            // A restored window keeps the number its name ends in, and that
            // number stays taken: a new window of the project must not get
            // the same name, and with it the same keys in the project.
            const int number = savedWindowNumber(title);
            if (number >= 0 && pool.markUsed(unsigned(number)))
                index = number;
        }
    }

    MdiWindow *window = creatorOf(kind)(project(), interface, title);
    if (!window)
        return nullptr;
    if (kind == GraphicWindowKind)
        window->setGeometry(100, 100, 1000, 600);
    window->setWindowIndex(index);
    window->show();
    registerWindow(window);
    if (m_block) {
        registerFrameDataMetaTypes();
        // The block batches its frames itself and emits in this thread.
        connect(m_block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
    }
    return window;
}

void SimulationFrame::registerWindow(MdiWindow *window)
{
    if (!window)
        return;
    auto *action = new subWindowAction(window->kind(), window->title());
    connect(action, &QAction::triggered, window, &MdiWindow::showWidget);
    m_windowActions.append(action);
    m_windows.append(window);
}

void SimulationFrame::forgetWindow(MdiWindow *window)
{
    if (!window)
        return;
    if (m_block)
        disconnect(m_block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        if (m_windows.at(i) == window)
            m_windows.removeAt(i);
    }
    for (int i = m_windowActions.size() - 1; i >= 0; --i) {
        subWindowAction *action = m_windowActions.at(i);
        if (action->text() == window->title() && action->kind() == window->kind()) {
            m_windowActions.removeAt(i);
            delete action;
        }
    }
    for (QPointer<MdiWindow> &kindWindow : m_kindWindows) {
        if (kindWindow == window)
            kindWindow = nullptr;
    }
}

MdiWindow *SimulationFrame::window(int kind) const
{
    return knownKind(kind) ? m_kindWindows[kind].data() : nullptr;
}

QList<MdiWindow *> SimulationFrame::windows() const
{
    QList<MdiWindow *> list;
    for (const QPointer<MdiWindow> &window : m_windows) {
        if (window)
            list.append(window.data());
    }
    return list;
}

void SimulationFrame::setWindowsVisible(bool visible)
{
    for (MdiWindow *window : windows()) {
        if (visible)
            window->showWidget();
        else
            window->hideWidget();
    }
}

QMenu *SimulationFrame::menu()
{
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        buildMenu(m_menu.get());
    }
    return m_menu.get();
}

void SimulationFrame::buildMenu(QMenu *menu)
{
    m_traceAction = menu->addAction(icon(kTraceIcon), tr("Trace Window"));
    m_dataAction = menu->addAction(icon(kDataIcon), tr("Data Window"));
    m_graphicAction = menu->addAction(icon(kGraphicIcon), tr("Graphic Window"));
}

void SimulationFrame::updateMenu()
{
    if (m_dataAction)
        m_dataAction->setEnabled(hasWindowCreator(DataWindowKind));
    if (m_graphicAction)
        m_graphicAction->setEnabled(hasWindowCreator(GraphicWindowKind));
}

void SimulationFrame::handleMenuAction(QAction *action)
{
    if (!action)
        return;
    int kind = -1;
    if (action == m_traceAction)
        kind = TraceWindowKind;
    else if (action == m_dataAction)
        kind = DataWindowKind;
    else if (action == m_graphicAction)
        kind = GraphicWindowKind;
    if (kind < 0)
        return;
    if (MdiWindow *existing = m_kindWindows[kind].data())
        existing->showWidget();
    else
        m_kindWindows[kind] = createWindow(kind, QString());
}

void SimulationFrame::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    QMenu *boxMenu = menu();
    updateMenu();
    QAction *chosen = boxMenu->exec(event->screenPos());
    event->accept();
    if (chosen)
        handleMenuAction(chosen);
}

SimulationRootFrame::SimulationRootFrame(XBlock *block, const QString &name, QGraphicsItem *parent)
    : SimulationFrame(RootItem, block, name, QStringLiteral("Network"), parent)
{
}

SimulationRootFrame::~SimulationRootFrame() = default;

void SimulationRootFrame::showDeviceState(bool closed)
{
    if (closed == m_deviceClosed)
        return;
    m_deviceClosed = closed;
    update(lampRect());
}

QRectF SimulationRootFrame::lampRect()
{
    return QRectF(kBoxRect.right() - 4 - kLampSize, 4, kLampSize, kLampSize);
}

void SimulationRootFrame::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    SimulationFrame::paint(painter, option, widget);
    initAppResources();
    static const QPixmap off(QStringLiteral(":/images/light_off.png"));
    static const QPixmap on(QStringLiteral(":/images/light_on.png"));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(lampRect(), m_deviceClosed ? off : on, QRectF());
}

void SimulationRootFrame::restoreWindows()
{
    IProject *owner = project();
    if (!owner || !owner->projectStore())
        return;
    ProjectStoreNode *root = owner->projectStore()->root();
    const int interface = interfaceIndex();
    for (int kind : {DataWindowKind, GraphicWindowKind}) {
        // The interface of all buses has no data windows.
        if (kind == DataWindowKind && interface == BusAll)
            continue;
        const QString group = kind == DataWindowKind ? QStringLiteral("DataWindows") : QStringLiteral("GraphicWindows");
        QStringList titles;
        root->child(group)->childNames(titles);
        for (const QString &title : qAsConst(titles)) {
            int interfaceInName = -1;
            // A window the user deleted left its name without keys.
            if (!Utils::Helper::extractParmFromMdiIniName(title, &interfaceInName, nullptr)
                || interfaceInName != interface || root->child(group)->child(title)->children().isEmpty())
                continue;
            newWindow(kind, title);
        }
    }
}

void SimulationRootFrame::buildMenu(QMenu *menu)
{
    // One trace window; any number of data and graphic windows, each with
    // a show entry and a delete entry.
    m_traceAction = menu->addAction(icon(kTraceIcon), tr("Trace Window"));
    const QIcon dataIcon = icon(kDataIcon);
    const QIcon graphicIcon = icon(kGraphicIcon);
    m_dataWindowsMenu = std::make_unique<QMenu>(tr("Data Windows"));
    m_deleteDataMenu = std::make_unique<QMenu>(tr("Del Data Window"));
    m_graphicWindowsMenu = std::make_unique<QMenu>(tr("Graphic Windows"));
    m_deleteGraphicMenu = std::make_unique<QMenu>(tr("Del Graphic Window"));
    m_dataWindowsMenu->setIcon(dataIcon);
    m_deleteDataMenu->setIcon(dataIcon);
    m_graphicWindowsMenu->setIcon(graphicIcon);
    m_deleteGraphicMenu->setIcon(graphicIcon);

    // The interface of all buses has no data windows.
    if (name() != QLatin1String("ALL")) {
        menu->addMenu(m_dataWindowsMenu.get());
        m_newDataAction = m_dataWindowsMenu->addAction(dataIcon, tr("New Data Window"));
        m_dataWindowsMenu->addMenu(m_deleteDataMenu.get());
        m_dataWindowsMenu->addSeparator();
    }
    menu->addMenu(m_graphicWindowsMenu.get());
    m_newGraphicAction = m_graphicWindowsMenu->addAction(graphicIcon, tr("New Graphic Window"));
    m_graphicWindowsMenu->addSeparator();
    m_graphicWindowsMenu->addMenu(m_deleteGraphicMenu.get());
    m_graphicWindowsMenu->addSeparator();
}

void SimulationRootFrame::updateMenu()
{
    if (m_newDataAction)
        m_newDataAction->setEnabled(hasWindowCreator(DataWindowKind));
    if (m_newGraphicAction)
        m_newGraphicAction->setEnabled(hasWindowCreator(GraphicWindowKind));
}

void SimulationRootFrame::handleMenuAction(QAction *action)
{
    if (!action)
        return;
    if (action == m_newDataAction) {
        newWindow(DataWindowKind, QString());
        return;
    }
    if (action == m_newGraphicAction) {
        newWindow(GraphicWindowKind, QString());
        return;
    }
    // Show entries are connected to their windows; the rest is the base's.
    if (!m_windowOfShowEntry.contains(action))
        SimulationFrame::handleMenuAction(action);
}

MdiWindow *SimulationRootFrame::newWindow(int kind, const QString &name)
{
    menu(); // the entries go into the window menus
    MdiWindow *created = createWindow(kind, name);
    addWindowMenuEntries(created);
    return created;
}

void SimulationRootFrame::addWindowMenuEntries(MdiWindow *window)
{
    if (!window || (window->kind() != DataWindowKind && window->kind() != GraphicWindowKind))
        return;
    menu();
    const bool data = window->kind() == DataWindowKind;
    QMenu *showMenu = data ? m_dataWindowsMenu.get() : m_graphicWindowsMenu.get();
    QMenu *deleteMenu = data ? m_deleteDataMenu.get() : m_deleteGraphicMenu.get();
    QAction *showEntry = showMenu->addAction(icon(data ? kDataIcon : kGraphicIcon), window->title());
    m_windowOfShowEntry.insert(showEntry, window);
    QAction *deleteEntry = deleteMenu->addAction(window->title());
    m_showEntryOfDeleteEntry.insert(deleteEntry, showEntry);
    connect(deleteEntry, &QAction::triggered, this, &SimulationRootFrame::removeMdiWindow);
    connect(showEntry, &QAction::triggered, window, &MdiWindow::showWidget);
}

void SimulationRootFrame::removeMdiWindow(bool checked)
{
    Q_UNUSED(checked)
    removeMdiWindowHelp(qobject_cast<QAction *>(sender()));
}

void SimulationRootFrame::removeMdiWindowHelp(QAction *deleteEntry)
{
    if (!deleteEntry)
        return;
    QMenu *showMenu = nullptr;
    QMenu *deleteMenu = nullptr;
    if (deleteEntry->text().startsWith(QLatin1String("DataWindow"))) {
        showMenu = m_dataWindowsMenu.get();
        deleteMenu = m_deleteDataMenu.get();
    } else if (deleteEntry->text().startsWith(QLatin1String("GraphicWindow"))) {
        showMenu = m_graphicWindowsMenu.get();
        deleteMenu = m_deleteGraphicMenu.get();
    } else {
        return;
    }
    QAction *showEntry = m_showEntryOfDeleteEntry.value(deleteEntry);
    if (!showEntry)
        return;
    MdiWindow *window = m_windowOfShowEntry.value(showEntry).data();
    if (!window)
        return;

    forgetWindow(window);
    window->releaseWindowIndex();
    window->removeConfig();
    delete window;

    m_showEntryOfDeleteEntry.remove(deleteEntry);
    m_windowOfShowEntry.remove(showEntry);
    showMenu->removeAction(showEntry);
    deleteMenu->removeAction(deleteEntry);
    // The entries may be the sender of the running slot.
    showEntry->deleteLater();
    deleteEntry->deleteLater();
}

void SimulationRootFrame::saveConfig()
{
    IProject *owner = project();
    if (owner && owner->projectStore()) {
        ProjectStoreNode *node = owner->projectStore()
                                     ->root()
                                     ->child(QStringLiteral("Simulations"))
                                     ->child(QStringLiteral("Simulation%1").arg(interfaceIndex() + 1))
                                     ->child(name() + QStringLiteral("Frame"));
        node->removeChild(nullptr);
    }
    // Each window keeps its own entry; the trace window's filter is written
    // by writeSettings, so that it survives the project being reopened.
    for (MdiWindow *window : windows()) {
        window->writeSettings();
        window->saveConfig();
    }
}

SimulationRealFrame::SimulationRealFrame(XBlock *block, const QString &name, QGraphicsItem *parent)
    : SimulationFrame(RealItem, block, name, QStringLiteral("ECU"), parent)
{
}
