#include "testregistry.h"
#include "sendertestrig.h"

#include <QtTest>

using namespace SenderTest;

Q_DECLARE_METATYPE(QList<qint64>)

namespace {

QList<int> ones(int count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list.append(1);
    return list;
}

} // namespace

// The sender's decisions, tick by tick, on a tick source the test drives.
class XSendWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void handOverTimes_data();
    void handOverTimes();
    void heldResumesStoppedRestarts_data();
    void heldResumesStoppedRestarts();
    void periodEditedWhileRunningCountsFromTheLastHandOver_data();
    void periodEditedWhileRunningCountsFromTheLastHandOver();
    void stateChangesTakeEffectWithinTwoWakes();
    void stopEndsTheLoopWithinTwoWakes();
    void stoppedProjectDropsFramesWhileCountersAdvance();
    void stoppedMeasurementCountsItsSleepLikeTicks_data();
    void stoppedMeasurementCountsItsSleepLikeTicks();
    void startEndsTheSleepWithoutABurst();
    void frameStaysValidWhenItsRowIsDeleted();
};

void XSendWorkerTest::handOverTimes_data()
{
    QTest::addColumn<QList<int>>("cycles");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("frameEnabled");
    QTest::addColumn<bool>("entryEnabled");
    QTest::addColumn<int>("sentBefore");
    QTest::addColumn<qint64>("elapsedBefore");
    QTest::addColumn<QList<int>>("wakes"); // expirations reported by each wake
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("elapsedAfter"); // of the first entry
    QTest::addColumn<bool>("delayPendingAfter");

    QTest::newRow("cycle100FirstDelay50")
        << QList<int>{100} << 50 << 0 << true << true << 0 << qint64(0) << ones(360)
        << QList<qint64>{150, 250, 350} << qint64(10) << false;
    QTest::newRow("cycle10")
        << QList<int>{10} << 0 << 0 << true << true << 0 << qint64(0) << ones(35)
        << QList<qint64>{10, 20, 30} << qint64(5) << false;
    QTest::newRow("cycle0Limit1SentAtFirstTick")
        << QList<int>{0} << 0 << 1 << true << true << 0 << qint64(0) << ones(20)
        << QList<qint64>{1} << qint64(0) << true;
    QTest::newRow("cycle0Limit1AfterFirstDelay")
        << QList<int>{0} << 20 << 1 << true << true << 0 << qint64(0) << ones(40)
        << QList<qint64>{20} << qint64(0) << true;
    QTest::newRow("cycle0Limit0EveryTick")
        << QList<int>{0} << 0 << 0 << true << true << 0 << qint64(0) << ones(4)
        << QList<qint64>{1, 2, 3, 4} << qint64(0) << true;
    QTest::newRow("limit3StopsAfterThree")
        << QList<int>{5} << 0 << 3 << true << true << 0 << qint64(0) << ones(30)
        << QList<qint64>{5, 10, 15} << qint64(0) << false;
    QTest::newRow("disabledFrameStandsStill")
        << QList<int>{10} << 0 << 0 << false << true << 0 << qint64(7) << ones(30)
        << QList<qint64>{} << qint64(7) << true;
    QTest::newRow("disabledEntryStandsStill")
        << QList<int>{10} << 0 << 0 << true << false << 0 << qint64(7) << ones(30)
        << QList<qint64>{} << qint64(7) << true;
    QTest::newRow("entryAtItsLimitStandsStill")
        << QList<int>{10} << 0 << 2 << true << true << 2 << qint64(7) << ones(30)
        << QList<qint64>{} << qint64(7) << true;
    QTest::newRow("twoDueEntriesHandOverTwice")
        << QList<int>{10, 20} << 0 << 0 << true << true << 0 << qint64(0) << ones(40)
        << QList<qint64>{10, 20, 20, 30, 40, 40} << qint64(0) << false;
    // Cycle plus first delay past 32 bits is a long wait, not a negative one.
    QTest::newRow("hugeCycleAndDelayNeverWrap")
        << QList<int>{INT_MAX} << INT_MAX << 0 << true << true << 0 << qint64(0) << ones(5)
        << QList<qint64>{} << qint64(5) << true;

    // A late wake: the time it reports counts, so the phase holds.
    QTest::newRow("lateWakeKeepsThePhase")
        << QList<int>{10} << 0 << 0 << true << true << 0 << qint64(0)
        << ones(5) + QList<int>{7} + ones(18) << QList<qint64>{12, 20, 30} << qint64(0) << false;
    // A stall over several periods: one hand-over when it ends, one to
    // catch up at the next tick, then back in phase; never a burst.
    QTest::newRow("stallOfSeveralPeriods")
        << QList<int>{10} << 0 << 0 << true << true << 0 << qint64(0)
        << ones(5) + QList<int>{25} + ones(20) << QList<qint64>{30, 31, 40, 50} << qint64(0) << false;
    QTest::newRow("stallNeverBurstsAnEveryTickEntry")
        << QList<int>{0} << 0 << 0 << true << true << 0 << qint64(0)
        << QList<int>{1, 50, 1} << QList<qint64>{1, 51, 52} << qint64(0) << true;
    // At most one period of lag is kept: the rest of a long stall is dropped.
    QTest::newRow("stallDuringFirstDelay")
        << QList<int>{100} << 50 << 0 << true << true << 0 << qint64(0)
        << ones(10) + QList<int>{300} + ones(90) << QList<qint64>{310, 311} << qint64(90) << false;
}

