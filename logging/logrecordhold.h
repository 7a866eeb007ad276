#pragma once

#include <QtGlobal>

#include <vector>

// Records a log writer has made but not yet written, each as the bytes its
// file takes and the time the file gives it, handed out in time order
// (records of one time in the order they came). Records arrive nearly in
// time order; those that came since the last order() are sorted and merged
// into the ordered ones there, so adding stays constant work, and the bytes
// go into large blocks that are reused once their records are out: a hold
// that has grown to its load allocates nothing more.
class LogRecordHold
{
public:
    void add(qint64 timeNs, const char *bytes, int size, quint64 counted);

    bool isEmpty() const { return m_first == m_entries.size(); }
    int size() const { return int(m_entries.size() - m_first); }
    // Bytes held, for a bound on the memory the hold takes.
    qint64 byteSize() const { return m_byteSize; }

    // Brings the records that came since the last call into order; first()
    // is then the earliest of all.
    void order();
    // Valid after order() while not empty.
    qint64 firstTime() const { return m_entries[m_first].timeNs; }
    const char *firstBytes() const;
    int firstSize() const { return int(m_entries[m_first].size); }
    quint64 firstCounted() const { return m_entries[m_first].counted; }
    void removeFirst();
    void clear();

private:
    struct Entry
    {
        qint64 timeNs;
        quint64 arrival;
        quint32 block;
        quint32 offset;
        quint32 size;
        quint32 counted;
    };
    struct Block
    {
        std::vector<char> bytes;
        int live = 0; // records of the block still held
    };
    static bool earlier(const Entry &a, const Entry &b)
    {
        return a.timeNs < b.timeNs || (a.timeNs == b.timeNs && a.arrival < b.arrival);
    }
    void releaseBlock(quint32 block);
    void compact();

    std::vector<Entry> m_entries;
    size_t m_first = 0;   // entries before it are out
    size_t m_ordered = 0; // [m_first, m_ordered) is in time order
    std::vector<Entry> m_merge; // the ordered run being merged, reused
    std::vector<Block> m_blocks;
    std::vector<quint32> m_freeBlocks;
    quint32 m_current = 0; // block that takes new bytes
    bool m_hasCurrent = false;
    quint64 m_arrivals = 0;
    qint64 m_byteSize = 0;
};
