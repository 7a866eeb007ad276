/*
 * Turns the rows of a CSV log into list entries, working on the raw bytes of one line at a time.
 * openLog() looks at the first line to settle the layout in m_converted and leaves the file at the
 * first row to read, so it has to succeed before readNext() is called. readNext() then strips a
 * row's line end and hands it to the parser of that layout; a parser's false becomes Skip, so a
 * bad row does not end the reading. m_read and m_work are scratch frames reused from row to row.
 */
#include "csvlogparser.h"

#include <device/framestatus.h>
#include <settings/boundedread.h>

#include "asclinerules.h"

#include <QVarLengthArray>

#include <cstring>

namespace {

// QFile::readLine() keeps one byte for the terminating zero, so a row of more than 4095 bytes,
// line end included, arrives without its '\n' and readNext() passes it over.
constexpr int kLineBuffer = 4096;

// A view into the caller's line: it owns nothing, has no terminating zero and is valid only as
// long as that buffer is.
struct Field
{
    const char *p;
    int n;
    bool is(const char *text) const { return n == int(qstrlen(text)) && !memcmp(p, text, size_t(n)); }
};

using Fields = QVarLengthArray<Field, 16>;

// Splits a line at its commas; a field in double quotes loses them and may
// hold commas. A doubled quote inside stays doubled: no field read here
// holds one.
bool splitQuoted(const char *line, int length, Fields *fields)
{
    // The line "1","a,b", gives three fields: 1, then a,b, then an empty one, because a comma at
    // the end still opens a field. An empty line gives one empty field.
    int i = 0;
    for (;;) {
        if (i < length && line[i] == '"') {
            const int start = ++i;
            // A quote closes the field at the line's end or before any character but another
            // quote. A pair is stepped over as two, so its second quote is not taken for the
            // closing one.
            while (i < length && !(line[i] == '"' && (i + 1 == length || line[i + 1] != '"')))
                i += line[i] == '"' ? 2 : 1;
            if (i >= length)
                return false; // an open quote
            fields->append({line + start, i - start});
            ++i;
        } else {
            const int start = i;
            while (i < length && line[i] != ',')
                ++i;
            fields->append({line + start, i - start});
        }
        if (i == length)
            return true;
        // After a closing quote only a comma or the line's end may follow: "1"x is refused.
        if (line[i] != ',')
            return false;
        ++i;
    }
}

// "CAN 1", "CANFD 2", with " EXT" and " Remote" after it; "LIN 1".
bool readBusText(const Field &text, LogCanFrame *frame)
{
    QVarLengthArray<Field, 4> words;
    int start = 0;
    // Runs one past the text so that its end closes the last word; repeated blanks make no empty
    // words.
    for (int i = 0; i <= text.n; ++i) {
        if (i == text.n || text.p[i] == ' ') {
            if (i > start)
                words.append({text.p + start, i - start});
            start = i + 1;
        }
    }
    if (words.size() < 2 || words.size() > 4)
        return false;
    const bool can = words[0].is("CAN"), fd = words[0].is("CANFD"), lin = words[0].is("LIN");
    if (!can && !fd && !lin)
        return false;
    qint64 channel = 0;
    if (!AscLineRules::readDecimal(words[1].p, words[1].n, &channel) || channel < 1
        || channel > 2)
        return false;
    // "CAN 2" becomes BusCan1 + 1 and "LIN 2" BusLin1 + 1, so the two buses of a kind must keep
    // consecutive numbers.
    frame->bus = int(channel - 1) + (lin ? BusLin1 : BusCan1);
    frame->fd = fd;
    frame->extended = false;
    frame->remote = false;
    for (int i = 2; i < words.size(); ++i) {
        // The marks are accepted once each and in this order: "CAN 1 EXT Remote" passes, "CAN 1
        // Remote EXT" does not. Remote needs plain CAN, and LIN takes neither.
        if (words[i].is("EXT") && !lin && !frame->extended && !frame->remote)
            frame->extended = true;
        else if (words[i].is("Remote") && can && !frame->remote)
            frame->remote = true;
        else
            return false;
    }
    return true;
}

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
    // Field 9, the identifier, is the last one a row must have; data fields are optional.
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
    // A row of 20 fields has 20 - 12 = 8 data bytes; one of 10 or 11 fields has none, as the count
    // is kept from going negative.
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
    // An unreadable time does not cost the row: the frame is kept at time 0.
    if (!AscLineRules::readSeconds(f[1].p, f[1].n, &seconds))
        seconds = 0.0;
    *frame = XBusFrame(bus, !tx, quint32(id), data);
    frame->setFd(false);
    // A row keeps the frame's status as text only: the frames of a log are
    // good frames.
    frame->setStatus(goodFrameStatus(bus));
    frame->setTimestamp(qint64(LogParser::logTimeToMs(seconds)));
    return true;
}

bool CSVLogParser::isConvertedHeader(const char *line, int length)
{
    static const char header[] = "\"Index\",\"Time(ms)\",\"ID\",";
    // The array's size counts the terminating zero, which the line does not have. Only this
    // beginning is compared, so the columns after it are not checked.
    const int n = int(sizeof header) - 1;
    return line && length >= n && memcmp(line, header, size_t(n)) == 0;
}

