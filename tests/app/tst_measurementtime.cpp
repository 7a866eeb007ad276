// One measurement with our engine through a device reset and a reopen of
// the device: the times in the records the trace shows, in a graphic
// window and in ASC, BLF and BIN logs read back go on without a jump and
// keep the outage, and two logs switched on at different moments put the
// same frame at the same wall time; a program held up, or catching up
// slowly, keeps every frame at the time its device stamped.
#include "busenginetestsupport.h"
#include "measurementsupport.h"
#include "modalanswerer.h"

#include <device/framekeycache.h>
#include <logging/xframelogger.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/graphicwindow.h>
#include <views/graphicwindowplot.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMutex>
#include <QSet>
#include <QtEndian>
#include <QProcess>
#include <QStatusBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;
constexpr quint32 kEngineDataId = 0x100;     // the demo's CAN 1 frame
constexpr quint32 kTrailerId = 0x18FF1234;   // the demo's CAN 2 frame
// What the way from the engine to the program may add to or take from a
// gap between two frames.
constexpr qint64 kWayMs = 400;

struct Seen
{
    qint64 time;
    QString text;
    quint8 line;
    qint64 startMs;
    quint16 stamp = 0; // the device's
};

QAction *action(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// Keeps the records of the demo's CAN 1 frame (or another) as the trace
// shows them.
void collectRecords(MainWindow &window, QList<Seen> &seen, QObject &receiver, int bus = BusCan1,
                    quint32 id = kEngineDataId)
{
    QObject::connect(root(window, bus), &XBlock::recvFrame, &receiver,
                     [&seen, id](FrameDataWrapper wrapper) {
                         const FrameData &r = *wrapper.data;
                         if ((r.id & 0x1FFFFFFF) == id)
                             seen.append({r.time, r.timeText(), r.timeLine, r.timeLineStartMs,
                                          quint16(r.frame->timestamp())});
                     },
                     Qt::QueuedConnection);
}

// Whether n more records came in time.
bool framesMore(const QList<Seen> &seen, int n)
{
    const int until = seen.size() + n;
    return QTest::qWaitFor([&] { return seen.size() >= until; }, kTimeout);
}

// The files of the logs a measurement here writes into a folder of the
// test's: ASC of CAN 1, BIN of CAN 2 and BLF of all buses.
struct LogPaths
{
    explicit LogPaths(const QTemporaryDir &dir)
        : asc(dir.filePath(QStringLiteral("can1.asc")))
        , bin(dir.filePath(QStringLiteral("can2.bin")))
        , blf(dir.filePath(QStringLiteral("all.blf")))
    {
    }

    const QString asc;
    const QString bin;
    const QString blf;
};

// The interface's root block logs to path from now on.
bool logTo(MainWindow &window, int interfaceIndex, XFrameLogger *logger, const QString &path)
{
    root(window, interfaceIndex)->setLogger(logger);
    if (!logger->open(path, 0, 0))
        return false;
    root(window, interfaceIndex)->setLogging(true);
    return true;
}

// The times (ms) of a frame of the log, in file order.
QList<qint64> loggedTimes(LogRead::Kind kind, const QString &path, quint32 id, int bus,
                          QList<QByteArray> *payloads = nullptr)
{
    QList<qint64> times;
    for (const XFrameData &frame : LogRead::readAll(kind, path)) {
        if ((frame.id() & 0x1FFFFFFF) != id || frame.busId() != bus)
            continue;
        times.append(frame.timestamp());
        if (payloads)
            payloads->append(frame.data());
    }
    return times;
}

// Empty when the times never go back, stay within the measurement and
// keep the outage between the last before and the first after.
QString checkTimes(const QList<qint64> &times, qint64 measuredMs, qint64 lastBeforeOutage,
                   qint64 outageMs)
{
    if (times.size() < 10)
        return QStringLiteral("only %1 frames").arg(times.size());
    for (int i = 1; i < times.size(); ++i) {
        if (times[i] < times[i - 1])
            return QStringLiteral("back from %1 to %2 ms").arg(times[i - 1]).arg(times[i]);
    }
    if (times.last() > measuredMs + kWayMs)
        return QStringLiteral("%1 ms after a measurement of %2 ms").arg(times.last()).arg(measuredMs);
    for (int i = 1; i < times.size(); ++i) {
        if (times[i - 1] > lastBeforeOutage - kWayMs && times[i - 1] <= lastBeforeOutage + kWayMs
            && times[i] - times[i - 1] >= outageMs - kWayMs)
            return QString();
    }
    return QStringLiteral("no gap of the %1 ms outage after %2 ms").arg(outageMs).arg(lastBeforeOutage);
}

// Empty when every record shows the text of its time and stands as far
// from the one before as the device's counter says, on one time line.
QString checkAgainstCounter(const QList<Seen> &seen)
{
    if (seen.size() < 10)
        return QStringLiteral("only %1 records").arg(seen.size());
    for (int i = 0; i < seen.size(); ++i) {
        const Seen &s = seen.at(i);
        if (s.line != seen.first().line)
            return QStringLiteral("record %1 on another time line").arg(i);
        if (s.text != frameTimeText(s.time))
            return QStringLiteral("record %1 shows %2 for %3 ms").arg(i).arg(s.text).arg(s.time);
        if (i == 0)
            continue;
        const qint64 counted = quint16(s.stamp - seen.at(i - 1).stamp);
        if (s.time - seen.at(i - 1).time != counted) {
            return QStringLiteral("record %1 at %2 ms, %3 ms after the one before; the device counted %4 ms")
                .arg(i)
                .arg(s.time)
                .arg(s.time - seen.at(i - 1).time)
                .arg(counted);
        }
    }
    return QString();
}

// A record of any bus, as the trace shows it.
struct AnyRecord
{
    int bus;
    quint32 id;
    qint64 time;
    quint16 stamp;
};

// Keeps every record of every bus the trace shows, in its order.
void collectAllRecords(MainWindow &window, QList<AnyRecord> &records, QObject &receiver)
{
    QObject::connect(root(window, BusAll), &XBlock::recvFrame, &receiver,
                     [&records](FrameDataWrapper wrapper) {
                         const FrameData &r = *wrapper.data;
                         if (r.frame && r.frame->hasTimeStamp())
                             records.append({r.frame->busId(), r.id & 0x1FFFFFFF, r.time,
                                             quint16(r.frame->timestamp())});
                     },
                     Qt::QueuedConnection);
}

// Empty when every record stands as far from the one before as the
// device's counter says: later, or a little before where another queue's
// frame was stamped before it.
QString checkAllAgainstCounter(const QList<AnyRecord> &records)
{
    if (records.size() < 10)
        return QStringLiteral("only %1 records").arg(records.size());
    for (int i = 1; i < records.size(); ++i) {
        const qint64 counted = qint16(quint16(records[i].stamp - records[i - 1].stamp));
        if (records[i].time - records[i - 1].time != counted) {
            return QStringLiteral("record %1 (bus %2, id 0x%3) at %4 ms, %5 ms after the one before; "
                                  "the device counted %6 ms")
                .arg(i)
                .arg(records[i].bus)
                .arg(records[i].id, 0, 16)
                .arg(records[i].time)
                .arg(records[i].time - records[i - 1].time)
                .arg(counted);
        }
    }
    return QString();
}

// Empty when the log holds the records of its buses, each at the time
// the trace shows (its device's), in their order. Buses the reader of the
// format does not read back are left out of the comparison.
QString checkLogAgainstRecords(const QString &path, const QList<AnyRecord> &records, const QSet<int> &buses)
{
    const QList<XFrameData> logged = LogRead::readAll(logKindOf(path), path);
    QSet<int> read;
    for (const XFrameData &frame : logged)
        read.insert(frame.busId());
    QList<AnyRecord> expected;
    for (const AnyRecord &r : records) {
        if (buses.contains(r.bus) && read.contains(r.bus))
            expected.append(r);
    }
    if (expected.size() < 10)
        return QStringLiteral("only %1 frames of its buses").arg(expected.size());
    int at = 0;
    for (const XFrameData &frame : logged) {
        if (!read.contains(frame.busId()) || !buses.contains(frame.busId()))
            continue;
        if (at >= expected.size())
            return QStringLiteral("more frames than the trace's %1").arg(expected.size());
        const AnyRecord &r = expected.at(at);
        if (frame.busId() != r.bus || (frame.id() & 0x1FFFFFFF) != r.id || frame.timestamp() != r.time) {
            return QStringLiteral("frame %1: bus %2, id 0x%3 at %4 ms; the trace: bus %5, id 0x%6 at %7 ms")
                .arg(at)
                .arg(frame.busId())
                .arg(frame.id() & 0x1FFFFFFF, 0, 16)
                .arg(frame.timestamp())
                .arg(r.bus)
                .arg(r.id, 0, 16)
                .arg(r.time);
        }
        ++at;
    }
    if (at != expected.size())
        return QStringLiteral("%1 frames of the trace's %2").arg(at).arg(expected.size());
    return QString();
}

QList<qint64> timesOf(const QList<Seen> &seen)
{
    QList<qint64> times;
    for (const Seen &s : seen)
        times.append(s.time);
    return times;
}

} // namespace

class MeasurementTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void timeGoesOnThroughResetAndReopen();
    void heldUpProgramKeepsTheDeviceTimes();
    void holdUpPastThePeriodIsToldInTheStatusBar_data();
    void holdUpPastThePeriodIsToldInTheStatusBar();
    void heldUpAboutAPeriodKeepsTheDeviceTimes();
    void heldUpAboutAPeriodThenFasterKeepsEveryLogAtTheDeviceTimes();
    void slowCatchUpKeepsTheDeviceTimes();
    void heldRightAfterStartKeepsTheDeviceTimes();
    void engineHoldHoldsTheFloodToo();

private:
    // When the engine starts to hold its frames: a while into the
    // measurement, or as it starts, so that its first frames waited.
    enum class HoldFrom { Running, Start };
    void measureThroughHoldUp(const QString &hold, qint64 watchMs, HoldFrom from = HoldFrom::Running);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void MeasurementTimeTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({}), "our bus engine did not start");
    m_settings->pointAt(m_engine->port());
}

void MeasurementTimeTest::cleanupTestCase()
{
    if (m_engine)
        QCOMPARE(m_engine->stop(), QString());
    m_settings.reset();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

void MeasurementTimeTest::timeGoesOnThroughResetAndReopen()
{
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QTemporaryDir dir;

    // ASC of CAN 1 and BIN of CAN 2 from the start; BLF of all buses later.
    auto *asc = new XCANFrameLogger;
    auto *bin = new XCANFrameLogger;
    auto *blf = new XBLFFrameLogger;
    const LogPaths paths(dir);
    QVERIFY(logTo(*window, BusCan1, asc, paths.asc));
    QVERIFY(logTo(*window, BusCan2, bin, paths.bin));
    root(*window, BusAll)->setLogger(blf);

    // The records as the trace shows them.
    QList<Seen> seen;
    QObject receiver;
    collectRecords(*window, seen, receiver);
    auto *box = qobject_cast<SimulationRootFrame *>(root(*window, BusCan1)->frame());
    QVERIFY(box);
    auto *curve = qobject_cast<GraphicWindow *>(box->newWindow(SimulationFrame::GraphicWindowKind, QString()));
    QVERIFY(curve);
    curve->addPickedSignal(QStringLiteral("EngineSpeed"),
                           FrameKeyCache::instance()->sharedDbcFrame(
                               kEngineDataId, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1),
                           BusCan1, QString());
    QCOMPARE(curve->curveKeys().size(), 1);
    const QString key = curve->curveKeys().first();

    QElapsedTimer measurement;
    measurement.start();
    action(*window, "actionStart_pelui")->trigger();
    QVERIFY(framesMore(seen, 15));

    // Device > Reset: the engine starts its counter again.
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::press(QMessageBox::Yes));
        action(*window, "actionDeviceReset")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return answers.seenClasses.contains(QLatin1String("TProgressDialog")); },
                                kTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kTimeout);
    }
    QVERIFY(framesMore(seen, 15));

    // The BLF log switched on now, mid-measurement.
    QVERIFY(blf->open(paths.blf, 0, 0));
    root(*window, BusAll)->setLogging(true);
    QVERIFY(framesMore(seen, 15));

    // The device goes away and comes back: the engine ends and starts again.
    const quint16 port = m_engine->port();
    QCOMPARE(m_engine->stop(), QString());
    const qint64 outageFrom = measurement.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() != 1, kTimeout);
    QCoreApplication::processEvents();
    const qint64 lastBefore = seen.isEmpty() ? 0 : seen.last().time;
    // Away for at least two seconds, whatever the link's retries take.
    QTest::qWait(2000);
    const qint64 outageMs = measurement.elapsed() - outageFrom;
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY2(m_engine->start({}, port), "our bus engine did not start again");
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTimeout);
    QVERIFY(framesMore(seen, 15));

    action(*window, "actionStop_pelui")->trigger();
    for (int i : {int(BusCan1), int(BusCan2), int(BusAll)})
        root(*window, i)->setLogging(false);
    // Every frame taken in is delivered and written before the check.
    project->shutdownRouting();
    QCoreApplication::processEvents();
    const qint64 measuredMs = measurement.elapsed();
    for (int i : {int(BusCan1), int(BusCan2), int(BusAll)})
        root(*window, i)->drainLog();
    asc->close();
    bin->close();
    blf->close();

    // The records: one time line, texts of their times, no step back.
    QList<qint64> recordTimes;
    for (const Seen &s : qAsConst(seen)) {
        QCOMPARE(s.line, seen.first().line);
        QCOMPARE(s.startMs, seen.first().startMs);
        QCOMPARE(s.text, frameTimeText(s.time));
        recordTimes.append(s.time);
    }
    QString problem = checkTimes(recordTimes, measuredMs, lastBefore, outageMs);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("records: ") + problem));

    // The graphic window kept its curve from the first frames on.
    const QCPGraph *graph = curve->curve(key);
    QVERIFY(graph && !graph->data()->isEmpty());
    QVERIFY(graph->data()->constBegin()->key <= double(recordTimes.first() + kWayMs));
    QVERIFY((graph->data()->constEnd() - 1)->key <= double(measuredMs + kWayMs));

    // The logs read back.
    QList<QByteArray> ascPayloads;
    const QList<qint64> ascTimes = loggedTimes(LogRead::Asc, paths.asc, kEngineDataId, BusCan1, &ascPayloads);
    problem = checkTimes(ascTimes, measuredMs, lastBefore, outageMs);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("ASC: ") + problem));
    QCOMPARE(ascTimes, recordTimes);
    const QList<qint64> binTimes = loggedTimes(LogRead::Bin, paths.bin, kTrailerId, BusCan2);
    problem = checkTimes(binTimes, measuredMs, lastBefore, outageMs);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("BIN: ") + problem));

    // The same frame in the ASC and the BLF log, switched on at different
    // moments: at the same wall time.
    QList<QByteArray> blfPayloads;
    const QList<qint64> blfTimes = loggedTimes(LogRead::Blf, paths.blf, kEngineDataId, BusCan1, &blfPayloads);
    QVERIFY(blfTimes.size() >= 10);
    const QDateTime ascZero = LogTest::logStartOf(paths.asc);
    const QDateTime blfZero = LogTest::logStartOf(paths.blf);
    QVERIFY(ascZero.isValid() && blfZero.isValid());
    QCOMPARE(ascZero.toMSecsSinceEpoch(), seen.first().startMs);
    const int inAsc = ascTimes.indexOf(recordTimes.at(recordTimes.size() - blfTimes.size()));
    QVERIFY(inAsc >= 0);
    for (int i = 0; i < blfTimes.size(); ++i) {
        QCOMPARE(blfPayloads.at(i), ascPayloads.at(inAsc + i));
        QCOMPARE(blfZero.addMSecs(blfTimes.at(i)), ascZero.addMSecs(ascTimes.at(inAsc + i)));
    }
}

