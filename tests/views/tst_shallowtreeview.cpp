/*
 * Checks how ShallowTreeView maps rows on screen to model indexes and back, by comparing it with a
 * plain recursive walk of the same model after each change of rows, expansion or order. The
 * mapping is then tested through TraceView and its TraceModel, where a row limit drops rows off
 * the front, and through mouse, keys and scrolling on shown widgets. In the trace tests frames go
 * to the view first, and onFramesArrived then tells the model how many came, before any row is
 * checked. Each test builds its own view and model.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <views/shallowtreeview.h>
#include <views/tracemodel.h>
#include <views/traceview.h>

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using TraceTest::frame;

namespace {

// Top-level rows as a trace has them: each with a data row that has lines
// of its own, and a signal row.
QList<QStandardItem *> traceLikeRow(int n)
{
    auto *top = new QStandardItem(QStringLiteral("row %1").arg(n));
    // The data row must stay child 0 and the signal row child 1, since the tests address them by
    // these numbers. A top row takes one visual row when closed, three when open and five when its
    // data row is open as well.
    auto *data = new QStandardItem(QStringLiteral("data %1").arg(n));
    data->appendRow(new QStandardItem(QStringLiteral("line %1.0").arg(n)));
    data->appendRow(new QStandardItem(QStringLiteral("line %1.1").arg(n)));
    top->appendRow(data);
    top->appendRow(new QStandardItem(QStringLiteral("signal %1").arg(n)));
    // The model takes ownership of these items once the list is passed to appendRow or insertRow.
    // The second item fills column 1, which the mouse test clicks.
    return {top, new QStandardItem(QStringLiteral("cell %1").arg(n))};
}

// What a tree view shows: every row, and the children of expanded rows
// after their parent.
void shownRows(const QAbstractItemModel &model, const QModelIndex &parent,
               const QList<QPersistentModelIndex> &open, QModelIndexList &out)
{
    // Parents come before their children, so an index's position in the list is its visual row.
    // With two top rows and the first one open the list is row 0, its data row, its signal row,
    // row 1, which are visual rows 0 to 3.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex row = model.index(r, 0, parent);
        out << row;
        // The walk stops at a closed row, so a row marked open inside a closed parent adds
        // nothing.
        if (open.contains(QPersistentModelIndex(row)))
            shownRows(model, row, open, out);
    }
}

} // namespace

class ShallowTreeViewTest : public QObject
{
    Q_OBJECT

private slots:
    void mappingFollowsChanges_data();
    void mappingFollowsChanges();
    void traceModelStaysConsistent();
    void selectionAndCurrentSurviveFrontRemovals();
    void mouseExpandsAndSelects();
    void keysMoveAndExpand();
    void scrollsToRowsAndBottom();
    void shownViewIsDestroyed();
};

void ShallowTreeViewTest::mappingFollowsChanges_data()
{
    // Steps: "append n", "drop n" (rows off the front), "expand r",
    // "collapse r", "expandChild r" (the data row of top row r),
    // "childAdded r" (a row appended under top row r), "remove r n" and
    // "insert r n" (rows in the middle), "sort" (a layout change).
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("appendsWithNothingOpen") << QStringList{"append 5", "append 3"};
    QTest::newRow("appendsAfterOpenRows")
        << QStringList{"append 6", "expand 1", "expand 4", "append 3", "expandChild 4"};
    // Open rows 5 and 8 become 2 and 5 after the first drop, stay there during the append, and end
    // at 0 and 3 after the second drop.
    QTest::newRow("frontDropsBeforeOpenRows")
        << QStringList{"append 10", "expand 5", "expand 8", "drop 3", "append 3", "drop 2"};
    // The first drop takes open rows 0 and 2, with the open data row inside 2, and moves row 7 to
    // 4. The next drop takes that one as well, and the last removes the four rows left.
    QTest::newRow("frontDropsThroughOpenRows")
        << QStringList{"append 10", "expand 0", "expand 2", "expandChild 2", "expand 7",
                       "drop 3", "append 2", "drop 5", "drop 4"};
    // Row 1 is collapsed while its data row is open, then expanded again: the data row must come
    // back closed.
    QTest::newRow("expandAndCollapse")
        << QStringList{"append 6", "expand 3", "expand 1", "expandChild 1", "collapse 3",
                       "expand 5", "collapse 1", "expand 1"};
    // A child added to open row 2 adds a visual row, while one added to closed row 3 must not
    // change the count.
    QTest::newRow("childRowsOfOpenRowChange")
        << QStringList{"append 5", "expand 2", "childAdded 2", "childAdded 3", "expandChild 2",
                       "childAdded 2"};
    // Removing rows 4 and 5 takes open row 5 and moves 8 to 6. Inserting three at 1 moves the open
    // rows to 5 and 9, and the last step removes the one at 5, leaving the other at 8.
    QTest::newRow("middleRemovalsAndInserts")
        << QStringList{"append 10", "expand 2", "expand 5", "expand 8", "remove 4 2",
                       "insert 1 3", "remove 5 1"};
    // Descending order turns the eight rows around, so open row 1 goes to position 6 and open row
    // 6 to position 1. The sort also reaches the children and puts each signal row above its data
    // row.
    QTest::newRow("layoutChange") << QStringList{"append 8", "expand 1", "expand 6",
                                                 "expandChild 6", "sort"};
    QTest::newRow("everythingDropped")
        << QStringList{"append 4", "expand 0", "expand 3", "drop 4", "append 2", "expand 1"};
}

void ShallowTreeViewTest::mappingFollowsChanges()
{
    QFETCH(QStringList, steps);
    QStandardItemModel model;
    model.setColumnCount(2);
    ShallowTreeView view;
    view.setModel(&model);
    // The test's own record of what is expanded, kept apart from the view's. Persistent indexes
    // follow their rows through inserts, removals and sorting, so the expected rows need no
    // arithmetic.
    QList<QPersistentModelIndex> open;
    // Runs on across steps, so each row has a text of its own.
    int made = 0;
    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &what = words.at(0);
        // Steps with fewer numbers leave a or b at 0.
        const int a = words.value(1).toInt();
        const int b = words.value(2).toInt();
        if (what == "append") {
            for (int i = 0; i < a; ++i)
                model.appendRow(traceLikeRow(made++));
        } else if (what == "drop") {
            model.removeRows(0, a);
        } else if (what == "expand" || what == "collapse") {
            const QModelIndex row = model.index(a, 0);
            view.setExpanded(row, what == "expand");
            if (what == "expand") {
                open << row;
            } else {
                // A collapsed row forgets what was open inside it.
                open.removeAll(QPersistentModelIndex(row));
                // Looking one level down is enough, as the steps open nothing deeper than a data
                // row.
                open.erase(std::remove_if(open.begin(), open.end(),
                                          [&](const QPersistentModelIndex &i) {
                                              return i.parent() == row;
                                          }),
                           open.end());
            }
        } else if (what == "expandChild") {
            // The steps use this only on a top row that is already open, so the child's lines
            // appear at once.
            const QModelIndex child = model.index(0, 0, model.index(a, 0));
            view.expand(child);
            open << child;
        } else if (what == "childAdded") {
            model.item(a)->appendRow(new QStandardItem(QStringLiteral("late")));
        } else if (what == "remove") {
            model.removeRows(a, b);
        } else if (what == "insert") {
            for (int i = 0; i < b; ++i)
                model.insertRow(a, traceLikeRow(made++));
        } else if (what == "sort") {
            model.sort(0, Qt::DescendingOrder);
        }
        // A removed row leaves an invalid persistent index behind, which no longer stands for any
        // row.
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [](const QPersistentModelIndex &i) { return !i.isValid(); }),
                   open.end());

        QModelIndexList expected;
        shownRows(model, QModelIndex(), open, expected);
        QCOMPARE(view.visualRowCount(), qint64(expected.size()));
        for (int v = 0; v < expected.size(); ++v) {
            // Both directions are compared for each row, since one could go stale while the other
            // is still right.
            QCOMPARE(view.indexAtVisualRow(v), expected.at(v));
            QCOMPARE(view.visualRowOf(expected.at(v)), qint64(v));
        }
        // One row before the first and one past the last must give an invalid index, also when the
        // model is empty and both checks surround nothing.
        QVERIFY(!view.indexAtVisualRow(-1).isValid());
        QVERIFY(!view.indexAtVisualRow(expected.size()).isValid());
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex row = model.index(r, 0);
            QCOMPARE(view.isExpanded(row), open.contains(QPersistentModelIndex(row)));
            // Rows inside a closed row are not on screen.
            if (!view.isExpanded(row))
                QCOMPARE(view.visualRowOf(model.index(1, 0, row)), qint64(-1));
        }
    }
}

// The trace model under a view through what a trace goes through: the
// model tester checks every notice, the view's mapping must agree with it.
void ShallowTreeViewTest::traceModelStaysConsistent()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // Attached before the first frame, so it watches the whole sequence of inserts, removals and
    // mode changes.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->setRowLimitSource([] { return QStringLiteral("6"); });
    // Ids and times both count up from first. All frames are handed over before the single
    // onFramesArrived call, so a batch that exceeds the limit has to add rows and drop others in
    // one go.
    auto addFrames = [&](int count, int first) {
        for (int i = 0; i < count; ++i) {
            FrameDataWrapper f = frame(BusCan1, quint32(first + i), TraceTest::bytes(20), first + i);
            TraceTest::addSignals(f, {QStringLiteral("A"), QStringLiteral("B")});
            view.appendFrame(f);
        }
        model->onFramesArrived(count);
    };
    // Only checks that both directions undo each other. It can't notice missing or surplus rows,
    // so the row counts are compared separately.
    auto agree = [&] {
        for (qint64 v = 0; v < view.visualRowCount(); ++v) {
            const QModelIndex row = view.indexAtVisualRow(v);
            if (!row.isValid() || view.visualRowOf(row) != v)
                return false;
        }
        return true;
    };
    addFrames(4, 0x100);
    view.expand(model->index(1, 0));
    view.expand(model->index(0, 0, model->index(1, 0))); // its raw data lines
    // Four top rows, three children of row 1 (raw data, A and B) and the two lines that its 20
    // bytes fill.
    QCOMPARE(view.visualRowCount(), qint64(4 + 3 + 2));
    QVERIFY(agree());
    addFrames(4, 0x200); // two rows drop off the front, the open one with them
    QCOMPARE(model->rowCount(), 6);
    // The only open row was among the two dropped, so none of its five inner rows may still be
    // counted.
    QCOMPARE(view.visualRowCount(), qint64(6));
    QVERIFY(agree());
    view.expand(model->index(5, 0));
    addFrames(3, 0x300); // the open row moves up, and stays open
    QVERIFY(view.isExpanded(model->index(2, 0)));
    // Three more frames push three rows out, so row 5 is now row 2, still with its three children.
    QCOMPARE(view.visualRowCount(), qint64(6 + 3));
    QVERIFY(agree());
    view.collapse(model->index(2, 0));
    QCOMPARE(view.visualRowCount(), qint64(6));
    view.toggleDisplayMode();
    // Ids 0x300 and 0x301 are already in the trace, so these frames repeat known ids in the other
    // display mode.
    addFrames(2, 0x300);
    view.expand(model->index(0, 0));
    QVERIFY(agree());
    view.toggleDisplayMode();
    QVERIFY(agree());
    view.clearFrames();
    // Clearing must empty the view's mapping along with the model, whatever was open before.
    QCOMPARE(view.visualRowCount(), qint64(0));
}

void ShallowTreeViewTest::selectionAndCurrentSurviveFrontRemovals()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->setRowLimitSource([] { return QStringLiteral("5"); });
    for (int i = 0; i < 5; ++i)
        view.appendFrame(frame(BusCan1, 0x100 + quint32(i), TraceTest::bytes(4), i));
    model->onFramesArrived(5);
    // Making a cell current also selects it, which counts in the number of selected cells below.
    view.setCurrentIndex(model->index(3, 3));
    view.selectionModel()->select(model->index(4, 3), QItemSelectionModel::Select);
    view.expand(model->index(4, 0));
    // Seven frames against a limit of five: rows 0 and 1 have to go.
    for (int i = 5; i < 7; ++i)
        view.appendFrame(frame(BusCan1, 0x100 + quint32(i), TraceTest::bytes(4), i));
    model->onFramesArrived(2);

    // Two rows went at the front: everything moved up by two rows.
    QCOMPARE(view.currentIndex(), model->index(1, 3));
    // The text shows that the current index still means the frame that was in row 3, and not just
    // some frame at the right position.
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("0x0103"));
    QCOMPARE(view.visualRowOf(view.currentIndex()), qint64(1));
    QVERIFY(view.selectionModel()->isSelected(model->index(2, 3)));
    // The current cell and the one selected by hand, with nothing gained or lost by the removal.
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 2);
    QVERIFY(view.isExpanded(model->index(2, 0)));
    // Visual rows 0 to 2 are the first three top rows. Row 2 is open, so its data row follows as
    // visual row 3.
    QCOMPARE(view.indexAtVisualRow(3), model->index(0, 0, model->index(2, 0)));
}

void ShallowTreeViewTest::mouseExpandsAndSelects()
{
    QStandardItemModel model;
    model.setColumnCount(2);
    for (int i = 0; i < 5; ++i)
        model.appendRow(traceLikeRow(i));
    ShallowTreeView view;
    view.setModel(&model);
    // The Shift click further down needs a mode that selects ranges.
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.resize(400, 300);
    view.show();
    // Cell rectangles and clicks depend on the final layout, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy expanded(&view, &ShallowTreeView::expanded);
    QSignalSpy collapsed(&view, &ShallowTreeView::collapsed);

    // The branch indicator sits in the indentation left of the cell.
    const QRect row0 = view.visualRect(model.index(0, 0));
    // Half an indentation to the left of the cell is the middle of the indicator.
    const QPoint branch(row0.left() - view.indentation() / 2, row0.center().y());
    // The current cell is put in another row, so a click on the indicator that moved it would be
    // noticed.
    view.setCurrentIndex(model.index(2, 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, branch);
    QVERIFY(view.isExpanded(model.index(0, 0)));
    QCOMPARE(expanded.size(), 1);
    QCOMPARE(view.currentIndex(), model.index(2, 1)); // the indicator selects nothing
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, branch);
    QVERIFY(!view.isExpanded(model.index(0, 0)));
    QCOMPARE(collapsed.size(), 1);

    // The double-click lands in column 1, yet the row opens: expansion belongs to the row and is
    // asked for through column 0.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.visualRect(model.index(1, 1)).center());
    QVERIFY(view.isExpanded(model.index(1, 0)));

    // Every cell on screen maps back to itself.
    for (qint64 v = 0; v < view.visualRowCount(); ++v) {
        const QModelIndex row = view.indexAtVisualRow(v);
        QCOMPARE(view.indexAt(view.visualRect(row).center()), row);
    }

    // A range from row 0 to the first child of the open row 1, column 0:
    // rows 0 and 1 and the data row.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 0)).center());
    const QModelIndex dataRow = model.index(0, 0, model.index(1, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view.visualRect(dataRow).center());
    QModelIndexList selected = view.selectionModel()->selectedIndexes();
    // The selection model promises no order for its indexes. All of them should be in column 0, so
    // the visual row alone sorts them from top to bottom.
    std::sort(selected.begin(), selected.end(), [&](const QModelIndex &x, const QModelIndex &y) {
        return view.visualRowOf(x) < view.visualRowOf(y);
    });
    QCOMPARE(selected, QModelIndexList({model.index(0, 0), model.index(1, 0), dataRow}));
    QCOMPARE(view.currentIndex(), dataRow);

    // Seven rows are showing, the five top rows and two children of row 1, and they end well above
    // the bottom of the view.
    QVERIFY(!view.indexAt(QPoint(5, view.viewport()->height() - 2)).isValid()); // below the rows
}

void ShallowTreeViewTest::keysMoveAndExpand()
{
    QStandardItemModel model;
    model.setColumnCount(2);
    // More rows than a view 200 pixels high can show, so the paging and End keys have to scroll.
    for (int i = 0; i < 40; ++i)
        model.appendRow(traceLikeRow(i));
    ShallowTreeView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(0, 0));

    QTest::keyClick(&view, Qt::Key_Right); // opens
    QVERIFY(view.isExpanded(model.index(0, 0)));
    QCOMPARE(view.currentIndex(), model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_Right); // into the open row
    QCOMPARE(view.currentIndex(), model.index(0, 0, model.index(0, 0)));
    QTest::keyClick(&view, Qt::Key_Left); // to its parent
    QCOMPARE(view.currentIndex(), model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_Left); // closes
    QVERIFY(!view.isExpanded(model.index(0, 0)));
    // Plus opens the row as Right does. The next three Down steps then visit the data row, the
    // signal row and row 1.
    QTest::keyClick(&view, Qt::Key_Plus);
    QVERIFY(view.isExpanded(model.index(0, 0)));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down); // past the two child rows
    QCOMPARE(view.currentIndex(), model.index(1, 0));
    QTest::keyClick(&view, Qt::Key_Up);
    // Going up from row 1 leads to the last child of open row 0, not to row 0 itself.
    QCOMPARE(view.currentIndex(), model.index(1, 0, model.index(0, 0)));
    QTest::keyClick(&view, Qt::Key_Home);
    // With row 0 closed again no row is open, so visual rows equal model rows and the paging
    // results below can be given as plain row numbers.
    QTest::keyClick(&view, Qt::Key_Minus);
    QVERIFY(!view.isExpanded(model.index(0, 0)));

    // The division drops a partly visible row at the bottom, so a page is the number of whole rows
    // that fit.
    const int page = view.viewport()->height() / view.rowHeight();
    QTest::keyClick(&view, Qt::Key_PageDown);
    QCOMPARE(view.currentIndex(), model.index(page, 0));
    QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.currentIndex(), model.index(39, 0));
    QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
    QTest::keyClick(&view, Qt::Key_PageUp);
    // PageUp moves by the same distance as PageDown, counted from the last row, 39.
    QCOMPARE(view.currentIndex(), model.index(39 - page, 0));
}

void ShallowTreeViewTest::scrollsToRowsAndBottom()
{
    QStandardItemModel model;
    model.setColumnCount(2);
    for (int i = 0; i < 200; ++i)
        model.appendRow(traceLikeRow(i));
    ShallowTreeView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Read only after the window is exposed, when the viewport has its final size.
    const QRect area = view.viewport()->rect();

    view.scrollToBottom();
    QVERIFY(area.contains(view.visualRect(model.index(199, 0))));
    // Shows that the view really moved and that 200 rows don't all fit.
    QVERIFY(!area.intersects(view.visualRect(model.index(0, 0))));
    for (int i = 200; i < 210; ++i)
        model.appendRow(traceLikeRow(i));
    // The range of the scroll bar must have grown by the ten new rows, or this would stop at the
    // old end.
    view.scrollToBottom();
    QVERIFY(area.contains(view.visualRect(model.index(209, 0))));

    // A row inside a closed row: its parents open and it comes into sight.
    const QModelIndex line = model.index(1, 0, model.index(0, 0, model.index(50, 0)));
    view.scrollTo(line);
    QVERIFY(view.isExpanded(model.index(50, 0)));
    QVERIFY(view.isExpanded(model.index(0, 0, model.index(50, 0))));
    QVERIFY(area.contains(view.visualRect(line)));
    view.scrollTo(model.index(120, 0), QAbstractItemView::PositionAtTop);
    // Row 50 now shows four extra rows, two children and two lines, so row 120 is visual row 124.
    // A view that scrolled by the model row would have row 116 at the top.
    QCOMPARE(view.indexAt(QPoint(30, 1)), model.index(120, 0));
}

void ShallowTreeViewTest::shownViewIsDestroyed()
{
    // The widget's teardown hides the header after the view part is gone.
    auto *view = new TraceView(nullptr, BusCan1);
    view->appendFrame(frame(BusCan1, 0x1, TraceTest::bytes(8)));
    view->traceModel()->onFramesArrived(1);
    view->show();
    // The view has to be on screen before the delete, or its teardown would have no visible header
    // to hide.
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // Nothing is compared afterwards: the test passes when the destructor runs through without a
    // crash.
    delete view;
}

CORVANE_TEST_CLASS(ShallowTreeViewTest);
#include "tst_shallowtreeview.moc"
