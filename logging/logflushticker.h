#pragma once

class XFrameLogger;

// Once a second, in a thread of its own, hands what every open logger holds
// in memory to its file (XFrameLogger::flush): whatever was logged more than
// about a second ago survives the program's end, however it ends. Records
// pay nothing for it; an idle logger costs one look a second.
//
// A logger is added when it opens and removed before it closes or goes:
// remove() waits for a flush of that logger in progress, so the ticker never
// reaches a logger that is gone. It must not be called under the logger's
// own lock, which the ticker takes after its own.
namespace LogFlushTicker {

void add(XFrameLogger *logger);
void remove(XFrameLogger *logger);

// The time between two flushes of a logger.
constexpr int kIntervalMs = 1000;

} // namespace LogFlushTicker
