#pragma once

#include "tracetreeitem.h"

#include <project/framedata.h>

#include <QMap>

#include <deque>

// One frame row of a live trace: the record it shows and its direction.
// The cells are the record's texts, made when the view asks for them.
struct TraceRow
{
    FrameDataPtr frame;
    bool rx = true;
    bool multiTx = false;
};

// The frame rows of one trace list, oldest first, side by side in memory: a
// million-row trace costs a million small values, not a million heap
// items. The few rows that need an item of their own (a row the view
// expanded into its raw-data and signal rows, or a cell set by hand) get
// one on demand; the item stands for the row as the parent of its child
// rows and follows it when rows before it go.
class TraceRowList
{
public:
    TraceRowList() = default;
    ~TraceRowList();
    Q_DISABLE_COPY(TraceRowList)

    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const TraceRow &at(int row) const { return m_rows[size_t(row)]; }
    void append(const TraceRow &row) { m_rows.push_back(row); }
    // Puts a new frame into a row, and into its item when it has one.
    void replaceFrame(int row, const FrameDataPtr &frame, bool rx);
    // Removes count rows from row on, with their items.
    void remove(int row, int count);
    void clear();

    // The row's item; null when it has none.
    TraceTreeItem *item(int row) const;
    // The row's item, made from the row when it has none.
    TraceTreeItem *ensureItem(int row);
    // Deletes the row's item (and its child rows).
    void dropItem(int row);
    // The row an item of this list stands for; -1 for any other item.
    int rowOf(const TraceTreeItem *item) const;
    // Makes other a copy of these rows and hands it their items: other
    // takes over as the list a view shows.
    void copyRowsTo(TraceRowList &other);
    // Deletes every row's item.
    void dropItems();

private:
    struct RowItem;

    std::deque<TraceRow> m_rows;
    QMap<int, RowItem *> m_items; // by row
};
