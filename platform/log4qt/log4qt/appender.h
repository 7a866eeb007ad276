/*
 * Declares the output side of the logging: a base class that filters, locks and formats, and
 * subclasses that supply write() for a console stream, a file, or a file that rolls over by size.
 * Set the properties first, then call activateOptions(), which opens the file of the file-based
 * kinds, and only then pass events to doAppend().
 */
#pragma once

#include "layout.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <memory>

namespace Log4Qt {

// Appenders are called from any thread; each serialises its own output.
class Appender
{
public:
    virtual ~Appender() = default;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    void setLayout(std::shared_ptr<Layout> layout) { m_layout = std::move(layout); }
    Level threshold() const { return m_threshold; }
    void setThreshold(Level level) { m_threshold = level; }
    // Called once the appender's properties are all set.
    virtual void activateOptions() {}

    void doAppend(const LoggingEvent &event);

protected:
    virtual void write(const QString &text) = 0;

private:
    QString m_name;
    // May be null; doAppend() then writes the bare message and a newline.
    std::shared_ptr<Layout> m_layout;
    Level m_threshold = Level::NULL_INT;
    // Held by doAppend() through formatting and writing. The setters do not take it, so properties
    // belong before the appender is shared between threads.
    QMutex m_mutex;
};

class ConsoleAppender : public Appender
{
public:
    enum Target { STDOUT_TARGET, STDERR_TARGET };
    void setTarget(Target target) { m_target = target; }

protected:
    void write(const QString &text) override;

private:
    Target m_target = STDOUT_TARGET;
};

class FileAppender : public Appender
{
public:
    void setFile(const QString &fileName) { m_fileName = fileName; }
    QString file() const { return m_fileName; }
    void setAppendFile(bool append) { m_append = append; }
    void activateOptions() override;

protected:
    void write(const QString &text) override;
    // Closes a file that is still open before opening m_fileName; false for an empty name or a
    // failed open.
    bool openFile(bool append);
    QFile m_file;
    QString m_fileName;
    // Read by activateOptions() only; a roll-over truncates whatever this says.
    bool m_append = true;
};

// Rolls "name" over to "name.1" .. "name.N" when it reaches the size limit.
class RollingFileAppender : public FileAppender
{
public:
    void setMaximumFileSize(qint64 bytes) { m_maxFileSize = bytes; }
    void setMaxBackupIndex(int count) { m_maxBackupIndex = count; }

protected:
    void write(const QString &text) override;

private:
    void rollOver();
    qint64 m_maxFileSize = 10 * 1024 * 1024;
    // Highest number of a backup file; 0 keeps no backups.
    int m_maxBackupIndex = 1;
};

} // namespace Log4Qt
