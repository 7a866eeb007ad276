#include "testregistry.h"
#include "measurebounds.h"
#include "numberedframes.h"
#include "slowdisk.h"
#include "../logging/logreadhelpers.h"

#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <logging/logwriter.h>
#include <logging/xframelogger.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <views/tracelogfeed.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

#include <vector>

// The trace window logging a busy bus to a disk that takes a third of what
// the log needs, for a minute of the window's ticks: the window never
// waits for the disk, memory stays bounded, the frames the log leaves out
// are counted and told, Log off answers at once, and what the file gets
// is every frame at most once, in order. Log on right after Log off does
// not wait for the file before either.
namespace {

constexpr int kFramesPerSecond = 40000;
constexpr int kSeconds = 60;
constexpr int kTicksPerSecond = 1000 / TraceWindow::RefreshIntervalMs;
constexpr int kFramesPerTick = kFramesPerSecond / kTicksPerSecond;
constexpr int kBatchesPerTick = 10; // as a block hands them on
constexpr int kWrittenPerTick = kFramesPerTick / 3;
using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;
using SlowDisk::kStallGuardMs;
constexpr double kMemoryBoundMb = 300;

double residentMb()
{
    return qMax<qint64>(0, statusKiB("VmRSS:")) / 1024.0;
}

} // namespace

class TraceWindowSlowDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void aSlowDiskLeavesFramesOutOfTheLogInsteadOfGrowingMemory();
    void logOnRightAfterLogOffNeverWaitsForTheFileBefore_data();
    void logOnRightAfterLogOffNeverWaitsForTheFileBefore();
    void aWindowThatGoesNeverWaitsForItsLog_data();
    void aWindowThatGoesNeverWaitsForItsLog();
    void aLogKeptForHeldFramesTellsWhatItsFileMisses_data();
    void aLogKeptForHeldFramesTellsWhatItsFileMisses();
};

void TraceWindowSlowDiskTest::aSlowDiskLeavesFramesOutOfTheLogInsteadOfGrowingMemory()
{
    QTemporaryDir dir;
    DiskGate gate;
    IProject project(nullptr, QString());
    QStringList messages;
    connect(&project, &IProject::showMessage, this, [&](const QString &text) { messages << text; });
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    // Also when a check fails: the window writes what it holds as it goes.
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window;
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate); });
    const QString path = dir.filePath(QStringLiteral("trace.asc"));
    window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    window->logAction()->setChecked(true);
    window->on_actionLogMessages_triggered();
    QVERIFY(model->logger()->isOpen());

    const double rssBefore = residentMb();
    double rssMax = rssBefore;
    quint64 mostHeld = 0;
    qint64 fed = 0;
    for (int tick = 0; tick < kSeconds * kTicksPerSecond && !gate.stalled(); ++tick) {
        for (int b = 0; b < kBatchesPerTick; ++b) {
            FrameBatch batch;
            batch.reserve(kFramesPerTick / kBatchesPerTick);
            for (int i = 0; i < kFramesPerTick / kBatchesPerTick; ++i)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
        }
        gate.grant(kWrittenPerTick);
        window->refreshTick();
        // What the window took and neither wrote nor left out waits in
        // memory.
        mostHeld = qMax(mostHeld, quint64(fed) - gate.writtenCount() - model->logLeftOut());
        if (tick % kTicksPerSecond == 0)
            rssMax = qMax(rssMax, residentMb());
    }
    QVERIFY2(!gate.stalled(), "the window waited for the disk");
    const quint64 leftOut = model->logLeftOut();
    QVERIFY(leftOut > 0);
    QVERIFY2(window->statusLabel()->text().contains(QString::number(leftOut)),
             qPrintable(window->statusLabel()->text()));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(mostHeld <= quint64(TraceLogFeed::MaxBacklog + TraceLogFeed::BatchSize + model->rowLimit()),
             qPrintable(QString::number(mostHeld)));
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed memory is held back on purpose;
    // the bound on frames held above is what stands for memory there.
    QVERIFY2(rssMax - rssBefore < kMemoryBoundMb, qPrintable(QString::number(rssMax - rssBefore)));
