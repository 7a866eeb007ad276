#include "blocktestrig.h"
#include "poolgate.h"

#include <project/projectdatabases.h>
#include <simulation/paneldialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/xlinblocks.h>
#include <simulation/xnodeblock.h>
#include <simulation/xpanelblock.h>

#include <QPushButton>

#include <ldfcore/ldfnetwork.h>
#include <QtTest>

#include <memory>

using namespace BlockTest;

// Simulated items of a reopened project whose databases load in the pool:
// each kind is saved once with its database, then restored while the load
// is held back. Fixtures: nodes.dbc (Engine sends 0x100 every 20 ms),
// lingenerator.ldf (Climate publishes three frames), panel_frames.xml (BCM
// sends slots 26 and 27; HeadLamp is a signal of PanelLights, slot 26).
namespace {

const FibexFrameKey Lights{26, 1, 2};

// Every node of the subtree as "path = value", in key order.
QStringList flatten(const ProjectStoreNode *node, const QString &path = QString())
{
    QStringList lines;
    for (auto it = node->children().cbegin(); it != node->children().cend(); ++it) {
        const QString childPath = path + QLatin1Char('/') + it.key();
        lines.append(childPath + QStringLiteral(" = ") + it.value()->value);
        lines += flatten(it.value(), childPath);
    }
    return lines;
}

// The slots of the transmit-buffer entries placed switched on.
QSet<int> slotsPlacedOn(const QList<QByteArray> &commands)
{
    QSet<int> placed;
    for (const QByteArray &raw : commands) {
        if (raw.size() < 12 || quint8(raw.at(0)) != 0xE4 || raw.at(1) != 0x10 || raw.at(5) != 0)
            continue;
        placed.insert(((quint8(raw.at(7)) & 0x07) << 8) | quint8(raw.at(8)));
    }
    return placed;
}

// Counts the frames of one identifier the project is asked to send; the
// senders call from their own threads.
class SendCounter : public QObject
{
public:
    SendCounter(Project *project, quint32 id) : m_id(id)
    {
        connect(project, &Project::sigSendFrame, this, [this](const XBusFrame &frame) {
            if (frame.id() == m_id)
                m_count.fetchAndAddOrdered(1);
        }, Qt::DirectConnection);
    }
    int count() const { return m_count.loadAcquire(); }

private:
    const quint32 m_id;
    QAtomicInt m_count;
};

PanelDialog *panelOf(XBlock *block)
{
    auto *panel = qobject_cast<XPanelBlock *>(block);
    return panel && panel->panelFrame() ? panel->panelFrame()->dialog() : nullptr;
}

XLinNodeBlock *linNodeOf(XBlock *block)
{
    return qobject_cast<XLinNodeBlock *>(block);
}

// A generator's row picked from the loaded database of the bus: EngineFast
// (0x100, every 20 ms), Climate's first LIN frame, PanelLights.
XFrameData databaseMessage(int bus)
{
    DataBaseManager *databases = DataBaseManager::instance();
    XFrameData message;
    if (bus == BusFlexRay1) {
        message.initFromFibexNetwork(0, quint16(Lights.slotId), quint8(Lights.baseCycle),
                                     quint8(Lights.repetition), 1, 0, QByteArray(4, '\0'), true,
                                     databases->fibexModel(bus), bus);
    } else if (bus == BusLin1) {
        const ASAM::LDF::LdfNetwork *network = databases->ldfNetwork(bus);
        message.initFromLdfFrame(network->frames.firstKey(), network, bus);
    } else {
        message.initFromDbcMessage(0x100, databases->dbcNetwork(bus), bus);
    }
    return message;
}

} // namespace

class LateDatabasesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void itemWaitsForItsDatabase_data();
    void itemWaitsForItsDatabase();
    void itemWithoutItsDatabaseKeepsItsSavedSettings_data();
    void itemWithoutItsDatabaseKeepsItsSavedSettings();

private:
    void addItemColumns();
    // Names the row's database in the project and loads it as an opened
    // project does; the future is that of the pool task.
    QFuture<QList<DatabaseLoadResult>> startLoading();
    // The first session: the item built with its database, changed as a
    // user would, saved; saved is what the save wrote under Simulations.
    void buildAndSave(QStringList *saved);
    // What a new process starts from: no database, no shared frame records,
    // every transmit buffer free, nothing recorded.
    void reopen();
    QStringList savedItems() const
    {
        return flatten(m_project->projectStore()->root()->child(QStringLiteral("Simulations")));
    }

    std::unique_ptr<IProject> m_project;
    std::unique_ptr<CommandLog> m_log;
    std::unique_ptr<SimulationView> m_view;
};

void LateDatabasesTest::init()
{
    DataBaseManager::instance()->unloadAll();
    openSendingProject(m_project, m_log);
}

