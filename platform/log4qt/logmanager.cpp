/*
 * Keeps the registry of loggers and connects Qt's own messages to them. Loggers are created on
 * demand under one mutex, together with their ancestors. Once Qt messages are handled, a message
 * handler maps category and type to a logger and level, and a category filter switches off message
 * types that the logger would discard. That filter has to run again after level changes, which
 * updateQtCategories() brings about.
 */
#include "log4qt/logmanager.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <atomic>

namespace Log4Qt {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, Logger *> loggers;
    Logger *root = nullptr;
};

Registry &registry()
{
    // Loggers are handed out as plain pointers and used until the process
    // ends, so the registry is never destroyed.
    static Registry *instance = new Registry;
    return *instance;
}

std::atomic<bool> g_handleQtMessages{false};
QtMessageHandler g_previousHandler = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;
bool g_filterInstalled = false;
// One flag for each thread, so a message being logged on one thread does not suppress messages
// from others.
thread_local bool t_inHandler = false;

QString loggerNameForCategory(const char *category)
{
    if (!category || qstrcmp(category, "default") == 0)
        return QStringLiteral("Qt");
    return QString::fromLatin1(category);
}

Level levelForMessageType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return Level::DEBUG_INT;
    case QtInfoMsg: return Level::INFO_INT;
    case QtWarningMsg: return Level::WARN_INT;
    case QtCriticalMsg: return Level::ERROR_INT;
    case QtFatalMsg: return Level::FATAL_INT;
    }
    return Level::INFO_INT;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_inHandler)
        return; // an appender that reports through Qt must not recurse
    t_inHandler = true;
    Logger *logger = LogManager::logger(loggerNameForCategory(context.category));
    const Level level = levelForMessageType(type);
    if (logger->isEnabledFor(level))
        logger->log(level, message);
    t_inHandler = false;
}

void categoryFilter(QLoggingCategory *category)
{
    // The filter that was installed before decides first; the code below can only narrow its
    // result.
    if (g_previousFilter)
        g_previousFilter(category);
    if (!g_handleQtMessages.load())
        return;
    Logger *logger = LogManager::logger(loggerNameForCategory(category->categoryName()));
    // QtFatalMsg is left out because a category cannot switch it off.
    const QtMsgType types[] = {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg};
    for (QtMsgType type : types) {
        // A type that is already off stays off, even if the logger would accept it.
        if (category->isEnabled(type))
            category->setEnabled(type, logger->isEnabledFor(levelForMessageType(type)));
    }
}

} // namespace

Logger *LogManager::rootLogger()
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    if (!r.root)
        r.root = new Logger(QStringLiteral("root"), nullptr);
    return r.root;
}

Logger *LogManager::logger(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("root"))
        return rootLogger();
    // Fetched before locking: rootLogger() takes the same non-recursive mutex and would deadlock
    // if called below.
    Logger *root = rootLogger();
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    if (Logger *existing = r.loggers.value(name))
        return existing;
    // Create the chain of ancestors: "a.b.c" has parents "a.b" and "a".
    Logger *parent = root;
    // For "a.b.c" the path grows as "a", "a.b", "a.b.c". Each step reuses or creates that logger
    // and makes it the parent of the next, so the last parent is the logger asked for.
    const QStringList parts = name.split(QLatin1Char('.'));
    QString path;
    for (const QString &part : parts) {
        path = path.isEmpty() ? part : path + QLatin1Char('.') + part;
        Logger *&slot = r.loggers[path];
        if (!slot)
            slot = new Logger(path, parent);
        parent = slot;
    }
    return parent;
}

Logger *LogManager::qtLogger()
{
    return logger(QStringLiteral("Qt"));
}

void LogManager::setHandleQtMessages(bool handle)
{
    // Repeating the current setting does nothing. Without this test a second switch-on would save
    // our own handler as the previous one, and switching off could no longer restore the original.
    if (g_handleQtMessages.exchange(handle) == handle)
        return;
    if (handle) {
        g_previousHandler = qInstallMessageHandler(qtMessageHandler);
    } else {
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
    }
    updateQtCategories();
}

bool LogManager::handleQtMessages()
{
    return g_handleQtMessages.load();
}

// Loggers stay registered, so pointers held by callers remain valid. Whether Qt messages are
// handled is not changed.
void LogManager::resetConfiguration()
{
    Logger *root = rootLogger();
    QVector<Logger *> all;
    {
        // The lock covers only the copying of the list. It must be free before
        // updateQtCategories(), because the filter looks up loggers and needs the same mutex.
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        all = r.loggers.values().toVector();
    }
    for (Logger *logger : all) {
        // Stored directly instead of through setLevel(), so the Qt categories are evaluated once
        // at the end and not for each logger.
        logger->m_level.store(Level::NULL_INT);
        logger->m_additive.store(true);
        logger->removeAllAppenders();
    }
    root->removeAllAppenders();
    root->m_level.store(Level::DEBUG_INT);
    updateQtCategories();
}

void LogManager::updateQtCategories()
{
    // Installing the filter makes Qt run it over every category again.
    if (!g_filterInstalled) {
        // Only the first installation saves the returned filter. Later ones return categoryFilter
        // itself, and saving that would make it call itself without end.
        g_previousFilter = QLoggingCategory::installFilter(categoryFilter);
        g_filterInstalled = true;
    } else {
        QLoggingCategory::installFilter(categoryFilter);
    }
}

} // namespace Log4Qt
