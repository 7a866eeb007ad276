/*
 * Qt Test cases that load sample DBC, LDF and FIBEX files into a DataBaseManager and check three
 * outcomes: what the channel slots hold, what networkDbUpdated announces, and what the returned
 * DatabaseLoadResult says. Except for the pool and single-instance tests, every test builds its
 * own registry on the stack, so no slot carries over to the next one. The table tests get their
 * rows from the function of the same name with the _data suffix, and two of them go through
 * loadOfKind to turn a row's kind into a load call. Where a test prepares slots first, the spy is
 * attached after that, so its count covers only the step under test.
 */
#include "testregistry.h"
#include "unusablepaths.h"

#include <device/framekeycache.h>
#include <project/databasemanager.h>

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A load of the database kind a table row names; a DBC on `canBus`.
DatabaseLoadResult loadOfKind(DataBaseManager &registry, int kind, const QString &path, int canBus)
{
    // Only a DBC goes to canBus; an LDF lands on BusLin1 and a FIBEX on BusFlexRay1 whatever the
    // caller passes, so checks on those slots must use these two buses.
    switch (kind) {
    case DatabaseLoadResult::Dbc:
        return registry.loadDbc(path, canBus);
    case DatabaseLoadResult::Ldf:
        return registry.loadLdf(path, BusLin1);
    // Any value other than Dbc and Ldf is loaded as FIBEX, so a new kind needs a case of its own
    // before a table can use it.
    default:
        return registry.loadFibex(path, BusFlexRay1);
    }
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and finds a table by
// its test's name plus _data. Rename both together, or the test loses its rows.
class DataBaseManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void ignoredPaths_data();
    void ignoredPaths();
    void loadDbc();
    void failedLoadEmptiesChannel();
    void ldfSlots();
    void fibexSlot();
    void unloadEmitsEachTime();
    void loadResults_data();
    void loadResults();
    void pathsThatAreNoFilesAndFailedReadsAreFailedLoads_data();
    void pathsThatAreNoFilesAndFailedReadsAreFailedLoads();
    void failedLoadOfEveryKindLeavesNoDatabase_data();
    void failedLoadOfEveryKindLeavesNoDatabase();
    void unloadAllEmptiesEverySlot();
    void outdatedLoadPublishesNothing_data();
    void outdatedLoadPublishesNothing();
    void pointersOutliveUnload();
    void channelOutOfRange();
    void fibexInPool();
    void sameDatabaseOnTwoChannels();
    void reloadWhileDecoding();
    void oneInstance();

private:
    // These helpers are private but not slots, so Qt Test does not take them for tests.
    static QString dbcPath() { return CorvaneTest::dataPath("registry.dbc"); }
    static QString ldfPath() { return CorvaneTest::dataPath("registry.ldf"); }
    static QString fibexPath() { return CorvaneTest::dataPath("registry.xml"); }
};

// The last row pins down that the marker counts anywhere in a path. Were it compared with the
// whole path, "/db/Not Configured/x.dbc" would be a file that fails to load, and a failed load
// empties the slot.
void DataBaseManagerTest::ignoredPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString("");
    QTest::newRow("not configured") << QString("Not Configured");
    QTest::newRow("marked inside") << QString("/db/Not Configured/x.dbc");
}

void DataBaseManagerTest::ignoredPaths()
{
    QFETCH(QString, path);
    DataBaseManager registry;
    // The slots are filled first because an ignored path must leave the old database in place. A
    // failed load is just as silent as an ignored one, so the slot checks at the end, not the
    // signal count, tell the two apart.
    registry.loadDbc(dbcPath(), 0);
    registry.loadLdf(ldfPath(), 2);
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadDbc(path, 0);
    registry.loadLdf(path, 2);
    registry.loadFibex(path, 4);
    QCOMPARE(spy.count(), 0);
    QVERIFY(registry.dbcFile(0));
    QVERIFY(registry.ldfFile(2));
}

