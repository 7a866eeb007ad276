/*
 * Offers the calls a program logs with. A call such as info() first compares its level with the
 * effective level, found by walking up the parents, and only then fills in its arguments and hands
 * the text to log(). Levels and additivity are atomics and can be read without a lock, while the
 * appender list has a read-write lock of its own. Loggers are obtained from rootLogger() or
 * logger(), as the constructor is private.
 */
#pragma once

#include "appender.h"
#include "level.h"

#include <QReadWriteLock>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

namespace Log4Qt {

// A named logger in the dot-separated hierarchy under the root logger.
// Loggers live as long as the process; all operations are thread-safe, and
// the formatting calls test the level before building any text.
class Logger
{
public:
    QString name() const { return m_name; }
    Logger *parentLogger() const { return m_parent; }

    Level level() const { return Level(Level::Value(m_level.load(std::memory_order_relaxed))); }
    // Also has the Qt categories evaluated again, since what they may emit depends on logger
    // levels.
    void setLevel(Level level);
    // The level of this logger, or of its nearest ancestor that has one set.
    Level effectiveLevel() const;
    // With an effective level of OFF (255) even FATAL (214) fails this test; with ALL (32) TRACE
    // (64) passes.
    bool isEnabledFor(Level level) const { return level.toInt() >= effectiveLevel().toInt(); }
    bool isDebugEnabled() const { return isEnabledFor(Level::DEBUG_INT); }

    bool additivity() const { return m_additive.load(std::memory_order_relaxed); }
    void setAdditivity(bool additive) { m_additive.store(additive); }

    void addAppender(std::shared_ptr<Appender> appender);
    void removeAllAppenders();
    // Returns a copy, so a caller can go through it without holding the lock while the list
    // changes.
    QVector<std::shared_ptr<Appender>> appenders() const;

    // Does not test the level: callers that want filtering use isEnabledFor() or the named calls
    // below.
    void log(Level level, const QString &message);
    void trace(const QString &message) { logIfEnabled(Level::TRACE_INT, message); }
    void debug(const QString &message) { logIfEnabled(Level::DEBUG_INT, message); }
    void info(const QString &message) { logIfEnabled(Level::INFO_INT, message); }
    void warn(const QString &message) { logIfEnabled(Level::WARN_INT, message); }
    void error(const QString &message) { logIfEnabled(Level::ERROR_INT, message); }
    void fatal(const QString &message) { logIfEnabled(Level::FATAL_INT, message); }

    // "%1"-style formats: the arguments are filled in only when the level
    // is enabled.
    template <typename... Args>
    void debug(const char *format, Args &&...args)
    {
        logFormatted(Level::DEBUG_INT, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(const char *format, Args &&...args)
    {
        logFormatted(Level::INFO_INT, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(const char *format, Args &&...args)
    {
        logFormatted(Level::WARN_INT, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(const char *format, Args &&...args)
    {
        logFormatted(Level::ERROR_INT, format, std::forward<Args>(args)...);
    }

    static Logger *rootLogger();
    static Logger *logger(const QString &name);

private:
    // LogManager creates the loggers, and on a reset writes their levels and additivity directly.
    friend class LogManager;
    Logger(const QString &name, Logger *parent);

    void logIfEnabled(Level level, const QString &message)
    {
        if (isEnabledFor(level))
            log(level, message);
    }
    template <typename... Args>
    void logFormatted(Level level, const char *format, Args &&...args)
    {
        if (!isEnabledFor(level))
            return;
        // Each arg() call fills the lowest-numbered marker left: "%1 of %2" with 3 and 10 becomes
        // "3 of %2", then "3 of 10".
        QString text = QString::fromUtf8(format);
        ((text = text.arg(std::forward<Args>(args))), ...);
        log(level, text);
    }

    const QString m_name;
    // Null for the root logger, which ends each walk up the hierarchy.
    Logger *const m_parent;
    std::atomic<int> m_level{Level::NULL_INT};
    std::atomic<bool> m_additive{true};
    // Mutable because appenders() is const and still has to lock.
    mutable QReadWriteLock m_appenderLock;
    QVector<std::shared_ptr<Appender>> m_appenders;
};

} // namespace Log4Qt
