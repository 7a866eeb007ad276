#include "logwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcLogWriter, "corvane.logging.writer")

LogWriter::LogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent)
    : QObject(parent),
      m_blfHandle(blInvalidHandle()),
      m_path(path),
      m_sizeLimit(sizeLimit),
      m_maxCount(maxCount)
{
    const QFileInfo info(path);
    m_baseName = info.path() + QLatin1Char('/') + info.completeBaseName();
    m_suffix = info.suffix();
    std::memset(&m_statistics, 0, sizeof m_statistics);
    m_statistics.statisticsSize = sizeof m_statistics;
}

LogWriter::~LogWriter()
{
    // Subclasses finish their files in their own destructors; this is what
    // is left when a writer of the base kind is destroyed.
    LogWriter::close();
}

void LogWriter::write(FrameData *record)
{
    Q_UNUSED(record)
}

void LogWriter::close()
{
    if (m_file) {
        if (m_file->isOpen())
            m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

QString LogWriter::currentFileName() const
{
    if (m_maxCount == 0 && m_sizeLimit == 0)
        return m_path;
    return m_baseName + QLatin1Char('_') + QString::number(m_index) + QLatin1Char('.') + m_suffix;
}

bool LogWriter::open()
{
    const QString name = currentFileName();
    m_path = name;
    if (QFile::exists(name) && !QFile::remove(name)) {
        reportFailure(tr("the existing file cannot be replaced"));
        return false;
    }
    if (name.endsWith(QLatin1String("blf"), Qt::CaseInsensitive)) {
        m_blfHandle = BLCreateFile(name, BL_GENERIC_WRITE);
        if (m_blfHandle == blInvalidHandle()) {
            qCInfo(lcLogWriter, "open file failed");
            reportFailure(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
    delete m_file;
    m_file = new QFile(name);
    if (!m_file->open(m_openMode)) {
        reportFailure(m_file->errorString());
        delete m_file;
        m_file = nullptr;
        return false;
    }
    return true;
}

bool LogWriter::rotate()
{
    close();
    m_byteCount = 0;
    m_pendingOpen = true;
    if (m_index < m_maxCount) {
        ++m_index;
        return true;
    }
    qCDebug(lcLogWriter, "file has reach max count");
    m_index = 0;
    return false;
}

bool LogWriter::beginRecord()
{
    if (!m_pendingOpen)
        return true;
    if (!open())
        return false;
    m_pendingOpen = false;
    m_failureReported = false;
    m_errorString.clear();
    prepareFile();
    return true;
}

void LogWriter::rotateWhenBeyond(quint64 size)
{
    if (m_sizeLimit != 0 && size > m_sizeLimit)
        rotate();
}

void LogWriter::reportFailure(const QString &reason)
{
    m_errorString = tr("Cannot write the log file %1: %2").arg(m_path, reason);
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCWarning(lcLogWriter).noquote() << m_errorString;
}
