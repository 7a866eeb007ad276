#include "blocktestrig.h"
#include "numberedframes.h"
#include "slowdisk.h"
#include "../logging/logreadhelpers.h"

#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <project/framedata.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace BlockTest;

// A block whose windows' thread takes no frames while the dispatcher's
// thread goes on delivering: the frames gathered for the windows stay
// bounded, the dispatcher waits for room for a while, then leaves frames
// out for the windows and the user hears how many, in the trace window's
// status line and once in the program's status bar. What is not left out
// reaches the windows once and in order.
namespace {

// Long enough never to run out on a busy machine: the thread waiting for
// room only stops waiting when the test wants it to.
constexpr int kGenerousStallMs = 600000;

// Stands for the dispatcher: delivers frames numbered first.. to the
// block from a thread of its own, noting the most it ever saw gathered.
class Dispatcher
{
public:
    Dispatcher(XBlock *block, qint64 first, qint64 count) : m_block(block)
    {
        m_thread.reset(QThread::create([this, first, count] {
            for (qint64 n = first; n < first + count; ++n) {
                FrameDataWrapper frame = numberedFrame(n, 7);
                m_block->deliverFrame(&frame, 0);
                m_mostGathered = qMax(m_mostGathered.load(), m_block->gatheredForWindows());
            }
        }));
        m_thread->start();
    }
    ~Dispatcher() { m_thread->wait(); }
    bool done() const { return m_thread->isFinished(); }
    void waitDone() { m_thread->wait(); }
    int mostGathered() const { return m_mostGathered.load(); }

private:
    XBlock *m_block;
    std::unique_ptr<QThread> m_thread;
    std::atomic<int> m_mostGathered{0};
};

} // namespace

class BlockWindowBackPressureTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FrameKeyCache::instance()->clear(); }
    void aWindowThatDoesNotKeepUpBoundsTheBlockAndIsTold_data();
    void aWindowThatDoesNotKeepUpBoundsTheBlockAndIsTold();
    void aLogMissesNoFrameItsWindowCouldNotTakeUntold_data();
    void aLogMissesNoFrameItsWindowCouldNotTakeUntold();
};

void BlockWindowBackPressureTest::aWindowThatDoesNotKeepUpBoundsTheBlockAndIsTold_data()
{
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<bool>("heldPastTheWait");
    // The trace takes frames into its rows in either display mode by its
    // own path; the block's bound and count are the same for both.
    for (bool byId : {false, true}) {
        const char *mode = byId ? "one row per identifier" : "chronological";
        QTest::addRow("%s, the window takes them within the wait: none left out", mode) << byId << false;
        QTest::addRow("%s, the window held past the wait: left out and told", mode) << byId << true;
    }
}

void BlockWindowBackPressureTest::aWindowThatDoesNotKeepUpBoundsTheBlockAndIsTold()
{
    QFETCH(bool, byIdentifier);
    QFETCH(bool, heldPastTheWait);
    constexpr qint64 kBeyondBound = 1000;
    constexpr qint64 kAfterwards = 500;

    ViewRig rig;
    XBlock *root = rig.view->rootBlock();
    // Held past the wait: the dispatcher finds no room and gives up at once,
    // as it would after the wait's real seconds.
    root->setStallMs(heldPastTheWait ? 0 : kGenerousStallMs);
    QStringList messages;
    connect(&rig.project, &IProject::showMessage, this, [&](const QString &text) { messages << text; });
    auto window = std::make_unique<TraceWindow>(&rig.project, BusCan1, QStringLiteral("Network_1@0"));
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    connect(root, &XBlock::recvFrames, window.get(), &MdiWindow::appendFrames);
    QVector<qint64> arrived;
    QObject recorder;
    connect(root, &XBlock::recvFrames, &recorder, [&](const FrameBatch &batch) {
        for (const FrameDataWrapper &frame : batch)
            arrived.append(frame.data->time);
    });

    // This thread, the block's and the windows', takes nothing meanwhile,
    // unless the row lets it take what was gathered once the bound is met.
    const qint64 fed = XBlock::MaxGathered + kBeyondBound;
    {
        Dispatcher dispatcher(root, 0, fed);
        // A check that fails must not leave the dispatcher waiting.
        const auto release = qScopeGuard([&] {
            root->setStallMs(0);
            root->handGatheredToWindows();
        });
        if (heldPastTheWait) {
            dispatcher.waitDone();
        } else {
            while (!dispatcher.done()) {
                QTRY_VERIFY_WITH_TIMEOUT(dispatcher.done()
                                             || root->gatheredForWindows() == XBlock::MaxGathered,
                                         BlockTest::WaitMs);
                QCoreApplication::processEvents();
            }
        }
        QVERIFY2(dispatcher.mostGathered() <= XBlock::MaxGathered,
                 qPrintable(QString::number(dispatcher.mostGathered())));
    }
    QCoreApplication::processEvents();
    // Once the window takes frames again, it gets the new ones.
    Dispatcher(root, fed, kAfterwards).waitDone();
    QCoreApplication::processEvents();
    window->refreshTick();

    const qint64 leftOut = heldPastTheWait ? kBeyondBound : 0;
    QCOMPARE(root->framesNotHandedToWindows(), leftOut);
    QCOMPARE(window->framesNotShown(), leftOut);
    QVector<qint64> expected;
    for (qint64 n = 0; n < fed + kAfterwards; ++n) {
        if (n < XBlock::MaxGathered || n >= fed || !heldPastTheWait)
            expected.append(n);
    }
    QVERIFY2(arrived == expected, qPrintable(QStringLiteral("%1 frames arrived, %2 expected")
                                                 .arg(arrived.size()).arg(expected.size())));

    const QString status = window->statusLabel()->text();
    const QString told = XBlock::notShownText(kBeyondBound);
    QCOMPARE(status.contains(told), heldPastTheWait);
    QCOMPARE(messages.size(), heldPastTheWait ? 1 : 0);
    if (heldPastTheWait)
        QVERIFY2(messages.first().contains(told), qPrintable(messages.first()));
}

