/*
 * Connects a tree view to the trace model it owns, passing frames in and the user's commands on.
 * Search collects its hits once as row paths and then steps through them; clearing, switching the
 * display mode, pausing at a new row count or a new layout generation makes the next search
 * collect again. Copying turns the selection into text, which the context menu does before its
 * event loop runs.
 */
#include "traceview.h"

#include "spanitemdelegate.h"
#include "tracemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

TraceView::TraceView(QObject *project, int busType, QWidget *parent)
    : ShallowTreeView(parent)
{
    m_model = new TraceModel(project, busType, this);
    setModel(m_model);
    setItemDelegate(new SpanItemDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TraceView::slotCustomContextMenu);
    connect(this, &ShallowTreeView::expanded, m_model, &TraceModel::handle_expanded);
    connect(this, &ShallowTreeView::collapsed, m_model, &TraceModel::handle_collapsed);
}

TraceView::~TraceView()
{
    // The view's own teardown must not touch a deleted model.
    setModel(nullptr);
    // Deleting the model here also takes it off this widget's child list, so QObject's cleanup
    // does not delete it a second time.
    delete m_model;
}

void TraceView::appendFrame(const FrameDataWrapper &fdWrapper)
{
    m_model->addFrame(fdWrapper, m_updating);
}

void TraceView::setUpdating(bool on)
{
    // Frames held for the view go the way of the state before: shown and
    // logged when it was live.
    m_model->settle();
    m_updating = on;
    // Pausing fixes the number of top-level rows a search covers. If the count equals the last
    // limit, the collected hits stay in use; resuming leaves the limit as it is.
    if (!on && m_model->rowCount() != m_searchRowLimit) {
        m_searchStale = true;
        m_searchRowLimit = m_model->rowCount();
    }
}

void TraceView::clearFrames()
{
    m_model->clearFrames();
    // A negative limit lets the search cover all rows until the next pause sets one.
    m_searchRowLimit = -1;
    m_searchStale = true;
    m_model->resetCountCells();
}

void TraceView::toggleDisplayMode()
{
    m_model->setDisplayMode(!m_model->byIdMode());
    // Neither the old row limit nor the old hits carry over to the other display mode.
    m_searchRowLimit = -1;
    m_searchStale = true;
}

void TraceView::search(const QString &text, bool forward)
{
    if (text.isEmpty())
        return;
    // With the same text and an unchanged layout the collected hits are reused, and the call only
    // moves to the next one.
    if (text != m_lastSearchText || m_searchStale
        || m_searchGeneration != m_model->layoutGeneration()) {
        const QModelIndexList found =
            matchIndexes(m_model, m_model->index(0, 0), Qt::DisplayRole, text, -1,
                         Qt::MatchContains | Qt::MatchRecursive, m_searchRowLimit);
        m_searchResults.clear();
        m_searchResults.reserve(found.size());
        for (const QModelIndex &index : found) {
            SearchHit hit;
            hit.column = index.column();
            // Walking up from the hit and prepending puts the top-level row first: a hit in the
            // second child of row 7 is kept as 7, 1.
            for (QModelIndex i = index; i.isValid(); i = i.parent())
                hit.rows.prepend(i.row());
            m_searchResults.append(hit);
        }
        m_searchGeneration = m_model->layoutGeneration();
        // Taken together with the row numbers, so that hitIndex can tell how many rows were
        // dropped since.
        m_searchDroppedBase = m_model->shownRowsDropped();
        // One before the first hit, so that a step forward lands on hit 0.
        m_searchPosition = -1;
        m_searchStale = false;
        m_lastSearchText = text;
    }
    // Hits in rows that the row limit dropped since are skipped.
    const int step = forward ? 1 : -1;
    // The position moves only when a usable hit is found. At the last of five hits (position 4) a
    // step forward changes nothing, and a step back then goes to 3.
    for (int next = m_searchPosition + step; next >= 0 && next < m_searchResults.size();
         next += step) {
        const QModelIndex index = hitIndex(m_searchResults.at(next));
        if (index.isValid()) {
            setCurrentIndex(index);
            m_searchPosition = next;
            return;
        }
    }
}

QModelIndex TraceView::hitIndex(const SearchHit &hit) const
{
    // Rows are dropped from the front, so only the top-level number shifts. If the count was 30 at
    // the search and is 80 now, a hit in row 120 is found in row 70, while one in row 40 comes to
    // -10 and is given up.
    const quint64 dropped = m_model->shownRowsDropped() - m_searchDroppedBase;
    QModelIndex index;
    for (int i = 0; i < hit.rows.size(); ++i) {
        qint64 row = hit.rows.at(i);
        if (i == 0)
            row -= qint64(dropped);
        // Child rows hang on column 0 of their parent, so the hit's own column applies only at the
        // last level.
        const int column = i + 1 == hit.rows.size() ? hit.column : 0;
        if (row < 0 || row >= m_model->rowCount(index))
            return QModelIndex();
        index = m_model->index(int(row), column, index);
        if (!index.isValid())
            return QModelIndex();
    }
    return index;
}

