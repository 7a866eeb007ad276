/*
 * Turns a logging event into text and puts it on a console stream or in a file. doAppend() is the
 * way in: it checks the threshold, takes the appender's mutex, formats, and calls the virtual
 * write(), which therefore runs with the mutex held. File output needs activateOptions() first,
 * because write() drops text while the file is closed.
 */
#include "log4qt/appender.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace Log4Qt {

void Appender::doAppend(const LoggingEvent &event)
{
    // A threshold of WARN (150) drops INFO (128) and lets WARN itself through.
    if (m_threshold.toInt() != Level::NULL_INT && event.level < m_threshold)
        return;
    QMutexLocker locker(&m_mutex);
    write(m_layout ? m_layout->format(event) : event.message + QLatin1Char('\n'));
}

void ConsoleAppender::write(const QString &text)
{
    FILE *stream = m_target == STDERR_TARGET ? stderr : stdout;
    const QByteArray bytes = text.toLocal8Bit();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

void FileAppender::activateOptions()
{
    openFile(m_append);
}

bool FileAppender::openFile(bool append)
{
    if (m_file.isOpen())
        m_file.close();
    if (m_fileName.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    m_file.setFileName(m_fileName);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(mode)) {
        fprintf(stderr, "log4qt: cannot open log file %s: %s\n", qPrintable(m_fileName),
                qPrintable(m_file.errorString()));
        return false;
    }
    return true;
}

void FileAppender::write(const QString &text)
{
    if (!m_file.isOpen())
        return;
    m_file.write(text.toUtf8());
    m_file.flush();
}

void RollingFileAppender::write(const QString &text)
{
    FileAppender::write(text);
    // The size is tested after writing, so an event is never split over two files, but a file can
    // pass the limit by its last event.
    if (m_file.isOpen() && m_file.size() >= m_maxFileSize)
        rollOver();
}

// With a backup index of 3, name.3 is deleted, name.2 becomes name.3, name.1 becomes name.2 and
// name becomes name.1. Going from the highest number down matters because QFile::rename() does not
// overwrite an existing file. With index 0 no backup is made and the reopening truncates the file.
void RollingFileAppender::rollOver()
{
    m_file.close();
    if (m_maxBackupIndex > 0) {
        QFile::remove(m_fileName + QLatin1Char('.') + QString::number(m_maxBackupIndex));
        for (int i = m_maxBackupIndex - 1; i >= 1; --i) {
            const QString from = m_fileName + QLatin1Char('.') + QString::number(i);
            if (QFile::exists(from))
                QFile::rename(from, m_fileName + QLatin1Char('.') + QString::number(i + 1));
        }
        QFile::rename(m_fileName, m_fileName + QStringLiteral(".1"));
    }
    openFile(false);
}

} // namespace Log4Qt
