/*
 * Gives HierarchicalHeaderView small trees of header cells and checks which tree it picks up, how
 * large it makes its sections and what it paints. A HeaderedTableModel offers the tree as data of
 * its root index, and the tests that use one set it before they call setModel(). The leaves of a
 * tree, from left to right, stand for sections 0, 1, 2 and so on, and a section beyond the last
 * leaf is a plain one. The trees belong to the tests, not to the header, and so must live as long
 * as they are to be shown.
 */
#include "testregistry.h"

#include <views/hierarchicalheaderview.h>

#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// A table model that hands out header models the way the header view
// expects them: as data of the root index.
class HeaderedTableModel : public QStandardItemModel
{
public:
    HeaderedTableModel(int rows, int columns)
        : QStandardItemModel(rows, columns)
    {
    }

    // Both values start out invalid, so a table that sets neither offers no header model.
    QVariant horizontalHeaderValue;
    QVariant verticalHeaderValue;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Qt::UserRole carries the horizontal tree and the role after it the vertical one. The
        // test for an invalid index keeps these answers away from real cells, which still get
        // their own data for the same roles.
        if (!index.isValid() && role == Qt::UserRole)
            return horizontalHeaderValue;
        if (!index.isValid() && role == Qt::UserRole + 1)
            return verticalHeaderValue;
        return QStandardItemModel::data(index, role);
    }
};

// Gives the tests the sizes that the view computes for its sections.
class ProbeHeaderView : public HierarchicalHeaderView
{
public:
    using HierarchicalHeaderView::HierarchicalHeaderView;
    // sectionSizeFromContents() is protected in QHeaderView, so a subclass has to pass it on.
    QSize contentsSize(int section) const { return sectionSizeFromContents(section); }
    QSize plainContentsSize(int section) const
    {
        // Naming the base class goes around the override and gives the size the section would have
        // without a header tree.
        return QHeaderView::sectionSizeFromContents(section);
    }
};

QStandardItem *cell(const QString &text, const QList<QStandardItem *> &children = {})
{
    auto *item = new QStandardItem(text);
    // Children are appended as columns, so they lie side by side in row 0 and a deeper level is a
    // child of a child. The item takes ownership of them; the caller owns the item until it goes
    // into a model.
    for (QStandardItem *child : children)
        item->appendColumn({child});
    return item;
}

// Top-level cells in row 0 of the root, one column each.
QStandardItemModel *headerModelOf(const QList<QStandardItem *> &topLevel)
{
    // The model has no parent, so the caller owns it, and deleting it deletes the cells too.
    auto *model = new QStandardItemModel;
    for (QStandardItem *item : topLevel)
        model->appendColumn({item});
    return model;
}

// A (A1, A2) and B. A's label is long, and B carries A1's label, so that a
// section widened by its spanning cell would stand out.
QStandardItemModel *twoLevelModel()
{
    // The leaves give section 0 to A1, section 1 to A2 and section 2 to B.
    return headerModelOf({cell(QStringLiteral("A rather long spanning label"),
                               {cell(QStringLiteral("A1")), cell(QStringLiteral("A2"))}),
                          cell(QStringLiteral("A1"))});
}

bool isReddish(const QColor &c)
{
    // Measured against the stronger of the other two channels, so grey and white score 0 however
    // bright they are. A shaded red such as 220, 40, 30 scores 180 and still passes.
    return c.red() - qMax(c.green(), c.blue()) > 60;
}

bool isBluish(const QColor &c)
{
    return c.blue() - qMax(c.red(), c.green()) > 60;
}

} // namespace

class HierarchicalHeaderViewTest : public QObject
{
    Q_OBJECT

private slots:
    void findsHeaderModel_data();
    void findsHeaderModel();
    void deletedHeaderModelFallsBack();
    void sizeHintIsTwoLevels_data();
    void sizeHintIsTwoLevels();
    void sectionSizes();
    void verticalSectionSizes();
    void rotatedLabelSwapsSize();
    void sizeHintRoleIsLowerBound();
    void paintsLevelsAndSpans();
    void paintsThreeLevels();
    void onlyLeafShowsSelection();
    void resizeRepaintsSpanningCells_data();
    void resizeRepaintsSpanningCells();
};

void HierarchicalHeaderViewTest::findsHeaderModel_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("found");
    QTest::newRow("QObject pointer") << "object" << true;
    // The variant holds a QStandardItemModel pointer here and a QObject pointer in the row above.
    // The header has to accept both.
    QTest::newRow("model pointer type") << "model" << true;
    QTest::newRow("absent") << "none" << false;
    QTest::newRow("not an object") << "int" << false;
    QTest::newRow("object that is no model") << "plain" << false;
}

