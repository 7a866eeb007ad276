#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// The FlexRay transmit buffers of a device: entries the host writes, deletes
// and clears with channel commands ([E4][10|11][index][variant][operation]
// [device frame]), each sent in the cycles its base cycle and repetition
// name. An entry with several variants (an E2E counter) sends the next one
// each time.
class FlexRayTxBuffers
{
public:
    // Bounds on what a host may make the device keep.
    static constexpr int MaxEntries = 512;
    static constexpr int MaxVariants = 16;
    static constexpr int CycleCount = 64;

    // Takes one transmit-buffer command; false for any other frame (the
    // caller handles it). A malformed command is consumed and ignored.
    bool handle(const QByteArray &pdu);

    // The device frames (as the host sends them) due in cycle (0-63).
    QList<QByteArray> due(int cycle);
    // Whether a frame of that base cycle and repetition goes out in the
    // cycle (0-63); repetition 0 counts as 1.
    static bool isDueIn(int cycle, quint8 baseCycle, quint8 repetition);

    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return m_entries.size(); }
    bool isStored(quint16 index) const;

private:
    struct Entry
    {
        QMap<int, QByteArray> variants; // variant number -> device frame
        bool enabled = true;
        bool stored = false;
        int next = 0; // position in variants of the next send
        quint8 baseCycle = 0;
        quint8 repetition = 1;
    };

    QMap<quint16, Entry> m_entries;
};
