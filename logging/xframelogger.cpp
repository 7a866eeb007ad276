#include "xframelogger.h"

#include "asclogwriter.h"
#include "binlogwriter.h"
#include "blflogwriter.h"
#include "logflushticker.h"
#include "udslogwriter.h"

#include <device/xbusframe.h>
#include <project/framedata.h>
#include <project/standarderror.h>

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>

const char *const LogSuffixAsc = "asc";
const char *const LogSuffixBin = "bin";
const char *const LogSuffixCsv = "csv";
const char *const LogSuffixBlf = "blf";
const char *const LogSuffixUds = "uds";

bool hasLogSuffix(const QString &fileName, const char *suffix)
{
    return fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

namespace {

// What the user is told of frames that stand in a log at a time not their
// own: each file of a ring that holds some, with how many.
QString lateText(quint64 count, const QVector<LogWriter::LateFile> &files)
{
    const QString window = QString::number(double(LogWriter::holdWindowNs) / 1e9);
    if (files.size() > 1) {
        QStringList named;
        for (const LogWriter::LateFile &file : files) {
            named << QStringLiteral("%1 (%2)").arg(file.fileName, QString::number(file.records));
        }
        return QCoreApplication::translate(
                   "XFrameLogger",
                   "%1 frames came more than %2 s after frames of a later time: the logs %3 "
                   "have each at the time of the frame written before it, not at its own.")
            .arg(QString::number(count), window, named.join(QStringLiteral(", ")));
    }
    const QString fileName = files.isEmpty() ? QString() : files.first().fileName;
    if (count == 1) {
        return QCoreApplication::translate(
                   "XFrameLogger",
                   "A frame came more than %1 s after frames of a later time: the log %2 "
                   "has it at the time of the frame written before it, not at its own.")
            .arg(window, fileName);
    }
    return QCoreApplication::translate(
               "XFrameLogger",
               "%1 frames came more than %2 s after frames of a later time: the log %3 "
               "has each at the time of the frame written before it, not at its own.")
        .arg(QString::number(count), window, fileName);
}

// What the user is told of a log that holds frames the receive path had to
// hand on before it could tell their period.
QString givenUpText(const QString &fileName, qint64 fromMs)
{
    return QCoreApplication::translate(
               "XFrameLogger",
               "The log %1 holds frames from %2 on whose time stamps allowed two readings, "
               "written before later frames told which: they may stand up to 65.536 s off.")
        .arg(fileName, frameTimeText(fromMs));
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

template<typename Writer>
LogWriter *makeWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles, QObject *)
{
    return new Writer(fileName, maxFileSize, maxBackupFiles);
}

// The FlexRay writers read the channel setup from the owner.
template<typename Writer>
LogWriter *makeOwnedWriter(const QString &fileName, quint64 maxFileSize, uint maxBackupFiles,
                           QObject *owner)
{
    return new Writer(fileName, maxFileSize, maxBackupFiles, owner);
}

} // namespace

XFrameLogger::~XFrameLogger()
{
    LogFlushTicker::remove(this);
    // Whoever was to hear of the end may be gone: what the end has to say
    // goes to standard error.
    m_failureHandler = nullptr;
    endWriter();
}

bool XFrameLogger::open(const QString &fileName, qint64 maxFileSize, int maxBackupFiles)
{
    // A logger opened twice starts afresh; its old file is finished first,
    // so that reopening the same file is not taken for another logger's.
    close();
    QString error;
    m_errorShown = false;
    LogWriter *writer = createWriter(fileName, quint64(qMax<qint64>(maxFileSize, 0)),
                                     uint(qMax(maxBackupFiles, 0)), &error);
    // The file is made now, so that a file that cannot be written is
    // refused while the user is still at the switch.
    if (writer && !writer->start()) {
        error = writer->errorString();
        delete writer;
        writer = nullptr;
    }
    QMutexLocker locker(&m_mutex);
    if (!writer) {
        m_errorString = error.isEmpty() ? unsupportedText(fileName) : error;
        return false;
    }
    m_writer = writer;
    m_open = true;
    m_lateRecords = 0;
    m_errorString.clear();
    m_failureNotified = false;
    locker.unlock();
    LogFlushTicker::add(this);
    return true;
}

void XFrameLogger::close()
{
    // Before the lock: a flush of this logger in progress takes it.
    LogFlushTicker::remove(this);
    QMutexLocker locker(&m_mutex);
    m_open = false;
    endWriter();
}

void XFrameLogger::flush()
{
    withWriter([](LogWriter *writer) { writer->flush(); });
}

void XFrameLogger::write(FrameData *record)
{
    QMutexLocker locker(&m_mutex);
    if (m_open && m_writer && record) {
        m_writer->write(record);
        stopWhenFailed();
    }
}

void XFrameLogger::setFailureHandler(FailureHandler handler)
{
    QMutexLocker locker(&m_mutex);
    m_failureHandler = std::move(handler);
}

void XFrameLogger::setFailureHandler(QObject *receiver, FailureHandler handler)
{
    setFailureHandler([receiver, handler = std::move(handler)](const QString &text) {
        QMetaObject::invokeMethod(receiver, [handler, text] { handler(text); }, Qt::QueuedConnection);
    });
}

void XFrameLogger::stopWhenFailed()
{
    if (m_writer->errorString().isEmpty())
        return;
    // Frames after a failed write would be lost without a word, or land
    // after a gap: logging ends here, and the file keeps what it has.
    m_open = false;
    endWriter();
}

void XFrameLogger::endWriter()
{
    if (!m_writer)
        return;
    // A failure that ended the logging stays told, even should writing
    // what was held open the next file of a ring.
    const QString failed = m_writer->errorString();
    m_writer->close();
    const QString error = failed.isEmpty() ? m_writer->errorString() : failed;
    m_lateRecords = m_writer->lateRecords();
    QStringList notes;
    if (m_lateRecords > 0)
        notes << lateText(m_lateRecords, m_writer->lateFiles());
    if (m_writer->givenUpFromMs() >= 0)
        notes << givenUpText(m_writer->givenUpFile(), m_writer->givenUpFromMs());
    const QString late = notes.join(QLatin1Char('\n'));
    delete m_writer;
    m_writer = nullptr;
    if (!late.isEmpty())
        qWarning().noquote() << late;
    if (!error.isEmpty()) {
        m_errorString = error;
        notifyFailure(late.isEmpty() ? error : error + QLatin1Char('\n') + late);
    } else if (!late.isEmpty() && m_failureHandler) {
        m_failureHandler(late);
    } else if (!late.isEmpty()) {
        // Nobody to tell (the program ending): not silent all the same.
        StandardError::tell(late);
    }
}

void XFrameLogger::notifyFailure(const QString &text)
{
    if (m_failureNotified)
        return;
    m_failureNotified = true;
    if (m_failureHandler) {
        m_failureHandler(QCoreApplication::translate("XFrameLogger",
                                                     "Logging stopped. %1").arg(text));
    }
}

quint64 XFrameLogger::lateRecords() const
{
    QMutexLocker locker(&m_mutex);
    return m_writer ? m_writer->lateRecords() : m_lateRecords;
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
    for (const Format &known : qAsConst(m_formats)) {
        if (format == QLatin1String(known.suffix))
            return known.create(fileName, maxFileSize, maxBackupFiles, m_owner);
    }
    // A format no writer of this bus takes: refuse rather than look active
    // and drop frames.
    *error = QCoreApplication::translate("XFrameLogger",
                                         "Logging to %1 files is not available in this build.")
                 .arg(format.toUpper());
    return nullptr;
}

LogWriter *XFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                     uint maxBackupFiles, QString *error)
{
    for (const Format &format : qAsConst(m_formats)) {
        if (hasLogSuffix(fileName, format.suffix)) {
            return createFormatWriter(QLatin1String(format.suffix), fileName, maxFileSize,
                                      maxBackupFiles, error);
        }
    }
    *error = unsupportedText(fileName);
    return nullptr;
}

