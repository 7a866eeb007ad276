#pragma once

#include <QtGlobal>

class QString;
class XBusFrame;
struct LogCanFrame;

// The two line rules of ASC traces, on the line's bytes. Each fills a
// working frame and returns whether the line is a frame line; nothing is
// read outside [line, line + length).
namespace AscLineRules {

// "   1.500000 1  123x  Rx   d 8  01 02 ..." and
// "   2.000000 CANFD   2 Tx  7a0  Name  1 0 9 12  10 11 ...": CAN 1/2 frames;
// an "x" after the identifier sets the extended mark (bit 0 of the flags).
bool parseCan(const char *line, int length, XBusFrame *frame);
// The same rule into plain values: what the log readers build entries from.
bool parseCan(const char *line, int length, LogCanFrame *frame);
// "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0b 0 0 0".
bool parseFlexRay(const char *line, int length, XBusFrame *frame);

// The last line of a trace; the writers give it no line end.
constexpr char trailer[] = "End TriggerBlock";
// Whether what follows a text log's last line end is whole as it stands:
// nothing, or the trailer. Anything else is a line cut short (a write that
// failed on a full disk, a copy broken off), which no reader takes as a
// frame and every reader tells.
bool tailIsWhole(const char *rest, int length);

// Shared number readers of the text logs.
bool readDecimal(const char *p, int n, qint64 *value);
bool readHex(const char *p, int n, quint64 *value);
// Seconds; false when the text is not a number.
bool readSeconds(const char *p, int n, double *value);

} // namespace AscLineRules