// The system stops the whole program twice for 3 s (SIGSTOP and SIGCONT
// from a helper process, as a loaded machine or a debugger holds it) while
// our engine goes on sending: the frames that waited keep their device
// times in the records and in the logs, and the line stays with the
// device's counter to the end.
void MeasurementTimeTest::heldUpProgramKeepsTheDeviceTimes()
{
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QTemporaryDir dir;
    auto *asc = new XCANFrameLogger;
    auto *blf = new XBLFFrameLogger;
    const LogPaths paths(dir);
    QVERIFY(logTo(*window, BusCan1, asc, paths.asc));
    QVERIFY(logTo(*window, BusAll, blf, paths.blf));

    QList<Seen> seen;
    QObject receiver;
    collectRecords(*window, seen, receiver);

    QElapsedTimer measurement;
    measurement.start();
    action(*window, "actionStart_pelui")->trigger();
    QVERIFY(framesMore(seen, 15));
    for (int hold = 0; hold < 2; ++hold) {
        // The helper lets the program go again however it ends: a second
        // SIGCONT after a while, and the test's own hang guard beyond.
        // The stop may come before waitForStarted returns: the time is
        // taken from before the helper starts.
        QElapsedTimer held;
        held.start();
        QProcess helper;
        const QString pid = QString::number(::getpid());
        helper.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("kill -STOP %1; sleep 3; kill -CONT %1; sleep 2; kill -CONT %1").arg(pid)});
        QVERIFY(helper.waitForStarted(kTimeout));
        QVERIFY(QTest::qWaitFor([&] { return helper.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(helper.exitCode(), 0);
        // Stopped for the 3 s at least, whenever the stop came.
        QVERIFY2(held.elapsed() >= 3000, qPrintable(QString::number(held.elapsed())));
        QVERIFY(framesMore(seen, 15));
    }

    action(*window, "actionStop_pelui")->trigger();
    for (int i : {int(BusCan1), int(BusAll)})
        root(*window, i)->setLogging(false);
    project->shutdownRouting();
    QCoreApplication::processEvents();
    const qint64 measuredMs = measurement.elapsed();
    for (int i : {int(BusCan1), int(BusCan2), int(BusAll)})
        root(*window, i)->drainLog();
    asc->close();
    blf->close();

    // Every record as far from the one before as the device's counter
    // says, the frames that waited too; one time line to the end.
    const QString problem = checkAgainstCounter(seen);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("records: ") + problem));
    const QList<qint64> recordTimes = timesOf(seen);
    QVERIFY2(recordTimes.last() <= measuredMs + kWayMs,
             qPrintable(QStringLiteral("%1 ms after a measurement of %2 ms").arg(recordTimes.last()).arg(measuredMs)));

    // The logs at the records' times.
    QCOMPARE(loggedTimes(LogRead::Asc, paths.asc, kEngineDataId, BusCan1), recordTimes);
    QCOMPARE(loggedTimes(LogRead::Blf, paths.blf, kEngineDataId, BusCan1), recordTimes);
}

