// A box's log and its trace windows' logs, on a slow disk, while our
// engine's frames are held: the engine holds them 65.5 s and lets them come
// again, and the time line holds what comes until it can tell their
// period. Then, before the receive path hands the held frames on, the box
// is removed from its node editor or the project is closed, after Log off
// or with the logs still on. Once they were handed on, each file read back
// holds every frame the box received before, or the count the user is told
// equals exactly what it misses.
#include "busenginetestsupport.h"
#include "heldlogrig.h"
#include "measurementsupport.h"
#include "peertools.h"
#include "slowdisk.h"

#include <device/hal.h>
#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

#include <csignal>
#include <unistd.h>

using namespace BusEngineTestSupport;
using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;
using HeldLogRig::LinkActivity;
using HeldLogRig::ReceivedCount;

namespace {

constexpr qint64 kEngineHoldMs = 65500;
constexpr int kFloodRate = 1000;
// The demo's cyclic frame of the node Engine (10 a second), which the
// receive path hands to the node's real-channel box.
constexpr quint32 kEngineDataId = 0x100;
constexpr int kEngineFramesBeforeHold = 40;
constexpr int kDiskTickMs = 50; // one frame written a tick
constexpr int kHangGuardMs = 120000;

// How the box's logs end before the held frames are handed on.
enum class Goes { BoxRemovedAfterLogOff, BoxRemovedLogging, ProjectClosedAfterLogOff };

} // namespace

// A class of its own: the hold alone takes a good part of a class's time.
class HeldLogBoxGoneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aBoxsLogsTellWhatTheirFilesMissWhenTheBoxGoesWhileHeld_data();
    void aBoxsLogsTellWhatTheirFilesMissWhenTheBoxGoesWhileHeld();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void HeldLogBoxGoneTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void HeldLogBoxGoneTest::cleanupTestCase()
{
    m_settings.reset();
}

void HeldLogBoxGoneTest::aBoxsLogsTellWhatTheirFilesMissWhenTheBoxGoesWhileHeld_data()
{
    QTest::addColumn<int>("goes");
    QTest::newRow("the box removed after Log off") << int(Goes::BoxRemovedAfterLogOff);
    QTest::newRow("the box removed while it logs") << int(Goes::BoxRemovedLogging);
    QTest::newRow("the project closed after Log off") << int(Goes::ProjectClosedAfterLogOff);
}

