#include "simulationview.h"

#include "simulationframe.h"
#include "xblock.h"

#include <device/xbusframe.h>
#include <project/deviceentryregistry.h>
#include <project/iproject.h>
#include <project/projectdatabases.h>
#include <project/projectnotice.h>
#include <project/projectstore.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <limits>

// The view's tree as written, printed after every write of the view's
// state: a debugging aid, off unless asked for. The project also has the
// views write their state before asking whether to save, and a large
// project's tree runs to hundreds of thousands of lines.
Q_LOGGING_CATEGORY(lcViewConfigDump, "corvane.simulation.configdump", QtInfoMsg)

int SimulationView::itemTypeOfName(const QString &name, int interfaceIndex)
{
    const QString prefix = name.section(QLatin1Char('_'), 0, 0);
    const bool lin = interfaceIndex == 2 || interfaceIndex == 3;
    const bool flexRay = interfaceIndex == 4;
    auto starts = [&prefix](const char *word) {
        return prefix.startsWith(QLatin1String(word), Qt::CaseInsensitive);
    };
    if (starts("Item"))
        return RootItem;
    if (starts("Real"))
        return RealItem;
    if (starts("Node"))
        return lin ? LinNodeItem : flexRay ? FlexRayNodeItem : CanNodeItem;
    if (starts("IGB"))
        return lin ? LinGeneratorItem : flexRay ? FlexRayGeneratorItem : CanGeneratorItem;
    if (starts("Replay"))
        return ReplayItem;
    if (starts("UDS"))
        return UdsItem;
    if (starts("Panel"))
        return PanelItem;
    if (starts("Schedule"))
        return ScheduleTableItem;
    return UnknownItem;
}

namespace {

// The number a name ending in four decimal digits carries ("IGB1_0012":
// 12); -1 for any other name.
int numberOfName(const QString &name)
{
    if (name.size() < 4)
        return -1;
    int number = 0;
    for (const QChar ch : name.right(4)) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return -1;
        number = number * 10 + (ch.unicode() - '0');
    }
    return number;
}

// Whether an item of that type is built; the others (5, 10, unknown
// numbers) are left in the store as they are.
bool isBuiltType(int type)
{
    switch (type) {
    case RootItem:
    case RealItem:
    case CanNodeItem:
    case LinNodeItem:
    case FlexRayNodeItem:
    case CanGeneratorItem:
    case LinGeneratorItem:
    case FlexRayGeneratorItem:
    case ReplayItem:
    case PanelItem:
    case ScheduleTableItem:
        return true;
    default:
        return false;
    }
}

} // namespace

void SimulationView::loadConfig()
{
    if (!m_configNode) {
        newRootItem(m_rootName);
        return;
    }
    ProjectStoreNode *rootEntry = m_configNode->child(m_rootName);
    QStringList names;
    m_configNode->childNames(names);
    names.removeAll(m_rootName);

    // The root is always "PELMO", whatever the store holds.
    XBlock *root = newRootItem(rootEntry->key);

    QList<StoredItem> items;
    for (const QString &name : names) {
        const ProjectStoreNode::ChildMap &children = m_configNode->children();
        ProjectStoreNode *entry = children.value(name);
        if (!entry || entry->value.isEmpty())
            continue;
        bool ok = false;
        int type = entry->value.trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (type == RealItem)
            type = itemTypeOfName(name, m_interfaceIndex);
        // A view has one root, built first; a stored entry that reads as
        // another root is not a second one.
        if (type == RootItem || !isBuiltType(type) || name == QLatin1String("Unnamed"))
            continue;
        items.append({type, name, -1});
    }
    // Numbered now, so that a new item added before the stored ones are
    // built never takes one of their numbers.
    numberStoredItems(items);

    // Items set themselves up from the databases when they are built: one
    // built while the project's databases are still loading would come
    // back without its messages, frames or signals, and a save would then
    // write it back empty. They wait for the loads; until then their store
    // entries stay as the file had them.
    QPointer<XBlock> rootGuard(root);
    ProjectDatabases::whenLoaded(this, [this, rootGuard, items] { restoreItems(rootGuard.data(), items); });
}

