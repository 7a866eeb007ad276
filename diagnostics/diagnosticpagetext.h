#pragma once

// The text forms and small value rules of the diagnostic window's service
// pages, free of any widget so that the page code only moves values around.

#include <QByteArray>
#include <QString>

namespace DiagnosticPageText {

// "0x" and lower-case digits without leading zeros: 0x7E0 shows as 0x7e0.
QString prefixedHex(quint64 value);
// Lower-case digits, no prefix: 0xF190 shows as f190.
QString bareLowerHex(quint64 value);
// Upper-case digits, no prefix: 0x7E0 shows as 7E0.
QString bareUpperHex(quint64 value);
// "0x" and upper-case digits without leading zeros: 0x0203 shows as 0x203.
QString prefixedUpperHex(quint64 value);
// "0x" and two upper-case digits a byte: 00 01 00 00 shows as 0x00010000.
QString packedPrefixedHex(const QByteArray &bytes);
// Two lower-case digits a byte, single blanks between: "2e f1 90".
QString spacedLowerHex(const QByteArray &bytes);

// What a raw-parameter field hands its service: white space removed, an odd
// count of the remaining characters padded with a trailing "0" when asked
// (the last digit becomes a high nibble), then decoded as hex with every
// other character skipped. Never fails; no digits give no bytes.
QByteArray bytesFromRawDataText(const QString &text, bool padOddCount);

// The request preview: the request id in bare upper hex, one blank, the
// request bytes in spaced upper hex ("7E0 10 03"; "7E0 " with no bytes).
QString requestPreviewText(quint32 requestId, const QByteArray &request);

// Index of a value in a combo list of count entries that starts at
// firstValue; -1 (no selection) for a value outside the list, so that a
// stored value the list cannot show is never written back through it.
int comboIndexForValue(int value, int firstValue, int count);

// The security-access block's pair of access-type lists: item i stands for
// requestSeed 2i + 1 and sendKey 2i + 2 (63 items, $01 to $7D). An access
// type without an item gives -1.
int funcBlockAccessTypeIndex(quint8 accessType);
// The requestSeed access type of an item; -1 for no item.
int funcBlockAccessTypeFromIndex(int index);

// The communication-control type byte as the page shows it.
struct CommunicationTypeView {
    enum Network { AllNetworks, SpecificNetwork, ThisNetwork };
    bool normalMessages = false;
    bool networkManagement = false;
    Network network = AllNetworks;
    int specificNetworkIndex = -1; // entry "1" to "14" as index 0 to 13
};
CommunicationTypeView communicationTypeView(quint8 communicationType);
// The type byte with its network number (bits 4 to 7) replaced.
quint8 communicationTypeWithNetwork(quint8 communicationType, int network);
// The type byte with one of its low bits set or cleared.
quint8 communicationTypeWithBit(quint8 communicationType, int bit, bool on);

// Clear-DTC group: index of the pre-defined choice (0 for 00 00 00,
// 1 for FF FF FF) or -1 when the group is a custom one.
int preDefinedClearIndex(const QByteArray &groupOfDtc);

// The read-DTC page: the sub-page a report type uses, and whether a mask
// record of that size can be shown for it (three bytes exactly or at least).
int readDtcReportPage(quint8 reportType);
bool readDtcMaskRecordFits(quint8 reportType, int maskRecordSize);

} // namespace DiagnosticPageText
