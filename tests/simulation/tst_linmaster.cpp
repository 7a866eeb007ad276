#include "busenginetestsupport.h"
#include "linscheduletestrig.h"

#include <device/busengine.h>
#include <device/hal.h>

#include <simulation/linsendframethread.h>
#include <simulation/scheduletablemodel.h>

#include <ldfcore/ldfnetwork.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace LinScheduleTest;

namespace {

// Slot positions in the fixture's tables.
constexpr int Normal = 0;
constexpr int Collision = 1;
constexpr int BcmCommand = 0, DoorStatus = 1, ComfortEvent = 2, SeatStatus = 3;

// The fixture's tables in a model of LIN 1.
struct MasterRig
{
    MasterRig()
    {
        model = std::make_unique<ScheduleTableModel>(&project, BusLin1);
        for (const ASAM::LDF::LdfScheduleTable *table : ldf.network()->scheduleTables)
            model->addScheduleTable(table);
    }
    ScheduleSlotEntry *entry(int table, int slot) const { return model->slotEntries().at(table).at(slot); }
    LinSendFrameThread *thread() const { return model->thread(); }
    // Runs until the hook stops the schedule.
    bool runUntilStopped()
    {
        model->startSchedule();
        return thread()->wait(WaitMs) && !thread()->isRunning();
    }
    // Stops the schedule from the hook once count headers have gone out.
    void stopAfter(int count, HeaderProject::Hook more = nullptr)
    {
        project.setHook([this, count, more](int n, const XBusFrame &header) {
            if (more)
                more(n, header);
            if (n >= count)
                model->stopSchedule();
        });
    }

    ScheduleLdf ldf;
    HeaderProject project;
    std::unique_ptr<ScheduleTableModel> model;
};

QList<quint32> ids(std::initializer_list<quint32> list)
{
    return QList<quint32>(list);
}

} // namespace

class LinMasterTest : public QObject
{
    Q_OBJECT

private slots:
    void sleepRule_data();
    void sleepRule();
    void headersCarryTheProtectedIdOfEveryEnabledSlot();
    void headersStayOnTheModelsInterface();
    void eventAnswer_data();
    void eventAnswer();
    void lateAnswerIsTakenAtTheNextVisit();
    void answersKept_data();
    void answersKept();
    void stopDuringCollisionResolutionEndsIt();
    void passesWithoutHeadersArePaced_data();
    void passesWithoutHeadersArePaced();
    void idleMasterSleepsUntilASlotIsEnabled();
    void startStopStartGoesOn();
    void destroyingTheModelWaitsForTheSlot();
    void demoScheduleReachesOurEngine();
    void removingTablesWhileTheBusFloods();
    void everyHeaderIsTheIdentifierItsSlotShows();
};

void LinMasterTest::sleepRule_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<int>("sleep");
    QTest::newRow("5 ms") << 5.0 << 12;
    QTest::newRow("10.9 ms") << 10.9 << 12;
    QTest::newRow("11 ms") << 11.0 << 11;
    QTest::newRow("25.7 ms") << 25.7 << 25;
    QTest::newRow("0 ms") << 0.0 << 12;
    QTest::newRow("negative") << -3.0 << 12;
    QTest::newRow("50 ms") << 50.0 << 50;
}

void LinMasterTest::sleepRule()
{
    QFETCH(double, delay);
    QFETCH(int, sleep);
    QCOMPARE(LinSendFrameThread::sleepMs(delay), sleep);
}

void LinMasterTest::headersCarryTheProtectedIdOfEveryEnabledSlot()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.entry(Normal, DoorStatus)->enabled = false;
    // Eight headers: two passes over the normal table (three enabled slots,
    // the event slot unanswered) and the collision table.
    rig.stopAfter(10);
    QVERIFY(rig.runUntilStopped());
    QCOMPARE(rig.project.ids(), ids({0x10, 0x3A, 0x25, 0x26, 0x27, 0x10, 0x3A, 0x25, 0x26, 0x27}));
    for (const Header &header : rig.project.headers()) {
        QCOMPARE(header.bus, int(BusLin1));
        QCOMPARE(int(header.protectedId), int(linProtectedId(quint8(header.id))));
        QVERIFY(!header.withData);
    }
    QCOMPARE(rig.thread()->awaitedId(), 0x3A); // never answered
}

