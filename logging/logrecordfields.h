#pragma once

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

class FrameData;
class XBusFrame;

// What the log writers take from a decoded frame record. Everything a log
// holds of a frame comes from the record's bus frame: the record's texts
// are what the views show ("0x18FEF100", "CAN FD EXT", "Tx", a symbolic
// name, another number format), and theirs to change. Only the time is
// read from the time text, exact to the digits written.
namespace LogRecordFields {

// The time text (seconds) in nanoseconds, exact to the digits written.
// False when the text is not a number.
bool timeNs(const QString &text, qint64 *ns);
// The record's time text in nanoseconds; 0 where it does not read as a
// time or is below 0.
qint64 recordTimeNs(const FrameData &record);
// Identifier without its extended-frame mark.
inline quint32 plainId(quint32 id) { return id & 0x1FFFFFFFu; }

// A CAN or CAN FD record as the writers place it, from the record's bus
// frame alone.
struct CanRecord
{
    const QByteArray *data = nullptr; // the frame's bytes
    int bus = 0;     // BusCan1 or BusCan2
    quint32 id = 0;  // without the extended mark
    int length = 0;  // data bytes; for a remote frame what its DLC stands for
    bool fd = false;
    bool extended = false;
    // A remote frame carries no bytes. CAN FD has none, so it is classic.
    bool remote = false;
    bool sent = false;
};
// False when the record holds no CAN frame of CAN 1 or 2: no CAN log can
// place it.
bool canRecord(const FrameData &record, CanRecord *can);
// The record's frame when it is of the bus kind (XBusFrame::isLin,
// isFlexRay); null when the record holds none.
const XBusFrame *linFrame(const FrameData &record);
const XBusFrame *flexRayFrame(const FrameData &record);
// The direction as the ASC lines write it.
inline const char *directionText(bool sent) { return sent ? "Tx" : "Rx"; }

// A short text built without a heap allocation.
using ShortText = QVarLengthArray<char, 48>;

// Appends value as lower-case hexadecimal without leading zeros.
void appendHex(ShortText &out, quint64 value);
void appendDecimal(ShortText &out, qint64 value);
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
