#include "dbcentrycache.h"

#include <Vector/DBC.h>

#include <vector>

namespace {

// Slots per bus: more than the messages of the largest databases in use, so
// that a log of their traffic rarely builds an entry twice.
constexpr int SlotBits = 13;

quint32 slotOf(quint32 id)
{
    // Fibonacci hashing: identifiers close together (a database's messages)
    // spread over the whole table.
    return (id * 2654435769u) >> (32 - SlotBits);
}

} // namespace

struct DbcEntryCache::Bus
{
    struct Slot
    {
        quint32 key = 0; // Vector::DBC::Network::messageKey
        enum State : quint8 { Empty, Absent, Built } state = Empty;
        // Only a built slot holds one.
        std::unique_ptr<XFrameData> entry;
    };

    explicit Bus(int busId) { blank.initFromDbcMessage(0, nullptr, busId); }

    const Vector::DBC::Network *network = nullptr;
    XFrameData blank;
    std::vector<Slot> table;
};

DbcEntryCache::DbcEntryCache() = default;
DbcEntryCache::~DbcEntryCache() = default;

const XFrameData &DbcEntryCache::entry(quint32 id, bool extended, int busId,
                                       const Vector::DBC::Network *network, bool *known)
{
    *known = false;
    Q_ASSERT(busId >= 0 && busId < Buses);
    std::unique_ptr<Bus> &bus = m_buses[busId];
    if (!bus)
        bus.reset(new Bus(busId));
    if (!network)
        return bus->blank;
    if (bus->network != network) {
        // What was built from the database before is dropped; the memory
        // of the entries is kept for the new ones.
        if (bus->table.empty())
            bus->table.resize(size_t(1) << SlotBits);
        for (Bus::Slot &slot : bus->table)
            slot.state = Bus::Slot::Empty;
        bus->network = network;
    }
    // Number and form together: a 29-bit 0x123 is not the 11-bit one.
    const quint32 key = Vector::DBC::Network::messageKey(id, extended);
    Bus::Slot &slot = bus->table[slotOf(key)];
    if (slot.state == Bus::Slot::Empty || slot.key != key) {
        slot.key = key;
        if (network->findMsgByID(id, extended)) {
            if (!slot.entry)
                slot.entry.reset(new XFrameData);
            slot.entry->initFromDbcMessage(id, network, busId, extended);
            slot.state = Bus::Slot::Built;
        } else {
            slot.state = Bus::Slot::Absent;
        }
    }
    if (slot.state == Bus::Slot::Absent)
        return bus->blank;
    *known = true;
    return *slot.entry;
}