// With a CAN tab selected, or the other LIN tab, headers still go to the
// model's LIN bus, and only its answers are kept.
void LinMasterTest::headersStayOnTheModelsInterface()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.project.setCurrentInterface(BusCan1);
    rig.model->setAllEnabled(false);
    rig.entry(Normal, BcmCommand)->enabled = true;
    rig.entry(Normal, SeatStatus)->enabled = true;
    rig.stopAfter(6, [&rig](int n, const XBusFrame &) {
        if (n == 2) {
            rig.project.setCurrentInterface(BusLin2);
            rig.thread()->pduCatched(linAnswer(BusLin2, 0x11, 0), true);
            rig.thread()->pduCatched(linAnswer(BusLin1, 0x25, 0), true);
        }
    });
    QVERIFY(rig.runUntilStopped());
    for (const Header &header : rig.project.headers())
        QCOMPARE(header.bus, int(BusLin1));
    QCOMPARE(rig.thread()->receivedIds(), QList<quint32>{0x25});
}

void LinMasterTest::eventAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<quint32>>("headers");
    // The collision table goes out whole, its disabled slots included, then
    // the slot after the event.
    QTest::newRow("checksum error alone") << 0x04 << ids({0x3A, 0x26, 0x27, 0x25});
    QTest::newRow("checksum and parity error") << 0x0C << ids({0x3A, 0x25, 0x3A, 0x25});
    QTest::newRow("no error") << 0x00 << ids({0x3A, 0x25, 0x3A, 0x25});
    QTest::newRow("slave not responding") << 0x01 << ids({0x3A, 0x25, 0x3A, 0x25});
}

void LinMasterTest::eventAnswer()
{
    QFETCH(int, status);
    QFETCH(QList<quint32>, headers);
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    rig.entry(Normal, ComfortEvent)->enabled = true;
    rig.entry(Normal, SeatStatus)->enabled = true;
    // The answer arrives while the event slot waits.
    rig.stopAfter(4, [&rig, status](int n, const XBusFrame &) {
        if (n == 1)
            rig.thread()->pduCatched(linAnswer(BusLin1, 0x3A, quint8(status)), true);
    });
    QVERIFY(rig.runUntilStopped());
    QCOMPARE(rig.project.ids(), headers);
    // The taken answer emptied the received frames and the awaited
    // identifier; the second visit, if any, waited in vain.
    QCOMPARE(rig.thread()->awaitedId(), headers.at(2) == 0x3A ? 0x3A : -1);
    QVERIFY(rig.thread()->receivedIds().isEmpty());
}

void LinMasterTest::lateAnswerIsTakenAtTheNextVisit()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    rig.entry(Normal, ComfortEvent)->enabled = true;
    rig.entry(Normal, SeatStatus)->enabled = true;
    // It arrives after the event slot's delay, during the next slot.
    rig.stopAfter(6, [&rig](int n, const XBusFrame &) {
        if (n == 2)
            rig.thread()->pduCatched(linAnswer(BusLin2, 0x3A, 0x04), true);
    });
    QVERIFY(rig.runUntilStopped());
    QCOMPARE(rig.project.ids(), ids({0x3A, 0x25, 0x3A, 0x26, 0x27, 0x25}));
}

