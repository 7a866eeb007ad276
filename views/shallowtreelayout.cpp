/*
 * Maps visual rows to model indexes and back without storing an entry per row. Open top-level rows
 * sit in m_open sorted by model row, each with a running sum of the subtree rows before it, so a
 * binary search finds the one nearest a position and only its subtree is walked. Expanded rows
 * deeper down are kept unsorted in m_nested and enter the sums through countShown. A change to
 * either list must leave the sums right, by recounting, renumbering or moving m_base. Top-level
 * removals have to be announced beforehand, while the persistent indexes still hold their old row
 * numbers.
 */
#include "shallowtreelayout.h"

#include <QAbstractItemModel>

#include <algorithm>

void ShallowTreeLayout::setModel(const QAbstractItemModel *model)
{
    m_model = model;
    clear();
}

void ShallowTreeLayout::clear()
{
    m_open.clear();
    m_nested.clear();
    m_base = 0;
}

QModelIndex ShallowTreeLayout::topOf(const QModelIndex &index)
{
    QModelIndex top = index;
    while (top.parent().isValid())
        top = top.parent();
    // Expansion is recorded on column 0, so an index from another column is moved there before it
    // is compared.
    return top.isValid() ? top.sibling(top.row(), 0) : top;
}

int ShallowTreeLayout::depth(const QModelIndex &index)
{
    int depth = 0;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        ++depth;
    return depth;
}

int ShallowTreeLayout::lowerBound(int row) const
{
    // The search relies on m_open being in row order with valid indexes; an invalid persistent
    // index reports row -1 and would break that order.
    const auto it = std::lower_bound(m_open.cbegin(), m_open.cend(), row,
                                     [](const OpenRow &open, int r) { return open.index.row() < r; });
    return int(it - m_open.cbegin());
}

qint64 ShallowTreeLayout::shownBefore(int i) const
{
    // Position m_open.size() is allowed and means behind the last open row, which is what
    // lowerBound returns for rows further down.
    return i < m_open.size() ? m_open.at(i).before - m_base : totalShown();
}

qint64 ShallowTreeLayout::totalShown() const
{
    if (m_open.isEmpty())
        return 0;
    const OpenRow &last = m_open.constLast();
    return last.before + last.shown - m_base;
}

void ShallowTreeLayout::renumberFrom(int i)
{
    // Starts from the entry before i, or from m_base at the front, so entries ahead of i must
    // already be right.
    qint64 sum = i > 0 ? m_open.at(i - 1).before + m_open.at(i - 1).shown : m_base;
    for (int j = i; j < m_open.size(); ++j) {
        m_open[j].before = sum;
        sum += m_open.at(j).shown;
    }
}

void ShallowTreeLayout::setShown(int i, qint64 shown)
{
    // Only the difference is passed on: a subtree growing from 3 to 5 rows adds 2 to the sums
    // behind it, without recounting their subtrees.
    const qint64 delta = shown - m_open.at(i).shown;
    if (delta == 0)
        return;
    m_open[i].shown = shown;
    for (int j = i + 1; j < m_open.size(); ++j)
        m_open[j].before += delta;
}

bool ShallowTreeLayout::isNestedExpanded(const QModelIndex &index) const
{
    for (const QPersistentModelIndex &nested : m_nested) {
        if (nested == index)
            return true;
    }
    return false;
}

void ShallowTreeLayout::dropInvalidNested()
{
    m_nested.erase(std::remove_if(m_nested.begin(), m_nested.end(),
                                  [](const QPersistentModelIndex &i) { return !i.isValid(); }),
                   m_nested.end());
}

bool ShallowTreeLayout::isExpanded(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model)
        return false;
    const QModelIndex row = index.sibling(index.row(), 0);
    if (row.parent().isValid())
        return isNestedExpanded(row);
    const int i = lowerBound(row.row());
    // lowerBound may land on a later open row, so the entry found still has to be compared.
    return i < m_open.size() && m_open.at(i).index == row;
}

qint64 ShallowTreeLayout::countShown(const QModelIndex &parent) const
{
    const int rows = m_model->rowCount(parent);
    qint64 shown = rows;
    // With nothing expanded below the top level, the direct children are the whole count and no
    // child index has to be made.
    if (m_nested.isEmpty())
        return shown;
    for (int r = 0; r < rows; ++r) {
        const QModelIndex child = m_model->index(r, 0, parent);
        if (isNestedExpanded(child))
            shown += countShown(child);
    }
    return shown;
}

