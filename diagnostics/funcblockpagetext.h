#pragma once

// Value rules of the function-block pages (security access, download, delay,
// customized service), free of any widget.

#include <QByteArray>
#include <QString>

namespace FuncBlockPageText {

// The most request bytes the customized service's field takes without a
// warning.
const int RawDataLimit = 4095;

// The key library's load result as its label shows it (untranslated; the
// texts are marked for the window's translation context).
struct KeyLibraryLoadState
{
    const char *text;
    const char *styleSheet;
};
// 0 loaded, -1 not loaded, -2 no GenerateKeyEx; anything else shows an
// empty label.
KeyLibraryLoadState keyLibraryLoadState(int code);
// The code the label shows for what a block holds: 0 when its library and
// GenerateKeyEx are loaded, else the empty state. Never loads anything.
int heldKeyLibraryCode(bool keyFunctionLoaded);

// Typed bytes as QByteArray::fromHex reads the Latin-1 text: characters
// that are no hex digits are skipped, digits pair from the right end (1 23
// gives 01 23).
QByteArray hexBytes(const QString &text);

// A memory address or size field: a leading "0x" (lower-case x only) is
// removed, the rest read as hexBytes; "0X1234" keeps its 0 as a digit.
QByteArray downloadFieldBytes(const QString &text);

// A memory address or size fitted to the length the
// addressAndLengthFormatIdentifier gives it: leading 00 bytes beyond the
// length are dropped. fits is false when the remaining bytes are more than
// the length, so that the value would be cut; bytes then holds what
// remained. A shorter value is left as it is (the block pads it).
struct DownloadFieldFit
{
    bool fits = false;
    QByteArray bytes;
};
DownloadFieldFit fitDownloadField(const QByteArray &bytes, int length);
// Why a memory address or size (bytes as fitDownloadField left them) does
// not fit the addressAndLengthFormatIdentifier: the value, the bytes it
// needs and the width the identifier gives the field.
QString downloadFieldMisfitText(const QByteArray &bytes, quint8 addressAndLengthFormatIdentifier,
                                bool address);
// The number of address bytes (low nibble) and size bytes (high nibble).
inline int addressLengthOf(quint8 addressAndLengthFormatIdentifier)
{
    return addressAndLengthFormatIdentifier & 0x0F;
}
inline int sizeLengthOf(quint8 addressAndLengthFormatIdentifier)
{
    return addressAndLengthFormatIdentifier >> 4;
}

// The customized service's text: white space removed anywhere (also line
// breaks), the rest read as hexBytes.
QByteArray customizedRequestBytes(const QString &text);
// The size warning is due once, when a request grows past the limit: the
// one stored before held no more than it, the new one does.
bool crossesRawDataLimit(int storedSize, int newSize);

// The delay field: a decimal number of milliseconds that the block's
// delay can hold (0 to 2147483647). False for an empty text, a text that is
// no number, or a larger number.
bool delayFromText(const QString &text, int *milliseconds);

} // namespace FuncBlockPageText
