#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <project/recordpool.h>

#include <QtTest>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// The records' recycled memory: a block is never handed out while someone
// holds it, a holder's bytes stay its own, a slab is made only when no block
// is free and goes once none of its blocks is out and the free blocks
// without it reach the bound, and a record made in recycled memory holds
// nothing of the one before.
class RecordPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void randomTakesAndGivesFollowAPlainModel_data();
    void randomTakesAndGivesFollowAPlainModel();
    void blocksTakenInOneThreadAndGivenInAnother();
    void recordsMadeAgainHoldNothingOfTheOnesBefore();
};

namespace {

constexpr std::size_t kBlockSize = 48;
// Small slabs, so that a run makes and frees many.
constexpr std::size_t kSlabBytes = 4096;

// Blocks held by any thread: a block handed out twice is found here.
class HeldBlocks
{
public:
    bool take(void *block)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_held.insert(block).second;
    }
    void give(void *block)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_held.erase(block);
    }
    // Slabs with a block out: slabs are aligned to their size.
    int slabsInUse(std::size_t slabBytes)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        std::set<std::uintptr_t> slabs;
        for (void *block : m_held)
            slabs.insert(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(slabBytes - 1));
        return int(slabs.size());
    }

private:
    std::mutex m_mutex;
    std::set<void *> m_held;
};

struct Held
{
    void *block;
    unsigned char mark;
};

// A free block is no one's: the sanitizer reports any touch of it.
QString poisonFault(void *block, bool free, int step)
{
#if defined(__SANITIZE_ADDRESS__)
    if (free && !__asan_address_is_poisoned(block))
        return QStringLiteral("step %1: a free block can be written unseen").arg(step);
    if (!free && __asan_region_is_poisoned(block, kBlockSize))
        return QStringLiteral("step %1: a block handed out is poisoned").arg(step);
#else
    Q_UNUSED(block)
    Q_UNUSED(free)
    Q_UNUSED(step)
#endif
    return QString();
}

// One thread's random takes and gives, in phases that hold few or many
// blocks; when the thread is alone, the pool's free blocks and slabs are
// checked against the plain model after each step. Returns the first fault
// found.
QString runSequence(RecordPool &pool, HeldBlocks &held, unsigned seed, int steps, bool alone)
{
    std::mt19937 random(seed);
    std::vector<Held> mine;
    const int perSlab = pool.blocksPerSlab();
    int modelKept = alone ? pool.kept() : 0;
    int modelSlabs = alone ? pool.slabs() : 0;
    std::size_t most = 8;
    for (int step = 0; step <= steps; ++step) {
        const bool last = step == steps;
        if (step % 500 == 0)
            most = std::size_t(1) << (random() % 10); // 1 .. 512 blocks held
        const bool take = !last && (mine.empty() || (mine.size() < most && random() % 2 == 0));
        if (take) {
            void *block = pool.take();
            if (!held.take(block))
                return QStringLiteral("step %1: a block handed out while held").arg(step);
            const QString poisoned = poisonFault(block, false, step);
            if (!poisoned.isEmpty())
                return poisoned;
            const unsigned char mark = static_cast<unsigned char>(random());
            std::memset(block, mark, kBlockSize);
            mine.push_back({block, mark});
            // A slab is made only when no block is free.
            if (modelKept == 0) {
                ++modelSlabs;
                modelKept += perSlab;
            }
            --modelKept;
        } else {
            const int count = last ? int(mine.size()) : 1 + int(random() % qMax<std::size_t>(1, mine.size() / 4));
            for (int i = 0; i < count; ++i) {
                const std::size_t at = random() % mine.size();
                const Held given = mine.at(at);
                mine.erase(mine.begin() + std::ptrdiff_t(at));
                const auto *bytes = static_cast<const unsigned char *>(given.block);
                for (std::size_t b = 0; b < kBlockSize; ++b) {
                    if (bytes[b] != given.mark)
                        return QStringLiteral("step %1: a held block was written by another").arg(step);
                }
                held.give(given.block);
                pool.give(given.block);
                ++modelKept;
                // A slab none of whose blocks is out goes while the free
                // blocks without it still reach the bound.
                if (alone && modelSlabs > held.slabsInUse(pool.slabBytes()) && modelKept - perSlab >= pool.bound()) {
                    --modelSlabs;
                    modelKept -= perSlab;
                } else if (alone && pool.slabs() == modelSlabs) {
                    const QString poisoned = poisonFault(given.block, true, step);
                    if (!poisoned.isEmpty())
                        return poisoned;
                }
                if (alone && (pool.kept() != modelKept || pool.slabs() != modelSlabs))
                    break;
            }
        }
        if (alone && (pool.kept() != modelKept || pool.slabs() != modelSlabs)) {
            return QStringLiteral("step %1: %2 blocks free in %3 slabs, the model has %4 in %5")
                .arg(step).arg(pool.kept()).arg(pool.slabs()).arg(modelKept).arg(modelSlabs);
        }
    }
    return QString();
}

} // namespace

void RecordPoolTest::randomTakesAndGivesFollowAPlainModel_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("bound");

    QTest::newRow("one thread, bound 16") << 11u << 1 << 16;
    QTest::newRow("one thread, bound 0") << 12u << 1 << 0;
    QTest::newRow("one thread, bound 1000") << 13u << 1 << 1000;
    QTest::newRow("one thread, bound of a slab") << 14u << 1 << 78;
    QTest::newRow("four threads, bound 8") << 21u << 4 << 8;
    QTest::newRow("four threads, bound 200") << 22u << 4 << 200;
    QTest::newRow("eight threads, bound 64") << 23u << 8 << 64;
}

