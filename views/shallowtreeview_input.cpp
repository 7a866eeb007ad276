// Painting, mouse, keys and selection of the shallow tree view.
#include "shallowtreeview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

namespace {

// Rounds toward negative infinity for a positive b, where C++ division truncates toward zero. With
// b = 20, a = -1 gives -((1 + 19) / 20) = -1 and a = -21 gives -2, while plain division would give
// 0 and -1. setSelection needs this for rectangles that start above the viewport.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

void ShallowTreeView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (!model())
        return;
    const QStyleOptionViewItem base = viewOptions();
    const int height = rowHeight();
    const QRect exposed = event->rect();
    const qint64 rows = m_layout.visualRowCount();
    // First row touching the exposed strip. With rows 20 high and a strip starting at 45, painting
    // begins two rows below the first visible one, at y = 40. The qMax keeps a strip that starts
    // above the viewport from moving the start before the first visible row.
    qint64 visual = firstVisibleRow() + qMax(0, exposed.top()) / height;
    // Only the distance from the first visible row is narrowed to int, so the row number itself
    // may exceed the int range.
    for (int y = int(visual - firstVisibleRow()) * height; visual < rows && y <= exposed.bottom();
         ++visual, y += height) {
        paintRow(&painter, base, visual, y, exposed);
    }
}

// Paints one visual row: the alternate background first, then the cells in the header's order
// through their delegates. The row is looked up once as its column-0 index, and the other cells
// are derived from it by row and parent.
void ShallowTreeView::paintRow(QPainter *painter, const QStyleOptionViewItem &base, qint64 visual,
                               int y, const QRect &exposed)
{
    const QModelIndex row = m_layout.indexAt(visual);
    if (!row.isValid())
        return;
    const QModelIndex parent = row.parent();
    // Parity comes from the visual row, not the row number under the parent, so the stripes also
    // alternate through expanded children.
    const bool alternate = alternatingRowColors() && (visual & 1);
    const bool hasChildren = model()->hasChildren(row);
    const bool open = hasChildren && isExpanded(row);
    const QModelIndex current = currentIndex();
    const QItemSelectionModel *selection = selectionModel();

    QStyleOptionViewItem rowOption = base;
    // At least as wide as the viewport, so the stripe reaches the right edge when the columns
    // together are narrower.
    rowOption.rect =
        QRect(-horizontalOffset(), y, qMax(m_header->length(), viewport()->width()), rowHeight());
    if (alternate) {
        rowOption.features |= QStyleOptionViewItem::Alternate;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &rowOption, painter, this);
    }

    const int sections = m_header->count();
    for (int section = 0; section < sections; ++section) {
        const int column = m_header->logicalIndex(section);
        if (m_header->isSectionHidden(column))
            continue;
        const int x = m_header->sectionViewportPosition(column);
        const int width = m_header->sectionSize(column);
        // Column 0 is painted even when scrolled away to the left: the
        // delegate may run its text across the columns to its right.
        if (x > exposed.right() || (column != 0 && x + width < exposed.left()))
            continue;
        QStyleOptionViewItem option = base;
        option.rect = QRect(x, y, width, rowHeight());
        if (alternate)
            option.features |= QStyleOptionViewItem::Alternate;
        if (hasChildren)
            option.state |= QStyle::State_Children;
        if (open)
            option.state |= QStyle::State_Open;
        option.viewItemPosition = sections == 1 ? QStyleOptionViewItem::OnlyOne
                                  : section == 0 ? QStyleOptionViewItem::Beginning
                                  : section == sections - 1 ? QStyleOptionViewItem::End
                                                            : QStyleOptionViewItem::Middle;
        if (column == 0) {
            // The indicator takes one indentation step and the content starts after it. At depth 1
            // with an indentation of 20, the indicator covers x + 20 to x + 39 and the content
            // begins at x + 40. onBranch tests the same strip.
            const int depth = ShallowTreeLayout::depth(row);
            QStyleOption branch;
            branch.rect = QRect(x + depth * m_indentation, y, m_indentation, rowHeight());
            branch.palette = base.palette;
            branch.direction = base.direction;
            branch.state = QStyle::State_Item | (base.state & QStyle::State_Enabled);
            if (hasChildren)
                branch.state |= QStyle::State_Children;
            if (open)
                branch.state |= QStyle::State_Open;
            // Tells the style that another sibling follows, so that it can carry the connecting
            // line on downwards.
            if (row.row() + 1 < model()->rowCount(parent))
                branch.state |= QStyle::State_Sibling;
            style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
            option.rect.setLeft(x + (depth + 1) * m_indentation);
        }
        const QModelIndex cell = column == 0 ? row : model()->index(row.row(), column, parent);
        // A row may have fewer columns than the header; such places stay blank.
        if (!cell.isValid())
            continue;
        if (selection && selection->isSelected(cell))
            option.state |= QStyle::State_Selected;
        if (cell == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegate(cell)->paint(painter, option, cell);
    }
}

