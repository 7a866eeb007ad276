/*
 * Exercises the trace view on its own: what it copies, how its search steps through cells and
 * child rows, how text is matched, and what pausing and clearing leave behind. Where a test needs
 * rows, it puts frames straight into the view's model and then reports their number with
 * onFramesArrived before it looks at the result. Results are read back through model indexes, the
 * view's current index or the clipboard. The last test covers the check box header on a plain
 * table, with no trace model involved.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <views/checkboxheaderview.h>
#include <views/tracemodel.h>
#include <views/traceview.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QtTest>

using TraceTest::frame;

class TraceViewTest : public QObject
{
    Q_OBJECT

private slots:
    void copyJoinsCellsByRow();
    void searchFindsCellsAndChildRows();
    void searchStopsAtPauseRowCount();
    void searchSurvivesDroppedRows();
    void matchTypes_data();
    void matchTypes();
    void keysDoNotNavigate();
    void pausedViewOnlyCounts();
    void checkBoxHeader();
};

void TraceViewTest::copyJoinsCellsByRow()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // The time 1000 shows as 1.000 in column 0, and the identifier 0x10 gives the name Msg_16, in
    // decimal.
    const FrameDataWrapper w = frame(BusCan1, 0x10, QByteArray("\x01", 1), 1000);
    TraceTest::addSignals(w, {"Speed"});
    model->addFrame(w, true);
    model->addFrame(frame(BusCan1, 0x20, QByteArray(), 2000), true);
    model->onFramesArrived(2);

    QApplication::clipboard()->setText(QStringLiteral("before"));
    // The marker text has to survive: copying an empty selection leaves the clipboard alone
    // instead of emptying it.
    view.copy(); // nothing selected
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    auto *selection = view.selectionModel();
    selection->select(model->index(0, 0), QItemSelectionModel::Select);
    selection->select(model->index(0, 1), QItemSelectionModel::Select);
    selection->select(model->index(1, 0), QItemSelectionModel::Select);
    view.copy();
    // Cells of one row are joined by a tab and rows by a newline. Row 1 adds only its selected
    // time, with no tab for the name that was not selected.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1.000\tMsg_16\n2.000"));

    view.expand(model->index(0, 0));
    selection->clearSelection();
    selection->select(model->index(1, 0, model->index(0, 0)), QItemSelectionModel::Select);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // One cell is selected, yet the text starts with a tab, so a pasted signal name lands one
    // column to the right of the frame times.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\tSpeed"));
}

void TraceViewTest::searchFindsCellsAndChildRows()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // Seventeen bytes are one more than a hex line holds, which gives the raw-data row a second
    // line at offset 0x0010 for the last search below.
    const FrameDataWrapper first = frame(BusCan1, 0x12, TraceTest::bytes(17));
    TraceTest::addSignals(first, {"sig_0x1"});
    model->addFrame(first, true);
    model->addFrame(frame(BusCan1, 0x200, QByteArray()), true);
    model->addFrame(frame(BusCan1, 0x13, QByteArray()), true);
    model->onFramesArrived(3);
    view.expand(model->index(0, 0));

    // Row 0: its ID cell, then its signal row; then the ID of row 2.
    view.search(QStringLiteral("0X1"), true);
    QCOMPARE(view.currentIndex(), model->index(0, 3));
    view.search(QStringLiteral("0X1"), true);
    const QModelIndex signalRow = model->index(1, 0, model->index(0, 0));
    QCOMPARE(view.currentIndex(), signalRow);
    view.search(QStringLiteral("0X1"), true);
    QCOMPARE(view.currentIndex(), model->index(2, 3));
    view.search(QStringLiteral("0X1"), true); // past the last hit: nothing
    QCOMPARE(view.currentIndex(), model->index(2, 3));
    // Backwards from row 2 the next hit is the signal row under row 0, so the search steps through
    // child rows in both directions.
    view.search(QStringLiteral("0X1"), false);
    QCOMPARE(view.currentIndex(), signalRow);
    // An empty text is no search: the current index stays where it was.
    view.search(QString(), true);
    QCOMPARE(view.currentIndex(), signalRow);
    // Hex lines of the raw-data row are searched as well.
    view.search(QStringLiteral("0x0010: 10"), true);
    QCOMPARE(view.currentIndex(), model->index(1, 0, model->index(0, 0, model->index(0, 0))));
}

// Pausing with five rows bounds the search to those five, and resuming does not lift the bound:
// the sixth row, 0x777, is not found. Clearing the frames does lift it, so the same identifier is
// then found in row 0.
void TraceViewTest::searchStopsAtPauseRowCount()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    for (int i = 0; i < 5; ++i)
        model->addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    model->onFramesArrived(5);
    view.setUpdating(false);
    view.setUpdating(true);
    model->addFrame(frame(BusCan1, 0x777, QByteArray()), true);
    model->onFramesArrived(1);
    view.search(QStringLiteral("0x0777"), true);
    QVERIFY(!view.currentIndex().isValid());

    view.clearFrames();
    model->addFrame(frame(BusCan1, 0x777, QByteArray()), true);
    model->onFramesArrived(1);
    view.search(QStringLiteral("0x0777"), true);
    QCOMPARE(view.currentIndex(), model->index(0, 3));
}

void TraceViewTest::searchSurvivesDroppedRows()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // The limit comes as text from a callback, which lets the test set it without a project.
    model->setRowLimitSource([] { return QStringLiteral("4"); });
    for (int i = 0; i < 4; ++i)
        model->addFrame(frame(BusCan1, 0x100 + i, QByteArray()), true);
    model->onFramesArrived(4);
    view.search(QStringLiteral("0x010"), true);
    // The text 0x010 matches 0x0100 to 0x0103 but not the later 0x0200 and 0x0201, so the hits
    // left after the drop are exactly the two surviving old rows.
    QCOMPARE(view.currentIndex(), model->index(0, 3));

    // Two new frames push the two oldest rows (and their hits) out.
    model->addFrame(frame(BusCan1, 0x200, QByteArray()), true);
    model->addFrame(frame(BusCan1, 0x201, QByteArray()), true);
    model->onFramesArrived(2);
    view.search(QStringLiteral("0x010"), true);
    // The row that was current is gone. The search goes on with the oldest hit left, 0x102, which
    // has moved from row 2 to row 0.
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("0x0102"));
    QCOMPARE(view.currentIndex().row(), 0);
    view.search(QStringLiteral("0x010"), true);
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("0x0103"));
}

void TraceViewTest::matchTypes_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("hits");
    // Cells: "Alpha", "beta", "alphabet"
    QTest::newRow("contains, any case") << int(Qt::MatchContains) << "ALPHA" << 2;
    QTest::newRow("contains, case") << int(Qt::MatchContains | Qt::MatchCaseSensitive) << "alpha" << 1;
    QTest::newRow("starts") << int(Qt::MatchStartsWith) << "al" << 2;
    QTest::newRow("ends") << int(Qt::MatchEndsWith) << "ET" << 1;
    QTest::newRow("fixed") << int(Qt::MatchFixedString) << "BETA" << 1;
    QTest::newRow("equal") << int(Qt::MatchExactly) << "beta" << 1;
    // The expression has to cover the whole cell: "Alpha" fits in any case, while "alphabet" only
    // contains a fitting part and does not count.
    QTest::newRow("regexp whole text") << 4 << "a.*a" << 1;
    QTest::newRow("wildcard") << int(Qt::MatchWildcard) << "*a" << 2;
}

void TraceViewTest::matchTypes()
{
    QFETCH(int, flags);
    QFETCH(QString, value);
    QFETCH(int, hits);
    QStandardItemModel model;
    for (const char *text : {"Alpha", "beta", "alphabet"})
        model.appendRow(new QStandardItem(QString::fromLatin1(text)));
    const QModelIndexList found = TraceView::matchIndexes(
        &model, model.index(0, 0), Qt::DisplayRole, value, -1, Qt::MatchFlags(flags), -1);
    QCOMPARE(found.size(), hits);
    // The fifth argument caps the number of hits and -1 leaves it open, so a cap of 1 gives one
    // hit wherever there was at least one.
    QCOMPARE(TraceView::matchIndexes(&model, model.index(0, 0), Qt::DisplayRole, value, 1,
                                     Qt::MatchFlags(flags), -1)
                 .size(),
             qMin(hits, 1));
    // All three cells contain an "a", yet one comes back: the last argument bounds the search too,
    // and -1 leaves it open.
    QCOMPARE(TraceView::matchIndexes(&model, model.index(0, 0), Qt::DisplayRole,
                                     QStringLiteral("a"), -1, Qt::MatchContains, 1)
                 .size(),
             1);
}

void TraceViewTest::keysDoNotNavigate()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->addFrame(frame(BusCan1, 0x1, QByteArray()), true);
    model->addFrame(frame(BusCan1, 0x2, QByteArray()), true);
    model->onFramesArrived(2);
    view.setCurrentIndex(model->index(0, 0));
    // In a standard item view either key would move the current index from row 0 to row 1.
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.currentIndex(), model->index(0, 0));
}

void TraceViewTest::pausedViewOnlyCounts()
{
    TraceView view(nullptr, BusCan1);
    view.setUpdating(false);
    view.appendFrame(frame(BusCan1, 0x1, QByteArray()));
    view.traceModel()->onFramesArrived(1);
    // A frame that arrives while paused makes no row but is still counted under its identifier,
    // and clearing forgets that count as well.
    QCOMPARE(view.traceModel()->rowCount(), 0);
    QCOMPARE(view.traceModel()->frameInfos().value(0x1).count, 1);
    view.clearFrames();
    QVERIFY(view.traceModel()->frameInfos().isEmpty());
}

void TraceViewTest::checkBoxHeader()
{
    QTableWidget table(2, 3);
    auto *header = new CCheckBoxHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setColumnWidth(0, 30);
    table.setColumnWidth(1, 50);
    table.resize(300, 200);
    table.show();
    // The clicks below are aimed by section positions and header height, so the table has to be
    // laid out and on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QSignalSpy toggled(header, &CCheckBoxHeaderView::checkStausChange);

    const QPoint inCheckColumn(header->sectionPosition(0) + 5, header->height() / 2);
    const QPoint inIdColumn(header->sectionPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inCheckColumn);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inIdColumn);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inCheckColumn);
    // Three clicks give two signals: the one in the second column does not toggle the box. The two
    // in the first column switch it on and off again.
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    QCOMPARE(toggled.at(1).at(0).toBool(), false);
    QVERIFY(!header->isChecked());

    // Checking rows does not touch the header's box.
    table.setItem(0, 0, new QTableWidgetItem);
    table.item(0, 0)->setCheckState(Qt::Checked);
    QVERIFY(!header->isChecked());

    // The box is 21 pixels square, 3 from the section's left edge and 1 from its top. It moves
    // with the section: x 100 gives 103.
    QCOMPARE(CCheckBoxHeaderView::checkBoxRect(QRect(0, 0, 30, 23)), QRect(3, 1, 21, 21));
    QCOMPARE(CCheckBoxHeaderView::checkBoxRect(QRect(100, 0, 30, 23)), QRect(103, 1, 21, 21));
}

CORVANE_TEST_CLASS(TraceViewTest);
#include "tst_traceview.moc"
