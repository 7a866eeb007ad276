#include "flexraytxbuffers.h"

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
    if (variant == 0)
        entry.variants.clear(); // a rewrite starts a new set of variants
    entry.variants.insert(variant, frame);
    entry.enabled = operation == 0;
    entry.stored = sub == StoreEntry;
    entry.baseCycle = quint8(frame.at(4)) % CycleCount;
    const quint8 repetition = quint8(frame.at(5));
    entry.repetition = repetition == 0 ? 1 : qMin<quint8>(repetition, CycleCount);
    if (entry.next >= entry.variants.size())
        entry.next = 0;
    return true;
}

QList<QByteArray> FlexRayTxBuffers::due(int cycle)
{
    QList<QByteArray> frames;
    for (Entry &entry : m_entries) {
        if (!entry.enabled || entry.variants.isEmpty())
            continue;
        if (!isDueIn(cycle, entry.baseCycle, entry.repetition))
            continue;
        if (entry.next >= entry.variants.size())
            entry.next = 0;
        frames.append(std::next(entry.variants.cbegin(), entry.next).value());
        entry.next = (entry.next + 1) % entry.variants.size();
    }
    return frames;
}

bool FlexRayTxBuffers::isDueIn(int cycle, quint8 baseCycle, quint8 repetition)
{
    const int every = repetition == 0 ? 1 : qMin<int>(repetition, CycleCount);
    return cycle % every == (baseCycle % CycleCount) % every;
}

bool FlexRayTxBuffers::isStored(quint16 index) const
{
    return m_entries.value(index).stored;
}
