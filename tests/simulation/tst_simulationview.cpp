/*
 * Tests a simulation view together with the project store behind it: where blocks and links are
 * placed, which block an item type builds, how names and numbers are given out, and what
 * restoring, deleting and closing leave behind. Many tests build a ViewRig, add items through
 * newItem() or addBlock(), then compare the rows, the scene and the store entries. Tests of
 * restoring write their store entries first, because the view reads them while it is being built.
 * A test with a _data partner runs once per row of that table. The answer to the delete question
 * is static state shared by all tests, so cleanup() resets it after each one.
 */
#include "simulationtestrig.h"
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationlink.h>
#include <simulation/simulationrealframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xlinblocks.h>
#include <simulation/xnodeblock.h>
#include <simulation/xpanelblock.h>
#include <simulation/xreplayblock.h>

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMenu>
#include <QSignalSpy>

#include <QtTest>

#include <memory>

using namespace SimulationTest;

namespace {

// A view on a 1000 x 600 parent: W 988, H 588, bus line at 264, simulated
// row at 106, real row at 412.
struct ViewRig
{
    // The parent gets its size before the view is built, because the bus line and rows are laid
    // out from that size once and a later resize does not move them.
    explicit ViewRig(int interfaceIndex = BusCan1)
    {
        parent.resize(1000, 600);
        view = std::make_unique<SimulationView>(&project, interfaceIndex, &parent);
    }
    // The view must go before the parent widget and the project it was given. A test may already
    // have reset it, in which case this does nothing.
    ~ViewRig() { view.reset(); }

    // The store counts interfaces from 1: BusCan1 has index 0 and its items live under
    // Simulations/Simulation1. This reads the index from the view, so fetch the node before
    // resetting the view. child() also hands out nodes for names not yet in the store, so tests
    // ask whether an entry exists through children() or childNames().
    ProjectStoreNode *configNode() const
    {
        return project.projectStore()->root()->child(QStringLiteral("Simulations"))->child(
            QStringLiteral("Simulation%1").arg(view->interfaceIndex() + 1));
    }

