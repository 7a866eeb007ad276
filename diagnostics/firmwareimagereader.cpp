#include "firmwareimagereader.h"

#include <settings/boundedread.h>

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>


namespace {

// The longest S-record line: type, count and 255 bytes in hexadecimal.
const int MaxRecordChars = 2 + 2 + 255 * 2;

enum class LineKind { Valid, Invalid, BadData };

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The lines of a device, each ended by LF, CR LF or a CR alone: an image
// saved with CR line ends is as many records as it shows, not one line
// whose first record hides the others. A line is held up to a limit only.
class RecordLines
{
public:
    enum Result { Line, End, TooLong, ReadFailed };

    RecordLines(QIODevice &device, int limit)
        : m_device(device)
        , m_limit(limit)
    {
        m_line.reserve(limit);
    }

    // Line: line() holds the next line without its end. TooLong: line()
    // holds its first characters, and the rest is not read.
    Result next()
    {
        m_line.resize(0);
        for (;;) {
            if (m_at == m_size && !fill())
                return m_failed ? ReadFailed : m_line.isEmpty() ? End : Line;
            if (m_afterCr) {
                m_afterCr = false;
                if (m_chunk[m_at] == '\n') {
                    ++m_at; // the second half of a CR LF
                    continue;
                }
            }
            const char *begin = m_chunk + m_at;
            const char *end = m_chunk + m_size;
            const char *stop = begin;
            while (stop != end && *stop != '\n' && *stop != '\r')
                ++stop;
            const int n = int(stop - begin);
            if (m_line.size() + n > m_limit) {
                m_line.append(begin, m_limit - m_line.size());
                return TooLong;
            }
            m_line.append(begin, n);
            m_at += n;
            if (stop != end) {
                m_afterCr = *stop == '\r';
                ++m_at;
                return Line;
            }
        }
    }

    const QByteArray &line() const { return m_line; }

private:
    // Driven by what each read gives, not by atEnd(): a file whose size is
    // unknown (0) would otherwise look empty without a read being tried.
    bool fill()
    {
        const qint64 n = m_device.read(m_chunk, sizeof m_chunk);
        m_failed = n < 0 || !readFailure(m_device).isEmpty();
        m_at = 0;
        m_size = n > 0 && !m_failed ? int(n) : 0;
        return m_size > 0;
    }

    QIODevice &m_device;
    const int m_limit;
    QByteArray m_line;
    char m_chunk[16 * 1024];
    int m_at = 0;
    int m_size = 0;
    bool m_afterCr = false;
    bool m_failed = false;
};

} // namespace

int FirmwareImageReader::load(const QString &path)
{
    m_records.clear();
    QFile file;
    m_errorString = openRegularFile(file, path, MaxFileBytes);
    if (!m_errorString.isEmpty())
        return -1;
    m_path = path;
    m_fileName = QFileInfo(path).fileName();
    return read(file);
}

