/*
 * Turns records into ASC text, one line per CAN frame and two per FlexRay frame. write() makes the
 * text in a member buffer, at the time the file gives the record, and passes it to holdRecord()
 * with a count for the size limit; writeHeld() takes such bytes and puts them into the current
 * file. CAN lines gather in m_line and leave in blocks, while a FlexRay pair goes to the file at
 * once and is flushed. Both classes add the count to m_byteCount, which decides when the file is
 * rotated, and both end a file with the same trailer.
 */
#include "asclogwriter.h"

#include "asclinerules.h"
#include "logrecordfields.h"
#include "wholerecordwrite.h"

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>

using namespace LogRecordFields;

namespace {

const char *const kTrailer = AscLineRules::trailer;
// The array's size includes its terminating zero, which does not belong in the file. The size has
// to come from the array: sizeof kTrailer would give the size of a pointer.
constexpr qint64 kTrailerSize = sizeof AscLineRules::trailer - 1;

// Message names are ASCII nearly always: spare the conversion then.
ShortText utf8(const QString &text)
{
    ShortText out;
    for (const QChar c : text) {
        // A code unit below 0x80 is the same single byte in UTF-8. The first one above that drops
        // what was copied so far and converts the whole text instead.
        if (c.unicode() >= 0x80) {
            const QByteArray bytes = text.toUtf8();
            out.clear();
            out.append(bytes.constData(), bytes.size());
            return out;
        }
        out.append(char(c.unicode()));
    }
    return out;
}

// The header of a file that holds nothing else yet, written anew.
bool rewriteHeader(QFile *file, const QByteArray &header, bool *cut)
{
    // The cut mark is cleared only once the file is empty and stands at 0; if either step fails it
    // keeps its value and no header is written.
    if (!file->resize(0) || !file->seek(0))
        return false;
    *cut = false;
    return WholeRecordWrite::write(file, header, cut);
}

} // namespace

QString logHeaderDate(const QDateTime &time, bool english)
{
    // The English locale fixes the names of days and months whatever the system's language. With
    // "ap" in the format, hh runs from 1 to 12: 13:05 is written as 01:05 with the afternoon mark.
    const QLocale locale = english ? QLocale(QLocale::English) : QLocale::system();
    return locale.toString(time, QStringLiteral("ddd MMM d hh:mm:ss.zzz ap yyyy"));
}

// --- CAN ------------------------------------------------------------------

CANASCLogWriter::CANASCLogWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                                 QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent)
{
    // Lines end with CR LF written as such: a text-mode device would double
    // the CR where the platform translates line ends. Reserved buffers keep
    // their room when emptied.
    m_line.reserve(WholeRecordWrite::blockSize + 1024);
    m_made.reserve(512);
    m_openMode = WholeRecordWrite::fileMode;
}

CANASCLogWriter::~CANASCLogWriter()
{
    // Closed here, while this class's overrides still answer. In the base destructor a virtual
    // call reaches LogWriter's own functions, not closeFile() and flushFile() below.
    close();
}

QByteArray CANASCLogWriter::header(const QString &date)
{
    // The same date stands in the first line and in the trigger block. "base hex" matches the
    // identifiers and data bytes that appendLine() writes in hexadecimal.
    const QByteArray d = date.toUtf8();
    return "date " + d + "\r\nbase hex  timestamps absolute\r\ninternal events logged\r\n"
           "// version 10.0.1\r\nBegin Triggerblock " + d + "\r\nStart of measurement\r\n";
}

void CANASCLogWriter::prepareFile()
{
    if (!WholeRecordWrite::write(m_file, header(logHeaderDate(startOfFile(), true)), &m_fileCut))
        reportFileFailure();
}

void CANASCLogWriter::restampFile()
{
    // This empties the file, so it may run only while the header is all that the file holds.
    if (!rewriteHeader(m_file, header(logHeaderDate(startOfFile(), true)), &m_fileCut))
        reportFileFailure();
}

quint64 CANASCLogWriter::appendLine(QByteArray &out, const FrameData &record)
{
    return appendLine(out, record, recordTimeNs(record));
}

