#pragma once

// What the program asks of a DBC network beyond the plain model: the
// attribute rules for sending (cycle, delay, start values, CAN FD) and value
// descriptions in the shapes the views want.

#include "Vector/DBC.h"

#include <QList>
#include <QPair>

class DBCBASE_EXPORT DBCHelper
{
public:
    // VFrameFormat says so; without it, a payload above 8 bytes.
    static bool isMessageForamtFD(const Vector::DBC::Message *message,
                                  const Vector::DBC::Network *network);
    // GenMsgCycleTime; for a message sent "IfActive", GenMsgCycleTimeFast
    // while a signal of data differs from its inactive value. 0 when none.
    static int getMessageCycleTime(const Vector::DBC::Message *message,
                                   const Vector::DBC::Network *network,
                                   const unsigned char *data);
    // GenMsgStartDelayTime, else GenMsgDelayTime; 0 when none.
    static int getMessageDelayTime(const Vector::DBC::Message *message,
                                   const Vector::DBC::Network *network);
    // GenSigStartValue as a raw value (the bit pattern for float signals,
    // which a double holds exactly only for single floats).
    static double getDefaultSignalValue(const Vector::DBC::Signal *signal,
                                        const Vector::DBC::Network *network,
                                        bool *ok = nullptr);
    // The payload bits of the start value: exact for double signals, and
    // held in what the bits hold for integer ones.
    static unsigned long long getDefaultSignalBits(const Vector::DBC::Signal *signal,
                                                   const Vector::DBC::Network *network);

    static QStringList getSignalDescriptionValues(const Vector::DBC::Signal *signal);
    static QString getSignalDescriptionValue(const Vector::DBC::Signal *signal, unsigned int raw);
    // The raw value whose description is text, -1 when none: a
    // description of raw value -1 cannot be told apart here, so the editors
    // ask findSignalDescriptionKey.
    static long long getSignalDescriptionKey(const Vector::DBC::Signal *signal,
                                             const QString &text);
    static bool findSignalDescriptionKey(const Vector::DBC::Signal *signal, const QString &text,
                                         long long *key);
    static QList<QPair<unsigned int, QString>>
    getSignalDescriptionPairs(const Vector::DBC::Signal *signal);

    static QList<Vector::DBC::Message *> getTxMessages4Node(const QString &node,
                                                            Vector::DBC::Network *network);
    static QList<Vector::DBC::Message *> getRxMessages4Node(const QString &node,
                                                            Vector::DBC::Network *network);
};
