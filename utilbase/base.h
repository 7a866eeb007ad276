#pragma once

#include "utilbase_global.h"

#include <QString>

namespace Utils {

// Process-wide flags, used in place: no accessors and no lock. A read that
// races a flip of decimalMode may see either value, which is harmless.
class UTILBASE_EXPORT Base
{
public:
    // LIN version reported by the device: major in the high nibble.
    static quint8 linVersion;
    // Show signal values as decimal numbers instead of "0x" hex.
    static bool decimalMode;
    // Version text of the connected device.
    static QString deviceVersion;
    static bool isOrvidDevice;
};

} // namespace Utils
