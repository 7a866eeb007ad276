/*
 * Keeps a tree of heap-allocated items and shows it to Qt views as an item model. An item owns its
 * children and, while it hangs in a model, points to that model, so that changes made on the item
 * go out as row or data notices; without a model the same calls just change the vectors. An index
 * carries the item's address as its internal pointer, and the invisible root stands for the
 * invalid index. Parent links, child vectors and model pointers must change together, since the
 * index and parent lookups walk them.
 */
#include "treemodel.h"

#include <utilbase/qtcassert.h>

#include <algorithm>

namespace Utils {

// TreeItem

TreeItem::TreeItem() = default;

TreeItem::~TreeItem()
{
    // A caller that deletes an item still hanging in a tree leaves a dangling
    // pointer behind; say so, then clean up what this item owns anyway.
    QTC_CHECK(m_parent == 0);
    QTC_CHECK(m_model == 0);
    removeAllChildren();
}

QVariant TreeItem::data(int column, int role) const
{
    Q_UNUSED(column)
    Q_UNUSED(role)
    return QVariant();
}

bool TreeItem::setData(int column, const QVariant &data, int role)
{
    Q_UNUSED(column)
    Q_UNUSED(data)
    Q_UNUSED(role)
    return false;
}

Qt::ItemFlags TreeItem::flags(int column) const
{
    Q_UNUSED(column)
    return m_itemFlags;
}

// Counts children still to be fetched, so that a view can offer to expand an item before its
// children exist.
bool TreeItem::hasChildren() const
{
    return canFetchMore() || !m_children.isEmpty();
}

bool TreeItem::canFetchMore() const
{
    return false;
}

void TreeItem::prependChild(TreeItem *item)
{
    insertChild(0, item);
}

void TreeItem::appendChild(TreeItem *item)
{
    insertChild(m_children.size(), item);
}

// Takes ownership of the item only when it gets as far as the insertion; after an early return the
// item is unchanged and still the caller's.
void TreeItem::insertChild(int pos, TreeItem *item)
{
    QTC_ASSERT(item, return);
    const bool detached = !item->model() && !item->parent();
    QTC_CHECK(!item->model());
    QTC_CHECK(!item->parent());
    // An item that still belongs elsewhere would end up owned twice (or the
    // tree would become a cycle); it stays where it is.
    if (!detached)
        return;
    // The position may equal the size, which appends: with 3 children, 0 to 3 are valid.
    QTC_ASSERT(0 <= pos && pos <= m_children.size(), return);

    if (m_model) {
        const QModelIndex parentIndex = index();
        m_model->beginInsertRows(parentIndex, pos, pos);
        item->m_parent = this;
        // The item may bring a subtree of its own; attachModel reaches all of it, as itemAt
        // refuses items whose model pointer is not this model.
        item->attachModel(m_model);
        m_children.insert(pos, item);
        m_model->endInsertRows();
    } else {
        item->m_parent = this;
        m_children.insert(pos, item);
    }
}

void TreeItem::removeAllChildren()
{
    if (m_children.isEmpty())
        return;
    TreeModel *model = m_model;
    if (model)
        model->beginRemoveRows(index(), 0, m_children.size() - 1);
    while (!m_children.isEmpty()) {
        TreeItem *item = m_children.takeLast();
        // Both links are cleared before the delete, so the child's destructor passes its checks
        // and removes its own children without notices. The one removal reported here covers the
        // whole subtree.
        item->m_parent = nullptr;
        item->m_model = nullptr;
        delete item;
    }
    if (model)
        model->endRemoveRows();
}

// Without a model the vector is sorted in place. With one, a copy is sorted first, and nothing is
// reported if the order stays the same. Items that compare equal may swap places, since std::sort
// is not stable.
void TreeItem::sortChildrenBy(const std::function<bool(const TreeItem *, const TreeItem *)> &lessThan)
{
    if (!m_model) {
        std::sort(m_children.begin(), m_children.end(), lessThan);
        return;
    }
    QVector<TreeItem *> sorted = m_children;
    std::sort(sorted.begin(), sorted.end(), lessThan);
    if (sorted == m_children)
        return;

    const QModelIndex parentIndex = index();
    const int last = m_children.size() - 1;
    // The new order is reported as removing all rows and inserting them again, so persistent
    // indexes to these rows become invalid, and with them a view's selection and expansion there.
    // The items themselves are not deleted. At least two children exist here, so last is never
    // negative.
    m_model->beginRemoveRows(parentIndex, 0, last);
    m_children.clear();
    m_model->endRemoveRows();
    m_model->beginInsertRows(parentIndex, 0, last);
    m_children = sorted;
    m_model->endInsertRows();
}

void TreeItem::requestExpand()
{
    QTC_ASSERT(m_model, return);
    emit m_model->requestExpansion(index());
}

void TreeItem::notifyRowChanged()
{
    if (!m_model)
        return;
    const QModelIndex idx = m_model->indexOfItem(this);
    if (!idx.isValid())
        return; // the root has no row
    // The notice spans the row from column 0 to the last one: with 3 columns, 0 to 2.
    const int lastColumn = m_model->columnCount(idx.parent()) - 1;
    emit m_model->dataChanged(idx.sibling(idx.row(), 0), idx.sibling(idx.row(), lastColumn));
}

void TreeItem::notifyCellChanged(int column)
{
    if (!m_model)
        return;
    const QModelIndex idx = m_model->indexOfItem(this);
    if (!idx.isValid())
        return;
    const QModelIndex cell = idx.sibling(idx.row(), column);
    emit m_model->dataChanged(cell, cell);
}

// A position past the end quietly gives null; a negative one is reported as well.
TreeItem *TreeItem::child(int pos) const
{
    QTC_ASSERT(pos >= 0, return 0);
    return pos < m_children.size() ? m_children.at(pos) : nullptr;
}

TreeItem *TreeItem::firstChild() const
{
    return m_children.isEmpty() ? nullptr : m_children.first();
}

TreeItem *TreeItem::lastChild() const
{
    return m_children.isEmpty() ? nullptr : m_children.last();
}

// Counts the steps up to the root: the root has depth 0, a top-level item 1.
int TreeItem::depth() const
{
    int result = 0;
    for (const TreeItem *p = m_parent; p; p = p->m_parent)
        ++result;
    return result;
}

QModelIndex TreeItem::index() const
{
    QTC_ASSERT(m_model, return QModelIndex());
    return m_model->indexOfItem(this);
}

void TreeItem::attachModel(TreeModel *m)
{
    QTC_ASSERT(m, return);
    QTC_ASSERT(m_model == 0 || m_model == m, return);
    // Stops at an item that already has this model without visiting its children, so a subtree
    // must always be attached as a whole.
    if (m_model == m)
        return;
    m_model = m;
    for (TreeItem *item : qAsConst(m_children))
        item->attachModel(m);
}

void TreeItem::clearModelOfSubtree()
{
    m_model = nullptr;
    for (TreeItem *item : qAsConst(m_children))
        item->clearModelOfSubtree();
}

// StaticTreeItem

StaticTreeItem::StaticTreeItem(const QStringList &displays)
    : m_displays(displays)
{
}

StaticTreeItem::StaticTreeItem(const QString &display)
    : m_displays(display)
{
}

QVariant StaticTreeItem::data(int column, int role) const
{
    // The lower bound matters too: an invalid index has column -1 and leads to the root, which can
    // be an item of this class.
    if (role == Qt::DisplayRole && column >= 0 && column < m_displays.size())
        return m_displays.at(column);
    return QVariant();
}

// Enabled but not selectable in every column; flags set through setItemFlags have no effect on
// this class.
Qt::ItemFlags StaticTreeItem::flags(int column) const
{
    Q_UNUSED(column)
    return Qt::ItemIsEnabled;
}

// TreeModel

TreeModel::TreeModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(new TreeItem)
{
    // The new root has no children yet, so its own pointer is all there is to set.
    m_root->m_model = this;
}

TreeModel::TreeModel(TreeItem *root, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(root)
{
    if (m_root)
        m_root->attachModel(this);
}

// The model owns its root, including one passed to the constructor. A root whose links are broken
// is reported and not deleted.
TreeModel::~TreeModel()
{
    QTC_ASSERT(m_root, return);
    QTC_ASSERT(m_root->m_parent == 0, return);
    QTC_ASSERT(m_root->m_model == this, return);
    // With the pointer cleared first, the root deletes its children without sending row notices
    // from a model that is being destroyed.
    m_root->m_model = nullptr;
    delete m_root;
}

// Takes ownership of the new root and deletes the old one with its whole tree. The new root must
// have neither model nor parent, so passing the present root is refused.
void TreeModel::replaceRoot(TreeItem *item)
{
    QTC_ASSERT(item, return);
    QTC_ASSERT(item->m_model == 0, return);
    QTC_ASSERT(item->m_parent == 0, return);

    emit layoutAboutToBeChanged();
    if (QTC_GUARD(m_root)) {
        QTC_CHECK(m_root->m_parent == 0);
        QTC_CHECK(m_root->m_model == this);
        // The children go while the old root is still attached, so that the row notices invalidate
        // persistent indexes to them.
        m_root->removeAllChildren();
        m_root->m_parent = nullptr;
        m_root->m_model = nullptr;
        delete m_root;
    }
    m_root = item;
    item->attachModel(this);
    emit layoutChanged();
}

TreeItem *TreeModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root;
    TreeItem *item = static_cast<TreeItem *>(index.internalPointer());
    QTC_ASSERT(item, return 0);
    // This check reads the item itself, so it catches an item that was detached or belongs to
    // another model, but the index must not outlive the item.
    QTC_ASSERT(item->m_model == this, return 0);
    return item;
}

// Searches the siblings for the row, so the cost grows with their number. The result is in column
// 0; the root gives the invalid index.
QModelIndex TreeModel::indexOfItem(const TreeItem *item) const
{
    QTC_ASSERT(item, return QModelIndex());
    if (item == m_root)
        return QModelIndex();
    const TreeItem *p = item->parent();
    QTC_ASSERT(p, return QModelIndex());
    const int row = p->m_children.indexOf(const_cast<TreeItem *>(item));
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, const_cast<TreeItem *>(item));
}

