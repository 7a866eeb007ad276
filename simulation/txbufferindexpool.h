#pragma once

#include <atomic>
#include <cstdint>

// The process-wide free list of the device's FlexRay transmit-buffer slots
// 0 to 126. Taking removes the head, returning puts the slot back at the
// head, so the slot returned last is handed out next. Both are lock-free
// (compare-and-swap of the head together with a change count, so a head
// taken and put back meanwhile is not mistaken for the one read).
class TxBufferIndexPool
{
public:
    static constexpr int SlotCount = 127;
    static constexpr int NoSlot = -1;

    static TxBufferIndexPool *instance();

    TxBufferIndexPool();

    // A free slot, or NoSlot when all are taken.
    int take();
    // Gives a taken slot back; a slot outside 0 to 126, or one that is
    // free, is ignored (giving one back twice must not list it twice).
    void give(int slot);
    // How many slots are free now.
    int freeCount() const { return m_free.load(std::memory_order_acquire); }
    // Every slot free again, in ascending order. Only while no frame holds
    // an index (tests, between cases).
    void reset();

private:
    static constexpr std::uint32_t EmptyHead = 0xFFFF;

    // Low 16 bits: the head slot (EmptyHead when none); high 16 bits: the
    // change count.
    std::atomic<std::uint32_t> m_head;
    std::atomic<std::uint16_t> m_next[SlotCount];
    std::atomic<bool> m_taken[SlotCount];
    std::atomic<int> m_free{0};
};
