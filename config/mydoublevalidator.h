#pragma once

#include <settings/typednumber.h>

// A value combo's validator: a value above the database maximum cannot be
// typed at all, while one below the minimum may still be on its way (a minus
// sign, a first digit) and stays Intermediate.
class MyDoubleValidator : public TypedNumberValidator
{
    Q_OBJECT

public:
    using TypedNumberValidator::TypedNumberValidator;

    State validate(QString &input, int &position) const override;
};
