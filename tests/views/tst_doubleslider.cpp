/*
 * Checks a slider that stands for a range of double values but moves in whole positions. A value
 * goes to the nearest position and is read back from it, so it may come back rounded. Without a
 * resolution the range has 1000 positions; with one, a position is a step or a whole number of
 * steps. The tests also fix when doubleValueChanged is sent.
 */
#include "testregistry.h"

#include <views/doubleslider.h>

#include <QSignalSpy>
#include <QtTest>

#include <limits>

class DoubleSliderTest : public QObject
{
    Q_OBJECT

private slots:
    void freshSlider();
    void mapping_data();
    void mapping();
    void silentMoves();
    void loudMoves_data();
    void loudMoves();
    void positionChangeReportsValue();
    void limitsDoNotMove();
    void signalsUnblockedAfterwards();
};

void DoubleSliderTest::freshSlider()
{
    DoubleSlider slider;
    QCOMPARE(slider.minimum(), 0);
    QCOMPARE(slider.maximum(), 1000);
    QCOMPARE(slider.singleStep(), 1);
    slider.setValue(500.0);
    QCOMPARE(slider.value(), 500);
    QCOMPARE(slider.doubleValue(), 500.0);
}

// In the row with 2^32 steps, 1000000 / 42950 is 23.28, so the position is 23, and it reads back
// as 23 * 42950 = 987850.
void DoubleSliderTest::mapping_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("resolution"); // 0: none, 1000 positions
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("readBack");
    QTest::newRow("centre") << -62.5 << 62.5 << 0.0 << 0.0 << 500 << 0.0;
    // 125 over 1000 positions is 0.125 each. 0.1 lies 62.6 above the minimum, which is 500.8
    // positions and rounds to 501.
    QTest::newRow("between positions, nearer the upper") << -62.5 << 62.5 << 0.0 << 0.1 << 501 << 0.125;
    QTest::newRow("between positions, nearer the lower") << -62.5 << 62.5 << 0.0 << 0.05 << 500 << 0.0;
    QTest::newRow("below the range") << -62.5 << 62.5 << 0.0 << -70.0 << 0 << -62.5;
    QTest::newRow("above the range") << -62.5 << 62.5 << 0.0 << 100.0 << 1000 << 62.5;
    QTest::newRow("just above the minimum") << -62.5 << 62.5 << 0.0 << -62.49 << 0 << -62.5;
    // Equal limits leave no width to divide by, so the position is 0 and reads as the limit.
    QTest::newRow("equal limits") << 5.0 << 5.0 << 0.0 << 7.0 << 0 << 5.0;
    // The minimum may be the larger limit: position 0 is then 125 and position 1000 is 0, so a
    // value of -3 stops at 1000.
    QTest::newRow("reversed limits") << 125.0 << 0.0 << 0.0 << 62.5 << 500 << 62.5;
    QTest::newRow("reversed, past maximum") << 125.0 << 0.0 << 0.0 << -3.0 << 1000 << 0.0;
    QTest::newRow("not a number") << 0.0 << 10.0 << 0.0 << std::numeric_limits<double>::quiet_NaN() << 0
                                  << 0.0;
    // A yaw rate of 0.5 per bit from -64: zero is a position of its own.
    QTest::newRow("a step of the resolution") << -64.0 << 63.5 << 0.5 << 0.0 << 128 << 0.0;
    QTest::newRow("between two steps, nearer the upper") << -64.0 << 63.5 << 0.5 << 0.3 << 129 << 0.5;
    QTest::newRow("between two steps, nearer the lower") << -64.0 << 63.5 << 0.5 << 0.2 << 128 << 0.0;
    QTest::newRow("the last step") << -64.0 << 63.5 << 0.5 << 63.5 << 255 << 63.5;
    // The steps are 0, 3, 6 and 9, and a shorter last one ends on 10. 9.7 is nearer to 10 than to
    // 9, so it takes position 4, although 9.7 / 3 rounds to 3.
    QTest::newRow("a range no whole number of steps ends on its maximum")
        << 0.0 << 10.0 << 3.0 << 9.7 << 4 << 10.0;
    QTest::newRow("reversed, in steps") << 10.0 << 0.0 << 0.5 << 2.0 << 16 << 2.0;
    // 2^32 steps of 1: a position holds 42950 of them.
    QTest::newRow("more steps than positions: whole steps per position")
        << 0.0 << 4294967295.0 << 1.0 << 1000000.0 << 23 << 987850.0;
    // A step of 5 does not fit into a range of 1, so the 1000 positions apply again.
    QTest::newRow("a resolution coarser than the range") << 0.0 << 1.0 << 5.0 << 0.5 << 500 << 0.5;
}