// Hit test for the strip in which paintRow draws the indicator. The right edge is exclusive: with
// column 0 at x = 0, depth 1 and an indentation of 20, points 20 to 39 count and 40 belongs to the
// content.
bool ShallowTreeView::onBranch(const QPoint &point, const QModelIndex &row) const
{
    if (!row.isValid() || m_header->logicalIndexAt(point.x()) != 0)
        return false;
    const int left = m_header->sectionViewportPosition(0)
                     + ShallowTreeLayout::depth(row) * m_indentation;
    return point.x() >= left && point.x() < left + m_indentation;
}

// A left press on the indicator of a row with children toggles the row and returns before the base
// class sees it, so this press changes neither selection nor current index. Other presses take the
// usual path.
void ShallowTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    const QModelIndex row = at.isValid() ? at.sibling(at.row(), 0) : at;
    if (event->button() == Qt::LeftButton && onBranch(event->pos(), row)
        && model()->hasChildren(row)) {
        setExpanded(row, !isExpanded(row));
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void ShallowTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    // Persistent because the base handler below emits doubleClicked, and a connected slot may
    // change the model. If the row is gone by then, the index is invalid and the toggle is
    // skipped.
    const QPersistentModelIndex row = at.isValid() ? at.sibling(at.row(), 0) : at;
    if (onBranch(event->pos(), row)) {
        // A quick second click on the indicator toggles once more.
        mousePressEvent(event);
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
    if (m_expandsOnDoubleClick && event->button() == Qt::LeftButton && row.isValid()
        && model()->hasChildren(row)) {
        setExpanded(row, !isExpanded(row));
    }
}

// Plus and Minus are taken before the base class, which would treat them as typed text for its
// keyboard search. While an editor is open they are left alone. Other keys go to the base class,
// which calls moveCursor for the navigation keys.
void ShallowTreeView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && state() != EditingState) {
        const QModelIndex row = current.sibling(current.row(), 0);
        if (event->key() == Qt::Key_Plus) {
            expand(row);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            collapse(row);
            event->accept();
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

// Works out the index the cursor should go to; making it current is left to the caller. Vertical
// moves are arithmetic on visual rows, mapped back to an index at the end with the column kept.
// Left and Right can also expand or collapse a row as a side effect, and then return the unchanged
// current index.
QModelIndex ShallowTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model())
        return QModelIndex();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_layout.indexAt(0);
    const QModelIndex row = current.sibling(current.row(), 0);
    const qint64 visual = m_layout.visualRow(row);
    // The layout has no visual row for the current index, so there is nothing to count from and
    // movement restarts at the top.
    if (visual < 0)
        return m_layout.indexAt(0);
    int column = current.column();
    qint64 target = visual;
    // The next shown column to the left or right, by the header's order.
    auto neighbourColumn = [this, column](int step) {
        // Steps through visual sections rather than logical columns, so moved columns are followed
        // as shown. With the order 2, 0, 1, one step right from column 2 gives column 0. The
        // result is -1 when no shown column is left on that side.
        for (int section = m_header->visualIndex(column) + step;
             section >= 0 && section < m_header->count(); section += step) {
            const int logical = m_header->logicalIndex(section);
            if (!m_header->isSectionHidden(logical))
                return logical;
        }
        return -1;
    };
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        target = visual - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = visual + 1;
        break;
    case MovePageUp:
        target = visual - pageRows();
        break;
    case MovePageDown:
        target = visual + pageRows();
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = m_layout.visualRowCount() - 1;
        break;
    case MoveLeft:
        if (column == 0 || selectionBehavior() == SelectRows) {
            // In the tree column Left closes the row, or goes to its parent.
            if (isExpanded(row)) {
                collapse(row);
                return current;
            }
            return row.parent().isValid() ? row.parent() : current;
        }
        if (neighbourColumn(-1) >= 0)
            column = neighbourColumn(-1);
        break;
    case MoveRight:
        if (column == 0 || selectionBehavior() == SelectRows) {
            // Right opens the row, or steps into an open one.
            if (!isExpanded(row) && model()->hasChildren(row)) {
                expand(row);
                return current;
            }
            if (isExpanded(row) && model()->rowCount(row) > 0)
                return model()->index(0, 0, row);
        }
        if (selectionBehavior() != SelectRows && neighbourColumn(1) >= 0)
            column = neighbourColumn(1);
        break;
    }
    // Moves past either end stop at the first or last row: Page Up from row 3 with 10 rows a page
    // gives -7, which becomes 0.
    target = qBound<qint64>(0, target, m_layout.visualRowCount() - 1);
    const QModelIndex to = m_layout.indexAt(target);
    // The layout's index is moved to the kept column under the same parent. If that row lacks the
    // column, the layout's own index is returned instead.
    const QModelIndex cell = model()->index(to.row(), column, to.parent());
    return cell.isValid() ? cell : to;
}