void DataBaseManagerTest::loadDbc()
{
    DataBaseManager registry;
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadDbc(dbcPath(), 1);
    QCOMPARE(spy.count(), 1);
    QVERIFY(registry.dbcFile(1));
    // The signal carries the loaded file as a void pointer, then the channel. The pointer is the
    // one the getter returns, so a listener can compare the two.
    QCOMPARE(spy.first().at(0).value<void *>(), static_cast<void *>(registry.dbcFile(1)));
    QCOMPARE(spy.first().at(1).toInt(), 1);
    // A DBC file holds its network as a member, hence the address; the LDF counterpart in
    // ldfSlots() is already a pointer.
    QCOMPARE(registry.dbcNetwork(1), &registry.dbcFile(1)->network);
    QVERIFY(registry.dbcNetwork(1)->findMsgByID(0x100, false));
    // Neither the neighbouring channel nor the LDF slot of the same number is touched: DBC and LDF
    // databases are kept in separate slots.
    QVERIFY(!registry.dbcNetwork(0));
    QVERIFY(!registry.ldfNetwork(1));
}

// A failed load drops the database the channel had but emits nothing, unlike an unload, which
// announces a null pointer. A caller therefore learns of the loss from the returned result, not
// from the signal.
void DataBaseManagerTest::failedLoadEmptiesChannel()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), 0);
    registry.loadLdf(ldfPath(), 3);
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadDbc(CorvaneTest::dataPath("missing.dbc"), 0);
    registry.loadLdf(CorvaneTest::dataPath("missing.ldf"), 3);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!registry.dbcFile(0));
    QVERIFY(!registry.dbcNetwork(0));
    QVERIFY(!registry.ldfFile(3));
    QVERIFY(!registry.ldfNetwork(3));
}

void DataBaseManagerTest::ldfSlots()
{
    DataBaseManager registry;
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadLdf(ldfPath(), BusLin1);
    QCOMPARE(spy.count(), 1);
    // The channel in the signal is the bus number itself, not an index counted from the first LIN
    // bus.
    QCOMPARE(spy.first().at(1).toInt(), int(BusLin1));
    QVERIFY(registry.ldfFile(BusLin1));
    QCOMPARE(registry.ldfNetwork(BusLin1), registry.ldfFile(BusLin1)->network);
    QVERIFY(registry.ldfNetwork(BusLin1)->frames.contains(0x10));
    QVERIFY(!registry.ldfNetwork(BusLin2));
    QVERIFY(!registry.dbcFile(BusLin1));
}

void DataBaseManagerTest::fibexSlot()
{
    DataBaseManager registry;
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadFibex(fibexPath(), BusFlexRay1);
    QCOMPARE(spy.count(), 1);
    ASAM::FIBEX::File *file = registry.fibexFile(BusFlexRay1);
    QVERIFY(file);
    QCOMPARE(spy.first().at(0).value<void *>(), static_cast<void *>(file));
    // One FIBEX file answers for all eight channels, 0 to 7, although it was loaded on BusFlexRay1
    // alone.
    for (int channel = 0; channel < 8; ++channel)
        QCOMPARE(registry.fibexFile(channel), file);
    QVERIFY(registry.fibexModel(0));

    // Unloading through the one bus clears the file for every channel checked, here 0 and 4, and
    // gives a second notice with a null pointer and the bus.
    registry.unloadFibex(BusFlexRay1);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).value<void *>(), nullptr);
    QCOMPARE(spy.last().at(1).toInt(), int(BusFlexRay1));
    QVERIFY(!registry.fibexFile(0));
    QVERIFY(!registry.fibexModel(4));
}

void DataBaseManagerTest::loadResults_data()
{
    // attempted is false only for the row whose path names no file. Warnings do not stop a load:
    // the LDF row expects loaded together with one warning.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("attempted");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<int>("warnings");

    QTest::newRow("a clean DBC") << int(DatabaseLoadResult::Dbc) << "registry.dbc" << true << true << "" << 0;
    QTest::newRow("not configured is no load") << int(DatabaseLoadResult::Dbc) << "Not Configured"
                                               << false << false << "" << 0;
    QTest::newRow("a missing DBC says so") << int(DatabaseLoadResult::Dbc) << "missing.dbc" << true << false
                                           << "does not exist" << 0;
    // This path exists but is a folder, so the expected reason differs from that of a missing
    // file.
    QTest::newRow("a folder is no database") << int(DatabaseLoadResult::Ldf) << "." << true << false
                                             << "not a file" << 0;
    QTest::newRow("a DBC that breaks the grammar gives the reader's reason")
        << int(DatabaseLoadResult::Dbc) << "broken.dbc" << true << false << "" << 0;
    QTest::newRow("an LDF that skipped a line warns")
        << int(DatabaseLoadResult::Ldf) << "warning.ldf" << true << true << "" << 1;
    // The LDF sample is a good file for its own reader, so the failure has to come from reading it
    // as XML, not from opening it.
    QTest::newRow("a FIBEX that is no XML") << int(DatabaseLoadResult::Fibex) << "registry.ldf" << true << false
                                            << "" << 0;
}

