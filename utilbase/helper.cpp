#include "helper.h"

#include <QStringList>

namespace Utils {

bool Helper::extractParmFromMdiIniName(const QString &name, int *first, int *second)
{
    const QString lastPart = name.split(QLatin1Char('_')).last();
    const QStringList pieces = lastPart.split(QLatin1Char('@'));
    if (pieces.size() != 2)
        return false;
    // A piece that is not a decimal number reads as 0, hence -1.
    if (first)
        *first = pieces.at(0).toInt() - 1;
    if (second)
        *second = pieces.at(1).toInt() - 1;
    return true;
}

} // namespace Utils
