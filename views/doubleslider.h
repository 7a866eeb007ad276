#pragma once

#include <QSlider>

// A slider over a floating-point range. Position p stands for p * step +
// minimum; the last position stands for the maximum. Without a resolution
// the range is spread over the positions 0 to 1000; with one, every
// position is a whole number of its steps, so that a value the slider
// reports is one the range's owner can hold, and the keyboard moves it by
// those steps.
class DoubleSlider : public QSlider
{
    Q_OBJECT

public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    // None of these moves the slider: the position stays (within the new
    // number of positions) and the value it stands for changes. Callers set
    // the value afterwards.
    void setDoubleMinimum(double x);
    void setDoubleMaximum(double x);
    void setDoubleRange(double minimum, double maximum);
    // The smallest change of the value (a signal's resolution); 0: none.
    void setDoubleResolution(double resolution);

    double doubleValue() const;
    double doubleMinimum() const { return m_minimum; }
    double doubleMaximum() const { return m_maximum; }
    double doubleResolution() const { return m_resolution; }
    void updateStep();

signals:
    void doubleValueChanged(double Value);

public slots:
    // Reports a new position as a value; runs after every position change.
    void setValue(int value);
    // Moves the slider to the position nearest the value.
    void setValue(double value, bool blockSignal);
    // Moves the slider silently.
    void setValue(double value);

private:
    static constexpr int DefaultPositions = 1000;
    // Beyond this many steps of the resolution, a position is several of
    // them.
    static constexpr int MaxPositions = 100000;

    double valueAt(int position) const;

    double m_step = 1.0;
    double m_maximum = 0.0;
    double m_minimum = 0.0;
    double m_resolution = 0.0;
};