#endif

    // Log off answers at once; the file is finished behind the frames it
    // still waits for, and the user hears what it misses.
    QElapsedTimer logOff;
    logOff.start();
    window->logAction()->setChecked(false);
    window->on_actionLogMessages_triggered();
    QVERIFY2(logOff.elapsed() < 2000, qPrintable(QString::number(logOff.elapsed())));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QString::number(leftOut)), qPrintable(errors.first()));
    gate.openWide();
    QTRY_VERIFY_WITH_TIMEOUT(!model->logger()->isOpen(), 60000);

    const std::vector<qint64> written = gate.written();
    QCOMPARE(quint64(written.size()) + leftOut, quint64(fed));
    for (size_t i = 1; i < written.size(); ++i) {
        if (written[i] <= written[i - 1])
            QFAIL(qPrintable(QStringLiteral("frame %1 written after %2").arg(written[i]).arg(written[i - 1])));
    }
}

void TraceWindowSlowDiskTest::logOnRightAfterLogOffNeverWaitsForTheFileBefore_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<bool>("sameFile");
    // Each format's writer finishes its file its own way; each display mode
    // takes frames in by its own path.
    const QList<QPair<QString, int>> formats = {
        {QStringLiteral("asc"), LogRead::Asc},
        {QStringLiteral("blf"), LogRead::Blf},
        {QStringLiteral("bin"), LogRead::Bin},
    };
    for (const auto &format : formats) {
        const QByteArray name = format.first.toLatin1();
        QTest::addRow("%s, chronological, a new file", name.constData())
            << format.first << format.second << false << false;
        QTest::addRow("%s, one row per identifier, a new file", name.constData())
            << format.first << format.second << true << false;
        QTest::addRow("%s, the file still being written", name.constData())
            << format.first << format.second << false << true;
    }
}

void TraceWindowSlowDiskTest::logOnRightAfterLogOffNeverWaitsForTheFileBefore()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QFETCH(bool, byIdentifier);
    QFETCH(bool, sameFile);
    // Far behind, yet within what the log may fall behind by: nothing is
    // left out, every frame is to reach its file.
    constexpr qint64 kFramesPerLog = 20000;
    constexpr qint64 kFramesPerBatch = 1000;

    QTemporaryDir dir;
    DiskGate gate;
    IProject project(nullptr, QString());
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window;
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    const QString first = dir.filePath(QStringLiteral("first.") + suffix);
    const QStringList files = {first, sameFile ? first : dir.filePath(QStringLiteral("second.") + suffix)};
    int chosen = 0;
    window->setSaveFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &) { return files.value(chosen++); });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    auto switchLog = [window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };
    qint64 fed = 0;
    auto feed = [&] {
        for (qint64 b = 0; b < kFramesPerLog / kFramesPerBatch; ++b) {
            FrameBatch batch;
            for (qint64 i = 0; i < kFramesPerBatch; ++i)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
        }
        window->refreshTick();
    };

    // The disk takes nothing meanwhile: a wait for it in this thread ends
    // only when the gate gives up, and is told by it.
    switchLog(true);
    QVERIFY(model->logger()->isOpen());
    feed();
    const quint64 firstLeftOut = model->logLeftOut();
    switchLog(false);
    switchLog(true);
    QVERIFY2(!gate.stalled(), "Log on waited for the file before");
    quint64 secondLeftOut = 0;
    if (sameFile) {
        // Nothing to wait for either: the user hears why the log is not on.
        QVERIFY(!window->logAction()->isChecked());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(first) && errors.first().contains(QStringLiteral("another logger")),
                 qPrintable(errors.first()));
    } else {
        QVERIFY(window->logAction()->isChecked());
        QVERIFY(model->logger()->isOpen());
        feed();
        secondLeftOut = model->logLeftOut();
        switchLog(false);
        QVERIFY2(!gate.stalled(), "Log off waited for the disk");
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }

    gate.openWide();
    const QList<QPair<QString, qint64>> logs =
        sameFile ? QList<QPair<QString, qint64>>{{first, 0}}
                 : QList<QPair<QString, qint64>>{{first, 0}, {files.last(), kFramesPerLog}};
    for (const auto &log : logs) {
        const QString &file = log.first;
        QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(file), kStallGuardMs);
        const quint64 leftOut = file == first ? firstLeftOut : secondLeftOut;
        // Each file gets its own log's frames, each once and in order.
        const std::vector<qint64> written = gate.writtenTo(file);
        QCOMPARE(quint64(written.size()) + leftOut, quint64(kFramesPerLog));
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i] < log.second || written[i] >= log.second + kFramesPerLog
                || (i > 0 && written[i] <= written[i - 1]))
                QFAIL(qPrintable(QStringLiteral("%1: frame %2 at %3").arg(file).arg(written[i]).arg(i)));
        }
        bool read = false;
        const QList<XFrameData> readBack = LogRead::readAll(LogRead::Kind(kind), file, &read, nullptr, BusCan1);
        QVERIFY2(read, qPrintable(file));
        QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    }
}