// Every load says what it came to: the reason of a failure, the warnings of
// a success, nothing for a path that names no file.
void DataBaseManagerTest::loadResults()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QFETCH(bool, attempted);
    QFETCH(bool, loaded);
    QFETCH(QString, errorPart);
    QFETCH(int, warnings);

    DataBaseManager registry;
    const QString path = file == QLatin1String("Not Configured") ? file : CorvaneTest::dataPath(file);
    const DatabaseLoadResult result = loadOfKind(registry, kind, path, BusCan2);
    QCOMPARE(int(result.kind), kind);
    // The result repeats the path as it was given, even when no load was attempted.
    QCOMPARE(result.path, path);
    QCOMPARE(result.attempted, attempted);
    QCOMPARE(result.loaded, loaded);
    // A failure needs an attempt: "missing.dbc" has attempted true and loaded false, so it failed;
    // "Not Configured" has both false, so it did not.
    QCOMPARE(result.failed(), attempted && !loaded);
    if (result.failed())
        QVERIFY2(!result.error.isEmpty(), "a failure always has a reason");
    QVERIFY2(result.error.contains(errorPart), qPrintable(result.error));
    QCOMPARE(result.warnings.size(), warnings);
}

void DataBaseManagerTest::pathsThatAreNoFilesAndFailedReadsAreFailedLoads_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("errorPart");
    const QList<QPair<DatabaseLoadResult::Kind, const char *>> kinds{
        {DatabaseLoadResult::Dbc, "dbc"}, {DatabaseLoadResult::Ldf, "ldf"}, {DatabaseLoadResult::Fibex, "xml"}};
    // Each kind gets five rows, 15 in all. The part of the file name before the dot picks the sort
    // of unusable path, and the suffix only matches the kind: "fifo.dbc" is a FIFO given to the
    // DBC loader.
    for (const auto &kind : kinds) {
        for (const char *what : {"fifo", "zero", "folder"})
            QTest::addRow("%s as .%s", what, kind.second)
                << int(kind.first) << QStringLiteral("%1.%2").arg(QLatin1String(what), QLatin1String(kind.second))
                << "it is not a file";
        QTest::addRow("sparse file past the limit as .%s", kind.second)
            << int(kind.first) << QStringLiteral("sparse.%1").arg(QLatin1String(kind.second)) << "too large";
        // Every read fails with an I/O error: it loaded as an empty
        // database, and the channel's frames went undecoded without a word.
        QTest::addRow("read that fails as .%s", kind.second)
            << int(kind.first) << QStringLiteral("unreadable.%1").arg(QLatin1String(kind.second)) << "cannot read";
    }
}

void DataBaseManagerTest::pathsThatAreNoFilesAndFailedReadsAreFailedLoads()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, errorPart);
    // The directory has to outlive the load, since it deletes its contents when it goes out of
    // scope. From "sparse.dbc", section() takes "sparse" as the sort of path to make. The size
    // passed is 268435456 + 1 = 268435457 bytes, one more than the limit.
    QTemporaryDir dir;
    // Past the readers' own limits (256 MB each).
    path = UnusablePaths::make(dir, path.section(QLatin1Char('.'), 0, 0), path, (qint64(256) << 20) + 1);
    // An empty path would be ignored by the loaders and show up further down as a load that did
    // not fail, so the test stops here, where the cause is plain.
    QVERIFY(!path.isEmpty());
    DataBaseManager registry;
    DatabaseLoadResult result;
    {
        // Opening a FIFO for reading can block until a writer appears, and then the test run would
        // hang. The block keeps the watchdog alive for the load only; result is declared outside
        // because it is checked afterwards, and fired() has to be asked before the block ends.
        const UnusablePaths::HangWatchdog watchdog(path);
        result = loadOfKind(registry, kind, path, BusCan1);
        QVERIFY(!watchdog.fired());
    }
    QVERIFY(result.failed());
    QVERIFY2(result.error.contains(errorPart), qPrintable(result.error));
    // All three slots are checked in every row, which also shows that a failed load of one kind
    // puts nothing in the slots of the others.
    QVERIFY(!registry.dbcNetwork(BusCan1));
    QVERIFY(!registry.ldfFile(BusLin1));
    QVERIFY(!registry.fibexFile(BusFlexRay1));
}

