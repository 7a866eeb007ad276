#include "blocktestrig.h"
#include "numberedframes.h"

#include <project/framedata.h>

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace BlockTest;

// How a block's gathered frames reach its windows: one wake of the block's
// thread at a time takes whatever was gathered meanwhile; the first frame
// after a take wakes it again, so that the last frames before a quiet bus
// arrive at once; windows opened and closed meanwhile get exactly the
// frames handed on while they were open, in order. The storage of a batch
// a window kept comes back to the block once the window lets go.
class BlockWindowWakeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FrameKeyCache::instance()->clear(); }
    void randomDeliveriesTakesAndWindowsFollowAPlainModel_data();
    void randomDeliveriesTakesAndWindowsFollowAPlainModel();
    void aKeptBatchsStorageComesBackOnceLetGo_data();
    void aKeptBatchsStorageComesBackOnceLetGo();
    void aBlockGoesWithItsWakeOnTheWay_data();
    void aBlockGoesWithItsWakeOnTheWay();
};

namespace {

// Counts the wakes the block's thread takes.
class WakeCounter : public QObject
{
public:
    int wakes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() >= QEvent::User || event->type() == QEvent::MetaCall)
            ++wakes;
        return QObject::eventFilter(watched, event);
    }
};

// One window: the frames it took, and the batches it keeps a while, as a
// window whose copy outlives the call would.
struct Window
{
    std::unique_ptr<QObject> receiver;
    QVector<qint64> got;
    QVector<qint64> expected;
    bool keeps = false;
    int feeds = 0; // frames it makes come while it takes a batch, once
    std::deque<std::pair<int, FrameBatch>> kept; // step to let go at, batch
};

void deliver(XBlock *block, qint64 first, int count)
{
    for (qint64 n = first; n < first + count; ++n) {
        FrameDataWrapper frame = numberedFrame(n, 5);
        block->deliverFrame(&frame, 0);
    }
}

