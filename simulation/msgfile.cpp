#include "msgfile.h"

#include <device/hextext.h>
#include <settings/boundedread.h>

#include <QBuffer>
#include <QIODevice>

namespace MsgFile {
namespace {

// One line of at most MaxLineLength bytes; the rest of a longer line is
// read and thrown away, so memory never follows a line's length. budget:
// the bytes the file may still hand out, so that even a device without an
// end (a FIFO, a character device) ends the reading.
QByteArray readLine(QIODevice &device, bool &cut, qint64 &budget)
{
    // Up to one byte more than a line may keep, its end included.
    QByteArray line = device.readLine(MaxLineLength + 2);
    budget -= line.size();
    cut = !line.endsWith('\n') && line.size() > MaxLineLength;
    if (!cut)
        return line;
    line.truncate(MaxLineLength);
    while (!device.atEnd() && budget > 0) {
        const QByteArray rest = device.readLine(MaxLineLength + 2);
        budget -= rest.size();
        if (rest.isEmpty() || rest.endsWith('\n'))
            break;
    }
    return line;
}

} // namespace

Content read(QIODevice &device)
{
    Content content;
    qint64 budget = MaxFileSize;
    while (!device.atEnd()) {
        if (budget <= 0) {
            content.truncated = true;
            break;
        }
        bool cut = false;
        QByteArray line = readLine(device, cut, budget);
        if (line.isEmpty() && !device.atEnd())
            break; // a read error: keep what came before
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
        const QString text = QString::fromLatin1(line).simplified();
        if (text.isEmpty())
            continue;
        if (content.entries.size() >= MaxEntries) {
            ++content.droppedLines;
            continue;
        }
        if (cut)
            ++content.cutLines;
        content.entries.append(text);
    }
    return content;
}

Content readFile(const QString &path)
{
    const FileContent file = readRegularFile(path, MaxFileSize, QIODevice::ReadOnly | QIODevice::Text);
    if (!file.ok()) {
        Content content;
        content.error = file.error;
        return content;
    }
    QByteArray bytes = file.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

QString messagePart(const QString &entry)
{
    return entry.section(QLatin1Char('"'), 0, 0);
}

QByteArray messageBytes(const QString &text)
{
    QString digits = text.simplified();
    digits.remove(QLatin1Char(' '));
    return bytesFromHexString(digits);
}

} // namespace MsgFile
