/*
 * Makes pairs of items in simulation views, saves them to a project file and reopens that file,
 * comparing what the blocks hold with what was recorded before the save. Small helpers turn
 * messages into plain text lists, both from a live block and from its store entry, so the two
 * sides compare directly. Where a database is used it is loaded before the view is built. The
 * database manager, key cache and index pool are shared by the whole process, so init and cleanup
 * reset them around each test. The last test does the same round trip with two panel dialogs
 * instead of blocks.
 */
#include "blocktestrig.h"

#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>
#include <simulation/xlinblocks.h>
#include <simulation/xnodeblock.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BlockTest;

// Every item of a node editor saves its messages in file sections named
// after its item number; these tests follow items through saves and
// reopens and check that no two of them ever share a section.

namespace {

// "0x21:5a": one message as the block holds it or as the file keeps it.
QString messageText(quint32 id, const QByteArray &data)
{
    // The id is written without padding and the data with two lowercase hex digits per byte, so id
    // 5 with the bytes 0a and ff reads "0x5:0aff".
    return QStringLiteral("0x%1:%2").arg(id, 0, 16).arg(QString::fromLatin1(data.toHex()));
}

// Gives a block's messages as text, in list order, so a later comparison also notices a changed
// order. The result is a copy and stays valid after the block is gone, which the tests need
// because they compare it with blocks of a reopened project.
QStringList heldMessages(XBlock *block)
{
    QStringList out;
    // LIN nodes keep their messages in a list of their own; the cast gives null for every other
    // kind of block, which then goes on to the common list below.
    if (auto *lin = qobject_cast<XLinNodeBlock *>(block)) {
        for (const XFrameData &message : lin->linMessages())
            out.append(messageText(message.id(), message.data()));
        return out;
    }
    // The lock is held until the function returns, so the whole list is read under the block's
    // message mutex and not just its first entry.
    QMutexLocker locker(block->messageMutex());
    for (const XFrameData &message : *block->messages())
        out.append(messageText(message.id(), message.data()));
    return out;
}

// The messages the store holds under an item's entry, in saved order.
QStringList savedMessages(ProjectStoreNode *entry)
{
    QStringList out;
    for (ProjectStoreNode *message : entry->children()) {
        const auto &keys = message->children();
        // A section without an "id" or "data" key is not skipped: the missing value becomes an
        // empty string, which parses to id 0 and no bytes. Such a message reads "0x0:" and makes
        // the comparison fail visibly.
        const QString id = keys.contains(QStringLiteral("id")) ? keys.value(QStringLiteral("id"))->value
                                                               : QString();
        const QString data = keys.contains(QStringLiteral("data"))
                                 ? keys.value(QStringLiteral("data"))->value
                                 : QString();
        // The file keeps the id as hex digits without a prefix, so "25" must be parsed with base
        // 16 to become 0x25; read as decimal it would come out as 0x19.
        out.append(messageText(id.toUInt(nullptr, 16), QByteArray::fromHex(data.toLatin1())));
    }
    return out;
}

// Picks the loader by interface: LDF for the two LIN buses, FIBEX for FlexRay 1 and DBC for
// everything else. An interface of another bus type added to the tests needs its own branch, or
// its file goes to the DBC loader.
void loadDatabase(int interfaceIndex, const QString &file)
{
    DataBaseManager *databases = DataBaseManager::instance();
    const QString path = CorvaneTest::dataPath(file);
    if (interfaceIndex == BusLin1 || interfaceIndex == BusLin2)
        databases->loadLdf(path, interfaceIndex);
    else if (interfaceIndex == BusFlexRay1)
        databases->loadFibex(path, interfaceIndex);
    else
        databases->loadDbc(path, interfaceIndex);
}

// An item as the context menu makes it: the block and its store entry.
XBlock *addItem(SimulationView *view, ItemType type, const QString &name)
{
    XBlock *block = view->newItem(type, name);
    // The store entry carries the item type as a decimal number. When no block was made, this
    // helper writes nothing and hands the null on; callers check it with QVERIFY.
    if (block)
        view->configNode()->child(name)->setValue(QString::number(int(type)));
    return block;
}

// Something of the user's own in each item: the first data byte of a LIN
// node's first message, a message of a generator. Database nodes of CAN and
// FlexRay start from their database at every opening; they keep what it
// gives them.
void giveOwnValues(XBlock *block, quint8 marker)
{
    if (auto *lin = qobject_cast<XLinNodeBlock *>(block)) {
        // The byte is changed in a local copy that is then set back, because a change to the copy
        // alone would not reach the message. The node must already have a message, so its LDF has
        // to be loaded first.
        QByteArray data = lin->linMessages().first().data();
        data[0] = char(marker);
        lin->linMessages().first().setData(data);
    } else if (block->kind() == XBlock::GeneratorBlock) {
        XFrameData message;
        // The marker goes into both id and data, so two generators differ in each: 0x6B gives id
        // 0x36B with bytes 6b 6b, and 0x94 gives id 0x394 with bytes 94 94.
        message.initFromDbcNetwork(BusCan1, 2, 0x300 + marker, QByteArray(2, char(marker)), 100, 0,
                                   true, nullptr);
        block->addFrame(message);
    }
}

bool saveProject(IProject &project, SimulationView *view, const QString &path)
{
    // The view first writes its state into the store, then the store goes to the file; the other
    // way round the file would miss the latest changes. With several views on one project, the
    // others must have saved their state before this call.
    view->saveConfig();
    return project.projectStore()->save(&path);
}

// A project file with the LIN 1 nodes Door and Seat, each listing the
// message sections named, followed by those sections ("name:id:data").
QByteArray twoLinNodesProject(const QStringList &door, const QStringList &seat,
                              const QStringList &sections)
{
    // Both nodes stand in the section of one simulation. Nothing here stops them from listing the
    // same message section, and one of the data rows relies on that.
    QByteArray text = "[Simulations]\nSimulation3=\n\n[Simulation3]\nDoor=3\nPELMO=\nSeat=3\n";
    auto list = [&text](const char *item, const QStringList &names) {
        text += QByteArray("\n[") + item + "]\n";
        for (const QString &name : names)
            text += name.toLatin1() + "=\n";
    };
    list("Door", door);
    list("Seat", seat);
    for (const QString &section : sections) {
        // "IGBLin3_0000_msg0001:25:a5" becomes the section IGBLin3_0000_msg0001 with id=25 and
        // data=a5. The length is fixed at dlen=1, so the data part has to be a single byte.
        const QStringList parts = section.split(QLatin1Char(':'));
        text += "\n[" + parts.at(0).toLatin1() + "]\nchannel=2\ncomment=\ndata=" + parts.at(2).toLatin1()
                + "\ndlen=1\nen=true\nid=" + parts.at(1).toLatin1() + "\nisDb=true\n";
    }
    return text;
}

} // namespace

class SimulationItemNumbersTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void twoItemsKeepTheirOwnSettingsThroughSavesAndReopens_data();
    void twoItemsKeepTheirOwnSettingsThroughSavesAndReopens();
    void projectsWrittenBeforeOpenWithWhatTheyHold_data();
    void projectsWrittenBeforeOpenWithWhatTheyHold();
    void nodesOfOneNameOnTwoInterfacesKeepTheirOwnMessages();
    void panelsShowingOneSignalKeepTheirOwnForms();

private:
    // One folder serves all tests of the class, so each test uses a file name of its own; the data
    // rows of a test write to the same name one after another.
    QTemporaryDir m_dir;
};

void SimulationItemNumbersTest::init()
{
    // Qt Test runs this before every data row as well, so each row starts with an empty key cache
    // and a fresh index pool, whatever ran before it.
    QVERIFY(m_dir.isValid());
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void SimulationItemNumbersTest::cleanup()
{
    // Databases live in a process-wide manager and would otherwise still be loaded when the next
    // test builds its views.
    DataBaseManager::instance()->unloadAll();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void SimulationItemNumbersTest::twoItemsKeepTheirOwnSettingsThroughSavesAndReopens_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("LIN nodes") << int(BusLin1) << "schedule.ldf" << int(LinNodeItem) << "Door"
                               << "Seat";
    QTest::newRow("CAN nodes") << int(BusCan1) << "nodes.dbc" << int(CanNodeItem) << "Engine"
                               << "Gateway";
    QTest::newRow("FlexRay nodes") << int(BusFlexRay1) << "e2e_frames.xml" << int(FlexRayNodeItem)
                                   << "BodyECU" << "OtherECU";
    QTest::newRow("renamed CAN generators") << int(BusCan1) << "nodes.dbc" << int(CanGeneratorItem)
                                            << "Sender" << "Tester";
}

// Records what two fresh items hold, saves them, then checks block, store entry and item number
// over three reopenings. A mix-up that shows only after a reopened project is saved again is
// caught in the second or third round.
void SimulationItemNumbersTest::twoItemsKeepTheirOwnSettingsThroughSavesAndReopens()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QString, database);
    QFETCH(int, type);
    QFETCH(QString, first);
    QFETCH(QString, second);
    loadDatabase(interfaceIndex, database);
    const QString path = m_dir.filePath(QStringLiteral("items.pelm"));
    const QStringList names{first, second};

    QMap<QString, QStringList> expected;
    {
        ViewRig rig(interfaceIndex);
        // The second item gets the complement of the first marker: ~0x6B is 0x94 once cut back to
        // eight bits. The two differ in every bit, so one item's value cannot pass for the
        // other's.
        quint8 marker = 0x6B;
        for (const QString &name : names) {
            XBlock *block = addItem(rig.view.get(), ItemType(type), name);
            QVERIFY(block);
            giveOwnValues(block, marker);
            marker = quint8(~marker);
            expected.insert(name, heldMessages(block));
            // Two empty lists would compare equal after reopening and prove nothing, so each item
            // must hold at least one message.
            QVERIFY(!expected.value(name).isEmpty());
        }
        // If both items held the same messages, a swap between them would go unnoticed.
        QVERIFY(expected.value(first) != expected.value(second));
        QVERIFY(saveProject(rig.project, rig.view.get(), path));
    }

    // Each round opens the file that the round before it saved, and the expected lists stay those
    // of the very first blocks.
    for (int round = 1; round <= 3; ++round) {
        ViewRig reopened(interfaceIndex, path);
        QSet<int> numbers;
        for (const QString &name : names) {
            XBlock *block = blockNamed(reopened.view.get(), name);
            QVERIFY2(block, qPrintable(QStringLiteral("round %1: %2 missing").arg(round).arg(name)));
            QCOMPARE(heldMessages(block), expected.value(name));
            // What the file kept for the item is the item's own.
            QCOMPARE(savedMessages(block->configNode()), expected.value(name));
            numbers.insert(block->number());
        }
        // A set drops duplicates, so a size of 2 means that the two items have different numbers.
        QCOMPARE(numbers.size(), 2);
        // A new item takes none of the reopened items' numbers.
        XBlock *added = reopened.view->newItem(ItemType(CanGeneratorItem), QString());
        QVERIFY(added);
        QVERIFY(!numbers.contains(added->number()));
        // The extra generator was only a probe for a free number; it is removed before the save so
        // that the file keeps just the two items under test.
        reopened.view->removeBlock(added);
        QVERIFY(saveProject(reopened.project, reopened.view.get(), path));
    }
}

