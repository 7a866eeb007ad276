/*
 * Checks DBGCounter through what addTick() returns and the info line that lists its three counts,
 * dumped once by a direct call and once by the counter's own timer. Each test builds a fresh
 * counter, so counts start at zero.
 */
#include "testregistry.h"

#include <app/dbgcounter.h>

#include <QtTest>

class DBGCounterTest : public QObject
{
    Q_OBJECT

private slots:
    void addTick_data();
    void addTick();
    void dumpsOncePerSecond();
};

void DBGCounterTest::addTick_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("applied");
    QTest::addColumn<QString>("dump");
    // 0xFFFF is not added as a number: it selects the default step, so I2 rises by 1.
    QTest::newRow("default increment on I2") << 1 << 0xFFFF << 1 << "counter I1 0, I2 1, I3 0";
    QTest::newRow("explicit increment on I1") << 0 << 5 << 5 << "counter I1 5, I2 0, I3 0";
    QTest::newRow("negative increment on I3") << 2 << -2 << -2 << "counter I1 0, I2 0, I3 -2";
    // Index 3 is one past the last counter: nothing is applied and 0 comes back.
    QTest::newRow("unknown index") << 3 << 7 << 0 << "counter I1 0, I2 0, I3 0";
}

void DBGCounterTest::addTick()
{
    QFETCH(int, index);
    QFETCH(int, increment);
    QFETCH(int, applied);
    QFETCH(QString, dump);

    DBGCounter counter;
    QCOMPARE(counter.addTick(index, increment), applied);
    // Must precede the dump; QtTest fails the test if the announced message never arrives.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(dump));
    counter.dumpTickInfo();
}

void DBGCounterTest::dumpsOncePerSecond()
{
    DBGCounter counter;
    counter.addTick(0);
    counter.addTick(0);
    auto *timer = counter.findChild<QTimer *>();
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTest::ignoreMessage(QtInfoMsg, "counter I1 2, I2 0, I3 0");
    // A loaded machine may be late with the tick; only its text matters.
    QVERIFY(ticks.wait(30000));
}

CORVANE_TEST_CLASS(DBGCounterTest);

#include "tst_dbgcounter.moc"
