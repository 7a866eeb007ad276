#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace Log4Qt {

// Configures the loggers from a log4j-style property file:
//   log4j.rootLogger=INFO, console, file
//   log4j.logger.corvane.device=DEBUG
//   log4j.additivity.corvane.device=false
//   log4j.appender.file=org.apache.log4j.RollingFileAppender
//   log4j.appender.file.File=corvane.log
//   log4j.appender.file.MaxFileSize=10MB
//   log4j.appender.file.MaxBackupIndex=5
//   log4j.appender.file.layout=org.apache.log4j.PatternLayout
//   log4j.appender.file.layout.ConversionPattern=%d %-5p %c - %m%n
// Unknown keys and classes are skipped; the problems found are kept in
// lastErrors().
class PropertyConfigurator
{
public:
    // False when the file cannot be read; problems in single lines only
    // skip those lines.
    static bool configure(const QString &fileName);
    static bool configureFromText(const QString &text);
    static QStringList lastErrors();
};

} // namespace Log4Qt
