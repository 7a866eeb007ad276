/*
 * Exercises the tree model and its items through their public calls and compares the results, the
 * signals sent and the soft assertions reported with exact expected values. Tests that expect or
 * rule out assertions put an AssertRecorder in scope, which diverts Qt's message output for as
 * long as it lives, so it has to be created just before the calls under test. Small item types
 * with a number or a late child stand in for real content. Signal spies are created after the
 * setup steps, so that their counts cover just the calls being tested. Each test builds its own
 * models and shares none with another.
 */
#include "testregistry.h"

#include <appskeleton/src/app/core/treemodel.h>

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Utils::StaticTreeItem;
using Utils::TreeItem;
using Utils::TreeModel;

namespace {

// Collects the conditions of the soft assertions reported while it lives and
// checks that each report names the tree model's source file.
class AssertRecorder
{
public:
    // The order matters: handle() goes through s_current, so the pointer must be set before the
    // handler can be called. Recorders must not overlap, because there is one s_current and the
    // destructor clears it instead of bringing back an outer recorder.
    AssertRecorder()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&AssertRecorder::handle);
    }
    // Takes the handler out before clearing s_current, the reverse of the constructor, so that no
    // message reaches handle() with a null pointer. A failed QCOMPARE returns from the test early,
    // and this still puts the previous handler back.
    ~AssertRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    // Conditions are kept as text in the order reported, so a test comparing this list checks both
    // which checks failed and their sequence.
    QStringList conditions() const { return m_conditions; }
    QStringList badReports() const { return m_badReports; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        static const QRegularExpression report(
            QStringLiteral("^SOFT ASSERT: \"(.+)\" in file (.+), line (\\d+)$"));
        const QRegularExpressionMatch match = report.match(msg);
        if (!match.hasMatch()) {
            s_current->m_previous(type, context, msg);
            return;
        }
        s_current->m_conditions.append(match.captured(1));
        if (!match.captured(2).endsWith(QLatin1String("treemodel.cpp")))
            s_current->m_badReports.append(msg);
    }

    // Static because a Qt message handler is a plain function pointer that carries no object with
    // it.
    static AssertRecorder *s_current;
    QtMessageHandler m_previous = nullptr;
    QStringList m_conditions;
    QStringList m_badReports;
};

AssertRecorder *AssertRecorder::s_current = nullptr;

// An item that can be told apart by its number after it has been moved, sorted or detached.
class NumberItem : public TreeItem
{
public:
    explicit NumberItem(int number)
        : m_number(number)
    {
    }
    int number() const { return m_number; }
    QVariant data(int column, int role) const override
    {
        if (role == Qt::DisplayRole && column == 0)
            return m_number;
        return QVariant();
    }
    // Accepts edits in column 0 with the edit role and refuses the rest without touching the
    // number. The return value matters to notifications(), which expects a change signal after an
    // accepted edit and none after a refused one.
    bool setData(int column, const QVariant &data, int role) override
    {
        if (column != 0 || role != Qt::EditRole)
            return false;
        m_number = data.toInt();
        return true;
    }

private:
    int m_number;
};

// Has no children until fetchMore() is called, and offers to fetch just once.
class LazyItem : public TreeItem
{
public:
    bool canFetchMore() const override { return !m_fetched; }
    void fetchMore() override
    {
        // Set before the child is added: adding it announces a new row, and a listener that then
        // asks canFetchMore() must already get false, or it could start a second fetch.
        m_fetched = true;
        appendChild(new StaticTreeItem(QStringLiteral("fetched")));
    }

private:
    bool m_fetched = false;
};

int numberOf(const TreeItem *item)
{
    // The cast is unchecked, so the item must really be a NumberItem. Sorting with numberOf() or
    // calling childNumbers() is therefore valid only where all the children are NumberItems.
    return static_cast<const NumberItem *>(item)->number();
}