namespace {

enum class LogEnds { LogOff, WindowClosed };

} // namespace

void BlockWindowBackPressureTest::aLogMissesNoFrameItsWindowCouldNotTakeUntold_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("mode"); // 0 chronological, 1 one row per identifier, 2 paused
    QTest::addColumn<int>("ends");
    const struct
    {
        const char *suffix;
        LogRead::Kind kind;
    } formats[] = {{"asc", LogRead::Asc}, {"blf", LogRead::Blf}, {"bin", LogRead::Bin}};
    const char *modes[] = {"chronological", "one row per identifier", "paused"};
    for (const auto &format : formats) {
        for (int mode = 0; mode < 3; ++mode) {
            QTest::addRow("%s, %s, Log off", format.suffix, modes[mode])
                << QString::fromLatin1(format.suffix) << int(format.kind) << mode << int(LogEnds::LogOff);
        }
        QTest::addRow("%s, chronological, window closed", format.suffix)
            << QString::fromLatin1(format.suffix) << int(format.kind) << 0 << int(LogEnds::WindowClosed);
    }
}

// The window's thread held past the wait while its trace logs: the frames
// the block left out for the window never reach the log, and the count the
// log tells takes them in, whichever way the window takes frames and
// however the log ends.
void BlockWindowBackPressureTest::aLogMissesNoFrameItsWindowCouldNotTakeUntold()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QFETCH(int, mode);
    QFETCH(int, ends);
    constexpr qint64 kBeyondBound = 1000;
    constexpr qint64 kAfterwards = 500;
    constexpr qint64 kBefore = 300;

    const auto finishLogs = qScopeGuard([] { TraceLogFinisher::instance().waitForAll(); });
    QTemporaryDir dir;
    ViewRig rig;
    XBlock *root = rig.view->rootBlock();
    root->setStallMs(0);
    auto window = std::make_unique<TraceWindow>(&rig.project, BusCan1, QStringLiteral("Network_1@0"));
    if (mode == 1)
        window->on_actionToggleDisplay_triggered();
    if (mode == 2) {
        window->pauseAction()->setChecked(true);
        window->on_actionUpdatePause_triggered();
    }
    connect(root, &XBlock::recvFrames, window.get(), &MdiWindow::appendFrames);
    const QString path = dir.filePath(QStringLiteral("trace.") + suffix);
    window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    const auto switchLog = [&window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };

    // Before Log on: not the log's, left out or not.
    Dispatcher(root, 0, kBefore).waitDone();
    QCoreApplication::processEvents();
    switchLog(true);
    QVERIFY(window->traceModel()->logger()->isOpen());
    qint64 fed = kBefore;
    {
        Dispatcher dispatcher(root, fed, XBlock::MaxGathered + kBeyondBound);
        const auto release = qScopeGuard([&] { root->handGatheredToWindows(); });
        dispatcher.waitDone();
    }
    fed += XBlock::MaxGathered + kBeyondBound;
    QCoreApplication::processEvents();
    Dispatcher(root, fed, kAfterwards).waitDone();
    fed += kAfterwards;
    QCoreApplication::processEvents();
    window->refreshTick();
    QCOMPARE(root->framesNotHandedToWindows(), kBeyondBound);
    // A paused trace logs nothing (it makes no rows): its file misses
    // nothing it was to hold.
    const bool paused = mode == 2;
    const QString leftOutNote = QString::number(kBeyondBound) + QStringLiteral(" frames left out of the log");
    QCOMPARE(window->statusLabel()->text().contains(leftOutNote), !paused);

    QString told;
    if (LogEnds(ends) == LogEnds::LogOff) {
        switchLog(false);
        QCOMPARE(errors.size(), paused ? 0 : 1);
        told = errors.value(0, QStringLiteral("0 frames"));
    } else {
        QSignalSpy finished(&TraceLogFinisher::instance(), &TraceLogFinisher::sigTold);
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), SlowDisk::kStallGuardMs);
        told = finished.first().first().toString();
        QVERIFY2(told.contains(QDir::toNativeSeparators(path)), qPrintable(told));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!LogFileRegistry::isHeld(path), SlowDisk::kStallGuardMs);
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("(\\d+) frames")).match(told);
    QVERIFY2(count.hasMatch(), qPrintable(told));
    bool read = false;
    const QList<XFrameData> inFile = LogRead::readAll(LogRead::Kind(kind), path, &read, nullptr, BusCan1);
    QVERIFY2(read, qPrintable(path));
    // Every frame the block received while the log was on is in the file
    // or in the count told.
    QCOMPARE(quint64(inFile.size()) + count.captured(1).toULongLong(), paused ? 0 : quint64(fed - kBefore));
}

CORVANE_TEST_CLASS(BlockWindowBackPressureTest);
#include "tst_blockwindowbackpressure.moc"
