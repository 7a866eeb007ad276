#pragma once

#include "utilbase_global.h"

#include <QString>

namespace Utils {

class UTILBASE_EXPORT Helper
{
public:
    // Reads the two 1-based numbers of a measurement window's saved name
    // ("Graphic_2@3": interface 2, window 3) and stores them 0-based.
    // Either pointer may be null. False, with nothing stored, when the text
    // after the last '_' does not hold exactly one '@'.
    static bool extractParmFromMdiIniName(const QString &name, int *first, int *second);
};

} // namespace Utils
