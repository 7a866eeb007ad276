#pragma once

#include <device/dbobjectref.h>
#include <device/fibexframekey.h>
#include <device/xbusframe.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace FIBEX {
class Fibex;
class FBFrame;
} // namespace FIBEX
namespace LDF {
class LdfNetwork;
} // namespace LDF
} // namespace ASAM

// One timing record of a configured frame, read and counted by the block's
// cyclic sender.
struct FrameSendTiming
{
    quint8 enabled = 1;
    int reserved1 = -1;
    int cycleTime = 0;  // ms, 0 = no cycle
    qint64 elapsed = 0; // since the last send, in the sender's time units
    int sendLimit = 0;  // 0 = no limit, 1 = once
    int sendsDone = 0;
    int reserved2 = -1;

    // What the initialisers create: send once exactly when there is no cycle.
    static FrameSendTiming forCycle(int cycleTime);
};

// One signal of a configured frame with its current values.
struct FrameSignalValue
{
    DbSignalRef signal;
    double rawValue = 0.0;
    double phyValue = 0.0;
    double step = 0.0;    // ((1 << (bits mod 32)) - 1) / 20 in integers
    double reserved = 0.0;

    static double stepForBits(unsigned bits);

    // The bits the payload gets for this entry. A float or double signal
    // (DBC or FIBEX) takes the IEEE pattern of its physical value, exactly
    // (a double raw value cannot hold a 64-bit pattern); integer signals
    // their raw value rounded half away from zero and held in what the bits
    // hold, negative ones as two's complement.
    quint64 payloadBits() const;
};

// A bus frame that the program sends or edits: the database object it was
// built from, its signal values, its send timing and a comment. Shared
// frames come from FrameKeyCache. No lock of its own: the block and the
// registry guard their containers.
class XFrameData : public XBusFrame
{
public:
    XFrameData();
    ~XFrameData() override;
    XFrameData(const XFrameData &other);
    XFrameData &operator=(const XFrameData &other);

    // Each initialiser rebuilds the whole frame for the bus, then fills it
    // from the database (or from saved settings). A missing database or
    // object is not an error: the frame gets 8 zero bytes (32 on FlexRay)
    // and one send-once timing record. A CAN frame takes the identifier
    // form of the DBC message, else the form given.
    void initFromDbcMessage(quint32 id, const Vector::DBC::Network *network, int busId,
                            bool extended = false);
    void initFromDbcNetwork(int busId, int length, quint32 id, const QByteArray &data,
                            int cycleTime, int startDelay, bool enabled,
                            const Vector::DBC::Network *network, bool extended = false);
    void initFromLdfFrame(quint32 id, const ASAM::LDF::LdfNetwork *network, int busId);
    // A LIN row as saved: the LDF frame's signals, read from the saved bytes.
    void initFromLdfNetwork(int busId, quint32 id, const QByteArray &data, int cycleTime,
                            int startDelay, bool enabled, const ASAM::LDF::LdfNetwork *network);
    void initFromFibexFrame(const FibexFrameKey &key, const ASAM::FIBEX::Fibex *fibex, int busId);
    void initFromFibexNetwork(quint16 frameWord, quint16 slotId, quint8 baseCycle,
                              quint8 repetition, quint8 channelBits, quint8 transmissionMode,
                              const QByteArray &data, bool enabled,
                              const ASAM::FIBEX::Fibex *fibex, int busId);

    // The key by which blocks and the registry find a frame: the database
    // object's name, else the identifier as "0x..." text.
    QString frameName() const;

    bool isEnabled() const { return m_enabled; }
    // Disabling also resets the send timing, so that enabling again waits
    // the start delay once more.
    void setEnabled(bool enabled);
    void resetSendTiming();

    quint32 sendCount() const { return m_sendCount; }
    void setSendCount(quint32 count) { m_sendCount = count; }

    int msgTypeIndex() const { return m_msgTypeIndex; }
    QString msgTypeName() const;
    void setMsgTypeName(const QString &name);
    static QStringList msgTypeNames();

    const DbFrameRef &dbFrame() const { return m_dbFrame; }
    void setDbFrame(const DbFrameRef &ref) { m_dbFrame = ref; }

    QList<FrameSendTiming> &sendTimings() { return m_sendTimings; }
    const QList<FrameSendTiming> &sendTimings() const { return m_sendTimings; }
    QList<FrameSignalValue> &signalValues() { return m_signals; }
    const QList<FrameSignalValue> &signalValues() const { return m_signals; }
    QMap<QString, FrameSignalValue> &signalMap() { return m_signalMap; }
    const QMap<QString, FrameSignalValue> &signalMap() const { return m_signalMap; }
    // Sorts the signal list by name, ascending.
    void sortSignals();

    // Encodes the entry at position into the payload; after a multiplexor
    // switch also every entry its new value selects. An entry that the
    // payload's multiplexors do not select stays out of the payload (it
    // keeps its value for when they do), so it never overwrites the bits of
    // one they select. False when nothing was encoded.
    bool encodeSignal(int position);
    // Reads the LDF signal entry's raw value back from the payload (bits
    // past its end read as 0) and its physical value from the raw one.
    // False when the frame has no LDF frame or the entry no LDF signal.
    bool decodeLdfSignal(int position);

    int startDelay() const { return m_startDelay; }
    void setStartDelay(int ms) { m_startDelay = ms; }
    bool isFirstDelayPending() const { return m_firstDelayPending; }
    void setFirstDelayPending(bool pending) { m_firstDelayPending = pending; }

    QString comment() const { return m_comment; }
    void setComment(const QString &comment) { m_comment = comment; }

    // Device transmit-buffer index of a FlexRay frame, 0xFFFF when none;
    // only the transmit-buffer commander writes it.
    quint16 txBufferIndex() const { return m_txBufferIndex; }
    void setTxBufferIndex(quint16 index) { m_txBufferIndex = index; }

private:
    explicit XFrameData(int busId);
    void addSignal(const FrameSignalValue &value, const QString &name);
    // Encodes the DBC entries at multiplexor depth fromDepth and below that
    // the payload's switches select, depth by depth.
    void encodeSelectedSignals(QByteArray *payload, int fromDepth) const;
    // With a payload, non-zero defaults are encoded into it.
    void addFibexSignals(const ASAM::FIBEX::FBFrame *frame, QByteArray *payload);

    bool m_enabled = false;
    quint32 m_sendCount = 0;
    int m_msgTypeIndex = 0;
    DbFrameRef m_dbFrame;
    QList<FrameSendTiming> m_sendTimings;
    QList<FrameSignalValue> m_signals;
    QMap<QString, FrameSignalValue> m_signalMap;
    int m_startDelay = 0;
    bool m_firstDelayPending = true;
    QString m_comment;
    quint16 m_txBufferIndex = 0xFFFF;
};