void SimulationItemNumbersTest::projectsWrittenBeforeOpenWithWhatTheyHold_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("door");
    QTest::addColumn<QStringList>("seat");
    QTest::addColumn<int>("doorNumber");
    QTest::addColumn<int>("seatNumber");

    // Written by a program that numbered every reopened item 0: Door lists
    // three sections, and the first two hold Seat's messages. What Door
    // held there is gone (it starts from the LDF); its own third message
    // and all of Seat's come back. Door keeps the number its sections
    // carry, Seat gets a new one.
    const QStringList shared{"IGBLin3_0000_msg0001", "IGBLin3_0000_msg0002", "IGBLin3_0000_msg0003"};
    // Door and Seat both list msg0001 and msg0002, whose ids 0x25 and 0x27 are Seat's. Door is
    // therefore expected with 0x21:5a and 0x22:20 from the LDF and only 0x26:3c from the file. It
    // keeps number 0 from "_0000_", and Seat moves to 1.
    QTest::newRow("sections written twice")
        << twoLinNodesProject(shared, shared.mid(0, 2),
                              {"IGBLin3_0000_msg0001:25:a5", "IGBLin3_0000_msg0002:27:00",
                               "IGBLin3_0000_msg0003:26:3c"})
        << QStringList{"0x21:5a", "0x22:20", "0x26:3c"} << QStringList{"0x25:a5", "0x27:00"} << 0 << 1;
    // As a first save wrote them: each keeps the number it was saved with.
    QTest::newRow("sections of their own")
        << twoLinNodesProject({"IGBLin3_0004_msg0001"}, {"IGBLin3_0002_msg0001"},
                              {"IGBLin3_0004_msg0001:21:c3", "IGBLin3_0002_msg0001:25:a5"})
        << QStringList{"0x21:c3", "0x22:20", "0x26:a6"} << QStringList{"0x25:a5", "0x27:e7"} << 4 << 2;
}

