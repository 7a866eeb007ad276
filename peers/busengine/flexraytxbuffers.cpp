#include "flexraytxbuffers.h"

#include <algorithm>

namespace {

constexpr quint8 ChannelCommand = 0xE4;
constexpr quint8 PlaceEntry = 0x10;
constexpr quint8 StoreEntry = 0x11;
constexpr quint8 DeleteEntry = 0x10;
constexpr quint8 DeleteAll = 0x30;
constexpr int HeadSize = 6;
// [E2][flags|slot hi][slot lo][channels][base cycle][repetition]
constexpr int FrameHeadSize = 6;
constexpr int MaxFrameSize = FrameHeadSize + 254;

} // namespace

bool FlexRayTxBuffers::handle(const QByteArray &pdu)
{
    if (pdu.size() < 2 || quint8(pdu.at(0)) != ChannelCommand)
        return false;
    const quint8 sub = quint8(pdu.at(1));
    if (sub != PlaceEntry && sub != StoreEntry)
        return false;
    if (pdu.size() < HeadSize)
        return true;
    const quint16 index = quint16(quint8(pdu.at(2)) << 8 | quint8(pdu.at(3)));
    const int variant = quint8(pdu.at(4));
    const quint8 operation = quint8(pdu.at(5));

    if (pdu.size() == HeadSize) {
        if (operation == DeleteAll)
            m_entries.clear();
        else if (operation == DeleteEntry)
            m_entries.remove(index);
        return true;
    }
    const QByteArray frame = pdu.mid(HeadSize);
    if (frame.size() < FrameHeadSize || frame.size() > MaxFrameSize || variant >= MaxVariants
        || (quint8(frame.at(0)) & 0xF8) != 0xE0)
        return true;
    if (!m_entries.contains(index) && m_entries.size() >= MaxEntries)
        return true;
    Entry &entry = m_entries[index];
    entry.receive(variant, frame);
    entry.enabled = operation == 0;
    entry.stored = sub == StoreEntry;
    entry.baseCycle = quint8(frame.at(4)) % CycleCount;
    const quint8 repetition = quint8(frame.at(5));
    entry.repetition = repetition == 0 ? 1 : qMin<quint8>(repetition, CycleCount);
    return true;
}

// The host writes an entry as a set of variants, variant 0 first, one
// command each; a rewrite of the entry sends the whole set again. Receivers
// check that the counter the variants carry steps by one, so a rewrite must
// neither restart nor repeat it: the set being written collects aside and
// takes over whole, and play goes on with the variant number that was due.
void FlexRayTxBuffers::Entry::receive(int variant, const QByteArray &frame)
{
    if (variant == 0)
        incoming.clear();
    incoming.insert(variant, frame);
    quietDues = 0;
    const bool coversPlaying = std::all_of(variants.keyBegin(), variants.keyEnd(),
                                           [this](int number) { return incoming.contains(number); });
    if (!coversPlaying) {
        pending = true;
        return;
    }
    // A set that grows plays while the rest of it arrives.
    if (incoming.size() > variants.size())
        duesSinceGrowth = 0;
    variants = incoming;
    pending = false;
}

QByteArray FlexRayTxBuffers::Entry::takeNext()
{
    const bool settled = quietDues >= SettleDues;
    const bool growing = duesSinceGrowth < GrowthDues;
    quietDues = qMin(quietDues + 1, SettleDues);
    duesSinceGrowth = qMin(duesSinceGrowth + 1, GrowthDues);
    // A set smaller than the one playing never covers it: it is whole once
    // nothing more came for a while.
    if (pending && settled) {
        variants = incoming;
        pending = false;
    }
    // Read only: the set is shared with incoming and must not be copied
    // every cycle.
    const QMap<int, QByteArray> &playing = variants;
    if (playing.isEmpty())
        return QByteArray();
    auto it = playing.lowerBound(next);
    if (it == playing.cend()) {
        // The rest of a set still arriving: the slot stays empty rather than
        // wrap to a counter that breaks the sequence.
        if (growing && playing.size() > 1 && playing.size() < CounterValues)
            return QByteArray();
        it = playing.cbegin();
    }
    next = it.key() + 1;
    return it.value();
}

QList<QByteArray> FlexRayTxBuffers::due(int cycle)
{
    QList<QByteArray> frames;
    for (Entry &entry : m_entries) {
        if (!entry.enabled || !isDueIn(cycle, entry.baseCycle, entry.repetition))
            continue;
        const QByteArray frame = entry.takeNext();
        if (!frame.isEmpty())
            frames.append(frame);
    }
    return frames;
}

bool FlexRayTxBuffers::isDueIn(int cycle, quint8 baseCycle, quint8 repetition)
{
    const int every = repetition == 0 ? 1 : qMin<int>(repetition, CycleCount);
    return cycle % every == (baseCycle % CycleCount) % every;
}

void FlexRayTxBuffers::keepStoredOnly()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->stored)
            ++it;
        else
            it = m_entries.erase(it);
    }
}

bool FlexRayTxBuffers::isStored(quint16 index) const
{
    return m_entries.value(index).stored;
}
