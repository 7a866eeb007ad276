#pragma once

#include <QPair>
#include <QReadWriteLock>
#include <QSet>
#include <QtGlobal>

// Decides, frame by frame, which frames of a log take part in a replay:
// the direction must pass, and the identifier must be in the set of its bus
// (include mode) or not in it (exclude mode).
//
// The replay dialog edits the filter in the GUI thread while a reader asks
// it about every frame in its own thread, and edits must reach a load in
// progress: every operation takes the filter's own lock.
class ReplayFilter
{
public:
    enum Direction { Received = 1, Sent = 2, Both = 3 };
    enum { IdSetCount = 4 };

    ReplayFilter() = default;
    ReplayFilter(const ReplayFilter &other);
    ReplayFilter &operator=(const ReplayFilter &other);

    // Bus ids 0 to 3 (CAN 1, CAN 2, LIN 1, LIN 2) have a set; others none.
    void addId(quint32 id, int busId);
    void removeId(quint32 id, int busId);
    bool containsId(quint32 id, int busId) const;
    // frameDirection: 1 received, 2 sent.
    bool acceptsId(quint32 id, int busId, int frameDirection) const;

    // cycleKey: repetition in bits 31-16, base cycle in bits 15-0.
    void addFlexRayKey(quint32 slotId, quint32 cycleKey);
    void removeFlexRayKey(quint32 slotId, quint32 cycleKey);
    bool containsFlexRayKey(quint32 slotId, quint32 cycleKey) const;
    bool acceptsFlexRay(quint32 slotId, quint32 cycleKey, int frameDirection) const;

    void setDirection(const int &direction);
    int direction() const;
    void setExclude(bool exclude);
    bool exclude() const;
    // Empties every set; mode and direction stay.
    void clear();

    static quint32 cycleKey(int baseCycle, int repetition)
    {
        return (quint32(repetition & 0xFFFF) << 16) | quint32(baseCycle & 0xFFFF);
    }

private:
    bool directionPasses(int frameDirection) const;

    mutable QReadWriteLock m_lock;
    // A new filter lets every frame through until its owner sets it.
    bool m_exclude = true;
    int m_direction = Both;
    QSet<quint32> m_idSets[IdSetCount];
    QSet<QPair<quint32, quint32>> m_flexRayKeys;
};
