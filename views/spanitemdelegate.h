#pragma once

#include <QStyledItemDelegate>

class ShallowTreeView;

// Paints trace rows by their kind: a raw-data row's text runs across the
// whole row, a signal row's name over two columns and its raw value to the
// right end; frame rows are painted cell by cell as usual.
class SpanItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SpanItemDelegate(ShallowTreeView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    // Widens the option's rectangle by the widths of logical columns
    // first to last.
    QStyleOptionViewItem widened(const QStyleOptionViewItem &option, int first, int last) const;

    ShallowTreeView *m_view;
};
