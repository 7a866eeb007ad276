#pragma once

// Limits shared by the time line's files (not part of its interface).

#include <QtGlobal>

namespace TimeLineLimits {

constexpr qint64 kPeriod = 0x10000;
// A frame of another queue of the device comes at most this much after a
// later stamped one; a stamp further back is a counter that started again.
constexpr qint64 kEarlyMs = 100;
// Within half a period of where the device's time stands by the clock a
// stamp has one reading: the way and the drift the line allows stay inside
// it. A bus quiet so long that they would not is taken up from the
// monotonic time (4.5 h at the drift allowed).
constexpr qint64 kOneReadingMs = kPeriod / 2;
// A program that runs again works off what waited at least 1 % faster than
// the device sends. Late frames whose least lateness has not shrunk by
// kProgressMs within kStayMs (half that pace, many times what the drift
// explains) keep to the device's own pace: they came promptly after all.
constexpr qint64 kProgressMs = 50;
constexpr qint64 kStayMs = 10000;
// A counter taken up reads its first frame as if it came promptly. Frames
// that waited with it run ahead of that and move it on; once they have not
// for this long, the frames come promptly and the reading is sure.
constexpr qint64 kTakenUpSettleMs = 1000;
// Frames held within this much of two periods read as held a period
// shorter whatever the line does: the way, and what the two clocks drift
// apart over the two periods, leave the stamps nothing to place them by.
// A doubt taken further ahead of the clock (as the drift of a long quiet
// bus allows) may be a backlog held two periods less than that.
constexpr qint64 kTwoPeriodsNearMs = 2000;
// In a doubt, a frame that came up to this much later than its latest
// frame, by its stamp lying back and its arrival after, is one of another
// queue that came late: it tells nothing of the period.
constexpr qint64 kEarlyInDoubtMs = 1000;
// Frames of a burst, sent together, are stamped within this much of each
// other.
constexpr qint64 kStampedAlikeMs = 2;
} // namespace TimeLineLimits
