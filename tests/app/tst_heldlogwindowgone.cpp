// Trace windows of CAN 1 log our engine's flood to a slow disk; the engine
// holds its frames 65.5 s and lets them come again, and the time line
// holds what comes until it can tell their period. Meanwhile each window's
// Log off is clicked and the window closed at once, before the receive
// path hands the held frames on: the window never takes them, and its log
// is finished behind. Once they were handed on, each file read back holds
// every frame its block received before the click, or the count the user
// is told equals exactly what it misses; whether the file was still being
// written when the held frames were handed on, or was finished before.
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
#include <simulation/xblock.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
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
// Taken in before the hold: at the disk's pace below, the writer is still
// behind when the held frames are handed on, a minute and more later.
constexpr int kFramesBeforeHold = 4000;
constexpr int kDiskTickMs = 50; // one frame written a tick
constexpr int kHangGuardMs = 120000;

} // namespace

// A class of its own: the hold alone takes a good part of a class's time.
class HeldLogWindowGoneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aClosedWindowsHeldLogTellsWhatItsFileMisses_data();
    void aClosedWindowsHeldLogTellsWhatItsFileMisses();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void HeldLogWindowGoneTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void HeldLogWindowGoneTest::cleanupTestCase()
{
    m_settings.reset();
}

void HeldLogWindowGoneTest::aClosedWindowsHeldLogTellsWhatItsFileMisses_data()
{
    // The frames the closed windows never took are counted in the stream
    // the block gathers for its windows while it has one, and as they pass
    // it while it has none.
    QTest::addColumn<bool>("anotherWindowStays");
    QTest::newRow("the block's last windows close") << false;
    QTest::newRow("another window of the block stays") << true;
}