namespace {

// How a logging trace window goes: closed itself, with the box or node
// whose window it is, or with its interface's node editor as the project
// closes (another project opened, the main window closed).
enum class Goes { WindowClosed, BoxDeleted, NodeDeleted, ProjectClosed };

} // namespace

void TraceWindowSlowDiskTest::aWindowThatGoesNeverWaitsForItsLog_data()
{
    QTest::addColumn<int>("goes");
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<qint64>("frames");
    // Beyond what the log may fall behind by: frames are left out, the
    // last batch the window hands on among those that are not.
    const qint64 beyond = TraceLogFeed::MaxBacklog + 3 * TraceLogFeed::BatchSize + 77;
    const qint64 within = 20000;
    QTest::newRow("window closed, chronological, beyond the bound")
        << int(Goes::WindowClosed) << false << beyond;
    QTest::newRow("window closed, one row per identifier, beyond the bound")
        << int(Goes::WindowClosed) << true << beyond;
    QTest::newRow("box deleted, chronological") << int(Goes::BoxDeleted) << false << within;
    QTest::newRow("box deleted, one row per identifier") << int(Goes::BoxDeleted) << true << within;
    QTest::newRow("node deleted, chronological") << int(Goes::NodeDeleted) << false << within;
    QTest::newRow("project closed, chronological") << int(Goes::ProjectClosed) << false << within;
    QTest::newRow("project closed, one row per identifier") << int(Goes::ProjectClosed) << true << within;
}

