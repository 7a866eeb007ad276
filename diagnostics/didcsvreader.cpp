#include "didcsvreader.h"

#include <QIODevice>
#include <QTextCodec>

namespace DidCsv {

namespace {

const QLatin1String QuotedSeparator("\",\"");

// One line of at most MaxLineBytes, its end removed; false at the end of
// the device. An overlong line is read past in pieces and given as such.
bool nextLine(QIODevice &device, QByteArray *line, bool *overlong)
{
    *overlong = false;
    if (device.atEnd())
        return false;
    // readLine's size counts the terminating zero it writes; room is left
    // for a CR LF after a line of the largest size.
    *line = device.readLine(qint64(MaxLineBytes) + 3);
    // Nothing read is the end, or a device that fails: never a line (an
    // empty line still holds its line end).
    if (line->isEmpty())
        return false;
    if (!line->endsWith('\n') && !device.atEnd()) {
        *overlong = true;
        line->clear();
        while (!device.atEnd()) {
            const QByteArray piece = device.readLine(64 * 1024);
            if (piece.isEmpty() || piece.endsWith('\n'))
                break;
        }
        return true;
    }
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    if (line->size() > MaxLineBytes) {
        *overlong = true;
        line->clear();
    }
    return true;
}

} // namespace

QStringList splitLine(const QString &line)
{
    if (!line.contains(QLatin1Char('"')))
        return line.split(QLatin1Char(','));
    QStringList fields = line.split(QuotedSeparator);
    fields.first().remove(0, 1);
    return fields;
}

bool didOfField(const QString &field, quint16 *did)
{
    bool ok = false;
    const uint value = field.toUInt(&ok, 16);
    if (!ok)
        return false;
    *did = quint16(value & 0xFFFF);
    return true;
}

bool readDidLine(const QString &line, quint16 *did)
{
    return didOfField(splitLine(line).first(), did);
}

bool writeDidLine(const QString &line, DataIdentifierRecord *record)
{
    const QStringList fields = splitLine(line);
    quint16 did = 0;
    if (fields.size() < 2 || !didOfField(fields.first(), &did))
        return false;
    QString data = fields.at(1);
    if (line.contains(QLatin1Char('"')))
        data.remove(QLatin1Char('"'));
    record->dataIdentifier = did;
    record->dataRecord = QByteArray::fromHex(data.toLatin1());
    return true;
}

// Calls take(line) for every line of the device, line ends removed and
// decoded with the locale's encoding; take returns whether it used the line.
template<typename Take>
LineStats readLines(QIODevice &device, Take take)
{
    LineStats stats;
    QTextCodec *codec = QTextCodec::codecForLocale();
    QByteArray bytes;
    bool overlong = false;
    while (nextLine(device, &bytes, &overlong)) {
        ++stats.lines;
        if (overlong) {
            ++stats.overlong;
            ++stats.skipped;
            continue;
        }
        if (!take(codec->toUnicode(bytes)))
            ++stats.skipped;
    }
    return stats;
}

ReadDidList readReadDids(QIODevice &device)
{
    ReadDidList list;
    list.stats = readLines(device, [&list](const QString &line) {
        DidEntry entry;
        if (!readDidLine(line, &entry.did))
            return false;
        list.entries.append(entry);
        return true;
    });
    return list;
}

WriteDidList readWriteDids(QIODevice &device)
{
    WriteDidList list;
    list.stats = readLines(device, [&list](const QString &line) {
        DataIdentifierRecord record;
        if (!writeDidLine(line, &record))
            return false;
        list.records.append(record);
        return true;
    });
    return list;
}

} // namespace DidCsv