// Turns a rectangle in viewport coordinates into a span of visual rows and columns, and lets the
// layout build the selection from it. When whole rows are selected, the horizontal extent is
// ignored and all columns are taken.
void ShallowTreeView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const QRect area = rect.normalized();
    const int height = rowHeight();
    // The rectangle may reach above the viewport while dragging. With first visible row 100,
    // height 20 and a top of -30, floorDiv gives -2 and the span starts at row 98.
    const qint64 first = firstVisibleRow() + floorDiv(area.top(), height);
    const qint64 last = firstVisibleRow() + floorDiv(area.bottom(), height);
    int firstColumn = 0;
    int lastColumn = model()->columnCount() - 1;
    if (selectionBehavior() != SelectRows) {
        auto columnAt = [this](int x) {
            const int column = m_header->logicalIndexAt(x);
            if (column >= 0)
                return column;
            // Left of the first column or right of the last.
            const int section = x < 0 ? 0 : m_header->count() - 1;
            return m_header->logicalIndex(section);
        };
        const int left = columnAt(area.left());
        const int right = columnAt(area.right());
        firstColumn = qMin(left, right);
        lastColumn = qMax(left, right);
    }
    selectionModel()->select(m_layout.selection(first, last, firstColumn, lastColumn), command);
}

// Gives the area to repaint when a selection changes. Each range becomes one full-width strip from
// its top to its bottom row, which also takes in expanded children shown between them. Ranges
// whose first or last row has no visual row are skipped.
QRegion ShallowTreeView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    const int height = rowHeight();
    const qint64 first = firstVisibleRow();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != model())
            continue;
        const qint64 top = m_layout.visualRow(range.topLeft());
        const qint64 bottom = m_layout.visualRow(model()->index(range.bottom(), 0, range.parent()));
        if (top < 0 || bottom < 0)
            continue;
        // Whole rows: the delegate may paint a cell across its neighbours.
        const qint64 y0 = qMax<qint64>((top - first) * height, -1);
        // Both edges are clamped as qint64 before the cast, because 200 million rows of 20 pixels
        // would overflow an int. In a viewport 400 high, a range starting at y = 900 gets y1 =
        // 401, below y0, and adds nothing.
        const qint64 y1 = qMin<qint64>((bottom - first + 1) * height, area.height() + 1);
        if (y1 > y0)
            region += QRect(0, int(y0), area.width(), int(y1 - y0));
    }
    return region;
}
