#pragma once

#include <QByteArray>
#include <QString>

// How an on-board screen widget's value moves between what the user types
// (the physical value), what the widget record and the device commands hold
// (the raw value, 64 bits) and the bits of the screen message's payload.
// Plain functions on plain values: no state, no widget.
//
// Payload bit p is bit p % 8 of byte p / 8, bit 0 being the byte's least
// significant bit. A field's positions that fall outside the payload are
// neither read (they count as 0) nor written, so no start bit or length can
// reach memory past the bytes given.
namespace ScreenValueCodec {

// The field's value; 0 for a length of 0. Bits of a field longer than 64
// beyond its 64 least significant ones are not read.
quint64 extractRawValue(const QByteArray &bytes, bool intel, quint8 startBit, quint8 bitLength);
// Writes the bitLength least significant bits of raw into the field; every
// other payload bit keeps its state. A field longer than 64 bits gets zeros
// above bit 63.
void insertRawValue(QByteArray &bytes, bool intel, quint8 startBit, quint8 bitLength, quint64 raw);

// (value - offset) / factor cut toward zero into 64 bits, negative values in
// two's complement (-1 gives 2^64 - 1). A factor of 0 and a quotient that is
// no number give 0; a quotient beyond the 64-bit range gives the nearest end
// (2^64 - 1 above, 2^63 for the signed minimum below).
quint64 toRawValue(double value, double factor, double offset);
// raw * factor + offset, raw read as an unsigned number.
double toPhysicalValue(quint64 raw, double factor, double offset);
// raw * factor + offset, raw read as a signed (two's complement) 64-bit
// number: the inverse of toRawValue for a signed signal's values.
double toSignedPhysicalValue(quint64 raw, double factor, double offset);
// The physical value of a widget or signal by its value type (1 signed).
double physicalValue(quint64 raw, double factor, double offset, quint8 valueType);

// The signal limits travel as 32-bit raw numbers in 64-bit fields.
quint64 toRawLimit(double value, double factor, double offset);
// The physical limit of a 32-bit raw limit; a signed signal's limit is read
// as a signed 32-bit number, so a negative minimum comes back negative. An
// unsigned signal's limit is read with all 64 bits, as sent.
double limitToPhysical(quint64 rawLimit, double factor, double offset, quint8 valueType);

// The slider position in percent: (raw - rawMinimum) * 100 / (rawMaximum -
// rawMinimum) in unsigned 64-bit arithmetic, low 8 bits; 0 for an empty
// range. Modular arithmetic keeps a signed range right as long as both ends
// and the value are in the same two's complement form.
quint8 sliderPosition(quint64 raw, quint64 rawMinimum, quint64 rawMaximum);

// An identifier as typed: "0x..." or "x..." hexadecimal, "b..." binary (a 1
// is a one, any other character a zero), else decimal; letter case ignored.
// Text that is no number gives 0; the result keeps the number's low 32 bits
// (also for binary texts of more than 32 digits).
quint32 parseIdentifierText(const QString &text);

// The payload text of the raw data field: hexadecimal, characters that are
// no hexadecimal digits skipped.
QByteArray payloadFromText(const QString &text);

} // namespace ScreenValueCodec
