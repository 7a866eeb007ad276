/*
 * Lays out one interface's items along a bus line and owns their blocks from creation to deletion.
 * New items come from the menu or from callers, pass through the name checks and createBlock, and
 * are placed by addBlock: the first takes the root slot, later ones the lowest free place in the
 * virtual or real row. m_lock guards the block list, the rows and the index by name, which change
 * together. Removal goes through takeBlock, which may keep a block alive in m_leaving until the
 * dispatcher has handed on the frames it holds.
 */
#include "simulationview.h"

#include "simulationframe.h"
#include "simulationrealframe.h"
#include "simulationvirtualframe.h"
#include "xblock.h"
#include "xdialogobjselect.h"
#include "xlinblocks.h"
#include "xnodeblock.h"
#include "xpanelblock.h"
#include "xreplayblock.h"

#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/xframedispatcher.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <limits>

namespace {

// Half the height of the band around the bus line where the menu opens.
const int kMenuBand = 29;
// The same x that SimulationRootFrame::setLinkPoint passes for the bus line, so the band begins
// where the line does.
const int kMenuBandLeft = 80;

// The node a node picker's choice stands for; false when the choice is no
// node or the picker picks no nodes.
bool pickedNode(const XDialogObjSelect *picker, QString &name)
{
    // The type of picker decides which database is asked. On true, name holds the chosen node; on
    // false the caller must not use it.
    if (const auto *dbc = qobject_cast<const XDialogDbcNodeSelect *>(picker))
        return dbc->selectedNode(name);
    if (const auto *fibex = qobject_cast<const XDialogFibexNodeSelect *>(picker))
        return fibex->selectedNode(name);
    if (const auto *ldf = qobject_cast<const XDialogLdfNodeSelect *>(picker))
        return ldf->selectedNode(name);
    return false;
}

} // namespace

SimulationView::SimulationView(IProject *project, int interfaceIndex, QWidget *parent)
    : QGraphicsView(parent),
      m_project(project),
      m_interfaceIndex(interfaceIndex),
      m_rootName(QStringLiteral("PELMO")),
      m_scene(new QGraphicsScene),
      m_menu(new QMenu)
{
    if (m_project && m_project->projectStore()) {
        m_configNode = m_project->projectStore()
                           ->root()
                           ->child(QStringLiteral("Simulations"))
                           ->child(QStringLiteral("Simulation%1").arg(interfaceIndex + 1));
    }
    // Without a parent the size counts as 0 by 0.
    const QSize parentSize = parent ? parent->size() : QSize(0, 0);
    setGeometry(0, 0, parentSize.width() - 8, parentSize.height() - 10);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setDragMode(QGraphicsView::RubberBandDrag);
    setObjectName(QStringLiteral("view"));
    setWindowFlag(Qt::FramelessWindowHint);
    buildMenu();
    // The order matters: setViewSize gives the height from which computeLayout derives the bus
    // line, and items can be placed only once the slots are computed. The menu comes earlier
    // because creating a schedule table switches its entry off.
    setViewSize(parentSize);
    setScene(m_scene);
    computeLayout();
    registerDeviceEntries();
    loadConfig();
}

SimulationView::~SimulationView()
{
    // Leaves the project's device entries first, so they do not lead to a view that is being taken
    // apart.
    if (m_project)
        m_project->deviceEntries().remove(this);
    // Closing a project or rebuilding its windows is not a deletion by the
    // user: the items' store entries stay.
    QList<XBlock *> blocks;
    {
        // Works on a copy, since takeBlock removes from m_blocks, and gives the lock back before
        // the loop, since takeBlock locks for writing.
        QReadLocker locker(&m_lock);
        blocks = m_blocks;
    }
    // From the last item to the first, so the block added first is the last to go.
    for (int i = blocks.size() - 1; i >= 0; --i)
        takeBlock(blocks.at(i), false);
    // Removed items still taking held frames go now: the routing stopped.
    while (!m_leaving.isEmpty())
        finishLeaving(m_leaving.last());
    // After the blocks, whose frames sit in proxies of this scene.
    delete m_scene;
    delete m_menu;
}

