#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QTreeView;
class ShallowTreeView;

// Paints trace rows by their kind: a raw-data row's text runs across the
// whole row, a signal row's name over two columns and its raw value to the
// right end; frame rows are painted cell by cell as usual.
class SpanItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The live trace's view and the log viewer's tree: both show trace rows.
    explicit SpanItemDelegate(ShallowTreeView *view);
    explicit SpanItemDelegate(QTreeView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    // Widens the option's rectangle by the widths of logical columns
    // first to last.
    QStyleOptionViewItem widened(const QStyleOptionViewItem &option, int first, int last) const;

    std::function<int(int)> m_columnWidth;
};
