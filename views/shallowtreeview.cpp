/*
 * Shows a tree by arithmetic instead of laying out each row. The vertical scroll bar's value is
 * the visual row at the top of the viewport and rows share one height, so a y position becomes a
 * visual row by division, and m_layout turns that into a model index; visualRect goes the other
 * way. Model notices first update m_layout, and the scroll bar ranges are then derived from its
 * row count. The header owns column positions and widths and is kept at the horizontal scroll
 * offset. Row height is measured on demand and cached until style, font, model or layout changes.
 */
#include "shallowtreeview.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

ShallowTreeView::ShallowTreeView(QWidget *parent) : QAbstractItemView(parent)
{
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setSectionsMovable(true);
    // The tree column, with the branch indicators, stays the first.
    m_header->setFirstSectionMovable(false);
    m_header->setStretchLastSection(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_indentation = style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
    // A new width changes the header's total length and with it the horizontal scroll range.
    // Moving a section leaves the length alone, so a repaint is enough there.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateScrollBars();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::geometriesChanged, this, &ShallowTreeView::updateGeometries);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this,
            &ShallowTreeView::resizeColumnToContents);
    // The vertical scroll bar counts rows: a million rows of pixels would
    // come close to the range of an int.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setAttribute(Qt::WA_MacShowFocusRect);
}

ShallowTreeView::~ShallowTreeView()
{
    // The header outlives this part of the object: the widget's teardown
    // hides it, and what it emits then must not reach a half-destroyed view.
    m_header->disconnect(this);
}

void ShallowTreeView::setModel(QAbstractItemModel *newModel)
{
    // The handles belong to the previous model; without this its later notices would still change
    // the layout of the new one.
    disconnect(m_removedConnection);
    disconnect(m_layoutConnection);
    disconnect(m_movedConnection);
    // The layout gets the model before the base class does, because the base setModel calls
    // reset(), which already reads the row count from the layout.
    m_layout.setModel(newModel);
    QAbstractItemView::setModel(newModel);
    m_header->setModel(newModel);
    if (newModel) {
        // The base view offers virtual slots for inserted rows and rows about to be removed, but
        // the notices after a removal, layout change or move need connections of their own.
        m_removedConnection = connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                      &ShallowTreeView::onRowsRemoved);
        m_layoutConnection = connect(newModel, &QAbstractItemModel::layoutChanged, this,
                                     &ShallowTreeView::onLayoutChanged);
        m_movedConnection = connect(newModel, &QAbstractItemModel::rowsMoved, this,
                                    &ShallowTreeView::onLayoutChanged);
    }
    invalidateRowHeight();
    updateGeometries();
}

int ShallowTreeView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

void ShallowTreeView::setColumnWidth(int column, int width)
{
    m_header->resizeSection(column, width);
}

void ShallowTreeView::invalidateRowHeight()
{
    m_rowHeight = -1;
    m_rowHeightFromRow = false;
}

int ShallowTreeView::rowHeight() const
{
    const QAbstractItemModel *itemModel = model();
    const bool haveRow = itemModel && itemModel->rowCount() > 0;
    // A height guessed while the model was empty is used only as long as it stays empty; the first
    // row to arrive causes a real measurement.
    if (m_rowHeight > 0 && (m_rowHeightFromRow || !haveRow))
        return m_rowHeight;
    int height = 0;
    if (haveRow) {
        // Rows are as high as the first: the trace's rows all carry an icon
        // and one line of text.
        const QStyleOptionViewItem option = viewOptions();
        for (int column = 0; column < itemModel->columnCount(); ++column) {
            if (m_header->isSectionHidden(column))
                continue;
            const QModelIndex index = itemModel->index(0, column);
            height = qMax(height, itemDelegate(index)->sizeHint(option, index).height());
        }
    }
    // Set before the fallback below, so that a guessed height is not taken for a measured one.
    m_rowHeightFromRow = height > 0;
    // Keeps the height above zero, as pageRows and indexAt divide by it. A 16 pixel font with 14
    // pixel icons gives 20.
    if (height <= 0)
        height = qMax(fontMetrics().height(), iconSize().height()) + 4;
    m_rowHeight = height;
    return m_rowHeight;
}

bool ShallowTreeView::isExpanded(const QModelIndex &index) const
{
    return m_layout.isExpanded(index);
}

void ShallowTreeView::setExpanded(const QModelIndex &index, bool expand)
{
    if (!index.isValid() || index.model() != model() || isExpanded(index) == expand)
        return;
    const QModelIndex row = index.sibling(index.row(), 0);
    // Refused before the layout is touched, so a row that can have no children is never marked
    // open.
    if (expand && row.flags().testFlag(Qt::ItemNeverHasChildren))
        return;
    // Marked before the signal goes out: child rows the model inserts in response are counted by
    // childRowsChanged only if their top-level row is already open.
    m_layout.setExpanded(row, expand);
    // The model may build or drop the child rows on these signals; the
    // layout follows through the row notices.
    if (expand)
        emit expanded(row);
    else
        emit collapsed(row);
    // Counts once more after the connected slots have run, so the sums match the children as they
    // are now.
    if (row.isValid())
        m_layout.childRowsChanged(row);
    updateScrollBars();
    viewport()->update();
}