    // Members are destroyed in reverse order, so the view, declared last, would go first even
    // without the destructor. Keep project and parent above it.
    IProject project{nullptr, QString()};
    QWidget parent;
    std::unique_ptr<SimulationView> view;
};

QLineF lineOf(const SimulationLink *link)
{
    return link->line();
}

// The simulated block class a block is, empty for any other.
QString blockClass(XBlock *block)
{
    // The first cast that succeeds decides. A null block fails every cast and gives the empty
    // string too.
    if (dynamic_cast<XCanIGBlock *>(block))
        return QStringLiteral("XCanIGBlock");
    if (dynamic_cast<XFlexRayIGBlock *>(block))
        return QStringLiteral("XFlexRayIGBlock");
    if (dynamic_cast<XCanNodeBlock *>(block))
        return QStringLiteral("XCanNodeBlock");
    if (dynamic_cast<XFlexRayNodeBlock *>(block))
        return QStringLiteral("XFlexRayNodeBlock");
    if (dynamic_cast<XLinNodeBlock *>(block))
        return QStringLiteral("XLinNodeBlock");
    if (dynamic_cast<XScheduleTableBlock *>(block))
        return QStringLiteral("XScheduleTableBlock");
    if (dynamic_cast<XReplayBlock *>(block))
        return QStringLiteral("XReplayBlock");
    if (dynamic_cast<XPanelBlock *>(block))
        return QStringLiteral("XPanelBlock");
    return QString();
}

// Null stands for no link as well as for several, so a QVERIFY on the result catches both a
// missing link and a stale one left beside its successor.
SimulationLink *onlyLink(SimulationFrame *frame)
{
    const QSet<SimulationLink *> links = frame->links();
    return links.size() == 1 ? *links.begin() : nullptr;
}

// Positions come in the order of the list, not from left to right: a block that fills a freed slot
// is appended, which gives for example 292, 150.
QList<int> xs(const QList<ItemSlot> &row)
{
    QList<int> list;
    for (const ItemSlot &slot : row)
        list << slot.x;
    return list;
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name plus _data. Because Q_OBJECT stands in a .cpp file, the .moc file has to be included
// at the end.
class SimulationViewTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void layoutOfA1000By600Parent();
    void rowsFillFromTheLeftAndPushTheRoot();
    void linksRunToTheBusLine();
    void destroyedFrameTakesItsLinks();
    void contextMenuPerInterface_data();
    void contextMenuPerInterface();
    void defaultNames_data();
    void defaultNames();
    void typesWithoutBlockBuildNothing();
    void simulatedItemsGetTheirBlocks_data();
    void simulatedItemsGetTheirBlocks();
    void realItemsAreShownOnce();
    void storedNamesGiveTheirType_data();
    void storedNamesGiveTheirType();
    void restoreFromHandWrittenStore();
    void restoreSurvivesCraftedEntries();
    void userDeletionFreesSlotIdAndEntry();
    void deleteQuestionNamesTheBlock();
    void closingTheViewKeepsTheEntries();
    void containsNodeSeesSeveralNodeItems();
    void nodeHelperBecomesRealItems_data();
    void nodeHelperBecomesRealItems();
    void resizeWidensTheSceneOnly();
    void aNameInUseIsNotTakenAgain_data();
    void aNameInUseIsNotTakenAgain();
    void defaultNamePassesOverANameInUse();
    void realItemOfASimulatedItemsNameLeavesItsEntry();
    void oneScheduleTablePerView_data();
    void oneScheduleTablePerView();
};

// Qt Test calls this after every test function and every data row, also after a failed check has
// returned early. Without it a lambda that captured a local by reference, as in
// deleteQuestionNamesTheBlock(), would stay installed after that local is gone.
void SimulationViewTest::cleanup()
{
    SimulationFrame::setQuestion(nullptr);
}

// Pins the base geometry that the numbers in the following layout tests build on.
void SimulationViewTest::layoutOfA1000By600Parent()
{
    ViewRig rig;
    QCOMPARE(rig.view->busLineY(), 264);
    QCOMPARE(rig.view->virtualRowOrigin(), QPoint(150, 106));
    QCOMPARE(rig.view->realRowOrigin(), QPoint(150, 412));
    QCOMPARE(rig.view->rootSlot().x, 300);
    QCOMPARE(rig.view->rootSlot().y, 264);
    QCOMPARE(rig.view->scene()->sceneRect(), QRectF(0, 0, 988, 588));
    XBlock *root = rig.view->rootBlock();
    QVERIFY(root);
    QCOMPARE(root->name(), QStringLiteral("PELMO"));
    // A proxy's position lies 47 left of and 52 above its slot, so the root at slot 300, 264 has
    // its proxy at 253, 212.
    QCOMPARE(root->frame()->proxy()->pos(), QPointF(300 - 47, 264 - 52));
    QCOMPARE(rig.view->blocks(), QList<XBlock *>{root});
}

// Slots of a row start at x 150 and stand 142 apart. The root keeps clear of both rows: when a new
// slot comes within 95 of it, it moves right by one step of 142.
void SimulationViewTest::rowsFillFromTheLeftAndPushTheRoot()
{
    ViewRig rig;
    SimulationView *view = rig.view.get();
    view->addBlock(new VirtualBlock(view, QStringLiteral("A")), CanGeneratorItem);
    QCOMPARE(view->rootSlot().x, 300);
    // Index 1 at x 292 lies within 95 of the root: the root moves on.
    view->addBlock(new VirtualBlock(view, QStringLiteral("B")), CanGeneratorItem);
    // The distance was 300 - 292 = 8, so the root went to 300 + 142 = 442. The first item at 150
    // was 150 away and left it alone.
    QCOMPARE(view->rootSlot().x, 442);
    QCOMPARE(view->rootBlock()->frame()->proxy()->pos(), QPointF(442 - 47, 264 - 52));
    view->addBlock(new VirtualBlock(view, QStringLiteral("C")), CanGeneratorItem);
    // The third slot at 434 is again 8 from the root at 442, which sends it to 584.
    QCOMPARE(view->rootSlot().x, 584);
    QCOMPARE(xs(view->virtualRow()), (QList<int>{150, 292, 434}));
    for (const ItemSlot &slot : view->virtualRow())
        QCOMPARE(slot.y, 106);

    // The lower row pushes the root as well, from where it stands now.
    view->newItem(RealItem, QStringLiteral("R0"));
    // R0 to R2 reuse the x positions of the upper row. The nearest, 434, is 150 from the root at
    // 584, so nothing moves until R3 comes within 8 of it and pushes it to 726.
    view->newItem(RealItem, QStringLiteral("R1"));
    view->newItem(RealItem, QStringLiteral("R2"));
    QCOMPARE(xs(view->realRow()), (QList<int>{150, 292, 434}));
    QCOMPARE(view->realRow().first().y, 412);
    QCOMPARE(view->rootSlot().x, 584);
    view->newItem(RealItem, QStringLiteral("R3")); // x 576
    QCOMPARE(view->rootSlot().x, 726);
}

// The root's link is the bus line itself, running left from the root to x 80. The other items have
// a vertical link from their slot to that line.
void SimulationViewTest::linksRunToTheBusLine()
{
    ViewRig rig;
    SimulationView *view = rig.view.get();
    SimulationFrame *root = view->rootBlock()->frame();
    SimulationLink *busLine = onlyLink(root);
    QVERIFY(busLine);
    // 9 x 588 / 20 = 264.6, truncated.
    QCOMPARE(lineOf(busLine), QLineF(300, 264, 80, 264));

    XBlock *real = view->newItem(RealItem, QStringLiteral("Gateway"));
    view->addBlock(new VirtualBlock(view, QStringLiteral("Gen")), CanGeneratorItem);
    // addBlock() appends, so the last block is the one just added.
    XBlock *generator = view->blocks().last();
    SimulationLink *realLink = onlyLink(real->frame());
    SimulationLink *generatorLink = onlyLink(generator->frame());
    QVERIFY(realLink && generatorLink);
    // Item links stop 3 short at both ends. From the lower row that is 412 + 3 = 415 up to 264 + 3
    // = 267; from the upper row 106 - 3 = 103 down to 264 - 3 = 261.
    QCOMPARE(lineOf(realLink), QLineF(150, 415, 150, 267));
    QCOMPARE(lineOf(generatorLink), QLineF(150, 103, 150, 261));
    QCOMPARE(realLink->pen().color(), QColor(Qt::red));
    // A negative z value draws the link behind items at the default 0, such as the proxies.
    QCOMPARE(realLink->zValue(), -1.0);

    // The second simulated item moved the root to 442: one bus line, blue.
    view->addBlock(new VirtualBlock(view, QStringLiteral("Gen2")), CanGeneratorItem);
    // The link is fetched again because moving the root may replace it, and onlyLink() shows at
    // the same time that no second bus line is left over.
    busLine = onlyLink(root);
    QVERIFY(busLine);
    QCOMPARE(lineOf(busLine), QLineF(442, 264, 80, 264));
    QCOMPARE(busLine->pen().color(), QColor(Qt::blue));
    QCOMPARE(busLine->pen().width(), 3);
}

// Compares item counts of the scene, so a link that outlived its frame would show up as one item
// too many.
void SimulationViewTest::destroyedFrameTakesItsLinks()
{
    ViewRig rig;
    SimulationView *view = rig.view.get();
    // Counted after the view is built, so the root's own items are already included.
    const int before = view->scene()->items().size();
    XBlock *real = view->newItem(RealItem, QStringLiteral("Gateway"));
    QCOMPARE(view->scene()->items().size(), before + 2); // proxy and link
    view->removeBlock(real);
    QCOMPARE(view->scene()->items().size(), before);
}

// Each row gives the entries in menu order with the item type each one creates. The two lists run
// in parallel and must keep the same length.
void SimulationViewTest::contextMenuPerInterface_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<int>>("types");
    const QString node = QStringLiteral("New Pre-defined Node");
    const QString custom = QStringLiteral("New Customized Node");
    const QString replay = QStringLiteral("New Replay Node");
    QTest::newRow("CAN 1") << int(BusCan1) << QStringList{node, custom, replay} << QList<int>{2, 6, 9};
    QTest::newRow("CAN 2") << int(BusCan2) << QStringList{node, custom, replay} << QList<int>{2, 6, 9};
    QTest::newRow("LIN has no replay")
        << int(BusLin1) << QStringList{node, custom, QStringLiteral("New Schedule Table Node")}
        << QList<int>{3, 7, 12};
    QTest::newRow("FlexRay")
        << int(BusFlexRay1) << QStringList{node, custom, replay, QStringLiteral("New Panel Node")}
        << QList<int>{4, 8, 9, 11};
    QTest::newRow("all buses: replay only") << int(BusAll) << QStringList{replay} << QList<int>{9};
    // On an interface that is none of the CAN, LIN or FlexRay ones above, both node entries are
    // still shown but carry type -1. Replay keeps its type 9.
    QTest::newRow("other interface") << int(BusCanFd1) << QStringList{node, custom, replay}
                                     << QList<int>{-1, -1, 9};
}

