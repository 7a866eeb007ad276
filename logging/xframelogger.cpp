#include "xframelogger.h"

#include <device/xbusframe.h>

#include <QApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>

const char *const LogSuffixAsc = "asc";
const char *const LogSuffixBin = "bin";
const char *const LogSuffixCsv = "csv";
const char *const LogSuffixBlf = "blf";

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

bool XFrameLogger::open(const QString &fileName, int maxFileSize, int maxBackupFiles)
{
    QString error;
    m_errorShown = false;
    FrameLogWriter *writer = createWriter(fileName, maxFileSize, maxBackupFiles, &error);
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

FrameLogWriter *XFrameLogger::createFormatWriter(const QString &format, const QString &fileName,
                                                 int maxFileSize, int maxBackupFiles,
                                                 QString *error)
{
    Q_UNUSED(fileName)
    Q_UNUSED(maxFileSize)
    Q_UNUSED(maxBackupFiles)
    // The file writers of each format plug in here; until one exists for a
    // format, the logger must refuse rather than look active and drop frames.
    *error = QCoreApplication::translate("XFrameLogger",
                                         "Logging to %1 files is not available in this build.")
                 .arg(format.toUpper());
    return nullptr;
}

FrameLogWriter *XCANFrameLogger::createWriter(const QString &fileName, int maxFileSize,
                                              int maxBackupFiles, QString *error)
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

FrameLogWriter *XLINFrameLogger::createWriter(const QString &fileName, int maxFileSize,
                                              int maxBackupFiles, QString *error)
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

FrameLogWriter *XFlexRayFrameLogger::createWriter(const QString &fileName, int maxFileSize,
                                                  int maxBackupFiles, QString *error)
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

FrameLogWriter *XBLFFrameLogger::createWriter(const QString &fileName, int maxFileSize,
                                              int maxBackupFiles, QString *error)
{
    if (hasSuffix(fileName, LogSuffixBlf)) {
        return createFormatWriter(QLatin1String(LogSuffixBlf), fileName, maxFileSize,
                                  maxBackupFiles, error);
    }
    *error = unsupportedText(fileName);
    return nullptr;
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