quint64 CANASCLogWriter::appendLine(QByteArray &out, const FrameData &record, qint64 timeNs)
{
    CanRecord can;
    // Nothing has been appended yet, so a refused record leaves out as it was. The 0 cannot be
    // mistaken for a line's count, which is at least 56.
    if (!canRecord(record, &can))
        return 0;
    ShortText id;
    appendHex(id, can.id);
    if (can.extended)
        id.append('x');

    ShortText time;
    appendTimeMicros(time, timeNs);
    ShortText channel;
    // Buses count from 0 and channels in the file from 1: bus 0 is channel 1.
    appendDecimal(channel, can.bus + 1);
    const char *direction = directionText(can.sent);
    ShortText length;
    appendDecimal(length, can.length);

    out.append(' ');
    appendField(out, time, 10, true);
    out.append(' ');
    if (can.fd) {
        out.append("CANFD   ", 8);
        appendField(out, channel, 1, false);
        out.append(' ');
        out.append(direction, 2);
        out.append(' ');
        appendField(out, id, 10, true);
        out.append("  ", 2);
        appendField(out, utf8(record.name), 32, false);
        out.append(" 1 0 ", 5);
        // The DLC is one hexadecimal digit: 12 bytes give 9, 64 bytes give f. The length is capped
        // before it is narrowed to a byte, or 300 would wrap to 44 and get the DLC of another
        // length.
        const int dlc = lengthToDlc(quint8(qMin(can.length, 64)));
        out.append("0123456789abcdef"[dlc & 0x0F]);
        out.append(' ');
        appendField(out, length, 2, true);
        out.append(' ');
        // The growth of out is measured because the data text is the one part of the line whose
        // size enters the count.
        const int before = out.size();
        appendHexBytes(out, *can.data, true);
        const int dataText = out.size() - before;
        out.append("   100000  139   3000 0 0 0 0 0\r\n");
        // The other fields count as 111 whatever they hold, so a long message name does not bring
        // rotation nearer.
        return 111 + quint64(dataText);
    }
    appendField(out, channel, 1, false);
    out.append("  ", 2);
    appendField(out, id, 15, false);
    out.append(' ');
    out.append(direction, 2);
    if (can.remote) {
        // "r" and the DLC in hexadecimal: a remote frame carries no bytes.
        out.append("   r ", 5);
        // The length is kept within 0 to 8 first, so the digit is a classic DLC even when the
        // record claims more.
        out.append("0123456789abcdef"[lengthToDlc(quint8(qBound(0, can.length, 8))) & 0x0F]);
        out.append("\r\n", 2);
        return 56;
    }
    out.append("   d               ", 19);
    appendField(out, length, 2, false);
    out.append(' ');
    const int before = out.size();
    appendHexBytes(out, *can.data, true);
    const int dataText = out.size() - before;
    out.append("\r\n", 2);
    // The fixed part counts the same 56 as a remote frame's line; a data frame without bytes adds
    // only what its empty data text takes.
    return 56 + quint64(dataText);
}

void CANASCLogWriter::write(FrameData *record)
{
    // The file's time is settled first, because the line's text and the held record must carry the
    // same time.
    const qint64 ns = fileTimeNs(recordTimeNs(*record), *record);
    m_made.resize(0);
    const quint64 counted = appendLine(m_made, *record, ns);
    if (counted == 0) {
        reportUnplaced(*record);
        return;
    }
    // The bytes lie in m_made and last only until the next write() empties it.
    holdRecord(ns, m_made.constData(), m_made.size(), counted);
}

void CANASCLogWriter::writeHeld(const char *bytes, int size, quint64 counted)
{
    // A record refused here is neither buffered nor counted.
    if (!beginRecord())
        return;
    m_line.append(bytes, size);
    m_byteCount += counted;
    if (m_line.size() >= WholeRecordWrite::blockSize)
        writeLines();
    // Checked after the line is in m_line and counted, so the line that crosses the limit stays in
    // the file it was counted for.
    rotateWhenBeyond(m_byteCount);
}

void CANASCLogWriter::flushFile()
{
    // The lines waiting in m_line must reach the device before the base flushes it, or the flush
    // would leave them behind.
    if (m_file && m_file->isOpen())
        writeLines();
    LogWriter::flushFile();
}

void CANASCLogWriter::writeLines()
{
    if (m_line.isEmpty())
        return;
    if (!WholeRecordWrite::write(m_file, m_line, &m_fileCut))
        reportFileFailure();
    // Emptied after a failed write too: its lines are given up, not written again with the next
    // block.
    m_line.resize(0);
}

void CANASCLogWriter::closeFile()
{
    if (m_file && m_file->isOpen()) {
        // The order matters: waiting lines first, then the trailer as the last text, then the
        // flush, and the base closes the file after that.
        writeLines();
        if (!WholeRecordWrite::write(m_file, kTrailer, kTrailerSize, &m_fileCut)
            || !m_file->flush())
            reportFileFailure();
    }
    LogWriter::closeFile();
}

// --- FlexRay --------------------------------------------------------------

FlexrayAscLogWriter::FlexrayAscLogWriter(const QString &path, quint64 sizeLimit, uint maxCount,
                                         QObject *owner, QObject *parent)
    : LogWriter(path, sizeLimit, maxCount, parent), m_owner(owner)
{
    m_openMode = WholeRecordWrite::fileMode;
}

