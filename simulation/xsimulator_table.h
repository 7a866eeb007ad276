#pragma once

#include <QtGlobal>

// One row of the test generator's built-in frame table. The generator reads
// the slot id, base cycle, repetition and end mark; the rest describes the
// frame (length code, channel, header word, signals) for the reader.
struct XSimulatorBuiltInFrame
{
    char name[72];
    quint16 slotId;
    quint8 baseCycle;
    quint8 repetition;
    quint8 staticFrame;
    quint8 reserved;
    quint16 headerWord;
    quint32 spare;
    // Ended by a null entry.
    const char *const *signalNames;
    // 1 in the row after the last frame; that row is not used.
    quint8 endMark;
};

extern const XSimulatorBuiltInFrame XSimulatorBuiltInTable[];