void LinMasterTest::answersKept_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("rx");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QList<quint32>>("kept");
    QTest::newRow("own interface") << linAnswer(BusLin1, 0x25, 0) << true << true
                                   << QList<quint32>{0x25};
    QTest::newRow("other interface, awaited id") << linAnswer(BusLin2, 0x3A, 0) << true << true
                                                 << QList<quint32>{0x3A};
    QTest::newRow("other interface, other id") << linAnswer(BusLin2, 0x25, 0) << true << true
                                               << QList<quint32>();
    QTest::newRow("sent by the link itself") << linAnswer(BusLin1, 0x25, 0) << false << true
                                             << QList<quint32>();
    QTest::newRow("truncated") << QByteArray::fromHex("b1") << true << true << QList<quint32>();
    QTest::newRow("empty") << QByteArray() << true << true << QList<quint32>();
    QTest::newRow("master stopped") << linAnswer(BusLin1, 0x25, 0) << true << false
                                    << QList<quint32>();
}

void LinMasterTest::answersKept()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, rx);
    QFETCH(bool, running);
    QFETCH(QList<quint32>, kept);
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    rig.entry(Normal, ComfortEvent)->enabled = true;
    rig.entry(Normal, SeatStatus)->enabled = true;
    // The event slot goes unanswered, so 0x3A stays awaited during the next.
    rig.stopAfter(2, [&](int n, const XBusFrame &) {
        if (n == 2 && running)
            rig.thread()->pduCatched(pdu, rx);
    });
    QVERIFY(rig.runUntilStopped());
    QCOMPARE(rig.thread()->awaitedId(), 0x3A);
    if (!running)
        rig.thread()->pduCatched(pdu, rx);
    QCOMPARE(rig.thread()->receivedIds(), kept);
}

void LinMasterTest::stopDuringCollisionResolutionEndsIt()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    rig.entry(Normal, ComfortEvent)->enabled = true;
    rig.entry(Normal, SeatStatus)->enabled = true;
    rig.stopAfter(2, [&rig](int n, const XBusFrame &) {
        if (n == 1)
            rig.thread()->pduCatched(linAnswer(BusLin1, 0x3A, 0x04), true);
    });
    QVERIFY(rig.runUntilStopped());
    QCOMPARE(rig.project.ids(), ids({0x3A, 0x26}));
}

void LinMasterTest::passesWithoutHeadersArePaced_data()
{
    QTest::addColumn<bool>("withTables");
    QTest::newRow("every slot disabled") << true;
    QTest::newRow("no table") << false;
}

void LinMasterTest::passesWithoutHeadersArePaced()
{
    QFETCH(bool, withTables);
    ScheduleLdf ldf;
    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    if (withTables) {
        for (const ASAM::LDF::LdfScheduleTable *table : ldf.network()->scheduleTables)
            model.addScheduleTable(table);
        model.setAllEnabled(false);
    }
    QElapsedTimer clock;
    clock.start();
    model.startSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(model.thread()->passes() >= 20, WaitMs);
    model.stopSchedule();
    QVERIFY(model.thread()->wait(WaitMs));
    // Each pass that sent nothing sleeps at least a millisecond; a spinning
    // loop makes thousands in that time.
    const quint64 passes = model.thread()->passes();
    QVERIFY2(passes <= quint64(clock.elapsed()) + 1,
             qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes).arg(clock.elapsed())));
    QVERIFY(project.headers().isEmpty());
}