void DataBaseManagerTest::failedLoadOfEveryKindLeavesNoDatabase_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("DBC") << int(DatabaseLoadResult::Dbc);
    QTest::newRow("LDF") << int(DatabaseLoadResult::Ldf);
    QTest::newRow("FIBEX") << int(DatabaseLoadResult::Fibex);
}

// The interface of a file that did not load has no database, not the one it
// had before, which the user did not ask for any more.
void DataBaseManagerTest::failedLoadOfEveryKindLeavesNoDatabase()
{
    // Each case first insists that a good file loaded. Without that, the empty slot at the end
    // would prove nothing, as it would have been empty from the start.
    QFETCH(int, kind);
    DataBaseManager registry;
    const QString missing = CorvaneTest::dataPath("missing.file");
    switch (kind) {
    case DatabaseLoadResult::Dbc:
        QVERIFY(registry.loadDbc(dbcPath(), BusCan1).loaded);
        QVERIFY(registry.loadDbc(missing, BusCan1).failed());
        QVERIFY(!registry.dbcFile(BusCan1));
        break;
    case DatabaseLoadResult::Ldf:
        QVERIFY(registry.loadLdf(ldfPath(), BusLin2).loaded);
        QVERIFY(registry.loadLdf(missing, BusLin2).failed());
        QVERIFY(!registry.ldfFile(BusLin2));
        break;
    default:
        QVERIFY(registry.loadFibex(fibexPath(), BusFlexRay1).loaded);
        QVERIFY(registry.loadFibex(missing, BusFlexRay1).failed());
        QVERIFY(!registry.fibexFile(BusFlexRay1));
        break;
    }
}

void DataBaseManagerTest::unloadAllEmptiesEverySlot()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), BusCan1);
    registry.loadDbc(dbcPath(), BusCan2);
    registry.loadLdf(ldfPath(), BusLin1);
    registry.loadFibex(fibexPath(), BusFlexRay1);
    // Four databases are loaded by now: two DBC, one LDF and one FIBEX. The FIBEX counts once
    // although it serves every channel. Unloading a single empty slot does emit, see
    // unloadEmitsEachTime(), so unloadAll() is more than a loop over those calls.
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.unloadAll();
    for (int channel = 0; channel < DataBaseManager::ChannelCount; ++channel) {
        QVERIFY(!registry.dbcFile(channel));
        QVERIFY(!registry.ldfFile(channel));
    }
    QVERIFY(!registry.fibexFile(BusFlexRay1));
    // One notice per database that went, none for the empty slots.
    QCOMPARE(spy.count(), 4);
    for (const QList<QVariant> &arguments : spy)
        QCOMPARE(arguments.at(0).value<void *>(), nullptr);
}

void DataBaseManagerTest::outdatedLoadPublishesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("outdatedBy");
    QTest::addColumn<bool>("published");
    // Each kind is paired with a bus it can be loaded on, and gets four rows: one where the ticket
    // stays current and three where another request comes between reserve() and the load.
    const QList<QPair<int, int>> kinds{{DatabaseLoadResult::Dbc, BusCan2},
                                       {DatabaseLoadResult::Ldf, BusLin1},
                                       {DatabaseLoadResult::Fibex, BusFlexRay1}};
    for (const auto &kind : kinds) {
        const QString name = DatabaseLoadResult::kindName(DatabaseLoadResult::Kind(kind.first));
        QTest::addRow("%s: still current", qPrintable(name)) << kind.first << kind.second << "" << true;
        QTest::addRow("%s: a later load asked for", qPrintable(name)) << kind.first << kind.second << "reserve" << false;
        QTest::addRow("%s: unloaded", qPrintable(name)) << kind.first << kind.second << "unload" << false;
        QTest::addRow("%s: all unloaded", qPrintable(name)) << kind.first << kind.second << "unloadAll" << false;
    }
}

