#pragma once

#include <QByteArray>

#include <functional>

// How one end of an ISO 15765-2 connection sends and receives.
struct IsoTpSettings
{
    bool padding = true;
    quint8 paddingValue = 0xCC;
    bool flowControlPadding = true;
    quint8 flowControlPaddingValue = 0xCC;
    int txExtension = -1;       // address-extension byte before every sent frame; -1 none
    int rxExtension = -1;       // expected before every received frame; -1 none
    quint8 blockSize = 0;       // asked of the sender in our flow control; 0 = no limit
    quint8 stMin = 0;           // asked of the sender, raw STmin byte
    int flowControlWaits = 0;   // WAIT frames before the CTS, with waitMs between them
    int waitMs = 10;
    int stMinOverride = -1;     // raw STmin used when sending, instead of the receiver's
    int maxLength = 4095;
    int timeoutMs = 1000;       // N_Bs and N_Cr
    int maxWaitFrames = 10;
};

// One end of an ISO 15765-2 connection on classic CAN (8-byte frames):
// segmentation with flow control, block size and STmin when sending,
// reassembly with its own flow control when receiving, and the N_Bs / N_Cr
// timeouts. It is clocked from outside (microseconds of any monotonic
// clock), so that both the engine (with a timer) and the tests (with a
// counter) drive it the same way. Sending and receiving are independent.
// Consecutive frames leave no sooner than STmin after the one before, at
// the time of the call that sends them: a caller stamps each frame with
// that time, never a later one.
class IsoTpEndpoint
{
public:
    enum class Result {
        Ok,
        FlowControlTimeout,    // N_Bs: no flow control after a first frame or block
        ConsecutiveTimeout,    // N_Cr: the sender stopped in the middle
        Overflow,              // the receiver refused the length
        WrongSequenceNumber,
        InvalidFlowStatus,
        WaitLimit,             // too many WAIT flow controls
        Aborted,               // a new message began before the old one ended
    };

    using Settings = IsoTpSettings;

    using FrameSink = std::function<void(const QByteArray &payload, bool flowControl)>;
    using MessageSink = std::function<void(const QByteArray &message)>;
    using ResultSink = std::function<void(Result result)>;

    static const int FrameSize = 8;

    explicit IsoTpEndpoint(const Settings &settings = Settings());

    const Settings &settings() const { return m_settings; }
    void setSettings(const Settings &settings) { m_settings = settings; }

    void setFrameSink(FrameSink sink) { m_frameSink = std::move(sink); }
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // The end of each send, successful or not.
    void setSendResultSink(ResultSink sink) { m_sendResultSink = std::move(sink); }
    // A reception that was given up.
    void setReceiveErrorSink(ResultSink sink) { m_receiveErrorSink = std::move(sink); }

    // Starts a message; false (and nothing sent) when a send is in progress or
    // the message is empty or longer than the 12-bit length can say.
    bool send(const QByteArray &message, qint64 now);
    // A CAN payload addressed to this end (data or flow control).
    void receiveFrame(const QByteArray &payload, qint64 now);
    // Runs what is due: consecutive frames after STmin, delayed flow control,
    // timeouts.
    void poll(qint64 now);
    // The earliest time poll has something to do; -1 when nothing waits.
    qint64 nextDeadline() const;

    bool isSending() const { return m_tx.state != TxIdle; }
    bool isReceiving() const { return m_rx.active; }
    void reset();

    // Microseconds a raw STmin byte asks for: 0-127 ms, 100-900 us (0xF1-
    // 0xF9), reserved values as 127 ms.
    static int stMinToUs(quint8 raw);

private:
    enum TxState { TxIdle, TxWaitFlowControl, TxSendConsecutive };

    struct Tx
    {
        TxState state = TxIdle;
        QByteArray message;
        int offset = 0;
        quint8 sequence = 1;
        int blockRemaining = 0; // 0: no limit in this block
        int stMinUs = 0;
        int waits = 0;
        qint64 deadline = -1;
        qint64 nextFrameAt = -1;
    };

    struct Rx
    {
        bool active = false;
        QByteArray message;
        int expected = 0;
        quint8 sequence = 1;
        int blockRemaining = 0;
        int waitsLeft = 0;
        qint64 deadline = -1;        // N_Cr
        qint64 flowControlAt = -1;   // a delayed CTS (after WAITs)
    };

    int headerOffset() const { return m_settings.txExtension >= 0 ? 1 : 0; }
    int singleFrameMax() const { return 7 - headerOffset(); }
    void emitFrame(QByteArray payload, bool flowControl);
    void sendFlowControl(quint8 status, qint64 now);
    void pumpConsecutive(qint64 now);
    void finishSend(Result result);
    void abortReceive(Result result);
    void handleFlowControl(const QByteArray &frame, qint64 now);
    void handleSingle(const QByteArray &frame);
    void handleFirst(const QByteArray &frame, qint64 now);
    void handleConsecutive(const QByteArray &frame, qint64 now);

    Settings m_settings;
    FrameSink m_frameSink;
    MessageSink m_messageSink;
    ResultSink m_sendResultSink;
    ResultSink m_receiveErrorSink;
    Tx m_tx;
    Rx m_rx;
};