// The types are looked up action by action in menu order, so a right text tied to the wrong type
// fails as well.
void SimulationViewTest::contextMenuPerInterface()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, types);
    ViewRig rig(interfaceIndex);
    const QList<QAction *> actions = rig.view->contextMenu()->actions();
    QCOMPARE(texts(actions), entries);
    QList<int> chosen;
    for (QAction *action : actions)
        chosen << rig.view->itemTypeOfAction(action);
    QCOMPARE(chosen, types);
}

// Apart from the root and node names, a default name holds the interface counted from 1 and the
// number padded to four digits: a generator with index 1 and number 7 becomes IGB2_0007.
void SimulationViewTest::defaultNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("root") << 0 << 0 << -1 << "Item_-1";
    QTest::newRow("node, plain number") << 2 << 0 << 12 << "Node_12";
    QTest::newRow("generator on CAN 2") << 6 << 1 << 7 << "IGB2_0007";
    QTest::newRow("FlexRay generator") << 8 << 4 << 123 << "IGB5_0123";
    QTest::newRow("replay") << 9 << 5 << 0 << "Replay6_0000";
    QTest::newRow("UDS") << 10 << 0 << 3 << "UDS1_0003";
    QTest::newRow("panel") << 11 << 4 << 1 << "Panel5_0001";
    QTest::newRow("schedule") << 12 << 2 << 2 << "Schedule3_0002";
    // Real items are named by their caller, so there is no default for them, and the empty result
    // is the same as for an unknown type.
    QTest::newRow("real keeps its name") << 1 << 0 << 4 << "";
    QTest::newRow("unknown type") << 13 << 0 << 4 << "";
}

void SimulationViewTest::defaultNames()
{
    QFETCH(int, type);
    QFETCH(int, interfaceIndex);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(SimulationView::defaultName(type, interfaceIndex, number), name);
}

