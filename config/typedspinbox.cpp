/*
 * Makes a spin box follow the shared TypedNumber rules for whole numbers, explaining refused input
 * with a hint at the field. Typing is judged by a validator built afresh on each call, so later
 * changes to range or locale take effect at once.
 */
#include "typedspinbox.h"

#include <settings/typednumber.h>

#include <QLineEdit>

#include <cmath>

namespace {

// The rule's validator for the spin box's range and language.
void checkAs(const QSpinBox *box, TypedNumberValidator &validator)
{
    validator.setRange(box->minimum(), box->maximum(), 0);
    validator.setNotation(QDoubleValidator::StandardNotation);
    validator.setLocale(box->locale());
}

} // namespace

TypedSpinBox::TypedSpinBox(QWidget *parent) : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::inputRejected, this,
            [this] { TypedNumber::showHint(lineEdit(), hint()); });
}

QString TypedSpinBox::hint() const
{
    TypedNumberValidator validator;
    checkAs(this, validator);
    return validator.hint();
}

void TypedSpinBox::showRefusal()
{
    TypedNumber::showHint(lineEdit(), tr("\"%1\" is no whole number.").arg(text().trimmed()) + QLatin1Char('\n')
                                          + hint());
}

QValidator::State TypedSpinBox::validate(QString &input, int &position) const
{
    TypedNumberValidator validator;
    checkAs(this, validator);
    return validator.validate(input, position);
}

int TypedSpinBox::valueFromText(const QString &text) const
{
    // Text that is no number, or has a fraction such as 12.5, keeps the current value. Clamping
    // happens before the conversion to int, which could not hold every double: with a range of 0
    // to 64, 100 becomes 64.
    const std::optional<double> number = TypedNumber::read(text, locale());
    if (!number || std::floor(*number) != *number)
        return value();
    return int(qBound(double(minimum()), *number, double(maximum())));
}

QString TypedSpinBox::textFromValue(int value) const
{
    return QString::number(value);
}