// Hands the item with its subtree to the caller, who owns it from then on. The root has no parent
// and comes back unchanged after a report.
TreeItem *TreeModel::detachItem(TreeItem *item)
{
    QTC_ASSERT(item, return item);
    TreeItem *parent = item->parent();
    QTC_ASSERT(parent, return item);
    const int pos = parent->m_children.indexOf(item);
    QTC_ASSERT(pos != -1, return item);

    beginRemoveRows(indexOfItem(parent), pos, pos);
    parent->m_children.removeAt(pos);
    item->m_parent = nullptr;
    // The whole subtree leaves the model, so that the item can go into
    // another model later without tripping over stale links.
    item->clearModelOfSubtree();
    endRemoveRows();
    return item;
}

void TreeModel::deleteItem(TreeItem *item)
{
    // Detaching first sends the removal notice and clears the links that the item's destructor
    // checks.
    delete detachItem(item);
}

void TreeModel::clear()
{
    if (m_root)
        m_root->removeAllChildren();
}

int TreeModel::topLevelCount() const
{
    return m_root ? m_root->childCount() : 0;
}

void TreeModel::setHeader(const QStringList &displays)
{
    m_header = displays;
    // The number of titles is the column count at every level of the tree.
    m_columnCount = displays.size();
}

void TreeModel::setHeaderToolTip(const QStringList &tips)
{
    m_headerToolTip = tips;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const TreeItem *item = itemAt(parent);
    QTC_ASSERT(item, return QModelIndex());
    if (row >= item->childCount())
        return QModelIndex();
    // All columns of a row share the same internal pointer; only the column number tells their
    // indexes apart.
    return createIndex(row, column, item->m_children.at(row));
}

