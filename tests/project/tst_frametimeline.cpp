#include "testregistry.h"

#include <project/frametimeline.h>

#include <QtTest>

namespace {
// A PC time whose low 16 bits are 1000, far from either wrap.
constexpr quint64 kPc = 0x18C00000000ull + 1000;
} // namespace

class FrameTimeLineTest : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void jitterIsReported();
    void resetStartsANewTimeLine();
};

using Step = QPair<quint64, int>; // PC ms, device time (-1: none)

void FrameTimeLineTest::sequences_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<quint64>>("times");

    QTest::newRow("first frame is 0") << QList<Step>{{kPc, 500}} << QList<quint64>{0};
    QTest::newRow("device counter advances")
        << QList<Step>{{kPc, 500}, {kPc + 3, 503}, {kPc + 7, 520}} << QList<quint64>{0, 3, 20};
    // 65530 then 2 is 8 counts of a 16-bit counter.
    QTest::newRow("device wrap, PC not wrapped")
        << QList<Step>{{kPc, 65530}, {kPc + 8, 2}} << QList<quint64>{0, 8};
    QTest::newRow("device wrap stays pending until the PC wraps")
        << QList<Step>{{kPc, 65530}, {kPc + 8, 2}, {kPc + 20, 14}, {kPc + 0x10000 - 1000 + 10, 30},
                       {kPc + 0x10000 - 1000 + 20, 40}}
        << QList<quint64>{0, 8, 20, 36, 46};
    QTest::newRow("PC wraps first, then the device")
        << QList<Step>{{kPc + 0xFFFF - 1000 - 2, 60000}, {kPc + 0xFFFF - 1000 + 3, 60005},
                       {kPc + 0xFFFF - 1000 + 5540, 65530}, {kPc + 0xFFFF - 1000 + 5550, 4}}
        << QList<quint64>{0, 5, 5530, 5540};
    QTest::newRow("no device time: PC time")
        << QList<Step>{{kPc, -1}, {kPc + 250, -1}, {kPc + 0x10000, -1}}
        << QList<quint64>{0, 250, 0x10000};
    QTest::newRow("device time 5 below holds still")
        << QList<Step>{{kPc, 100}, {kPc + 1, 95}, {kPc + 2, 102}} << QList<quint64>{0, 0, 2};
}

void FrameTimeLineTest::sequences()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<quint64>, times);
    FrameTimeLine timeLine;
    for (int i = 0; i < steps.size(); ++i) {
        const Step step = steps.at(i);
        const quint64 time = timeLine.frameTime(step.first, step.second >= 0, quint16(qMax(0, step.second)));
        QVERIFY2(time == times.at(i), qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(time)));
    }
}

void FrameTimeLineTest::jitterIsReported()
{
    FrameTimeLine timeLine;
    timeLine.frameTime(kPc, true, 100);
    timeLine.frameTime(kPc + 1, true, 95);
    QVERIFY(timeLine.jitterCorrected());
    QCOMPARE(timeLine.jitterHwTime(), quint64(95));
    QCOMPARE(timeLine.lastHwTime(), quint64(100));
    // Ten below is a wrap, not jitter.
    timeLine.frameTime(kPc + 2, true, 90);
    QVERIFY(!timeLine.jitterCorrected());
    QVERIFY(timeLine.hwWrapPending());
}

void FrameTimeLineTest::resetStartsANewTimeLine()
{
    FrameTimeLine timeLine;
    timeLine.frameTime(kPc, true, 65530);
    timeLine.frameTime(kPc + 8, true, 2);
    timeLine.reset();
    QCOMPARE(timeLine.baseTime(), quint64(0));
    QVERIFY(!timeLine.hwWrapPending());
    QCOMPARE(timeLine.frameTime(kPc + 100, true, 200), quint64(0));
    QCOMPARE(timeLine.frameTime(kPc + 110, true, 210), quint64(10));
}

CORVANE_TEST_CLASS(FrameTimeLineTest);

#include "tst_frametimeline.moc"
