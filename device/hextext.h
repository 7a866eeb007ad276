#pragma once

#include <QByteArray>
#include <QString>

// "0x" and upper-case digits, zero-padded to 2, 4, 8 or 16 digits by size.
QString hexNumberString(quint64 value);
// The same digits without the prefix.
QString hexNumberDigits(quint64 value);
// "00 AB 10": two upper-case digits a byte, single blanks between.
QString hexByteString(const QByteArray &bytes);
// "00AB10".
QString hexByteStringPacked(const QByteArray &bytes);
// Every non-hex character is skipped; digits pair from the end, so an odd
// count makes the first digit a byte on its own.
QByteArray bytesFromHexString(const QString &text);
