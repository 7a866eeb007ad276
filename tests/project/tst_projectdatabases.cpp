/*
 * Checks how a project's stored database paths are resolved, rewritten for a new project location,
 * listed from the store and loaded in the background. The path tests run on made-up paths: a _data
 * slot fills the rows that Qt Test feeds one at a time to the slot of the same name. The last two
 * tests build a ProjectStore in memory, with a node for each bus under Interfaces and the path in
 * a child keyed by database kind. The load test also writes a DBC file and follows it from
 * loadAll, through the registry's signal, to the finished future and the decoded signal.
 */
#include "testregistry.h"

#include <device/xbusframe.h>
#include <Vector/DBC.h>
#include <project/databasemanager.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>

#include <QFutureWatcher>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

// Where a project's database paths lead, before and after the project is
// saved under another name.
class ProjectDatabasesTest : public QObject
{
    Q_OBJECT

private slots:
    void resolvePath_data();
    void resolvePath();
    void rebasePathReachesTheSameFile_data();
    void rebasePathReachesTheSameFile();
    void listedTakesTheKindOfEachInterface();
    void loadAllLeavesTheGuiThreadTurning();
};

void ProjectDatabasesTest::resolvePath_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the project") << "a.dbc" << "/p/demo.pelm" << "/p/a.dbc";
    // The joined path /p/x/../db/a.dbc must come back normalised, without the dot segments.
    QTest::newRow("in a sibling folder") << "../db/a.dbc" << "/p/x/demo.pelm" << "/p/db/a.dbc";
    QTest::newRow("absolute stays") << "/db/a.dbc" << "/p/demo.pelm" << "/db/a.dbc";
    // With no project file there is no folder to join, so the text must not be tied to the working
    // directory instead.
    QTest::newRow("no project file keeps the text") << "a.dbc" << "" << "a.dbc";
    // This text is a marker held in place of a path; joining it like a relative path would give
    // /p/Not Configured.
    QTest::newRow("not configured stays") << "Not Configured" << "/p/demo.pelm" << "Not Configured";
}

void ProjectDatabasesTest::resolvePath()
{
    QFETCH(QString, stored);
    QFETCH(QString, project);
    QFETCH(QString, expected);
    QCOMPARE(ProjectDatabases::resolvePath(stored, project), expected);
}

void ProjectDatabasesTest::rebasePathReachesTheSameFile_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("oldProject");
    QTest::addColumn<QString>("newProject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same folder, other name") << "a.dbc" << "/p/demo.pelm" << "/p/copy.pelm" << "a.dbc";
    QTest::newRow("another folder") << "a.dbc" << "/p/demo.pelm" << "/q/copy.pelm" << "../p/a.dbc";
    // The file is /p/db/a.dbc and the new project lies in /p/db, so the folder part drops out.
    QTest::newRow("a sub folder") << "db/a.dbc" << "/p/demo.pelm" << "/p/db/copy.pelm" << "a.dbc";
    QTest::newRow("a deeper folder") << "a.dbc" << "/p/demo.pelm" << "/p/x/y/copy.pelm" << "../../a.dbc";
    QTest::newRow("absolute stays") << "/db/a.dbc" << "/p/demo.pelm" << "/q/copy.pelm" << "/db/a.dbc";
    QTest::newRow("not configured stays") << "Not Configured" << "/p/demo.pelm" << "/q/copy.pelm"
                                          << "Not Configured";
    // A new project's relative path has no folder to be relative to yet.
    QTest::newRow("no old project file") << "a.dbc" << "" << "/q/copy.pelm" << "a.dbc";
}

void ProjectDatabasesTest::rebasePathReachesTheSameFile()
{
    QFETCH(QString, stored);
    QFETCH(QString, oldProject);
    QFETCH(QString, newProject);
    QFETCH(QString, expected);
    const QString rebased = ProjectDatabases::rebasePath(stored, oldProject, newProject);
    QCOMPARE(rebased, expected);
    // Without an old project the two sides differ by design: a.dbc resolves to itself before and
    // to /q/a.dbc after, so that row checks the text only.
    if (!oldProject.isEmpty())
        QCOMPARE(ProjectDatabases::resolvePath(rebased, newProject),
                 ProjectDatabases::resolvePath(stored, oldProject));
}

void ProjectDatabasesTest::listedTakesTheKindOfEachInterface()
{
    // The braces matter: with parentheses this line would declare a function taking and returning
    // types instead of creating a store.
    ProjectStore store{QString()};
    ProjectStoreNode *interfaces = store.root()->child(QStringLiteral("Interfaces"));
    // The key is free of the bus, so a path can also be filed under a kind that does not fit its
    // interface.
    auto put = [interfaces](int bus, const char *key, const char *path) {
        ProjectStoreNode *node = interfaces->child(busName(bus));
        node->setValue(QStringLiteral("1"));
        node->child(QLatin1String(key))->setValue(QLatin1String(path));
    };
    put(BusCan1, "DBC", "can1.dbc");
    put(BusCan2, "DBC", "Not Configured");
    put(BusLin1, "LDF", "lin1.ldf");
    put(BusLin2, "DBC", "wrong kind.dbc"); // a LIN interface takes no DBC
    put(BusFlexRay1, "FIBEX", "/abs/fr.xml");

    // Five interfaces are filled and two drop out: the marker on BusCan2 and the DBC on BusLin2.
    // The checks go by index, so the order CAN, LIN, FlexRay is part of what is expected.
    const QList<ProjectDatabases::Entry> entries = ProjectDatabases::listed(store.root());
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).bus, int(BusCan1));
    QCOMPARE(entries.at(0).kind, DatabaseLoadResult::Dbc);
    QCOMPARE(entries.at(1).bus, int(BusLin1));
    QCOMPARE(entries.at(1).kind, DatabaseLoadResult::Ldf);
    QCOMPARE(entries.at(2).storedPath, QStringLiteral("/abs/fr.xml"));

    // The count is of rewritten paths: can1.dbc and lin1.ldf move with the project, while the
    // absolute FlexRay path keeps its text and is not counted.
    QCOMPARE(ProjectDatabases::rebaseAll(store.root(), QStringLiteral("/p/a.pelm"), QStringLiteral("/q/b.pelm")), 2);
    QCOMPARE(interfaces->child(busName(BusCan1))->child(QStringLiteral("DBC"))->value, QStringLiteral("../p/can1.dbc"));
    QCOMPARE(interfaces->child(busName(BusFlexRay1))->child(QStringLiteral("FIBEX"))->value,
             QStringLiteral("/abs/fr.xml"));
}

