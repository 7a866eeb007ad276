#include "recordpool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CORVANE_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CORVANE_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define CORVANE_POISON(block, size) ((void)(block), (void)(size))
#define CORVANE_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

RecordPool::RecordPool(std::size_t blockSize, int bound) : m_blockSize(blockSize), m_bound(qMax(0, bound))
{
}

RecordPool::~RecordPool()
{
    for (void *block : m_kept) {
        CORVANE_UNPOISON(block, m_blockSize);
        ::operator delete(block);
    }
}

void *RecordPool::take()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (!m_kept.empty()) {
            void *block = m_kept.back();
            m_kept.pop_back();
            // A kept block is no one's: any read or write of it while kept
            // is a use after release, which the sanitizer reports.
            CORVANE_UNPOISON(block, m_blockSize);
            return block;
        }
    }
    return ::operator new(m_blockSize);
}

void RecordPool::give(void *block)
{
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (int(m_kept.size()) < m_bound) {
            // Grows only until it holds the bound, once.
            m_kept.push_back(block);
            CORVANE_POISON(block, m_blockSize);
            return;
        }
    }
    ::operator delete(block);
}

int RecordPool::kept() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return int(m_kept.size());
}
