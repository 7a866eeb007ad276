#include "xframelogger.h"

#include "asclogwriter.h"
#include "binlogwriter.h"
#include "blflogwriter.h"
#include "udslogwriter.h"

#include <device/xbusframe.h>

#include <QApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>

const char *const LogSuffixAsc = "asc";
const char *const LogSuffixBin = "bin";
const char *const LogSuffixCsv = "csv";
const char *const LogSuffixBlf = "blf";
const char *const LogSuffixUds = "uds";

namespace {

bool hasSuffix(const QString &fileName, const char *suffix)
{
    return fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

QString unsupportedText(const QString &fileName)
{
    return QCoreApplication::translate("XFrameLogger", "The file %1 has no log format of this bus.")
        .arg(fileName);
}

// Tells the user, from the GUI thread only: a box from another thread would
// crash. Returns whether the box was shown.
bool informUser(const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    QMessageBox::information(nullptr, QStringLiteral("Information"), text, QMessageBox::Ok);
    return true;
}

} // namespace

XFrameLogger::~XFrameLogger()
{
    delete m_writer;
}

bool XFrameLogger::open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles)
{
    QString error;
    m_errorShown = false;
    LogWriter *writer = createWriter(fileName, quint64(qMax<qint64>(maxFileSize, 0)),
                                     uint(qMax(maxBackupFiles, 0)), &error);
    QMutexLocker locker(&m_mutex);
    if (!writer) {
        m_errorString = error.isEmpty() ? unsupportedText(fileName) : error;
        return false;
    }
    // A logger opened twice starts afresh rather than leaking the old writer.
    delete m_writer;
    m_writer = writer;
    m_open = true;
    m_errorString.clear();
    return true;
}

void XFrameLogger::close()
{
    QMutexLocker locker(&m_mutex);
    m_open = false;
    delete m_writer;
    m_writer = nullptr;
}

void XFrameLogger::write(FrameData *record)
{
    QMutexLocker locker(&m_mutex);
    if (m_open && m_writer && record)
        m_writer->write(record);
}

bool XFrameLogger::isOpen() const
{
    QMutexLocker locker(&m_mutex);
    return m_open;
}

QString XFrameLogger::errorString() const
{
    QMutexLocker locker(&m_mutex);
    if (m_writer && !m_writer->errorString().isEmpty())
        return m_writer->errorString();
    return m_errorString;
}

LogWriter *XFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                            quint64 maxFileSize, uint maxBackupFiles,
                                            QString *error)
{
    Q_UNUSED(fileName)
    Q_UNUSED(maxFileSize)
    Q_UNUSED(maxBackupFiles)
    // A format no writer of this bus takes: refuse rather than look active
    // and drop frames.
    *error = QCoreApplication::translate("XFrameLogger",
                                         "Logging to %1 files is not available in this build.")
                 .arg(format.toUpper());
    return nullptr;
}

LogWriter *XCANFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                              uint maxBackupFiles, QString *error)
{
    for (const char *suffix : {LogSuffixAsc, LogSuffixBin, LogSuffixBlf}) {
        if (hasSuffix(fileName, suffix)) {
            return createFormatWriter(QLatin1String(suffix), fileName, maxFileSize,
                                      maxBackupFiles, error);
        }
    }
    *error = unsupportedText(fileName);
    return nullptr;
}

LogWriter *XLINFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                              uint maxBackupFiles, QString *error)
{
    if (hasSuffix(fileName, LogSuffixBlf)) {
        return createFormatWriter(QLatin1String(LogSuffixBlf), fileName, maxFileSize,
                                  maxBackupFiles, error);
    }
    if (hasSuffix(fileName, LogSuffixAsc))
        *error = QStringLiteral("the ASC format of Lin bus log have not been supported");
    else if (hasSuffix(fileName, LogSuffixBin))
        *error = QStringLiteral("the BIN format of Lin bus log have not been supported");
    else {
        *error = unsupportedText(fileName);
        return nullptr;
    }
    setErrorShown(informUser(*error));
    return nullptr;
}

