#include "flexraycycleclock.h"
#include "testregistry.h"

#include <QtTest>

// Which cycles each tick of the engine plays and the time each carries: a
// cycle is played once, at the time it ran on the cluster, whether the tick
// came on time or late.
class FlexRayCycleClockTest : public QObject
{
    Q_OBJECT

private slots:
    void ticksPlayEachCycleAtItsOwnTime_data();
    void ticksPlayEachCycleAtItsOwnTime();
};

void FlexRayCycleClockTest::ticksPlayEachCycleAtItsOwnTime_data()
{
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<QList<qint64>>("ticksMs");
    // Per tick, the cycles played as "count@ms", space-separated; "-" none.
    QTest::addColumn<QStringList>("played");

    QTest::newRow("on time") << qint64(0) << QList<qint64>{5, 10, 16}
                             << QStringList{"1@5", "2@10", "3@15"};
    QTest::newRow("started within a cycle") << qint64(7) << QList<qint64>{9, 10, 14, 15}
                                            << QStringList{"-", "2@10", "-", "3@15"};
    QTest::newRow("early tick plays nothing") << qint64(0) << QList<qint64>{4, 5}
                                              << QStringList{"-", "1@5"};
    QTest::newRow("late tick plays the cycles it missed, each at its time")
        << qint64(0) << QList<qint64>{5, 23, 25}
        << QStringList{"1@5", "2@10 3@15 4@20", "5@25"};
    QTest::newRow("as many as it may catch up")
        << qint64(0) << QList<qint64>{44, 45}
        << QStringList{"1@5 2@10 3@15 4@20 5@25 6@30 7@35 8@40", "9@45"};
    // Beyond that the cluster waited for the engine: the numbering goes on,
    // and the cycles played ran in the last catch-up span.
    QTest::newRow("stall beyond catching up")
        << qint64(0) << QList<qint64>{5, 102, 105, 110}
        << QStringList{"1@5", "2@65 3@70 4@75 5@80 6@85 7@90 8@95 9@100", "10@105", "11@110"};
    QTest::newRow("two stalls") << qint64(0) << QList<qint64>{50, 53, 100}
        << QStringList{"1@15 2@20 3@25 4@30 5@35 6@40 7@45 8@50", "-",
                       "9@65 10@70 11@75 12@80 13@85 14@90 15@95 16@100"};
}

void FlexRayCycleClockTest::ticksPlayEachCycleAtItsOwnTime()
{
    QFETCH(qint64, startMs);
    QFETCH(QList<qint64>, ticksMs);
    QFETCH(QStringList, played);
    QCOMPARE(ticksMs.size(), played.size());

    FlexRayCycleClock clock;
    clock.start(startMs);
    for (int i = 0; i < ticksMs.size(); ++i) {
        QStringList cycles;
        for (const FlexRayCycleClock::Cycle &cycle : clock.tick(ticksMs.at(i))) {
            cycles.append(QStringLiteral("%1@%2").arg(cycle.count).arg(cycle.startMs));
            QCOMPARE(clock.startOf(cycle.count), cycle.startMs);
        }
        const QString seen = cycles.isEmpty() ? QStringLiteral("-") : cycles.join(QLatin1Char(' '));
        QVERIFY2(seen == played.at(i), qPrintable(QStringLiteral("tick at %1 ms played %2, not %3")
                                                      .arg(ticksMs.at(i))
                                                      .arg(seen, played.at(i))));
    }
}

CORVANE_TEST_CLASS(FlexRayCycleClockTest);

#include "tst_flexraycycleclock.moc"