// The first fault found in one run of random steps, or nothing.
QString runSteps(XBlock *block, unsigned seed, int steps)
{
    std::mt19937 random(seed);
    WakeCounter counter;
    block->installEventFilter(&counter);
    std::vector<std::unique_ptr<Window>> windows;
    QVector<qint64> gathered; // the model: gathered and not handed on
    qint64 next = 0;
    int now = 0; // the step, as the windows see it
    // What was gathered goes to the windows open now; frames that come
    // while they take it are gathered for the next batch.
    const auto handOn = [&](const std::function<void()> &take) {
        QVector<qint64> batch;
        batch.swap(gathered);
        for (const auto &window : windows)
            window->expected += batch;
        take();
    };
    const auto compare = [&](int step, const char *after) -> QString {
        for (std::size_t w = 0; w < windows.size(); ++w) {
            if (windows[w]->got != windows[w]->expected) {
                return QStringLiteral("step %1, after %2: window %3 took %4 frames, the model %5")
                    .arg(step).arg(QLatin1String(after)).arg(w)
                    .arg(windows[w]->got.size()).arg(windows[w]->expected.size());
            }
        }
        return QString();
    };
    for (int step = 0; step < steps; ++step) {
        now = step;
        switch (random() % 8) {
        case 0:
        case 1: { // frames from the block's own thread
            const int count = 1 + int(random() % 300);
            if (!windows.empty()) {
                for (int i = 0; i < count; ++i)
                    gathered.append(next + i);
            }
            deliver(block, next, count);
            next += count;
            break;
        }
        case 2: { // frames from the dispatcher's thread
            const int count = 1 + int(random() % 300);
            if (!windows.empty()) {
                for (int i = 0; i < count; ++i)
                    gathered.append(next + i);
            }
            std::unique_ptr<QThread> thread(QThread::create([block, next, count] { deliver(block, next, count); }));
            thread->start();
            thread->wait();
            next += count;
            break;
        }
        case 3:
        case 4: { // the block's thread runs: one wake at a time, then nothing is late
            for (int turn = 0; turn < 3; ++turn) {
                counter.wakes = 0;
                handOn([block] { QCoreApplication::sendPostedEvents(block, 0); });
                if (counter.wakes > 1)
                    return QStringLiteral("step %1: %2 wakes taken at once").arg(step).arg(counter.wakes);
            }
            if (block->gatheredForWindows() != 0)
                return QStringLiteral("step %1: %2 frames still gathered after the wake")
                    .arg(step).arg(block->gatheredForWindows());
            const QString fault = compare(step, "the wake");
            if (!fault.isEmpty())
                return fault;
            break;
        }
        case 5: { // a window opens, or one closes
            if (windows.size() < 3 && (windows.empty() || random() % 2 == 0)) {
                auto window = std::make_unique<Window>();
                window->receiver = std::make_unique<QObject>();
                window->keeps = random() % 2 == 0;
                Window *raw = window.get();
                QObject::connect(block, &XBlock::recvFrames, raw->receiver.get(),
                                 [raw, &now, &random, &next, &gathered, block](const FrameBatch &batch) {
                                     for (const FrameDataWrapper &frame : batch)
                                         raw->got.append(frame.data->time);
                                     if (raw->keeps)
                                         raw->kept.emplace_back(now + 1 + int(random() % 20), batch);
                                     if (const int count = std::exchange(raw->feeds, 0)) {
                                         for (int i = 0; i < count; ++i)
                                             gathered.append(next + i);
                                         deliver(block, next, count);
                                         next += count;
                                     }
                                 });
                windows.push_back(std::move(window));
            } else {
                const std::size_t at = random() % windows.size();
                const QString fault = compare(step, "closing");
                if (!fault.isEmpty())
                    return fault;
                QObject::disconnect(block, nullptr, windows[at]->receiver.get(), nullptr);
                windows.erase(windows.begin() + std::ptrdiff_t(at));
            }
            break;
        }
        case 6: // a window's control takes what was gathered before the click
            handOn([block] { block->handGatheredToWindows(); });
            break;
        case 7: // windows let go of the batches they kept; one makes frames come
            if (!windows.empty())
                windows[random() % windows.size()]->feeds = int(random() % 50);
            for (const auto &window : windows) {
                while (!window->kept.empty() && window->kept.front().first <= step) {
                    const FrameBatch &batch = window->kept.front().second;
                    for (const FrameDataWrapper &frame : batch) {
                        if (!frame.data)
                            return QStringLiteral("step %1: a kept batch lost a frame").arg(step);
                    }
                    window->kept.pop_front();
                }
            }
            break;
        }
    }
    // A quiet bus: the block's thread brings everything.
    for (const auto &window : windows)
        window->feeds = 0;
    handOn([block] { QCoreApplication::sendPostedEvents(block, 0); });
    block->removeEventFilter(&counter);
    const QString fault = compare(steps, "the quiet");
    for (const auto &window : windows)
        QObject::disconnect(block, nullptr, window->receiver.get(), nullptr);
    return fault;
}

} // namespace