void ShallowTreeLayout::setExpanded(const QModelIndex &index, bool expanded)
{
    if (!index.isValid() || index.model() != m_model || isExpanded(index) == expanded)
        return;
    const QModelIndex row = index.sibling(index.row(), 0);
    if (row.parent().isValid()) {
        if (expanded) {
            m_nested.append(QPersistentModelIndex(row));
        } else {
            // Only this row is taken out. Expanded rows deeper inside it stay in the list,
            // uncounted while it is closed, and show again when it is reopened.
            m_nested.erase(std::remove(m_nested.begin(), m_nested.end(), QPersistentModelIndex(row)),
                           m_nested.end());
        }
        // Recounts the open top-level row above. If that row is closed, nothing is counted now;
        // the nested row is included when the top row is opened.
        childRowsChanged(row.parent());
        return;
    }
    const int i = lowerBound(row.row());
    if (expanded) {
        // The row goes in with a count of 0, so that renumberFrom fills in its own sum first;
        // setShown then adds the real count and shifts the rows behind it.
        OpenRow open;
        open.index = row;
        m_open.insert(i, open);
        renumberFrom(i);
        setShown(i, countShown(row));
    } else {
        m_open.remove(i);
        renumberFrom(i);
        // Expanded rows inside a collapsed subtree are forgotten, as the
        // model may drop them anyway.
        m_nested.erase(std::remove_if(m_nested.begin(), m_nested.end(),
                                      [&row](const QPersistentModelIndex &n) {
                                          return topOf(n) == row;
                                      }),
                       m_nested.end());
    }
}

void ShallowTreeLayout::topRowsAboutToBeRemoved(int first, int last)
{
    const int from = lowerBound(first);
    // Both searches use the row numbers from before the removal, so entries from up to but not
    // including to are the open rows that go.
    const int to = lowerBound(last + 1);
    if (from == to)
        return;
    // Say open rows 2, 5 and 9 show 3, 4 and 2 rows, with sums 0, 3 and 7. Removing rows 0 to 2
    // drops the first entry and sets m_base to 3; the stored 3 and 7 then read as 0 and 4.
    if (from == 0) {
        // Rows dropped off the front: the sums behind stay as stored.
        m_base = to < m_open.size() ? m_open.at(to).before : 0;
        m_open.remove(0, to);
        if (m_open.isEmpty())
            m_base = 0;
    } else {
        m_open.remove(from, to - from);
        renumberFrom(from);
    }
}

void ShallowTreeLayout::childRowsChanged(const QModelIndex &parent)
{
    // Done even for an invalid parent, since removing top-level rows can also invalidate expanded
    // rows beneath them.
    dropInvalidNested();
    if (!parent.isValid())
        return;
    const QModelIndex top = topOf(parent);
    const int i = lowerBound(top.row());
    if (i < m_open.size() && m_open.at(i).index == top)
        setShown(i, countShown(top));
}

void ShallowTreeLayout::rebuild()
{
    dropInvalidNested();
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [](const OpenRow &open) { return !open.index.isValid(); }),
                 m_open.end());
    // The persistent indexes have followed their rows to new places, so the stored order may no
    // longer be row order, which lowerBound needs.
    std::sort(m_open.begin(), m_open.end(), [](const OpenRow &a, const OpenRow &b) {
        return a.index.row() < b.index.row();
    });
    // Cleared before renumberFrom(0), which takes m_base as its starting sum.
    m_base = 0;
    for (OpenRow &open : m_open)
        open.shown = countShown(open.index);
    renumberFrom(0);
}

qint64 ShallowTreeLayout::visualRowCount() const
{
    return m_model ? m_model->rowCount() + totalShown() : 0;
}

QModelIndex ShallowTreeLayout::descendant(const QModelIndex &parent, qint64 offset) const
{
    // The offset counts rows shown under parent, 0 being its first child. If child A is open with
    // two rows and B follows, offset 3 loses 1 for A and 2 for its rows, reaches 0 and yields B.
    const int rows = m_model->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex child = m_model->index(r, 0, parent);
        if (offset == 0)
            return child;
        --offset;
        if (isNestedExpanded(child)) {
            const qint64 shown = countShown(child);
            if (offset < shown)
                return descendant(child, offset);
            offset -= shown;
        }
    }
    return QModelIndex();
}

