#pragma once

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <vector>

// Memory for objects of one size, recycled: a block given back is kept, up
// to a bound, and handed out again instead of a new allocation. The receive
// path makes a record a frame and the windows let go of as many, in another
// thread: recycled, steady traffic allocates nothing. Safe from any thread.
// A kept block is no object: whoever takes one constructs in it, and
// destroys what it holds before giving it back.
class RecordPool
{
public:
    RecordPool(std::size_t blockSize, int bound);
    ~RecordPool(); // frees the blocks it keeps
    Q_DISABLE_COPY(RecordPool)

    std::size_t blockSize() const { return m_blockSize; }
    int bound() const { return m_bound; }

    // A block of blockSize bytes: a kept one, else a new one.
    void *take();
    // A block taken from this pool: kept, or freed when the bound is reached.
    void give(void *block);
    // Blocks kept for taking.
    int kept() const;

private:
    const std::size_t m_blockSize;
    const int m_bound;
    mutable std::mutex m_mutex;
    std::vector<void *> m_kept;
};