// A refused type must leave no trace: no item number used up, no block beside the root and no new
// store entry. Both ways of creating an item are tried.
void SimulationViewTest::typesWithoutBlockBuildNothing()
{
    ViewRig rig;
    const int next = rig.view->nextItemNumber();
    for (int type : {5, 10, 13, 99}) {
        QVERIFY(!rig.view->newItem(ItemType(type), QString()));
        QVERIFY(!rig.view->newVirtualItem(ItemType(type)));
    }
    QCOMPARE(rig.view->nextItemNumber(), next);
    QCOMPARE(rig.view->blocks().size(), 1);
    QStringList names;
    rig.configNode()->childNames(names);
    // The root item's entry and its frame's node.
    QCOMPARE(names, (QStringList{"PELMO", "PELMOFrame"}));
}

// The empty class name in the last row marks a type that must build nothing; the test branches on
// it.
void SimulationViewTest::simulatedItemsGetTheirBlocks_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("blockClass");
    QTest::addColumn<int>("kind");
    QTest::newRow("CAN generator") << int(BusCan1) << int(CanGeneratorItem) << "XCanIGBlock"
                                   << int(XBlock::GeneratorBlock);
    // CAN and LIN generators share one block class, so it is the frame's kind() that tells them
    // apart in the test.
    QTest::newRow("LIN generator") << int(BusLin1) << int(LinGeneratorItem) << "XCanIGBlock"
                                   << int(XBlock::GeneratorBlock);
    QTest::newRow("FlexRay generator") << int(BusFlexRay1) << int(FlexRayGeneratorItem)
                                       << "XFlexRayIGBlock" << int(XBlock::GeneratorBlock);
    QTest::newRow("CAN node without a database") << int(BusCan2) << int(CanNodeItem) << "XCanNodeBlock"
                                                 << int(XBlock::NodeBlock);
    QTest::newRow("FlexRay node without a database") << int(BusFlexRay1) << int(FlexRayNodeItem)
                                                     << "XFlexRayNodeBlock" << int(XBlock::NodeBlock);
    QTest::newRow("LIN node without a database") << int(BusLin1) << int(LinNodeItem) << "XLinNodeBlock"
                                                 << int(XBlock::NodeBlock);
    QTest::newRow("schedule table") << int(BusLin2) << int(ScheduleTableItem)
                                    << "XScheduleTableBlock" << int(XBlock::ScheduleTableBlock);
    QTest::newRow("replay") << int(BusCan1) << int(ReplayItem) << "XReplayBlock" << int(XBlock::ReplayBlock);
    QTest::newRow("panel") << int(BusFlexRay1) << int(PanelItem) << "XPanelBlock"
                           << int(XBlock::PanelBlock);
    // 5 and 10 build nothing.
    QTest::newRow("UDS") << int(BusCan1) << int(UdsItem) << "" << 0;
}

// Follows one simulated item from creation to removal for each type that has a block.
void SimulationViewTest::simulatedItemsGetTheirBlocks()
{
    QFETCH(int, interfaceIndex);
    QFETCH(int, type);
    QFETCH(QString, blockClass);
    QFETCH(int, kind);
    ViewRig rig(interfaceIndex);
    // Read before the item is created, because newItem() uses this number up and the expected name
    // is formed from it.
    const int next = rig.view->nextItemNumber();
    const QString name = SimulationView::defaultName(type, interfaceIndex, next);
    // The name Unnamed asks for a default name; another free name would be kept as given.
    XBlock *block = rig.view->newItem(ItemType(type), QStringLiteral("Unnamed"));
    if (blockClass.isEmpty()) {
        QVERIFY(!block);
        QCOMPARE(rig.view->blocks().size(), 1);
        QCOMPARE(rig.view->nextItemNumber(), next);
        return;
    }
    QVERIFY(block);
    // The leading :: reaches the function, since QFETCH has declared a local string of the same
    // name.
    QCOMPARE(::blockClass(block), blockClass);
    QCOMPARE(block->name(), name);
    QCOMPARE(block->kind(), kind);
    QCOMPARE(block->number(), next);
    QVERIFY(block->blockId() != 0);
    // Its frame is a simulated item of the type, placed in the upper row.
    QVERIFY(block->frame());
    QCOMPARE(block->frame()->kind(), type);
    QVERIFY(block->frame()->isVirtual());
    QVERIFY(block->frame()->proxy() && block->frame()->proxy()->scene() == rig.view->scene());
    const QList<ItemSlot> row = rig.view->virtualRow();
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().block, block);
    QVERIFY(rig.view->realRow().isEmpty());

    // Deleted by the user, it gives back its slot and id.
    const quint8 id = block->blockId();
    rig.view->removeBlock(block);
    QVERIFY(rig.view->virtualRow().isEmpty());
    // The project hands the freed id out again at once, which proves that the block gave it back.
    QCOMPARE(rig.project.allocateBlockId(), id);
}