int FirmwareImageReader::loadData(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

int FirmwareImageReader::read(QIODevice &device)
{
    QElapsedTimer timer;
    timer.start();
    m_records.clear();
    m_headerLine = 0;
    m_dataRecordCount = 0;
    m_errorString.clear();
    int lineNumber = 0;
    // Lines are read into a bounded buffer: a longer line can only be
    // invalid, and it refuses the file without growing a buffer.
    RecordLines lines(device, MaxRecordChars + 64);
    for (;;) {
        const RecordLines::Result result = lines.next();
        if (result == RecordLines::End)
            break;
        if (result == RecordLines::ReadFailed) {
            const QString failure = readFailure(device);
            m_errorString = QStringLiteral("Cannot read %1: %2")
                                .arg(m_path, failure.isEmpty() ? device.errorString() : failure);
            m_records.clear();
            return -1;
        }
        ++lineNumber;
        if (result == RecordLines::TooLong) {
            // No record is this long, and a line too long to be one is no
            // line to skip either: the file is not the image it claims.
            m_errorString = lines.line().startsWith('S') ? QStringLiteral("Line %1: S-record too long").arg(lineNumber)
                                                         : QStringLiteral("Line %1: not an S-record").arg(lineNumber);
            m_records.clear();
            return -1;
        }
        if (!parseBytes(lines.line().constData(), lines.line().size(), lineNumber)) {
            m_records.clear();
            return -1;
        }
    }
    qDebug() << lineNumber + 1 << " line readed";
    qDebug("Time elapsed: %d ms", int(timer.elapsed()));
    return 0;
}

bool FirmwareImageReader::parseLine(const QString &line, int lineNumber)
{
    m_errorString.clear();
    if (line.trimmed().isEmpty())
        return false; // a blank line is no record, and no fault either
    const QByteArray bytes = line.toLatin1();
    return parseBytes(bytes.constData(), bytes.size(), lineNumber);
}

bool FirmwareImageReader::parseBytes(const char *line, int length, int lineNumber)
{
    // Blanks at both ends do not count. A zero byte is no line end: what
    // follows it (often the next record, where a line end was damaged) is
    // part of the line, so the line is refused rather than cut short.
    int begin = 0;
    int end = length;
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    if (begin == end)
        return true; // blank lines are allowed between records
    // A line that is no record may be a record that lost its first
    // characters: its data would be missing from the image.
    if (end - begin < 2 || line[begin] != 'S' || line[begin + 1] < '0' || line[begin + 1] > '9') {
        m_errorString = QStringLiteral("Line %1: not an S-record").arg(lineNumber);
        return false;
    }
    const int type = line[begin + 1] - '0';
    // S4 is reserved: a line of that type is most likely a data record whose
    // type digit was damaged, which its checksum does not cover.
    if (type == 4) {
        m_errorString = QStringLiteral("Line %1: record type S4 not recognised").arg(lineNumber);
        return false;
    }
    const bool dataRecord = type >= 1 && type <= 3;
    const bool countRecord = type == 5 || type == 6;
    auto bad = [&](const QString &reason) {
        m_errorString = QStringLiteral("Line %1: invalid S%2 record: %3").arg(lineNumber).arg(type).arg(reason);
        return false;
    };

    unsigned char bytes[256 + 8];
    int count = 0;
    int high = -1;
    for (int i = begin + 2; i < end; ++i) {
        const char c = line[i];
        if (isBlank(c))
            continue;
        if (c == '\0')
            return bad(QStringLiteral("a zero byte in the line"));
        const int v = hexValue(c);
        if (v < 0)
            return bad(QStringLiteral("'%1' is no hexadecimal digit").arg(QLatin1Char(c)));
        if (high < 0) {
            high = v;
            continue;
        }
        if (count == int(sizeof bytes))
            return bad(QStringLiteral("too many bytes"));
        bytes[count++] = static_cast<unsigned char>(high << 4 | v);
        high = -1;
    }
    if (high >= 0)
        return bad(QStringLiteral("odd number of hexadecimal digits"));
    if (count == 0)
        return bad(QStringLiteral("no bytes"));
    if (bytes[0] != count - 1) {
        qDebug() << "err: ba.count = " << count << ", sd.count =" << bytes[0];
        return bad(QStringLiteral("byte count %1 but %2 bytes follow").arg(bytes[0]).arg(count - 1));
    }
    unsigned sum = 0;
    for (int i = 0; i < count - 1; ++i)
        sum += bytes[i];
    const quint8 checksum = quint8(~sum & 0xFF);
    if (checksum != bytes[count - 1]) {
        qDebug() << "err: cksum = " << checksum << ", ba.val = " << bytes[count - 1];
        return bad(QStringLiteral("checksum 0x%1 expected, 0x%2 found")
                       .arg(checksum, 2, 16, QLatin1Char('0'))
                       .arg(bytes[count - 1], 2, 16, QLatin1Char('0')));
    }
    if (countRecord)
        return checkCount(bytes, count, type, lineNumber);
    // The header and the termination records have an address too: 2 bytes
    // for S0 and S9, 3 for S8, 4 for S7.
    const int addressLength = dataRecord ? type + 1 : type == 0 ? 2 : 11 - type;
    if (count < 1 + addressLength + 1)
        return bad(QStringLiteral("too short for its address"));
    if (type == 0) {
        m_headerLine = lineNumber;
        return true;
    }
    if (!dataRecord) {
        // A termination record holds the start address only: bytes after
        // it may be the data of a record whose type digit was damaged.
        if (count != 1 + addressLength + 1)
            return bad(QStringLiteral("%1 bytes after the start address; a termination record holds none")
                           .arg(count - 2 - addressLength));
        return true;
    }
    quint32 address = 0;
    for (int i = 0; i < addressLength; ++i)
        address = address << 8 | bytes[1 + i];
    const int dataSize = count - 2 - addressLength;
    if (quint64(address) + quint64(dataSize) > Q_UINT64_C(0x100000000))
        return bad(QStringLiteral("data run past the end of the address space"));
    ++m_dataRecordCount;
    if (dataSize == 0)
        return true; // nothing to program
    if (overlaps(address, dataSize)) {
        m_errorString = QStringLiteral("Line %1: S%2 record at 0x%3 overlaps data already read")
                            .arg(lineNumber)
                            .arg(type)
                            .arg(QString::number(address, 16).toUpper());
        return false;
    }
    FirmwareRecord record;
    record.lineNumber = lineNumber;
    record.address = address;
    record.addressLength = addressLength;
    record.data = QByteArray(reinterpret_cast<const char *>(bytes) + 1 + addressLength, dataSize);
    record.byteCount = quint8(count);
    record.recordType = quint8(type);
    record.checksum = checksum;
    m_records.insert(address, record);
    return true;
}

bool FirmwareImageReader::checkCount(const unsigned char *bytes, int count, int type, int lineNumber)
{
    // S5 holds the number of data records before it in 2 bytes, S6 in 3.
    const int width = type == 5 ? 2 : 3;
    if (count != 1 + width + 1) {
        m_errorString = QStringLiteral("Line %1: invalid S%2 record: %3 bytes of count, %4 expected")
                            .arg(lineNumber)
                            .arg(type)
                            .arg(count - 2)
                            .arg(width);
        return false;
    }
    quint32 announced = 0;
    for (int i = 0; i < width; ++i)
        announced = announced << 8 | bytes[1 + i];
    if (announced != m_dataRecordCount) {
        m_errorString = QStringLiteral("Line %1: the S%2 record counts %3 data records, but %4 were read: "
                                       "records are missing or extra")
                            .arg(lineNumber)
                            .arg(type)
                            .arg(announced)
                            .arg(m_dataRecordCount);
        return false;
    }
    return true;
}

bool FirmwareImageReader::overlaps(quint32 address, int size) const
{
    auto next = m_records.lowerBound(address);
    if (next != m_records.constEnd() && quint64(next.key()) < quint64(address) + quint64(size))
        return true;
    if (next == m_records.constBegin())
        return false;
    --next;
    return quint64(next.key()) + quint64(next->data.size()) > address;
}

int FirmwareImageReader::nextBlock(quint32 &address, QByteArray &out) const
{
    auto it = m_records.lowerBound(address);
    if (it == m_records.constEnd())
        return -1;
    address = it.key();
    out = it->data;
    quint64 end = quint64(address) + quint64(out.size());
    for (++it; it != m_records.constEnd() && quint64(it.key()) == end; ++it) {
        out.append(it->data);
        end += quint64(it->data.size());
    }
    return 0;
}

QList<QPair<quint32, QByteArray>> FirmwareImageReader::blocks() const
{
    QList<QPair<quint32, QByteArray>> result;
    quint64 from = 0;
    while (from <= 0xFFFFFFFFu) {
        quint32 address = quint32(from);
        QByteArray data;
        if (nextBlock(address, data) != 0)
            break;
        from = quint64(address) + quint64(data.size());
        result.append(qMakePair(address, data));
    }
    return result;
}