// Opens a handwritten project and checks messages and numbers of both nodes. In the row with
// separate sections the file holds one message per node, and the remaining expected ones, such as
// 0x22:20 for Door, come from the LDF.
void SimulationItemNumbersTest::projectsWrittenBeforeOpenWithWhatTheyHold()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, door);
    QFETCH(QStringList, seat);
    QFETCH(int, doorNumber);
    QFETCH(int, seatNumber);
    loadDatabase(BusLin1, QStringLiteral("schedule.ldf"));
    const QString path = m_dir.filePath(QStringLiteral("before.pelm"));
    {
        // The file object closes at the end of this block, which flushes the text to disk before a
        // view reads it.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), qint64(file.size()));
    }

    // The second round reads what the first one saved, so numbers settled at the first opening
    // must come out the same again.
    for (int round = 1; round <= 2; ++round) {
        ViewRig reopened(BusLin1, path);
        XBlock *doorBlock = blockNamed(reopened.view.get(), QStringLiteral("Door"));
        XBlock *seatBlock = blockNamed(reopened.view.get(), QStringLiteral("Seat"));
        QVERIFY(doorBlock);
        QVERIFY(seatBlock);
        QCOMPARE(heldMessages(doorBlock), door);
        QCOMPARE(heldMessages(seatBlock), seat);
        QCOMPARE(doorBlock->number(), doorNumber);
        QCOMPARE(seatBlock->number(), seatNumber);
        QVERIFY(saveProject(reopened.project, reopened.view.get(), path));
    }
}