// A real item is identified by its name. The second request returns null and uses up no number, so
// the counter has moved by one and not by two.
void SimulationViewTest::realItemsAreShownOnce()
{
    ViewRig rig;
    const int next = rig.view->nextItemNumber();
    XBlock *first = rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(first);
    QCOMPARE(first->number(), next);
    QCOMPARE(first->blockId(), quint8(0)); // only simulated items take an id
    QVERIFY(!rig.view->newItem(RealItem, QStringLiteral("Gateway")));
    QCOMPARE(rig.view->realRow().size(), 1);
    QCOMPARE(rig.view->nextItemNumber(), next + 1);
}

// The prefix is matched regardless of case, and for nodes and generators the interface picks the
// bus variant: indexes 0 and 1 are CAN, 2 and 3 LIN, 4 FlexRay. A node is thus 2, 3 or 4 and a
// generator 6, 7 or 8. Type 13 is the answer for every other name, and nothing is built for it.
void SimulationViewTest::storedNamesGiveTheirType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("type");
    QTest::newRow("item") << "item_0001" << 0 << 0;
    QTest::newRow("real") << "Real_0002" << 0 << 1;
    QTest::newRow("node on CAN") << "Node_0003" << 1 << 2;
    QTest::newRow("node on LIN") << "NODE_0003" << 3 << 3;
    QTest::newRow("node on FlexRay") << "Node_0003" << 4 << 4;
    QTest::newRow("generator on CAN") << "IGB1_0004" << 0 << 6;
    QTest::newRow("generator on LIN") << "igb3_0004" << 2 << 7;
    QTest::newRow("generator on FlexRay") << "IGB5_0004" << 4 << 8;
    QTest::newRow("replay") << "Replay1_0005" << 0 << 9;
    QTest::newRow("UDS") << "UDS1_0006" << 0 << 10;
    QTest::newRow("panel") << "Panel5_0007" << 4 << 11;
    QTest::newRow("schedule") << "Schedule3_0008" << 2 << 12;
    QTest::newRow("anything else") << "Gateway" << 0 << 13;
    QTest::newRow("empty") << "" << 0 << 13;
}

void SimulationViewTest::storedNamesGiveTheirType()
{
    QFETCH(QString, name);
    QFETCH(int, interfaceIndex);
    QFETCH(int, type);
    QCOMPARE(SimulationView::itemTypeOfName(name, interfaceIndex), type);
}

// The entries are written with 12 before 3, so the expected order shows that the store's sorting
// decides and not the order of writing.
void SimulationViewTest::restoreFromHandWrittenStore()
{
    IProject project(nullptr, QString());
    ProjectStoreNode *node = project.projectStore()->root()->child(QStringLiteral("Simulations"))->child(
        QStringLiteral("Simulation1"));
    node->child(QStringLiteral("Real_0012"))->setValue(QStringLiteral("1"));
    node->child(QStringLiteral("Real_0003"))->setValue(QStringLiteral("1"));
    QWidget parent;
    parent.resize(1000, 600);
    SimulationView view(&project, BusCan1, &parent);

    // Checked before any event is processed, so the delayed change to the bus name cannot have
    // happened yet.
    QCOMPARE(view.rootBlock()->name(), QStringLiteral("PELMO"));
    QStringList names;
    for (XBlock *block : view.blocks())
        names << block->name();
    // Key order; each keeps the number its name ends in.
    QCOMPARE(names, (QStringList{"PELMO", "Real_0003", "Real_0012"}));
    QCOMPARE(view.blocks().at(1)->number(), 3);
    QCOMPARE(view.blocks().at(2)->number(), 12);
    QCOMPARE(view.blocks().at(2)->frame()->loaded(), 1);
    // Numbering goes on after the highest restored number, 12, and does not fill the gap below it,
    // so new default names do not run into old ones.
    QCOMPARE(view.nextItemNumber(), 13);
    QCOMPARE(view.realRow().size(), 2);
    // 50 ms after it was built the root carries the bus name.
    QTRY_COMPARE_WITH_TIMEOUT(view.rootBlock()->name(), QStringLiteral("CAN 1"), kTryTimeoutMs);
}

// Entries with an empty, non-numeric, unknown or negative value are skipped without stopping the
// ones after them. An entry named Unnamed is skipped too, although its value is a valid type.
void SimulationViewTest::restoreSurvivesCraftedEntries()
{
    IProject project(nullptr, QString());
    ProjectStoreNode *node = project.projectStore()->root()->child(QStringLiteral("Simulations"))->child(
        QStringLiteral("Simulation2"));
    const QList<QPair<QString, QString>> entries = {
        {"Empty_0001", ""},
        {"NotANumber", "abc"},
        {"Unknown_0002", "99"},
        {"Negative", "-5"},
        {"Unnamed", "1"},
        {"Item_0040", "1"},      // a second root: not built
        {"Realistic", "1"},      // no digits: a number after all others
        {"Node_0012", "2"},      // a database node, without a database here
        {"IGB2_0100", "1"},      // by its name a generator
    };
    for (const auto &entry : entries)
        node->child(entry.first)->setValue(entry.second);
    SimulationView view(&project, BusCan2);
    QStringList names;
    QList<int> numbers;
    for (XBlock *block : view.blocks()) {
        names << block->name();
        numbers << block->number();
    }
    // In the store's key order, after the root.
    QCOMPARE(names, (QStringList{"PELMO", "IGB2_0100", "Node_0012", "Realistic"}));
    // The first number is the root's and is left out. IGB2_0100 and Node_0012 keep 100 and 12.
    // Realistic has no digits and gets the highest plus one, 101, so the next free number is 102.
    QCOMPARE(numbers.mid(1), (QList<int>{100, 12, 101}));
    QCOMPARE(view.nextItemNumber(), 102);
}