void HeldLogBoxGoneTest::aBoxsLogsTellWhatTheirFilesMissWhenTheBoxGoesWhileHeld()
{
    QFETCH(int, goes);
    const bool projectCloses = Goes(goes) == Goes::ProjectClosedAfterLogOff;
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    const auto logLines = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    DiskGate disk;
    const auto openGate = qScopeGuard([&] {
        disk.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--flood-rate"), QString::number(kFloodRate), QStringLiteral("--hold-on-signal"),
                           QStringLiteral("%1,1.1").arg(kEngineHoldMs)}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    const auto resumeEngine = qScopeGuard([&engine] { ::kill(pid_t(engine.pid()), SIGCONT); });
    QTemporaryDir dir;
    QObject receiver;
    // The root of CAN 1 logs every frame of the bus; the node's box only
    // the node's frames.
    ReceivedCount received(projectCloses ? -1 : qint64(kEngineDataId));
    LinkActivity link;
    QSignalSpy told(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold);
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    XFrameDispatcher *dispatcher = project->dispatcher();
    QVERIFY(dispatcher && project->hal());
    XBlock *rootBlock = root(*window, BusCan1);
    SimulationView *view = window->simulationWindows().value(BusCan1)->view();

    // The node's real-channel box, as split off from the row's item: the
    // receive path hands it the frames the node sends.
    QPointer<XBlock> box = rootBlock;
    ReceivedCount reachedBox{qint64(kEngineDataId)};
    if (!projectCloses) {
        box = view->newItem(RealItem, QStringLiteral("Engine"), 1);
        if (!box) {
            for (XBlock *block : view->blocks()) {
                if (block->kind() == XBlock::RealBlock && block->name() == QLatin1String("Engine"))
                    box = block;
            }
        }
        QVERIFY2(box && box->frame(), "no box for the node Engine");
        reachedBox.follow(box, &receiver);
    }

    // The engine sends nothing while the logs are switched on, and what it
    // sent was routed: every frame counted from here on came while they
    // were on.
    ReceivedCount *count = &received;
    received.follow(rootBlock, &receiver);
    link.follow(project->hal(), &receiver);
    QCOMPARE(::kill(pid_t(engine.pid()), SIGSTOP), 0);
    QVERIFY(QTest::qWaitFor([&] { return link.quiet(); }, kHangGuardMs));
    const auto routed = std::make_shared<std::atomic<bool>>(false);
    QVERIFY(dispatcher->handOnThen([routed] { *routed = true; }));
    QVERIFY(QTest::qWaitFor([&] { return routed->load(); }, kHangGuardMs));
    const qint64 logsOn = received.frames();

    const QString boxFile = dir.filePath(QStringLiteral("box.asc"));
    box->setLogger(new SlowDiskLogger(&disk, SlowDiskLogger::RealFiles));
    QVERIFY(box->frame()->startLogging(boxFile));
    QStringList files = {boxFile};
    QList<QPointer<TraceWindow>> traces;
    QStringList errors;
    for (const char *name : {"trace.asc", "trace.blf", "trace.bin"}) {
        auto *trace = qobject_cast<TraceWindow *>(box->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
        QVERIFY(trace);
        trace->traceModel()->setLoggerFactory(
            [&disk] { return new SlowDiskLogger(&disk, SlowDiskLogger::RealFiles); });
        const QString path = dir.filePath(QLatin1String(name));
        trace->setSaveFileChooser([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        trace->setErrorReporter([&errors](QWidget *, const QString &text) { errors << text; });
        trace->logAction()->setChecked(true);
        trace->on_actionLogMessages_triggered();
        QVERIFY(trace->traceModel()->logger()->isOpen());
        traces << trace;
        files << path;
    }
    QTimer trickle;
    trickle.setInterval(kDiskTickMs);
    connect(&trickle, &QTimer::timeout, &trickle, [&disk] { disk.grant(1); });
    trickle.start();
    // The windows take in what their blocks gathered before anything else.
    QTest::qWait(200);
    QCOMPARE(::kill(pid_t(engine.pid()), SIGCONT), 0);
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    if (!projectCloses) {
        QVERIFY2(QTest::qWaitFor([&] { return reachedBox.frames() >= 5; }, kHangGuardMs),
                 "the node's frames do not reach its box");
    }
    QVERIFY(QTest::qWaitFor([&] { return received.frames() - logsOn >= kEngineFramesBeforeHold; }, kHangGuardMs));

    const qint64 holdFrom = TimeLineClock::system()->monotonicMs();
    QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    QVERIFY(QTest::qWaitFor([&] { return TimeLineClock::system()->monotonicMs() - holdFrom >= kEngineHoldMs; },
                            kEngineHoldMs + kHangGuardMs));
    QVERIFY2(QTest::qWaitFor([&] { return dispatcher->isHolding(); }, kHangGuardMs),
             "the time line did not hold the frames that waited");
    QTest::qWait(1500);

    // The engine sends nothing across the click: the frames before it are
    // exactly those queued before the mark.
    QCOMPARE(::kill(pid_t(engine.pid()), SIGSTOP), 0);
    QVERIFY(QTest::qWaitFor([&] { return link.quiet(); }, kHangGuardMs));
    QVERIFY2(dispatcher->isHolding(), "the time line settled before the click");
    const auto beforeClick = std::make_shared<std::atomic<qint64>>(-1);
    QVERIFY(dispatcher->handOnThen([beforeClick, count] { *beforeClick = count->frames(); }));
    if (Goes(goes) != Goes::BoxRemovedLogging) {
        box->frame()->stopLogging();
        for (TraceWindow *trace : qAsConst(traces)) {
            trace->logAction()->setChecked(false);
            trace->on_actionLogMessages_triggered();
        }
    }
    if (projectCloses) {
        window.reset();
    } else {
        view->removeBlock(box);
        QVERIFY2(dispatcher->isHolding(), "the held frames were handed on before the box went");
    }
    for (const QPointer<TraceWindow> &trace : qAsConst(traces))
        QVERIFY(!trace);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(::kill(pid_t(engine.pid()), SIGCONT), 0);

    QVERIFY2(QTest::qWaitFor([&] { return beforeClick->load() >= 0; }, XFrameDispatcher::MaxHoldMs + kHangGuardMs),
             "the held frames were not handed on");
    QVERIFY2(!disk.stalled(), "the program waited for the disk");
    trickle.stop();
    disk.openWide();
    const auto toldOf = [&](const QString &path) -> QString {
        const QString file = QDir::toNativeSeparators(path) + QLatin1Char(' ');
        for (const QList<QVariant> &arguments : qAsConst(told)) {
            // Not the note of frames the receive path gave up on.
            const QString text = arguments.first().toString();
            if (text.contains(file) && text.contains(QLatin1String(" is finished")))
                return text;
        }
        return QString();
    };
    for (const QString &path : qAsConst(files)) {
        QVERIFY2(QTest::qWaitFor([&] { return !toldOf(path).isEmpty(); }, kHangGuardMs),
                 qPrintable(path + QStringLiteral(" was never told")));
        QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(path), kHangGuardMs);
    }
    if (window)
        window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();

    const QString python = PeerTools::pythonWithCan();
    const quint64 cameWhileOn = quint64(beforeClick->load() - logsOn);
    const qint64 wanted = projectCloses ? -1 : qint64(kEngineDataId);
    for (const QString &path : qAsConst(files)) {
        bool read = false;
        QList<XFrameData> inFile = LogRead::readAll(logKindOf(path), path, &read, nullptr, BusCan1);
        QVERIFY2(read, qPrintable(path));
        if (wanted >= 0) {
            inFile.erase(std::remove_if(inFile.begin(), inFile.end(),
                                        [](const XFrameData &frame) { return (frame.id() & 0x1FFFFFFF) != kEngineDataId; }),
                         inFile.end());
        }
        const quint64 leftOut = SlowDisk::toldLeftOut(toldOf(path));
        QVERIFY2(quint64(inFile.size()) + leftOut == cameWhileOn,
                 qPrintable(QStringLiteral("%1: %2 frames came while it was on, %3 in the file, %4 told left out "
                                           "(\"%5\")")
                                .arg(path)
                                .arg(cameWhileOn)
                                .arg(inFile.size())
                                .arg(leftOut)
                                .arg(toldOf(path))));
        if (python.isEmpty() || path.endsWith(QLatin1String(".bin")))
            continue;
        QString error;
        const qint64 pythonCount = HeldLogRig::pythonCanCount(python, path, wanted, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(pythonCount, qint64(inFile.size()));
    }
    window.reset();
    QCOMPARE(engine.stop(), QString());
    if (python.isEmpty())
        QSKIP("python3-can is not installed: our readers alone read the logs");
}

CORVANE_TEST_CLASS(HeldLogBoxGoneTest);

#include "tst_heldlogboxgone.moc"
