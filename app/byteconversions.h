#pragma once

#include <QByteArray>
#include <QString>

// Conversions between byte arrays and numbers. Multi-byte numbers are
// big-endian: the byte at index 0 is the most significant one.

// The first count bytes as a number; bytes past the end of the array are not
// read (a count above the size reads the whole array). 0 for count <= 0.
// Of more than 8 bytes only the last 8 count.
quint64 bytesToUInt64(const QByteArray &bytes, int count);
QByteArray uint64ToBytes(unsigned long long value, int count);
QByteArray uint64ToBytes8(unsigned long long value);

// The first 8 bytes as the bits of an IEEE 754 double; 0 when the array is
// shorter.
double bytesToDouble(const QByteArray &bytes);

// Hexadecimal text to bytes; blanks and other non-hex characters are skipped.
QByteArray hexTextToBytes(const QString &text);

// Packed BCD, two decimal digits per byte. A nibble above 9, or a number
// too large for 64 bits, is no BCD: the result is then 0 and *ok false.
quint64 bcdToUInt64(const QByteArray &bytes, bool *ok = nullptr);
// No leading zero byte; an empty array for 0.
QByteArray uint64ToBcd(unsigned long long value);
