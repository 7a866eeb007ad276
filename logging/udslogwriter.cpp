#include "udslogwriter.h"

#include "asclogwriter.h"
#include "logrecordfields.h"
#include "wholerecordwrite.h"

#include <diagnostics/udslogformat.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace {

const char kFooter[] = "End VELK UDS LOG";

const char *statusText(int status)
{
    switch (status) {
    case UdsLogFormat::Success:
        return "Success";
    case UdsLogFormat::Timeout:
        return "Timeout";
    case UdsLogFormat::Pending:
        return "Pending";
    case UdsLogFormat::NotSent:
        return "Not sent";
    case UdsLogFormat::Failed:
        return "Failed";
    case UdsLogFormat::Warning:
        return "Warning";
    default:
        return "Unkown";
    }
}

} // namespace

UDSLogWriter::UDSLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
    // Each line reaches the file as it is written, whole or not at all.
    m_openMode = WholeRecordWrite::fileMode;
}

UDSLogWriter::~UDSLogWriter()
{
    if (m_file && m_file->isOpen())
        close();
}

QByteArray UDSLogWriter::header(const QString &date)
{
    const QByteArray d = date.toUtf8();
    return "date " + d + "\nbase hex  timestamps absolute\ninternal events logged\n"
           "// VELK tech UDS Log version 1.0.0\nBegin VELK UDS LOG " + d + '\n';
}

void UDSLogWriter::prepareFile()
{
    const QByteArray text = header(logHeaderDate(QDateTime::currentDateTime(), false));
    if (!WholeRecordWrite::write(m_file, text, &m_fileCut))
        reportFileFailure();
}

QByteArray UDSLogWriter::line(const UdsLogFormat &record, const QTime &time)
{
    QByteArray out;
    out += '\t';
    // QTime::toString takes the machine's digits, which Latin-1 cannot hold.
    out += QLocale::c().toString(time, QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    // A notice was neither sent nor received.
    out += record.direction == UdsLogFormat::Request ? "\tTx\t"
           : record.direction == UdsLogFormat::Notice ? "\t\t"
                                                       : "\tRx\t";
    out += statusText(record.status);
    out += "\t0x";
    LogRecordFields::appendHex(out, quint8(record.serviceId));
    out += '\t';
    LogRecordFields::appendHexBytes(out, record.data, false);
    out += '\t';
    // The reason, in the first of the fields after the data; a tab or a
    // line end in it would start another field or line.
    QString note = record.note;
    for (QChar &c : note) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    out += note.toUtf8();
    out += "\t\t\t\n";
    return out;
}

void UDSLogWriter::writeRecord(const UdsLogFormat &record)
{
    if (!beginRecord())
        return;
    // A request is stamped when it went out, which may be before the line
    // is written: it reaches the log through the job's thread.
    const QTime time = record.time.isValid() ? record.time.time() : QTime::currentTime();
    const QByteArray text = line(record, time);
    if (!WholeRecordWrite::write(m_file, text, &m_fileCut))
        reportFileFailure();
}

void UDSLogWriter::closeFile()
{
    if (m_file && m_file->isOpen()) {
        if (!WholeRecordWrite::write(m_file, kFooter, sizeof kFooter - 1, &m_fileCut))
            reportFileFailure();
    }
    LogWriter::closeFile();
}
