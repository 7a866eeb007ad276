#pragma once

// S-record lines for the firmware tests, built with their count and
// checksum so that a table row can say only what it means to break.
#include <QByteArray>
#include <QString>

namespace SRecordFixture {

// One record of the given type; addressLength bytes of address (2, 3 or 4
// for S1, S2, S3; 3 for the count of S6; 2 for the others).
inline QByteArray line(int type, quint32 address, const QByteArray &data)
{
    const int addressLength = type == 2 || type == 6 || type == 8 ? 3 : type == 3 || type == 7 ? 4 : 2;
    QByteArray bytes;
    bytes.append(char(addressLength + data.size() + 1));
    for (int i = addressLength - 1; i >= 0; --i)
        bytes.append(char((address >> (8 * i)) & 0xFF));
    bytes += data;
    unsigned sum = 0;
    for (const char b : bytes)
        sum += quint8(b);
    bytes.append(char(~sum & 0xFF));
    return "S" + QByteArray::number(type) + bytes.toHex().toUpper() + "\n";
}

// A pattern that differs from byte to byte and from range to range.
inline QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed * 7 + 1) & 0xFF);
    return data;
}

// Data at start..start+size-1 in S1/S2/S3 records of `chunk` bytes.
inline QByteArray range(int type, quint32 start, const QByteArray &data, int chunk = 32)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += chunk)
        out += line(type, start + quint32(at), data.mid(at, chunk));
    return out;
}

} // namespace SRecordFixture
