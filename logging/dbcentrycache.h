#pragma once

#include <device/xframedata.h>

#include <memory>

namespace Vector {
namespace DBC {
class Network;
}
} // namespace Vector

// List entries as the log readers build them from a channel's DBC
// database, by bus and identifier. Building an entry from a database
// message (its signals, defaults and attributes) is the costly part of
// reading a frame, and a log may hold a few identifiers or millions of
// them: each bus keeps a fixed table where a new identifier takes the slot
// it falls on, so no identifier costs more than one build while it stays,
// and a table never grows or is emptied whole. What the database does not
// hold (or a bus without a database) is one blank entry per bus that the
// caller gives the identifier.
class DbcEntryCache
{
public:
    static constexpr int Buses = 8;

    DbcEntryCache();
    ~DbcEntryCache();
    DbcEntryCache(const DbcEntryCache &) = delete;
    DbcEntryCache &operator=(const DbcEntryCache &) = delete;

    // The entry for the identifier in its form (extended: 29-bit) on the bus
    // (0 to Buses - 1) as built from the network, which may be null. When the network holds no such
    // message, *known is false and the entry is the bus's blank one: its
    // identifier is not the one asked for. A different network on the bus
    // drops what was built from the one before.
    const XFrameData &entry(quint32 id, bool extended, int busId,
                            const Vector::DBC::Network *network, bool *known);

private:
    struct Bus;
    std::unique_ptr<Bus> m_buses[Buses];
};