void HierarchicalHeaderViewTest::findsHeaderModel()
{
    QFETCH(QString, value);
    QFETCH(bool, found);

    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    QObject plainObject;
    HeaderedTableModel table(2, 4);
    if (value == QLatin1String("object"))
        table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    else if (value == QLatin1String("model"))
        table.horizontalHeaderValue = QVariant::fromValue(headerModel.data());
    else if (value == QLatin1String("int"))
        table.horizontalHeaderValue = 42;
    else if (value == QLatin1String("plain"))
        table.horizontalHeaderValue = QVariant::fromValue(&plainObject);

    ProbeHeaderView header(Qt::Horizontal);
    header.setModel(&table);
    // An int or an object that is no model must end as null, just like a missing value.
    QCOMPARE(header.headerModel(), found ? headerModel.data() : nullptr);
    QCOMPARE(header.count(), 4);
    // Section 3 has no leaf and is sized like a plain section in any case.
    QCOMPARE(header.contentsSize(3), header.plainContentsSize(3));
    // Section 0 lies under two cells, A and A1, so its size differs from a plain section exactly
    // when the tree was found.
    QCOMPARE(header.contentsSize(0) == header.plainContentsSize(0), !found);

    // The vertical header looks at its own role only.
    ProbeHeaderView vertical(Qt::Vertical);
    // The table never sets its vertical value, so a model found here would have come from the
    // horizontal role.
    vertical.setModel(&table);
    QVERIFY(!vertical.headerModel());
}

void HierarchicalHeaderViewTest::deletedHeaderModelFallsBack()
{
    QStandardItemModel *headerModel = twoLevelModel();
    HeaderedTableModel table(2, 3);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel);
    ProbeHeaderView header(Qt::Horizontal);
    header.setModel(&table);
    QCOMPARE(header.headerModel(), headerModel);

    // Nothing tells the header about this: the table emits no signal and setModel() is not called
    // again. The header has to notice the deletion itself instead of keeping a dangling pointer.
    delete headerModel;
    QVERIFY(!header.headerModel());
    QCOMPARE(header.contentsSize(0), header.plainContentsSize(0));
    // The header is not shown, so it gets a size by hand to give grab() something to paint.
    header.resize(300, 48);
    QVERIFY(!header.grab().isNull()); // painting falls back too
}

void HierarchicalHeaderViewTest::sizeHintIsTwoLevels_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("horizontal") << Qt::Horizontal;
    QTest::newRow("vertical") << Qt::Vertical;
}

void HierarchicalHeaderViewTest::sizeHintIsTwoLevels()
{
    QFETCH(Qt::Orientation, orientation);
    HeaderedTableModel table(3, 3);
    HierarchicalHeaderView header(orientation);
    header.setModel(&table);
    // The height is 48 without any header tree, two levels of 24 pixels. The vertical header is
    // held to the same height.
    QCOMPARE(header.sizeHint().height(), 48);
}

// In a horizontal header the heights add up from the top cell down to the leaf, while the width
// comes from the leaf alone. With cells 20 pixels high, A1 and A2 would be 40 high and B 20.
void HierarchicalHeaderViewTest::sectionSizes()
{
    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    HeaderedTableModel table(2, 3);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    ProbeHeaderView header(Qt::Horizontal);
    header.setModel(&table);

    const QSize a1 = header.contentsSize(0);
    const QSize a2 = header.contentsSize(1);
    const QSize b = header.contentsSize(2);
    // A1 and B have the same label: the spanning cell A does not widen A1.
    QCOMPARE(a1.width(), b.width());
    // Single-line cells are equally high: A1 and A2 stack two of them.
    QCOMPARE(a1.height(), 2 * b.height());
    QCOMPARE(a2.height(), a1.height());
}

void HierarchicalHeaderViewTest::verticalSectionSizes()
{
    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    HeaderedTableModel table(3, 2);
    table.verticalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    ProbeHeaderView header(Qt::Vertical);
    header.setModel(&table);
    QCOMPARE(header.headerModel(), headerModel.data());

    // In a vertical header the directions are exchanged: widths add up and the height is the
    // leaf's. A's long label is wider than B's, so A plus A1 comes to more than twice the width of
    // B.
    const QSize a1 = header.contentsSize(0);
    const QSize b = header.contentsSize(2);
    // Levels stack across: A1's section is as wide as both its cells.
    QVERIFY2(a1.width() > 2 * b.width(), qPrintable(QStringLiteral("%1 vs %2").arg(a1.width()).arg(b.width())));
    QCOMPARE(a1.height(), b.height());
}

