#pragma once

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

class FrameData;

// The numbers the log writers read from a decoded frame record's texts.
// Each parser is exact for the texts the dispatcher makes and falls back to
// Qt's number parsing for anything else.
namespace LogRecordFields {

// The time text (seconds) in nanoseconds, exact to the digits written.
// False when the text is not a number.
bool timeNs(const QString &text, qint64 *ns);
// The identifier text as hexadecimal, "0x" prefix optional, low 32 bits.
bool hexId(const QString &text, quint32 *id);
// A decimal text, such as the data length.
bool decimal(const QString &text, int *value);
// The bus number of the record's bus name (busIdFromName); -1 for none.
int busNumber(const QString &channelText);
// Identifier without its extended-frame mark.
inline quint32 plainId(quint32 id) { return id & 0x1FFFFFFFu; }

// A CAN or CAN FD record as the writers place it. Its kind comes from the
// record's bus frame, never from the type text the views show ("CAN EXT",
// "CAN FD EXT Remote", ...).
struct CanRecord
{
    int bus = 0;     // BusCan1 or BusCan2
    quint32 id = 0;  // without the extended mark
    int length = 0;  // data bytes; for a remote frame what its DLC stands for
    bool fd = false;
    bool extended = false;
    // A remote frame carries no bytes. CAN FD has none, so it is classic.
    bool remote = false;
};
// False when the record holds no CAN frame, or its identifier or length
// text does not read: no CAN log can place it.
bool canRecord(const FrameData &record, CanRecord *can);
// Whether the record was sent: its direction text, or its frame's when the
// text is neither "Tx" nor "Rx".
bool isSent(const FrameData &record);

// A short text built without a heap allocation.
using ShortText = QVarLengthArray<char, 48>;

// Appends value as lower-case hexadecimal without leading zeros.
void appendHex(ShortText &out, quint64 value);
void appendDecimal(ShortText &out, qint64 value);
// Appends the text's Latin-1 bytes (what toLatin1() gives).
void appendLatin1(ShortText &out, const QString &text);
// A time in seconds with six decimals.
void appendTimeMicros(ShortText &out, qint64 ns);
// A time in seconds with three decimals, or as many more as it needs.
QByteArray secondsText(qint64 ns);
inline void appendField(QByteArray &out, const ShortText &text, int width, bool alignRight);

// Appends bytes as two-digit hex separated by single spaces.
void appendHexBytes(QByteArray &out, const QByteArray &bytes, bool upperCase);
// Appends value as lower-case hexadecimal without leading zeros.
void appendHex(QByteArray &out, quint64 value);
void appendDecimal(QByteArray &out, qint64 value);
// Appends text padded with spaces to width (text longer is kept whole).
void appendField(QByteArray &out, const char *text, int length, int width, bool alignRight);
inline void appendField(QByteArray &out, const QByteArray &text, int width, bool alignRight)
{
    appendField(out, text.constData(), text.size(), width, alignRight);
}

inline void appendField(QByteArray &out, const ShortText &text, int width, bool alignRight)
{
    appendField(out, text.constData(), text.size(), width, alignRight);
}

} // namespace LogRecordFields
