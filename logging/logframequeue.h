#pragma once

#include <device/xframedata.h>

#include <QVector>

// Frames read from a log, first in, first out, in a fixed number of slots
// that are reused: a reader builds each frame in the slot behind the last
// one, and a taken frame's slot, with its byte buffer, is filled again
// later. Reading a long log therefore neither allocates a frame per entry
// nor grows with the log. Slots are made on first use, so a short log costs
// only what it holds.
//
// No lock of its own: the reader and its consumer share the reader's list
// mutex. The slot behind the last frame belongs to the reader until it
// commits it, so the reader may fill it without the lock.
class LogFrameQueue
{
public:
    explicit LogFrameQueue(int capacity);

    int capacity() const { return m_capacity; }
    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool isFull() const { return m_count >= m_capacity; }

    // i counts from the first frame; 0 <= i < size().
    const XFrameData &at(int i) const { return m_slots.at(index(i)); }
    const XFrameData &first() const { return at(0); }
    void removeFirst();
    // Drops every frame; the slots stay for reuse.
    void clear();

    // A frame's place, counted from the first frame, for dropping a run of
    // frames at once: erase(begin(), begin() + n) drops the first n, as a
    // consumer that catches up does, in the way of a list.
    struct iterator
    {
        int at;
        iterator operator+(int n) const { return {at + n}; }
        bool operator==(const iterator &other) const { return at == other.at; }
        bool operator!=(const iterator &other) const { return at != other.at; }
    };
    iterator begin() const { return {0}; }
    iterator end() const { return {m_count}; }
    // Drops the frames in [first, last); later frames move up, keeping
    // their order.
    void erase(iterator first, iterator last);

    // The slot behind the last frame, or null when the queue is full.
    XFrameData *backSlot();
    // Makes the back slot the last frame.
    void commitBack();

private:
    int index(int i) const
    {
        const int at = m_head + i;
        return at < m_capacity ? at : at - m_capacity;
    }

    QVector<XFrameData> m_slots;
    int m_capacity;
    int m_head = 0;
    int m_count = 0;
};
