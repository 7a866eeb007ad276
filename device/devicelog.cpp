/*
 * Defines the logging category that the header declares for other sources.
 */
#include "devicelog.h"

Q_LOGGING_CATEGORY(lcDevice, "corvane.device")