QList<int> childNumbers(const TreeItem *item)
{
    QList<int> numbers;
    for (int i = 0; i < item->childCount(); ++i)
        numbers.append(numberOf(item->child(i)));
    return numbers;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but fills the table for the slot of the same name, which then runs once per row.
class TreeModelTest : public QObject
{
    Q_OBJECT

private slots:
    void newModel();
    void headerData();
    void structureStaysConsistent();
    void appendAnnouncesOneRow();
    void badInsertionsAreReportedAndRefused_data();
    void badInsertionsAreReportedAndRefused();
    void childOutOfRange();
    void itemWithoutModel();
    void attachModelChecks();
    void sortChildren_data();
    void sortChildren();
    void sortWithoutModel();
    void detachAndReinsert();
    void detachChecks();
    void removeAllChildren();
    void notifications();
    void replaceRoot();
    void replaceRootChecks();
    void itemLookupChecks();
    void dataFlagsAndFetch();
    void destroyingAttachedItemIsReported();
};

// A model without a header still has one column, and its root exists and is attached from the
// start. Setting three labels makes it three columns. None of this may raise a soft assertion.
void TreeModelTest::newModel()
{
    AssertRecorder recorder;
    TreeModel model;
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(model.rootItem());
    QCOMPARE(model.rootItem()->model(), &model);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.topLevelCount(), 0);
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());

    model.setHeader({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit")});
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(recorder.conditions(), QStringList());
}

void TreeModelTest::headerData()
{
    TreeModel model;
    model.setHeader({QStringLiteral("Name"), QStringLiteral("Value")});
    // One tool tip for two columns: section 1 has a label but no tool tip, and must give an
    // invalid value instead of reading past the shorter list.
    model.setHeaderToolTip({QStringLiteral("Signal name")});
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Value"));
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Signal name"));
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(2, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
}

void TreeModelTest::structureStaysConsistent()
{
    AssertRecorder recorder;
    TreeModel model;
    model.setHeader({QStringLiteral("a"), QStringLiteral("b")});
    // The tester listens to the model and checks its consistency on each change it announces, so
    // the edits below are tested even where no comparison follows them.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // A subtree built while detached joins the model as a whole.
    auto *top = new NumberItem(1);
    // Items 1, 2 and 3 are nested one in the other. With the root at depth 0, item 3 ends up at
    // depth 3. Item 0 is then put in front, which moves item 1 from row 0 to row 1.
    auto *middle = new NumberItem(2);
    middle->appendChild(new NumberItem(3));
    top->appendChild(middle);
    model.rootItem()->appendChild(top);
    model.rootItem()->prependChild(new NumberItem(0));
    QCOMPARE(middle->child(0)->model(), &model);
    QCOMPARE(middle->child(0)->depth(), 3);

    const QModelIndex middleIndex = middle->index();
    QCOMPARE(middleIndex.row(), 0);
    QCOMPARE(middleIndex.parent(), top->index());
    QCOMPARE(top->index().row(), 1);
    QCOMPARE(model.rowCount(middleIndex), 1);
    // Only column 0 carries children. The sibling in column 1 belongs to the same row but must
    // report neither rows nor columns below it.
    QCOMPARE(model.rowCount(middleIndex.sibling(0, 1)), 0);
    QCOMPARE(model.columnCount(middleIndex.sibling(0, 1)), 0);
    QCOMPARE(model.itemAt(model.index(0, 0, middleIndex)), middle->child(0));

    // Item 4 goes in front of item 3, so child(1), deleted below, is item 3. The descending sort
    // in between turns the top level from 0, 1 into 1, 0 and so moves the parent of these rows.
    middle->insertChild(0, new NumberItem(4));
    model.rootItem()->sortChildrenBy(
        [](const TreeItem *a, const TreeItem *b) { return numberOf(a) > numberOf(b); });
    model.deleteItem(middle->child(1));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(recorder.conditions(), QStringList());
}

void TreeModelTest::appendAnnouncesOneRow()
{
    TreeModel model;
    // Added before the spy exists, so that the announced row is 1 and not 0, which a default value
    // could also match. First and last row are both 1, and the parent is the invalid index, which
    // stands for the root.
    model.rootItem()->appendChild(new NumberItem(0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.rootItem()->appendChild(new NumberItem(1));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), QModelIndex());
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1);
}

void TreeModelTest::badInsertionsAreReportedAndRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QStringList>("conditions");
    // The target has one child, so positions 0 and 1 are valid and 2 is the first one past the
    // end.
    QTest::newRow("past the end") << "free" << 2 << QStringList{"0 <= pos && pos <= m_children.size()"};
    QTest::newRow("negative") << "free" << -1 << QStringList{"0 <= pos && pos <= m_children.size()"};
    // An attached child fails two checks and both are reported, model first. Another model's root
    // has a model but no parent, so it fails just the first.
    QTest::newRow("has a parent") << "child" << 0 << QStringList{"!item->model()", "!item->parent()"};
    QTest::newRow("has a model") << "root" << 0 << QStringList{"!item->model()"};
    QTest::newRow("null") << "null" << 0 << QStringList{"item"};
}

