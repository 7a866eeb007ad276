/*
 * Answers whether a frame takes part, from one id set per bus, a set of FlexRay key pairs, a
 * direction and an include or exclude flag. The two accepts calls test the direction first, then
 * membership, and the flag turns the meaning of a match round. Each call locks only for itself, so
 * a reader can see an edit made of several calls half done.
 */
#include "replayfilter.h"

// The lock is not copied: each filter keeps its own.
ReplayFilter::ReplayFilter(const ReplayFilter &other)
{
    *this = other;
}

ReplayFilter &ReplayFilter::operator=(const ReplayFilter &other)
{
    if (this == &other)
        return *this;
    // Copy under the other's lock first, then publish under ours: the two
    // locks are never held together.
    bool exclude;
    int direction;
    // Qt sets share their data until one side changes, so these copies keep the lock only briefly.
    QSet<quint32> sets[IdSetCount];
    QSet<QPair<quint32, quint32>> keys;
    {
        QReadLocker locker(&other.m_lock);
        exclude = other.m_exclude;
        direction = other.m_direction;
        for (int i = 0; i < IdSetCount; ++i)
            sets[i] = other.m_idSets[i];
        keys = other.m_flexRayKeys;
    }
    QWriteLocker locker(&m_lock);
    m_exclude = exclude;
    m_direction = direction;
    for (int i = 0; i < IdSetCount; ++i)
        m_idSets[i] = sets[i];
    m_flexRayKeys = keys;
    return *this;
}

void ReplayFilter::addId(quint32 id, int busId)
{
    if (busId < 0 || busId >= IdSetCount)
        return;
    QWriteLocker locker(&m_lock);
    m_idSets[busId].insert(id);
}

void ReplayFilter::removeId(quint32 id, int busId)
{
    if (busId < 0 || busId >= IdSetCount)
        return;
    QWriteLocker locker(&m_lock);
    m_idSets[busId].remove(id);
}

bool ReplayFilter::containsId(quint32 id, int busId) const
{
    if (busId < 0 || busId >= IdSetCount)
        return false;
    QReadLocker locker(&m_lock);
    return m_idSets[busId].contains(id);
}

// The caller must already hold m_lock, which is not recursive. Both passes any value; otherwise
// the values must be equal.
bool ReplayFilter::directionPasses(int frameDirection) const
{
    return m_direction == Both || m_direction == frameDirection;
}

bool ReplayFilter::acceptsId(quint32 id, int busId, int frameDirection) const
{
    QReadLocker locker(&m_lock);
    if (!directionPasses(frameDirection))
        return false;
    // A bus without a set behaves like one with an empty set.
    if (busId < 0 || busId >= IdSetCount)
        return m_exclude;
    // With m_exclude false a listed id gives true != false and passes; with m_exclude true it
    // gives true != true and is refused.
    return m_idSets[busId].contains(id) != m_exclude;
}

void ReplayFilter::addFlexRayKey(quint32 slotId, quint32 cycleKey)
{
    QWriteLocker locker(&m_lock);
    m_flexRayKeys.insert(qMakePair(slotId, cycleKey));
}

void ReplayFilter::removeFlexRayKey(quint32 slotId, quint32 cycleKey)
{
    QWriteLocker locker(&m_lock);
    m_flexRayKeys.remove(qMakePair(slotId, cycleKey));
}

bool ReplayFilter::containsFlexRayKey(quint32 slotId, quint32 cycleKey) const
{
    QReadLocker locker(&m_lock);
    return m_flexRayKeys.contains(qMakePair(slotId, cycleKey));
}

bool ReplayFilter::acceptsFlexRay(quint32 slotId, quint32 cycleKey, int frameDirection) const
{
    QReadLocker locker(&m_lock);
    if (!directionPasses(frameDirection))
        return false;
    return m_flexRayKeys.contains(qMakePair(slotId, cycleKey)) != m_exclude;
}

void ReplayFilter::setDirection(const int &direction)
{
    QWriteLocker locker(&m_lock);
    m_direction = direction;
}

int ReplayFilter::direction() const
{
    QReadLocker locker(&m_lock);
    return m_direction;
}

void ReplayFilter::setExclude(bool exclude)
{
    QWriteLocker locker(&m_lock);
    m_exclude = exclude;
}

bool ReplayFilter::exclude() const
{
    QReadLocker locker(&m_lock);
    return m_exclude;
}

void ReplayFilter::clear()
{
    QWriteLocker locker(&m_lock);
    // With the sets empty, include mode refuses every frame and exclude mode leaves only the
    // direction to decide.
    for (QSet<quint32> &set : m_idSets)
        set.clear();
    m_flexRayKeys.clear();
}
