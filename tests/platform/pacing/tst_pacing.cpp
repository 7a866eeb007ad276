#include "testregistry.h"

#include <pacing/periodictimer.h>
#include <pacing/realtime.h>
#include <pacing/wakegate.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using Pacing::PeriodicTimer;

Q_DECLARE_METATYPE(PeriodicTimer::Mode)

namespace {

qint64 monotonicNs()
{
    timespec at = {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

void sleepMs(int ms)
{
    const timespec pause = {0, long(ms) * 1000000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

constexpr int CapSysNice = 23;

// Capabilities are per thread on Linux: this reads and changes the calling
// thread's sets only.
bool threadHasCapability(int capability)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[capability / 32].effective & (1u << (capability % 32));
}

bool dropThreadCapability(int capability)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[capability / 32].effective &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0 && !threadHasCapability(capability);
}

// Runs one sleep at the gate while another thread wakes it (before or
// during the sleep); true when the wake ended it. woken: when it ended.
template <typename Sleep>
bool sleepEndsOnWake(Pacing::WakeGate &gate, Sleep sleep, qint64 &woken)
{
    std::thread waker([&gate] { gate.wake(); });
    const qint64 slept = monotonicNs();
    sleep();
    woken = monotonicNs();
    waker.join();
    return woken - slept < qint64(kTryTimeoutMs) * 1000000;
}

// The period ("it_interval") of every timerfd of the process, as the kernel
// shows it: "(0, 0)" for a disarmed one. (Its current value reads zero too
// while an expiration waits to be read.)
QStringList timerFdValues()
{
    QStringList values;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = fds.filePath(fd).toLocal8Bit();
        if (readlink(path.constData(), target, sizeof target - 1) <= 0
            || qstrcmp(target, "anon_inode:[timerfd]") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("it_interval:"))
                values.append(QString::fromLatin1(line.mid(12).trimmed()));
        }
    }
    return values;
}

rlim_t realtimePriorityLimit()
{
    rlimit limit = {};
    return getrlimit(RLIMIT_RTPRIO, &limit) == 0 ? limit.rlim_cur : 0;
}

struct RaiseOutcome
{
    bool privileged = false;
    bool raised = false;
    int policyBefore = -1;
    int policyAfter = -1;
    int priorityAfter = -1;
};

} // namespace

class PacingTest : public QObject
{
    Q_OBJECT

private slots:
    void firstTickIsDueAtOnce_data();
    void firstTickIsDueAtOnce();
    void lateWaitReportsEveryEndedPeriod_data();
    void lateWaitReportsEveryEndedPeriod();
    void waitTimesOutWithoutTick_data();
    void waitTimesOutWithoutTick();
    void stoppedTimerNeverTicks();
    void idleWaitEndsOnWakeAndDropsItsPeriods_data();
    void idleWaitEndsOnWakeAndDropsItsPeriods();
    void countedIdleWaitLosesNoPeriod_data();
    void countedIdleWaitLosesNoPeriod();
    void timerIsDisarmedWhileItsOwnerSleeps_data();
    void timerIsDisarmedWhileItsOwnerSleeps();

    void raiseFollowsTheGrant_data();
    void raiseFollowsTheGrant();

private:
    void addModes();
};

void PacingTest::addModes()
{
    QTest::addColumn<PeriodicTimer::Mode>("mode");
    QTest::newRow("timerfd") << PeriodicTimer::Mode::Automatic;
    QTest::newRow("sleepFallback") << PeriodicTimer::Mode::SleepOnly;
}

void PacingTest::firstTickIsDueAtOnce_data()
{
    addModes();
}

void PacingTest::firstTickIsDueAtOnce()
{
    QFETCH(PeriodicTimer::Mode, mode);
    // A period far longer than the test: only the immediate tick can come.
    PeriodicTimer timer(3600L * 1000000000L, mode);
    QVERIFY(timer.start());
    QCOMPARE(timer.usesTimerFd(), mode == PeriodicTimer::Mode::Automatic);
    QCOMPARE(timer.wait(60000), std::uint64_t(1));
}

void PacingTest::lateWaitReportsEveryEndedPeriod_data()
{
    addModes();
}

