#include "logframequeue.h"

#include <utility>

LogFrameQueue::LogFrameQueue(int capacity) : m_capacity(qMax(capacity, 1))
{
    // Reserved whole, so that making a slot never moves the others: a
    // consumer may hold a reference to the first frame while the reader
    // makes the next slot.
    m_slots.reserve(m_capacity);
}

void LogFrameQueue::removeFirst()
{
    if (m_count == 0)
        return;
    // The head moves on even when the queue runs empty: the reader may be
    // filling the slot behind the last frame, which stays the back slot.
    m_head = index(1);
    --m_count;
}

void LogFrameQueue::erase(iterator first, iterator last)
{
    const int from = qBound(0, first.at, m_count);
    const int to = qBound(from, last.at, m_count);
    const int n = to - from;
    if (n == 0)
        return;
    if (from == 0) {
        m_head = index(n);
        m_count -= n;
        return;
    }
    // The frames behind the run take its slots, and the run's slots, with
    // their buffers, go behind them for reuse.
    for (int k = from; k + n < m_count; ++k)
        std::swap(m_slots[index(k)], m_slots[index(k + n)]);
    m_count -= n;
}

void LogFrameQueue::clear()
{
    m_head = 0;
    m_count = 0;
}

XFrameData *LogFrameQueue::backSlot()
{
    if (isFull())
        return nullptr;
    const int at = index(m_count);
    // Slots are made in order: the first time round, the back is the end.
    while (at >= m_slots.size())
        m_slots.append(XFrameData());
    return &m_slots[at];
}

void LogFrameQueue::commitBack()
{
    if (!isFull())
        ++m_count;
}
