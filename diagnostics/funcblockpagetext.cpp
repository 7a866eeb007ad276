/*
 * Converts the typed text of the function-block pages into bytes and numbers, and key library
 * results into label texts, without keeping any state. A download field goes through
 * downloadFieldBytes and then fitDownloadField; when that reports no fit, downloadFieldMisfitText
 * words the reason from the same remaining bytes. The typed bytes are all decoded by hexBytes,
 * which skips bad characters instead of reporting them.
 */
#include "funcblockpagetext.h"

#include "diagnosticpagetext.h"

#include <QCoreApplication>

#include <limits>

namespace FuncBlockPageText {

KeyLibraryLoadState keyLibraryLoadState(int code)
{
    switch (code) {
    case 0:
        return {QT_TRANSLATE_NOOP("DiagnosticWindow", "Load Success"),
                QT_TRANSLATE_NOOP("DiagnosticWindow", "color:green")};
    case -1:
        return {QT_TRANSLATE_NOOP("DiagnosticWindow", "Load Fail"),
                QT_TRANSLATE_NOOP("DiagnosticWindow", "color:red")};
    case -2:
        return {QT_TRANSLATE_NOOP("DiagnosticWindow", "Parse function Fail"),
                QT_TRANSLATE_NOOP("DiagnosticWindow", "color:red")};
    default:
        // The 1 from heldKeyLibraryCode ends here. Both members point to empty strings, not null,
        // so a caller can use them like the others.
        return {"", ""};
    }
}

int heldKeyLibraryCode(bool keyFunctionLoaded)
{
    // 1 stands for "nothing to say": no library held, or one without its
    // function; the outcome of a failed load is shown only by that load.
    return keyFunctionLoaded ? 0 : 1;
}

QByteArray hexBytes(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray downloadFieldBytes(const QString &text)
{
    // The prefix has to go first: fromHex would skip the x but keep the 0 as a digit, so "0x1234"
    // would give 00 12 34 instead of 12 34.
    if (text.startsWith(QLatin1String("0x")))
        return hexBytes(text.mid(2));
    return hexBytes(text);
}

DownloadFieldFit fitDownloadField(const QByteArray &bytes, int length)
{
    int first = 0;
    // Only zeros in excess of the length go: 00 00 12 34 becomes 00 12 34 for length 3 and 12 34
    // for length 2. 01 00 12 keeps its three bytes and does not fit 2.
    while (bytes.size() - first > length && bytes.at(first) == '\0')
        ++first;
    DownloadFieldFit fit;
    fit.bytes = bytes.mid(first);
    fit.fits = fit.bytes.size() <= length;
    return fit;
}

QString downloadFieldMisfitText(const QByteArray &bytes, quint8 addressAndLengthFormatIdentifier,
                                bool address)
{
    const QString what = address ? QCoreApplication::translate("DiagnosticWindow", "memory address")
                                 : QCoreApplication::translate("DiagnosticWindow", "memory size");
    const int length = address ? addressLengthOf(addressAndLengthFormatIdentifier)
                               : sizeLengthOf(addressAndLengthFormatIdentifier);
    return QCoreApplication::translate("DiagnosticWindow",
                                       "%1 needs %2 bytes, but the AddressAndLengthFormatIdentifier 0x%3 "
                                       "gives the %4 %5 bytes.")
        .arg(DiagnosticPageText::packedPrefixedHex(bytes))
        .arg(bytes.size())
        .arg(addressAndLengthFormatIdentifier, 2, 16, QLatin1Char('0'))
        .arg(what)
        .arg(length);
}

QByteArray customizedRequestBytes(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }
    return hexBytes(compact);
}

bool crossesRawDataLimit(int storedSize, int newSize)
{
    return newSize > RawDataLimit && storedSize <= RawDataLimit;
}

bool delayFromText(const QString &text, int *milliseconds)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // The bound is checked before the cast, as 2147483648 would not fit an int. On failure the
    // caller's value stays untouched.
    if (!ok || value > uint(std::numeric_limits<int>::max()))
        return false;
    *milliseconds = int(value);
    return true;
}

} // namespace FuncBlockPageText