// Frames the line could not settle in time reach the user, with the time
// on the line from which they may stand off, and by how much: a period, or
// up to half of one where a frame read as a restart or a drain.
void MeasurementTimeTest::holdUpPastThePeriodIsToldInTheStatusBar_data()
{
    QTest::addColumn<bool>("restartOrDrain");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("notTold");
    QTest::newRow("two readings a period apart") << false << QStringLiteral("from 71.250 on")
                                                 << QStringLiteral("32.768 s");
    QTest::newRow("a restart or a drain") << true << QStringLiteral("The frame at 71.250 reads as a restart")
                                          << QStringLiteral("65.536 s");
}

void MeasurementTimeTest::holdUpPastThePeriodIsToldInTheStatusBar()
{
    QFETCH(bool, restartOrDrain);
    QFETCH(QString, told);
    QFETCH(QString, notTold);
    auto window = openMainWindow(QString());
    // After the link's own message, which would take the bar.
    QTRY_VERIFY_WITH_TIMEOUT(window->project()->deviceConnected() == 1, kTimeout);
    QCoreApplication::processEvents();
    XFrameDispatcher *dispatcher = window->project()->dispatcher();
    QVERIFY(dispatcher);
    if (restartOrDrain)
        emit dispatcher->sigHeldUpAtARestartOrADrain(71250);
    else
        emit dispatcher->sigHeldUpPastPeriod(71250);
    const auto shown = [&] {
        QString text;
        for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
            text += label->text();
        return text;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains(told), kTimeout);
    QVERIFY2(!shown().contains(notTold), qPrintable(shown()));
}