void XSendWorkerTest::handOverTimes()
{
    QFETCH(QList<int>, cycles);
    QFETCH(int, delay);
    QFETCH(int, limit);
    QFETCH(bool, frameEnabled);
    QFETCH(bool, entryEnabled);
    QFETCH(int, sentBefore);
    QFETCH(qint64, elapsedBefore);
    QFETCH(QList<int>, wakes);
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, elapsedAfter);
    QFETCH(bool, delayPendingAfter);

    SenderRig rig;
    XFrameData frame = cyclicFrame(0x100, cycles, delay, limit);
    frame.setEnabled(frameEnabled);
    for (FrameSendTiming &timing : frame.sendTimings()) {
        timing.enabled = entryEnabled;
        timing.sendsDone = sentBefore;
        timing.elapsed = elapsedBefore;
    }
    rig.messages().append(frame);
    QVERIFY(rig.start());
    for (int expirations : qAsConst(wakes))
        QVERIFY(rig.wake(std::uint64_t(expirations)));

    QCOMPARE(rig.project().timesOf(0x100), times);
    const XFrameData &after = rig.messages().first();
    QCOMPARE(after.sendCount(), quint32(times.size()));
    QCOMPARE(after.sendTimings().first().elapsed, elapsedAfter);
    QCOMPARE(after.isFirstDelayPending(), delayPendingAfter);
    QCOMPARE(rig.project().passedOn(), times.size());
}

void XSendWorkerTest::heldResumesStoppedRestarts_data()
{
    QTest::addColumn<XSendWorker::TimerState>("pause");
    QTest::addColumn<QList<qint64>>("times");
    // 6 ms counted, 20 ms paused, then 10 ms cycles.
    QTest::newRow("heldResumesWhereItStood") << XSendWorker::Held << QList<qint64>{30, 40};
    QTest::newRow("stoppedStartsFromZero") << XSendWorker::Stopped << QList<qint64>{36, 46};
}

void XSendWorkerTest::heldResumesStoppedRestarts()
{
    QFETCH(XSendWorker::TimerState, pause);
    QFETCH(QList<qint64>, times);

    SenderRig rig;
    XFrameData frame = cyclicFrame(0x200, {10});
    frame.setSendCount(3);
    frame.sendTimings().first().sendsDone = 3;
    rig.messages().append(frame);
    QVERIFY(rig.start());
    QVERIFY(rig.tick(6));
    QVERIFY(rig.changeState(pause) > 0);
    QVERIFY(rig.tick(20));
    QVERIFY(rig.project().handOvers().isEmpty());
    QVERIFY(rig.changeState(XSendWorker::Running) > 0);
    QVERIFY(rig.tick(20));

    QCOMPARE(rig.project().timesOf(0x200), times);
    // Stopping resets the clocks only, never the counts.
    QCOMPARE(rig.messages().first().sendCount(), quint32(3 + times.size()));
    QCOMPARE(rig.messages().first().sendTimings().first().sendsDone, 3 + times.size());
}