QModelIndex TreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    const TreeItem *item = itemAt(index);
    QTC_ASSERT(item, return QModelIndex());
    TreeItem *p = item->parent();
    // Top-level items have the invisible root as parent, which views know as the invalid index.
    if (!p || p == m_root)
        return QModelIndex();
    const TreeItem *grandParent = p->parent();
    if (!grandParent)
        return QModelIndex();
    const int row = grandParent->m_children.indexOf(p);
    if (row < 0)
        return QModelIndex();
    // The row is the parent's own place among its siblings: for a child of the second top-level
    // item this gives row 1, column 0.
    return createIndex(row, 0, p);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root ? m_root->childCount() : 0;
    // Only column 0 has children, as is usual in Qt models; parent() therefore returns indexes in
    // column 0.
    if (parent.column() > 0)
        return 0;
    const TreeItem *item = itemAt(parent);
    QTC_ASSERT(item, return 0);
    return item->childCount();
}

int TreeModel::columnCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return m_columnCount;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    const TreeItem *item = itemAt(index);
    return item ? item->data(index.column(), role) : QVariant();
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TreeItem *item = itemAt(index);
    if (item && item->setData(index.column(), value, role)) {
        // Only this cell is reported; an item that changes other cells as well has to call
        // notifyRowChanged itself.
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const TreeItem *item = itemAt(index);
    return item ? item->flags(index.column()) : (Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

bool TreeModel::hasChildren(const QModelIndex &parent) const
{
    const TreeItem *item = itemAt(parent);
    return item ? item->hasChildren() : true;
}

bool TreeModel::canFetchMore(const QModelIndex &parent) const
{
    // The root never fetches on demand; its children have to be inserted directly.
    if (!parent.isValid())
        return false;
    const TreeItem *item = itemAt(parent);
    return item ? item->canFetchMore() : false;
}

void TreeModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        return;
    TreeItem *item = itemAt(parent);
    // No row notice is sent here; insertChild sends them when the item adds its children.
    if (item)
        item->fetchMore();
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0)
        return QVariant();
    if (role == Qt::DisplayRole && section < m_header.size())
        return m_header.at(section);
    if (role == Qt::ToolTipRole && section < m_headerToolTip.size())
        return m_headerToolTip.at(section);
    return QVariant();
}

} // namespace Utils