void HierarchicalHeaderViewTest::rotatedLabelSwapsSize()
{
    const QString text = QStringLiteral("Turned label text");
    QStandardItem *turned = cell(text);
    // A true value under Qt::UserRole of a header cell turns its label. This is the cell's own
    // data and has nothing to do with the same role on the table's root index.
    turned->setData(true, Qt::UserRole);
    QScopedPointer<QStandardItemModel> headerModel(headerModelOf({cell(text), turned}));
    HeaderedTableModel table(1, 2);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    ProbeHeaderView header(Qt::Horizontal);
    header.setModel(&table);

    const QSize upright = header.contentsSize(0);
    const QSize rotated = header.contentsSize(1);
    // The label's width and height trade places; the decoration stays.
    QVERIFY(rotated.height() > upright.height());
    QVERIFY(rotated.width() < upright.width());
    // With a text of 100 by 16 and margins of 8 and 4, the upright cell is 108 by 20 and the
    // turned one 24 by 104; both add up to 128.
    QCOMPARE(rotated.width() + rotated.height(), upright.width() + upright.height());
}

// The hint of 300 by 100 is larger than the label "x" needs and wins. The hint of 5 by 5 is
// smaller than its label and must not shrink the cell, so that cell has to equal the third one,
// which has no hint.
void HierarchicalHeaderViewTest::sizeHintRoleIsLowerBound()
{
    QStandardItem *large = cell(QStringLiteral("x"));
    large->setData(QSize(300, 100), Qt::SizeHintRole);
    QStandardItem *small = cell(QStringLiteral("A fairly long label"));
    small->setData(QSize(5, 5), Qt::SizeHintRole);
    QScopedPointer<QStandardItemModel> headerModel(
        headerModelOf({large, small, cell(QStringLiteral("A fairly long label"))}));
    HeaderedTableModel table(1, 3);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    ProbeHeaderView header(Qt::Horizontal);
    header.setModel(&table);

    QCOMPARE(header.contentsSize(0), QSize(300, 100));
    QCOMPARE(header.contentsSize(1), header.contentsSize(2));
}

void HierarchicalHeaderViewTest::paintsLevelsAndSpans()
{
    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    QStandardItem *a = headerModel->item(0, 0);
    a->setBackground(Qt::red);
    a->child(0, 1)->setBackground(Qt::blue);
    HeaderedTableModel table(1, 4);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    HierarchicalHeaderView header(Qt::Horizontal);
    header.setModel(&table);
    // A stretched last section would ignore its set width. Without stretching, four sections of 80
    // pixels fill the 320 exactly, with their centres at 40, 120, 200 and 280.
    header.setStretchLastSection(false);
    for (int i = 0; i < 4; ++i)
        header.resizeSection(i, 80);
    header.resize(320, 48);
    const QImage image = header.grab().toImage();

    // A's cell spans sections 0 and 1 in the upper 24 pixels.
    QVERIFY(isReddish(image.pixelColor(40, 4)));
    QVERIFY(isReddish(image.pixelColor(120, 4)));
    QVERIFY(!isReddish(image.pixelColor(200, 4)));
    // The leaf cells below: A1 plain, A2 blue.
    QVERIFY(!isReddish(image.pixelColor(40, 30)));
    QVERIFY(isBluish(image.pixelColor(120, 30)));
    // B is a leaf at the top level and fills the whole height: no cell
    // border where the upper level of A ends.
    const auto step = [&image](int x) {
        // Row 23 is the last one of the upper level and holds the lower border of A. The jump in
        // grey from row 22 to 23 is therefore large under A and close to nothing inside B.
        return qAbs(qGray(image.pixel(x, 22)) - qGray(image.pixel(x, 23)));
    };
    QVERIFY(step(40) > 40);
    QVERIFY(step(200) < 10);
}

