#include "testregistry.h"

#include <settings/pacedtimer.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 Ms = 1000000; // ns

// A monotonic clock the test sets; counts its readings, so a test can wait
// until the timer woke and looked at it, whatever the real time.
struct FakeClock
{
    qint64 nowNs = 0;
    int readings = 0;

    PacedTimer::Clock reader()
    {
        return [this] {
            ++readings;
            return nowNs;
        };
    }
};

} // namespace

// A period a user or a protocol names is kept to the full: the timer may
// wake early (a coarse timer by up to 5 %), never time out early.
class PacedTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void deadlineTellsTheRest_data();
    void deadlineTellsTheRest();
    void singleShotNeverBeforeItsPeriod();
    void repeatingMeasuresFromTheTimeoutBefore();
    void stopAndRestart();

private:
    // Lets the timer wake and read the clock a few more times.
    static bool wakesSeen(FakeClock &clock, int wakes);
};

bool PacedTimerTest::wakesSeen(FakeClock &clock, int wakes)
{
    const int wanted = clock.readings + wakes;
    return QTest::qWaitFor([&] { return clock.readings >= wanted; }, kTryTimeoutMs);
}

void PacedTimerTest::deadlineTellsTheRest_data()
{
    QTest::addColumn<qint64>("periodNs");
    QTest::addColumn<qint64>("sinceStartNs");
    QTest::addColumn<bool>("due");
    QTest::addColumn<int>("remainingMs");

    QTest::newRow("at the start") << 300 * Ms << qint64(0) << false << 300;
    QTest::newRow("5 % early, as a coarse timer wakes") << 300 * Ms << 285 * Ms << false << 15;
    QTest::newRow("half a millisecond early: one more") << 300 * Ms << 300 * Ms - Ms / 2 << false << 1;
    QTest::newRow("a nanosecond early: one more") << 300 * Ms << 300 * Ms - 1 << false << 1;
    QTest::newRow("on the dot") << 300 * Ms << 300 * Ms << true << 0;
    QTest::newRow("late") << 300 * Ms << 450 * Ms << true << 0;
    QTest::newRow("no period") << qint64(0) << qint64(0) << true << 0;
    QTest::newRow("a long period") << 3600000 * Ms << Ms << false << 3599999;
}

void PacedTimerTest::deadlineTellsTheRest()
{
    QFETCH(qint64, periodNs);
    QFETCH(qint64, sinceStartNs);
    QFETCH(bool, due);
    QFETCH(int, remainingMs);

    // A monotonic clock may stand anywhere, also below 0.
    for (qint64 startNs : {qint64(0), qint64(-5) * Ms, qint64(123456789012345)}) {
        PeriodDeadline deadline;
        deadline.start(startNs, periodNs);
        QCOMPARE(deadline.isDue(startNs + sinceStartNs), due);
        QCOMPARE(deadline.remainingMs(startNs + sinceStartNs), remainingMs);
    }
}

void PacedTimerTest::singleShotNeverBeforeItsPeriod()
{
    FakeClock clock;
    PacedTimer timer;
    timer.setClock(clock.reader());
    timer.setSingleShot(true);
    timer.setInterval(20);
    QSignalSpy timeouts(&timer, &PacedTimer::timeout);
    timer.start();
    QVERIFY(timer.isActive());

    // The system's timer has fired, but by the clock the period is not over.
    clock.nowNs = 19 * Ms;
    QVERIFY(wakesSeen(clock, 3));
    QCOMPARE(timeouts.count(), 0);
    clock.nowNs = 20 * Ms - 1;
    QVERIFY(wakesSeen(clock, 3));
    QCOMPARE(timeouts.count(), 0);
    QVERIFY(timer.isActive());

    clock.nowNs = 20 * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, kTryTimeoutMs);
    QVERIFY(!timer.isActive());
    clock.nowNs = 100 * Ms;
    QTest::qWait(30);
    QCOMPARE(timeouts.count(), 1);
}

void PacedTimerTest::repeatingMeasuresFromTheTimeoutBefore()
{
    FakeClock clock;
    PacedTimer timer;
    timer.setClock(clock.reader());
    timer.setInterval(20);
    QSignalSpy timeouts(&timer, &PacedTimer::timeout);
    timer.start();

    // A late timeout: the next period runs from it, not from the one it
    // should have ended, so the next timeout does not come sooner.
    clock.nowNs = 25 * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, kTryTimeoutMs);
    clock.nowNs = 44 * Ms;
    QVERIFY(wakesSeen(clock, 3));
    QCOMPARE(timeouts.count(), 1);
    clock.nowNs = 45 * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 2, kTryTimeoutMs);
    QVERIFY(timer.isActive());
    clock.nowNs = 64 * Ms;
    QVERIFY(wakesSeen(clock, 3));
    QCOMPARE(timeouts.count(), 2);
}

void PacedTimerTest::stopAndRestart()
{
    FakeClock clock;
    PacedTimer timer;
    timer.setClock(clock.reader());
    timer.setInterval(20);
    timer.setSingleShot(true);
    QSignalSpy timeouts(&timer, &PacedTimer::timeout);
    timer.start();
    timer.stop();
    QVERIFY(!timer.isActive());
    clock.nowNs = 50 * Ms;
    QTest::qWait(40);
    QCOMPARE(timeouts.count(), 0);

    // A start counts the period from then on; so does a new interval.
    timer.start();
    clock.nowNs = 69 * Ms;
    QVERIFY(wakesSeen(clock, 3));
    timer.setInterval(30);
    clock.nowNs = 98 * Ms;
    QVERIFY(wakesSeen(clock, 3));
    QCOMPARE(timeouts.count(), 0);
    clock.nowNs = 99 * Ms;
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, kTryTimeoutMs);
}

CORVANE_TEST_CLASS(PacedTimerTest);

#include "tst_pacedtimer.moc"