LogWriter *XFlexRayFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                                  uint maxBackupFiles, QString *error)
{
    for (const char *suffix : {LogSuffixAsc, LogSuffixBlf}) {
        if (hasSuffix(fileName, suffix)) {
            return createFormatWriter(QLatin1String(suffix), fileName, maxFileSize,
                                      maxBackupFiles, error);
        }
    }
    *error = unsupportedText(fileName);
    return nullptr;
}

LogWriter *XBLFFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                              uint maxBackupFiles, QString *error)
{
    if (hasSuffix(fileName, LogSuffixBlf)) {
        return createFormatWriter(QLatin1String(LogSuffixBlf), fileName, maxFileSize,
                                  maxBackupFiles, error);
    }
    *error = unsupportedText(fileName);
    return nullptr;
}

LogWriter *XCANFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                               quint64 maxFileSize, uint maxBackupFiles,
                                               QString *error)
{
    if (format == QLatin1String(LogSuffixAsc))
        return new CANASCLogWriter(fileName, maxFileSize, maxBackupFiles);
    if (format == QLatin1String(LogSuffixBin))
        return new BINLogWriter(fileName, maxFileSize, maxBackupFiles);
    if (format == QLatin1String(LogSuffixBlf))
        return new CANBlfLogWritter(fileName, maxFileSize, maxBackupFiles);
    return XFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
}

LogWriter *XLINFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                               quint64 maxFileSize, uint maxBackupFiles,
                                               QString *error)
{
    if (format == QLatin1String(LogSuffixBlf))
        return new LINBlfLogerWriter(fileName, maxFileSize, maxBackupFiles);
    return XFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
}

LogWriter *XFlexRayFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                                   quint64 maxFileSize, uint maxBackupFiles,
                                                   QString *error)
{
    if (format == QLatin1String(LogSuffixAsc))
        return new FlexrayAscLogWriter(fileName, maxFileSize, maxBackupFiles, owner());
    if (format == QLatin1String(LogSuffixBlf))
        return new FlexrayBlfLogWriter(fileName, maxFileSize, maxBackupFiles, owner());
    return XFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
}

LogWriter *XBLFFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                               quint64 maxFileSize, uint maxBackupFiles,
                                               QString *error)
{
    if (format == QLatin1String(LogSuffixBlf))
        return new BlfLogWritter(fileName, maxFileSize, maxBackupFiles);
    return XFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
}

LogWriter *XUDSFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                         uint maxBackupFiles, QString *error)
{
    if (hasSuffix(fileName, LogSuffixUds)) {
        return createFormatWriter(QLatin1String(LogSuffixUds), fileName, maxFileSize,
                                  maxBackupFiles, error);
    }
    *error = unsupportedText(fileName);
    return nullptr;
}

LogWriter *XUDSFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                               quint64 maxFileSize, uint maxBackupFiles,
                                               QString *error)
{
    if (format == QLatin1String(LogSuffixUds))
        return new UDSLogWriter(fileName, maxFileSize, maxBackupFiles);
    return XFrameLogger::createFormatWriter(format, fileName, maxFileSize, maxBackupFiles, error);
}

void XUDSFrameLogger::write(FrameData *record)
{
    Q_UNUSED(record)
}

void XUDSFrameLogger::writeUdsLog(const UdsLogFormat &record)
{
    withWriter([&record](LogWriter *writer) {
        if (auto *uds = qobject_cast<UDSLogWriter *>(writer))
            uds->writeRecord(record);
    });
}

XFrameLogger *createFrameLogger(int busType, QObject *owner)
{
    switch (busType) {
    case BusCan1:
    case BusCan2:
        return new XCANFrameLogger;
    case BusLin1:
    case BusLin2:
        return new XLINFrameLogger;
    case BusFlexRay1:
        return new XFlexRayFrameLogger(owner);
    case BusAll:
        return new XBLFFrameLogger;
    default:
        return nullptr;
    }
}
