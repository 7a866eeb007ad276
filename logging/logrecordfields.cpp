/*
 * Turns a decoded frame record into the plain values and short texts a log line is built from. The
 * upper half reads: the time text becomes nanoseconds, and the bus frame is either unpacked into a
 * CanRecord or handed back as a pointer. The lower half writes: the formatters append to a buffer
 * the caller owns, with one digit routine shared by the stack-based ShortText and by QByteArray.
 * Nothing is kept between calls.
 */
#include "logrecordfields.h"

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <cmath>

namespace LogRecordFields {

// Plain digits are read with integers, so no rounding enters: "1.25" gives seconds 1 and fraction
// 25, padded to 250000000, in all 1250000000 ns. Text the integer scan cannot read to its end,
// such as "-1.5", "2e3" or one with ten decimals, falls through to the double below.
bool timeNs(const QString &text, qint64 *ns)
{
    const QChar *c = text.constData();
    const int n = text.size();
    int i = 0;
    qint64 seconds = 0;
    int digits = 0;
    while (i < n && c[i].unicode() >= '0' && c[i].unicode() <= '9' && digits < 11) {
        seconds = seconds * 10 + (c[i].unicode() - '0');
        ++i;
        ++digits;
    }
    qint64 fraction = 0;
    int fractionDigits = 0;
    bool exact = digits > 0 && i <= n;
    if (exact && i < n && c[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && c[i].unicode() >= '0' && c[i].unicode() <= '9' && fractionDigits < 9) {
            fraction = fraction * 10 + (c[i].unicode() - '0');
            ++i;
            ++fractionDigits;
        }
    }
    // Only a scan that used up the whole text counts; a leftover character means the digits so far
    // are not the full value.
    if (exact && i == n) {
        while (fractionDigits < 9) {
            fraction *= 10;
            ++fractionDigits;
        }
        *ns = seconds * 1000000000LL + fraction;
        return true;
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // 9.2e9 seconds are 9.2e18 ns, just below the largest qint64, so the rounding that follows
    // stays in range.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 9.2e9)
        return false;
    *ns = std::llround(value * 1e9);
    return true;
}

qint64 recordTimeNs(const FrameData &record)
{
    qint64 ns = 0;
    return timeNs(record.timeText(), &ns) ? qMax<qint64>(0, ns) : 0;
}

// On false, *can is left as it was, so the caller must not read it then.
bool canRecord(const FrameData &record, CanRecord *can)
{
    const XBusFrame *frame = record.frame.data();
    if (!frame || !frame->isCan() || (frame->busId() != BusCan1 && frame->busId() != BusCan2))
        return false;
    const quint32 raw = frame->id();
    // Borrowed from the frame, not copied: the CanRecord may be used only while the record's frame
    // lives.
    can->data = &frame->dataRef();
    can->bus = frame->busId();
    can->id = plainId(raw);
    // A remote frame's bytes are the zeros of its DLC's length.
    can->length = frame->dataLength();
    can->remote = frame->isRemote();
    // Needs remote to be set already.
    can->fd = frame->isFd() && !can->remote;
    // An identifier beyond 11 bits, or marked in bit 31, is extended
    // whatever the flag says.
    can->extended = frame->isExtended() || (raw & 0x80000000u) || can->id > 0x7FF;
    can->sent = frame->isTx();
    return true;
}

const XBusFrame *linFrame(const FrameData &record)
{
    const XBusFrame *frame = record.frame.data();
    return frame && frame->isLin() ? frame : nullptr;
}

const XBusFrame *flexRayFrame(const FrameData &record)
{
    const XBusFrame *frame = record.frame.data();
    return frame && frame->isFlexRay() ? frame : nullptr;
}

void appendHexBytes(QByteArray &out, const QByteArray &bytes, bool upperCase)
{
    const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const int n = bytes.size();
    // Without this return, 3 * 0 - 1 would make the buffer one character shorter.
    if (n == 0)
        return;
    const int at = out.size();
    out.resize(at + 3 * n - 1);
    char *p = out.data() + at;
    for (int i = 0; i < n; ++i) {
        const quint8 b = quint8(bytes.at(i));
        if (i)
            *p++ = ' ';
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0x0F];
    }
}

namespace {

// The low digit comes first, so the digits are collected and then appended backwards: 0x1a3 is
// stored as 3, a, 1. The loop runs once even for 0, which gives "0".
template<typename Out>
void hexDigits(Out &out, quint64 value)
{
    char text[16];
    int n = 0;
    do {
        text[n++] = "0123456789abcdef"[value & 0x0F];
        value >>= 4;
    } while (value);
    while (n)
        out.append(text[--n]);
}

template<typename Out>
void decimalDigits(Out &out, qint64 value)
{
    char text[24];
    int n = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart.
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        text[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        out.append('-');
    while (n)
        out.append(text[--n]);
}

} // namespace

void appendHex(ShortText &out, quint64 value)
{
    hexDigits(out, value);
}

void appendDecimal(ShortText &out, qint64 value)
{
    decimalDigits(out, value);
}

void appendTimeMicros(ShortText &out, qint64 ns)
{
    if (ns < 0) {
        out.append('-');
        ns = -ns;
    }
    // Rounds to the nearest microsecond before splitting, so a carry reaches the seconds:
    // 999999500 ns become 1000000 micros, written "1.000000".
    const qint64 micros = (ns + 500) / 1000;
    decimalDigits(out, micros / 1000000);
    out.append('.');
    char fraction[6];
    qint64 f = micros % 1000000;
    for (int i = 5; i >= 0; --i) {
        fraction[i] = char('0' + f % 10);
        f /= 10;
    }
    out.append(fraction, 6);
}

QByteArray secondsText(qint64 ns)
{
    QByteArray out = ns < 0 ? QByteArray("-") : QByteArray();
    // Adding 1 before the negation keeps the smallest qint64 in range.
    const quint64 magnitude = ns < 0 ? quint64(-(ns + 1)) + 1 : quint64(ns);
    out += QByteArray::number(magnitude / 1000000000u) + '.';
    QByteArray fraction = QByteArray::number(magnitude % 1000000000u).rightJustified(9, '0');
    // 1500000000 ns end as "1.500" and 1234567890 ns as "1.23456789".
    while (fraction.size() > 3 && fraction.endsWith('0'))
        fraction.chop(1);
    return out + fraction;
}

void appendHex(QByteArray &out, quint64 value)
{
    hexDigits(out, value);
}

void appendDecimal(QByteArray &out, qint64 value)
{
    decimalDigits(out, value);
}

void appendField(QByteArray &out, const char *text, int length, int width, bool alignRight)
{
    const int fill = width > length ? width - length : 0;
    if (alignRight && fill)
        out.append(fill, ' ');
    out.append(text, length);
    if (!alignRight && fill)
        out.append(fill, ' ');
}

} // namespace LogRecordFields
