#include "recordpool.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CORVANE_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CORVANE_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define CORVANE_POISON(block, size) ((void)(block), (void)(size))
#define CORVANE_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

// Blocks start on this alignment, so that poisoning one never touches the
// sanitizer's granule of its neighbour, and any object fits.
constexpr std::size_t kAlign = alignof(std::max_align_t) < 16 ? 16 : alignof(std::max_align_t);

constexpr std::size_t roundUp(std::size_t size, std::size_t to)
{
    return (size + to - 1) / to * to;
}

std::size_t powerOfTwoAtLeast(std::size_t size)
{
    std::size_t power = 4096;
    while (power < size)
        power <<= 1;
    return power;
}

} // namespace

// A slab's bookkeeping stands at its start, followed by the stack of its free
// blocks' indices and the blocks. Slabs are aligned to their size, so a
// block finds its slab by its address alone.
struct RecordPool::Slab
{
    Slab *prev = nullptr;
    Slab *next = nullptr;
    int out = 0;           // blocks out
    int fresh = 0;         // blocks never handed out: those from index fresh on
    int freeCount = 0;     // blocks on the stack
    std::uint32_t *freeStack() { return reinterpret_cast<std::uint32_t *>(this + 1); }
};

RecordPool::RecordPool(std::size_t blockSize, int bound, std::size_t slabBytes)
    : m_blockSize(blockSize),
      m_stride(roundUp(qMax<std::size_t>(blockSize, 1), kAlign)),
      m_slabBytes(powerOfTwoAtLeast(qMax(slabBytes, sizeof(Slab) + kAlign + roundUp(qMax<std::size_t>(blockSize, 1), kAlign)))),
      m_bound(qMax(0, bound))
{
    // As many blocks as fit after the header and their indices.
    int perSlab = int((m_slabBytes - sizeof(Slab)) / (m_stride + sizeof(std::uint32_t)));
    while (perSlab > 1
           && roundUp(sizeof(Slab) + std::size_t(perSlab) * sizeof(std::uint32_t), kAlign)
                      + std::size_t(perSlab) * m_stride
                  > m_slabBytes)
        --perSlab;
    m_perSlab = qMax(1, perSlab);
    m_firstBlock = roundUp(sizeof(Slab) + std::size_t(m_perSlab) * sizeof(std::uint32_t), kAlign);
}

RecordPool::~RecordPool()
{
    for (Slab **list : {&m_partial, &m_unused}) {
        while (Slab *slab = *list) {
            unlink(*list, slab);
            freeSlab(slab);
        }
    }
}

RecordPool::Slab *RecordPool::makeSlab()
{
    void *memory = ::operator new(m_slabBytes, std::align_val_t(m_slabBytes));
    Slab *slab = new (memory) Slab;
    // Never handed out yet, so no one's.
    CORVANE_POISON(blockAt(slab, 0), std::size_t(m_perSlab) * m_stride);
    return slab;
}

void RecordPool::freeSlab(Slab *slab)
{
    CORVANE_UNPOISON(slab, m_slabBytes);
    slab->~Slab();
    ::operator delete(static_cast<void *>(slab), std::align_val_t(m_slabBytes));
    --m_slabs;
    m_kept -= m_perSlab;
}

void RecordPool::link(Slab *&list, Slab *slab)
{
    slab->prev = nullptr;
    slab->next = list;
    if (list)
        list->prev = slab;
    list = slab;
}

void RecordPool::unlink(Slab *&list, Slab *slab)
{
    if (slab->prev)
        slab->prev->next = slab->next;
    else
        list = slab->next;
    if (slab->next)
        slab->next->prev = slab->prev;
    slab->prev = slab->next = nullptr;
}

void *RecordPool::take()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    Slab *slab = m_partial ? m_partial : slabToTakeFrom();
    const int index = slab->freeCount > 0 ? int(slab->freeStack()[--slab->freeCount]) : slab->fresh++;
    if (++slab->out == m_perSlab)
        unlink(m_partial, slab);
    --m_kept;
    char *block = blockAt(slab, index);
    CORVANE_UNPOISON(block, m_stride);
    return block;
}

RecordPool::Slab *RecordPool::slabToTakeFrom()
{
    Slab *slab = m_unused;
    if (slab) {
        unlink(m_unused, slab);
    } else {
        slab = makeSlab();
        ++m_slabs;
        m_kept += m_perSlab;
    }
    link(m_partial, slab);
    return slab;
}

void RecordPool::give(void *block)
{
    if (!block)
        return;
    Slab *slab = slabOf(block);
    const int index = int(std::size_t(static_cast<char *>(block) - blockAt(slab, 0)) / m_stride);
    // Free from now on: no one's.
    CORVANE_POISON(block, m_stride);
    std::lock_guard<std::mutex> locker(m_mutex);
    slab->freeStack()[slab->freeCount++] = std::uint32_t(index);
    ++m_kept;
    if (slab->out-- == m_perSlab)
        link(m_partial, slab);
    if (slab->out == 0) {
        unlink(m_partial, slab);
        link(m_unused, slab);
    }
    // A slab goes while the free blocks without it still reach the bound:
    // traffic that takes and gives around the bound does not make and
    // free a slab each time.
    if (m_unused && (m_keepNothing || m_kept - m_perSlab >= m_bound))
        freeUnusedSlabs();
}

void RecordPool::freeUnusedSlabs()
{
    while (m_unused && (m_keepNothing || m_kept - m_perSlab >= m_bound)) {
        Slab *unused = m_unused;
        unlink(m_unused, unused);
        freeSlab(unused);
    }
}

int RecordPool::kept() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_kept;
}

int RecordPool::slabs() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_slabs;
}

void RecordPool::keepNothing()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_keepNothing = true;
    freeUnusedSlabs();
}