void SimulationView::computeLayout()
{
    // With a usable height of 400 the bus line lies at 180, the virtual row at (180 - 52) / 2 = 64
    // and the real row at 360 - 64 - 10 = 286. The two rows thus lie on either side of the line,
    // the real one 10 pixels nearer to it than a mirror image would be.
    m_busLineY = m_height * 9 / 20;
    const int virtualY = (m_busLineY - 52) / 2;
    m_virtualOrigin = QPoint(RowStartX, virtualY);
    m_realOrigin = QPoint(RowStartX, 2 * m_busLineY - virtualY - 10);
    m_rootSlot.x = 300;
    m_rootSlot.y = m_busLineY;
    // The root slot carries the usable size instead of a point: the root frame works out the
    // height of the line from it.
    m_rootSlot.linkX = m_width;
    m_rootSlot.linkY = m_height;
}

void SimulationView::setViewSize(const QSize &size)
{
    m_width = size.width() - 12;
    m_height = size.height() - 12;
    // Once addBlock has pushed the root box beyond the visible width, the wider scene must stay,
    // or the box could no longer be scrolled to.
    if (m_rootSlot.x + SimulationFrame::CentreX < size.width())
        m_scene->setSceneRect(0, 0, m_width, m_height);
}

void SimulationView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    emit sizeChange(m_interfaceIndex);
}

// ------------------------------------------------------------------- menu

void SimulationView::buildMenu()
{
    const QString predefined = tr("New Pre-defined Node");
    const QString customized = tr("New Customized Node");
    const QString replay = tr("New Replay Node");
    const QIcon nodeIcon(QStringLiteral(":/images/N.png"));
    const QIcon customIcon(QStringLiteral(":/images/I.png"));
    const QIcon replayIcon(QStringLiteral(":/images/R.png"));
    const QIcon extraIcon(QStringLiteral(":/images/D.png"));
    // Which nodes an interface offers depends on its index: 2 and 3 have schedule tables but no
    // replay, 4 adds panels, 5 has replay alone, and the others get the three common entries.
    switch (m_interfaceIndex) {
    case 2:
    case 3:
        m_predefinedAction = m_menu->addAction(nodeIcon, predefined);
        m_customizedAction = m_menu->addAction(customIcon, customized);
        m_scheduleAction = m_menu->addAction(extraIcon, tr("New Schedule Table Node"));
        break;
    case 4:
        m_predefinedAction = m_menu->addAction(nodeIcon, predefined);
        m_customizedAction = m_menu->addAction(customIcon, customized);
        m_replayAction = m_menu->addAction(replayIcon, replay);
        m_panelAction = m_menu->addAction(extraIcon, tr("New Panel Node"));
        break;
    case 5:
        m_replayAction = m_menu->addAction(replayIcon, replay);
        break;
    default:
        m_predefinedAction = m_menu->addAction(nodeIcon, predefined);
        m_customizedAction = m_menu->addAction(customIcon, customized);
        m_replayAction = m_menu->addAction(replayIcon, replay);
        break;
    }
}

// The same entry stands for different items on different buses: the customized node is a CAN
// generator on interfaces 0 and 1, a LIN generator on 2 and 3 and a FlexRay generator on 4. The
// result is -1 for a menu closed without a choice, whose action is null, and for an interface
// without such a node.
int SimulationView::itemTypeOfAction(QAction *action) const
{
    if (!action)
        return -1;
    const bool can = m_interfaceIndex == 0 || m_interfaceIndex == 1;
    const bool lin = m_interfaceIndex == 2 || m_interfaceIndex == 3;
    const bool flexRay = m_interfaceIndex == 4;
    if (action == m_predefinedAction)
        return can ? CanNodeItem : lin ? LinNodeItem : flexRay ? FlexRayNodeItem : -1;
    if (action == m_customizedAction)
        return can ? CanGeneratorItem : lin ? LinGeneratorItem : flexRay ? FlexRayGeneratorItem : -1;
    if (action == m_replayAction)
        return ReplayItem;
    if (action == m_panelAction)
        return PanelItem;
    if (action == m_scheduleAction)
        return ScheduleTableItem;
    return -1;
}

bool SimulationView::inMenuBand(const QPoint &point) const
{
    // With the bus line at 180 the band runs from 151 to 209, both included. Its right end follows
    // the root box, so it widens when the box is pushed aside.
    return qAbs(point.y() - m_busLineY) <= kMenuBand && point.x() > kMenuBandLeft
           && point.x() < m_rootSlot.x - SimulationFrame::CentreX;
}

