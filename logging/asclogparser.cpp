/*
 * Reads a text log one line at a time and turns frame lines of the selected interface into
 * entries, leaving the syntax to AscLineRules. openLog has to succeed before rewindLog or readNext
 * can work, as all three share m_file and its read position. Lines that fail the rule for that
 * interface are skipped, not reported as errors.
 */
#include "asclogparser.h"

#include "asclinerules.h"

#include <settings/boundedread.h>

namespace {

// Longer lines are no frame lines (254 data bytes take ~800 characters).
constexpr int kLineBuffer = 4096;

} // namespace

ASCLogParser::ASCLogParser(IProject *project, QList<XFrameData> *frames, const QString &fileName,
                           ReplayFilter *filter, int unused)
    : LogParser(project, frames, fileName, filter, unused)
    , m_file(fileName)
{
}

ASCLogParser::~ASCLogParser() = default;

bool ASCLogParser::parseCanLine(const QString &line, XBusFrame *frame)
{
    // The named array keeps the bytes alive while parseCan reads them through a raw pointer.
    const QByteArray bytes = line.toLatin1();
    return AscLineRules::parseCan(bytes.constData(), bytes.size(), frame);
}

bool ASCLogParser::parseFlexRayLine(const QString &line, XBusFrame *frame)
{
    const QByteArray bytes = line.toLatin1();
    return AscLineRules::parseFlexRay(bytes.constData(), bytes.size(), frame);
}

bool ASCLogParser::openLog(QString *error)
{
    *error = openRegularFile(m_file, m_fileName, NoLogSizeLimit);
    // An empty string means success here.
    if (!error->isEmpty())
        return false;
    m_size = m_file.size();
    return true;
}

bool ASCLogParser::rewindLog(QString *error)
{
    if (!m_file.seek(0)) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

LogParser::ReadResult ASCLogParser::readNext(XFrameData *entry)
{
    char line[kLineBuffer];
    const qint64 n = m_file.readLine(line, sizeof line);
    if (n <= 0)
        return endOfLines(m_file, n);
    // readLine stores at most 4095 bytes plus a terminating zero, so a missing line end means the
    // file's end or a full buffer.
    if (line[n - 1] != '\n') {
        if (m_file.atEnd())
            return lastLineWithoutEnd(m_file, line, int(n));
        // Too long for a frame line: pass over the rest of it.
        char c = 0;
        while (m_file.getChar(&c) && c != '\n') {
        }
        return ReadResult::Skip;
    }
    const int interface = interfaceIndex();
    if (interface == BusCan1 || interface == BusCan2) {
        // Reused between lines: only the first read.length data bytes belong to this one.
        LogCanFrame &read = m_canWork;
        if (!AscLineRules::parseCan(line, int(n), &read))
            return ReadResult::Skip;
        if (!acceptsId(read.id, read.bus, read.tx))
            return ReadResult::Skip;
        // The entry keeps the channel's classic header; the mark tells FD.
        read.header = 0;
        makeDbcEntry(entry, read);
        return ReadResult::Entry;
    }
    if (interface == BusFlexRay1) {
        if (!AscLineRules::parseFlexRay(line, int(n), &m_work))
            return ReadResult::Skip;
        return flexRayEntry(m_work, entry);
    }
    return ReadResult::Skip;
}

