#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// The FlexRay transmit buffers of a device: entries the host writes, deletes
// and clears with channel commands ([E4][10|11][index][variant][operation]
// [device frame]), each sent in the cycles its base cycle and repetition
// name. An entry with several variants (an E2E counter) sends the next one
// each time, and a rewrite carries on with the variant number that was due.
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

    // A reboot: the device comes back with the entries it stored only.
    void keepStoredOnly();

    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return m_entries.size(); }
    bool isStored(quint16 index) const;

private:
    struct Entry
    {
        // Dues of its own after which an entry takes what it was sent as
        // whole, also when that is less than it plays: far above the cycles
        // a busy host or engine can stall for between two commands of one
        // set (the engine catches up at most 8 cycles at a time).
        static constexpr int SettleDues = 64;
        // Dues after the set playing last grew before it may start over:
        // until then its next variants may still be on their way.
        static constexpr int GrowthDues = 16;
        // An E2E counter takes the values 0 to 14: a set of that many
        // variants is whole.
        static constexpr int CounterValues = 15;

        void receive(int variant, const QByteArray &frame);
        // The variant due now; empty when the slot stays empty.
        QByteArray takeNext();

        QMap<int, QByteArray> variants; // variant number -> device frame, playing
        QMap<int, QByteArray> incoming; // the set the host writes now
        bool pending = false;           // incoming has not taken over yet
        int quietDues = 0;              // dues since the last command
        int duesSinceGrowth = GrowthDues;
        int next = 0;                   // variant number of the next send
        bool enabled = true;
        bool stored = false;
        quint8 baseCycle = 0;
        quint8 repetition = 1;
    };

    QMap<quint16, Entry> m_entries;
};
