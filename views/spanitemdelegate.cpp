/*
 * Paints trace tree rows by the kind stored in their item, letting some cells run over the columns
 * to their right. Each constructor captures its view's columnWidth, so paint widens cells by the
 * widths valid at that moment, whichever view type is used. Cells covered by a widened neighbour
 * are not painted.
 */
#include "spanitemdelegate.h"

#include "tracetreeitem.h"

#include "shallowtreeview.h"

#include <QTreeView>

SpanItemDelegate::SpanItemDelegate(ShallowTreeView *view)
    : QStyledItemDelegate(view), m_columnWidth([view](int column) { return view->columnWidth(column); })
{
}

SpanItemDelegate::SpanItemDelegate(QTreeView *view)
    : QStyledItemDelegate(view), m_columnWidth([view](int column) { return view->columnWidth(column); })
{
}

// With a 100 pixel cell and columns of 80 and 60, the copy is 240 wide. An empty span, where last
// is below first, leaves the width unchanged.
QStyleOptionViewItem SpanItemDelegate::widened(const QStyleOptionViewItem &option, int first,
                                               int last) const
{
    QStyleOptionViewItem copy(option);
    int extra = 0;
    for (int column = first; column <= last; ++column)
        extra += m_columnWidth(column);
    copy.rect.setWidth(option.rect.width() + extra);
    return copy;
}

void SpanItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // The trace models keep a row's item behind the index of its first column.
    const QModelIndex first = index.column() == 0 ? index : index.sibling(index.row(), 0);
    // The cast is unchecked, so the model's column-0 internal pointer must be a TraceTreeItem or
    // null.
    const auto *item = static_cast<const TraceTreeItem *>(first.internalPointer());
    if (!item) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const int columns = index.model()->columnCount(QModelIndex());
    const int column = index.column();
    // Returning without painting is deliberate for covered cells: drawing them would go over the
    // text that runs across.
    switch (item->kind) {
    case RawDataRow:
        if (column == 0)
            QStyledItemDelegate::paint(painter, widened(option, 1, columns - 1), index);
        return;
    case SignalRow:
        if (column == 0)
            QStyledItemDelegate::paint(painter, widened(option, 1, 1), index);
        else if (column == 2)
            QStyledItemDelegate::paint(painter, option, index);
        else if (column == 3)
            QStyledItemDelegate::paint(painter, widened(option, 4, columns - 1), index);
        return;
    default:
        QStyledItemDelegate::paint(painter, option, index);
    }
}