// A caller held up for a while learns how many periods it missed: at least
// the whole periods that passed while it slept, at most those since start.
void PacingTest::lateWaitReportsEveryEndedPeriod()
{
    QFETCH(PeriodicTimer::Mode, mode);
    const long period = 1000000;
    PeriodicTimer timer(period, mode);
    const qint64 before = monotonicNs();
    QVERIFY(timer.start());
    const qint64 started = monotonicNs();
    std::uint64_t total = timer.wait(1000);
    QVERIFY(total >= 1);
    sleepMs(30);
    const qint64 slept = monotonicNs();
    total += timer.wait(1000);
    const qint64 after = monotonicNs();

    const std::uint64_t atLeast = std::uint64_t((slept - started) / period) + 1;
    const std::uint64_t atMost = std::uint64_t((after - before) / period) + 1;
    QVERIFY2(total >= atLeast && total <= atMost,
             qPrintable(QStringLiteral("%1 ticks, expected %2..%3").arg(total).arg(atLeast).arg(atMost)));
}

void PacingTest::waitTimesOutWithoutTick_data()
{
    addModes();
}

void PacingTest::waitTimesOutWithoutTick()
{
    QFETCH(PeriodicTimer::Mode, mode);
    PeriodicTimer timer(3600L * 1000000000L, mode);
    QVERIFY(timer.start());
    QCOMPARE(timer.wait(60000), std::uint64_t(1));
    QCOMPARE(timer.wait(0), std::uint64_t(0));
    QCOMPARE(timer.wait(5), std::uint64_t(0));
}

void PacingTest::stoppedTimerNeverTicks()
{
    PeriodicTimer timer(1000000);
    QVERIFY(timer.start());
    timer.stop();
    sleepMs(5);
    QCOMPARE(timer.wait(1), std::uint64_t(0));
    QVERIFY(!timer.usesTimerFd());
}

void PacingTest::idleWaitEndsOnWakeAndDropsItsPeriods_data()
{
    addModes();
}

// An owner with nothing to pace sleeps at its gate instead of ticking: a
// wake from another thread (before or during the sleep) ends the sleep, and
// the periods that ended meanwhile move no time.
void PacingTest::idleWaitEndsOnWakeAndDropsItsPeriods()
{
    QFETCH(PeriodicTimer::Mode, mode);
    const long period = 1000000;
    PeriodicTimer timer(period, mode);
    Pacing::WakeGate gate;
    QVERIFY(timer.start());
    QVERIFY(timer.wait(1000) >= 1);
    sleepMs(30); // periods end that nobody waits for

    qint64 woken = 0;
    std::uint64_t dropped = 1;
    QVERIFY2(sleepEndsOnWake(gate, [&] { dropped = timer.idleWait(kTryTimeoutMs * 2, gate); }, woken),
             "the wake did not end the sleep");
    QCOMPARE(dropped, std::uint64_t(0));

    const std::uint64_t next = timer.wait(1000);
    const qint64 after = monotonicNs();
    // Only the periods since the sleep ended: one may end between the
    // drop and the clock reading before it.
    const std::uint64_t atMost = std::uint64_t((after - woken) / period) + 2;
    QVERIFY2(next >= 1 && next <= atMost,
             qPrintable(QStringLiteral("%1 periods, at most %2").arg(next).arg(atMost)));
}

void PacingTest::countedIdleWaitLosesNoPeriod_data()
{
    addModes();
}

// An owner whose time moves on while it sleeps learns of every period that
// ended, whether its sleep ended on the time-out or on a wake: what its
// waits report adds up to the periods since the start.
void PacingTest::countedIdleWaitLosesNoPeriod()
{
    QFETCH(PeriodicTimer::Mode, mode);
    const long period = 1000000;
    PeriodicTimer timer(period, mode);
    Pacing::WakeGate gate;
    const qint64 before = monotonicNs();
    QVERIFY(timer.start());
    const qint64 started = monotonicNs();
    std::uint64_t total = timer.wait(1000);
    QVERIFY(total >= 1);
    sleepMs(30); // periods end that nobody waits for
    total += timer.countedIdleWait(5, gate);

    qint64 woken = 0;
    QVERIFY2(sleepEndsOnWake(gate, [&] { total += timer.countedIdleWait(kTryTimeoutMs * 2, gate); }, woken),
             "the wake did not end the sleep");

    total += timer.wait(1000);
    const qint64 after = monotonicNs();
    const std::uint64_t atLeast = std::uint64_t((woken - started) / period) + 1;
    const std::uint64_t atMost = std::uint64_t((after - before) / period) + 1;
    QVERIFY2(total >= atLeast && total <= atMost,
             qPrintable(QStringLiteral("%1 ticks, expected %2..%3").arg(total).arg(atLeast).arg(atMost)));
}