namespace {

// Match types in the low four bits of Qt::MatchFlags (4 is the regular
// expression type that newer Qt spells differently).
enum MatchType : uint {
    MatchEqual = 0,
    MatchStartsWith = 2,
    MatchEndsWith = 3,
    MatchRegularExpression = 4,
    MatchWildcard = 5,
    MatchFixedString = 8,
};

bool cellMatches(const QVariant &cell, const QVariant &value, uint matchType,
                 Qt::CaseSensitivity cs)
{
    // Compares the values themselves, not their texts, so the case setting has no effect here.
    if (matchType == MatchEqual)
        return cell == value;
    const QString text = cell.toString();
    const QString wanted = value.toString();
    switch (matchType) {
    case MatchStartsWith:
        return text.startsWith(wanted, cs);
    case MatchEndsWith:
        return text.endsWith(wanted, cs);
    case MatchRegularExpression:
    case MatchWildcard: {
        // Both forms are anchored and must match the whole text: the expression "ab" does not
        // match a cell "xaby".
        const QString pattern = matchType == MatchWildcard
                                    ? QRegularExpression::wildcardToRegularExpression(wanted)
                                    : QRegularExpression::anchoredPattern(wanted);
        const QRegularExpression re(pattern, cs == Qt::CaseSensitive
                                                 ? QRegularExpression::NoPatternOption
                                                 : QRegularExpression::CaseInsensitiveOption);
        return re.match(text).hasMatch();
    }
    case MatchFixedString:
        return text.compare(wanted, cs) == 0;
    // Takes in Qt::MatchContains, the type search() asks for, and types not named above.
    default:
        return text.contains(wanted, cs);
    }
}

} // namespace

QModelIndexList TraceView::matchIndexes(QAbstractItemModel *model, const QModelIndex &start,
                                        int role, const QVariant &value, int hits,
                                        Qt::MatchFlags flags, int endRow)
{
    QModelIndexList result;
    if (!model || !start.isValid())
        return result;
    // Case sensitivity and recursion are flags above these four bits and are read separately.
    const uint matchType = uint(flags) & 0x0F;
    const Qt::CaseSensitivity cs =
        flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool recurse = flags.testFlag(Qt::MatchRecursive);
    const QModelIndex parent = start.parent();
    const int rowCount = model->rowCount(parent);
    const int columnCount = model->columnCount(parent);
    const int end = endRow < 0 || endRow > rowCount ? rowCount : endRow;
    for (int row = start.row(); row < end && (hits < 0 || result.size() < hits); ++row) {
        // Every row begins at the start cell's column, so columns to its left are not searched at
        // this level; the recursion begins at column 0.
        for (int column = start.column(); column < columnCount; ++column) {
            const QModelIndex cell = model->index(row, column, parent);
            if (cellMatches(model->data(cell, role), value, matchType, cs)) {
                result.append(cell);
                if (hits >= 0 && result.size() >= hits)
                    return result;
            }
        }
        if (recurse) {
            const QModelIndex first = model->index(row, 0, parent);
            if (model->rowCount(first) > 0) {
                // The child rows get what is left of the allowance: with 10 hits wanted and 7
                // found, 3. It cannot be 0 here, since a full result has already returned.
                const int left = hits < 0 ? -1 : hits - result.size();
                // The end row counts rows of the top level only, so child rows are searched
                // without one.
                result += matchIndexes(model, model->index(0, 0, first), role, value, left, flags, -1);
            }
        }
    }
    return result;
}

void TraceView::copy()
{
    if (const std::optional<QString> text = selectedText())
        QApplication::clipboard()->setText(*text, QClipboard::Clipboard);
}

std::optional<QString> TraceView::selectedText() const
{
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedIndexes()
                                                     : QModelIndexList();
    if (indexes.isEmpty())
        return std::nullopt;
    QString text;
    for (int i = 0; i < indexes.size(); ++i) {
        const QModelIndex &index = indexes.at(i);
        // A child row's line starts with an extra tab, which sets it off from its frame row. Cells
        // A and B of a frame row followed by C of its child give A, tab, B, newline, tab, C.
        if (index.column() == 0 && index.parent().isValid())
            text += QLatin1Char('\t');
        text += index.data(Qt::DisplayRole).toString();
        if (i + 1 < indexes.size()) {
            const QModelIndex &next = indexes.at(i + 1);
            // Cells are taken in the order the selection lists them, and a line ends where the
            // next cell belongs to another row. Row numbers repeat under different parents, so the
            // parent is compared too.
            const bool sameRow = next.parent() == index.parent() && next.row() == index.row();
            text += sameRow ? QLatin1Char('\t') : QLatin1Char('\n');
        }
    }
    return text;
}

void TraceView::keyPressEvent(QKeyEvent *event)
{
    // The trace has no keyboard navigation: only Ctrl+C does something.
    if (event->key() == Qt::Key_C && event->modifiers().testFlag(Qt::ControlModifier))
        copy();
    // An accepted key event is not passed on to the parent widget, so other keys end here as well.
    event->accept();
}

void TraceView::slotCustomContextMenu(const QPoint &point)
{
    if (!indexAt(point).isValid())
        return;
    // The menu's loop runs the tick, which may drop the selected rows at the
    // row limit or give a row a newer frame: what is copied is the selection
    // as it stood when clicked.
    const std::optional<QString> text = selectedText();
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy Text"));
    copyAction->setShortcut(QKeySequence::Copy);
    // Closing the menu without a choice returns null, which leaves the clipboard as it was.
    if (menu.exec(QCursor::pos()) == copyAction && text)
        QApplication::clipboard()->setText(*text, QClipboard::Clipboard);
}