void SimulationView::offerMenu(const QPoint &globalPos)
{
    const int type = itemTypeOfAction(m_menu->exec(globalPos));
    if (type < 0)
        return;
    newVirtualItem(ItemType(type), QStringLiteral("Unnamed"));
}

void SimulationView::contextMenuEvent(QContextMenuEvent *event)
{
    // The band is a place on the scene, which may be scrolled.
    if (!inMenuBand(mapToScene(event->pos()).toPoint())) {
        QGraphicsView::contextMenuEvent(event);
        return;
    }
    event->accept();
    offerMenu(event->globalPos());
}

void SimulationView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Taken to scene coordinates because the band is measured there; outside it the click goes on
    // to the item under it.
    const QPoint point = mapToScene(event->localPos().toPoint()).toPoint();
    if (!inMenuBand(point)) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    offerMenu(event->globalPos());
}

// ------------------------------------------------------------------ items

QString SimulationView::defaultName(int type, int interfaceIndex, int itemNumber)
{
    // At least four digits: item 7 of interface 0 becomes "IGB1_0007". Nodes and the root take the
    // bare number, as in "Node_7".
    const QString number = QStringLiteral("%1").arg(itemNumber, 4, 10, QLatin1Char('0'));
    const int bus = interfaceIndex + 1;
    switch (type) {
    case RootItem:
        return QStringLiteral("Item_%1").arg(itemNumber);
    case CanNodeItem:
    case LinNodeItem:
    case FlexRayNodeItem:
        return QStringLiteral("Node_%1").arg(itemNumber);
    case CanGeneratorItem:
    case LinGeneratorItem:
    case FlexRayGeneratorItem:
        return QStringLiteral("IGB%1_%2").arg(bus).arg(number);
    case ReplayItem:
        return QStringLiteral("Replay%1_%2").arg(bus).arg(number);
    case UdsItem:
        return QStringLiteral("UDS%1_%2").arg(bus).arg(number);
    case PanelItem:
        return QStringLiteral("Panel%1_%2").arg(bus).arg(number);
    case ScheduleTableItem:
        return QStringLiteral("Schedule%1_%2").arg(bus).arg(number);
    default:
        return QString();
    }
}

// Makes an item and places it; null if its name is in use or createBlock refuses. An empty name or
// "Unnamed" is replaced by a default one. Root and real items skip the search for a taken name
// here.
XBlock *SimulationView::newItem(ItemType type, QString itemName, int maybe)
{
    const bool simulated = type != RootItem && type != RealItem;
    if (itemName.isEmpty() || itemName == QLatin1String("Unnamed")) {
        QString name = defaultName(type, m_interfaceIndex, m_nextItemNumber);
        // A renamed item may hold the name the next number gives: the
        // number moves on until the name is free.
        while (simulated && !name.isEmpty() && isItemNameTaken(name)
               && m_nextItemNumber < std::numeric_limits<int>::max()) {
            // With "Replay1_0003" taken, number 3 is passed over and "Replay1_0004" is tried. The
            // limit in the condition keeps the number from overflowing.
            ++m_nextItemNumber;
            name = defaultName(type, m_interfaceIndex, m_nextItemNumber);
        }
        if (!name.isEmpty())
            itemName = name;
    } else if (simulated && isItemNameTaken(itemName)) {
        qWarning().noquote() << QStringLiteral("No item \"%1\" created: the name is in use")
                                    .arg(itemName);
        return nullptr;
    }
    // Nothing has been changed yet if this gives null: the number is used up only after the block
    // was added.
    XBlock *block = createBlock(type, itemName, maybe);
    if (!block)
        return nullptr;
    if (type == RootItem)
        m_rootBlock = block;
    block->setNumber(m_nextItemNumber);
    addBlock(block, type);
    ++m_nextItemNumber;
    return block;
}

XBlock *SimulationView::newRootItem(QString name)
{
    return newItem(RootItem, name);
}

