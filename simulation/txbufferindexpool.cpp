/*
 * Keeps the free slots as a linked list threaded through m_next and entered at m_head. take() and
 * give() work out a new head value and retry until the swap succeeds. m_taken and m_free are
 * updated beside the list, not in one step with it.
 */
#include "txbufferindexpool.h"

TxBufferIndexPool *TxBufferIndexPool::instance()
{
    static TxBufferIndexPool pool;
    return &pool;
}

TxBufferIndexPool::TxBufferIndexPool()
{
    reset();
}

void TxBufferIndexPool::reset()
{
    for (int slot = 0; slot < SlotCount; ++slot) {
        m_next[slot].store(std::uint16_t(slot + 1 < SlotCount ? slot + 1 : EmptyHead),
                           std::memory_order_relaxed);
        m_taken[slot].store(false, std::memory_order_relaxed);
    }
    m_free.store(SlotCount, std::memory_order_relaxed);
    m_head.store(0, std::memory_order_release);
}

int TxBufferIndexPool::take()
{
    std::uint32_t head = m_head.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t slot = head & 0xFFFF;
        if (slot == EmptyHead)
            return NoSlot;
        const std::uint32_t next = m_next[slot].load(std::memory_order_relaxed);
        // With head 0x00030005 and 6 following slot 5, this gives 0x00040006. The count wraps from
        // 0xFFFF to 0 without touching the slot bits.
        const std::uint32_t changed = ((head & 0xFFFF0000u) + 0x10000u) | next;
        if (m_head.compare_exchange_weak(head, changed, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            m_taken[slot].store(true, std::memory_order_release);
            m_free.fetch_sub(1, std::memory_order_acq_rel);
            return int(slot);
        }
    }
}

void TxBufferIndexPool::give(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    // Of two threads giving the same slot back, only one reads true here and goes on.
    if (!m_taken[slot].exchange(false, std::memory_order_acq_rel))
        return;
    // Counted up before the slot is listed, while take() counts down after unlinking, so the count
    // cannot drop below zero.
    m_free.fetch_add(1, std::memory_order_acq_rel);
    std::uint32_t head = m_head.load(std::memory_order_acquire);
    for (;;) {
        m_next[slot].store(std::uint16_t(head & 0xFFFF), std::memory_order_relaxed);
        const std::uint32_t changed = ((head & 0xFFFF0000u) + 0x10000u) | std::uint32_t(slot);
        if (m_head.compare_exchange_weak(head, changed, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return;
    }
}
