/*
 * Saves a CAN generator holding one frame and a FlexRay panel holding one signal under an awkward
 * name, then opens the project file twice and looks both up by that name. Views write into the
 * project's store, and the store writes the file, so saving takes both steps in that order. The
 * FlexRay database, frame keys and transmit buffers are shared by the whole process and are
 * therefore reset around each row.
 */
#include "blocktestrig.h"

#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/xpanelblock.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTest;

// Item names are keys of the project file: whatever the user types for a
// generator and for a panel named after it comes back after save and open.
// Fixture: panel_frames.xml (HeadLamp is a signal of PanelLights, slot 26).
namespace {

const FibexFrameKey Lights{26, 1, 2};

// Besides creating the block, stores the item type as a number in the value of the node keyed by
// the unaltered name. Returns null, with no type written, when the view makes no block.
XBlock *addItem(SimulationView *view, ItemType type, const QString &name)
{
    XBlock *block = view->newItem(type, name);
    if (block)
        view->configNode()->child(name)->setValue(QString::number(int(type)));
    return block;
}

// Null for a null block, a block of another kind or a panel without a frame, so results of
// addItem() and blockNamed() can be passed in unchecked and one test of the result is enough.
PanelDialog *panelOf(XBlock *block)
{
    auto *panel = qobject_cast<XPanelBlock *>(block);
    return panel && panel->panelFrame() ? panel->panelFrame()->dialog() : nullptr;
}

} // namespace

class ItemNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyTypedNameComesBackAfterSaveAndOpen_data();
    void everyTypedNameComesBackAfterSaveAndOpen();

private:
    QTemporaryDir m_dir;
};

void ItemNamesTest::init()
{
    QVERIFY(m_dir.isValid());
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
    // The database has to be there before a test builds its panel: HeadLamp is picked from it. The
    // load's own result is not looked at; the check of the model below stands in for it.
    DataBaseManager::instance()->loadFibex(CorvaneTest::dataPath(QStringLiteral("panel_frames.xml")),
                                           BusFlexRay1);
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
}

void ItemNamesTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void ItemNamesTest::everyTypedNameComesBackAfterSaveAndOpen_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("slash inside") << "Front/Left";
    QTest::newRow("slash at the end") << "Gen/";
    QTest::newRow("slash alone") << "/";
    QTest::newRow("the root's key") << "RootConfig";
    QTest::newRow("general") << "general";
    QTest::newRow("GENERAL") << "GENERAL";
    QTest::newRow("General") << "General";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("leading and trailing blanks") << "  Gen  ";
    QTest::newRow("blank inside") << "Gen Two";
    QTest::newRow("percent") << "50% Load";
    // Has to come back letter for letter: decoded once too often it would read "x/y%".
    QTest::newRow("an escape typed") << "x%2Fy%25";
    QTest::newRow("separators") << "A;B=C";
    QTest::newRow("brackets") << "[Gen]";
    QTest::newRow("non-Latin") << QString::fromUtf8("Motor 電源 Ölpumpe");
}

void ItemNamesTest::everyTypedNameComesBackAfterSaveAndOpen()
{
    QFETCH(QString, name);
    // The suffix makes a second key from each row: "Gen/" ends in a slash for the generator, while
    // "Gen/P" has it inside for the panel.
    const QString panelName = name + QStringLiteral("P");
    const QString path = m_dir.filePath(QStringLiteral("names.pelm"));
    {
        // The scope ends the first session before the file is opened again, so the items found
        // later are rebuilt from the file and not taken from live views.
        IProject project(nullptr, QString());
        SimulationView can(&project, BusCan1);
        SimulationView flexRay(&project, BusFlexRay1);
        XBlock *generator = addItem(&can, CanGeneratorItem, name);
        QVERIFY(generator);
        XFrameData message;
        message.initFromDbcNetwork(BusCan1, 2, 0x321, QByteArray::fromHex("5aa5"), 100, 0, true,
                                   nullptr);
        generator->addFrame(message);
        PanelDialog *panel = panelOf(addItem(&flexRay, PanelItem, panelName));
        QVERIFY(panel);
        QVERIFY(panel->addSignal(QStringLiteral("HeadLamp"), Lights));
        can.saveConfig();
        flexRay.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }
    // Round 2 reads what round 1 saved, which shows a name that changes with each save: a percent
    // sign escaped twice but decoded once would pass from "%" to "%25".
    for (int round = 1; round <= 2; ++round) {
        IProject project(nullptr, path);
        SimulationView can(&project, BusCan1);
        SimulationView flexRay(&project, BusFlexRay1);
        XBlock *generator = blockNamed(&can, name);
        QVERIFY2(generator, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(generator->messages()->size(), 1);
        QCOMPARE(generator->messages()->first().id(), quint32(0x321));
        QCOMPARE(generator->messages()->first().data(), QByteArray::fromHex("5aa5"));
        PanelDialog *panel = panelOf(blockNamed(&flexRay, panelName));
        QVERIFY(panel);
        QCOMPARE(panel->frameNames(), QStringList{QStringLiteral("PanelLights")});
        QCOMPARE(panel->forms().size(), 1);
        QCOMPARE(panel->forms().first()->signalName(), QStringLiteral("HeadLamp"));
        // Nothing else came back: no item of a cut name beside it.
        QCOMPARE(can.blocks().size(), 2);
        // Two blocks although one item was added per bus: the other one belongs to the view
        // itself.
        QCOMPARE(flexRay.blocks().size(), 2);
        can.saveConfig();
        flexRay.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }
}

CORVANE_TEST_CLASS(ItemNamesTest);

#include "tst_itemnames.moc"