FlexrayAscLogWriter::~FlexrayAscLogWriter()
{
    close();
}

QByteArray FlexrayAscLogWriter::header(const QString &date)
{
    const QByteArray d = date.toUtf8();
    // Unlike the CAN header, this one ends its lines with LF alone and has no version line.
    return "date " + d + "\nbase hex  timestamps absolute\ninternal events logged\n"
           "Begin Triggerblock " + d + "\nStart of measurement\n";
}

void FlexrayAscLogWriter::prepareFile()
{
    if (!WholeRecordWrite::write(m_file, header(logHeaderDate(startOfFile(), true)), &m_fileCut)
        || !m_file->flush())
        reportFileFailure();
}

void FlexrayAscLogWriter::restampFile()
{
    if (!rewriteHeader(m_file, header(logHeaderDate(startOfFile(), true)), &m_fileCut)
        || !m_file->flush())
        reportFileFailure();
}

bool FlexrayAscLogWriter::lines(const FrameData &record, QByteArray *first, QByteArray *second,
                                quint64 *counted)
{
    return lines(record, record.timeText().toLatin1(), first, second, counted);
}

bool FlexrayAscLogWriter::lines(const FrameData &record, const QByteArray &time,
                                QByteArray *first, QByteArray *second, quint64 *counted)
{
    const XBusFrame *frame = flexRayFrame(record);
    if (!frame)
        return false;
    // Channel bits 1 and 2 trade places between the frame and the file; other values, such as 3
    // with both bits set, stay as they are.
    quint8 channel = frame->channelBits();
    if (channel == 2)
        channel = 1;
    else if (channel == 1)
        channel = 2;
    const QByteArray &bytes = frame->dataRef();
    const bool nullFrame = frame->isNullFrame();

    QByteArray common; // time to direction, shared by both lines after the kind
    common += ' ';
    appendDecimal(common, channel);
    common += ' ';
    QByteArray slotText, cycleText, lengthText, dataText;
    appendHex(slotText, frame->id());
    appendHex(cycleText, frame->cycleCount());
    appendHex(lengthText, quint64(bytes.size()));
    appendHexBytes(dataText, bytes, false);
    common += slotText + ' ' + cycleText + ' ' + directionText(frame->isTx()) + " 0 ";
    const QByteArray pduFlags = nullFrame ? "30003" : "30002";
    const QByteArray msgFlags = nullFrame ? "200003" : "200002";
    // The length stands twice, in hexadecimal: 16 bytes are written as "10 10".
    const QByteArray tail = " 0 0 0 x " + lengthText + ' ' + lengthText + ' ' + dataText;

    *first = time + " Fr PDU 0 0 1" + common + pduFlags + tail + " 0 0 0 0\n";
    *second = time + " Fr RMSG 0 0 1" + common + msgFlags + tail + " 0 0 0\n";
    *counted = 2 * quint64(time.size() + 2 + 4 + slotText.size() + cycleText.size()
                           + 2 + msgFlags.size() + 2 * lengthText.size()
                           + dataText.size() + 33);
    // The count charges both lines alike, with the width of the longer flags word, so it is a
    // measure for the size limit and not a sum of the bytes.
    return true;
}

void FlexrayAscLogWriter::write(FrameData *record)
{
    const qint64 own = recordTimeNs(*record);
    const qint64 ns = fileTimeNs(own, *record);
    // The record's own text while the file keeps the record's time.
    const QByteArray time = ns == own ? record->timeText().toLatin1() : secondsText(ns);
    quint64 counted = 0;
    if (!lines(*record, time, &m_first, &m_second, &counted)) {
        reportUnplaced(*record);
        return;
    }
    // Joined into one held record, so nothing can come between the two lines and a rotation cannot
    // part them.
    m_first += m_second;
    holdRecord(ns, m_first.constData(), m_first.size(), counted);
}

void FlexrayAscLogWriter::writeHeld(const char *bytes, int size, quint64 counted)
{
    if (!beginRecord())
        return;
    // The pair is written as a single record and flushed at once, so it does not wait in a buffer
    // of this class as CAN lines do.
    if (!WholeRecordWrite::write(m_file, bytes, size, &m_fileCut, WholeRecordWrite::oneRecord)
        || !m_file->flush())
        reportFileFailure();
    m_byteCount += counted;
    rotateWhenBeyond(m_byteCount);
}

void FlexrayAscLogWriter::closeFile()
{
    // No lines wait here, as writeHeld() has handed over its pairs already; only the trailer is
    // left to write.
    if (m_file && m_file->isOpen()) {
        if (!WholeRecordWrite::write(m_file, kTrailer, kTrailerSize, &m_fileCut)
            || !m_file->flush())
            reportFileFailure();
    }
    LogWriter::closeFile();
}
