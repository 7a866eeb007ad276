/*
 * Turns typed text and combo selections into numbers, and service flags into the rows to show;
 * nothing is kept between calls. A failed parse travels as an empty optional, from hexNumber
 * through periodicIdentifierByte to the caller. For the high bytes 0xF2 and 0xF3,
 * dynamicDidUpperIndex gives back the upper index that dynamicDataIdentifier was called with.
 */
#include "datapagetext.h"

namespace DataPageText {

std::optional<quint32> hexNumber(const QString &text, int bits)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (digits.isEmpty() || bits <= 0 || bits > 32)
        return std::nullopt;
    // The shift is done in 64 bits because bits may be 32; for 16 the limit is 0xFFFF.
    const quint64 limit = (quint64(1) << bits) - 1;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
        // Checked at every digit: a long run of digits never overflows.
        if (value > limit)
            return std::nullopt;
    }
    return quint32(value);
}

std::optional<quint8> periodicIdentifierByte(const QString &cellText)
{
    const std::optional<quint32> number = hexNumber(cellText, 16);
    if (!number)
        return std::nullopt;
    return quint8(*number & 0xFF);
}

quint16 dynamicDataIdentifier(int upperIndex, int lowerIndex, quint16 current)
{
    // With current 0xF312, no upper selection and lower index 5 the result is 0xF305.
    quint16 high = current & 0xFF00;
    if (upperIndex == 0)
        high = 0xF200;
    else if (upperIndex == 1)
        high = 0xF300;
    const quint16 low = lowerIndex >= 0 && lowerIndex <= 0xFF ? quint16(lowerIndex) : quint16(current & 0x00FF);
    return quint16(high | low);
}

int dynamicDidUpperIndex(quint16 identifier)
{
    switch (identifier >> 8) {
    case 0xF2: return 0;
    case 0xF3: return 1;
    default: return -1;
    }
}

IoControlRows ioControlRows(bool parameterUsed, int parameter, bool maskAdded)
{
    IoControlRows rows;
    // An unused parameter leaves all rows off, even with maskAdded set.
    if (!parameterUsed)
        return rows;
    rows.parameter = true;
    rows.maskBoxEnabled = true;
    rows.controlState = parameter == ShortTermAdjustment;
    rows.enableMask = maskAdded;
    return rows;
}

} // namespace DataPageText