// Deleting by the user, unlike closing the view, also removes the item's store entry.
void SimulationViewTest::userDeletionFreesSlotIdAndEntry()
{
    ViewRig rig;
    SimulationView *view = rig.view.get();
    auto *first = new VirtualBlock(view, QStringLiteral("IGB1_0000"));
    auto *second = new VirtualBlock(view, QStringLiteral("IGB1_0001"));
    view->addBlock(first, CanGeneratorItem);
    view->addBlock(second, CanGeneratorItem);
    // The entry is written by hand and given a child, so that the deletion has to remove a node
    // with content below it.
    rig.configNode()->child(first->name())->setValue(QStringLiteral("6"));
    rig.configNode()->child(first->name())->child(QStringLiteral("Setting"))->setValue(
        QStringLiteral("x"));
    const quint8 id = first->blockId();
    QVERIFY(id != 0);
    QVERIFY(view->isVirtualNameUsed(QStringLiteral("IGB1_0000")));
    QVERIFY(!view->isVirtualNameUsed(QString()));

    // Del() asks before it removes anything. Answering yes here keeps the test from waiting for a
    // dialog.
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    first->frame()->Del();

    // From here on the deleted block's pointer is compared but no longer dereferenced.
    QVERIFY(!view->blocks().contains(first));
    QVERIFY(!view->isVirtualNameUsed(QStringLiteral("IGB1_0000")));
    QVERIFY(!rig.configNode()->children().contains(QStringLiteral("IGB1_0000")));
    // The remaining block keeps its place; the row does not close up.
    QCOMPARE(xs(view->virtualRow()), QList<int>{292});
    // The freed index and id are taken again.
    auto *third = new VirtualBlock(view, QStringLiteral("IGB1_0002"));
    // The id is taken when the block is constructed, before addBlock() places it.
    QCOMPARE(third->blockId(), id);
    view->addBlock(third, CanGeneratorItem);
    // The new block fills the free position 150 but stands last in the list.
    QCOMPARE(xs(view->virtualRow()), (QList<int>{292, 150}));
}

// Answering no must leave the block in the view. The question shows the block's own name.
void SimulationViewTest::deleteQuestionNamesTheBlock()
{
    ViewRig rig;
    XBlock *real = rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    QString asked;
    SimulationFrame::setQuestion([&asked](const QString &title, const QString &text) {
        asked = title + QLatin1Char('|') + text;
        return false;
    });
    real->frame()->Del();
    QCOMPARE(asked, QStringLiteral("Remove Node|Remove node \"Gateway\"? This cannot be undone."));
    QVERIFY(rig.view->blocks().contains(real));
}

// Closing must not look like deletion, or a project would lose its simulated items whenever the
// view is closed.
void SimulationViewTest::closingTheViewKeepsTheEntries()
{
    ViewRig rig;
    rig.view->addBlock(new VirtualBlock(rig.view.get(), QStringLiteral("IGB1_0000")), CanGeneratorItem);
    // Fetched while the view still exists, since configNode() asks it for the interface. The node
    // belongs to the project's store and outlives the view.
    ProjectStoreNode *node = rig.configNode();
    node->child(QStringLiteral("IGB1_0000"))->setValue(QStringLiteral("6"));
    rig.view.reset();
    QStringList names;
    node->childNames(names);
    QCOMPARE(names, (QStringList{"IGB1_0000", "IGB1_0000Frame", "PELMO", "PELMOFrame"}));
    // Every id went back with the blocks.
    QCOMPARE(rig.project.allocateBlockId(), quint8(1));
}

// One real item can stand for several nodes, and each of its names has to be found. The comparison
// is case sensitive, and neither simulated items nor the root count.
void SimulationViewTest::containsNodeSeesSeveralNodeItems()
{
    ViewRig rig;
    rig.view->newItem(RealItem, QStringLiteral("Gateway"));
    rig.view->newRealItem({QStringLiteral("A"), QStringLiteral("B")});
    rig.view->addBlock(new VirtualBlock(rig.view.get(), QStringLiteral("Sim")), CanGeneratorItem);
    QVERIFY(rig.view->containsNode(QStringLiteral("Gateway")));
    QVERIFY(rig.view->containsNode(QStringLiteral("B")));
    QVERIFY(!rig.view->containsNode(QStringLiteral("Unknown")));
    QVERIFY(!rig.view->containsNode(QStringLiteral("gateway")));
    QVERIFY(!rig.view->containsNode(QStringLiteral("Sim"))); // the upper row is not asked
    QVERIFY(!rig.view->containsNode(QStringLiteral("PELMO")));
}