void RecordPoolTest::randomTakesAndGivesFollowAPlainModel()
{
    QFETCH(unsigned, seed);
    QFETCH(int, threads);
    QFETCH(int, bound);
    constexpr int Steps = 20000;
    RecordPool pool(kBlockSize, bound, kSlabBytes);
    QVERIFY(pool.blocksPerSlab() > 16);
    HeldBlocks held;
    std::vector<QString> faults(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            faults[std::size_t(t)] = runSequence(pool, held, seed * 100 + unsigned(t), Steps, threads == 1);
        });
    }
    for (std::thread &thread : running)
        thread.join();
    for (const QString &fault : faults)
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Everything given back: every slab's blocks are free, and no more
    // slabs are kept than the bound needs.
    QCOMPARE(pool.kept(), pool.slabs() * pool.blocksPerSlab());
    QVERIFY(pool.slabs() == 0 || pool.kept() - pool.blocksPerSlab() < bound);
    const QString again = runSequence(pool, held, seed, Steps, true);
    QVERIFY2(again.isEmpty(), qPrintable(again));
    pool.keepNothing();
    QCOMPARE(pool.slabs(), 0);
    QCOMPARE(pool.kept(), 0);
}

void RecordPoolTest::blocksTakenInOneThreadAndGivenInAnother()
{
    // As the dispatcher makes records and the windows let go of them: each
    // block is written by the taker and read back by the giver.
    RecordPool pool(kBlockSize, 100, kSlabBytes);
    HeldBlocks held;
    std::mutex mutex;
    std::vector<Held> handed;
    std::atomic<bool> taking{true};
    QString takerFault;
    QString giverFault;
    constexpr int Blocks = 200000;
    std::thread taker([&] {
        std::mt19937 random(31);
        for (int i = 0; i < Blocks; ++i) {
            void *block = pool.take();
            if (!held.take(block)) {
                takerFault = QStringLiteral("block %1 handed out while held").arg(i);
                break;
            }
            const unsigned char mark = static_cast<unsigned char>(random());
            std::memset(block, mark, kBlockSize);
            std::lock_guard<std::mutex> locker(mutex);
            handed.push_back({block, mark});
        }
        taking = false;
    });
    std::thread giver([&] {
        std::mt19937 random(32);
        for (;;) {
            std::vector<Held> batch;
            {
                std::lock_guard<std::mutex> locker(mutex);
                // Let the taker run ahead now and then, so that slabs fill.
                if (handed.size() >= std::size_t(random() % 2000) || !taking)
                    batch.swap(handed);
            }
            if (batch.empty() && taking) {
                std::this_thread::yield();
                continue;
            }
            if (batch.empty() && !taking)
                break;
            for (const Held &given : batch) {
                const auto *bytes = static_cast<const unsigned char *>(given.block);
                for (std::size_t b = 0; b < kBlockSize && giverFault.isEmpty(); ++b) {
                    if (bytes[b] != given.mark)
                        giverFault = QStringLiteral("a held block was written by another");
                }
                held.give(given.block);
                pool.give(given.block);
            }
        }
    });
    taker.join();
    giver.join();
    QVERIFY2(takerFault.isEmpty(), qPrintable(takerFault));
    QVERIFY2(giverFault.isEmpty(), qPrintable(giverFault));
    QCOMPARE(pool.kept(), pool.slabs() * pool.blocksPerSlab());
    QVERIFY(pool.slabs() == 0 || pool.kept() - pool.blocksPerSlab() < pool.bound());
}

void RecordPoolTest::recordsMadeAgainHoldNothingOfTheOnesBefore()
{
    constexpr int Records = 256;
    // Made and filled in one thread, let go in another, as the dispatcher's
    // records are by the windows.
    std::vector<FrameDataPtr> used(Records);
    std::thread maker([&used] {
        for (int i = 0; i < Records; ++i) {
            FrameDataPtr record = FrameDataPtr::create(QByteArray(24, char(i)));
            record->frame = XBusFrame(BusCan2, false, 0x100u + quint32(i), QByteArray(8, '\x77'));
            record->time = 1000 + i;
            record->name = QStringLiteral("Message%1").arg(i);
            record->id = 0x100u + quint32(i);
            record->status = 3;
            record->multiTx = true;
            record->timeLine = 2;
            record->enteredTimeLine = 2;
            record->timeLineStartMs = 1700000000000;
            record->enteredTime = 77;
            record->setTimeText(QStringLiteral("9.999"));
            record->setInfoText(QStringLiteral("Error"));
            DecodedSignalEntry entry;
            entry.rawValue = 5;
            entry.setValueText(QStringLiteral("five"));
            record->signalValues.insert(QStringLiteral("Speed"), entry);
            used[std::size_t(i)] = record;
        }
    });
    maker.join();
    used.clear();

    for (int i = 0; i < Records; ++i) {
        const FrameDataPtr record = FrameDataPtr::create(QByteArray());
        QCOMPARE(record.useCount(), 1);
        QVERIFY(!record->frame);
        QVERIFY(record->data.isNull());
        QVERIFY(record->name.isNull());
        QVERIFY(record->signalValues.isEmpty());
        QCOMPARE(record->time, qint64(0));
        QCOMPARE(record->id, 0u);
        QCOMPARE(record->status, quint8(0));
        QVERIFY(!record->multiTx);
        QCOMPARE(record->timeLine, quint8(0));
        QCOMPARE(record->enteredTimeLine, quint8(0));
        QCOMPARE(record->timeLineStartMs, qint64(0));
        QCOMPARE(record->enteredTime, qint64(0));
        QVERIFY(record->timeText().isEmpty());
        QVERIFY(record->infoText().isEmpty());
        QVERIFY(record->idText().isEmpty());
    }
}

CORVANE_TEST_CLASS(RecordPoolTest);

#include "tst_recordpool.moc"