void BlockWindowWakeTest::randomDeliveriesTakesAndWindowsFollowAPlainModel_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {101u, 102u, 103u, 104u, 105u, 106u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void BlockWindowWakeTest::randomDeliveriesTakesAndWindowsFollowAPlainModel()
{
    QFETCH(unsigned, seed);
    ViewRig rig;
    XBlock *root = rig.view->rootBlock();
    const QString fault = runSteps(root, seed, 600);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void BlockWindowWakeTest::aKeptBatchsStorageComesBackOnceLetGo_data()
{
    QTest::addColumn<int>("keepers");
    QTest::addColumn<int>("batchesKept");

    QTest::newRow("one window keeps one batch") << 1 << 1;
    QTest::newRow("two windows keep the same batch") << 2 << 1;
    QTest::newRow("one window keeps three batches") << 1 << 3;
}

void BlockWindowWakeTest::aKeptBatchsStorageComesBackOnceLetGo()
{
    QFETCH(int, keepers);
    QFETCH(int, batchesKept);
    ViewRig rig;
    XBlock *root = rig.view->rootBlock();
    std::vector<std::unique_ptr<QObject>> receivers;
    std::vector<std::vector<FrameBatch>> kept(static_cast<std::size_t>(keepers));
    bool keeping = true;
    const void *handedStorage = nullptr;
    for (int k = 0; k < keepers; ++k) {
        receivers.push_back(std::make_unique<QObject>());
        std::vector<FrameBatch> *mine = &kept[std::size_t(k)];
        connect(root, &XBlock::recvFrames, receivers.back().get(), [mine, &keeping, &handedStorage](const FrameBatch &batch) {
            handedStorage = batch.constData();
            if (keeping)
                mine->push_back(batch);
        });
    }
    qint64 next = 0;
    const auto batch = [&] {
        deliver(root, next, 10);
        next += 10;
        QCoreApplication::sendPostedEvents(root, 0);
    };
    for (int b = 0; b < batchesKept; ++b)
        batch();
    keeping = false;
    batch();
    batch();
    // The block holds the storage of each batch kept beside the windows'
    // copies: nobody frees it, so no new storage can stand where it stood.
    std::vector<const void *> keptStorage;
    std::vector<FrameBatch> last;
    for (std::vector<FrameBatch> &mine : kept) {
        for (FrameBatch &copy : mine) {
            const auto found = std::find(keptStorage.begin(), keptStorage.end(), copy.constData());
            if (found == keptStorage.end()) {
                keptStorage.push_back(copy.constData());
                last.push_back(copy);
            }
            copy = FrameBatch();
        }
    }
    QCOMPARE(int(keptStorage.size()), batchesKept);
    for (FrameBatch &copy : last) {
        QVERIFY2(!copy.isDetached(), "the block let go of a kept batch's storage");
        copy = FrameBatch();
    }
    // Once let go, the block's next batches stand in that storage again.
    int reused = 0;
    for (int b = 0; b < batchesKept + 2; ++b) {
        batch();
        if (std::find(keptStorage.begin(), keptStorage.end(), handedStorage) != keptStorage.end())
            ++reused;
    }
    QVERIFY2(reused > 0, "no storage of a kept batch came back");
    for (const auto &receiver : receivers)
        disconnect(root, nullptr, receiver.get(), nullptr);
}

void BlockWindowWakeTest::aBlockGoesWithItsWakeOnTheWay_data()
{
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::addColumn<bool>("windowKeepsABatch");

    QTest::newRow("frames from the block's thread") << false << false;
    QTest::newRow("frames from the dispatcher's thread") << true << false;
    QTest::newRow("a window keeps a batch beyond the block") << false << true;
}

void BlockWindowWakeTest::aBlockGoesWithItsWakeOnTheWay()
{
    // The project closes while frames wait for the windows' thread: the
    // wake on its way goes with the block, and a batch a window kept stays
    // whole.
    QFETCH(bool, fromAnotherThread);
    QFETCH(bool, windowKeepsABatch);
    FrameBatch kept;
    QVector<qint64> got;
    QObject window;
    {
        ViewRig rig;
        XBlock *root = rig.view->rootBlock();
        connect(root, &XBlock::recvFrames, &window, [&](const FrameBatch &batch) {
            for (const FrameDataWrapper &frame : batch)
                got.append(frame.data->time);
            if (windowKeepsABatch)
                kept = batch;
        });
        if (windowKeepsABatch) {
            deliver(root, 0, 10);
            QCoreApplication::sendPostedEvents(root, 0);
        }
        if (fromAnotherThread) {
            std::unique_ptr<QThread> thread(QThread::create([root] { deliver(root, 10, 10); }));
            thread->start();
            thread->wait();
        } else {
            deliver(root, 10, 10);
        }
        QCOMPARE(root->gatheredForWindows(), 10);
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(got.size(), windowKeepsABatch ? 10 : 0);
    QCOMPARE(kept.size(), windowKeepsABatch ? 10 : 0);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i).data->time, qint64(i));
}

CORVANE_TEST_CLASS(BlockWindowWakeTest);

#include "tst_blockwindowwake.moc"
