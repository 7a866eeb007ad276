#pragma once

#include "shallowtreelayout.h"

#include <QAbstractItemView>

class QHeaderView;

// An item view for trees with very many top-level rows and few expanded
// ones, such as a live trace. It looks and handles like a tree view with
// uniform row heights (header, branch indicators, expansion by mouse and
// keys, selection, current index), but its layout is incremental: rows
// appended at the end or removed from the front cost only what changed and
// the rows on screen, not a pass over every row.
class ShallowTreeView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit ShallowTreeView(QWidget *parent = nullptr);
    ~ShallowTreeView() override;

    void setModel(QAbstractItemModel *model) override;

    QHeaderView *header() const { return m_header; }
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    int indentation() const { return m_indentation; }
    // Height of every row: the first row's, or the font's while there is none.
    int rowHeight() const;

    bool isExpanded(const QModelIndex &index) const;
    void setExpanded(const QModelIndex &index, bool expanded);
    bool expandsOnDoubleClick() const { return m_expandsOnDoubleClick; }
    void setExpandsOnDoubleClick(bool enable) { m_expandsOnDoubleClick = enable; }

    // Visual rows are the rows on screen when nothing is scrolled away.
    qint64 visualRowCount() const { return m_layout.visualRowCount(); }
    qint64 visualRowOf(const QModelIndex &index) const { return m_layout.visualRow(index); }
    QModelIndex indexAtVisualRow(qint64 row) const { return m_layout.indexAt(row); }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    int sizeHintForColumn(int column) const override;
    void doItemsLayout() override;
    void reset() override;

public slots:
    void expand(const QModelIndex &index) { setExpanded(index, true); }
    void collapse(const QModelIndex &index) { setExpanded(index, false); }
    void resizeColumnToContents(int column);

signals:
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;

private:
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onLayoutChanged();
    // Scroll ranges from the row count, row height and column widths: cheap
    // enough for every update.
    void updateScrollBars();
    // Rows that fit the viewport whole (at least one).
    int pageRows() const;
    qint64 firstVisibleRow() const;
    // Left edge of the content of a column-0 cell, after the indentation.
    int indentationFor(const QModelIndex &index) const;
    // True when point lies on the branch indicator of the row under it.
    bool onBranch(const QPoint &point, const QModelIndex &row) const;
    void paintRow(QPainter *painter, const QStyleOptionViewItem &base, qint64 visual, int y,
                  const QRect &exposed);
    void invalidateRowHeight();

    QHeaderView *m_header = nullptr;
    ShallowTreeLayout m_layout;
    int m_indentation = 20;
    bool m_expandsOnDoubleClick = true;
    mutable int m_rowHeight = -1;
    mutable bool m_rowHeightFromRow = false;
    bool m_inGeometryUpdate = false;
    QMetaObject::Connection m_removedConnection;
    QMetaObject::Connection m_layoutConnection;
    QMetaObject::Connection m_movedConnection;
};