bool CSVLogParser::parseConvertedLine(const char *line, int length, LogCanFrame *frame)
{
    if (!line || !frame || length <= 0)
        return false;
    Fields f;
    if (!splitQuoted(line, length, &f) || f.size() != 8)
        return false;
    // Index, Time(ms), ID, Direction, Bus, Name, DLC, Data; a signal row
    // has no index.
    qint64 index = 0, timeMs = 0, dlc = 0;
    quint64 id = 0;
    // The order matters: readBusText() sets frame->fd, which the length limit at the end reads.
    // The frame may already be partly changed when a later test fails, so its content counts only
    // when the result is true.
    if (!AscLineRules::readDecimal(f[0].p, f[0].n, &index) || index < 1
        || !AscLineRules::readDecimal(f[1].p, f[1].n, &timeMs) || timeMs < 0
        || !AscLineRules::readHex(f[2].p, f[2].n, &id) || id > 0x1FFFFFFFu
        || !(f[3].is("Tx") || f[3].is("Rx")) || !readBusText(f[4], frame)
        || !AscLineRules::readDecimal(f[6].p, f[6].n, &dlc) || dlc < 0
        || dlc > (frame->fd ? 64 : 8))
        return false;
    // The data: two hexadecimal digits a byte, single blanks between.
    const Field &data = f[7];
    // A remote row must have an empty data field; the bytes its length covers are zeroed because
    // the caller's frame may still hold those of an earlier row.
    if (frame->remote) {
        if (data.n != 0)
            return false;
        std::memset(frame->data, 0, size_t(dlc));
    } else {
        // Three bytes read as "01 02 03", which is 3 * 3 - 1 = 8 characters. This exact length
        // keeps the reads below, at 3 * i and 3 * i + 1, inside the field.
        if (data.n != (dlc > 0 ? int(dlc) * 3 - 1 : 0))
            return false;
        for (int i = 0; i < int(dlc); ++i) {
            quint64 byte = 0;
            if ((i > 0 && data.p[3 * i - 1] != ' ')
                || !AscLineRules::readHex(data.p + 3 * i, 2, &byte))
                return false;
            frame->data[i] = char(byte);
        }
    }
    // A 29-bit identifier is marked EXT; an unmarked one beyond 11 bits is
    // 29-bit all the same.
    if (!frame->extended && frame->bus <= BusCan2 && id > 0x7FF)
        frame->extended = true;
    // A LIN identifier has six bits, 0 to 0x3F.
    if (frame->bus >= BusLin1 && id > 0x3F)
        return false;
    frame->id = quint32(id);
    frame->header = frame->fd ? quint8(frame->bus == BusCan1 ? 0xD0 : 0xD8) : 0;
    frame->tx = f[3].is("Tx");
    frame->timeMs = quint64(timeMs);
    frame->length = int(dlc);
    return true;
}

// Moves past the next '\n'. A last line without one still counts as a line; false means there was
// nothing left to read.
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
    // rewindLog() comes here with the file already open, and then only the position and the layout
    // are set anew.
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
    char first[64];
    const qint64 n = m_file.readLine(first, sizeof first);
    // An empty file gives n = 0 and a failed read -1; testing n first also protects first[n - 1]
    // below.
    m_converted = n > 0 && isConvertedHeader(first, int(n));
    if (m_converted) {
        // The rest of a header line longer than the buffer.
        if (first[n - 1] != '\n')
            skipLine();
        return true;
    }
    // The line just read is one of the header lines counted below, so counting starts again from
    // the top.
    if (!m_file.seek(0)) {
        *error = m_file.errorString();
        return false;
    }
    // A file with fewer lines is not an error here: the next readNext() finds its end.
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
    // No '\n' means either that the file ended or that the buffer was full. In the second case the
    // rest of the row is skipped, or the next call would take it for a row of its own.
    if (line[n - 1] != '\n') {
        // Every row ends with its line end: one without it was cut short.
        if (m_file.atEnd())
            return lastLineWithoutEnd(m_file, line, int(n));
        skipLine();
        return ReadResult::Skip;
    }
    // Line ends are not the three trailing characters the rule drops.
    int length = int(n);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    if (m_converted) {
        if (!parseConvertedLine(line, length, &m_read))
            return ReadResult::Skip;
        // The filter needs the identifier, bus and direction, so it can be asked only after the
        // row is parsed.
        if (!acceptsId(m_read.id, m_read.bus, m_read.tx))
            return ReadResult::Skip;
        makeDbcEntry(entry, m_read);
        return ReadResult::Entry;
    }
    if (!parseCsvLine(line, length, &m_work))
        return ReadResult::Skip;
    makeDbcEntry(entry, m_work.id(), m_work.busId(), m_work.dataRef().constData(),
                 m_work.dataLength(), false, false, m_work.isTx(), quint64(m_work.timestamp()));
    return ReadResult::Entry;
}
