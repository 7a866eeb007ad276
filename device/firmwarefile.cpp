/*
 * Reads a firmware text file into header fields and decoded data lines, and accepts it only if the
 * MD5 of the decoded bytes matches the first line. load() fetches the bytes and hands them to
 * parse(), which walks the content with takeLine and a shared position.
 */
#include "firmwarefile.h"

#include <settings/boundedread.h>

#include <QCryptographicHash>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line without its end (LF or CR LF); pos moves past the line end.
QByteArray takeLine(const QByteArray &content, int &pos)
{
    // At the end of the content this yields an empty line, so a short file gives empty header
    // fields instead of failing here.
    const int end = content.indexOf('\n', pos);
    const int stop = end < 0 ? content.size() : end;
    QByteArray line = content.mid(pos, stop - pos);
    if (line.endsWith('\r'))
        line.chop(1);
    pos = end < 0 ? content.size() : end + 1;
    return line;
}

} // namespace

QByteArray FirmwareFile::decodeHexLine(const QByteArray &line)
{
    QByteArray bytes;
    bytes.reserve(line.size() / 2);
    int high = -1;
    for (const char c : line) {
        const int value = hexValue(c);
        // A skipped character does not reset the pending digit: "3-A" decodes to the single byte
        // 0x3A, as "3A" does.
        if (value < 0)
            continue;
        if (high < 0) {
            high = value;
        } else {
            bytes.append(char(high << 4 | value));
            high = -1;
        }
    }
    return bytes;
}

bool FirmwareFile::load(const QString &path)
{
    const FileContent file = readRegularFile(path, MaxFileBytes);
    if (!file.ok()) {
        m_error = file.error;
        return false;
    }
    return parse(file.bytes);
}

bool FirmwareFile::parse(const QByteArray &content)
{
    m_error.clear();
    m_lines.clear();
    m_fileSize = qint32(quint32(quint64(content.size())));
    int pos = 0;
    m_digest = QString::fromLatin1(takeLine(content, pos));
    // The labels are not compared: as many characters as a label has are dropped.
    m_buildTime = QString::fromLatin1(takeLine(content, pos).mid(6));
    m_version = QString::fromLatin1(takeLine(content, pos).mid(9));
    m_product = QString::fromLatin1(takeLine(content, pos).mid(9));

    QCryptographicHash md5(QCryptographicHash::Md5);
    while (pos < content.size()) {
        const QByteArray bytes = decodeHexLine(takeLine(content, pos));
        // The digest runs over the joined decoded bytes, so header text, line breaks and the case
        // of hex digits do not affect it.
        md5.addData(bytes);
        m_lines.append(bytes);
    }
    if (m_lines.isEmpty()) {
        m_error = QStringLiteral("no data lines");
        return false;
    }
    // toHex() gives lower-case digits and the comparison is exact, so a digest in upper case or
    // with trailing blanks is refused.
    if (QString::fromLatin1(md5.result().toHex()) != m_digest) {
        m_error = QStringLiteral("digest mismatch");
        // Data that failed the check must not stay available through dataLines().
        m_lines.clear();
        return false;
    }
    return true;
}
