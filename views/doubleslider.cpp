#include "doubleslider.h"

#include <cmath>

DoubleSlider::DoubleSlider(QWidget *parent)
    : QSlider(parent)
{
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<int>(&DoubleSlider::setValue),
            Qt::DirectConnection);
    setRange(0, Positions);
    setSingleStep(1);
}

void DoubleSlider::setDoubleMinimum(double x)
{
    m_minimum = x;
    updateStep();
}

void DoubleSlider::setDoubleMaximum(double x)
{
    m_maximum = x;
    updateStep();
}

void DoubleSlider::setDoubleRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    updateStep();
}

double DoubleSlider::doubleValue() const
{
    return value() * m_step + m_minimum;
}

void DoubleSlider::updateStep()
{
    m_step = (m_maximum - m_minimum) / Positions;
}

void DoubleSlider::setValue(int value)
{
    emit doubleValueChanged(value * m_step + m_minimum);
}

void DoubleSlider::setValue(double value, bool blockSignal)
{
    blockSignals(blockSignal);

    int position = 0;
    if (m_step != 0.0) {
        const double quotient = (value - m_minimum) / m_step;
        // NaN (from a NaN value or infinite limits) lands on position 0 like
        // every other value below the range.
        if (quotient >= Positions)
            position = Positions;
        else if (quotient > 0.0)
            position = int(std::trunc(quotient));
    }
    QAbstractSlider::setValue(position);

    if (!blockSignal)
        emit valueChanged(this->value());
    blockSignals(false);
}

void DoubleSlider::setValue(double value)
{
    setValue(value, true);
}