void TreeModelTest::badInsertionsAreReportedAndRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, pos);
    QFETCH(QStringList, conditions);

    TreeModel model;
    TreeModel other;
    auto *existing = new NumberItem(0);
    model.rootItem()->appendChild(existing);
    auto *otherChild = new NumberItem(7);
    other.rootItem()->appendChild(otherChild);
    // Stays owned here because each insertion in the table must be refused. If the model took it
    // as well, it would be deleted twice.
    std::unique_ptr<NumberItem> free(new NumberItem(1));

    TreeItem *item = nullptr;
    if (kind == QLatin1String("free"))
        item = free.get();
    else if (kind == QLatin1String("child"))
        item = otherChild;
    else if (kind == QLatin1String("root"))
        item = other.rootItem();

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    {
        // Kept in its own block so that the recorder is gone before the checks on the state below.
        // Those verify that a refused insertion changed neither the target, nor the free item, nor
        // the model the foreign item belongs to.
        AssertRecorder recorder;
        model.rootItem()->insertChild(pos, item);
        QCOMPARE(recorder.conditions(), conditions);
        QCOMPARE(recorder.badReports(), QStringList());
    }
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.rootItem()->childCount(), 1);
    QCOMPARE(model.rootItem()->child(0), existing);
    QVERIFY(!free->parent());
    QVERIFY(!free->model());
    QCOMPARE(otherChild->parent(), other.rootItem());
    QCOMPARE(otherChild->model(), &other);
}

void TreeModelTest::childOutOfRange()
{
    TreeItem item;
    item.appendChild(new NumberItem(0));
    QVERIFY(!item.child(1));
    // Created after child(1), so the list holds just what child(-1) reports.
    AssertRecorder recorder;
    QVERIFY(!item.child(-1));
    QCOMPARE(recorder.conditions(), QStringList{"pos >= 0"});
    QCOMPARE(item.firstChild(), item.lastChild());
    TreeItem empty;
    QVERIFY(!empty.firstChild());
    QVERIFY(!empty.lastChild());
}

void TreeModelTest::itemWithoutModel()
{
    TreeItem item;
    AssertRecorder recorder;
    QVERIFY(!item.index().isValid());
    item.requestExpand();
    item.notifyRowChanged();
    item.notifyCellChanged(0);
    // Four calls are made and two reports are expected in total. The extra parentheses are needed
    // because the preprocessor would otherwise split the macro's arguments at the comma inside the
    // braces.
    QCOMPARE(recorder.conditions(), (QStringList{"m_model", "m_model"}));
}

void TreeModelTest::attachModelChecks()
{
    TreeModel first;
    TreeModel second;
    auto *item = new TreeItem;
    item->appendChild(new NumberItem(0));
    {
        AssertRecorder recorder;
        item->attachModel(nullptr);
        QCOMPARE(recorder.conditions(), QStringList{"m"});
    }
    first.rootItem()->appendChild(item);
    QCOMPARE(item->child(0)->model(), &first);
    {
        AssertRecorder recorder;
        // Attaching again to the same model satisfies the condition and is accepted quietly; the
        // second model breaks it. Hence one report for two calls, and the item and its child both
        // stay with the first model.
        item->attachModel(&first);
        item->attachModel(&second);
        QCOMPARE(recorder.conditions(), QStringList{"m_model == 0 || m_model == m"});
    }
    QCOMPARE(item->model(), &first);
    QCOMPARE(item->child(0)->model(), &first);
}

