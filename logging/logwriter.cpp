#include "logwriter.h"

#include "logfileregistry.h"

#include <project/framedata.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <utility>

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
    if (!m_heldFile.isEmpty())
        LogFileRegistry::release(std::exchange(m_heldFile, QString()), this);
}

void LogWriter::flush()
{
    if (m_file && m_file->isOpen() && !m_file->flush())
        reportFileFailure();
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
    // Taken before the old file is removed: the file may be another
    // logger's, which it is still writing. Held by its key, which stays the
    // same when a link of that name is replaced by the file written.
    const QString key = LogFileRegistry::fileKey(name);
    if (m_heldFile != key) {
        if (!LogFileRegistry::claim(key, this)) {
            reportFailure(tr("another logger of the program is writing to it"));
            return false;
        }
        if (!m_heldFile.isEmpty())
            LogFileRegistry::release(m_heldFile, this);
        m_heldFile = key;
    }
    // A file this writer could not open is not held: another logger may
    // take it meanwhile.
    auto fail = [this](const QString &reason) {
        LogFileRegistry::release(std::exchange(m_heldFile, QString()), this);
        reportFailure(reason);
        return false;
    };
    if (QFile::exists(name) && !QFile::remove(name))
        return fail(tr("the existing file cannot be replaced"));
    if (name.endsWith(QLatin1String("blf"), Qt::CaseInsensitive)) {
        errno = 0;
        m_blfHandle = BLCreateFile(name, BL_GENERIC_WRITE);
        if (m_blfHandle == blInvalidHandle()) {
            qCInfo(lcLogWriter, "open file failed");
            return fail(errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : tr("the file cannot be created"));
        }
        return true;
    }
    delete m_file;
    m_file = new QFile(name);
    if (!m_file->open(m_openMode)) {
        const QString reason = m_file->errorString();
        delete m_file;
        m_file = nullptr;
        return fail(reason);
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

bool LogWriter::start()
{
    if (!beginRecord())
        return false;
    // The header reaches the disk now: a disk without room refuses the
    // log when it is switched on, not some frames later.
    if (m_file && m_errorString.isEmpty() && !m_file->flush())
        reportFileFailure();
    return m_errorString.isEmpty();
}

bool LogWriter::beginRecord()
{
    if (!m_pendingOpen) {
        if (m_startProvisional && m_lineStartKnown) {
            m_startProvisional = false;
            restampFile();
        }
        return true;
    }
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

void LogWriter::reportFileFailure()
{
    // A write cut short by a full disk leaves Qt no reason of its own.
    const QString reason = m_file && m_file->error() != QFileDevice::NoError
                               ? m_file->errorString()
                               : QString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reportFailure(tr("not every byte could be written; the disk may be full"));
    else
        reportFailure(reason);
}

qint64 LogWriter::fileTimeNs(qint64 recordNs, const FrameData &record)
{
    quint8 timeLine = record.timeLine;
    // A replayed frame shows its log's time; the measurement's logs hold it
    // at the moment it entered the measurement.
    if (timeLine == 0 && record.enteredTimeLine != 0) {
        timeLine = record.enteredTimeLine;
        recordNs = record.enteredTime * 1000000;
    }
    recordNs = qMax<qint64>(0, recordNs);
    const bool newLine = timeLine != 0 && timeLine != m_timeLine;
    if (newLine) {
        if (m_timeLine != 0)
            m_timeOffsetNs = m_lastTimeNs;
        m_timeLine = timeLine;
    }
    // The measurement dates its own start: every log of it agrees, however
    // late its first record came. A record that does not carry it is taken
    // as just arrived.
    if (newLine || !m_lineStartKnown) {
        m_lineStartMs = record.timeLineStartMs != 0
                            ? record.timeLineStartMs
                            : QDateTime::currentMSecsSinceEpoch() - recordNs / 1000000;
        m_lineStartKnown = true;
    }
    // Nor within a line, nor for a record of none: a frame stamped a little
    // before the last one written (another queue of the device, a frame the
    // program made) is written at the last time.
    const qint64 ns = qMax(m_lastTimeNs, recordNs + m_timeOffsetNs);
    m_lastTimeNs = ns;
    return ns;
}

QDateTime LogWriter::startOfFile()
{
    m_startProvisional = !m_lineStartKnown;
    if (m_startProvisional)
        return QDateTime::currentDateTime();
    return QDateTime::fromMSecsSinceEpoch(m_lineStartMs - m_timeOffsetNs / 1000000);
}

void LogWriter::reportUnplaced(const FrameData &record)
{
    reportFailure(tr("the frame %1 on %2 (%3) is not one this log format holds")
                      .arg(record.idText(), record.channelText(), record.typeText()));
}

void LogWriter::reportFailure(const QString &reason)
{
    m_errorString = tr("Cannot write the log file %1: %2").arg(m_path, reason);
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCWarning(lcLogWriter).noquote() << m_errorString;
}