// Our engine holds its frames back from a moment the test chooses, as a
// program that is held up takes none, then lets what waited come as the
// hold says; for watchMs from then on, and until the program has taken in
// what came, the records of CAN 1 and CAN 2 and the ASC, BLF and BIN logs
// read back stand where the device's counter puts them.
void MeasurementTimeTest::measureThroughHoldUp(const QString &hold, qint64 watchMs, HoldFrom from)
{
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--hold-on-signal"), hold}), "our bus engine did not start");
    m_settings->pointAt(engine.port());
    const auto restoreEngine = qScopeGuard([this] { m_settings->pointAt(m_engine->port()); });
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    IProject *project = window->project();
    QTemporaryDir dir;
    auto *asc = new XCANFrameLogger;
    auto *bin = new XCANFrameLogger;
    auto *blf = new XBLFFrameLogger;
    const LogPaths paths(dir);
    QVERIFY(logTo(*window, BusCan1, asc, paths.asc));
    QVERIFY(logTo(*window, BusCan2, bin, paths.bin));
    QVERIFY(logTo(*window, BusAll, blf, paths.blf));

    QList<Seen> seen, trailers;
    QList<AnyRecord> all;
    QObject receiver;
    collectRecords(*window, seen, receiver);
    collectRecords(*window, trailers, receiver, BusCan2, kTrailerId);
    collectAllRecords(*window, all, receiver);
    QElapsedTimer measurement;
    measurement.start();
    if (from == HoldFrom::Start) {
        // Holding before the measurement starts: its first frame waited
        // with the ones after it.
        QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
        QTest::qWait(300);
        action(*window, "actionStart_pelui")->trigger();
    } else {
        action(*window, "actionStart_pelui")->trigger();
        QVERIFY(framesMore(seen, 15));
        QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    }
    QTest::qWait(int(watchMs));
    // What came is taken in: the records are as late as the engine's
    // release, no later.
    QVERIFY(QTest::qWaitFor([&] { return project->dispatcher()->queuedFrames() == 0; }, 60000));
    QVERIFY(framesMore(seen, 30));

    // Every frame taken in reaches the records and the logs alike before
    // logging ends.
    action(*window, "actionStop_pelui")->trigger();
    project->shutdownRouting();
    QCoreApplication::processEvents();
    for (int i : {int(BusCan1), int(BusCan2), int(BusAll)})
        root(*window, i)->setLogging(false);
    for (int i : {int(BusCan1), int(BusCan2), int(BusAll)})
        root(*window, i)->drainLog();
    asc->close();
    bin->close();
    blf->close();

    QString problem = checkAgainstCounter(seen);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("CAN 1 records: ") + problem));
    problem = checkAgainstCounter(trailers);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("CAN 2 records: ") + problem));
    QCOMPARE(loggedTimes(LogRead::Asc, paths.asc, kEngineDataId, BusCan1), timesOf(seen));
    QCOMPARE(loggedTimes(LogRead::Blf, paths.blf, kEngineDataId, BusCan1), timesOf(seen));
    QCOMPARE(loggedTimes(LogRead::Bin, paths.bin, kTrailerId, BusCan2), timesOf(trailers));
    // Every frame of every bus, in the trace and in each log, at its
    // device's time, and none written late.
    problem = checkAllAgainstCounter(all);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("records: ") + problem));
    problem = checkLogAgainstRecords(paths.asc, all, {BusCan1});
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("ASC: ") + problem));
    problem = checkLogAgainstRecords(paths.bin, all, {BusCan2});
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("BIN: ") + problem));
    problem = checkLogAgainstRecords(paths.blf, all,
                                     {BusCan1, BusCan2, BusLin1, BusLin2, BusFlexRay1});
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("BLF: ") + problem));
    QCOMPARE(asc->lateRecords(), quint64(0));
    QCOMPARE(bin->lateRecords(), quint64(0));
    QCOMPARE(blf->lateRecords(), quint64(0));
    // Nothing stands a period late: the records end where the measurement did.
    QVERIFY2(seen.last().time <= measurement.elapsed() + kWayMs,
             qPrintable(QStringLiteral("%1 ms after a measurement of %2 ms").arg(seen.last().time).arg(measurement.elapsed())));
    QCOMPARE(engine.stop(), QString());
}

