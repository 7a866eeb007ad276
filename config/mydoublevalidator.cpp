#include "mydoublevalidator.h"

QValidator::State MyDoubleValidator::validate(QString &input, int &position) const
{
    const State state = QDoubleValidator::validate(input, position);
    if (state == Intermediate && locale().toDouble(input) > top())
        return Invalid;
    return state;
}
