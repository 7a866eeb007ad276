#pragma once

#include <project/framedata.h>

#include <QList>
#include <QMap>
#include <QVariant>

enum TraceItemKind : quint8 {
    FrameRow = 0,   // a received frame
    RawDataRow = 1, // the raw-data child of a frame row and each of its hex lines
    SignalRow = 2,  // a decoded-signal child
};

// One node of a trace tree: a frame row, or a child row of an expanded frame.
// Owns its children; shares the frame record. A frame row need not store its
// cells: they are the record's texts, so a million-row trace keeps one small
// item per row instead of a map of copies.
class TraceTreeItem
{
public:
    TraceTreeItem(const QMap<int, QVariant> &columns, TraceTreeItem *parent, int kind);
    TraceTreeItem(const QList<QVariant> &values, TraceTreeItem *parent, int kind);
    // Copies cells, kind, frame, direction and multiTx; no children.
    TraceTreeItem(const TraceTreeItem &other, TraceTreeItem *parent);
    ~TraceTreeItem();

    TraceTreeItem &operator=(const TraceTreeItem &) = delete;

    TraceTreeItem *child(int row) const;
    int childCount() const { return children.size(); }
    TraceTreeItem *parentItem() const { return parent; }
    void appendChild(TraceTreeItem *child);
    int columnCount() const { return columns.size(); }
    // The stored value of the column id; a frame row without one derives the
    // cell from its frame record.
    QVariant data(int column) const;
    bool setData(int column, const QVariant &value);
    int row() const;
    bool removeChildren(int row, int count);
    void removeAllChildren() { removeChildren(0, children.size()); }
    bool isErrorRow() const;

    QList<TraceTreeItem *> children;
    QMap<int, QVariant> columns;
    TraceTreeItem *parent = nullptr;
    bool multiTx = false;
    quint8 kind = FrameRow;
    FrameDataPtr frame;
    bool rx = true;

private:
    // Where the item stood at the last look; spares a scan of a long row list
    // in the common case that nothing before it moved.
    mutable int m_rowHint = 0;
};

// A deep copy of the source's subtree under the parent, sharing the frame
// records; the caller appends it.
TraceTreeItem *cloneTraceItem(const TraceTreeItem *source, TraceTreeItem *parent);

// frameInfoKey of the item's frame; 0 for an item without frame.
quint64 itemFrameInfoKey(int busType, const TraceTreeItem *item);
