#include "blocktestrig.h"
#include "numberedframes.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <views/tracewindow.h>

#include <QLabel>
#include <QScopeGuard>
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

CORVANE_TEST_CLASS(BlockWindowBackPressureTest);
#include "tst_blockwindowbackpressure.moc"
