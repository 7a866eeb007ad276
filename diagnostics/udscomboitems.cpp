/*
 * Builds the text of the combo box entries in one pass over the byte values 0x00 to 0xFF. Each
 * value is formatted once, added to the whole-byte lists, and then, for 0x01 to 0x7F, to the
 * sub-function lists whose starting value it has reached. The pass must run upwards without gaps,
 * since an entry's position stands for its value.
 */
#include "udscomboitems.h"

namespace {

QString hexByte(int value)
{
    // Upper case comes last because base 16 yields lower-case digits: 10 becomes "0a", then "0A".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString UdsComboItems::securityAccessName(int value)
{
    // Parity alone picks the name, so 0x43 gives "ISOSAEReserved requestSeed" and 0x44
    // "ISOSAEReserved sendKey".
    const QString kind = (value % 2) ? QStringLiteral("requestSeed") : QStringLiteral("sendKey");
    if (value >= 0x01 && value <= 0x42)
        return kind;
    if (value >= 0x43 && value <= 0x5E)
        return QStringLiteral("ISOSAEReserved ") + kind;
    return QString();
}

UdsComboItems UdsComboItems::build()
{
    UdsComboItems items;
    for (int v = 0; v < 0x100; ++v) {
        const QString nn = hexByte(v);
        const QString code = QLatin1Char('$') + nn + QLatin1Char(':');
        const QString spaced = code + QLatin1Char(' ');
        items.codes.append(code);
        items.bareBytes.append(nn);
        items.codesWithSpace.append(spaced);
        items.prefixedCodes.append(QStringLiteral("0x") + nn + QLatin1Char(':'));

        // Values with bit 7 set are the suppress flag, never a sub-function.
        if (v == 0 || v > 0x7F)
            continue;
        items.testerPresent.append(spaced);
        // From 0x5F on the name is empty and the entry is just "$5F: ".
        const QString access = spaced + securityAccessName(v);
        items.securityAccess.append(access);
        // 0x7F is odd but excluded here, and the even test below rejects it too, so both lists end
        // up with 63 entries.
        if (v % 2 && v != 0x7F)
            items.requestSeed.append(access);
        else if (v % 2 == 0)
            items.sendKey.append(access);
        if (v >= 0x03)
            items.dtcSettingType.append(spaced);
        if (v >= 0x04) {
            items.ioControlParameter.append(spaced);
            items.routineControlType.append(spaced);
        }
        if (v >= 0x06) {
            items.diagnosticSession.append(spaced);
            items.resetType.append(spaced);
            items.communicationControl.append(spaced);
        }
        if (v >= 0x1A) {
            if (v == 0x42)
                items.readDtcReportType.append(spaced + QStringLiteral(" reportWWHOBDDTCByMaskRecord"));
            else if (v == 0x55)
                items.readDtcReportType.append(spaced
                                               + QStringLiteral(" reportWWHOBDDTCWithPermanentStatus"));
            else
                items.readDtcReportType.append(spaced);
        }
    }
    return items;
}
