/*
 * Holds the rows as plain values in a deque, beside a sparse map of heap items keyed by row
 * number. The two have to agree: an item's position equals its map key, and its list pointer names
 * the list whose map holds it. Appending a row leaves the map alone, removal renumbers the items
 * behind the gap, and copying hands the items over, so that an item can be traced back to its row
 * without a search.
 */
#include "tracerowlist.h"

// An item standing for a row; it knows which row, so that a child row finds
// its parent's position without a search.
struct TraceRowList::RowItem : TraceTreeItem
{
    RowItem(const TraceRow &row, int position, const TraceRowList *list)
        : TraceTreeItem(QMap<int, QVariant>(), nullptr, FrameRow), position(position), list(list)
    {
        frame = row.frame;
        rx = row.rx;
        multiTx = row.multiTx;
    }

    int position;
    const TraceRowList *list;
};

TraceRowList::~TraceRowList()
{
    clear();
}

void TraceRowList::replaceFrame(int row, const FrameDataPtr &frame, bool rx)
{
    TraceRow &target = m_rows[size_t(row)];
    target.frame = frame;
    target.rx = rx;
    if (TraceTreeItem *own = item(row)) {
        own->frame = frame;
        own->rx = rx;
    }
}

void TraceRowList::remove(int row, int count)
{
    // The sum is made in 64 bits, so a huge count is refused instead of overflowing int.
    if (row < 0 || count <= 0 || row + qint64(count) > size())
        return;
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    if (m_items.isEmpty())
        return;
    // Items are few: renumbering them all is cheaper than keeping numbers
    // that survive removals.
    QMap<int, RowItem *> kept;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        RowItem *own = it.value();
        if (it.key() < row) {
            kept.insert(it.key(), own);
        } else if (it.key() < row + count) {
            delete own;
        } else {
            // Removing 2 rows from row 3 on turns the item of row 7 into that of row 5.
            own->position -= count;
            kept.insert(own->position, own);
        }
    }
    m_items.swap(kept);
}

void TraceRowList::copyRowsTo(TraceRowList &other)
{
    other.clear();
    other.m_rows = m_rows;
    // The clear above left the other map empty, so the swap also leaves this list without items.
    other.m_items.swap(m_items);
    for (RowItem *own : qAsConst(other.m_items))
        own->list = &other;
}

void TraceRowList::dropItems()
{
    for (RowItem *own : qAsConst(m_items))
        delete own;
    m_items.clear();
}

void TraceRowList::clear()
{
    dropItems();
    m_rows.clear();
    m_rows.shrink_to_fit();
}

TraceTreeItem *TraceRowList::item(int row) const
{
    return m_items.isEmpty() ? nullptr : m_items.value(row);
}

TraceTreeItem *TraceRowList::ensureItem(int row)
{
    if (TraceTreeItem *own = item(row))
        return own;
    auto *own = new RowItem(at(row), row, this);
    m_items.insert(row, own);
    return own;
}

void TraceRowList::dropItem(int row)
{
    // A row without an item yields null here, and deleting null does nothing.
    delete m_items.take(row);
}

int TraceRowList::rowOf(const TraceTreeItem *item) const
{
    // These tests come before the cast because it is unchecked: a frame row without a parent that
    // is passed in must be a RowItem.
    if (!item || item->kind != FrameRow || item->parentItem())
        return -1;
    const auto *own = static_cast<const RowItem *>(item);
    return own->list == this ? own->position : -1;
}