// An item's number names its message sections in the file, which every
// item of the view shares: two items of one number write one section, and
// the last one written wins. So every stored item gets a number of its
// own: the one its name ends in, else the one its saved messages were
// written with (a renamed item, a database node), else a new one. Where
// two claim one number (files written before numbers were kept), the first
// in key order keeps it.
void SimulationView::numberStoredItems(QList<StoredItem> &items)
{
    // The next number after the highest must still be one.
    constexpr int maxNumber = std::numeric_limits<int>::max() - 1;
    QSet<int> taken;
    int highest = m_nextItemNumber - 1;
    auto claim = [&taken, &highest](StoredItem &item, int number) {
        if (number < 0 || number > maxNumber)
            return;
        highest = qMax(highest, number);
        if (taken.contains(number))
            return;
        taken.insert(number);
        item.number = number;
    };
    for (StoredItem &item : items)
        claim(item, numberOfName(item.name));
    for (StoredItem &item : items) {
        if (item.number < 0)
            claim(item, XVirBlock::savedBlockNumber(m_configNode->child(item.name), m_interfaceIndex));
    }
    for (StoredItem &item : items) {
        if (item.number < 0 && highest < maxNumber)
            item.number = ++highest;
    }
    m_nextItemNumber = qMax(m_nextItemNumber, highest + 1);
}

void SimulationView::registerDeviceEntries()
{
    if (m_project)
        m_project->deviceEntries().add(this, [this](DevicePlacing &placing) { placeInDevice(placing, blocks()); });
}

void SimulationView::placeInDevice(DevicePlacing &placing, const QList<XBlock *> &items) const
{
    for (XBlock *block : items)
        placing.place(devicePlacingName(block), [block] { block->onDevConnectedInternal(); });
}

QString SimulationView::devicePlacingName(const XBlock *block) const
{
    return devicePlacingName(block->name(), m_interfaceIndex);
}

QString SimulationView::devicePlacingName(const QString &name, int interfaceIndex)
{
    return tr("%1 on %2").arg(name, busName(interfaceIndex));
}

void SimulationView::placeInDeviceNow(const XBlock *block, const std::function<void()> &place) const
{
    if (!m_project) {
        place();
        return;
    }
    const QString name = devicePlacingName(block);
    m_project->deviceEntries().placeNow([&name, &place](DevicePlacing &placing) { placing.place(name, place); });
}

void SimulationView::restoreItems(XBlock *root, const QList<StoredItem> &items)
{
    if (root)
        root->loadConfig();
    QList<XBlock *> restored;
    for (const StoredItem &item : items) {
        // The user may have added an item of that name meanwhile.
        if (isVirtualNameUsed(item.name))
            continue;
        if (XBlock *block = createFromConfig(item))
            restored.append(block);
    }
    // A device that opened while the databases loaded has been given
    // everything the project held then, which was not yet these items.
    if (m_project && m_project->deviceConnected())
        m_project->deviceEntries().placeNow([this, &restored](DevicePlacing &placing) { placeInDevice(placing, restored); });
    // Told once the event loop runs again: the views of all interfaces
    // restore their items one after the other, and one message tells what
    // all of them left out.
    QTimer::singleShot(0, this, [this] {
        if (ProjectStore *store = m_project ? m_project->projectStore() : nullptr)
            ProjectNotice::tellLeftOutEntries(store->takeLeftOutEntries());
    });
}

XBlock *SimulationView::createFromConfig(const StoredItem &item)
{
    XBlock *block = createBlock(item.type, item.name, 0);
    if (!block)
        return nullptr;
    block->setNumber(item.number);
    addBlock(block, item.type);
    if (item.number >= m_nextItemNumber)
        m_nextItemNumber = item.number + 1;
    if (SimulationFrame *frame = block->frame())
        frame->setLoaded(1);
    return block;
}

void SimulationView::saveConfig()
{
    for (XBlock *block : blocks()) {
        block->saveConfig();
        // The root frame saves its windows with its block; every other
        // item's windows are saved here, each under its own entry.
        SimulationFrame *frame = block->frame();
        if (frame && frame->kind() != SimulationFrame::RootKind)
            frame->saveWindows();
    }
    if (m_configNode && lcViewConfigDump().isDebugEnabled())
        m_configNode->dump(0);
}
