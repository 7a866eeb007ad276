#include "csvlogparser.h"

#include <settings/boundedread.h>

#include "asclinerules.h"

#include <QVarLengthArray>

namespace {

constexpr int kLineBuffer = 4096;

struct Field
{
    const char *p;
    int n;
    bool is(const char *text) const { return n == int(qstrlen(text)) && !memcmp(p, text, size_t(n)); }
};

} // namespace

CSVLogParser::CSVLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                           ReplayFilter *filter, int unused)
    : LogParser(project, frames, fileName, filter, unused)
    , m_file(fileName)
{
}

CSVLogParser::~CSVLogParser() = default;

QString CSVLogParser::openFailureText() const
{
    return tr("open log bin file failed");
}

bool CSVLogParser::parseCsvLine(const QString &line, XBusFrame *frame)
{
    const QByteArray bytes = line.toUtf8();
    return parseCsvLine(bytes.constData(), bytes.size(), frame);
}

bool CSVLogParser::parseCsvLine(const char *line, int length, XBusFrame *frame)
{
    // The last three characters are not part of the last field.
    if (!frame || !line || length <= 3)
        return false;
    length -= 3;
    QVarLengthArray<Field, 96> f;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || line[i] == ',') {
            f.append({line + start, i - start});
            start = i + 1;
        }
    }
    if (f.size() < 10)
        return false;
    const bool tx = f[5].is("T");
    quint64 id = 0;
    if (!AscLineRules::readHex(f[9].p, f[9].n, &id) || id > 0xFFFFFFFFu)
        return false;
    int bus;
    if (f[7].is("HS CAN"))
        bus = BusCan1;
    else if (f[7].is("MS CAN"))
        bus = BusCan2;
    else
        return false; // names no bus and no database slot
    // A CAN frame has at most 64 data bytes.
    const int count = qMax(0, f.size() - 12);
    if (count > 64)
        return false;
    QByteArray data(count, '\0');
    for (int i = 0; i < count; ++i) {
        quint64 value = 0;
        if (!AscLineRules::readHex(f[12 + i].p, f[12 + i].n, &value))
            return false;
        data[i] = char(value & 0xFF);
    }
    double seconds = 0.0;
    if (!AscLineRules::readSeconds(f[1].p, f[1].n, &seconds))
        seconds = 0.0;
    *frame = XBusFrame(bus, !tx, quint32(id), data);
    frame->setFd(false);
    frame->setTimestamp(qint64(LogParser::logTimeToMs(seconds)));
    return true;
}

bool CSVLogParser::skipLine()
{
    char c = 0;
    bool any = false;
    while (m_file.getChar(&c)) {
        any = true;
        if (c == '\n')
            return true;
    }
    return any;
}

bool CSVLogParser::openLog(QString *error)
{
    if (!m_file.isOpen()) {
        *error = openRegularFile(m_file, m_fileName, NoLogSizeLimit);
        if (!error->isEmpty())
            return false;
    }
    m_size = m_file.size();
    if (!m_file.seek(0)) {
        *error = m_file.errorString();
        return false;
    }
    for (int i = 0; i < HeaderLines; ++i) {
        if (!skipLine())
            break;
    }
    return true;
}

bool CSVLogParser::rewindLog(QString *error)
{
    return openLog(error);
}

LogParser::ReadResult CSVLogParser::readNext(XFrameData *entry)
{
    char line[kLineBuffer];
    const qint64 n = m_file.readLine(line, sizeof line);
    if (n <= 0)
        return endOfLines(m_file, n);
    if (line[n - 1] != '\n' && !m_file.atEnd()) {
        skipLine();
        return ReadResult::Skip;
    }
    // Line ends are not the three trailing characters the rule drops.
    int length = int(n);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    if (!parseCsvLine(line, length, &m_work))
        return ReadResult::Skip;
    makeDbcEntry(entry, m_work.id(), m_work.busId(), m_work.dataRef().constData(),
                 m_work.dataLength(), false, false, m_work.isTx(), quint64(m_work.timestamp()));
    return ReadResult::Entry;
}