void TreeModelTest::sortChildren_data()
{
    // The notices column is the number of removal signals, and equally of insertion signals, that
    // the sort may send: none if the order does not change, one of each if it does.
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("notices");
    QTest::newRow("in order") << QList<int>{1, 2, 3} << 0;
    QTest::newRow("out of order") << QList<int>{3, 1, 2} << 1;
    QTest::newRow("one child") << QList<int>{5} << 0;
}

void TreeModelTest::sortChildren()
{
    QFETCH(QList<int>, numbers);
    QFETCH(int, notices);

    TreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *parent = new TreeItem;
    model.rootItem()->appendChild(parent);
    for (int n : qAsConst(numbers))
        parent->appendChild(new NumberItem(n));
    // The pointers are noted before sorting, so that the last loop can tell that the same objects
    // are still attached to the same parent and model.
    QList<NumberItem *> items;
    for (int i = 0; i < parent->childCount(); ++i)
        items.append(static_cast<NumberItem *>(parent->child(i)));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    parent->sortChildrenBy(
        [](const TreeItem *a, const TreeItem *b) { return numberOf(a) < numberOf(b); });

    QCOMPARE(removed.count(), notices);
    QCOMPARE(inserted.count(), notices);
    // Reordering is announced as all rows removed and inserted again, not as a layout change. For
    // 3, 1, 2 that is one removal and one insertion.
    QCOMPARE(layout.count(), 0);
    QList<int> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(childNumbers(parent), sorted);
    // The items were kept, not copied.
    for (NumberItem *item : qAsConst(items)) {
        QCOMPARE(item->parent(), parent);
        QCOMPARE(item->model(), &model);
    }
}

void TreeModelTest::sortWithoutModel()
{
    TreeItem parent;
    for (int n : {2, 3, 1})
        parent.appendChild(new NumberItem(n));
    // Sorting must also work with no model to announce it to.
    parent.sortChildrenBy(
        [](const TreeItem *a, const TreeItem *b) { return numberOf(a) < numberOf(b); });
    QCOMPARE(childNumbers(&parent), (QList<int>{1, 2, 3}));
}

void TreeModelTest::detachAndReinsert()
{
    AssertRecorder recorder;
    TreeModel model;
    auto *item = new NumberItem(1);
    item->appendChild(new NumberItem(2));
    model.rootItem()->appendChild(new NumberItem(0));
    model.rootItem()->appendChild(item);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Detaching hands the item back to the caller, who then has to delete it or insert it
    // elsewhere. The item's child loses its model too, since otherwise the insertion into the
    // other model would be refused or reported.
    QCOMPARE(model.detachItem(item), item);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!item->parent());
    QVERIFY(!item->model());
    QVERIFY(!item->child(0)->model());

    // A detached subtree can go into another model without complaint.
    TreeModel other;
    other.rootItem()->appendChild(item);
    QCOMPARE(item->child(0)->model(), &other);

    other.deleteItem(item);
    QCOMPARE(other.rowCount(), 0);
    QCOMPARE(recorder.conditions(), QStringList());
}

