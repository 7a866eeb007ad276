#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <project/recordpool.h>

#include <QtTest>

#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

// The records' recycled memory: a block is never handed out while someone
// holds it, a holder's bytes stay its own, the pool keeps no more than its
// bound, and a record made in recycled memory holds nothing of the one
// before.
class RecordPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void randomTakesAndGivesFollowAPlainModel_data();
    void randomTakesAndGivesFollowAPlainModel();
    void recordsMadeAgainHoldNothingOfTheOnesBefore();
};

namespace {

constexpr std::size_t kBlockSize = 48;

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

private:
    std::mutex m_mutex;
    std::set<void *> m_held;
};

struct Held
{
    void *block;
    unsigned char mark;
};

// One thread's random takes and gives; every kept count is checked against
// the plain model when the thread is alone. Returns the first fault found.
QString runSequence(RecordPool &pool, HeldBlocks &held, unsigned seed, int steps, bool alone)
{
    std::mt19937 random(seed);
    std::vector<Held> mine;
    int modelKept = alone ? pool.kept() : 0;
    for (int step = 0; step <= steps; ++step) {
        const bool last = step == steps;
        const bool take = !last && (mine.empty() || (mine.size() < 96 && random() % 2 == 0));
        if (take) {
            void *block = pool.take();
            if (!held.take(block))
                return QStringLiteral("step %1: a block handed out while held").arg(step);
            const unsigned char mark = static_cast<unsigned char>(random());
            std::memset(block, mark, kBlockSize);
            mine.push_back({block, mark});
            modelKept = qMax(0, modelKept - 1);
        } else {
            const int count = last ? int(mine.size()) : 1;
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
                modelKept = qMin(pool.bound(), modelKept + 1);
            }
        }
        if (alone && pool.kept() != modelKept)
            return QStringLiteral("step %1: %2 blocks kept, the model keeps %3").arg(step).arg(pool.kept()).arg(modelKept);
        if (pool.kept() > pool.bound())
            return QStringLiteral("step %1: %2 blocks kept past the bound").arg(step).arg(pool.kept());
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
    RecordPool pool(kBlockSize, bound);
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
    // Everything given back: the pool keeps up to its bound, and what it
    // keeps is handed out again before anything new.
    QVERIFY(pool.kept() <= bound);
    QVERIFY(pool.kept() > 0 || bound == 0);
    const QString again = runSequence(pool, held, seed, Steps, true);
    QVERIFY2(again.isEmpty(), qPrintable(again));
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
