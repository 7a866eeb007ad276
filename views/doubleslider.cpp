#include "doubleslider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

DoubleSlider::DoubleSlider(QWidget *parent)
    : QSlider(parent)
{
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<int>(&DoubleSlider::setValue),
            Qt::DirectConnection);
    setRange(0, DefaultPositions);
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

void DoubleSlider::setDoubleResolution(double resolution)
{
    m_resolution = std::isfinite(resolution) && resolution > 0.0 ? resolution : 0.0;
    updateStep();
}

double DoubleSlider::valueAt(int position) const
{
    // A range that is no whole number of steps ends on its maximum all the
    // same.
    if (position >= maximum() && m_step != 0.0 && m_resolution > 0.0)
        return m_maximum;
    return position * m_step + m_minimum;
}

double DoubleSlider::doubleValue() const
{
    return valueAt(value());
}

void DoubleSlider::updateStep()
{
    const double span = m_maximum - m_minimum;
    int positions = DefaultPositions;
    m_step = span / DefaultPositions;
    const double steps = m_resolution > 0.0 ? std::abs(span) / m_resolution : 0.0;
    if (std::isfinite(steps) && steps >= 0.5) {
        // A count a hair off a whole number is that number: the limits are
        // whole steps apart up to the rounding of their decimal forms.
        const auto whole = [](double count) {
            const double nearest = std::round(count);
            return std::abs(count - nearest) < 1e-6 * std::max(1.0, nearest) ? nearest : std::ceil(count);
        };
        const double perPosition = std::max(1.0, whole(steps / MaxPositions));
        positions = int(std::max(1.0, whole(steps / perPosition)));
        m_step = std::copysign(m_resolution * perPosition, span);
    }
    // Arrow keys move one position; PageUp and PageDown about a hundredth
    // of the range, as they do over 1000 positions.
    const QSignalBlocker silent(this);
    setRange(0, positions);
    setPageStep(std::max(1, int(std::lround(positions / 100.0))));
}

void DoubleSlider::setValue(int value)
{
    emit doubleValueChanged(valueAt(value));
}

void DoubleSlider::setValue(double value, bool blockSignal)
{
    blockSignals(blockSignal);

    int position = 0;
    if (m_step != 0.0) {
        const double quotient = (value - m_minimum) / m_step;
        // NaN (from a NaN value or infinite limits) lands on position 0 like
        // every other value below the range.
        if (quotient >= maximum())
            position = maximum();
        else if (quotient > 0.0)
            position = std::min(maximum(), int(std::lround(quotient)));
        // The last position may stand closer than a whole step.
        if (position < maximum() && std::abs(value - m_maximum) < std::abs(value - valueAt(position)))
            position = maximum();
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