XBlock *SimulationView::newVirtualItem(ItemType type, QString itemName)
{
    QString name = itemName;
    if (type == CanNodeItem || type == LinNodeItem || type == FlexRayNodeItem) {
        const QList<XDialogObjSelect *> pickers =
            m_project ? m_project->objectPickers() : QList<XDialogObjSelect *>();
        // The DBC, FIBEX and LDF node pickers, in the project's order.
        const int index = type == CanNodeItem ? 0 : type == FlexRayNodeItem ? 3 : 6;
        // value() yields null when the project has fewer pickers than the index asks for, which
        // ends the creation like a cancelled dialog.
        XDialogObjSelect *picker = pickers.value(index);
        if (!picker || picker->exec() != QDialog::Accepted || !pickedNode(picker, name) || name.isEmpty())
            return nullptr;
        // The item is named after its database node; a second item of that
        // name would share the first one's settings.
        if (isItemNameTaken(name)) {
            SimulationVirtualFrame::reportNameTaken(window(), name);
            return nullptr;
        }
    }
    XBlock *block = newItem(type, name);
    // Stores the type under the block's own name, since newItem may have replaced "Unnamed". The
    // value also marks the node as an item: isItemNameTaken ignores nodes without one.
    if (block && m_configNode)
        m_configNode->child(block->name())->setValue(QString::number(int(type)));
    return block;
}

// Builds an item for several node names at once, without newItem and therefore without its checks;
// only the numbering and the placing are the same.
XBlock *SimulationView::newRealItem(QStringList names)
{
    auto *block = new XRealBlock(this, names);
    block->setNumber(m_nextItemNumber);
    addBlock(block, RealItem);
    ++m_nextItemNumber;
    return block;
}

XBlock *SimulationView::createBlock(int type, const QString &name, int maybe)
{
    switch (type) {
    case RootItem:
        return new XRootBlock(this, name);
    case RealItem: {
        // A real item is refused when the row already has one of its name. The lock is given back
        // before the new block is built.
        QReadLocker locker(&m_lock);
        for (const ItemSlot *slot : m_realRow) {
            if (slot->block && slot->block->name() == name)
                return nullptr;
        }
        locker.unlock();
        return new XRealBlock(this, name, maybe);
    }
    case CanNodeItem:
        return new XCanNodeBlock(this, name, DataBaseManager::instance()->dbcNetwork(m_interfaceIndex));
    case FlexRayNodeItem:
        return new XFlexRayNodeBlock(this, name, DataBaseManager::instance()->fibexModel(m_interfaceIndex));
    case CanGeneratorItem:
    case LinGeneratorItem:
        return new XCanIGBlock(this, name, type);
    case FlexRayGeneratorItem:
        return new XFlexRayIGBlock(this, name);
    case LinNodeItem:
        return new XLinNodeBlock(this, name, DataBaseManager::instance()->ldfNetwork(m_interfaceIndex));
    case ScheduleTableItem: {
        // One schedule table per view: a second would run a schedule of its
        // own on the same channel.
        if (hasScheduleTable()) {
            qWarning().noquote() << QStringLiteral("No schedule table \"%1\": the view has one")
                                        .arg(name);
            return nullptr;
        }
        auto *table = new XScheduleTableBlock(this, name);
        // One table is the limit, so the entry is closed here; takeBlock opens it again when the
        // table goes.
        if (m_scheduleAction)
            m_scheduleAction->setEnabled(false);
        return table;
    }
    case PanelItem:
        return new XPanelBlock(this, name);
    case ReplayItem:
        return new XReplayBlock(this, name);
    default:
        // 5 and 10 build nothing.
        return nullptr;
    }
}