// A load whose ticket a later request outdated leaves the slot as that
// request left it, says nothing, and comes back superseded, not failed.
void DataBaseManagerTest::outdatedLoadPublishesNothing()
{
    QFETCH(int, kind);
    QFETCH(int, bus);
    QFETCH(QString, outdatedBy);
    QFETCH(bool, published);
    DataBaseManager registry;
    const auto databaseKind = DatabaseLoadResult::Kind(kind);
    // The ticket is taken for one kind on one bus before the load starts, and is handed to the
    // load later. Any of the requests below, made in between, outdates it.
    const DataBaseManager::Ticket ticket = registry.reserve(databaseKind, bus);
    QVERIFY(ticket != 0);
    // The newer ticket is never used for a load. Reserving alone is enough to outdate the first
    // one, so the slot stays empty in this row.
    if (outdatedBy == QLatin1String("reserve"))
        QVERIFY(registry.reserve(databaseKind, bus) != ticket);
    else if (outdatedBy == QLatin1String("unload") && kind == DatabaseLoadResult::Dbc)
        registry.unloadDbc(bus);
    else if (outdatedBy == QLatin1String("unload") && kind == DatabaseLoadResult::Ldf)
        registry.unloadLdf(bus);
    else if (outdatedBy == QLatin1String("unload"))
        registry.unloadFibex(bus);
    else if (outdatedBy == QLatin1String("unloadAll"))
        registry.unloadAll();

    // The spy must come after the unloads above: they emit even on an empty slot, so an earlier
    // spy would count 1 where 0 is expected.
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    DatabaseLoadResult result;
    // The three getters return different types; a plain void pointer is enough, as only null or
    // not null matters.
    const void *held = nullptr;
    if (kind == DatabaseLoadResult::Dbc) {
        result = registry.loadDbc(dbcPath(), bus, ticket);
        held = registry.dbcFile(bus);
    } else if (kind == DatabaseLoadResult::Ldf) {
        result = registry.loadLdf(ldfPath(), bus, ticket);
        held = registry.ldfFile(bus);
    } else {
        result = registry.loadFibex(fibexPath(), bus, ticket);
        held = registry.fibexFile(bus);
    }
    // A current ticket gives a filled slot, one signal and loaded. An outdated one gives an empty
    // slot, no signal and superseded, with loaded and failed() both false, so a caller that looks
    // only at loaded would mistake it for a failure.
    QCOMPARE(held != nullptr, published);
    QCOMPARE(spy.count(), published ? 1 : 0);
    QCOMPARE(result.loaded, published);
    QCOMPARE(result.superseded, !published);
    QVERIFY(!result.failed());
}

void DataBaseManagerTest::unloadEmitsEachTime()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), 0);
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    // The three calls meet a loaded slot, the slot just emptied, and an LDF slot that never held
    // anything. Each emits a null pointer, so a listener must cope with repeated notices for an
    // empty channel.
    registry.unloadDbc(0);
    registry.unloadDbc(0);
    registry.unloadLdf(2);
    QCOMPARE(spy.count(), 3);
    for (const QList<QVariant> &args : spy)
        QCOMPARE(args.at(0).value<void *>(), nullptr);
    QCOMPARE(spy.at(2).at(1).toInt(), 2);
    QVERIFY(!registry.dbcFile(0));
}

// Code may go on using a raw network pointer after the registry has let go of it. Both ways of
// losing a database are covered: the DBC is unloaded, the LDF is replaced by a new load. The old
// pointers are read while the registry itself still exists.
void DataBaseManagerTest::pointersOutliveUnload()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), 0);
    registry.loadLdf(ldfPath(), 2);
    const Vector::DBC::Network *dbc = registry.dbcNetwork(0);
    const ASAM::LDF::LdfNetwork *ldf = registry.ldfNetwork(2);
    registry.unloadDbc(0);
    registry.loadLdf(ldfPath(), 2);
    // Loading the same file again builds a new network instead of keeping the old one.
    QVERIFY(registry.ldfNetwork(2) != ldf);
    QCOMPARE(dbc->findMsgByID(0x100, false)->name, QStringLiteral("EngineData"));
    QCOMPARE(ldf->frames.value(0x10)->name, QStringLiteral("Lights"));
}

// Channels outside the range are ignored without a signal, and the getters answer null for them.
// This differs from unloading a valid but empty channel, which does emit.
void DataBaseManagerTest::channelOutOfRange()
{
    DataBaseManager registry;
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.loadDbc(dbcPath(), 8);
    registry.loadLdf(ldfPath(), -1);
    registry.unloadDbc(9);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!registry.dbcNetwork(8));
    QVERIFY(!registry.ldfNetwork(-1));
    QVERIFY(!registry.fibexFile(0));
}