void LateDatabasesTest::cleanup()
{
    m_view.reset();
    closeSendingProject(m_project, m_log);
    DataBaseManager::instance()->unloadAll();
}

void LateDatabasesTest::addItemColumns()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("database");
}

QFuture<QList<DatabaseLoadResult>> LateDatabasesTest::startLoading()
{
    QFETCH(int, bus);
    QFETCH(QString, database);
    DatabaseLoadResult::Kind kind;
    if (!ProjectDatabases::kindOfBus(bus, &kind))
        return {};
    ProjectStoreNode *root = m_project->projectStore()->root();
    root->child(QStringLiteral("Interfaces"))
        ->child(busName(bus))
        ->child(ProjectDatabases::storeKey(kind))
        ->setValue(CorvaneTest::dataPath(database));
    return ProjectDatabases::loadAll(root, QString(), DataBaseManager::instance());
}

void LateDatabasesTest::buildAndSave(QStringList *saved)
{
    QFETCH(int, bus);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFuture<QList<DatabaseLoadResult>> loading = startLoading();
    loading.waitForFinished();
    QCOMPARE(loading.resultCount(), 1);
    QVERIFY2(loading.result().value(0).loaded, qPrintable(loading.result().value(0).error));
    m_view = std::make_unique<SimulationView>(m_project.get(), bus);
    XBlock *block = m_view->newItem(ItemType(type), name);
    QVERIFY(block);
    m_view->configNode()->child(name)->setValue(QString::number(type));
    if (XLinNodeBlock *node = linNodeOf(block)) {
        // The user's change: the first data byte of the first frame.
        XFrameData &message = node->linMessages().first();
        QByteArray data = message.data();
        data[0] = char(0x5A);
        message.setData(data);
    }
    if (PanelDialog *panel = panelOf(block))
        panel->addSignal(QStringLiteral("HeadLamp"), Lights);
    if (block->kind() == XBlock::GeneratorBlock)
        block->addFrame(databaseMessage(bus));
    m_view->saveConfig();
    m_view.reset();
    *saved = savedItems();
    QVERIFY(!saved->isEmpty());
}

void LateDatabasesTest::reopen()
{
    DataBaseManager::instance()->unloadAll();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
    m_log->take();
}

void LateDatabasesTest::itemWaitsForItsDatabase_data()
{
    addItemColumns();
    QTest::newRow("CAN node") << int(BusCan1) << int(CanNodeItem) << "Engine" << "nodes.dbc";
    QTest::newRow("LIN node") << int(BusLin1) << int(LinNodeItem) << "Climate"
                              << "lingenerator.ldf";
    QTest::newRow("FlexRay node") << int(BusFlexRay1) << int(FlexRayNodeItem) << "BCM"
                                  << "panel_frames.xml";
    QTest::newRow("signal panel") << int(BusFlexRay1) << int(PanelItem) << "Panel5_0001"
                                  << "panel_frames.xml";
}

