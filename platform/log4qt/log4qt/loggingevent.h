/*
 * Carries the data of one log call from the logger through appenders to layouts.
 */
#pragma once

#include "level.h"

#include <QDateTime>
#include <QString>

namespace Log4Qt {

struct LoggingEvent
{
    Level level;
    QString loggerName;
    QString message;
    QDateTime timeStamp;
    QString threadName;
    qint64 msecsSinceStart = 0;
};

} // namespace Log4Qt