// The window under test belongs to BusCan1, so a helper for another interface and one without
// names must both leave just the root. Several names make one block, called Unknown.
void SimulationViewTest::nodeHelperBecomesRealItems_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("one name") << int(BusCan1) << QStringList{"Gateway"}
                              << QStringList{"PELMO", "Gateway"};
    QTest::newRow("two names, one item") << int(BusCan1) << QStringList{"A", "B"}
                                         << QStringList{"PELMO", "Unknown"};
    QTest::newRow("other interface") << int(BusCan2) << QStringList{"Gateway"}
                                     << QStringList{"PELMO"};
    QTest::newRow("no names") << int(BusCan1) << QStringList{} << QStringList{"PELMO"};
}

// Hands a node record to the window from a second thread and checks that the block appears later
// in the window's own thread.
void SimulationViewTest::nodeHelperBecomesRealItems()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QStringList, names);
    QFETCH(QStringList, blocks);
    IProject project(nullptr, QString());
    SimulationWindow window(&project, BusCan1, QStringLiteral("CAN 1"));
    {
        // The helper lives in this inner scope and is gone before events are processed, so
        // newRealItem() has to take what it needs during the call.
        NodeHelper helper;
        helper.interfaceIndex = interfaceIndex;
        helper.kind = RealItem;
        helper.names = names;
        // Called in the dispatcher's thread, which may free its record at once.
        QThread *thread = QThread::create([&window, &helper] { window.newRealItem(&helper); });
        thread->start();
        // wait() blocks without running this thread's event loop. A newRealItem() that waited for
        // the window's thread to answer would therefore time out here.
        QVERIFY(thread->wait(20000));
        delete thread;
        // A null record has to be ignored.
        window.newRealItem(nullptr);
    }
    QStringList shown;
    // The condition is evaluated repeatedly, so the list is cleared on each pass. The outer
    // parentheses keep the commas inside one macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((shown.clear(), [&] {
        for (XBlock *block : window.view()->blocks())
            shown << block->name();
        return shown.size() == blocks.size();
    }()), 5000);
    shown.replace(0, QStringLiteral("PELMO")); // the root may carry its bus name by now
    QCOMPARE(shown, blocks);
    // Where just the root is expected, the wait above succeeds at once. Processing events now
    // gives a wrongly queued item the chance to appear before the blocks are counted again.
    QCoreApplication::processEvents();
    QCOMPARE(window.view()->blocks().size(), blocks.size());
}

// The scene follows the window, 12 smaller in each direction, while the bus line and the placed
// items stay where they were.
void SimulationViewTest::resizeWidensTheSceneOnly()
{
    IProject project(nullptr, QString());
    SimulationWindow window(&project, BusCan1, QStringLiteral("CAN 1"));
    window.resize(1000, 600);
    window.show(); // a hidden window gets its resize events only when shown
    SimulationView *view = window.view();
    QSignalSpy sizes(view, &SimulationView::sizeChange);
    XBlock *real = view->newItem(RealItem, QStringLiteral("Gateway"));
    const QPointF placed = real->frame()->proxy()->pos();
    const int busLine = view->busLineY();

    window.resize(1200, 700);
    QCOMPARE(view->scene()->sceneRect(), QRectF(0, 0, 1188, 688));
    // Nothing is laid out again.
    QCOMPARE(view->busLineY(), busLine);
    QCOMPARE(real->frame()->proxy()->pos(), placed);
    // The signal is waited for rather than expected at once; its first argument is the interface
    // index.
    QTRY_VERIFY_WITH_TIMEOUT(!sizes.isEmpty(), kTryTimeoutMs);
    QCOMPARE(sizes.last().first().toInt(), int(BusCan1));
}

// A name counts as taken through a block in the view or through an item entry in the store, even
// one with no block. The store node of a frame does not count, although it exists under that name.
void SimulationViewTest::aNameInUseIsNotTakenAgain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a simulated item's name") << "Engine" << true;
    QTest::newRow("the root's name") << "PELMO" << true;
    QTest::newRow("an item entry of the store") << "Gateway" << true;
    QTest::newRow("a frame's node is no item") << "EngineFrame" << false;
    QTest::newRow("a free name") << "Brakes" << false;
}

// Two items of one name would share one store node: removing one frees
// the node the other saves into.
void SimulationViewTest::aNameInUseIsNotTakenAgain()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    ViewRig rig;
    QVERIFY(rig.view->newItem(CanNodeItem, QStringLiteral("Engine")));
    // Written after the view was built, so no block has this name and the store entry alone makes
    // it taken.
    rig.configNode()->child(QStringLiteral("Gateway"))->setValue(QStringLiteral("2"));
    QCOMPARE(rig.view->isItemNameTaken(name), taken);
    const int before = rig.view->blocks().size();
    XBlock *block = rig.view->newItem(CanGeneratorItem, name);
    QCOMPARE(!block, taken);
    QCOMPARE(rig.view->blocks().size(), before + (taken ? 0 : 1));
    // Counting the blocks of that name also covers the refused cases: one for Engine and PELMO,
    // none for Gateway.
    int named = 0;
    for (XBlock *other : rig.view->blocks())
        named += other->name() == name ? 1 : 0;
    QVERIFY(named <= 1);
}

