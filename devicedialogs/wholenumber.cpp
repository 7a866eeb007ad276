/*
 * Narrows a parsed double to quint32 after range and fraction checks; NaN fails the last
 * comparison.
 */
#include "wholenumber.h"

#include <settings/typednumber.h>

#include <cmath>

std::optional<quint32> wholeNumberFromText(const QString &text, quint32 max)
{
    const std::optional<double> value = TypedNumber::read(text);
    if (!value || *value < 0 || *value > double(max) || std::trunc(*value) != *value)
        return std::nullopt;
    return quint32(*value);
}
