#pragma once

#include <QtGlobal>

// Where the receive path gave up holding frames whose time stamps allowed
// two readings (XFrameDispatcher: a period apart, or a restart of the
// device's counter and frames still draining): of the time line started
// at lineStartMs (wall clock ms, FrameData::timeLineStartMs), the frames
// from fromMs on went on at the first reading and may stand up to a period
// off.
// Each log that holds such frames names it when it ends. One receive path
// per program; the few give-ups of a run are kept for its life.
namespace TimeLineGiveUps {

void note(qint64 lineStartMs, qint64 fromMs);
// The earliest give-up on that line at or before upToMs (line time); -1
// when there is none.
qint64 earliestUpTo(qint64 lineStartMs, qint64 upToMs);

} // namespace TimeLineGiveUps