void DoubleSliderTest::mapping()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, resolution);
    QFETCH(double, value);
    QFETCH(int, position);
    QFETCH(double, readBack);

    DoubleSlider slider;
    slider.setDoubleRange(minimum, maximum);
    slider.setDoubleResolution(resolution);
    QCOMPARE(slider.doubleMinimum(), minimum);
    QCOMPARE(slider.doubleMaximum(), maximum);
    // Moves the slider off 0 first, so that an expected position of 0 has to come from the next
    // call.
    slider.setValue(333);
    slider.setValue(value);
    QCOMPARE(slider.value(), position);
    QCOMPARE(slider.doubleValue(), readBack);
}

void DoubleSliderTest::silentMoves()
{
    DoubleSlider slider;
    slider.setDoubleRange(0.0, 125.0);
    QSignalSpy positions(&slider, &QAbstractSlider::valueChanged);
    QSignalSpy values(&slider, &DoubleSlider::doubleValueChanged);
    // Without a second argument the move must be as silent as the next one, which asks for it.
    slider.setValue(25.0);
    slider.setValue(87.5, true);
    QCOMPARE(slider.value(), 700);
    QCOMPARE(positions.count(), 0);
    QCOMPARE(values.count(), 0);
}

void DoubleSliderTest::loudMoves_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<int>("expectedSignals");
    // A changed position reports its value by itself, and the loud call reports it once more. If
    // the position stays at 200, one signal is left.
    QTest::newRow("moves") << 87.5 << 2;
    QTest::newRow("stays") << 25.0 << 1;
}

void DoubleSliderTest::loudMoves()
{
    QFETCH(double, target);
    QFETCH(int, expectedSignals);

    DoubleSlider slider;
    slider.setDoubleRange(0.0, 125.0);
    slider.setValue(25.0);
    QCOMPARE(slider.value(), 200);
    QSignalSpy values(&slider, &DoubleSlider::doubleValueChanged);
    slider.setValue(target, false);
    QCOMPARE(values.count(), expectedSignals);
    for (const QList<QVariant> &arguments : qAsConst(values))
        QCOMPARE(arguments.at(0).toDouble(), target);
}

void DoubleSliderTest::positionChangeReportsValue()
{
    DoubleSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setDoubleRange(0.0, 125.0);
    QSignalSpy values(&slider, &DoubleSlider::doubleValueChanged);
    // The qualified call reaches the base class, so 250 is a position and not a value: 250 * 0.125
    // = 31.25.
    slider.QAbstractSlider::setValue(250);
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.at(0).at(0).toDouble(), 31.25);

    // The keyboard moves it one position.
    QTest::keyClick(&slider, Qt::Key_Right);
    QCOMPARE(values.count(), 2);
    QCOMPARE(values.at(1).at(0).toDouble(), 31.375);
}

void DoubleSliderTest::limitsDoNotMove()
{
    DoubleSlider slider;
    slider.setValue(400.0);
    QSignalSpy values(&slider, &DoubleSlider::doubleValueChanged);
    // Position 400 stays while its meaning changes: -10 + 400 * 0.02 = -2, and with a maximum of
    // 90 it is -10 + 400 * 0.1 = 30.
    slider.setDoubleMinimum(-10.0);
    slider.setDoubleMaximum(10.0);
    QCOMPARE(values.count(), 0);
    QCOMPARE(slider.value(), 400);
    QCOMPARE(slider.doubleValue(), -2.0);
    slider.setDoubleMaximum(90.0);
    QCOMPARE(slider.doubleValue(), 30.0);
}

void DoubleSliderTest::signalsUnblockedAfterwards()
{
    DoubleSlider slider;
    slider.blockSignals(true);
    // A silent move ends with signals unblocked, even if the caller had blocked them before.
    slider.setValue(10.0, true);
    QVERIFY(!slider.signalsBlocked());
}

CORVANE_TEST_CLASS(DoubleSliderTest);

#include "tst_doubleslider.moc"
