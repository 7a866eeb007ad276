#pragma once

#include <QString>

#include <cstring>
#include <vector>

namespace Vector {
namespace DBC {

// Texts by their bytes in the file, so that equal names and texts share one
// QString: units, receivers, attribute names and value texts repeat
// throughout a file. Looked up once or more for every such token, so kept in
// one array probed in place.
class InternedTexts
{
public:
    // Bounded, so that a file of ever new names costs no more than without.
    static constexpr int capacity = 4096;

    // The text of these bytes, which stay where they are while this table
    // lives; made by decode when not kept yet.
    template <typename Decode>
    QString text(const char *bytes, int size, Decode decode)
    {
        const quint64 h = hash(bytes, size);
        if (!m_slots.empty()) {
            const size_t mask = m_slots.size() - 1;
            for (size_t i = h & mask; m_slots[i].bytes; i = (i + 1) & mask) {
                const Slot &slot = m_slots[i];
                if (slot.hash == h && slot.size == size && std::memcmp(slot.bytes, bytes, size_t(size)) == 0)
                    return slot.text;
            }
        }
        const QString made = decode();
        if (m_count < capacity) {
            // At most half the slots are used, so a probe always ends.
            if (2 * (m_count + 1) > int(m_slots.size()))
                grow();
            place(Slot{bytes, size, h, made});
            ++m_count;
        }
        return made;
    }

private:
    struct Slot
    {
        const char *bytes = nullptr;
        int size = 0;
        quint64 hash = 0;
        QString text;
    };

    static quint64 hash(const char *bytes, int size)
    {
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(size);
        for (; size >= 8; bytes += 8, size -= 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        quint64 rest = 0;
        std::memcpy(&rest, bytes, size_t(size));
        h = (h ^ rest) * 0x94D049BB133111EBull;
        return h ^ (h >> 29);
    }

    void place(Slot slot)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot.hash & mask;
        while (m_slots[i].bytes)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 64 : 2 * m_slots.size());
        old.swap(m_slots);
        for (Slot &slot : old) {
            if (slot.bytes)
                place(std::move(slot));
        }
    }

    std::vector<Slot> m_slots; // a power of two of them
    int m_count = 0;
};

} // namespace DBC
} // namespace Vector
