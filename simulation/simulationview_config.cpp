#include "simulationview.h"

#include "simulationframe.h"
#include "xblock.h"

#include <project/projectdatabases.h>
#include <project/projectstore.h>

#include <QFutureWatcher>
#include <QPair>
#include <QPointer>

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

    QList<QPair<int, QString>> items;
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
        items.append({type, name});
    }

    // Items set themselves up from the databases when they are built: one
    // built while the project's databases are still loading would come
    // back without its messages, frames or signals, and a save would then
    // write it back empty. They wait for the loads; until then their store
    // entries stay as the file had them.
    const QFuture<QList<DatabaseLoadResult>> loading = ProjectDatabases::lastLoading();
    if (loading.isFinished()) {
        restoreItems(root, items);
        return;
    }
    // A new item added before the stored ones are built never takes one of
    // their numbers.
    for (const auto &item : qAsConst(items)) {
        if (item.first != RootItem)
            reserveItemNumber(item.second);
    }
    auto *watcher = new QFutureWatcher<QList<DatabaseLoadResult>>(this);
    QPointer<XBlock> rootGuard(root);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, rootGuard, items] {
        watcher->deleteLater();
        restoreItems(rootGuard.data(), items);
    });
    watcher->setFuture(loading);
}

void SimulationView::restoreItems(XBlock *root, const QList<QPair<int, QString>> &items)
{
    if (root)
        root->loadConfig();
    for (const auto &item : items) {
        // The user may have added an item of that name meanwhile.
        if (isVirtualNameUsed(item.second))
            continue;
        createFromConfig(item.first, item.second);
    }
}

void SimulationView::reserveItemNumber(const QString &name)
{
    bool ok = false;
    const int number = name.right(4).toInt(&ok);
    if (ok && number >= m_nextItemNumber)
        m_nextItemNumber = number + 1;
}

void SimulationView::createFromConfig(int type, const QString &name)
{
    // A view has one root, built first; a stored entry that reads as
    // another root is not a second one.
    if (name.isEmpty() || name == QLatin1String("Unnamed") || type == RootItem)
        return;
    // Stored items keep their numbers: the last four characters of the name.
    bool ok = false;
    int number = name.right(4).toInt(&ok);
    if (!ok)
        number = 0;
    XBlock *block = createBlock(type, name, 0);
    if (!block)
        return;
    block->setNumber(number);
    addBlock(block, type);
    if (number >= m_nextItemNumber)
        m_nextItemNumber = number + 1;
    if (SimulationFrame *frame = block->frame())
        frame->setLoaded(1);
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
    if (m_configNode)
        m_configNode->dump(0);
}
