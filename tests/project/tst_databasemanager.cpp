#include "testregistry.h"

#include <device/framekeycache.h>
#include <project/databasemanager.h>

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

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
    void pointersOutliveUnload();
    void channelOutOfRange();
    void fibexInPool();
    void sameDatabaseOnTwoChannels();
    void reloadWhileDecoding();
    void oneInstance();

private:
    static QString dbcPath() { return CorvaneTest::dataPath("registry.dbc"); }
    static QString ldfPath() { return CorvaneTest::dataPath("registry.ldf"); }
    static QString fibexPath() { return CorvaneTest::dataPath("registry.xml"); }
};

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
    QCOMPARE(spy.first().at(0).value<void *>(), static_cast<void *>(registry.dbcFile(1)));
    QCOMPARE(spy.first().at(1).toInt(), 1);
    QCOMPARE(registry.dbcNetwork(1), &registry.dbcFile(1)->network);
    QVERIFY(registry.dbcNetwork(1)->findMsgByID(0x100));
    QVERIFY(!registry.dbcNetwork(0));
    QVERIFY(!registry.ldfNetwork(1));
}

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
    for (int channel = 0; channel < 8; ++channel)
        QCOMPARE(registry.fibexFile(channel), file);
    QVERIFY(registry.fibexModel(0));

    // A failed FIBEX load keeps the database that was there.
    registry.loadFibex(CorvaneTest::dataPath("missing.xml"), BusFlexRay1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(registry.fibexFile(0), file);

    registry.unloadFibex(BusFlexRay1);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).value<void *>(), nullptr);
    QCOMPARE(spy.last().at(1).toInt(), int(BusFlexRay1));
    QVERIFY(!registry.fibexFile(0));
    QVERIFY(!registry.fibexModel(4));
}

void DataBaseManagerTest::unloadEmitsEachTime()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), 0);
    QSignalSpy spy(&registry, &DataBaseManager::networkDbUpdated);
    registry.unloadDbc(0);
    registry.unloadDbc(0);
    registry.unloadLdf(2);
    QCOMPARE(spy.count(), 3);
    for (const QList<QVariant> &args : spy)
        QCOMPARE(args.at(0).value<void *>(), nullptr);
    QCOMPARE(spy.at(2).at(1).toInt(), 2);
    QVERIFY(!registry.dbcFile(0));
}

void DataBaseManagerTest::pointersOutliveUnload()
{
    DataBaseManager registry;
    registry.loadDbc(dbcPath(), 0);
    registry.loadLdf(ldfPath(), 2);
    const Vector::DBC::Network *dbc = registry.dbcNetwork(0);
    const ASAM::LDF::LdfNetwork *ldf = registry.ldfNetwork(2);
    registry.unloadDbc(0);
    registry.loadLdf(ldfPath(), 2);
    QVERIFY(registry.ldfNetwork(2) != ldf);
    QCOMPARE(dbc->findMsgByID(0x100)->name, QStringLiteral("EngineData"));
    QCOMPARE(ldf->frames.value(0x10)->name, QStringLiteral("Lights"));
}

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
    DataBaseManager *registry = DataBaseManager::instance();
    QSignalSpy spy(registry, &DataBaseManager::networkDbUpdated);
    DataBaseManager::loadFibexInPool(fibexPath(), BusFlexRay1).waitForFinished();
    QCOMPARE(spy.count(), 1);
    QVERIFY(registry->fibexModel(BusFlexRay1));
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
    const QSharedPointer<XFrameData> can1 =
        cache.sharedDbcFrame(0x100, registry.dbcNetwork(BusCan1), BusCan1);
    const QSharedPointer<XFrameData> can2 =
        cache.sharedDbcFrame(0x100, registry.dbcNetwork(BusCan2), BusCan2);
    QVERIFY(can1 != can2);
    QCOMPARE(can1->busId(), int(BusCan1));
    QCOMPARE(can2->busId(), int(BusCan2));
    QCOMPARE(can1->dbFrame().dbcMessage(), registry.dbcNetwork(BusCan1)->findMsgByID(0x100));
    QCOMPARE(can2->dbFrame().dbcMessage(), registry.dbcNetwork(BusCan2)->findMsgByID(0x100));
    QCOMPARE(buildHeader(can2->id(), can2->busId(), can2->isFd(), 0, false, 1).at(0), char(0x5A));
}

void DataBaseManagerTest::reloadWhileDecoding()
{
    // A reader never sees a database being built or freed, however often
    // the channel is reloaded under it.
    const QString path = CorvaneTest::dataPath("registry_stress.dbc");
    DataBaseManager registry;
    registry.loadDbc(path, 0);
    std::atomic<bool> done{false};
    std::atomic<int> decoded{0};

    std::thread reader([&]() {
        const unsigned char payload[8] = {0x10, 0x00, 0x50, 0, 0, 0, 0, 0};
        while (!done.load()) {
            if (const Vector::DBC::Network *network = registry.dbcNetwork(0)) {
                XFrameData frame;
                frame.initFromDbcMessage(0x100, network, BusCan1);
                double temp = 0;
                const Vector::DBC::Message *message = network->findMsgByID(0x100);
                if (message && message->findSignalByName(QStringLiteral("Temp"))
                                   ->processAsDouble(payload, int(sizeof payload), temp)
                    && temp == 40.0 && frame.signalValues().size() == 2)
                    ++decoded;
            }
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 1000; ++i)
        registry.loadDbc(path, 0);
    done = true;
    reader.join();
    QVERIFY(decoded.load() > 0);
    QVERIFY(registry.dbcNetwork(0));
}

void DataBaseManagerTest::oneInstance()
{
    QVERIFY(DataBaseManager::instance());
    QCOMPARE(DataBaseManager::instance(), DataBaseManager::instance());
}

CORVANE_TEST_CLASS(DataBaseManagerTest);
#include "tst_databasemanager.moc"
