#pragma once

// Value rules of the data, DTC-clearing, IO-control and routine pages that
// need no widget: typed numbers, the periodic identifier column, the
// dynamically defined identifier and what the IO-control page shows.

#include <QByteArray>
#include <QString>

#include <optional>

namespace DataPageText {

// A typed hex number: blanks around it and a leading "0x" or "0X" are
// accepted; any other character, no digit at all, or a value wider than
// bits (at most 32) makes it no number.
std::optional<quint32> hexNumber(const QString &text, int bits);

// The byte a cell of the periodic identifier column stands for: the low
// byte of a 16-bit hex number ("F201" and "01" both give 0x01).
std::optional<quint8> periodicIdentifierByte(const QString &cellText);

// The dynamically defined identifier of the two DID combos: item 0 of the
// upper list is 0xF2, item 1 0xF3, item i of the lower list the byte i. A
// combo without a selection keeps that byte of the current identifier, so
// an identifier the lists cannot show is never half overwritten by them.
quint16 dynamicDataIdentifier(int upperIndex, int lowerIndex, quint16 current);
// The upper item of an identifier's high byte; -1 when the list has none.
int dynamicDidUpperIndex(quint16 identifier);

// The rows of the IO-control group that a service's flags call for.
struct IoControlRows {
    bool parameter = false;       // caption and combo of the control parameter
    bool maskBoxEnabled = false;  // "Add Control Mask Bits" can be ticked
    bool controlState = false;    // caption and field of the control state
    bool enableMask = false;      // caption and field of the enable mask
};
inline constexpr int ShortTermAdjustment = 3;
IoControlRows ioControlRows(bool parameterUsed, int parameter, bool maskAdded);

} // namespace DataPageText
