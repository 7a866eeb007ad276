#pragma once

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace Vector {
namespace DBC {

// Values by bytes of the file and a number that scopes them (a message's
// identifier, say): the reader looks such names up once or more for every
// statement, so they are kept in one array probed in place. The bytes must
// stay where they are while the table lives.
template <typename Value>
class BytesTable
{
public:
    // Bounded, so that a file of ever new names costs no more than without.
    explicit BytesTable(int capacity)
        : m_capacity(capacity)
    {
    }

    // Room for count values without growing, so that a large file's table
    // is not built up in many steps.
    void reserve(int count)
    {
        count = qMin(count, m_capacity);
        size_t slots = 64;
        while (int(slots) < 2 * count)
            slots *= 2;
        if (slots > m_slots.size()) {
            std::vector<Slot> old(slots);
            old.swap(m_slots);
            for (Slot &slot : old) {
                if (slot.bytes)
                    place(std::move(slot));
            }
        }
    }

    // Whether every value ever given was kept.
    bool keptAll() const { return !m_full; }

    // The value kept for these bytes, or null.
    const Value *find(quint32 scope, const char *bytes, int size) const
    {
        if (m_slots.empty())
            return nullptr;
        const quint64 h = hash(scope, bytes, size);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask; m_slots[i].bytes; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.hash == h && slot.scope == scope && slot.size == size
                && std::memcmp(slot.bytes, bytes, size_t(size)) == 0)
                return &slot.value;
        }
        return nullptr;
    }

    // Kept unless the table is full; the bytes must not be kept yet.
    void insert(quint32 scope, const char *bytes, int size, const Value &value)
    {
        if (m_count >= m_capacity) {
            m_full = true;
            return;
        }
        // At most half the slots are used, so a probe always ends.
        if (2 * (m_count + 1) > int(m_slots.size()))
            grow();
        place(Slot{bytes, size, scope, hash(scope, bytes, size), value});
        ++m_count;
    }

    // The value kept for these bytes; when there is none, null, and the
    // value is kept unless the table is full. One probe does both.
    const Value *findOrInsert(quint32 scope, const char *bytes, int size, const Value &value)
    {
        if (m_count >= m_capacity) {
            const Value *known = find(scope, bytes, size);
            m_full = m_full || !known;
            return known;
        }
        if (2 * (m_count + 1) > int(m_slots.size()))
            grow();
        const quint64 h = hash(scope, bytes, size);
        const size_t mask = m_slots.size() - 1;
        size_t i = h & mask;
        for (; m_slots[i].bytes; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.hash == h && slot.scope == scope && slot.size == size
                && std::memcmp(slot.bytes, bytes, size_t(size)) == 0)
                return &slot.value;
        }
        m_slots[i] = Slot{bytes, size, scope, h, value};
        ++m_count;
        return nullptr;
    }

private:
    struct Slot
    {
        const char *bytes = nullptr;
        int size = 0;
        quint32 scope = 0;
        quint64 hash = 0;
        Value value{};
    };

    static quint64 hash(quint32 scope, const char *bytes, int size)
    {
        // The scope mixed on its own first: message keys of a J1939 file
        // differ only above their eighth bit, and keys are looked up
        // without any bytes.
        quint64 s = quint64(scope) + 0x9E3779B97F4A7C15ull;
        s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
        s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
        quint64 h = s ^ (s >> 31) ^ quint64(size);
        for (; size >= 8; bytes += 8, size -= 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        // The last bytes gathered in a register: stored one by one and read
        // as a word they would stall the load.
        quint64 rest = 0;
        for (int i = 0; i < size; ++i)
            rest |= quint64(uchar(bytes[i])) << (8 * i);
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
    int m_capacity;
    bool m_full = false; // a value was not kept for want of room
};

} // namespace DBC
} // namespace Vector