// Held up 65.3 s, a little less than the counter's period: the frames that
// waited are not taken a period later, nor the ones after them for
// restarts of the counter.
void MeasurementTimeTest::heldUpAboutAPeriodKeepsTheDeviceTimes()
{
    measureThroughHoldUp(QStringLiteral("65300"), 65300 + 3000);
}

// Held 65.5 s, a period less 36 ms: the first frames after it read on the
// clock as after a quiet bus, or a period back; then what waited comes
// twice as fast as it came. No frame reaches a window or a log before the
// line knows which reading it was, so none stands a period off, and no log
// has a hole followed by the backlog at one time.
void MeasurementTimeTest::heldUpAboutAPeriodThenFasterKeepsEveryLogAtTheDeviceTimes()
{
    measureThroughHoldUp(QStringLiteral("65500,2"), 65500 + 10000);
}

// Held up 3 s, then only 5 % faster than the bus (a loaded machine): 25 s
// into the catch-up the frames still keep their device times, not taken
// for a restarted counter after a few seconds.
void MeasurementTimeTest::slowCatchUpKeepsTheDeviceTimes()
{
    measureThroughHoldUp(QStringLiteral("3000,1.05"), 3000 + 25000);
}

// The program gets nothing for the first 3 s of a measurement (a loaded
// machine at Start), then all that waited at once: every frame of every
// log stands at its device's distance from the first one, not squeezed
// into the moment it came, and the frames after are not moved.
void MeasurementTimeTest::heldRightAfterStartKeepsTheDeviceTimes()
{
    measureThroughHoldUp(QStringLiteral("3000"), 3000 + 5000, HoldFrom::Start);
}

