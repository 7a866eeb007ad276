#pragma once

class XFrameLogger;

// Eight times a second, in a thread of its own, hands what every open
// logger holds in memory to its file (XFrameLogger::flush): whatever was
// logged more than a second ago survives the program's end, however it
// ends, also when its bus fell silent right after it (a silent source's
// records are written as the clock goes on from one flush to the next).
// Records pay nothing for it; an idle logger costs one look an interval.
//
// Each logger's flush runs in a thread of its own, outside the ticker's
// lock: a logger whose disk is slow delays only its own flushes, never
// another logger's flush, open or close.
//
// A logger is added when it opens and removed before it closes or goes:
// remove() waits for a flush of that logger in progress (and only for
// that), so the ticker never reaches a logger that is gone. It must not be
// called under the logger's own lock, which that flush takes.
namespace LogFlushTicker {

void add(XFrameLogger *logger);
void remove(XFrameLogger *logger);

// The time between two flushes of a logger.
constexpr int kIntervalMs = 125;

} // namespace LogFlushTicker
