#include "testregistry.h"

#include <logging/logrecordhold.h>

#include <QtTest>

#include <algorithm>
#include <limits>

class LogRecordHoldTest : public QObject
{
    Q_OBJECT

private slots:
    void recordsLeaveInTimeOrder_data();
    void recordsLeaveInTimeOrder();
    void bytesStayWithTheirRecord();
};

void LogRecordHoldTest::recordsLeaveInTimeOrder_data()
{
    QTest::addColumn<QList<qint64>>("times"); // in the order they come
    QTest::addColumn<int>("orderEvery");      // records between two passes
    QTest::addColumn<qint64>("window");       // a pass hands out up to newest - window

    QTest::newRow("in order") << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8} << 3 << qint64(2);
    QTest::newRow("one a little early")
        << QList<qint64>{10, 20, 30, 40, 25, 50, 60, 70} << 2 << qint64(30);
    QTest::newRow("equal times keep the order they came")
        << QList<qint64>{5, 5, 3, 5, 3, 5, 9, 9} << 3 << qint64(10);
    // A second queue 30 behind the first: every record of it goes back
    // past several of the other, across passes.
    QList<qint64> queues;
    for (int i = 0; i < 60; ++i)
        queues << (i % 2 ? 100 + 10 * i - 30 : 100 + 10 * i);
    QTest::newRow("two queues, one behind") << queues << 5 << qint64(100);
    // A pass's newcomers reach back into the middle of the ordered ones.
    QTest::newRow("newcomers reach into the ordered")
        << QList<qint64>{10, 20, 30, 40, 50, 60, 35, 15, 45, 70, 65, 80} << 6 << qint64(1000);
    QTest::newRow("one pass for all") << QList<qint64>{9, 8, 7, 6, 5, 4, 3, 2, 1} << 100 << qint64(100);
}

// What the writer does with it: passes at intervals hand out what is due,
// and the end hands out the rest. The records leave sorted by time, those
// of one time in the order they came.
void LogRecordHoldTest::recordsLeaveInTimeOrder()
{
    QFETCH(QList<qint64>, times);
    QFETCH(int, orderEvery);
    QFETCH(qint64, window);
    LogRecordHold hold;
    QList<int> out;
    auto handOut = [&](qint64 cutoff) {
        hold.order();
        while (!hold.isEmpty() && hold.firstTime() <= cutoff) {
            out << QByteArray(hold.firstBytes(), hold.firstSize()).toInt();
            hold.removeFirst();
        }
    };
    qint64 newest = 0;
    for (int i = 0; i < times.size(); ++i) {
        const QByteArray bytes = QByteArray::number(i);
        hold.add(times[i], bytes.constData(), bytes.size(), 0);
        newest = qMax(newest, times[i]);
        if ((i + 1) % orderEvery == 0)
            handOut(newest - window);
    }
    handOut(std::numeric_limits<qint64>::max());
    QVERIFY(hold.isEmpty());
    QCOMPARE(hold.byteSize(), qint64(0));
    QList<int> expected;
    for (int i = 0; i < times.size(); ++i)
        expected << i;
    std::stable_sort(expected.begin(), expected.end(), [&times](int a, int b) { return times[a] < times[b]; });
    QCOMPARE(out, expected);
}

// Records are made into large blocks that are reused: a record's bytes
// are its own however many came and went before it.
void LogRecordHoldTest::bytesStayWithTheirRecord()
{
    LogRecordHold hold;
    qint64 next = 0;
    int taken = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 1000; ++i) {
            const QByteArray bytes(100 + (next % 900), char('a' + next % 26));
            hold.add(next, bytes.constData(), bytes.size(), quint64(next));
            ++next;
        }
        hold.order();
        while (hold.size() > 300) {
            const qint64 t = hold.firstTime();
            QCOMPARE(hold.firstCounted(), quint64(t));
            QCOMPARE(QByteArray(hold.firstBytes(), hold.firstSize()),
                     QByteArray(100 + (t % 900), char('a' + t % 26)));
            QCOMPARE(t, qint64(taken));
            hold.removeFirst();
            ++taken;
        }
    }
    hold.clear();
    QVERIFY(hold.isEmpty());
    QCOMPARE(hold.byteSize(), qint64(0));
}

CORVANE_TEST_CLASS(LogRecordHoldTest);
#include "tst_logrecordhold.moc"
