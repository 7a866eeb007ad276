#include "mydoublevalidator.h"

QValidator::State MyDoubleValidator::validate(QString &input, int &position) const
{
    State state = QDoubleValidator::validate(input, position);
    // Qt refuses a minus sign outright when the range starts at 0 or above;
    // a value below the minimum is still one the user may be typing.
    const QString minus = locale().negativeSign();
    if (state == Invalid && bottom() >= 0 && input.startsWith(minus)) {
        QString magnitude = input.mid(minus.size());
        int magnitudePosition = qMax(0, position - minus.size());
        if (magnitude.isEmpty() || QDoubleValidator::validate(magnitude, magnitudePosition) != Invalid)
            state = Intermediate;
    }
    if (state == Intermediate && locale().toDouble(input) > top())
        return Invalid;
    return state;
}