void HierarchicalHeaderViewTest::paintsThreeLevels()
{
    QStandardItem *leaf = cell(QStringLiteral("leaf"));
    leaf->setBackground(Qt::blue);
    QStandardItem *middle = cell(QStringLiteral("middle"), {leaf});
    QStandardItem *top = cell(QStringLiteral("top"), {middle});
    top->setBackground(Qt::red);
    QScopedPointer<QStandardItemModel> headerModel(headerModelOf({top}));
    HeaderedTableModel table(1, 1);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    HierarchicalHeaderView header(Qt::Horizontal);
    header.setModel(&table);
    header.resizeSection(0, 100);
    // Three levels of 24 pixels make 72. The probes at 4, 28 and 52 lie 4 pixels into each level,
    // and the middle one, which has no background, must show neither red nor blue.
    header.resize(100, 72);
    const QImage image = header.grab().toImage();

    QVERIFY(isReddish(image.pixelColor(50, 4)));
    QVERIFY(!isReddish(image.pixelColor(50, 28)) && !isBluish(image.pixelColor(50, 28)));
    QVERIFY(isBluish(image.pixelColor(50, 52)));
}

void HierarchicalHeaderViewTest::onlyLeafShowsSelection()
{
    // A selected column draws its section pressed; compare the spanning
    // cell with and without a selection: it must not change.
    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    HeaderedTableModel table(2, 3);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    QTableView view;
    auto *header = new HierarchicalHeaderView(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&table);
    view.resize(400, 200);
    // QHeaderView draws a selected section differently only when highlighting is on and the
    // sections are clickable, so both are needed for the selection to show at all.
    header->setHighlightSections(true);
    header->setSectionsClickable(true);

    const QImage before = header->grab().toImage();
    // A2 is painted after A1, so its drawing of A is the one that shows.
    view.selectColumn(1);
    const QImage after = header->grab().toImage();
    const int spanWidth = header->sectionSize(0) + header->sectionSize(1);
    QCOMPARE(after.copy(0, 0, spanWidth, 24), before.copy(0, 0, spanWidth, 24));
    // The lower half of section 1 is the leaf A2. It has to change, because otherwise the
    // comparison above would also pass if the selection were not drawn anywhere.
    const QRect a2Leaf(header->sectionViewportPosition(1), 24, header->sectionSize(1), 24);
    QVERIFY(after.copy(a2Leaf) != before.copy(a2Leaf));
}

namespace {

// Records the region the viewport repaints.
class PaintRecorder : public QObject
{
public:
    // The regions of several paint events are added together, as one resize may be repainted in
    // more than one step.
    QRegion painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // The event is passed on and not swallowed, so the header still paints as usual.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void HierarchicalHeaderViewTest::resizeRepaintsSpanningCells_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("firstRepainted");
    // A spans both sections and is drawn from the left edge of section 0, so a new width of A2
    // calls for repainting from there. B stands alone and needs nothing to its left.
    QTest::newRow("A2 repaints A1") << 1 << 0;
    QTest::newRow("A1 repaints nothing before") << 0 << 0;
    QTest::newRow("B repaints nothing before") << 2 << 2;
}

void HierarchicalHeaderViewTest::resizeRepaintsSpanningCells()
{
    QFETCH(int, section);
    QFETCH(int, firstRepainted);

    QScopedPointer<QStandardItemModel> headerModel(twoLevelModel());
    HeaderedTableModel table(2, 3);
    table.horizontalHeaderValue = QVariant::fromValue<QObject *>(headerModel.data());
    QTableView view;
    auto *header = new HierarchicalHeaderView(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&table);
    header->setStretchLastSection(false);
    for (int i = 0; i < 3; ++i)
        header->resizeSection(i, 80);
    view.resize(400, 200);
    view.show();
    // A hidden widget gets no paint events, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Paints still waiting from showing the view are handled before the recorder is installed.
    // They cover the whole header and would move the left edge to 0 in all rows.
    QCoreApplication::processEvents();

    PaintRecorder recorder;
    // The filter goes on the viewport, because that is the widget a QHeaderView paints on.
    header->viewport()->installEventFilter(&recorder);
    header->resizeSection(section, 100);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.painted.isEmpty(), kTryTimeoutMs);
    // The first paint ends the wait above; any that are still queued are handled here so that the
    // region is complete.
    QCoreApplication::processEvents();

    // Just the left edge is compared, since the sections to the right of the resized one move and
    // are repainted anyway. With sections of 80 pixels it is 0 for A1 and A2 and 160 for B.
    const int left = recorder.painted.boundingRect().left();
    QCOMPARE(left, header->sectionViewportPosition(firstRepainted));
}

CORVANE_TEST_CLASS(HierarchicalHeaderViewTest);

#include "tst_hierarchicalheaderview.moc"