void PacingTest::timerIsDisarmedWhileItsOwnerSleeps_data()
{
    QTest::addColumn<bool>("counted");
    QTest::newRow("idleWait") << false;
    QTest::newRow("countedIdleWait") << true;
}

// Nobody waits for the periods while the owner sleeps at its gate: the
// timer must not go on expiring, waking the system every period. Once the
// owner is woken it ticks again.
void PacingTest::timerIsDisarmedWhileItsOwnerSleeps()
{
    QFETCH(bool, counted);
    PeriodicTimer timer(1000000);
    QVERIFY(timer.start());
    if (!timer.usesTimerFd())
        QSKIP("the system gives no timerfd");
    QVERIFY(timer.wait(1000) >= 1);
    const QString disarmed = QStringLiteral("(0, 0)");
    QCOMPARE(timerFdValues().size(), 1);
    QVERIFY(timerFdValues().first() != disarmed);

    Pacing::WakeGate gate;
    std::thread sleeper([&] {
        if (counted)
            timer.countedIdleWait(kTryTimeoutMs * 2, gate);
        else
            timer.idleWait(kTryTimeoutMs * 2, gate);
    });
    const bool sawDisarmed = QTest::qWaitFor([&] { return timerFdValues() == QStringList{disarmed}; },
                                             kTryTimeoutMs);
    gate.wake();
    sleeper.join();
    QVERIFY(sawDisarmed);
    QVERIFY(timer.usesTimerFd());
    QVERIFY(timerFdValues().first() != disarmed);
    QVERIFY(timer.wait(1000) >= 1);
}

void PacingTest::raiseFollowsTheGrant_data()
{
    QTest::addColumn<bool>("dropPrivilege");
    QTest::newRow("asTheProcessRuns") << false;
    QTest::newRow("withoutCapSysNice") << true;
}

// The raise is tried in a thread of its own, which ends with it: the test's
// own thread and the process keep their policy whatever happens.
void PacingTest::raiseFollowsTheGrant()
{
    QFETCH(bool, dropPrivilege);
    if (dropPrivilege && realtimePriorityLimit() > 0)
        QSKIP("RLIMIT_RTPRIO grants real-time priority without the capability");

    const int ownPolicy = Pacing::currentThreadPolicy();
    RaiseOutcome outcome;
    bool dropped = true;
    std::thread worker([&] {
        if (dropPrivilege)
            dropped = dropThreadCapability(CapSysNice);
        outcome.privileged = threadHasCapability(CapSysNice) || realtimePriorityLimit() > 0;
        outcome.policyBefore = Pacing::currentThreadPolicy();
        outcome.raised = Pacing::raiseCurrentThreadToRealtime();
        outcome.policyAfter = Pacing::currentThreadPolicy();
        outcome.priorityAfter = Pacing::currentThreadPriority();
    });
    worker.join();
    QVERIFY(dropped);
    QCOMPARE(outcome.policyBefore, int(SCHED_OTHER));

    if (!outcome.privileged) {
        QVERIFY(!outcome.raised);
        QCOMPARE(outcome.policyAfter, int(SCHED_OTHER));
    } else if (!outcome.raised) {
        QCOMPARE(outcome.policyAfter, int(SCHED_OTHER));
        QSKIP("privileged, yet the system refuses real-time scheduling (real-time group limits)");
    } else {
        QCOMPARE(outcome.policyAfter, int(SCHED_FIFO));
        QVERIFY(outcome.priorityAfter >= 1 && outcome.priorityAfter <= Pacing::DefaultRealtimePriority);
    }
    QCOMPARE(Pacing::currentThreadPolicy(), ownPolicy);
}

CORVANE_TEST_CLASS(PacingTest);

#include "tst_pacing.moc"
