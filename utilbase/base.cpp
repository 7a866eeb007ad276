/*
 * Defines the process-wide flags and their values at startup.
 */
#include "base.h"

namespace Utils {

quint8 Base::linVersion = 0x20;
bool Base::decimalMode = false;
QString Base::deviceVersion;
bool Base::isOrvidDevice = false;

} // namespace Utils
