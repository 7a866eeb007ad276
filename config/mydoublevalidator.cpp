#include "mydoublevalidator.h"

QValidator::State MyDoubleValidator::validate(QString &input, int &position) const
{
    State state = TypedNumberValidator::validate(input, position);
    // A minus sign is refused outright when the range starts at 0 or above;
    // a value below the minimum is still one the user may be typing.
    const QChar minus = locale().negativeSign();
    const bool negative = input.startsWith(QLatin1Char('-')) || input.startsWith(minus);
    if (state == Invalid && bottom() >= 0 && negative) {
        QString magnitude = input.mid(1);
        int magnitudePosition = qMax(0, position - 1);
        if (magnitude.isEmpty() || TypedNumberValidator::validate(magnitude, magnitudePosition) != Invalid)
            state = Intermediate;
    }
    if (state == Intermediate) {
        const std::optional<double> value = TypedNumber::read(input, locale());
        if (value && *value > top())
            return Invalid;
    }
    return state;
}
