/*
 * Draws a table header as a tree of cells by tying each section number to the leaf with the same
 * depth-first position in the header model. setModel fetches that model, and the size, paint and
 * resize code then look up the leaf of a section and walk up from it through its parents. Painting
 * one section draws its whole chain of cells, so a spanning cell is drawn again at its full extent
 * for each section below it. Nothing about the tree is cached, so each call sees its current
 * shape. A section without a leaf is left to QHeaderView.
 */
#include "hierarchicalheaderview.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionHeader>

HierarchicalHeaderView::HierarchicalHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    // The signal also carries the old and new size; the slot takes just the section, which Qt
    // allows.
    connect(this, &QHeaderView::sectionResized, this, &HierarchicalHeaderView::on_sectionResized);
}

// The header model belongs to the table model's owner, not to the view.
HierarchicalHeaderView::~HierarchicalHeaderView() = default;

// The height is 2 * 24 = 48 whatever the depth of the tree. With three levels the two upper cells
// use up those 48 pixels and the leaf is left with 0, hence the need for a minimum height.
QSize HierarchicalHeaderView::sizeHint() const
{
    // Two levels of LevelHeight each; a taller header needs a minimum height.
    return QSize(QHeaderView::sizeHint().width(), 2 * LevelHeight);
}

void HierarchicalHeaderView::setModel(QAbstractItemModel *model)
{
    // Cleared first, so that a new model without a header model does not leave the tree of the
    // previous one in use.
    m_headerModel = nullptr;
    if (model) {
        // The header model is read here and nowhere else: a table model that later hands out a
        // different one is not noticed until setModel runs again. It is set before the base call
        // so that sizes asked for during that call already come from the new tree.
        const int role = orientation() == Qt::Horizontal ? Qt::UserRole : Qt::UserRole + 1;
        const QVariant value = model->data(QModelIndex(), role);
        // qvariant_cast takes QObject* as well as pointers to registered
        // QObject subclasses, and gives null for anything else.
        if (value.isValid())
            m_headerModel = qobject_cast<QAbstractItemModel *>(qvariant_cast<QObject *>(value));
    }

    QHeaderView::setModel(model);

    if (model) {
        const int n = orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
        // An empty model would give the range 0 to -1.
        if (n != 0)
            initializeSections(0, n - 1);
    }
}