void TraceWindowSlowDiskTest::aWindowThatGoesNeverWaitsForItsLog()
{
    QFETCH(int, goes);
    QFETCH(bool, byIdentifier);
    QFETCH(qint64, frames);
    constexpr qint64 kFramesPerBatch = 1000;

    QTemporaryDir dir;
    DiskGate gate;
    // Whatever fails, nothing waits at the gate beyond the test.
    const auto openGate = qScopeGuard([&gate] {
        gate.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    IProject project(nullptr, QString());
    std::unique_ptr<SimulationWindow> simulation;
    XBlock *block = nullptr;
    QPointer<TraceWindow> window;
    if (Goes(goes) == Goes::WindowClosed) {
        window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    } else {
        simulation = std::make_unique<SimulationWindow>(&project, BusCan1, QStringLiteral("CAN 1"));
        const ItemType type = Goes(goes) == Goes::NodeDeleted ? CanNodeItem : CanGeneratorItem;
        block = Goes(goes) == Goes::ProjectClosed ? simulation->view()->rootBlock()
                                                  : simulation->view()->newItem(type, QString());
        QVERIFY(block && block->frame());
        window = qobject_cast<TraceWindow *>(block->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
    }
    QVERIFY(window);
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window.data();
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    const QString path = dir.filePath(QStringLiteral("trace.asc"));
    window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    window->logAction()->setChecked(true);
    window->on_actionLogMessages_triggered();
    QVERIFY(model->logger()->isOpen());

    // The disk takes nothing meanwhile.
    qint64 fed = 0;
    while (fed < frames) {
        FrameBatch batch;
        for (qint64 i = 0; i < kFramesPerBatch && fed < frames; ++i)
            batch.append(numberedFrame(fed++, 5));
        window->appendFrames(batch);
        if (fed % (10 * kFramesPerBatch) == 0)
            window->refreshTick();
    }
    // Frames still held for the next tick go with the window too.
    FrameBatch last;
    for (int i = 0; i < 123; ++i)
        last.append(numberedFrame(fed++, 5));
    window->appendFrames(last);

    QSignalSpy told(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold);
    switch (Goes(goes)) {
    case Goes::WindowClosed:
        delete window.data();
        break;
    case Goes::BoxDeleted:
    case Goes::NodeDeleted:
        simulation->view()->removeBlock(block);
        break;
    case Goes::ProjectClosed:
        simulation.reset();
        break;
    }
    QVERIFY(!window);
    // A wait for the disk in this thread ends only when the gate gives up.
    QVERIFY2(!gate.stalled(), "the window waited for its log's disk");
    QVERIFY(told.isEmpty());

    gate.openWide();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), kStallGuardMs);
    QVERIFY(!LogFileRegistry::isHeld(path));
    const QString text = told.first().first().toString();
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    const quint64 leftOut = SlowDisk::toldLeftOut(text);
    const std::vector<qint64> written = gate.writtenTo(path);
    // Every frame the window was handed is in the file or told as missing.
    QCOMPARE(quint64(written.size()) + leftOut, quint64(fed));
    QCOMPARE(leftOut > 0, frames > TraceLogFeed::MaxBacklog);
    QCOMPARE(told.first().at(1).toBool(), leftOut > 0);
    for (size_t i = 1; i < written.size(); ++i) {
        if (written[i] <= written[i - 1])
            QFAIL(qPrintable(QStringLiteral("frame %1 written after %2").arg(written[i]).arg(written[i - 1])));
    }
    // The frames a chronological window still held for its tick go with
    // it, never left out by the bound (one row per identifier holds none).
    if (!byIdentifier || leftOut == 0)
        QCOMPARE(written.back(), fed - 1);
    bool read = false;
    const QList<XFrameData> readBack = LogRead::readAll(LogRead::Asc, path, &read, nullptr, BusCan1);
    QVERIFY2(read, qPrintable(path));
    QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

namespace {

// How a log kept open for what the receive path held at its Log off ends:
// the held frames were handed on, the log was switched on again meanwhile,
// or its window went, after the frames were handed on or before: then
// the receive path's mark tells the frames the window never took while
// the disk still writes, or once the file is finished.
enum class HeldLogEnds { HandedOn, LogOnAgain, WindowClosed, WindowGoneMarkWhileWriting, WindowGoneMarkAfterFile };

} // namespace

void TraceWindowSlowDiskTest::aLogKeptForHeldFramesTellsWhatItsFileMisses_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<int>("ends");
    const struct
    {
        const char *suffix;
        LogRead::Kind kind;
    } formats[] = {{"asc", LogRead::Asc}, {"blf", LogRead::Blf}, {"bin", LogRead::Bin}};
    const struct
    {
        const char *name;
        HeldLogEnds ends;
    } endings[] = {{"held frames handed on", HeldLogEnds::HandedOn},
                   {"Log on again", HeldLogEnds::LogOnAgain},
                   {"window closed", HeldLogEnds::WindowClosed},
                   {"window closed before the mark, the mark while the disk writes",
                    HeldLogEnds::WindowGoneMarkWhileWriting},
                   {"window closed before the mark, the mark after the file is finished",
                    HeldLogEnds::WindowGoneMarkAfterFile}};
    for (const auto &format : formats) {
        for (const auto &ending : endings) {
            QTest::addRow("%s, chronological, %s", format.suffix, ending.name)
                << QString::fromLatin1(format.suffix) << int(format.kind) << false << int(ending.ends);
        }
    }
    QTest::newRow("asc, one row per identifier, held frames handed on")
        << QStringLiteral("asc") << int(LogRead::Asc) << true << int(HeldLogEnds::HandedOn);
}

// Log off while the receive path holds frames, on a disk that takes
// nothing: the held frames, handed on after the click, go beyond what the
// log may fall behind by. What they left out is known only once they were
// handed on, and the count told when the file is finished is exactly what
// it misses.
void TraceWindowSlowDiskTest::aLogKeptForHeldFramesTellsWhatItsFileMisses()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QFETCH(bool, byIdentifier);
    QFETCH(int, ends);
    constexpr qint64 kBeforeLogOff = 20000;
    constexpr qint64 kHeld = TraceLogFeed::MaxBacklog + 2 * TraceLogFeed::BatchSize + 55;
    constexpr qint64 kFramesPerBatch = 1000;
    // Held frames the window never took: it went before the receive path
    // handed them on, or the block left them out for the windows.
    constexpr qint64 kNotTakenAfterWindow = 777;

    QTemporaryDir dir;
    DiskGate gate;
    const auto openGate = qScopeGuard([&gate] {
        gate.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    IProject project(nullptr, QString());
    QPointer<TraceWindow> window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    const auto closeWindow = qScopeGuard([&] {
        gate.openWide();
        delete window.data();
    });
    TraceModel *model = window->traceModel();
    model->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    const QString path = dir.filePath(QStringLiteral("trace.") + suffix);
    window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    window->logAction()->setChecked(true);
    window->on_actionLogMessages_triggered();
    QVERIFY(model->logger()->isOpen());

    qint64 fed = 0;
    const auto feed = [&](qint64 frames) {
        const qint64 end = fed + frames;
        while (fed < end) {
            FrameBatch batch;
            for (qint64 i = 0; i < kFramesPerBatch && fed < end; ++i) {
                FrameDataWrapper frame = numberedFrame(fed++, 5);
                frame.data->timeLine = 1; // handed on by the receive path
                batch.append(frame);
            }
            window->appendFrames(batch);
            if (fed % (10 * kFramesPerBatch) == 0)
                window->refreshTick();
        }
    };
    feed(kBeforeLogOff);
    // The window's Log off while its dispatcher holds frames.
    const quint32 session = model->stopLogButReceived();
    feed(kHeld);
    QSignalSpy told(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold);
    quint64 lateCount = 0; // the finisher's number of a log told at the mark
    switch (HeldLogEnds(ends)) {
    case HeldLogEnds::HandedOn:
        // The window takes in what came before the mark, then closes.
        window->refreshTick();
        model->closeHandedOnLog(session);
        break;
    case HeldLogEnds::LogOnAgain:
        QVERIFY(model->startLog(dir.filePath(QStringLiteral("next.") + suffix), 0, 0));
        model->stopLog();
        break;
    case HeldLogEnds::WindowClosed:
        delete window.data();
        break;
    case HeldLogEnds::WindowGoneMarkWhileWriting:
    case HeldLogEnds::WindowGoneMarkAfterFile:
        // As the window goes before its mark: it takes in what reached it,
        // and its log goes to the finisher.
        window->refreshTick();
        lateCount = model->handOverHeldLog(session);
        QVERIFY(lateCount != 0);
        delete window.data();
        fed += kNotTakenAfterWindow;
        break;
    }
    QVERIFY2(!gate.stalled(), "the window waited for its log's disk");
    const QString file = QDir::toNativeSeparators(path);
    const auto toldOfFile = [&]() -> QString {
        for (const QList<QVariant> &arguments : told) {
            if (arguments.first().toString().contains(file + QLatin1Char(' ')))
                return arguments.first().toString();
        }
        return QString();
    };
    // The receive path's mark, in the window's thread.
    if (HeldLogEnds(ends) == HeldLogEnds::WindowGoneMarkWhileWriting)
        TraceLogFinisher::instance().settleLateCount(lateCount, kNotTakenAfterWindow);

    gate.openWide();
    if (HeldLogEnds(ends) == HeldLogEnds::WindowGoneMarkAfterFile) {
        QTRY_VERIFY_WITH_TIMEOUT(TraceLogFinisher::instance().progress().isEmpty(), kStallGuardMs);
        QVERIFY(!LogFileRegistry::isHeld(path));
        // The program's end would wait for the count.
        QVERIFY(!TraceLogFinisher::instance().isEmpty());
        QVERIFY2(toldOfFile().isEmpty(), "the log was told before what it misses was known");
        TraceLogFinisher::instance().settleLateCount(lateCount, kNotTakenAfterWindow);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!toldOfFile().isEmpty(), kStallGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(path), kStallGuardMs);
    const quint64 leftOut = SlowDisk::toldLeftOut(toldOfFile());
    QVERIFY(leftOut > 0);
    const std::vector<qint64> written = gate.writtenTo(path);
    QCOMPARE(quint64(written.size()) + leftOut, quint64(fed));
    bool read = false;
    const QList<XFrameData> readBack = LogRead::readAll(LogRead::Kind(kind), path, &read, nullptr, BusCan1);
    QVERIFY2(read, qPrintable(path));
    QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

CORVANE_TEST_CLASS(TraceWindowSlowDiskTest);
#include "tst_tracewindowslowdisk.moc"