XCANFrameLogger::XCANFrameLogger()
    : XFrameLogger(nullptr,
                   {{LogSuffixAsc, makeWriter<CANASCLogWriter>},
                    {LogSuffixBin, makeWriter<BINLogWriter>},
                    {LogSuffixBlf, makeWriter<CANBlfLogWritter>}})
{
}

XLINFrameLogger::XLINFrameLogger()
    : XFrameLogger(nullptr, {{LogSuffixBlf, makeWriter<LINBlfLogerWriter>}})
{
}

LogWriter *XLINFrameLogger::createWriter(const QString &fileName, quint64 maxFileSize,
                                         uint maxBackupFiles, QString *error)
{
    if (hasLogSuffix(fileName, LogSuffixAsc))
        *error = QStringLiteral("the ASC format of Lin bus log have not been supported");
    else if (hasLogSuffix(fileName, LogSuffixBin))
        *error = QStringLiteral("the BIN format of Lin bus log have not been supported");
    else
        return XFrameLogger::createWriter(fileName, maxFileSize, maxBackupFiles, error);
    setErrorShown(informUser(*error));
    return nullptr;
}

XFlexRayFrameLogger::XFlexRayFrameLogger(QObject *owner)
    : XFrameLogger(owner,
                   {{LogSuffixAsc, makeOwnedWriter<FlexrayAscLogWriter>},
                    {LogSuffixBlf, makeOwnedWriter<FlexrayBlfLogWriter>}})
{
}

XBLFFrameLogger::XBLFFrameLogger()
    : XFrameLogger(nullptr, {{LogSuffixBlf, makeWriter<BlfLogWritter>}})
{
}

XUDSFrameLogger::XUDSFrameLogger()
    : XFrameLogger(nullptr, {{LogSuffixUds, makeWriter<UDSLogWriter>}})
{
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