// With every slot off the master sleeps instead of passing over its
// tables every millisecond, and enabling a slot wakes it.
void LinMasterTest::idleMasterSleepsUntilASlotIsEnabled()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    QElapsedTimer clock;
    clock.start();
    rig.model->startSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(rig.thread()->passes() >= 3, WaitMs);
    const quint64 passes = rig.thread()->passes();
    const qint64 elapsed = clock.elapsed();
    // The first pass, one for the wake of setAllEnabled, then one a sleep.
    QVERIFY2(passes <= quint64(elapsed / LinSendFrameThread::IdleBoundMs) + 3,
             qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes).arg(elapsed)));
    QVERIFY(rig.project.headers().isEmpty());

    rig.stopAfter(1);
    const QModelIndex table = rig.model->index(Normal, 0);
    const QModelIndex slot = rig.model->index(SeatStatus, ScheduleTableModel::EnableColumn, table);
    QVERIFY(rig.model->setData(slot, int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(rig.thread()->wait(WaitMs));
    QCOMPARE(rig.project.headers().size(), 1);
}

// A start while the thread still finishes its slot goes on with the
// schedule instead of leaving it stopped.
void LinMasterTest::startStopStartGoesOn()
{
    MasterRig rig;
    QVERIFY2(rig.ldf.network(), "schedule.ldf did not load");
    rig.model->setAllEnabled(false);
    rig.entry(Normal, SeatStatus)->enabled = true;
    std::atomic<bool> restarted{false};
    rig.project.setHook([&rig, &restarted](int n, const XBusFrame &) {
        if (n == 1) {
            QMetaObject::invokeMethod(rig.model.get(), [&rig, &restarted] {
                rig.model->stopSchedule();
                rig.model->startSchedule();
                restarted = true;
            });
        }
    });
    rig.model->startSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(restarted.load(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.project.headers().size() >= 3, WaitMs);
    rig.model->stopSchedule();
    QVERIFY(rig.thread()->wait(WaitMs));
}

void LinMasterTest::destroyingTheModelWaitsForTheSlot()
{
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    ASAM::LDF::LdfScheduleTable slow(QStringLiteral("Slow"), {});
    ASAM::LDF::ScheduleEntry entry;
    entry.name = QStringLiteral("Seat_Status");
    entry.delay = 300;
    slow.entries.append(entry);
    HeaderProject project;
    auto model = std::make_unique<ScheduleTableModel>(&project, BusLin1);
    model->addScheduleTable(&slow);
    QPointer<LinSendFrameThread> thread = model->thread();
    model->startSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(!project.headers().isEmpty(), WaitMs);
    // The box's 100 ms pause is shorter than the slot: the model's end
    // waits for the thread, which reads its entries until then.
    model.reset();
    QVERIFY(thread.isNull());
    QCOMPARE(project.headers().size(), 1);
}

// With the demo's LDF on LIN 1, the schedule's headers leave through the
// project and the link to our engine, which puts them on LIN 1 (and reports
// them back as sent).
void LinMasterTest::demoScheduleReachesOurEngine()
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    DataBaseManager::instance()->loadLdf(demo + QStringLiteral("/body_lin1.ldf"), BusLin1);
    const auto unload = qScopeGuard([] { DataBaseManager::instance()->unloadLdf(BusLin1); });
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(BusLin1);
    QVERIFY2(network, "the demo's LDF did not load");
    const ASAM::LDF::LdfFrame *doorStatus = network->getFrameByName(QStringLiteral("DoorStatus"));
    QVERIFY(doorStatus);

    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    settings.pointAt(engine.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, WaitMs);
    QList<XBusFrame> onLin;
    connect(&link, &HAL::normalFrame, this, [&onLin](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        if (frame.isLin())
            onLin.append(frame);
    });

    HeaderProject project;
    project.setCurrentInterface(BusCan1);
    connect(&project, &Project::sigSendFrame, &link, &HAL::sendBusFrame);
    ScheduleTableModel model(&project, BusLin1);
    for (const ASAM::LDF::LdfScheduleTable *table : network->scheduleTables)
        model.addScheduleTable(table);
    QCOMPARE(model.rowCount(), 1);
    model.startSchedule();
    QTRY_VERIFY_WITH_TIMEOUT(onLin.size() >= 3, WaitMs);
    model.stopSchedule();
    QVERIFY(model.thread()->wait(WaitMs));
    for (const XBusFrame &frame : qAsConst(onLin)) {
        QCOMPARE(frame.busId(), int(BusLin1));
        QVERIFY(frame.isTx());
        QCOMPARE(frame.id(), quint32(doorStatus->id));
        QCOMPARE(int(frame.flags()), int(linProtectedId(doorStatus->id)));
    }
    QCOMPARE(engine.stop(), QString());
}

// The link's thread hands every received frame to the running master. A
// schedule table started and removed again and again while our engine
// floods CAN 1 must never leave the link calling into a master that the GUI
// thread is deleting (the sanitizers stop the test if it does).
void LinMasterTest::removingTablesWhileTheBusFloods()
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    ScheduleLdf ldf;
    QVERIFY2(ldf.network(), "schedule.ldf did not load");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"),
                          QStringLiteral("40000"), QStringLiteral("--flood-bus"), QStringLiteral("0")}));
    settings.pointAt(engine.port());
    {
        HeaderProject project;
        // The project runs the link in its own thread, as the program does.
        auto *link = new BusEngine(nullptr, QStringLiteral("127.0.0.1"));
        const auto caught = std::make_shared<std::atomic<int>>(0);
        QObject::connect(link, &HAL::pduCatched,
                         [caught](const QByteArray &, bool rx) { caught->fetch_add(rx ? 1 : 0); });
        project.setHAL(link);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(caught->load() > 1000, WaitMs);

        for (int round = 0; round < 40; ++round) {
            auto model = std::make_unique<ScheduleTableModel>(&project, BusLin1);
            for (const ASAM::LDF::LdfScheduleTable *table : ldf.network()->scheduleTables)
                model->addScheduleTable(table);
            model->startSchedule();
            // The master has taken frames from the flood before it goes.
            const int before = caught->load();
            QTRY_VERIFY_WITH_TIMEOUT(caught->load() > before + 200, WaitMs);
            model.reset();
        }
    }
    QCOMPARE(engine.stop(), QString());
}