// Finds a place for the block, puts its box on the scene and enters it in the index. All of this
// happens under one write lock, so a reader sees either no trace of the block or list, row and
// index in agreement.
void SimulationView::addBlock(XBlock *block, int type)
{
    if (!block)
        return;
    QWriteLocker locker(&m_lock);
    ItemSlot *slot = nullptr;
    // Whatever its type, a block goes to the root slot while that is empty, so the root item has
    // to be added first.
    if (!m_rootSlot.block) {
        slot = &m_rootSlot;
    } else {
        QList<ItemSlot *> &row = type == RealItem ? m_realRow : m_virtualRow;
        const QPoint origin = type == RealItem ? m_realOrigin : m_virtualOrigin;
        int index = 0;
        // The lowest index not in use, so gaps left by removed items are filled: with 0 and 2
        // occupied, the new item gets 1.
        for (int candidate = 0; candidate < SlotsPerRow; ++candidate) {
            bool used = false;
            for (const ItemSlot *other : row)
                used = used || other->index == candidate;
            if (!used) {
                index = candidate;
                break;
            }
        }
        slot = new ItemSlot;
        slot->index = index;
        slot->x = origin.x() + SlotSpacing * index;
        slot->y = origin.y();
        slot->linkX = slot->x;
        slot->linkY = m_busLineY;
        row.append(slot);

        // An item that would land above or below the root box pushes the box one place to the
        // right. If it leaves the scene, the scene grows and the view follows it.
        if (slot->x >= m_rootSlot.x - RootCollision && slot->x <= m_rootSlot.x + RootCollision) {
            m_rootSlot.x += SlotSpacing;
            if (m_rootSlot.block && m_rootSlot.block->frame())
                m_rootSlot.block->frame()->moveTo(m_rootSlot.x, m_busLineY);
            if (m_rootSlot.x > m_scene->sceneRect().width()) {
                m_scene->setSceneRect(0, 0, m_rootSlot.x + RootCollision, m_scene->sceneRect().height());
                centerOn(m_rootSlot.x, m_busLineY);
                m_scene->update(m_scene->sceneRect());
            }
        }
    }

    slot->block = block;
    if (SimulationFrame *frame = block->frame()) {
        QGraphicsProxyWidget *proxy = m_scene->addWidget(frame, Qt::WindowFlags());
        // A slot marks the centre of a box, while a proxy is placed by its top left corner.
        proxy->setPos(slot->x - SimulationFrame::CentreX, slot->y - SimulationFrame::CentreY);
        frame->setProxy(proxy);
        frame->setLinkPoint(slot->linkX, slot->linkY);
    }
    m_blocks.append(block);
    indexBlock(block);
}

void SimulationView::removeBlock(XBlock *block)
{
    takeBlock(block, true);
}

void SimulationView::takeBlock(XBlock *block, bool removeEntry)
{
    if (!block)
        return;
    // An item the user removes while the receive path holds frames that
    // came before (its time line waiting to tell their period) leaves the
    // view at once, but its block goes on taking those frames until they
    // were handed on: a log switched off before or by the removal, the
    // box's or a window's, then has each of them written or counted.
    XFrameDispatcher *dispatcher = removeEntry && m_project ? m_project->dispatcher() : nullptr;
    const bool lingers = dispatcher && dispatcher->isHolding() && block != m_rootBlock && block->frame();
    {
        QWriteLocker locker(&m_lock);
        // A block that is not in the list, such as one removed before, ends here, before its id,
        // its store entry or the block itself is touched.
        if (!m_blocks.removeOne(block))
            return;
        // A leaving block stays in the index by name, where frames find their block, and is taken
        // out only by finishLeaving.
        if (lingers)
            m_leaving.append(block);
        else
            unindexBlock(block);
        const bool real = block->frame() && block->frame()->kind() == SimulationFrame::RealKind;
        QList<ItemSlot *> &row = real ? m_realRow : m_virtualRow;
        // The root slot is a member of the view and is only emptied; slots in the rows were
        // allocated by addBlock and are deleted.
        if (m_rootSlot.block == block) {
            m_rootSlot.block = nullptr;
        } else {
            for (int i = 0; i < row.size(); ++i) {
                if (row.at(i)->block == block) {
                    delete row.takeAt(i);
                    break;
                }
            }
        }
        if (m_rootBlock == block)
            m_rootBlock = nullptr;
    }
    // Runs after the write lock has ended, as hasScheduleTable takes m_lock itself. The block is
    // already out of the list, so only another table would keep the entry closed.
    if (block->kind() == XBlock::ScheduleTableBlock && m_scheduleAction)
        m_scheduleAction->setEnabled(!hasScheduleTable());
    // Out of the list, the dispatcher's thread can no longer reach it.
    if (m_project && block->blockId())
        m_project->releaseBlockId(block->blockId());
    if (removeEntry && m_configNode && !entryHeldByOther(block)) {
        const QString name = block->name();
        m_configNode->removeChild(&name);
        // The item's windows go with it: a later item of its name starts
        // with empty ones.
        if (block->frame())
            block->frame()->removeSavedWindows();
    }
    if (lingers) {
        // From here on the block only receives: its sending stops and its box leaves the view,
        // while the object lives on.
        block->stopSender();
        block->frame()->leaveView();
        QPointer<SimulationView> self(this);
        QPointer<XBlock> leaving(block);
        // The callback may come from the dispatcher's side, so it only queues the deletion for the
        // application's thread. By then the view or the block may be gone, which the two QPointers
        // show. If handOnThen has nothing to wait for, the block is finished at once.
        const bool waits = dispatcher->handOnThen([self, leaving] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, leaving] {
                    if (self && leaving)
                        self->finishLeaving(leaving);
                },
                Qt::QueuedConnection);
        });
        if (waits)
            return;
        finishLeaving(block);
        return;
    }
    // Deleting the frame deletes its proxy with it.
    delete block;
}