void XSendWorkerTest::periodEditedWhileRunningCountsFromTheLastHandOver_data()
{
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("editAt"); // ms
    QTest::addColumn<int>("newCycle");
    QTest::addColumn<int>("newDelay");
    QTest::addColumn<int>("until"); // ms
    QTest::addColumn<QList<qint64>>("times");

    // The new period has run out since the last hand-over: one at once, the
    // next a whole new period later.
    QTest::newRow("shortenedBelowTheTimeSinceTheLastOne")
        << 1000 << 0 << 1600 << 100 << 0 << 1850 << QList<qint64>{1000, 1601, 1701, 1801};
    // Due at the very tick of the edit, and sent a tick late: the phase holds.
    QTest::newRow("shortenedToExactlyTheTimeSinceTheLastOne")
        << 1000 << 0 << 1600 << 600 << 0 << 2300 << QList<qint64>{1000, 1601, 2200};
    QTest::newRow("shortenedAboveTheTimeSinceTheLastOne")
        << 1000 << 0 << 1050 << 100 << 0 << 1250 << QList<qint64>{1000, 1100, 1200};
    QTest::newRow("lengthened")
        << 100 << 0 << 160 << 1000 << 0 << 2150 << QList<qint64>{100, 1100, 2100};
    QTest::newRow("lengthenedBeforeTheFirstOne")
        << 100 << 0 << 60 << 300 << 0 << 700 << QList<qint64>{300, 600};
    // The first delay counts the same way while it is pending.
    QTest::newRow("firstDelayShortenedBelowTheTimeWaited")
        << 100 << 500 << 300 << 100 << 100 << 450 << QList<qint64>{301, 401};
}

// A period typed while the message runs takes effect from the last
// hand-over: never a second message a tick after the first.
void XSendWorkerTest::periodEditedWhileRunningCountsFromTheLastHandOver()
{
    QFETCH(int, cycle);
    QFETCH(int, delay);
    QFETCH(int, editAt);
    QFETCH(int, newCycle);
    QFETCH(int, newDelay);
    QFETCH(int, until);
    QFETCH(QList<qint64>, times);

    SenderRig rig;
    rig.messages().append(cyclicFrame(0x600, {cycle}, delay));
    QVERIFY(rig.start());
    QVERIFY(rig.tick(editAt));
    {
        // As the generator table edits it: the sender is between passes.
        QMutexLocker locker(rig.block().messageMutex());
        XFrameData &frame = rig.messages().first();
        frame.sendTimings().first().cycleTime = newCycle;
        frame.setStartDelay(newDelay);
    }
    QVERIFY(rig.tick(until - editAt));

    QCOMPARE(rig.project().timesOf(0x600), times);
}

// Queued state changes run in the loop's event pass, skipped on one wake in
// 128: over several hundred wakes every change is in force within two, and
// some needed the second.
void XSendWorkerTest::stateChangesTakeEffectWithinTwoWakes()
{
    SenderRig rig;
    QVERIFY(rig.start());
    int changes = 0;
    int secondWakes = 0;
    for (int round = 0; round < 160; ++round) {
        for (XSendWorker::TimerState state : {XSendWorker::Held, XSendWorker::Running}) {
            const int wakes = rig.changeState(state);
            QVERIFY2(wakes == 1 || wakes == 2, qPrintable(QString::number(wakes)));
            ++changes;
            secondWakes += wakes == 2;
        }
    }
    QVERIFY(secondWakes >= 1);
    QVERIFY(secondWakes <= (changes + secondWakes) / 128 + 1);
}

void XSendWorkerTest::stopEndsTheLoopWithinTwoWakes()
{
    SenderRig rig;
    rig.messages().append(cyclicFrame(0x300, {0}));
    QVERIFY(rig.start());
    QVERIFY(rig.tick(3));
    const int wakes = rig.stop();
    QVERIFY2(wakes >= 1 && wakes <= 2, qPrintable(QString::number(wakes)));
    QCOMPARE(rig.finishedCount(), 1);
    QVERIFY(rig.workerDeleted());
    // Only a wake whose event pass was skipped still sends.
    QCOMPARE(rig.project().handOvers().size(), 3 + wakes - 1);
}

void XSendWorkerTest::stoppedProjectDropsFramesWhileCountersAdvance()
{
    SenderRig rig;
    rig.messages().append(cyclicFrame(0x400, {2}));
    rig.project().setRunState(IProject::Stopped);
    QVERIFY(rig.start());
    QVERIFY(rig.tick(10));
    QCOMPARE(rig.project().handOvers().size(), 5);
    QCOMPARE(rig.project().passedOn(), 0);
    QCOMPARE(rig.messages().first().sendCount(), quint32(5));

    rig.project().setRunState(IProject::Running);
    QVERIFY(rig.tick(4));
    QCOMPARE(rig.project().passedOn(), 2);
    QCOMPARE(rig.messages().first().sendCount(), quint32(7));
}

