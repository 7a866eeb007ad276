/*
 * Reads log4j-style properties and applies them to the loggers. Text is first parsed into a sorted
 * key-value map; a Configurator then goes through the logger keys and builds appenders when a
 * logger names them, sharing each among all loggers of that run. Problems are collected during the
 * run and replace the stored list at the end. Settings that the text does not mention are left as
 * they were.
 */
#include "log4qt/propertyconfigurator.h"

#include "log4qt/logmanager.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QTextStream>

namespace Log4Qt {

namespace {

// Guards g_lastErrors, which is replaced as a whole by each configuration.
QMutex g_errorsMutex;
QStringList g_lastErrors;

using Properties = QMap<QString, QString>;

// Splits at the first "=" or ":" of a line and trims both sides. A key given twice keeps its last
// value. Comment lines and lines without a key are passed over without an error.
Properties parseProperties(const QString &text)
{
    Properties properties;
    QString pending;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // Joined before the comment test, so a line starting with "#" after a continuation is part
        // of the value.
        if (!pending.isEmpty()) {
            line = pending + line;
            pending.clear();
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')))
            continue;
        // A backslash at the end continues the value on the next line, whose leading blanks are
        // already trimmed.
        if (line.endsWith(QLatin1Char('\\'))) {
            pending = line.left(line.size() - 1);
            continue;
        }
        int separator = line.indexOf(QLatin1Char('='));
        const int colon = line.indexOf(QLatin1Char(':'));
        // Whichever comes first separates: "File=C:/a.log" splits at "=", and "a:b=c" gives key
        // "a" with value "b=c".
        if (separator < 0 || (colon >= 0 && colon < separator))
            separator = colon;
        // Negative means there is no separator, zero means the key is empty.
        if (separator <= 0)
            continue;
        properties.insert(line.left(separator).trimmed(), line.mid(separator + 1).trimmed());
    }
    return properties;
}

// "10MB" gives 10 * 1048576 = 10485760; without a suffix the number counts bytes. Returns 0 for
// unreadable and for non-positive numbers. ok reports only whether the number could be read, so
// "0" leaves it true and callers test the result as well. ok must not be null.
qint64 parseFileSize(const QString &text, bool *ok)
{
    QString value = text.trimmed().toUpper();
    qint64 factor = 1;
    if (value.endsWith(QLatin1String("KB"))) {
        factor = 1024;
        value.chop(2);
    } else if (value.endsWith(QLatin1String("MB"))) {
        factor = 1024 * 1024;
        value.chop(2);
    } else if (value.endsWith(QLatin1String("GB"))) {
        factor = 1024 * 1024 * 1024;
        value.chop(2);
    }
    const qint64 number = value.trimmed().toLongLong(ok);
    return (*ok && number > 0) ? number * factor : 0;
}

// Anything other than "true" in any case counts as false, including "yes" and "1".
bool isTrue(const QString &text)
{
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// One configuration run. It keeps the appenders already built by name and the errors found; run()
// is called once, then errors() is read.
class Configurator
{
public:
    explicit Configurator(const Properties &properties) : m_properties(properties) {}

    void run()
    {
        // rootCategory is the alternative spelling and counts only when rootLogger is absent.
        const QString rootKey = m_properties.contains(QStringLiteral("log4j.rootLogger"))
                                    ? QStringLiteral("log4j.rootLogger")
                                    : QStringLiteral("log4j.rootCategory");
        if (m_properties.contains(rootKey))
            configureLogger(LogManager::rootLogger(), m_properties.value(rootKey));

        for (auto it = m_properties.cbegin(); it != m_properties.cend(); ++it) {
            // Both prefixes mean the same. What follows the prefix is the logger's name, and
            // looking it up creates the logger if needed.
            for (const QString &prefix : {QStringLiteral("log4j.logger."), QStringLiteral("log4j.category.")}) {
                if (it.key().startsWith(prefix))
                    configureLogger(LogManager::logger(it.key().mid(prefix.size())), it.value());
            }
            // 17 is the length of "log4j.additivity.".
            if (it.key().startsWith(QLatin1String("log4j.additivity.")))
                LogManager::logger(it.key().mid(17))->setAdditivity(isTrue(it.value()));
        }
        // Without this key the present handling of Qt messages is kept.
        const QString handleQt = m_properties.value(QStringLiteral("log4j.handleQtMessages"));
        if (!handleQt.isEmpty())
            LogManager::setHandleQtMessages(isTrue(handleQt));
    }

    QStringList errors() const { return m_errors; }

private:
    // The value is a level followed by appender names, as in "INFO, console, file". An empty
    // level, as in ", console", leaves the level alone; an unknown one is recorded and the
    // appenders are still applied.
    void configureLogger(Logger *logger, const QString &value)
    {
        QStringList parts = value.split(QLatin1Char(','));
        const QString levelText = parts.takeFirst().trimmed();
        if (!levelText.isEmpty()) {
            bool ok = false;
            const Level level = Level::fromString(levelText, &ok);
            if (ok)
                logger->setLevel(level);
            else
                m_errors << QStringLiteral("unknown level \"%1\" for logger %2").arg(levelText, logger->name());
        }
        // A level alone keeps the appenders the logger already has.
        if (parts.isEmpty())
            return;
        // Named appenders replace the earlier ones instead of adding to them, so configuring again
        // does not double the output.
        logger->removeAllAppenders();
        for (const QString &name : parts) {
            if (std::shared_ptr<Appender> found = appender(name.trimmed()))
                logger->addAppender(found);
        }
    }

    // Builds the appender on its first mention and returns the same object afterwards. Two loggers
    // that name "file" thus share one open file and one mutex. Null when the name is empty, as
    // after a trailing comma, or the class is unknown.
    std::shared_ptr<Appender> appender(const QString &name)
    {
        if (name.isEmpty())
            return nullptr;
        if (m_appenders.contains(name))
            return m_appenders.value(name);
        const QString prefix = QStringLiteral("log4j.appender.") + name;
        const QString className = m_properties.value(prefix);
        std::shared_ptr<Appender> result;
        // Only the end of the class name is compared, so its package prefix does not matter.
        if (className.endsWith(QLatin1String("ConsoleAppender"))) {
            auto console = std::make_shared<ConsoleAppender>();
            const QString target = m_properties.value(prefix + QStringLiteral(".Target"));
            if (target.contains(QLatin1String("err"), Qt::CaseInsensitive))
                console->setTarget(ConsoleAppender::STDERR_TARGET);
            result = console;
        } else if (className.endsWith(QLatin1String("RollingFileAppender"))
                   && !className.endsWith(QLatin1String("DailyRollingFileAppender"))) {
            // "DailyRollingFileAppender" also ends in this name; it is excluded above and handled
            // as a plain FileAppender below.
            auto rolling = std::make_shared<RollingFileAppender>();
            configureFile(rolling.get(), prefix);
            bool ok = true;
            const QString size = m_properties.value(prefix + QStringLiteral(".MaxFileSize"));
            if (!size.isEmpty()) {
                const qint64 bytes = parseFileSize(size, &ok);
                if (ok && bytes > 0)
                    rolling->setMaximumFileSize(bytes);
                else
                    m_errors << QStringLiteral("invalid MaxFileSize \"%1\" of appender %2").arg(size, name);
            }
            const QString backups = m_properties.value(prefix + QStringLiteral(".MaxBackupIndex"));
            // The bound limits how many files a roll-over has to rename. Text that is not a number
            // reads as 0, which means no backups.
            if (!backups.isEmpty())
                rolling->setMaxBackupIndex(qBound(0, backups.toInt(), 1000));
            result = rolling;
        } else if (className.endsWith(QLatin1String("FileAppender"))) {
            auto file = std::make_shared<FileAppender>();
            configureFile(file.get(), prefix);
            result = file;
        } else {
            // The failure is not remembered in m_appenders, so each logger that names this
            // appender records it again.
            m_errors << QStringLiteral("appender %1 has unknown class \"%2\"").arg(name, className);
            return nullptr;
        }
        result->setName(name);
        const QString threshold = m_properties.value(prefix + QStringLiteral(".Threshold"));
        if (!threshold.isEmpty())
            result->setThreshold(Level::fromString(threshold));
        result->setLayout(layout(prefix));
        // Comes after all setters, because for file appenders this opens the file with the name
        // and append mode set above.
        result->activateOptions();
        m_appenders.insert(name, result);
        return result;
    }

    void configureFile(FileAppender *appender, const QString &prefix)
    {
        appender->setFile(m_properties.value(prefix + QStringLiteral(".File")));
        // If both keys are present, ".AppendFile" is read last and wins; with neither the appender
        // keeps its default of appending.
        for (const QString &key : {QStringLiteral(".Append"), QStringLiteral(".AppendFile")}) {
            if (m_properties.contains(prefix + key))
                appender->setAppendFile(isTrue(m_properties.value(prefix + key)));
        }
    }

    // Always returns a layout: an absent or unknown class gets a short "level - message" pattern,
    // so doAppend() does not fall back to the bare message for configured appenders.
    std::shared_ptr<Layout> layout(const QString &prefix)
    {
        const QString layoutClass = m_properties.value(prefix + QStringLiteral(".layout"));
        if (layoutClass.endsWith(QLatin1String("PatternLayout"))) {
            const QString pattern = m_properties.value(prefix + QStringLiteral(".layout.ConversionPattern"),
                                                       QStringLiteral("%m%n"));
            return std::make_shared<PatternLayout>(pattern);
        }
        if (layoutClass.endsWith(QLatin1String("TTCCLayout")))
            return std::make_shared<PatternLayout>(QStringLiteral("%r [%t] %p %c - %m%n"));
        return std::make_shared<PatternLayout>(QStringLiteral("%p - %m%n"));
    }

    // A reference, so the properties must outlive the Configurator.
    const Properties &m_properties;
    QHash<QString, std::shared_ptr<Appender>> m_appenders;
    QStringList m_errors;
};

void storeErrors(const QStringList &errors)
{
    QMutexLocker locker(&g_errorsMutex);
    g_lastErrors = errors;
}

} // namespace

// When the file cannot be opened or is too large, the loggers stay untouched and lastErrors()
// holds the one reason.
bool PropertyConfigurator::configure(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        storeErrors({QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString())});
        return false;
    }
    // A property file is small; anything huge is not one.
    if (file.size() > 1024 * 1024) {
        storeErrors({QStringLiteral("%1 is too large for a logging configuration").arg(fileName)});
        return false;
    }
    return configureFromText(QString::fromUtf8(file.readAll()));
}

bool PropertyConfigurator::configureFromText(const QString &text)
{
    const Properties properties = parseProperties(text);
    Configurator configurator(properties);
    configurator.run();
    // Stored even when empty, which clears the errors of an earlier run.
    storeErrors(configurator.errors());
    return true;
}

QStringList PropertyConfigurator::lastErrors()
{
    // The copy is made under the lock, so a configuration on another thread cannot change the list
    // while it is read.
    QMutexLocker locker(&g_errorsMutex);
    return g_lastErrors;
}

} // namespace Log4Qt