// Builds the part of the style option that the cells of one section share, for measuring as well
// as painting. Label, brushes and rectangle stay unset here; cellOption and the paint methods fill
// them in for each cell.
QStyleOptionHeader HierarchicalHeaderView::styleOptionForCell(int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    if (window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    option.textAlignment = Qt::AlignVCenter | Qt::AlignHCenter;
    option.iconAlignment = Qt::AlignVCenter;
    option.section = logicalIndex;

    // Position and neighbours are a matter of what is seen side by side, so they go by visual
    // index, while the selection is asked by logical index.
    const int visual = visualIndex(logicalIndex);
    const int sections = count();
    if (sections == 1)
        option.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        option.position = QStyleOptionHeader::Beginning;
    else if (visual + 1 == sections)
        option.position = QStyleOptionHeader::End;
    else
        option.position = QStyleOptionHeader::Middle;

    // Without a selection model the option keeps its default of no selected neighbour.
    QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return option;

    const bool horizontal = orientation() == Qt::Horizontal;
    const auto intersects = [&](int section) {
        return horizontal ? selection->columnIntersectsSelection(section, rootIndex())
                          : selection->rowIntersectsSelection(section, rootIndex());
    };
    // Looking past either end of the header yields section -1, which must count as not selected:
    // for the first section, visual - 1 is -1 and has no logical index.
    const auto selected = [&](int section) {
        if (section < 0)
            return false;
        return horizontal ? selection->isColumnSelected(section, rootIndex())
                          : selection->isRowSelected(section, rootIndex());
    };

    // One selected cell in the section is enough for State_On; State_Sunken needs the whole row or
    // column selected.
    if (sectionsClickable() && highlightSections()) {
        if (intersects(logicalIndex))
            option.state |= QStyle::State_On;
        if (selected(logicalIndex))
            option.state |= QStyle::State_Sunken;
    }

    // The parameter hides the method of the same name, hence the explicit this.
    const bool previous = selected(this->logicalIndex(visual - 1));
    const bool next = selected(this->logicalIndex(visual + 1));
    if (previous && next)
        option.selectedPosition = QStyleOptionHeader::NextAndPreviousAreSelected;
    else if (previous)
        option.selectedPosition = QStyleOptionHeader::PreviousIsSelected;
    else if (next)
        option.selectedPosition = QStyleOptionHeader::NextIsSelected;
    else
        option.selectedPosition = QStyleOptionHeader::NotAdjacent;
    return option;
}

// Adds the label to the space the style needs around it, then applies the size hint as a lower
// bound. With a decoration of 8 x 22, a text of 60 x 16 and an empty text of 0 x 16, the result is
// 68 x 22; with the label turned, the text counts as 16 x 60 and the result is 24 x 66. The option
// must carry no label, or its size would be counted twice.
QSize HierarchicalHeaderView::cellSize(const QModelIndex &cell,
                                       const QStyleOptionHeader &option) const
{
    // A hint of -1 loses to any real size, so a cell without SizeHintRole is sized by its label
    // alone.
    QSize hint(-1, -1);
    const QVariant hintValue = cell.data(Qt::SizeHintRole);
    if (hintValue.isValid() && hintValue.canConvert<QSize>())
        hint = hintValue.toSize();

    QFont cellFont = font();
    const QVariant fontValue = cell.data(Qt::FontRole);
    if (fontValue.isValid() && fontValue.canConvert<QFont>())
        cellFont = qvariant_cast<QFont>(fontValue);
    // Set after the role's font has been taken, so bold replaces whatever weight that font has.
    cellFont.setWeight(QFont::Bold);
    const QFontMetrics metrics(cellFont);

    QSize textSize = metrics.size(0, cell.data(Qt::DisplayRole).toString());
    // Must test the same role as paintCell, or a turned label would be given room for an upright
    // one.
    if (cell.data(Qt::UserRole).isValid())
        textSize.transpose();

    const QStyleOptionHeader styleOption(option);
    const QSize decoration =
        style()->sizeFromContents(QStyle::CT_HeaderSection, &styleOption, QSize(), this);
    // The style already allows for a line of text when the label is empty. That line is subtracted
    // below so that it is not added on top of the real text.
    const QSize empty = metrics.size(0, QString());

    return QSize(qMax(hint.width(), decoration.width() + textSize.width() - empty.width()),
                 qMax(hint.height(), decoration.height() + textSize.height() - empty.height()));
}

// Along the sections the leaf alone decides the size; across them the sizes of the whole chain add
// up. In a horizontal header, a leaf of 68 x 22 below two cells of height 22 gives 68 x 66.
QSize HierarchicalHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    const QModelIndex leaf = leafOfSection(logicalIndex);
    if (!leaf.isValid())
        return QHeaderView::sectionSizeFromContents(logicalIndex);

    const QStyleOptionHeader option = styleOptionForCell(logicalIndex);
    QSize size = cellSize(leaf, option);
    // Upper cells add to the depth of the header only: a spanning cell is
    // shared by several sections, so it does not widen any one of them.
    for (QModelIndex ancestor = leaf.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
        const QSize ancestorSize = cellSize(ancestor, option);
        if (orientation() == Qt::Horizontal)
            size.rheight() += ancestorSize.height();
        else
            size.rwidth() += ancestorSize.width();
    }
    return size;
}

// Sections beyond the last leaf, as when the table has more columns than the tree has leaves, are
// painted by the base class as ordinary headers.
void HierarchicalHeaderView::paintSection(QPainter *painter, const QRect &rect,
                                          int logicalIndex) const
{
    if (rect.isValid()) {
        const QModelIndex leaf = leafOfSection(logicalIndex);
        if (leaf.isValid()) {
            const QStyleOptionHeader option = styleOptionForCell(logicalIndex);
            if (orientation() == Qt::Horizontal)
                paintHorizontalSection(painter, rect, logicalIndex, option, leaf);
            else
                paintVerticalSection(painter, rect, logicalIndex, option, leaf);
            return;
        }
    }
    QHeaderView::paintSection(painter, rect, logicalIndex);
}

void HierarchicalHeaderView::on_sectionResized(int logicalIndex)
{
    if (isSectionHidden(logicalIndex))
        return;
    const QModelIndex leaf = leafOfSection(logicalIndex);
    if (!leaf.isValid())
        return;

    // The outermost ancestor has the widest span, so its leaves include those of each spanning
    // cell in between.
    QModelIndex top = leaf;
    while (top.parent().isValid())
        top = top.parent();
    // A top-level leaf spans nothing but its own section.
    const QModelIndexList leaves =
        m_headerModel->columnCount(top) > 0 ? leafIndexes(top) : QModelIndexList();
    // Number of sections before this one under the same top cell. For section 5 at position 2 the
    // loop below updates sections 4 and 3. A top-level leaf gives -1 from the empty list, and the
    // loop does not run.
    const int position = leaves.indexOf(leaf);

    // The spanning cells were also drawn as part of the sections before this
    // one; QHeaderView repaints only from the resized section onwards.
    const int width = viewport()->width();
    const int height = viewport()->height();
    // Each area runs from section i to the end of the header, since everything after a changed
    // size shifts. In a right-to-left header the end is the left edge, so the area goes from 0 to
    // the right edge of the section.
    for (int i = logicalIndex - 1; i >= logicalIndex - position; --i) {
        const int start = sectionViewportPosition(i);
        QRect area;
        if (orientation() == Qt::Vertical)
            area = QRect(QPoint(0, start), QPoint(width - 1, height - 1));
        else if (isRightToLeft())
            area = QRect(QPoint(0, 0), QPoint(start + sectionSize(i) - 1, height - 1));
        else
            area = QRect(QPoint(start, 0), QPoint(width - 1, height - 1));
        viewport()->update(area.normalized());
    }
}