// A project with a large DBC: the file is read in another thread, the GUI's
// event loop keeps turning meanwhile (the loader is held until a GUI timer
// has fired, which could never happen if it ran in the GUI thread), progress
// names the file, and the database arrives whole and decodes.
void ProjectDatabasesTest::loadAllLeavesTheGuiThreadTurning()
{
    QTemporaryDir dir;
    const QString dbc = dir.filePath(QStringLiteral("large.dbc"));
    {
        QByteArray text = "VERSION \"\"\nNS_ :\nBS_:\nBU_: Ecu\n";
        // The identifiers run from 0x100 to 0x4E7, which keeps all of them within the 11-bit
        // range.
        for (int m = 0; m < 1000; ++m) {
            text += "BO_ " + QByteArray::number(0x100 + m) + " Message_" + QByteArray::number(m) + ": 8 Ecu\n";
            // Signal b fills byte b of the message: start bit b * 8, 8 bits, little endian,
            // unsigned, factor 2, offset 1. The largest raw value 255 gives 511, the upper limit
            // written here.
            for (int b = 0; b < 8; ++b)
                text += " SG_ S" + QByteArray::number(m) + "_" + QByteArray::number(b) + " : "
                      + QByteArray::number(b * 8) + "|8@1+ (2,1) [0|511] \"\" Vector__XXX\n";
        }
        // The enclosing block destroys the QFile, so the text is flushed and closed before the
        // loader opens the path.
        QFile file(dbc);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64(text.size()));
    }
    ProjectStore store{QString()};
    ProjectStoreNode *can1 = store.root()->child(QStringLiteral("Interfaces"))->child(busName(BusCan1));
    can1->setValue(QStringLiteral("1"));
    can1->child(QStringLiteral("DBC"))->setValue(dbc);

    DataBaseManager registry;
    QSemaphore guiTicked;
    // Both flags start at the failing value, so the test also fails if networkDbUpdated is never
    // emitted.
    bool loadedInGuiThread = true;
    bool sawGuiTick = false;
    QObject sink; // destroyed before the values the slot below writes to
    // The direct connection runs the slot in the emitting thread. That is how it can see where the
    // load runs and hold the loader there; a queued one would run in the thread of sink, the
    // GUI's.
    connect(&registry, &DataBaseManager::networkDbUpdated, &sink,
            [&](void *, int) {
                loadedInGuiThread = QThread::currentThread() == qApp->thread();
                // Waiting in the GUI thread would block the very timer that releases the
                // semaphore. The limit of 30 seconds is below the 60 seconds allowed for the
                // future, so a stalled timer is reported as such and not as an unfinished load.
                if (!loadedInGuiThread)
                    sawGuiTick = guiTicked.tryAcquire(1, 30000);
            },
            Qt::DirectConnection);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        // The equality holds for one tick only, so a single permit is released and a single wait
        // can succeed.
        if (++ticks == 3)
            guiTicked.release();
    });
    ticker.start();

    QFutureWatcher<QList<DatabaseLoadResult>> watcher;
    QStringList progress;
    QObject progressSink; // destroyed before the values the slot below writes to
    connect(&watcher, &QFutureWatcherBase::progressTextChanged, &progressSink,
            [&progress](const QString &text) { progress << text; });
    // The spy and the progress connection are in place before setFuture, so no notification can be
    // missed.
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    // The project path can be empty because the stored DBC path is absolute.
    watcher.setFuture(ProjectDatabases::loadAll(store.root(), QString(), &registry));
    QVERIFY(finished.wait(60000));

    QVERIFY(!loadedInGuiThread);
    QVERIFY2(sawGuiTick, "the GUI thread's timer did not fire while the database loaded");
    QCOMPARE(progress, QStringList{QStringLiteral("large.dbc")});
    const QList<DatabaseLoadResult> results = watcher.result();
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().loaded, qPrintable(results.first().error));

    const Vector::DBC::Network *network = registry.dbcNetwork(BusCan1);
    QVERIFY(network);
    QCOMPARE(network->messages.size(), 1000);
    // The last signal of the last message is looked up, so a database cut short would fail here.
    const Vector::DBC::Message *message = network->findMsgByID(0x100 + 999, false);
    QVERIFY(message);
    const Vector::DBC::Signal *signal = message->findSignalByName(QStringLiteral("S999_7"));
    QVERIFY(signal);
    // S999_7 starts at bit 56 and so reads byte 7: 0x7F is 127, and 127 * 2 + 1 gives 255.
    const unsigned char payload[8] = {0, 0, 0, 0, 0, 0, 0, 0x7F};
    double value = 0;
    QVERIFY(signal->processAsDouble(payload, 8, value));
    QCOMPARE(value, 2.0 * 0x7F + 1);
}

CORVANE_TEST_CLASS(ProjectDatabasesTest);

#include "tst_projectdatabases.moc"
