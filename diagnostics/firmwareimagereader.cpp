#include "firmwareimagereader.h"

#include <settings/boundedread.h>

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstring>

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
    QByteArray line(MaxRecordChars + 64, Qt::Uninitialized);
    // Driven by what each read gives, not by atEnd(): a file whose size is
    // unknown (0) would otherwise look empty without a read being tried.
    for (;;) {
        const qint64 n = device.readLine(line.data(), line.size());
        if (n <= 0) {
            const QString failure = readFailure(device);
            if (!failure.isEmpty()) {
                m_errorString = QStringLiteral("Cannot read %1: %2").arg(m_path, failure);
                m_records.clear();
                return -1;
            }
            break;
        }
        const bool complete = line.at(int(n) - 1) == '\n' || device.atEnd();
        ++lineNumber;
        if (!complete) {
            // No record is this long, and a line too long to be one is no
            // line to skip either: the file is not the image it claims.
            m_errorString = line.startsWith('S') ? QStringLiteral("Line %1: S-record too long").arg(lineNumber)
                                                 : QStringLiteral("Line %1: not an S-record").arg(lineNumber);
            m_records.clear();
            return -1;
        }
        if (!parseBytes(line.constData(), int(n), lineNumber) && !m_errorString.isEmpty()) {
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
    // The text ends at a zero byte; blanks at both ends do not count.
    const void *zero = memchr(line, 0, size_t(length));
    int begin = 0;
    int end = zero ? int(static_cast<const char *>(zero) - line) : length;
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
    const bool dataRecord = type >= 1 && type <= 3;
    const bool countRecord = type == 5 || type == 6;
    auto bad = [&](const QString &reason) {
        if (dataRecord || countRecord)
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
    if (type == 0) {
        m_headerLine = lineNumber;
        return true;
    }
    if (countRecord)
        return checkCount(bytes, count, type, lineNumber);
    if (!dataRecord)
        return true;

    const int addressLength = type + 1;
    if (count < 1 + addressLength + 1)
        return bad(QStringLiteral("too short for its address"));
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
