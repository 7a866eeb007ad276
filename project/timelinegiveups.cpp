#include "timelinegiveups.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace TimeLineGiveUps {

namespace {

struct GiveUp
{
    qint64 lineStartMs;
    qint64 fromMs;
};

// A give-up needs a hold-up of about a period: a run has few. The oldest
// go first should a run of days have many.
constexpr int kKept = 1024;

QMutex g_mutex;
QVector<GiveUp> g_giveUps;

} // namespace

void note(qint64 lineStartMs, qint64 fromMs)
{
    QMutexLocker locker(&g_mutex);
    if (g_giveUps.size() >= kKept)
        g_giveUps.removeFirst();
    g_giveUps.append({lineStartMs, fromMs});
}

qint64 earliestUpTo(qint64 lineStartMs, qint64 upToMs)
{
    QMutexLocker locker(&g_mutex);
    qint64 earliest = -1;
    for (const GiveUp &g : qAsConst(g_giveUps)) {
        if (g.lineStartMs == lineStartMs && g.fromMs <= upToMs && (earliest < 0 || g.fromMs < earliest))
            earliest = g.fromMs;
    }
    return earliest;
}

} // namespace TimeLineGiveUps