int ShallowTreeView::pageRows() const
{
    // Counts whole rows only: 410 pixels at 20 per row make 20. The minimum of 1 keeps paging
    // working in a viewport lower than a row.
    return qMax(1, viewport()->height() / rowHeight());
}

qint64 ShallowTreeView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int ShallowTreeView::indentationFor(const QModelIndex &index) const
{
    // Top-level rows are indented by one step too, which leaves room for their branch indicator.
    // At 20 pixels a step, a child row starts at 40.
    return (ShallowTreeLayout::depth(index) + 1) * m_indentation;
}

void ShallowTreeView::updateScrollBars()
{
    const int page = pageRows();
    const qint64 rows = m_layout.visualRowCount();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(page);
    // The maximum is the top row at which the last page is full: 100 rows with 20 to a page scroll
    // to 80. With fewer rows than a page it is 0.
    verticalScrollBar()->setRange(0, int(qBound<qint64>(0, rows - page, INT_MAX)));
    const int width = viewport()->width();
    horizontalScrollBar()->setSingleStep(qMax(1, m_indentation));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, qMax(0, m_header->length() - width));
}

void ShallowTreeView::updateGeometries()
{
    // Setting the margins resizes the viewport, and the header reports geometry changes of its
    // own; both can lead back here, and the flag ends that recursion.
    if (m_inGeometryUpdate)
        return;
    m_inGeometryUpdate = true;
    const int height =
        m_header->isHidden()
            ? 0
            : qBound(m_header->minimumHeight(), m_header->sizeHint().height(), m_header->maximumHeight());
    // The top margin makes room for the header, which is then placed directly above the viewport.
    // A hidden header takes no margin.
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - height, area.width(), height);
    m_header->setOffset(horizontalScrollBar()->value());
    updateScrollBars();
    m_inGeometryUpdate = false;
    QAbstractItemView::updateGeometries();
}

void ShallowTreeView::scrollContentsBy(int dx, int dy)
{
    // dy is in rows, not pixels, so the old picture is not shifted and the whole viewport is
    // repainted. The header lies outside the viewport and must be given the new offset itself.
    Q_UNUSED(dy)
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

int ShallowTreeView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int ShallowTreeView::verticalOffset() const
{
    // The product is formed in 64 bits and clamped: row 200,000,000 at 20 pixels would be
    // 4,000,000,000, beyond an int.
    return int(qBound<qint64>(INT_MIN, firstVisibleRow() * rowHeight(), INT_MAX));
}

bool ShallowTreeView::isIndexHidden(const QModelIndex &index) const
{
    // Tells only of hidden columns. Rows under a collapsed ancestor are recognised by visualRow
    // returning -1.
    return m_header->isSectionHidden(index.column());
}

QRect ShallowTreeView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || isIndexHidden(index))
        return QRect();
    const qint64 visual = m_layout.visualRow(index);
    if (visual < 0)
        return QRect();
    const int height = rowHeight();
    // Relative to the top of the viewport, so rows scrolled off above get a negative y. With row
    // 10 on top and 20 pixels a row, visual row 12 is at 40.
    const qint64 y = (visual - firstVisibleRow()) * height;
    int x = m_header->sectionViewportPosition(index.column());
    int width = m_header->sectionSize(index.column());
    // Only the tree column is indented; its right edge stays at the section's edge.
    if (index.column() == 0) {
        const int indent = indentationFor(index);
        x += indent;
        width -= indent;
    }
    // Clamped to half the int range, so that adding the height for the bottom edge cannot
    // overflow.
    return QRect(x, int(qBound<qint64>(INT_MIN / 2, y, INT_MAX / 2)), width, height);
}

QModelIndex ShallowTreeView::indexAt(const QPoint &point) const
{
    // Negative y is refused because integer division rounds toward zero: -5 / 20 is 0 and would
    // hit the first visible row.
    if (!model() || point.y() < 0)
        return QModelIndex();
    const QModelIndex row = m_layout.indexAt(firstVisibleRow() + point.y() / rowHeight());
    // The header takes its scroll offset and the user's column order into account, and gives -1 to
    // the right of the last section.
    const int column = m_header->logicalIndexAt(point.x());
    if (!row.isValid() || column < 0)
        return QModelIndex();
    return column == 0 ? row : model()->index(row.row(), column, row.parent());
}

void ShallowTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    // A row inside a collapsed subtree is shown by opening its ancestors.
    QVector<QModelIndex> closed;
    // Collected from the inside out but prepended, so the outermost closed ancestor is opened
    // first. The list is complete before any opening emits signals.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (!isExpanded(up))
            closed.prepend(up);
    }
    for (const QModelIndex &up : qAsConst(closed))
        expand(up);
    const qint64 visual = m_layout.visualRow(index);
    // Still hidden when an ancestor refused to open, for example one flagged as never having
    // children.
    if (visual < 0)
        return;
    const qint64 first = firstVisibleRow();
    const int page = pageRows();
    qint64 top = first;
    switch (hint) {
    case PositionAtTop:
        top = visual;
        break;
    case PositionAtBottom:
        top = visual - page + 1;
        break;
    case PositionAtCenter:
        top = visual - page / 2;
        break;
    // Scrolls as little as possible. With rows 100 to 119 on screen, row 125 sets the top to 106
    // and so becomes the last full row; a row already in view leaves the top as it is.
    case EnsureVisible:
        if (visual < first)
            top = visual;
        else if (visual >= first + page)
            top = visual - page + 1;
        break;
    }
    // The lower bound matters near the start, where centring or bottom alignment gives a negative
    // top; the scroll bar itself cuts off values beyond its maximum.
    verticalScrollBar()->setValue(int(qBound<qint64>(0, top, INT_MAX)));

    if (isIndexHidden(index))
        return;
    const int left = m_header->sectionPosition(index.column());
    const int right = left + m_header->sectionSize(index.column());
    const int offset = horizontalScrollBar()->value();
    const int width = viewport()->width();
    // A column cut off on the right is moved in until its right edge fits, but never past its left
    // edge: one from 300 to 700 in a 300 pixel viewport scrolls to 300, not 400.
    if (left < offset)
        horizontalScrollBar()->setValue(left);
    else if (right > offset + width)
        horizontalScrollBar()->setValue(qMin(left, right - width));
}

int ShallowTreeView::sizeHintForColumn(int column) const
{
    // Measured over the rows on screen: a million rows are not measured.
    if (!model())
        return -1;
    const QStyleOptionViewItem option = viewOptions();
    const qint64 first = firstVisibleRow();
    // One row more than a page takes in the row cut off at the bottom edge.
    const qint64 last = qMin(m_layout.visualRowCount(), first + pageRows() + 1);
    int width = -1;
    for (qint64 visual = first; visual < last; ++visual) {
        const QModelIndex row = m_layout.indexAt(visual);
        const QModelIndex cell = column == 0 ? row : model()->index(row.row(), column, row.parent());
        if (!cell.isValid())
            continue;
        int hint = itemDelegate(cell)->sizeHint(option, cell).width();
        // visualRect takes the indentation off the tree column's width, so it has to be added to
        // the width asked for.
        if (column == 0)
            hint += indentationFor(row);
        width = qMax(width, hint);
    }
    return width;
}

void ShallowTreeView::resizeColumnToContents(int column)
{
    if (column < 0 || column >= m_header->count())
        return;
    // With no row on screen the size hint is -1 and the header's own text decides the width.
    m_header->resizeSection(column, qMax(sizeHintForColumn(column), m_header->sectionSizeHint(column)));
}

void ShallowTreeView::doItemsLayout()
{
    // Order and counts are renewed first, so that whatever the base class asks for during its
    // layout already gets the new positions.
    m_layout.rebuild();
    invalidateRowHeight();
    QAbstractItemView::doItemsLayout();
}

void ShallowTreeView::reset()
{
    // A model reset invalidates the persistent indexes, so the expansion state goes before
    // anything reads row counts; the tree comes back collapsed.
    m_layout.clear();
    invalidateRowHeight();
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
}

void ShallowTreeView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // Rows appended at the top level move nothing that is laid out; rows
    // under a row change only its open subtree.
    if (parent.isValid())
        m_layout.childRowsChanged(parent);
    // The top row number stays the same and only the range grows, so rows appended at the end do
    // not move the picture.
    updateScrollBars();
    viewport()->update();
    QAbstractItemView::rowsInserted(parent, first, last);
}

void ShallowTreeView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    // Must happen now, while the open rows can still be found by their old numbers. Child rows
    // wait for onRowsRemoved, since a recount at this point would still include them.
    if (!parent.isValid())
        m_layout.topRowsAboutToBeRemoved(first, last);
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void ShallowTreeView::onRowsRemoved(const QModelIndex &parent, int, int)
{
    // For top-level rows parent is invalid; their open entries have already gone, and this drops
    // the nested ones that became invalid with them.
    m_layout.childRowsChanged(parent);
    updateScrollBars();
    viewport()->update();
}

void ShallowTreeView::onLayoutChanged()
{
    // Also serves row moves, whose arguments are not needed because everything is recounted from
    // the persistent indexes.
    m_layout.rebuild();
    updateScrollBars();
    viewport()->update();
}

void ShallowTreeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        // Indentation and row height both come from the style or font, so they are renewed before
        // the geometry that depends on them.
        m_indentation = style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
        invalidateRowHeight();
        updateGeometries();
    }
    QAbstractItemView::changeEvent(event);
}