void TreeModelTest::detachChecks()
{
    TreeModel model;
    auto *item = new NumberItem(1);
    model.rootItem()->appendChild(item);
    {
        AssertRecorder recorder;
        QVERIFY(!model.detachItem(nullptr));
        // Both refused calls return what they were given: null for null, and the root itself,
        // which has no parent to be detached from.
        QCOMPARE(model.detachItem(model.rootItem()), model.rootItem());
        QCOMPARE(recorder.conditions(), (QStringList{"item", "parent"}));
    }

    // While a sort announces the removal of all rows, the parent lists no
    // children although they still name it as their parent.
    auto *parent = new TreeItem;
    model.rootItem()->appendChild(parent);
    // Added as 2, 1 on purpose: children already in order would be sorted without any signal, and
    // the slot below would never run.
    auto *second = new NumberItem(2);
    parent->appendChild(second);
    parent->appendChild(new NumberItem(1));
    QStringList conditions;
    TreeItem *detached = nullptr;
    // Runs in the middle of the sort, between the removal and the insertion signal. The detach
    // must be refused there, leaving the item's parent and model as they were, so that the sort
    // can finish with both children.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] {
        AssertRecorder recorder;
        detached = model.detachItem(second);
        conditions = recorder.conditions();
    });
    parent->sortChildrenBy(
        [](const TreeItem *a, const TreeItem *b) { return numberOf(a) < numberOf(b); });
    // The slot writes to local variables through references and must not run again on a later
    // removal, such as one sent while the model is destroyed.
    disconnect(&model, &QAbstractItemModel::rowsRemoved, this, nullptr);
    QCOMPARE(conditions, QStringList{"pos != -1"});
    QCOMPARE(detached, second);
    QCOMPARE(second->parent(), parent);
    QCOMPARE(second->model(), &model);
    QCOMPARE(childNumbers(parent), (QList<int>{1, 2}));
}

void TreeModelTest::removeAllChildren()
{
    TreeModel model;
    auto *parent = new TreeItem;
    model.rootItem()->appendChild(parent);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Without children there is no row range to announce, so no signal may be sent. With three
    // children, one signal covers rows 0 to 2 together instead of one for each child.
    parent->removeAllChildren();
    QCOMPARE(removed.count(), 0);

    for (int n = 0; n < 3; ++n)
        parent->appendChild(new NumberItem(n));
    parent->removeAllChildren();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).value<QModelIndex>(), parent->index());
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 2);
    QCOMPARE(parent->childCount(), 0);
}

void TreeModelTest::notifications()
{
    TreeModel model;
    model.setHeader({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto *item = new NumberItem(1);
    model.rootItem()->appendChild(new NumberItem(0));
    model.rootItem()->appendChild(item);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The item sits in row 1 of a model with three columns, so the row notice spans columns 0 to 2
    // while the cell notice starts and ends at column 1.
    item->notifyRowChanged();
    item->notifyCellChanged(1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 2));
    QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), model.index(1, 1));
    QCOMPARE(changed.at(1).at(1).value<QModelIndex>(), model.index(1, 1));

    QSignalSpy expansion(&model, &TreeModel::requestExpansion);
    item->requestExpand();
    QCOMPARE(expansion.count(), 1);
    QCOMPARE(expansion.at(0).at(0).value<QModelIndex>(), model.index(1, 0));

    // An accepted edit sends one change signal, taking the count from 2 to 3. The refused edit in
    // column 1 must leave it at 3.
    QVERIFY(model.setData(model.index(1, 0), 42, Qt::EditRole));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(item->number(), 42);
    QVERIFY(!model.setData(model.index(1, 1), 43, Qt::EditRole));
    QCOMPARE(changed.count(), 3);
}

void TreeModelTest::replaceRoot()
{
    AssertRecorder recorder;
    TreeModel model;
    model.rootItem()->appendChild(new NumberItem(0));
    auto *root = new TreeItem;
    root->appendChild(new NumberItem(1));
    root->appendChild(new NumberItem(2));

    QSignalSpy aboutToChange(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    // Replacing the root is announced as one layout change, unlike sorting. The new root's
    // children must be attached along with it.
    model.replaceRoot(root);
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.rootItem(), root);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(root->child(1)->model(), &model);
    QCOMPARE(recorder.conditions(), QStringList());
}

void TreeModelTest::replaceRootChecks()
{
    TreeModel model;
    TreeModel other;
    auto *attached = new NumberItem(1);
    other.rootItem()->appendChild(attached);
    TreeItem parent;
    auto *child = new TreeItem;
    parent.appendChild(child);

    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    TreeItem *oldRoot = model.rootItem();
    {
        // Each bad root gives one report, as the first failed check ends the call: the attached
        // item has both a model and a parent, but only its model is reported. The last candidate
        // has a parent and no model, which reaches the parent check.
        AssertRecorder recorder;
        model.replaceRoot(nullptr);
        model.replaceRoot(attached);
        model.replaceRoot(other.rootItem());
        model.replaceRoot(child);
        QCOMPARE(recorder.conditions(), (QStringList{"item", "item->m_model == 0",
                                                     "item->m_model == 0", "item->m_parent == 0"}));
    }
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.rootItem(), oldRoot);
    QCOMPARE(attached->parent(), other.rootItem());
    QCOMPARE(child->parent(), &parent);
}