void DataBaseManagerTest::fibexInPool()
{
    // loadFibexInPool() is static and fills the shared instance, so the spy has to watch that one
    // and not a registry made here.
    DataBaseManager *registry = DataBaseManager::instance();
    QSignalSpy spy(registry, &DataBaseManager::networkDbUpdated);
    QFuture<DatabaseLoadResult> load = DataBaseManager::loadFibexInPool(fibexPath(), BusFlexRay1);
    // The load runs on a pool thread. QSignalSpy connects directly, so the signal is already
    // counted once the future has finished, with no event loop needed.
    load.waitForFinished();
    QVERIFY(load.result().loaded);
    QCOMPARE(spy.count(), 1);
    QVERIFY(registry->fibexModel(BusFlexRay1));
    // The instance outlives this test, so the file is taken out again to keep it from leaking into
    // others.
    registry->unloadFibex(BusFlexRay1);
}

void DataBaseManagerTest::sameDatabaseOnTwoChannels()
{
    // The same DBC file on CAN 1 and CAN 2: each channel's block gets a
    // frame of its own, built for and sent on its own bus.
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), BusCan1);
    registry.loadDbc(dbcPath(), BusCan2);
    FrameKeyCache cache;
    // Both requests use message 0x100 from equal databases and differ only in network and bus. A
    // cache that looked at the id alone would return the first frame twice, and the second would
    // carry the wrong bus.
    const QSharedPointer<XFrameData> can1 =
        cache.sharedDbcFrame(0x100, registry.dbcNetwork(BusCan1), BusCan1);
    const QSharedPointer<XFrameData> can2 =
        cache.sharedDbcFrame(0x100, registry.dbcNetwork(BusCan2), BusCan2);
    QVERIFY(can1 != can2);
    QCOMPARE(can1->busId(), int(BusCan1));
    QCOMPARE(can2->busId(), int(BusCan2));
    // Each frame refers to the message object of its own channel's database, not to an equal one
    // in the other.
    QCOMPARE(can1->dbFrame().dbcMessage(), registry.dbcNetwork(BusCan1)->findMsgByID(0x100, false));
    QCOMPARE(can2->dbFrame().dbcMessage(), registry.dbcNetwork(BusCan2)->findMsgByID(0x100, false));
    QCOMPARE(buildHeader(can2->id(), can2->busId(), can2->isFd(), 0, false, 1).at(0), char(0x5A));
}

void DataBaseManagerTest::reloadWhileDecoding()
{
    // A reader never sees a database being built or freed, however often
    // the channel is reloaded under it.
    const QString path = CorvaneTest::dataPath("registry_stress.dbc");
    DataBaseManager registry;
    // Loading once before the thread starts gives the reader a database from its first pass.
    registry.loadDbc(path, 0);
    std::atomic<bool> done{false};
    std::atomic<int> decoded{0};

    std::thread reader([&]() {
        const unsigned char payload[8] = {0x10, 0x00, 0x50, 0, 0, 0, 0, 0};
        while (!done.load()) {
            // The pointer is fetched once and used for the whole pass. It may be replaced at any
            // moment, but the old database stays readable, as pointersOutliveUnload() checks;
            // fetching it again halfway could mix two loads.
            if (const Vector::DBC::Network *network = registry.dbcNetwork(0)) {
                XFrameData frame;
                frame.initFromDbcMessage(0x100, network, BusCan1);
                double temp = 0;
                const Vector::DBC::Message *message = network->findMsgByID(0x100, false);
                // A pass counts only if Temp decodes to exactly 40 from the payload and the frame
                // lists both of its signals, so a half-built database would not add to the count.
                if (message && message->findSignalByName(QStringLiteral("Temp"))
                                   ->processAsDouble(payload, int(sizeof payload), temp)
                    && temp == 40.0 && frame.signalValues().size() == 2)
                    ++decoded;
            }
            std::this_thread::yield();
        }
    });

    // Keep QVERIFY and QCOMPARE out of the stretch between starting the thread and joining it. On
    // failure they return from the function, and destroying a thread that is still joinable ends
    // the whole program.
    for (int i = 0; i < 1000; ++i)
        registry.loadDbc(path, 0);
    // The flag has to be set before join(), or the reader would loop forever and join() would
    // never return.
    done = true;
    reader.join();
    QVERIFY(decoded.load() > 0);
    QVERIFY(registry.dbcNetwork(0));
}

void DataBaseManagerTest::oneInstance()
{
    // Without this check, two null pointers would pass the comparison below.
    QVERIFY(DataBaseManager::instance());
    QCOMPARE(DataBaseManager::instance(), DataBaseManager::instance());
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included at the
// end of it; otherwise the meta-object code would be missing when linking.
CORVANE_TEST_CLASS(DataBaseManagerTest);
#include "tst_databasemanager.moc"