// Two LIN views share one project and each has a node called Door, so the name alone cannot tell
// their sections apart.
void SimulationItemNumbersTest::nodesOfOneNameOnTwoInterfacesKeepTheirOwnMessages()
{
    loadDatabase(BusLin1, QStringLiteral("schedule.ldf"));
    loadDatabase(BusLin2, QStringLiteral("schedule.ldf"));
    const QString path = m_dir.filePath(QStringLiteral("twolin.pelm"));
    const QString name = QStringLiteral("Door");
    QStringList onLin1;
    QStringList onLin2;
    {
        // The project is declared before the views that point to it, so it is destroyed after
        // them.
        IProject project(nullptr, QString());
        SimulationView lin1(&project, BusLin1);
        SimulationView lin2(&project, BusLin2);
        XBlock *first = addItem(&lin1, LinNodeItem, name);
        XBlock *second = addItem(&lin2, LinNodeItem, name);
        QVERIFY(first);
        QVERIFY(second);
        giveOwnValues(first, 0x6B);
        giveOwnValues(second, 0x94);
        onLin1 = heldMessages(first);
        onLin2 = heldMessages(second);
        // saveProject collects the state of lin2 only, so lin1 has to write its own into the
        // shared store first; otherwise its node's messages would be missing from the file.
        lin1.saveConfig();
        QVERIFY(saveProject(project, &lin2, path));
    }
    for (int round = 1; round <= 2; ++round) {
        IProject project(nullptr, path);
        SimulationView lin1(&project, BusLin1);
        SimulationView lin2(&project, BusLin2);
        XBlock *first = blockNamed(&lin1, name);
        XBlock *second = blockNamed(&lin2, name);
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(heldMessages(first), onLin1);
        QCOMPARE(heldMessages(second), onLin2);
        lin1.saveConfig();
        QVERIFY(saveProject(project, &lin2, path));
    }
}

// Puts the same signal on two panels, with a different position and comment on each, and checks
// that each panel gets its own form back from the file.
void SimulationItemNumbersTest::panelsShowingOneSignalKeepTheirOwnForms()
{
    const QString path = m_dir.filePath(QStringLiteral("panels.pelm"));
    const QStringList panels{QStringLiteral("Panel5_0001"), QStringLiteral("Panel5_0002")};
    PanelSignalInfo speed;
    speed.frameName = QStringLiteral("GW_VehicleSpeed_01");
    speed.signalName = QStringLiteral("GW_VehicleSpeed");
    speed.values = QStringList{QStringLiteral("0")};
    speed.maximum = 100;
    // Finds a panel's store node by the same path before the save and after reopening, so both
    // halves of the test look at the same place.
    auto panelNode = [](IProject &project, const QString &panel) {
        return project.projectStore()->root()->child(QStringLiteral("Simulations"))
            ->child(QStringLiteral("Simulation5"))->child(panel);
    };
    {
        IProject project(nullptr, QString());
        int offset = 0;
        for (const QString &panel : panels) {
            PanelDialog dialog(panel, panelNode(project, panel), &project, BusFlexRay1);
            // The panel's name is passed along with the signal and is expected back as the form's
            // comment, which tells whose form was restored.
            PanelSignalForm *form = dialog.addSignal(speed, panel);
            QVERIFY(form);
            // The first form goes to (10, 20) and the second to (110, 120); the check after
            // reopening counts the offset up in the same way.
            form->move(10 + offset, 20 + offset);
            offset += 100;
            // Each dialog writes into the project's store before it goes out of scope; the file
            // itself is written once, after both.
            dialog.saveConfig();
        }
        QVERIFY(project.projectStore()->save(&path));
    }
    IProject project(nullptr, path);
    int offset = 0;
    for (const QString &panel : panels) {
        PanelDialog dialog(panel, panelNode(project, panel), &project, BusFlexRay1);
        // The count is checked before first() is used, and a second form here would mean that a
        // panel also picked up the other one's.
        QCOMPARE(dialog.forms().size(), 1);
        QCOMPARE(dialog.forms().first()->signalName(), speed.signalName);
        QCOMPARE(dialog.forms().first()->comment(), panel);
        QCOMPARE(dialog.forms().first()->pos(), QPoint(10 + offset, 20 + offset));
        offset += 100;
    }
}

CORVANE_TEST_CLASS(SimulationItemNumbersTest);

#include "tst_simulation_itemnumbers.moc"
