#pragma once

#include "logger.h"

namespace Log4Qt {

class LogManager
{
public:
    static Logger *rootLogger();
    // The logger of that name, created with its ancestors on first use.
    static Logger *logger(const QString &name);
    // The logger that receives Qt messages of the "default" category.
    static Logger *qtLogger();

    // Routes qDebug/qInfo/qWarning/... into the loggers: the "default"
    // category goes to the "Qt" logger, any other category to the logger of
    // the category's name. Categories are switched off at the source for
    // levels their logger does not log, so disabled qCDebug lines cost only
    // the enabled test.
    static void setHandleQtMessages(bool handle);
    static bool handleQtMessages();

    // Levels back to unset (root: DEBUG), appenders removed.
    static void resetConfiguration();

    // Re-evaluates which Qt categories are enabled after a level changed.
    static void updateQtCategories();
};

} // namespace Log4Qt