QModelIndex ShallowTreeLayout::indexAt(qint64 visualRow) const
{
    if (!m_model || visualRow < 0 || visualRow >= visualRowCount())
        return QModelIndex();
    // The last open row that starts at or before the visual row.
    auto startOf = [this](int i) { return m_open.at(i).index.row() + shownBefore(i); };
    // Row numbers rise and the sums never fall, so the starts are in ascending order and can be
    // bisected. The loop ends with lo as the number of open rows that start at or before
    // visualRow.
    int lo = 0;
    int hi = m_open.size();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (startOf(mid) <= visualRow)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return m_model->index(int(visualRow), 0);
    const int i = lo - 1;
    const OpenRow &open = m_open.at(i);
    const qint64 start = startOf(i);
    if (visualRow == start)
        return open.index;
    if (visualRow <= start + open.shown)
        return descendant(open.index, visualRow - start - 1);
    // Past the open subtree, its rows are subtracted again. With open row 2 showing 3 rows, visual
    // row 6 gives 2 + (6 - 2 - 3) = model row 3.
    return m_model->index(int(open.index.row() + (visualRow - start - open.shown)), 0);
}

qint64 ShallowTreeLayout::visualRow(const QModelIndex &index) const
{
    if (!m_model || !index.isValid() || index.model() != m_model)
        return -1;
    const QModelIndex top = topOf(index);
    const int i = lowerBound(top.row());
    // Open rows strictly above the top row are counted, not the top row's own subtree, so this is
    // where the top row itself is drawn.
    qint64 visual = top.row() + shownBefore(i);
    if (!index.parent().isValid())
        return visual;
    if (i >= m_open.size() || m_open.at(i).index != top)
        return -1;
    // Down from the top row: each level adds its earlier siblings and their
    // open subtrees.
    QVector<QModelIndex> chain;
    // Ordered from the outermost level to the index's own row, with the top row left out.
    for (QModelIndex at = index.sibling(index.row(), 0); at.parent().isValid(); at = at.parent())
        chain.prepend(at);
    QModelIndex parent = top;
    for (const QModelIndex &at : qAsConst(chain)) {
        // The top row was found open above, so only the levels below it need the nested lookup.
        if (parent != top && !isNestedExpanded(parent))
            return -1;
        // One step for the row itself, then one for each earlier sibling. Under open row 2, the
        // second child with a closed first sibling is at 2 + 1 + 1 = 4.
        visual += 1;
        for (int r = 0; r < at.row(); ++r) {
            visual += 1;
            const QModelIndex sibling = m_model->index(r, 0, parent);
            if (isNestedExpanded(sibling))
                visual += countShown(sibling);
        }
        parent = at;
    }
    return visual;
}

QItemSelection ShallowTreeLayout::selection(qint64 first, qint64 last, int firstColumn,
                                            int lastColumn) const
{
    QItemSelection selection;
    if (!m_model)
        return selection;
    first = qMax<qint64>(first, 0);
    last = qMin(last, visualRowCount() - 1);
    qint64 visual = first;
    while (visual <= last) {
        const QModelIndex row = indexAt(visual);
        if (!row.isValid())
            break;
        int rows = 1;
        if (!row.parent().isValid()) {
            // A run of top-level rows reaches up to the next open row.
            const int i = lowerBound(row.row());
            // The open row still belongs to the run, because its children come after it. With ten
            // top-level rows and row 2 open on 3 children, the ranges are rows 0 to 2, three
            // single children, then rows 3 to 9.
            const int runEnd = i < m_open.size() ? m_open.at(i).index.row()
                                                 : m_model->rowCount() - 1;
            rows = int(qMin<qint64>(runEnd - row.row() + 1, last - visual + 1));
        }
        const int columnCount = m_model->columnCount(row.parent());
        // Child rows may have fewer columns than top-level rows, so the limit is taken per parent;
        // a row with none of the wanted columns adds no range but is still stepped over.
        const int to = qMin(lastColumn, columnCount - 1);
        if (firstColumn <= to) {
            selection.append(QItemSelectionRange(
                m_model->index(row.row(), firstColumn, row.parent()),
                m_model->index(row.row() + rows - 1, to, row.parent())));
        }
        visual += rows;
    }
    return selection;
}
