#pragma once

#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QVector>

class QAbstractItemModel;

// Which rows of a tree model are on screen, in which order, for trees with
// very many top-level rows and few, small expanded subtrees (a trace: a
// million frame rows, a handful opened into their data and signal rows).
//
// Only the expanded top-level rows are kept, in row order, each with the
// number of rows its open subtree shows and the sum of those counts before
// it. A visual row and a model index map to each other by a binary search
// over the expanded rows plus a walk inside one small subtree, so rows
// appended at the end or dropped from the front cost nothing here, however
// long the tree.
//
// The owner tells it of the model's changes (it connects to no signal):
// rows removed at the top level before they go, and children inserted or
// removed under any row after the fact.
class ShallowTreeLayout
{
public:
    void setModel(const QAbstractItemModel *model);
    const QAbstractItemModel *model() const { return m_model; }
    void clear();

    bool isExpanded(const QModelIndex &index) const;
    // Marks or unmarks the row; the count of its top-level ancestor's open
    // subtree follows.
    void setExpanded(const QModelIndex &index, bool expanded);

    // Top-level rows first to last are about to be removed.
    void topRowsAboutToBeRemoved(int first, int last);
    // Rows under parent were inserted or removed, or parent's data changed
    // shape: recounts the open subtree that holds it.
    void childRowsChanged(const QModelIndex &parent);
    // After a layout change or row move: order and counts again from the
    // persistent indexes, dropping the rows that went.
    void rebuild();

    // Rows on screen when nothing is scrolled away.
    qint64 visualRowCount() const;
    // Column-0 index of a visual row; invalid out of range.
    QModelIndex indexAt(qint64 visualRow) const;
    // Visual row of the index's row; -1 when a collapsed ancestor hides it.
    qint64 visualRow(const QModelIndex &index) const;
    // 0 for top-level rows.
    static int depth(const QModelIndex &index);

    // The cells of columns firstColumn..lastColumn of visual rows first to
    // last, as few ranges as the open subtrees allow; columns beyond a
    // row's own column count are left out.
    QItemSelection selection(qint64 first, qint64 last, int firstColumn, int lastColumn) const;

    int expandedTopRowCount() const { return m_open.size(); }

private:
    struct OpenRow
    {
        QPersistentModelIndex index; // column 0 of an expanded top-level row
        qint64 shown = 0;            // rows of its open subtree
        qint64 before = 0;           // sum of shown of the open rows before it, plus m_base
    };

    // First open row whose model row is not below row.
    int lowerBound(int row) const;
    // Sum of shown of the open rows before position i.
    qint64 shownBefore(int i) const;
    qint64 totalShown() const;
    // Sets the subtree count of open row i and shifts the sums behind it.
    void setShown(int i, qint64 shown);
    void renumberFrom(int i);
    bool isNestedExpanded(const QModelIndex &index) const;
    void dropInvalidNested();
    qint64 countShown(const QModelIndex &parent) const;
    QModelIndex descendant(const QModelIndex &parent, qint64 offset) const;
    // Top-level ancestor of the index, as column 0.
    static QModelIndex topOf(const QModelIndex &index);

    const QAbstractItemModel *m_model = nullptr;
    QVector<OpenRow> m_open;
    // Expanded rows below the top level: few, and looked up only while
    // walking one open subtree.
    QVector<QPersistentModelIndex> m_nested;
    // Sum of shown of the open rows that were dropped from the front: their
    // successors keep their stored sums.
    qint64 m_base = 0;
};
