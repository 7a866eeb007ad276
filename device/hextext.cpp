/*
 * Formats numbers and byte arrays as upper-case hex and reads hex text back. The public formatting
 * functions only choose a flag; hexNumberText and byteText size the string first and then write
 * the characters in place.
 */
#include "hextext.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int hexWidth(quint64 value)
{
    if (value <= 0xFFu)
        return 2;
    if (value <= 0xFFFFu)
        return 4;
    if (value <= 0xFFFFFFFFu)
        return 8;
    return 16;
}

// Every trace row shows numbers this way, so the text is built in place
// rather than through several temporary strings.
QString hexNumberText(quint64 value, bool prefixed)
{
    const int width = hexWidth(value);
    const int offset = prefixed ? 2 : 0;
    QString text(offset + width, Qt::Uninitialized);
    QChar *out = text.data();
    if (prefixed) {
        out[0] = QLatin1Char('0');
        out[1] = QLatin1Char('x');
    }
    // Digits are written from last to first. The string starts uninitialized, so the loop must
    // fill each place after the prefix: 0x1A3 has width 4 and becomes 01A3.
    for (int i = width - 1; i >= 0; --i) {
        out[offset + i] = QLatin1Char(kHexDigits[value & 0x0F]);
        value >>= 4;
    }
    return text;
}

QString byteText(const QByteArray &bytes, bool separated)
{
    // Without this return, separated empty input would ask for a length of -1.
    if (bytes.isEmpty())
        return QString();
    const int stride = separated ? 3 : 2;
    // The fill already puts the blanks in place: three separated bytes take 3 * 3 - 1 = 8
    // characters.
    QString text(bytes.size() * stride - (separated ? 1 : 0), QLatin1Char(' '));
    QChar *out = text.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes.at(i));
        out[i * stride] = QLatin1Char(kHexDigits[byte >> 4]);
        out[i * stride + 1] = QLatin1Char(kHexDigits[byte & 0x0F]);
    }
    return text;
}

} // namespace

QString hexNumberDigits(quint64 value)
{
    return hexNumberText(value, false);
}

QString hexNumberString(quint64 value)
{
    return hexNumberText(value, true);
}

QString hexByteString(const QByteArray &bytes)
{
    return byteText(bytes, true);
}

QString hexByteStringPacked(const QByteArray &bytes)
{
    return byteText(bytes, false);
}

QByteArray bytesFromHexString(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}