// A LIN header has six identifier bits: frames 0x05 and 0x45 once made two
// slots that both went out as 0x05, the second frame's data never on the
// bus, while the schedule showed 0x45.
void LinMasterTest::everyHeaderIsTheIdentifierItsSlotShows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("aliased.ldf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("LIN_description_file;\nLIN_protocol_version = \"2.1\";\n"
               "LIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
               "Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1;\n}\n"
               "Signals {\n  A: 8, 0, S1, M;\n  B: 8, 0, S1, M;\n}\n"
               "Frames {\n  Early: 0x05, S1, 1 { A, 0; }\n  Late: 0x45, S1, 1 { B, 0; }\n}\n"
               "Schedule_tables {\n  Run {\n    Early delay 10 ms;\n    Late delay 10 ms;\n  }\n}\n");
    file.close();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const DatabaseLoadResult loaded = DataBaseManager::instance()->loadLdf(path, BusLin1);
    qInstallMessageHandler(previous);
    const auto unload = qScopeGuard([] { DataBaseManager::instance()->unloadLdf(BusLin1); });
    QVERIFY2(loaded.loaded, qPrintable(loaded.error));
    QCOMPARE(loaded.warnings.size(), 1);
    QVERIFY2(loaded.warnings.first().startsWith(QStringLiteral("line 15: frame \"Late\"")),
             qPrintable(loaded.warnings.first()));

    HeaderProject project;
    ScheduleTableModel model(&project, BusLin1);
    model.addScheduleTable(DataBaseManager::instance()->ldfNetwork(BusLin1)->scheduleTables.at(0));
    const QModelIndex table = model.index(0, 0);
    QSet<quint32> shown;
    for (int slot = 0; slot < model.rowCount(table); ++slot) {
        const quint32 id = model.index(slot, 2, table).data().toString().toUInt(nullptr, 0);
        QVERIFY2(id <= 0x3F, qPrintable(QString::number(id, 16)));
        QVERIFY(!shown.contains(id));
        shown.insert(id);
    }
    QCOMPARE(shown, QSet<quint32>{0x05});
    project.setHook([&model](int n, const XBusFrame &) {
        if (n >= 4)
            model.stopSchedule();
    });
    model.startSchedule();
    QVERIFY(model.thread()->wait(WaitMs));
    for (const Header &header : project.headers()) {
        QVERIFY(shown.contains(header.id));
        QCOMPARE(int(header.protectedId), int(linProtectedId(quint8(header.id))));
    }
}

CORVANE_TEST_CLASS(LinMasterTest);

#include "tst_linmaster.moc"