// Reached from the queued callback, from takeBlock or from the destructor. Whoever takes the block
// out of m_leaving deletes it, and a later call finds nothing, so it is deleted once.
void SimulationView::finishLeaving(XBlock *block)
{
    {
        QWriteLocker locker(&m_lock);
        if (!m_leaving.removeOne(block))
            return;
        unindexBlock(block);
    }
    delete block;
}

bool SimulationView::entryHeldByOther(const XBlock *block) const
{
    // A real-channel item keeps no settings: the entry of its name, if a
    // simulated item of the same name is on the view, is that item's and
    // stays (its block saves into that node).
    if (block->kind() != XBlock::RealBlock)
        return false;
    QReadLocker locker(&m_lock);
    // Blocks of the same name are found through the index, so the whole list need not be searched.
    for (const XBlock *other : m_blocksByName.value(NodeNames::idOf(block->name()))) {
        if (other != block && other->kind() != XBlock::RealBlock)
            return true;
    }
    return false;
}

// The caller holds m_lock for writing. The bits sum up which names are present, so a name whose
// bit is missing has no block here; a set bit alone proves nothing, as names can share one.
void SimulationView::indexBlock(XBlock *block)
{
    const int id = NodeNames::idOf(block->name());
    m_blocksByName[id].append(block);
    m_nameBits.fetch_or(NodeNames::bitOf(id), std::memory_order_release);
}

// Needs the write lock and the name under which the block was entered. While other blocks keep the
// name, the bits stay as they are.
void SimulationView::unindexBlock(XBlock *block)
{
    const auto found = m_blocksByName.find(NodeNames::idOf(block->name()));
    if (found == m_blocksByName.end())
        return;
    found.value().removeOne(block);
    if (!found.value().isEmpty())
        return;
    m_blocksByName.erase(found);
    // Built anew from the remaining names instead of clearing one bit, which another name may
    // still need.
    quint64 bits = 0;
    for (auto it = m_blocksByName.cbegin(); it != m_blocksByName.cend(); ++it)
        bits |= NodeNames::bitOf(it.key());
    m_nameBits.store(bits, std::memory_order_release);
}

void SimulationView::renameBlock(XBlock *block, const QString &name)
{
    if (!block)
        return;
    QWriteLocker locker(&m_lock);
    // A block not on the view's list just takes the name, without entering the index.
    if (!m_blocks.contains(block)) {
        block->m_name = name;
        return;
    }
    // Before the name changes, because the old name is the key under which the block is found.
    unindexBlock(block);
    block->m_name = name;
    // Keeps the order of m_blocks among blocks of the same name.
    const int id = NodeNames::idOf(name);
    QList<XBlock *> &named = m_blocksByName[id];
    // The list is refilled from m_blocks and then m_leaving, so the renamed block takes its place
    // by age and leaving blocks of that name go on receiving.
    named.clear();
    for (XBlock *other : qAsConst(m_blocks)) {
        if (other->name() == name)
            named.append(other);
    }
    for (XBlock *other : qAsConst(m_leaving)) {
        if (other->name() == name)
            named.append(other);
    }
    m_nameBits.fetch_or(NodeNames::bitOf(id), std::memory_order_release);
}

