#pragma once

#include <QLoggingCategory>

// Debug lines of the frame codec and the device link. They are frequent, so
// they go through a category whose enabled check runs before any formatting.
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
