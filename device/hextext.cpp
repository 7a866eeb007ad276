#include "hextext.h"

namespace {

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

const char kHexDigits[] = "0123456789ABCDEF";

QString byteText(const QByteArray &bytes, bool separated)
{
    if (bytes.isEmpty())
        return QString();
    const int stride = separated ? 3 : 2;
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
    return QString::number(value, 16).toUpper().rightJustified(hexWidth(value), QLatin1Char('0'));
}

QString hexNumberString(quint64 value)
{
    return QLatin1String("0x") + hexNumberDigits(value);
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
