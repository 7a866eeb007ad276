#pragma once

#include <QtGlobal>

// How far the thread that hands the device's frames (and the program's own)
// to the blocks and their loggers is behind: the moment, by the monotonic
// clock of the time line (TimeLineClock::system()), when the oldest frame
// that reached the program and is not yet handed on arrived. A logger whose
// bus brings nothing meanwhile tells a thread that is merely behind from a
// bus that fell silent by it. One receive path per program.
namespace ReceiveBacklog {

// 0 when every frame that arrived has been handed on.
void setWaitingSince(qint64 monotonicMs);
qint64 waitingSince();
// How long the oldest frame not yet handed on has waited; 0 when none.
qint64 waitedMs();

} // namespace ReceiveBacklog
