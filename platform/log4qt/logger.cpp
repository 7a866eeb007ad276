/*
 * Builds the event for a log call and delivers it up the logger hierarchy. log() fills one
 * LoggingEvent, then visits this logger and its ancestors, passing the event to their appenders
 * until a logger without additivity ends the walk. Time since the start is measured by one timer
 * shared by all loggers.
 */
#include "log4qt/logger.h"

#include "log4qt/logmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace Log4Qt {

namespace {

// The timer starts on the first call; the Logger constructor makes that call so that time counts
// from the first logger, not the first message.
QElapsedTimer &startTimer()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

QString currentThreadName()
{
    QThread *thread = QThread::currentThread();
    if (thread && !thread->objectName().isEmpty())
        return thread->objectName();
    // An object name set on the main thread has already won above; other unnamed threads show
    // their pointer in hexadecimal.
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        return QStringLiteral("main");
    return QStringLiteral("0x") + QString::number(quintptr(thread), 16);
}

} // namespace

Logger::Logger(const QString &name, Logger *parent) : m_name(name), m_parent(parent)
{
    startTimer();
}

void Logger::setLevel(Level level)
{
    m_level.store(level.toInt());
    LogManager::updateQtCategories();
}

Level Logger::effectiveLevel() const
{
    for (const Logger *logger = this; logger; logger = logger->m_parent) {
        const int value = logger->m_level.load(std::memory_order_relaxed);
        if (value != Level::NULL_INT)
            return Level(Level::Value(value));
    }
    // Reached only when the root logger has no level either.
    return Level(Level::DEBUG_INT);
}

void Logger::addAppender(std::shared_ptr<Appender> appender)
{
    QWriteLocker locker(&m_appenderLock);
    m_appenders.append(std::move(appender));
}

void Logger::removeAllAppenders()
{
    QWriteLocker locker(&m_appenderLock);
    m_appenders.clear();
}

QVector<std::shared_ptr<Appender>> Logger::appenders() const
{
    QReadLocker locker(&m_appenderLock);
    return m_appenders;
}

void Logger::log(Level level, const QString &message)
{
    LoggingEvent event;
    event.level = level;
    event.loggerName = m_name;
    event.message = message;
    event.timeStamp = QDateTime::currentDateTime();
    event.threadName = currentThreadName();
    event.msecsSinceStart = startTimer().elapsed();
    // The levels of ancestors are not consulted here: a DEBUG event accepted by "a.b" reaches the
    // root's appenders even if the root is at INFO. Only the appenders' own thresholds can still
    // drop it.
    for (Logger *logger = this; logger; logger = logger->m_parent) {
        for (const auto &appender : logger->appenders())
            appender->doAppend(event);
        // Tested after the logger's own appenders have run, so switching additivity off cuts off
        // the ancestors only.
        if (!logger->additivity())
            break;
    }
}

Logger *Logger::rootLogger()
{
    return LogManager::rootLogger();
}

Logger *Logger::logger(const QString &name)
{
    return LogManager::logger(name);
}

} // namespace Log4Qt