void XSendWorkerTest::stoppedMeasurementCountsItsSleepLikeTicks_data()
{
    QTest::addColumn<QList<int>>("cycles");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("slept"); // ms the sender slept through
    QTest::addColumn<int>("sent");
    QTest::addColumn<qint64>("elapsedAfter"); // of the first entry
    QTest::addColumn<bool>("delayPendingAfter");

    QTest::newRow("cycle10") << QList<int>{10} << 0 << 0 << 95 << 9 << qint64(5) << false;
    QTest::newRow("firstDelayThenCycles") << QList<int>{100} << 50 << 0 << 400 << 3 << qint64(50) << false;
    QTest::newRow("limit3") << QList<int>{5} << 0 << 3 << 100 << 3 << qint64(0) << false;
    QTest::newRow("cycle0Limit0EveryTick") << QList<int>{0} << 0 << 0 << 50 << 50 << qint64(0) << true;
    QTest::newRow("twoEntries") << QList<int>{10, 20} << 0 << 0 << 45 << 6 << qint64(5) << false;
}

// While the measurement is stopped the project drops every frame: the
// sender sleeps instead of ticking, and counts the time it slept through
// period by period, as ticks would have: every due frame is handed over
// (and dropped) once, and the phase holds.
void XSendWorkerTest::stoppedMeasurementCountsItsSleepLikeTicks()
{
    QFETCH(QList<int>, cycles);
    QFETCH(int, delay);
    QFETCH(int, limit);
    QFETCH(int, slept);
    QFETCH(int, sent);
    QFETCH(qint64, elapsedAfter);
    QFETCH(bool, delayPendingAfter);

    SenderRig rig;
    rig.project().setRunState(IProject::Stopped);
    rig.messages().append(cyclicFrame(0x100, cycles, delay, limit));
    QVERIFY(rig.start());
    QVERIFY(rig.wake(std::uint64_t(slept)));

    QCOMPARE(rig.sleeps(), (QList<int>{XSendWorker::idleBoundMs(), XSendWorker::idleBoundMs()}));
    const XFrameData &after = rig.messages().first();
    QCOMPARE(after.sendCount(), quint32(sent));
    QCOMPARE(after.sendTimings().first().elapsed, elapsedAfter);
    QCOMPARE(after.isFirstDelayPending(), delayPendingAfter);
    QCOMPARE(rig.project().handOvers().size(), sent);
    QCOMPARE(rig.project().passedOn(), 0);
}

// The start of the measurement ends the sleep; the time slept is counted
// but nothing of it is sent late, and from then on the sender ticks and
// passes its message on at its period.
void XSendWorkerTest::startEndsTheSleepWithoutABurst()
{
    SenderRig rig;
    rig.project().setRunState(IProject::Stopped);
    rig.messages().append(cyclicFrame(0x500, {20}));
    QVERIFY(rig.start());
    rig.project().setRunState(IProject::Running);
    QVERIFY(rig.wake(95)); // the sleep the start ended
    QCOMPARE(rig.project().passedOn(), 0);
    QCOMPARE(rig.messages().first().sendCount(), quint32(4));

    QVERIFY(rig.tick(45));
    QCOMPARE(rig.sleeps(), QList<int>{XSendWorker::idleBoundMs()});
    QCOMPARE(rig.project().timesOf(0x500), (QList<qint64>{100, 120, 140}));
    QCOMPARE(rig.project().passedOn(), 3);
}

// The project passes a copy on: a row deleted while its frames wait in the
// queue to the device link leaves them intact.
void XSendWorkerTest::frameStaysValidWhenItsRowIsDeleted()
{
    SenderRig rig;
    QList<QByteArray> delivered;
    QObject receiver;
    QObject::connect(&rig.project(), &Project::sigSendFrame, &receiver,
                     [&delivered](const XBusFrame &frame) { delivered.append(frame.data()); },
                     Qt::QueuedConnection);
    rig.messages().append(cyclicFrame(0x11, {1}));
    rig.messages().append(cyclicFrame(0x22, {1}));
    QVERIFY(rig.start());
    QVERIFY(rig.tick(2));
    {
        QMutexLocker locker(rig.block().messageMutex());
        rig.messages().clear();
    }
    QVERIFY(rig.tick(2));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 4, WaitMs);
    const QList<QByteArray> expected{QByteArray(8, 0x11), QByteArray(8, 0x22), QByteArray(8, 0x11),
                                     QByteArray(8, 0x22)};
    QCOMPARE(delivered, expected);
}

CORVANE_TEST_CLASS(XSendWorkerTest);

#include "tst_xsendworker.moc"