// With a next number of 1, the first generator is IGB1_0001 and is renamed to IGB1_0002. The
// counter then stands at 2, whose name is in use, so the new generator gets IGB1_0003 and the
// counter moves to 4.
void SimulationViewTest::defaultNamePassesOverANameInUse()
{
    ViewRig rig;
    const int next = rig.view->nextItemNumber();
    const QString nextName = SimulationView::defaultName(CanGeneratorItem, BusCan1, next);
    const QString afterName = SimulationView::defaultName(CanGeneratorItem, BusCan1, next + 1);
    // Named by hand (as a rename does) after the name the next number gives.
    XBlock *renamed = rig.view->newItem(CanGeneratorItem, nextName);
    QVERIFY(renamed);
    rig.configNode()->child(nextName)->setValue(QString::number(int(CanGeneratorItem)));
    // A rename has two halves, the block and its store node. The entry is written beforehand so
    // that renameChild() has a node to rename.
    rig.view->renameBlock(renamed, afterName);
    QVERIFY(rig.configNode()->renameChild(nextName, afterName));
    XBlock *generator = rig.view->newItem(CanGeneratorItem, QStringLiteral("Unnamed"));
    QVERIFY(generator);
    QCOMPARE(generator->name(), SimulationView::defaultName(CanGeneratorItem, BusCan1, next + 2));
    QCOMPARE(generator->number(), next + 2);
    QCOMPARE(rig.view->nextItemNumber(), next + 3);
}

// A real item may share its name with a simulated one, unlike two simulated items. The store entry
// then belongs to the simulated item, and deleting the real one must not remove it.
void SimulationViewTest::realItemOfASimulatedItemsNameLeavesItsEntry()
{
    ViewRig rig;
    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    XBlock *node = rig.view->newItem(CanGeneratorItem, QStringLiteral("Engine"));
    QVERIFY(node);
    rig.configNode()->child(QStringLiteral("Engine"))->setValue(QString::number(int(CanGeneratorItem)));
    XBlock *real = rig.view->newItem(RealItem, QStringLiteral("Engine"));
    QVERIFY(real);
    real->frame()->Del();
    // The simulated item still saves into its own node.
    node->saveConfig();
    QVERIFY(rig.configNode()->children().contains(QStringLiteral("Engine")));
    // Compares the node itself and not just its name: saving must go to the node in the store, not
    // to a detached one.
    QCOMPARE(node->configNode(), rig.configNode()->children().value(QStringLiteral("Engine")));
    QCOMPARE(node->configNode()->value, QString::number(int(CanGeneratorItem)));
    node->frame()->Del();
    QVERIFY(!rig.configNode()->children().contains(QStringLiteral("Engine")));
}

void SimulationViewTest::oneScheduleTablePerView_data()
{
    QTest::addColumn<bool>("restored");
    QTest::newRow("created from the menu") << false;
    QTest::newRow("restored from the project") << true;
}

// The limit of one table has to hold for a table from the menu and for a restored one, and has to
// end when that table is deleted.
void SimulationViewTest::oneScheduleTablePerView()
{
    QFETCH(bool, restored);
    IProject project(nullptr, QString());
    ProjectStoreNode *items = project.projectStore()->root()->child(QStringLiteral("Simulations"))->child(
        QStringLiteral("Simulation3"));
    // Has to be in the store before the view below is built. BusLin1 has index 2, hence
    // Simulation3 and Schedule3.
    if (restored)
        items->child(QStringLiteral("Schedule3_0004"))->setValue(QString::number(int(ScheduleTableItem)));
    SimulationView view(&project, BusLin1);
    QAction *entry = entryNamed(view.contextMenu(), QStringLiteral("New Schedule Table Node"));
    QVERIFY(entry);
    // value() gives null when no table was restored, so the check below fails cleanly where at()
    // would run out of range.
    XBlock *table = restored ? view.blocks().value(1) : view.newVirtualItem(ScheduleTableItem);
    QVERIFY(table);
    QCOMPARE(table->kind(), int(XBlock::ScheduleTableBlock));
    QVERIFY(!entry->isEnabled());
    // Nor is a second one built some other way.
    QVERIFY(!view.newVirtualItem(ScheduleTableItem));
    QCOMPARE(view.blocks().size(), 2);

    SimulationFrame::setQuestion([](const QString &, const QString &) { return true; });
    table->frame()->Del();
    QCOMPARE(view.blocks().size(), 1);
    QVERIFY(entry->isEnabled());
    // Deleting the table frees the place for a new one, which locks the menu entry again.
    QVERIFY(view.newVirtualItem(ScheduleTableItem));
    QVERIFY(!entry->isEnabled());
}

CORVANE_TEST_CLASS(SimulationViewTest);
#include "tst_simulationview.moc"
