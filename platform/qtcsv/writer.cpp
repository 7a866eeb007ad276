/*
 * Turns rows of values into CSV text and stores it in a file, either behind the old content or in
 * place of it. Writer::write() checks its arguments, builds one ContentIterator and passes it to
 * the append or the overwrite path; both end in writeToIODevice(), which pulls text chunk by chunk
 * until atEnd(). The iterator only moves forward, so each write needs a new one. Both sides look
 * at the same optional Notifier: on a cancel the iterator ends the text early and the writer
 * reports false.
 */
#include "qtcsv/writer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

namespace QtCSV {

Notifier::Notifier(QObject *parent) : QObject(parent) {}

// The data is held by reference and must outlive the iterator. A chunk size below 1 is raised to
// 1: with 0 no row would ever be taken and the end never reached.
ContentIterator::ContentIterator(const AbstractData &data, Notifier *notifier,
                                 const QString &separator, const QString &textDelimiter,
                                 const QStringList &header, const QStringList &footer,
                                 int chunkSize)
    : m_data(data), m_notifier(notifier), m_separator(separator), m_textDelimiter(textDelimiter),
      m_header(header), m_footer(footer), m_chunkSize(qMax(chunkSize, 1))
{
}

bool ContentIterator::isEmpty() const
{
    return m_data.isEmpty() && m_header.isEmpty() && m_footer.isEmpty();
}

QString ContentIterator::rowText(const QStringList &values, const QString &separator,
                                 const QString &textDelimiter)
{
    static const QString quote = QStringLiteral("\"");
    QStringList fields;
    fields.reserve(values.size());
    for (QString value : values) {
        // With a delimiter every field is wrapped, needed or not, and a delimiter inside is
        // doubled: with " the value a"b becomes "a""b".
        if (!textDelimiter.isEmpty()) {
            value.replace(textDelimiter, textDelimiter + textDelimiter);
            fields.append(textDelimiter + value + textDelimiter);
        } else if ((!separator.isEmpty() && value.contains(separator))
                   || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
            // Quoted without a delimiter of the caller's: quotes inside must
            // be doubled too, or the field ends early when read back.
            value.replace(quote, quote + quote);
            fields.append(quote + value + quote);
        } else {
            fields.append(value);
        }
    }
    // An empty row has nothing to join and becomes a bare line end.
    return fields.join(separator) + QStringLiteral("\r\n");
}

QString ContentIterator::getNext()
{
    // Setting the end here is what stops the writer's loop, which asks only atEnd().
    if (m_notifier && m_notifier->isCanceled()) {
        m_atEnd = true;
        return QString();
    }
    if (m_atEnd)
        return QString();

    QString text;
    int rows = 0;
    // -1 means that the header has not been handled yet, so it goes out once at most. It counts as
    // a row of the chunk: with a chunk size of 1000 the first chunk holds the header and up to 999
    // data rows.
    if (m_currentRow == -1) {
        if (!m_header.isEmpty()) {
            text += rowText(m_header, m_separator, m_textDelimiter);
            rows = 1;
        }
        m_currentRow = 0;
    }
    const int count = m_data.rowCount();
    while (m_currentRow < count && rows < m_chunkSize) {
        text += rowText(m_data.rowValues(m_currentRow), m_separator, m_textDelimiter);
        ++m_currentRow;
        ++rows;
    }
    if (m_notifier) {
        // A caller that left the total unset still gets a percentage.
        const qint64 total = m_notifier->total() > 0 ? m_notifier->total() : qMax(count, 1);
        // Counts data rows only: 500 rows done of a total of 2000 give 25. The product is taken in
        // 64 bits because an int would overflow beyond some 21 million rows.
        emit m_notifier->progressUpdated(int(qint64(m_currentRow) * 100 / total));
    }
    // A chunk that is not full means the rows have run out. Exactly 1000 rows without a header
    // fill the first chunk, so the end is found by a second call, which returns the footer alone
    // or an empty text.
    if (rows < m_chunkSize) {
        if (!m_footer.isEmpty())
            text += rowText(m_footer, m_separator, m_textDelimiter);
        m_atEnd = true;
    }
    return text;
}

bool Writer::write(const QString &filePath, const AbstractData &data, Notifier *notifier,
                   const QString &separator, const QString &textDelimiter, WriteMode mode,
                   const QStringList &header, const QStringList &footer, QTextCodec *codec)
{
    if (filePath.isEmpty()) {
        qDebug() << "write" << "Error - empty path to file";
        return false;
    }
    // A header or footer alone is not enough here, although the iterator's isEmpty() would accept
    // it.
    if (data.isEmpty()) {
        qDebug() << "write" << "Error - empty data";
        return false;
    }
    if (!checkFile(filePath)) {
        qDebug() << "write" << "Error - wrong file path/name:" << filePath;
        return false;
    }
    ContentIterator content(data, notifier, separator, textDelimiter, header, footer, 1000);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    if (mode == APPEND)
        return appendToFile(filePath, content, notifier, codec);
    return overwriteFile(filePath, content, notifier, codec);
}

bool Writer::checkFile(const QString &filePath)
{
    if (filePath.isEmpty()) {
        qDebug() << "CheckFile" << "Error - file path is empty";
        return false;
    }
    const QFileInfo info(filePath);
    if (!info.isAbsolute() || info.isDir())
        return false;
    if (info.suffix() != QLatin1String("csv"))
        qDebug() << "CheckFile" << "Warning - file suffix is not .csv";
    return true;
}

bool Writer::appendToFile(const QString &filePath, ContentIterator &content, Notifier *notifier,
                          QTextCodec *codec)
{
    if (filePath.isEmpty() || content.isEmpty()) {
        qDebug() << "appendToFile" << "Error - invalid arguments";
        return false;
    }
    QFile file(filePath);
    // Append creates a missing file. A header passed to write() is written again with each call,
    // also behind existing rows.
    if (!file.open(QIODevice::Append)) {
        qDebug() << "appendToFile" << "Error - can't open file:" << file.fileName();
        return false;
    }
    const bool ok = writeToIODevice(file, content, notifier, codec);
    file.close();
    return ok;
}

bool Writer::overwriteFile(const QString &filePath, ContentIterator &content,
                           Notifier *notifier, QTextCodec *codec)
{
    if (content.isEmpty()) {
        qDebug() << "overwriteFile" << "Error - invalid arguments";
        return false;
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "overwriteFile" << "Error - can't open file:" << filePath
                 << file.errorString();
        return false;
    }
    // Only commit() touches the target; each return before it drops the temporary file.
    if (!writeToIODevice(file, content, notifier, codec)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qDebug() << "overwriteFile" << "Error - failed to replace" << filePath
                 << file.errorString();
        return false;
    }
    return true;
}

bool Writer::writeToIODevice(QIODevice &device, ContentIterator &content, Notifier *notifier,
                             QTextCodec *codec)
{
    if (content.isEmpty()) {
        qDebug() << "writeToIODevice" << "Error - invalid arguments";
        return false;
    }
    if (!device.isOpen() && !device.open(QIODevice::Append)) {
        qDebug() << "writeToIODevice" << "Error - failed to open IO Device";
        return false;
    }
    QTextStream stream(&device);
    stream.setCodec(codec);
    while (!content.atEnd()) {
        // Lets a cancel queued to this thread run, and keeps a GUI thread
        // that writes alive.
        QCoreApplication::processEvents();
        // Events have run just before, so a cancel they deliver already takes effect on this
        // chunk.
        stream << content.getNext();
        if (stream.status() != QTextStream::Ok)
            break;
    }
    // The stream buffers text, so a failed write may show in its status only after the flush.
    stream.flush();
    // This also catches a cancel that comes after the last chunk: the write then counts as
    // cancelled although all its text was produced.
    if (notifier && notifier->isCanceled())
        return false;
    return stream.status() == QTextStream::Ok;
}

} // namespace QtCSV
