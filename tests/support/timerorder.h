#pragma once

#include "testregistry.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

namespace CorvaneTest {

// Waits until the timers of this thread that were started before the call,
// with the given interval and type, have fired, and delivers the calls that
// were queued before it. A test that checks that a timer did nothing (or was
// never started) waits for this instead of a window of its own: Qt fires
// precise timers of one interval in the order they were started, and a
// coarse timer at most 5 % late, so a timer started now that is as long as
// the latest of them fires after them, however slow the machine.
inline bool timersStartedBeforeFired(int intervalMs, Qt::TimerType type = Qt::PreciseTimer)
{
    QTimer after;
    after.setSingleShot(true);
    after.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&after, &QTimer::timeout);
    after.start(type == Qt::PreciseTimer ? intervalMs : intervalMs + intervalMs / 20 + 1);
    if (!fired.wait(intervalMs + kTryTimeoutMs))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace CorvaneTest