// The engine's hold, which the tests above rely on, holds every frame it
// sends: a flood of numbered frames on CAN 1 stops reaching the program for
// the hold and then goes on where it stopped, none lost.
void MeasurementTimeTest::engineHoldHoldsTheFloodToo()
{
    constexpr qint64 kHoldMs = 3000;
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--hold-on-signal"), QString::number(kHoldMs),
                           QStringLiteral("--flood-rate"), QStringLiteral("500")}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    const auto restoreEngine = qScopeGuard([this] { m_settings->pointAt(m_engine->port()); });
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");

    // Where each flood frame arrived (the dispatcher's thread) and its number.
    struct Flooded
    {
        qint64 arrivalMs;
        quint32 number;
    };
    QMutex mutex;
    QList<Flooded> flooded;
    QObject receiver;
    QObject::connect(root(*window, BusCan1), &XBlock::recvFrame, &receiver,
                     [&](FrameDataWrapper wrapper) {
                         const FrameData &r = *wrapper.data;
                         if (r.id != 0x123 || r.data.size() < 4)
                             return;
                         QMutexLocker locker(&mutex);
                         flooded.append({TimeLineClock::system()->monotonicMs(), qFromBigEndian<quint32>(r.data.constData())});
                     },
                     Qt::DirectConnection);
    const auto count = [&] {
        QMutexLocker locker(&mutex);
        return flooded.size();
    };
    action(*window, "actionStart_pelui")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return count() >= 200; }, kTimeout));
    QCOMPARE(::kill(pid_t(engine.pid()), SIGUSR1), 0);
    QTest::qWait(int(kHoldMs));
    const int afterHold = count() + 500;
    QVERIFY(QTest::qWaitFor([&] { return count() >= afterHold; }, 60000));
    action(*window, "actionStop_pelui")->trigger();
    window->project()->shutdownRouting();

    QMutexLocker locker(&mutex);
    qint64 longestGap = 0;
    for (int i = 1; i < flooded.size(); ++i) {
        QCOMPARE(flooded.at(i).number, flooded.at(i - 1).number + 1);
        longestGap = qMax(longestGap, flooded.at(i).arrivalMs - flooded.at(i - 1).arrivalMs);
    }
    // However the frames before and after it were delayed on their way.
    QVERIFY2(longestGap >= kHoldMs - 1000, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    locker.unlock();
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(MeasurementTimeTest);

#include "tst_measurementtime.moc"
