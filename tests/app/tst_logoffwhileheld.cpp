// A log switched off while the time line holds frames keeps every frame
// that came while it was on, through our engine's link hold.
#include "busenginetestsupport.h"
#include "measurementsupport.h"

#include <device/hal.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

using namespace BusEngineTestSupport;

namespace {
const int kTimeout = kTryTimeoutMs;
} // namespace

// A class of its own: the hold alone takes a good part of a class's time.
class LogOffWhileHeldTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logOffWhileFramesAreHeldKeepsWhatCame();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void LogOffWhileHeldTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void LogOffWhileHeldTest::cleanupTestCase()
{
    m_settings.reset();
}

// Our engine holds its frames 65.5 s, a little less than the counter's
// period, then lets what waited come 1.1 times as fast as it came: the
// time line holds what comes until the frames tell which reading is
// theirs. The boxes' logs of CAN 1 and of all buses and the log of CAN 1's
// trace window, whose frames reach it queued, are switched off 3.3 s into
// the release, meanwhile. Each keeps every numbered flood frame that
// reached the program a second or more before the switch, and none that
// reached it a second or more after.
void LogOffWhileHeldTest::logOffWhileFramesAreHeldKeepsWhatCame()
{
    constexpr qint64 kHoldMs = 65500;
    constexpr quint32 kFloodId = 0x123;
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--hold-on-signal"), QStringLiteral("%1,1.1").arg(kHoldMs),
                           QStringLiteral("--flood-rate"), QStringLiteral("100")}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    // When each flood frame reached the program, by its number: taken in
    // the link's thread, as the project takes the frame in. Made before
    // the window, so that they outlive its link when a check fails.
    QMutex mutex;
    QHash<quint32, qint64> cameAt;
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QVERIFY(project->hal());

    QObject::connect(project->hal(), &HAL::normalFrame, project->hal(),
                     [&](const QByteArray &pdu) {
                         const XBusFrame frame(pdu, false);
                         if (!frame.isValid() || frame.busId() != BusCan1 || frame.id() != kFloodId
                             || frame.dataLength() < 4)
                             return;
                         const qint64 now = TimeLineClock::system()->monotonicMs();
                         QMutexLocker locker(&mutex);
                         cameAt.insert(qFromBigEndian<quint32>(frame.data().constData()), now);
                     },
                     Qt::DirectConnection);
    const auto came = [&] {
        QMutexLocker locker(&mutex);
        return cameAt;
    };
    const auto latestArrival = [&] {
        qint64 latest = 0;
        for (qint64 at : came())
            latest = qMax(latest, at);
        return latest;
    };

    QTemporaryDir dir;
    const int logged[] = {BusCan1, BusAll};
    const QString files[] = {dir.filePath(QStringLiteral("can1.asc")), dir.filePath(QStringLiteral("all.blf")),
                             dir.filePath(QStringLiteral("can1-trace.asc"))};
    for (int i = 0; i < 2; ++i)
        QVERIFY(root(*window, logged[i])->frame()->startLogging(files[i]));
    auto *trace = qobject_cast<TraceWindow *>(
        root(*window, BusCan1)->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
    QVERIFY(trace);
    trace->setSaveFileChooser([&files](QWidget *, const QString &, const QString &, const QString &) {
        return files[2];
    });
    const auto switchTraceLog = [trace](bool on) {
        trace->logAction()->setChecked(on);
        trace->on_actionLogMessages_triggered();
    };
    switchTraceLog(true);
    QVERIFY(trace->traceModel()->logger()->isOpen());
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();
    // Frames that came before Start are no measurement's.
    const qint64 startedAt = TimeLineClock::system()->monotonicMs();
    QVERIFY(QTest::qWaitFor([&] { return came().size() >= 200; }, kTimeout));
    const qint64 holdFrom = TimeLineClock::system()->monotonicMs();
    QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    // Released: flood frames come again, and the time line holds them
    // until it can tell their period, some seconds at this pace.
    QVERIFY(QTest::qWaitFor([&] { return latestArrival() >= holdFrom + kHoldMs - 1000; }, kHoldMs + 60000));
    QTest::qWait(3300);
    const qint64 logOffAt = TimeLineClock::system()->monotonicMs();
    for (int i = 0; i < 2; ++i)
        root(*window, logged[i])->frame()->stopLogging();
    switchTraceLog(false);
    // The files end once what came before is handed on, settled or not.
    for (int i = 0; i < 3; ++i) {
        XFrameLogger *logger = i < 2 ? root(*window, logged[i])->logger() : trace->traceModel()->logger();
        QVERIFY(QTest::qWaitFor([&] { return !logger->isOpen(); },
                                XFrameDispatcher::MaxHoldMs + 60000));
    }
    window->findChild<QAction *>(QStringLiteral("actionStop_pelui"))->trigger();
    project->shutdownRouting();
    QCoreApplication::processEvents();

    const QHash<quint32, qint64> arrivals = came();
    for (int i = 0; i < 3; ++i) {
        QSet<quint32> inLog;
        for (const XFrameData &frame : LogRead::readAll(logKindOf(files[i]), files[i])) {
            if (frame.busId() == BusCan1 && (frame.id() & 0x1FFFFFFF) == kFloodId && frame.data().size() >= 4)
                inLog.insert(qFromBigEndian<quint32>(frame.data().constData()));
        }
        int missing = 0;
        int extra = 0;
        qint64 firstMissing = -1;
        for (auto it = arrivals.cbegin(); it != arrivals.cend(); ++it) {
            if (it.value() >= startedAt + 1000 && it.value() <= logOffAt - 1000 && !inLog.contains(it.key())) {
                ++missing;
                if (firstMissing < 0 || it.value() < firstMissing)
                    firstMissing = it.value();
            }
            if (it.value() >= logOffAt + 1000 && inLog.contains(it.key()))
                ++extra;
        }
        QVERIFY2(missing == 0,
                 qPrintable(QStringLiteral("%1: %2 flood frames that came before Log off are missing, the first "
                                           "%3 ms before it")
                                .arg(files[i])
                                .arg(missing)
                                .arg(logOffAt - firstMissing)));
        QVERIFY2(extra == 0, qPrintable(QStringLiteral("%1: %2 flood frames that came after Log off")
                                            .arg(files[i])
                                            .arg(extra)));
    }
    window.reset();
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(LogOffWhileHeldTest);

#include "tst_logoffwhileheld.moc"