void TreeModelTest::itemLookupChecks()
{
    TreeModel model;
    TreeModel other;
    model.rootItem()->appendChild(new NumberItem(0));
    other.rootItem()->appendChild(new NumberItem(1));

    // The root and the invalid index stand for each other in both directions, which is how Qt
    // views address the top level.
    QCOMPARE(model.itemAt(QModelIndex()), model.rootItem());
    QVERIFY(!model.indexOfItem(model.rootItem()).isValid());

    AssertRecorder recorder;
    // The index is valid but comes from another model, so the lookup must return null instead of
    // the foreign item. The loose item below fails because it has no parent.
    QVERIFY(!model.itemAt(other.index(0, 0)));
    QVERIFY(!model.indexOfItem(nullptr).isValid());
    TreeItem loose;
    QVERIFY(!model.indexOfItem(&loose).isValid());
    QCOMPARE(recorder.conditions(), (QStringList{"item->m_model == this", "item", "p"}));
}

void TreeModelTest::dataFlagsAndFetch()
{
    TreeModel model;
    model.setHeader({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Two texts for three columns, so column 2 of this row has no data. The rows are in order the
    // text item, the lazy item, the plain item and the single text.
    auto *item = new StaticTreeItem({QStringLiteral("one"), QStringLiteral("two")});
    auto *lazy = new LazyItem;
    auto *plain = new TreeItem;
    model.rootItem()->appendChild(item);
    model.rootItem()->appendChild(lazy);
    model.rootItem()->appendChild(plain);
    model.rootItem()->appendChild(new StaticTreeItem(QStringLiteral("single")));

    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("two"));
    QVERIFY(!model.data(model.index(0, 2), Qt::DisplayRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    QCOMPARE(model.data(model.index(3, 0), Qt::DisplayRole).toString(), QStringLiteral("single"));
    // The explicit conversion is needed because QCOMPARE wants the same type on both sides and a
    // single flag is a plain enum value.
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemFlags(Qt::ItemIsEnabled));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(model.flags(model.index(2, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Setting flags replaces the default ones rather than adding to them: the item was selectable
    // and no longer is.
    plain->setItemFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    QCOMPARE(model.flags(model.index(2, 0)), Qt::ItemIsEnabled | Qt::ItemIsEditable);
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(Qt::NoItemFlags));

    QVERIFY(!model.hasChildren(model.index(2, 0)));
    // The lazy item has no rows yet but must claim children, or a view would offer no way to
    // expand it and the fetch would never start. After the fetch the claim rests on one real row.
    QVERIFY(model.hasChildren(model.index(1, 0)));
    QVERIFY(model.hasChildren());
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QVERIFY(model.canFetchMore(model.index(1, 0)));
    model.fetchMore(model.index(1, 0));
    QVERIFY(!model.canFetchMore(model.index(1, 0)));
    QCOMPARE(model.rowCount(model.index(1, 0)), 1);
    QVERIFY(model.hasChildren(model.index(1, 0)));
}

void TreeModelTest::destroyingAttachedItemIsReported()
{
    TreeModel model;
    auto *item = new TreeItem;
    // Attached directly, without a parent, so that the item has a model but is in no child list.
    // Deleting it then leaves no dangling pointer in the tree, and the only effect to check is the
    // report.
    item->attachModel(&model);
    AssertRecorder recorder;
    delete item;
    QCOMPARE(recorder.conditions(), QStringList{"m_model == 0"});
}

// The class is declared in a source file and uses Q_OBJECT, so the code moc generates for it must
// be included after it. Without that include the class would not link.
CORVANE_TEST_CLASS(TreeModelTest);

#include "tst_treemodel.moc"
