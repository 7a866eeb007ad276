/*
 * A tree node that owns its children and answers for a cell from its stored values first, then,
 * for a frame row, from the shared frame record. Linking takes two steps: the constructor only
 * sets the parent pointer, and the caller must also append the node to that parent. Until then the
 * parent does not delete it and its row is -1.
 */
#include "tracetreeitem.h"

#include "tracecolumn.h"

TraceTreeItem::TraceTreeItem(const QMap<int, QVariant> &columns, TraceTreeItem *parent, int kind)
    : columns(columns), parent(parent), kind(quint8(kind))
{
}

TraceTreeItem::TraceTreeItem(const QList<QVariant> &values, TraceTreeItem *parent, int kind)
    : parent(parent), kind(quint8(kind))
{
    // The place in the list becomes the column id.
    for (int i = 0; i < values.size(); ++i)
        columns.insert(i, values.at(i));
}

TraceTreeItem::TraceTreeItem(const TraceTreeItem &other, TraceTreeItem *parent)
    : columns(other.columns),
      parent(parent),
      multiTx(other.multiTx),
      kind(other.kind),
      frame(other.frame),
      rx(other.rx)
{
}

TraceTreeItem::~TraceTreeItem()
{
    qDeleteAll(children);
}

TraceTreeItem *TraceTreeItem::child(int row) const
{
    if (row < 0 || row >= children.size())
        return nullptr;
    return children.at(row);
}

void TraceTreeItem::appendChild(TraceTreeItem *child)
{
    children.append(child);
}

QVariant TraceTreeItem::data(int column) const
{
    const auto it = columns.constFind(column);
    // A stored value wins over the frame's text, even when it is an invalid QVariant.
    if (it != columns.constEnd())
        return it.value();
    if (kind == FrameRow && frame)
        return traceCellData(column, *frame, rx);
    return QVariant();
}

bool TraceTreeItem::setData(int column, const QVariant &value)
{
    columns.insert(column, value);
    return true;
}

int TraceTreeItem::row() const
{
    if (!parent)
        return 0;
    const auto &siblings = parent->children;
    // The hint is checked before it is trusted, so removals need not reset it. After two rows
    // before it go, an item with hint 5 no longer finds itself there, scans the list and remembers
    // 3.
    if (m_rowHint >= 0 && m_rowHint < siblings.size() && siblings.at(m_rowHint) == this)
        return m_rowHint;
    m_rowHint = int(siblings.indexOf(const_cast<TraceTreeItem *>(this)));
    return m_rowHint;
}

bool TraceTreeItem::removeChildren(int row, int count)
{
    if (row < 0 || row + qint64(count) > children.size())
        return false;
    // A count of zero or less is a success that changes nothing, once the range test above has
    // passed.
    if (count <= 0)
        return true;
    // Take the rows out first so that no destructor sees a half-edited list.
    const QList<TraceTreeItem *> removed = children.mid(row, count);
    children.erase(children.begin() + row, children.begin() + row + count);
    qDeleteAll(removed);
    return true;
}

bool TraceTreeItem::isErrorRow() const
{
    return isErrorText(data(TraceColInfo).toString());
}

TraceTreeItem *cloneTraceItem(const TraceTreeItem *source, TraceTreeItem *parent)
{
    auto *copy = new TraceTreeItem(*source, parent);
    for (const TraceTreeItem *child : source->children)
        copy->appendChild(cloneTraceItem(child, copy));
    return copy;
}

quint64 itemFrameInfoKey(int busType, const TraceTreeItem *item)
{
    // A record can exist without a frame in it, so both levels are tested before the dereference.
    if (!item || !item->frame || !item->frame->frame)
        return 0;
    const XBusFrame &frame = *item->frame->frame;
    return frameInfoKey(busType, frame.id(), frame.baseCycle(), frame.repetition());
}
