#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <mutex>

// Memory for objects of one size, taken in slabs of many blocks at a time
// and recycled: the receive path makes a record a frame and the windows let
// go of as many, in another thread. A trace that grows to its limit keeps
// every record it was handed, so the records come from slabs: one
// allocation for thousands of them; once the trace is full, the records it
// lets go are handed out again. Safe from any thread.
//
// Bounded: blocks free for taking past the bound go back to the system a
// whole slab at a time, as soon as a slab has no block out (a slab with one
// block still held stays). A free block is no object: whoever takes one
// constructs in it, and destroys what it holds before giving it back; while
// it is free, any read or write of it is a use after release, which the
// sanitizer reports.
class RecordPool
{
public:
    // slabBytes: each slab's size, rounded up to a power of two; a slab
    // holds as many blocks as fit beside its own bookkeeping, at least one.
    RecordPool(std::size_t blockSize, int bound, std::size_t slabBytes = DefaultSlabBytes);
    ~RecordPool(); // frees every slab; no block may be out
    Q_DISABLE_COPY(RecordPool)

    static constexpr std::size_t DefaultSlabBytes = std::size_t(1) << 19;

    std::size_t blockSize() const { return m_blockSize; }
    int bound() const { return m_bound; }
    int blocksPerSlab() const { return m_perSlab; }
    std::size_t slabBytes() const { return m_slabBytes; }

    // A block of blockSize bytes, never one that is out: a free one, else
    // one of a new slab.
    void *take();
    // A block taken from this pool, now free.
    void give(void *block);
    // Blocks free for taking, in all slabs.
    int kept() const;
    int slabs() const;
    // From now on keeps nothing: every slab with no block out is freed now,
    // every other one with its last block (the program's end, where
    // whatever outlives the statics still gives its blocks back).
    void keepNothing();

private:
    struct Slab;
    Slab *slabOf(void *block) const
    {
        return reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(m_slabBytes - 1));
    }
    char *blockAt(Slab *slab, int index) const
    {
        return reinterpret_cast<char *>(slab) + m_firstBlock + std::size_t(index) * m_stride;
    }
    // A slab with a free block, in the list of partly used ones: an unused
    // one, else a new one.
    Slab *slabToTakeFrom();
    Slab *makeSlab();
    void freeSlab(Slab *slab);
    void freeUnusedSlabs();
    static void link(Slab *&list, Slab *slab);
    static void unlink(Slab *&list, Slab *slab);

    const std::size_t m_blockSize;
    const std::size_t m_stride;    // a block's room: its size rounded to the alignment
    const std::size_t m_slabBytes; // a power of two; slabs are aligned to it
    const int m_bound;
    int m_perSlab = 0;
    std::size_t m_firstBlock = 0; // offset of block 0 in a slab
    mutable std::mutex m_mutex;
    // Slabs with free blocks and blocks out, and those with none out: a
    // block is taken from the former first, so that the latter can go.
    Slab *m_partial = nullptr;
    Slab *m_unused = nullptr;
    int m_slabs = 0;
    int m_kept = 0;
    bool m_keepNothing = false;
};
