/*
 * Converts numbers and bytes to the text forms of the service pages, and maps stored values to
 * combo and sub-page indexes. No function keeps state. requestPreviewText and prefixedUpperHex
 * build on bareUpperHex, so a change to its form shows in both. The index lookups answer -1 for a
 * value without an item, while readDtcReportPage falls back to page 0.
 */
#include "diagnosticpagetext.h"

#include <device/hextext.h>

namespace DiagnosticPageText {

QString prefixedHex(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString bareLowerHex(quint64 value)
{
    return QString::number(value, 16);
}

QString bareUpperHex(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

QString prefixedUpperHex(quint64 value)
{
    return QStringLiteral("0x") + bareUpperHex(value);
}

QString packedPrefixedHex(const QByteArray &bytes)
{
    return QStringLiteral("0x") + hexByteStringPacked(bytes);
}

QString spacedLowerHex(const QByteArray &bytes)
{
    return hexByteString(bytes).toLower();
}

QByteArray bytesFromRawDataText(const QString &text, bool padOddCount)
{
    QString compact;
    compact.reserve(text.size() + 1);
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }
    // "123" becomes "1230" and decodes to 12 30. The count is taken after white space is gone,
    // since blanks would otherwise change whether it is odd.
    if (padOddCount && compact.size() % 2 != 0)
        compact.append(QLatin1Char('0'));
    return bytesFromHexString(compact);
}

QString requestPreviewText(quint32 requestId, const QByteArray &request)
{
    return bareUpperHex(requestId) + QLatin1Char(' ') + hexByteString(request);
}

int comboIndexForValue(int value, int firstValue, int count)
{
    const int index = value - firstValue;
    return index >= 0 && index < count ? index : -1;
}

namespace {
constexpr int kAccessTypePairs = 63;
}

// A seed and its key share an item: 0x03 and 0x04 both give 1. Type 0 counts as the first item,
// and 0x7F gives 63, one past the end, hence -1.
int funcBlockAccessTypeIndex(quint8 accessType)
{
    const int index = accessType == 0 ? 0 : (accessType - 1) / 2;
    return index < kAccessTypePairs ? index : -1;
}

// Returns the odd type of the pair, so 0x04 sent through both functions comes back as 0x03.
int funcBlockAccessTypeFromIndex(int index)
{
    return index >= 0 && index < kAccessTypePairs ? 2 * index + 1 : -1;
}

CommunicationTypeView communicationTypeView(quint8 communicationType)
{
    CommunicationTypeView view;
    view.normalMessages = communicationType & 0x01;
    view.networkManagement = communicationType & 0x02;
    const int network = communicationType >> 4;
    if (network == 0) {
        view.network = CommunicationTypeView::AllNetworks;
    } else if (network == 15) {
        view.network = CommunicationTypeView::ThisNetwork;
    } else {
        view.network = CommunicationTypeView::SpecificNetwork;
        // Type 0x21 has network number 2, so it shows as index 1, with normal messages on.
        view.specificNetworkIndex = network - 1;
    }
    return view;
}

quint8 communicationTypeWithNetwork(quint8 communicationType, int network)
{
    // Both parts are masked so that neither spills into the other: 0x01 with network 2 gives 0x21.
    return quint8((communicationType & 0x0F) | ((network & 0x0F) << 4));
}

quint8 communicationTypeWithBit(quint8 communicationType, int bit, bool on)
{
    // Keeps the bit number within 0 to 3, so the network number in the high nibble stays
    // untouched; bit 4 would act on bit 0.
    const quint8 mask = quint8(1u << (bit & 0x03));
    return on ? quint8(communicationType | mask) : quint8(communicationType & ~mask);
}

int preDefinedClearIndex(const QByteArray &groupOfDtc)
{
    if (groupOfDtc == QByteArray(3, '\0'))
        return 0;
    if (groupOfDtc == QByteArray(3, '\xFF'))
        return 1;
    return -1;
}

int readDtcReportPage(quint8 reportType)
{
    switch (reportType) {
    case 0x01: case 0x02: case 0x0F: case 0x11: case 0x12: case 0x13:
        return 17;
    case 0x04: return 3;
    case 0x05: return 4;
    case 0x06: case 0x10: return 16;
    case 0x07: case 0x08: return 8;
    case 0x09: return 9;
    case 0x16: return 2;
    case 0x17: return 5;
    case 0x18: return 6;
    case 0x19: return 7;
    case 0x42: return 10;
    case 0x55: return 11;
    default: return 0;
    }
}

bool readDtcMaskRecordFits(quint8 reportType, int maskRecordSize)
{
    switch (reportType) {
    case 0x09: case 0x18: case 0x19:
        return maskRecordSize == 3;
    case 0x04: case 0x06: case 0x10:
        return maskRecordSize >= 3;
    default:
        // Report types not listed above accept a record of any size.
        return true;
    }
}

} // namespace DiagnosticPageText
