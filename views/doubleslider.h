#pragma once

#include <QSlider>

// A slider over a floating-point range. The slider itself always runs over
// the positions 0 to 1000; position p stands for p * step + minimum.
class DoubleSlider : public QSlider
{
    Q_OBJECT

public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    // None of these moves the slider: the position stays and the value it
    // stands for changes. Callers set the value afterwards.
    void setDoubleMinimum(double x);
    void setDoubleMaximum(double x);
    void setDoubleRange(double minimum, double maximum);

    double doubleValue() const;
    double doubleMinimum() const { return m_minimum; }
    double doubleMaximum() const { return m_maximum; }
    void updateStep();

signals:
    void doubleValueChanged(double Value);

public slots:
    // Reports a new position as a value; runs after every position change.
    void setValue(int value);
    void setValue(double value, bool blockSignal);
    // Moves the slider silently.
    void setValue(double value);

private:
    static constexpr int Positions = 1000;

    double m_step = 1.0;
    double m_maximum = 0.0;
    double m_minimum = 0.0;
};