void SimulationView::customEvent(QEvent *event)
{
    // Tested before the cast below, which is valid only for this type of event.
    if (event->type() != QCustomEvent::RemoveItem)
        return;
    XBlock *block = static_cast<QCustomEvent *>(event)->block();
    if (!block)
        return;
    removeBlock(block);
}

// ---------------------------------------------------------------- queries

QList<XBlock *> SimulationView::blocks() const
{
    // Gives a copy, so the caller can go through it without holding the lock; the blocks
    // themselves still belong to the view.
    QReadLocker locker(&m_lock);
    return m_blocks;
}

XBlock *SimulationView::rootBlock() const
{
    QReadLocker locker(&m_lock);
    return m_rootBlock;
}

QList<ItemSlot> SimulationView::virtualRow() const
{
    // The slots are copied by value, since takeBlock deletes them. They come in the order in which
    // items were added, not by place: an item that fills a gap stands at the end.
    QReadLocker locker(&m_lock);
    QList<ItemSlot> row;
    for (const ItemSlot *slot : m_virtualRow)
        row.append(*slot);
    return row;
}

QList<ItemSlot> SimulationView::realRow() const
{
    QReadLocker locker(&m_lock);
    QList<ItemSlot> row;
    for (const ItemSlot *slot : m_realRow)
        row.append(*slot);
    return row;
}

bool SimulationView::containsNode(const QString &name) const
{
    QReadLocker locker(&m_lock);
    for (const ItemSlot *slot : m_realRow) {
        const XBlock *block = slot->block;
        if (!block)
            continue;
        // An item called "Unknown" can stand for several nodes, so its list of names is searched
        // instead of its own name.
        if (block->name() == QLatin1String("Unknown")) {
            if (const auto *real = qobject_cast<const XRealBlock *>(block)) {
                if (real->nodeNames().contains(name))
                    return true;
            }
        } else if (block->name() == name) {
            return true;
        }
    }
    return false;
}

bool SimulationView::hasScheduleTable() const
{
    QReadLocker locker(&m_lock);
    for (const XBlock *block : m_blocks) {
        if (block->kind() == XBlock::ScheduleTableBlock)
            return true;
    }
    return false;
}

// A simulated item's name must differ from the root name, from the items in the virtual row and
// from the items in the store, even if one of those has no block on the view.
bool SimulationView::isItemNameTaken(const QString &name) const
{
    if (name == m_rootName || isVirtualNameUsed(name))
        return true;
    if (!m_configNode)
        return false;
    // Nodes without a value are no items: frames and real-channel items
    // leave such nodes behind.
    const ProjectStoreNode *entry = m_configNode->children().value(name);
    return entry && !entry->value.isEmpty();
}

// Returns the reason why a name cannot be used, or an empty string if nothing speaks against it.
QString SimulationView::nameRefusal(const QString &name) const
{
    if (name == QLatin1String("Unnamed"))
        return tr("\"Unnamed\" stands for an item without a name; please choose another name.");
    if (!m_project || !m_project->projectStore())
        return QString();
    // An item's settings are the file section of its name; items of one
    // name on other interfaces share it knowingly, keyed apart.
    for (const ProjectStoreNode *node : m_project->projectStore()->sectionNodes(name)) {
        // Goes two levels up: a node at Simulations/Simulation2/Motor has "Simulations" as its
        // grandparent and is accepted, while a section of that name anywhere else in the project
        // refuses it.
        const ProjectStoreNode *view = node->parentNode();
        const ProjectStoreNode *views = view ? view->parentNode() : nullptr;
        if (!views || views->key != QLatin1String("Simulations"))
            return tr("The project file keeps other settings under \"%1\"; please choose another "
                      "name.")
                .arg(name);
    }
    return QString();
}

QString SimulationView::nameTakenText(const QString &name)
{
    return tr("The name \"%1\" is already used by another item.").arg(name);
}

// Searches the virtual row only, so a real item may have the same name as a simulated one. An
// empty name never counts as used.
bool SimulationView::isVirtualNameUsed(const QString &name) const
{
    if (name.isEmpty())
        return false;
    QReadLocker locker(&m_lock);
    for (const ItemSlot *slot : m_virtualRow) {
        if (slot->block && slot->block->name() == name)
            return true;
    }
    return false;
}
