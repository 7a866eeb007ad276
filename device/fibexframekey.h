#pragma once

#include <QMetaType>
#include <QtGlobal>

// Names one FlexRay frame of the FIBEX database. A caller that has none
// passes {0, 0, 1}.
struct FibexFrameKey
{
    qint32 slotId = 0;
    qint16 baseCycle = 0;
    qint16 repetition = 1;

    friend bool operator==(const FibexFrameKey &a, const FibexFrameKey &b)
    {
        return a.slotId == b.slotId && a.baseCycle == b.baseCycle && a.repetition == b.repetition;
    }
    friend bool operator!=(const FibexFrameKey &a, const FibexFrameKey &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(FibexFrameKey)