// Finds the leaf by counting. If the first top-level cell has two children and the second has
// none, sections 0 and 1 are the children and section 2 is the second cell itself. The result is
// invalid without a header model or when the number is past the last leaf.
QModelIndex HierarchicalHeaderView::leafOfSection(int logicalIndex) const
{
    if (!m_headerModel)
        return QModelIndex();
    // Starts at -1 because findLeaf increments before comparing, which makes the first leaf number
    // 0. The one counter runs on across the top-level cells.
    int counter = -1;
    const int topLevelCount = m_headerModel->columnCount();
    for (int column = 0; column < topLevelCount; ++column) {
        const QModelIndex leaf =
            findLeaf(m_headerModel->index(0, column), logicalIndex, &counter);
        if (leaf.isValid())
            return leaf;
    }
    return QModelIndex();
}

// Depth-first search that stops at the wanted leaf. The counter is passed by pointer so that
// leaves counted in a subtree without a match still count for the next one.
QModelIndex HierarchicalHeaderView::findLeaf(const QModelIndex &cell, int sectionIndex,
                                             int *leafCounter) const
{
    // An invalid index has no model, so this check must come before cell.model() is used.
    if (!cell.isValid())
        return QModelIndex();
    const int childCount = cell.model()->columnCount(cell);
    if (childCount == 0) {
        ++*leafCounter;
        return *leafCounter == sectionIndex ? cell : QModelIndex();
    }
    for (int column = 0; column < childCount; ++column) {
        const QModelIndex leaf =
            findLeaf(cell.model()->index(0, column, cell), sectionIndex, leafCounter);
        if (leaf.isValid())
            return leaf;
    }
    return QModelIndex();
}

// Collects leaves in the same order in which findLeaf numbers them; cellExtent and
// on_sectionResized turn list positions into section numbers and depend on that. A leaf yields
// itself. The list can be empty if the model returns invalid child indexes.
QModelIndexList HierarchicalHeaderView::leafIndexes(const QModelIndex &cell) const
{
    QModelIndexList leaves;
    if (!cell.isValid())
        return leaves;
    const int childCount = cell.model()->columnCount(cell);
    if (childCount == 0) {
        leaves.append(cell);
        return leaves;
    }
    for (int column = 0; column < childCount; ++column)
        leaves += leafIndexes(cell.model()->index(0, column, cell));
    return leaves;
}

// Prepending while walking up puts the top-level cell first and the leaf last. The paint methods
// rely on this order to stack the cells and to recognise the leaf as the last entry.
QModelIndexList HierarchicalHeaderView::ancestorChain(const QModelIndex &leaf) const
{
    QModelIndexList chain;
    for (QModelIndex cell = leaf; cell.isValid(); cell = cell.parent())
        chain.prepend(cell);
    return chain;
}

// Works back from the section being painted to the first section of the cell. If the cell spans
// sections 3 to 5 with sizes 50, 60 and 70, and section 5 starts at 200, then the first is 5 - 2 =
// 3, the start is 200 - 50 - 60 = 90 and the length is 180. For the leaf itself this comes down to
// its own section.
QPair<int, int> HierarchicalHeaderView::cellExtent(const QModelIndex &cell,
                                                   const QModelIndex &leaf, int logicalIndex,
                                                   int sectionStart) const
{
    const QModelIndexList leaves = leafIndexes(cell);
    if (leaves.isEmpty())
        return {sectionStart, sectionSize(logicalIndex)};
    // Leaves are taken as consecutive logical sections; moved sections are
    // not expected.
    const int first = logicalIndex - qMax(0, leaves.indexOf(leaf));
    int start = sectionStart;
    for (int i = first; i < logicalIndex; ++i)
        start -= sectionSize(i);
    int length = 0;
    for (int i = first; i < first + leaves.size(); ++i)
        length += sectionSize(i);
    return {start, length};
}

namespace {

// The option with which one cell of a section's chain is drawn.
QStyleOptionHeader cellOption(const QStyleOptionHeader &sectionOption, const QModelIndex &cell,
                              bool isLeafCell)
{
    // A copy, so that the brushes and label of one cell do not carry over to the next in the
    // chain.
    QStyleOptionHeader option(sectionOption);
    // Only the leaf cell shows that its section is pressed or selected; the
    // spanning cells above it belong to other sections too.
    if (!isLeafCell)
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On);

