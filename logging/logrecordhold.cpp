#include "logrecordhold.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that a block serves thousands of records, small enough that
// a few records left in one keep little memory from reuse.
constexpr size_t kBlockBytes = 256 * 1024;

} // namespace

void LogRecordHold::add(qint64 timeNs, const char *bytes, int size, quint64 counted)
{
    const size_t n = size_t(qMax(size, 0));
    if (m_hasCurrent) {
        Block &current = m_blocks[m_current];
        // A full block stays until its last record is out; the bytes of the
        // records in it never move.
        if (!current.bytes.empty() && current.bytes.size() + n > kBlockBytes) {
            m_hasCurrent = false;
        }
    }
    if (!m_hasCurrent) {
        if (m_freeBlocks.empty()) {
            m_blocks.emplace_back();
            m_blocks.back().bytes.reserve(kBlockBytes);
            m_current = quint32(m_blocks.size() - 1);
        } else {
            m_current = m_freeBlocks.back();
            m_freeBlocks.pop_back();
        }
        m_hasCurrent = true;
    }
    Block &block = m_blocks[m_current];
    const size_t offset = block.bytes.size();
    block.bytes.insert(block.bytes.end(), bytes, bytes + n);
    ++block.live;
    m_entries.push_back({timeNs, m_arrivals++, m_current, quint32(offset), quint32(n),
                         quint32(qMin<quint64>(counted, 0xFFFFFFFFu))});
    m_byteSize += qint64(n);
}

void LogRecordHold::order()
{
    if (m_ordered >= m_entries.size())
        return;
    const auto begin = m_entries.begin();
    const auto tail = begin + std::ptrdiff_t(m_ordered);
    const auto end = m_entries.end();
    // Arrival numbers make every key distinct: an unstable sort keeps
    // records of one time in the order they came.
    if (!std::is_sorted(tail, end, earlier))
        std::sort(tail, end, earlier);
    const auto ordered = begin + std::ptrdiff_t(m_first);
    if (ordered != tail && earlier(*tail, *(tail - 1))) {
        // Only the ordered records later than the earliest newcomer take
        // part: a frame a little late moves past a few, not all held.
        const auto from = std::upper_bound(ordered, tail, *tail, earlier);
        m_merge.assign(from, tail);
        auto a = m_merge.begin();
        auto b = tail;
        auto out = from;
        // Writing never overtakes reading in [tail, end): out stays behind b
        // by what is left of the copied run.
        while (a != m_merge.end() && b != end)
            *out++ = earlier(*b, *a) ? *b++ : *a++;
        std::copy(a, m_merge.end(), out);
    }
    m_ordered = m_entries.size();
}

const char *LogRecordHold::firstBytes() const
{
    const Entry &e = m_entries[m_first];
    return m_blocks[e.block].bytes.data() + e.offset;
}

void LogRecordHold::removeFirst()
{
    if (isEmpty())
        return;
    const Entry &e = m_entries[m_first];
    m_byteSize -= qint64(e.size);
    releaseBlock(e.block);
    ++m_first;
    if (m_ordered < m_first)
        m_ordered = m_first;
    compact();
}

void LogRecordHold::releaseBlock(quint32 index)
{
    Block &block = m_blocks[index];
    if (--block.live > 0)
        return;
    block.bytes.clear(); // keeps its capacity for reuse
    if (!(m_hasCurrent && index == m_current))
        m_freeBlocks.push_back(index);
}

void LogRecordHold::compact()
{
    if (m_first == m_entries.size()) {
        m_entries.clear();
        m_first = 0;
        m_ordered = 0;
        return;
    }
    // Dropping the records that are out once they are the larger part costs
    // each record one move at most.
    if (m_first >= 4096 && m_first * 2 >= m_entries.size()) {
        m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(m_first));
        m_ordered -= m_first;
        m_first = 0;
    }
}

void LogRecordHold::clear()
{
    m_entries.clear();
    m_first = 0;
    m_ordered = 0;
    m_freeBlocks.clear();
    for (quint32 i = 0; i < quint32(m_blocks.size()); ++i) {
        m_blocks[i].bytes.clear();
        m_blocks[i].live = 0;
        m_freeBlocks.push_back(i);
    }
    m_hasCurrent = false;
    m_byteSize = 0;
}
