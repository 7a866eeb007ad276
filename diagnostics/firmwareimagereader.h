#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

class QIODevice;

// One data record (S1, S2 or S3) of a Motorola S-record file.
struct FirmwareRecord
{
    int lineNumber = 0;
    quint32 address = 0;
    int addressLength = 0;  // 2 for S1, 3 for S2, 4 for S3
    QString text;
    QByteArray data;
    quint8 byteCount = 0;   // bytes decoded from the line: the count field plus one
    quint8 recordType = 0;
    quint8 checksum = 0;
};

// Reads a Motorola S-record image into its data records, ordered by load
// address, and hands it out as contiguous blocks. Every line must read as
// a record of a known type (S0-S3, S5-S9) with its count, address and
// checksum: a damaged record of any type, a data record that overlaps
// another one, a line that is no record, a zero byte in a line (no line
// end: the text after it is part of the line), a reserved S4 line, a
// termination record with data and a count record (S5, S6) that disagrees
// with the data records read make the whole image unusable: a download must
// never program a guess. Lines end with LF, CR LF or CR; blank lines are
// allowed.
class FirmwareImageReader
{
public:
    FirmwareImageReader() = default;

    // An ECU's flash holds a few megabytes; at three characters a byte an
    // S-record file of an image of 20 MB stays below this, and each record
    // read is kept with its text, so a larger file would cost many times
    // its size in memory.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    // 0 read; -1 the path is no regular file within MaxFileBytes, a read
    // fails, or the file is damaged (errorString() names the line).
    int load(const QString &path);
    // The same from bytes already in memory.
    int loadData(const QByteArray &bytes);
    // True for a valid S-record line. A valid data record is stored; one that
    // overlaps a stored record is refused (false, with the reason), as is a
    // line that is no valid record. A blank line gives false without a reason.
    bool parseLine(const QString &line, int lineNumber);
    // 0 and the next contiguous block at or above the address; -1 none.
    int nextBlock(quint32 &address, QByteArray &out) const;

    // All contiguous blocks in address order.
    QList<QPair<quint32, QByteArray>> blocks() const;

    QString path() const { return m_path; }
    QString fileName() const { return m_fileName; }
    int headerLine() const { return m_headerLine; }
    const QMap<quint32, FirmwareRecord> &records() const { return m_records; }
    QString errorString() const { return m_errorString; }

private:
    int read(QIODevice &device);
    // The line without its line end; false with m_errorString set when it is
    // no record that can be used.
    bool parseBytes(const char *line, int length, int lineNumber);
    bool overlaps(quint32 address, int size) const;
    // The bytes of an S5 or S6 line whose checksum held.
    bool checkCount(const unsigned char *bytes, int count, int type, int lineNumber);

    QString m_path;
    QString m_fileName;
    int m_headerLine = 0;
    QMap<quint32, FirmwareRecord> m_records;
    quint32 m_dataRecordCount = 0; // S1-S3 records read so far, the empty ones too
    QString m_errorString;
};