void HeldLogWindowGoneTest::aClosedWindowsHeldLogTellsWhatItsFileMisses()
{
    QFETCH(bool, anotherWindowStays);
    // The device's line per frame received would drown the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    const auto logLines = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // The disk the logs write to while the held frames are handed on, and
    // the one that finishes its files before that.
    DiskGate writing;
    DiskGate finished;
    const auto openGates = qScopeGuard([&] {
        writing.openWide();
        finished.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"), QString::number(kFloodRate),
                           QStringLiteral("--hold-on-signal"), QStringLiteral("%1,1.1").arg(kEngineHoldMs)}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    // Whatever fails, the engine runs again and can be stopped.
    const auto resumeEngine = qScopeGuard([&engine] { ::kill(pid_t(engine.pid()), SIGCONT); });
    QTemporaryDir dir;
    // Made before the window, so that they outlive its blocks.
    QObject receiver;
    ReceivedCount received;
    LinkActivity link;
    QSignalSpy told(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold);
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    XFrameDispatcher *dispatcher = project->dispatcher();
    QVERIFY(dispatcher && project->hal());
    XBlock *block = root(*window, BusCan1);

    const struct
    {
        const char *file;
        DiskGate *disk;
    } logs[] = {{"writing.asc", &writing}, {"writing.blf", &writing}, {"writing.bin", &writing},
                {"finished.asc", &finished}, {"finished.blf", &finished}, {"finished.bin", &finished}};
    QList<QPointer<TraceWindow>> traces;
    QStringList files;
    QStringList errors;
    for (const auto &log : logs) {
        auto *trace = qobject_cast<TraceWindow *>(
            block->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
        QVERIFY(trace);
        DiskGate *disk = log.disk;
        trace->traceModel()->setLoggerFactory(
            [disk] { return new SlowDiskLogger(disk, SlowDiskLogger::RealFiles); });
        const QString path = dir.filePath(QLatin1String(log.file));
        trace->setSaveFileChooser([path](QWidget *, const QString &, const QString &, const QString &) {
            return path;
        });
        trace->setErrorReporter([&errors](QWidget *, const QString &text) { errors << text; });
        trace->logAction()->setChecked(true);
        trace->on_actionLogMessages_triggered();
        QVERIFY(trace->traceModel()->logger()->isOpen());
        traces << trace;
        files << path;
    }
    // Logs nothing: takes the block's frames in throughout.
    std::unique_ptr<QWidget> staying;
    if (anotherWindowStays) {
        staying.reset(block->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
        QVERIFY(qobject_cast<TraceWindow *>(staying.get()));
    }
    QTimer disk;
    disk.setInterval(kDiskTickMs);
    bool writingTrickles = true;
    bool finishedTrickles = true;
    connect(&disk, &QTimer::timeout, &disk, [&] {
        if (writingTrickles)
            writing.grant(1);
        if (finishedTrickles)
            finished.grant(1);
    });
    disk.start();
    // Every frame from here on came while the logs were on.
    received.follow(block, &receiver);
    link.follow(project->hal(), &receiver);
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return received.frames() >= kFramesBeforeHold; }, kHangGuardMs));

    // The engine holds its frames, then lets them come; the time line
    // holds them until it can tell their period.
    const qint64 holdFrom = TimeLineClock::system()->monotonicMs();
    QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    QVERIFY(QTest::qWaitFor([&] { return TimeLineClock::system()->monotonicMs() - holdFrom >= kEngineHoldMs; },
                            kEngineHoldMs + kHangGuardMs));
    QVERIFY2(QTest::qWaitFor([&] { return dispatcher->isHolding(); }, kHangGuardMs),
             "the time line did not hold the frames that waited");
    QTest::qWait(500);

    // The engine sends nothing across the click: the frames before it are
    // exactly those queued before the marks around it.
    QCOMPARE(::kill(pid_t(engine.pid()), SIGSTOP), 0);
    QVERIFY(QTest::qWaitFor([&] { return link.quiet(); }, kHangGuardMs));
    QVERIFY2(dispatcher->isHolding(), "the time line settled before the click");
    // Shared with the receive path's thread, which may outlive a failed check.
    const auto beforeClick = std::make_shared<std::atomic<qint64>>(-1);
    const auto afterClick = std::make_shared<std::atomic<qint64>>(-1);
    ReceivedCount *count = &received;
    QVERIFY(dispatcher->handOnThen([beforeClick, count] { *beforeClick = count->frames(); }));
    for (TraceWindow *trace : qAsConst(traces)) {
        trace->logAction()->setChecked(false);
        trace->on_actionLogMessages_triggered();
    }
    QVERIFY(dispatcher->handOnThen([afterClick, count] { *afterClick = count->frames(); }));
    // Closed before the held frames are handed on.
    for (const QPointer<TraceWindow> &trace : qAsConst(traces))
        delete trace.data();
    QVERIFY(dispatcher->isHolding());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    // One disk finishes its files before the hand-on, the other only
    // after it.
    finishedTrickles = false;
    finished.openWide();
    const auto stillWritten = [](const QString &path) {
        for (const TraceLogFinisher::Progress &log : TraceLogFinisher::instance().progress()) {
            if (log.fileName == path)
                return true;
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor([&] { return !stillWritten(files.at(3)) && !stillWritten(files.at(4))
                                         && !stillWritten(files.at(5)); },
                            kHangGuardMs));
    QVERIFY2(dispatcher->isHolding(), "the held frames were handed on before the files were finished");
    QCOMPARE(::kill(pid_t(engine.pid()), SIGCONT), 0);
    // The program's end would wait for what the finished files miss.
    QVERIFY(!TraceLogFinisher::instance().isEmpty());

    QVERIFY2(QTest::qWaitFor([&] { return afterClick->load() >= 0; }, XFrameDispatcher::MaxHoldMs + kHangGuardMs),
             "the held frames were not handed on");
    // The window's mark tells the finisher in the window's thread.
    QCoreApplication::processEvents();
    QCOMPARE(beforeClick->load(), afterClick->load());
    for (int i = 0; i < 3; ++i)
        QVERIFY2(stillWritten(files.at(i)), qPrintable(files.at(i) + QStringLiteral(" was finished before the hand-on")));
    writingTrickles = false;
    writing.openWide();

    const auto toldOf = [&](const QString &path) -> QString {
        const QString file = QDir::toNativeSeparators(path) + QLatin1Char(' ');
        for (const QList<QVariant> &arguments : qAsConst(told)) {
            if (arguments.first().toString().contains(file))
                return arguments.first().toString();
        }
        return QString();
    };
    for (const QString &path : qAsConst(files)) {
        QVERIFY2(QTest::qWaitFor([&] { return !toldOf(path).isEmpty(); }, kHangGuardMs),
                 qPrintable(path + QStringLiteral(" was never told")));
        QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(path), kHangGuardMs);
    }
    QVERIFY2(!writing.stalled() && !finished.stalled(), "the program waited for a disk");
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();

    const QString python = PeerTools::pythonWithCan();
    const quint64 cameWhileOn = quint64(afterClick->load());
    for (const QString &path : qAsConst(files)) {
        bool read = false;
        const QList<XFrameData> inFile = LogRead::readAll(logKindOf(path), path, &read, nullptr, BusCan1);
        QVERIFY2(read, qPrintable(path));
        const quint64 leftOut = SlowDisk::toldLeftOut(toldOf(path));
        QVERIFY2(quint64(inFile.size()) + leftOut == cameWhileOn,
                 qPrintable(QStringLiteral("%1: %2 frames came before Log off, %3 in the file, %4 told left out "
                                           "(\"%5\")")
                                .arg(path)
                                .arg(cameWhileOn)
                                .arg(inFile.size())
                                .arg(leftOut)
                                .arg(toldOf(path))));
        QVERIFY2(leftOut > 0, "no frame was held at the click");
        // An outside reader reads the file whole, where it reads the format.
        if (python.isEmpty() || path.endsWith(QLatin1String(".bin")))
            continue;
        QString error;
        const qint64 count = HeldLogRig::pythonCanCount(python, path, -1, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(count, qint64(inFile.size()));
    }
    staying.reset();
    window.reset();
    QCOMPARE(engine.stop(), QString());
    if (python.isEmpty())
        QSKIP("python3-can is not installed: our readers alone read the logs");
}

CORVANE_TEST_CLASS(HeldLogWindowGoneTest);

#include "tst_heldlogwindowgone.moc"