    // A missing role gives an invalid variant, which does not convert, and the palette keeps its
    // colour.
    const QVariant foreground = cell.data(Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>())
        option.palette.setBrush(QPalette::ButtonText, qvariant_cast<QBrush>(foreground));
    const QVariant background = cell.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>()) {
        const QBrush brush = qvariant_cast<QBrush>(background);
        // Both roles get the brush, so a style that fills the header from either of them shows it.
        option.palette.setBrush(QPalette::Button, brush);
        option.palette.setBrush(QPalette::Window, brush);
    }
    option.text = cell.data(Qt::DisplayRole).toString();
    return option;
}

} // namespace

// Stacks the chain from top to bottom. In a section 72 high with three levels, the cells start at
// 0, 24 and 48, and the leaf gets the remaining 24. A leaf without ancestors fills all 72, so
// branches of different depth end at the same lower edge.
void HierarchicalHeaderView::paintHorizontalSection(QPainter *painter, const QRect &sectionRect,
                                                    int logicalIndex,
                                                    const QStyleOptionHeader &option,
                                                    const QModelIndex &leaf) const
{
    const QPointF oldBrushOrigin = painter->brushOrigin();
    const QModelIndexList chain = ancestorChain(leaf);
    int top = sectionRect.top();
    for (int i = 0; i < chain.size(); ++i) {
        const QModelIndex &cell = chain.at(i);
        QStyleOptionHeader cellStyle = cellOption(option, cell, i + 1 == chain.size());
        const int height =
            cell == leaf ? qMax(0, sectionRect.height() - (top - sectionRect.top())) : LevelHeight;
        const QPair<int, int> extent =
            cellExtent(cell, leaf, logicalIndex, sectionRect.left());
        // For a spanning cell this rectangle can reach beyond sectionRect on either side, which
        // lets the label be centred over the whole span.
        cellStyle.rect = QRect(extent.first, top, extent.second, height);
        paintCell(painter, cellStyle, cell);
        top += height;
    }
    painter->setBrushOrigin(oldBrushOrigin);
}

// The same stacking from left to right. With a section 100 wide and an upper cell of 40, the leaf
// starts at 40 and is 60 wide.
void HierarchicalHeaderView::paintVerticalSection(QPainter *painter, const QRect &sectionRect,
                                                  int logicalIndex,
                                                  const QStyleOptionHeader &option,
                                                  const QModelIndex &leaf) const
{
    const QPointF oldBrushOrigin = painter->brushOrigin();
    const QModelIndexList chain = ancestorChain(leaf);
    int left = sectionRect.left();
    for (int i = 0; i < chain.size(); ++i) {
        const QModelIndex &cell = chain.at(i);
        QStyleOptionHeader cellStyle = cellOption(option, cell, i + 1 == chain.size());
        // Upper cells take the width that sectionSizeFromContents added for them, so the two must
        // keep using the same measure. The section's option is passed rather than cellStyle, which
        // already holds the label.
        const int width = cell == leaf
                              ? qMax(0, sectionRect.width() - (left - sectionRect.left()))
                              : cellSize(cell, option).width();
        const QPair<int, int> extent = cellExtent(cell, leaf, logicalIndex, sectionRect.top());
        cellStyle.rect = QRect(left, extent.first, width, extent.second);
        paintCell(painter, cellStyle, cell);
        left += width;
    }
    painter->setBrushOrigin(oldBrushOrigin);
}

// Changes the rectangle in the option when the label is turned, so the caller must set up a fresh
// option for each cell.
void HierarchicalHeaderView::paintCell(QPainter *painter, QStyleOptionHeader &option,
                                       const QModelIndex &cell) const
{
    // Restoring at the end undoes the rotation, which would otherwise turn the cells painted
    // afterwards.
    painter->save();
    if (!cell.data(Qt::UserRole).isValid()) {
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
    } else {
        // Upright background, label read from bottom to top: after turning
        // the painter by -90 degrees, the point (-y, x) is the cell's centre.
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        // Taken before the rectangle is replaced below. A cell at (100, 0), 20 wide and 80 high,
        // has its centre at (109, 39); the label rectangle becomes 80 x 20 around (-39, 109),
        // which the rotation maps back to (109, 39).
        const QPoint centre = option.rect.center();
        painter->rotate(-90);
        QRect labelRect(0, 0, option.rect.height(), option.rect.width());
        labelRect.moveCenter(QPoint(-centre.y(), centre.x()));
        option.rect = labelRect;
        style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    }
    painter->restore();
}