void LateDatabasesTest::itemWaitsForItsDatabase()
{
    QFETCH(int, bus);
    QFETCH(int, type);
    QFETCH(QString, name);
    QStringList saved;
    buildAndSave(&saved);
    if (QTest::currentTestFailed())
        return;
    reopen();
    m_project->setRunState(IProject::Running);
    SendCounter engineFast(m_project.get(), 0x100);

    PoolGate gate;
    const QFuture<QList<DatabaseLoadResult>> loading = startLoading();
    QVERIFY(!loading.isFinished());
    m_view = std::make_unique<SimulationView>(m_project.get(), bus);
    // A save while the database is on its way writes the item back as the
    // file had it.
    m_view->saveConfig();
    QCOMPARE(savedItems(), saved);

    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(loading.isFinished(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(blockNamed(m_view.get(), name), WaitMs);
    XBlock *block = blockNamed(m_view.get(), name);

    switch (type) {
    case CanNodeItem: {
        auto *node = qobject_cast<XCanNodeBlock *>(block);
        QVERIFY(node && node->node());
        QTRY_VERIFY_WITH_TIMEOUT(engineFast.count() >= 3, WaitMs);
        break;
    }
    case LinNodeItem: {
        XLinNodeBlock *node = linNodeOf(block);
        QVERIFY(node && node->node());
        QCOMPARE(node->linMessages().size(), 3);
        QCOMPARE(quint8(node->linMessages().first().data().at(0)), quint8(0x5A));
        break;
    }
    case FlexRayNodeItem: {
        auto *node = qobject_cast<XFlexRayNodeBlock *>(block);
        QVERIFY(node && node->ecu());
        QCOMPARE(slotsPlacedOn(m_log->take()), (QSet<int>{26, 27}));
        break;
    }
    case PanelItem: {
        PanelDialog *panel = panelOf(block);
        QVERIFY(panel);
        QCOMPARE(panel->frameNames(), QStringList{QStringLiteral("PanelLights")});
        QVERIFY(!panel->frame(QStringLiteral("PanelLights"))->signalValues().isEmpty());
        m_log->take();
        panel->startButton()->click();
        QVERIFY(panel->isRunning());
        QCOMPARE(slotsPlacedOn(m_log->take()), QSet<int>{26});
        panel->startButton()->click();
        break;
    }
    default:
        QFAIL("no such item");
    }

    // Set up from the database, the item saves what it saved before; and
    // a database that goes later takes nothing from it.
    m_view->saveConfig();
    QCOMPARE(savedItems(), saved);
    DataBaseManager::instance()->unloadAll();
    m_view->saveConfig();
    QCOMPARE(savedItems(), saved);
}

void LateDatabasesTest::itemWithoutItsDatabaseKeepsItsSavedSettings_data()
{
    addItemColumns();
    QTest::addColumn<bool>("bindsAgain");
    QTest::newRow("CAN node") << int(BusCan1) << int(CanNodeItem) << "Engine" << "nodes.dbc" << true;
    QTest::newRow("CAN generator") << int(BusCan1) << int(CanGeneratorItem) << "CanGen"
                                   << "nodes.dbc" << true;
    QTest::newRow("CAN 2 generator") << int(BusCan2) << int(CanGeneratorItem) << "CanGen"
                                     << "nodes.dbc" << true;
    QTest::newRow("LIN node") << int(BusLin1) << int(LinNodeItem) << "Climate"
                              << "lingenerator.ldf" << true;
    QTest::newRow("LIN generator") << int(BusLin1) << int(LinGeneratorItem) << "LinGen"
                                   << "lingenerator.ldf" << true;
    QTest::newRow("LIN schedule table") << int(BusLin1) << int(ScheduleTableItem) << "Schedule3_0001"
                                        << "lingenerator.ldf" << true;
    QTest::newRow("FlexRay node") << int(BusFlexRay1) << int(FlexRayNodeItem) << "BCM"
                                  << "panel_frames.xml" << true;
    QTest::newRow("FlexRay generator") << int(BusFlexRay1) << int(FlexRayGeneratorItem) << "FlexRayGen"
                                       << "panel_frames.xml" << true;
    QTest::newRow("signal panel") << int(BusFlexRay1) << int(PanelItem) << "Panel5_0001"
                                  << "panel_frames.xml" << true;
}

// The database did not load this time (moved, on a share not mounted): the
// item could not read back what it saved, and a save writes its entries
// back unchanged (a row's isDb, its cycle, a panel's frame name), telling
// the user once. With the database back the item is whole again.
void LateDatabasesTest::itemWithoutItsDatabaseKeepsItsSavedSettings()
{
    QFETCH(int, bus);
    QFETCH(QString, name);
    QFETCH(bool, bindsAgain);
    QStringList saved;
    buildAndSave(&saved);
    if (QTest::currentTestFailed())
        return;
    ProjectStore *store = m_project->projectStore();
    QVERIFY(store->takeKeptItemsToTell().isEmpty());
    reopen();
    m_view = std::make_unique<SimulationView>(m_project.get(), bus);
    XBlock *block = blockNamed(m_view.get(), name);
    QVERIFY(block);
    m_view->saveConfig();
    QCOMPARE(savedItems(), saved);
    const QString item = QStringLiteral("%1 \"%2\"").arg(busName(bus), name);
    const QStringList kept = store->takeKeptItemsToTell();
    if (bus == BusLin1 && name.startsWith(QLatin1String("Schedule")))
        QVERIFY(kept.isEmpty()); // a schedule table keeps nothing of its own
    else
        QCOMPARE(kept, QStringList{item});
    // Told once while the project is open.
    m_view->saveConfig();
    QVERIFY(store->takeKeptItemsToTell().isEmpty());
    QCOMPARE(savedItems(), saved);
    if (!bindsAgain)
        return;

    m_view.reset();
    reopen();
    startLoading().waitForFinished();
    m_view = std::make_unique<SimulationView>(m_project.get(), bus);
    block = blockNamed(m_view.get(), name);
    QVERIFY(block);
    m_view->saveConfig();
    QCOMPARE(savedItems(), saved);
    // Bound again: nothing is kept back, and a generator's row has its
    // database object and signals again.
    QVERIFY(store->takeKeptItemsToTell().isEmpty());
    if (block->kind() == XBlock::GeneratorBlock) {
        // A FlexRay generator holds its rows as shared frames only.
        QList<XFrameData> rows;
        {
            QMutexLocker locker(block->messageMutex());
            rows = *block->messages();
        }
        if (rows.isEmpty()) {
            for (const QSharedPointer<XFrameData> &frame : block->sharedFrames())
                rows.append(*frame);
        }
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows.first().dbFrame().isNull());
        QVERIFY(!rows.first().signalValues().isEmpty());
    }
}

CORVANE_TEST_CLASS(LateDatabasesTest);

#include "tst_latedatabases.moc"
