/*
 * Splits messages into 8-byte CAN frames and puts received frames back together, with flow control
 * in both directions. A long send emits a first frame and waits; the peer's flow control arrives
 * through receiveFrame and releases pumpConsecutive, which poll calls again for frames held back
 * by STmin. Received frames collect in m_rx until the announced length is reached, then the
 * message goes to its sink. No timer runs here: the caller passes the time in microseconds and
 * wakes poll at nextDeadline. Sinks are called synchronously and may call back in, so the order of
 * state changes and sink calls matters.
 */
#include "isotpendpoint.h"

#include <algorithm>

namespace {

// The type sits in the upper four bits, so a length, sequence number or flow status can be ORed
// into the lower four.
enum Pci : quint8 { Single = 0x00, First = 0x10, Consecutive = 0x20, FlowControl = 0x30 };
enum FlowStatus : quint8 { ContinueToSend = 0, Wait = 1, OverflowStatus = 2 };

// Type and upper length bits in one byte, lower length bits in the next.
const int FirstFrameHeader = 2;
const int StMinReservedUs = 127000;
// Settings are in milliseconds, times in microseconds; the 64-bit type makes their product 64-bit
// as well.
const qint64 UsPerMs = 1000;

} // namespace

IsoTpEndpoint::IsoTpEndpoint(const Settings &settings)
    : m_settings(settings)
{
}

int IsoTpEndpoint::stMinToUs(quint8 raw)
{
    if (raw <= 0x7F)
        return raw * 1000;
    // For example 0xF3 gives 3 * 100 = 300 us.
    if (raw >= 0xF1 && raw <= 0xF9)
        return (raw - 0xF0) * 100;
    // 0x80-0xF0 and 0xFA-0xFF end here with the longest wait, so a reserved value cannot make us
    // send too fast.
    return StMinReservedUs;
}

// Drops both directions without calling a sink, so an unfinished send gets no result. Settings and
// sinks stay.
void IsoTpEndpoint::reset()
{
    m_tx = Tx();
    m_rx = Rx();
}

void IsoTpEndpoint::emitFrame(QByteArray payload, bool flowControl)
{
    // The extension byte goes in before the padding, so that it counts towards the eight bytes.
    if (m_settings.txExtension >= 0)
        payload.prepend(char(m_settings.txExtension));
    const bool pad = flowControl ? m_settings.flowControlPadding : m_settings.padding;
    const char value = char(flowControl ? m_settings.flowControlPaddingValue : m_settings.paddingValue);
    if (pad && payload.size() < FrameSize)
        payload.append(QByteArray(FrameSize - payload.size(), value));
    if (m_frameSink)
        m_frameSink(payload, flowControl);
}

bool IsoTpEndpoint::send(const QByteArray &message, qint64 now)
{
    if (m_tx.state != TxIdle || message.isEmpty() || message.size() > 4095)
        return false;
    const int offset = headerOffset();
    if (message.size() <= singleFrameMax()) {
        // The length shares the byte with the type, whose bits are zero: five bytes start with
        // 0x05.
        QByteArray frame(1, char(Single | message.size()));
        frame.append(message);
        emitFrame(frame, false);
        if (m_sendResultSink)
            m_sendResultSink(Result::Ok);
        return true;
    }
    m_tx = Tx();
    m_tx.message = message;
    // Six data bytes fit beside the header, five with an extension byte. A 20-byte message starts
    // 10 14 with six bytes and leaves 14 for two consecutive frames.
    const int firstData = FrameSize - FirstFrameHeader - offset;
    QByteArray frame;
    frame.append(char(First | ((message.size() >> 8) & 0x0F)));
    frame.append(char(message.size() & 0xFF));
    frame.append(message.left(firstData));
    m_tx.offset = firstData;
    // State and deadline are set before the frame leaves, because the sink may deliver the flow
    // control at once and handleFlowControl ignores it in any other state.
    m_tx.state = TxWaitFlowControl;
    m_tx.deadline = now + m_settings.timeoutMs * UsPerMs;
    emitFrame(frame, false);
    return true;
}

void IsoTpEndpoint::finishSend(Result result)
{
    // Cleared before the sink runs, so that the sink can start the next send; otherwise send would
    // still find the old one in progress.
    m_tx = Tx();
    if (m_sendResultSink)
        m_sendResultSink(result);
}

void IsoTpEndpoint::abortReceive(Result result)
{
    // The partial message is discarded first, so the sink sees an endpoint that is no longer
    // receiving.
    m_rx = Rx();
    if (m_receiveErrorSink)
        m_receiveErrorSink(result);
}

void IsoTpEndpoint::pumpConsecutive(qint64 now)
{
    const int perFrame = FrameSize - 1 - headerOffset();
    // With STmin 0 nextFrameAt stays at now, and one call sends a whole block. With a longer STmin
    // the loop ends after one frame and poll continues later. The condition is read afresh each
    // time, since a sink may have changed m_tx.
    while (m_tx.state == TxSendConsecutive && now >= m_tx.nextFrameAt) {
        QByteArray frame(1, char(Consecutive | (m_tx.sequence & 0x0F)));
        // mid stops at the end of the message, so the last frame may be shorter; m_tx.offset may
        // then pass the end, hence the >= below.
        frame.append(m_tx.message.mid(m_tx.offset, perFrame));
        m_tx.offset += perFrame;
        // Runs from 1 to 15, then goes on with 0.
        m_tx.sequence = quint8((m_tx.sequence + 1) & 0x0F);
        // The state is settled before the frame leaves: whatever the frame
        // provokes (a flow control, a new message) finds it current.
        if (m_tx.offset >= m_tx.message.size()) {
            m_tx = Tx();
            emitFrame(frame, false);
            if (m_sendResultSink)
                m_sendResultSink(Result::Ok);
            return;
        }
        // Zero means no limit and is not counted down. With a block size of 2, the second frame
        // brings the count to 0 and the next flow control is awaited. The message's last frame has
        // returned above, so it waits for none.
        if (m_tx.blockRemaining > 0 && --m_tx.blockRemaining == 0) {
            m_tx.state = TxWaitFlowControl;
            m_tx.deadline = now + m_settings.timeoutMs * UsPerMs;
        } else {
            m_tx.nextFrameAt = now + m_tx.stMinUs;
        }
        emitFrame(frame, false);
    }
}

void IsoTpEndpoint::sendFlowControl(quint8 status, qint64)
{
    QByteArray frame;
    frame.append(char(FlowControl | status));
    // Block size and STmin go out with each status, though a sender needs them only with
    // ContinueToSend.
    frame.append(char(m_settings.blockSize));
    frame.append(char(m_settings.stMin));
    emitFrame(frame, true);
}

void IsoTpEndpoint::receiveFrame(const QByteArray &payload, qint64 now)
{
    QByteArray frame = payload;
    if (m_settings.rxExtension >= 0) {
        if (frame.isEmpty() || quint8(frame.at(0)) != quint8(m_settings.rxExtension))
            return; // addressed to another node
        frame.remove(0, 1);
    }
    if (frame.isEmpty())
        return;
    switch (quint8(frame.at(0)) & 0xF0) {
    case Single: handleSingle(frame); break;
    case First: handleFirst(frame, now); break;
    case Consecutive: handleConsecutive(frame, now); break;
    case FlowControl: handleFlowControl(frame, now); break;
    default: break; // reserved frame types are ignored
    }
}

void IsoTpEndpoint::handleSingle(const QByteArray &frame)
{
    const int length = quint8(frame.at(0)) & 0x0F;
    const int rxOffset = m_settings.rxExtension >= 0 ? 1 : 0;
    // The received length is checked against the real frame size, so mid below cannot hand over a
    // short message. Bytes after the length are padding and are dropped.
    if (length == 0 || length > 7 - rxOffset || frame.size() < 1 + length)
        return;
    if (m_rx.active)
        abortReceive(Result::Aborted);
    if (m_messageSink)
        m_messageSink(frame.mid(1, length));
}

void IsoTpEndpoint::handleFirst(const QByteArray &frame, qint64 now)
{
    const int rxOffset = m_settings.rxExtension >= 0 ? 1 : 0;
    // A first frame fills its CAN frame; a shorter one is not a first frame.
    if (frame.size() < FrameSize - rxOffset)
        return;
    // Twelve bits over two bytes: 12 34 gives 0x234, or 564 bytes.
    const int length = (quint8(frame.at(0)) & 0x0F) << 8 | quint8(frame.at(1));
    if (length <= 7 - rxOffset)
        return; // would have fitted a single frame
    if (m_rx.active)
        abortReceive(Result::Aborted);
    // The sender is told to give up, and no reception is started.
    if (length > m_settings.maxLength) {
        sendFlowControl(OverflowStatus, now);
        return;
    }
    m_rx = Rx();
    m_rx.active = true;
    m_rx.expected = length;
    m_rx.message.reserve(length); // at most 4095: the length has 12 bits
    m_rx.message.append(frame.mid(FirstFrameHeader, FrameSize - FirstFrameHeader - rxOffset));
    m_rx.sequence = 1;
    m_rx.blockRemaining = m_settings.blockSize;
    m_rx.deadline = now + m_settings.timeoutMs * UsPerMs;
    m_rx.waitsLeft = m_settings.flowControlWaits;
    // The first WAIT leaves here, the others from poll. With flowControlWaits 2 and waitMs 10,
    // WAITs go out at 0 and 10 ms and the release at 20 ms.
    if (m_rx.waitsLeft > 0) {
        --m_rx.waitsLeft;
        sendFlowControl(Wait, now);
        m_rx.flowControlAt = now + m_settings.waitMs * UsPerMs;
        return;
    }
    sendFlowControl(ContinueToSend, now);
}

void IsoTpEndpoint::handleConsecutive(const QByteArray &frame, qint64 now)
{
    // While our release is still held back the sender has no leave to continue, so its consecutive
    // frames are ignored.
    if (!m_rx.active || m_rx.flowControlAt >= 0)
        return;
    // A gap or a repeated frame ends the whole message, as lost bytes cannot be asked for again.
    if ((quint8(frame.at(0)) & 0x0F) != m_rx.sequence) {
        abortReceive(Result::WrongSequenceNumber);
        return;
    }
    const int rxOffset = m_settings.rxExtension >= 0 ? 1 : 0;
    const int remaining = m_rx.expected - m_rx.message.size();
    // The last frame needs only what is still missing; an 18-byte message arrives as 6, 7 and 5
    // bytes, and the rest is padding.
    const int wanted = std::min(remaining, FrameSize - 1 - rxOffset);
    if (frame.size() - 1 < wanted)
        return; // a cut frame carries no position we could trust
    m_rx.message.append(frame.mid(1, wanted));
    if (m_rx.message.size() >= m_rx.expected) {
        // Kept aside so that m_rx is free before the sink runs, which may feed in the next
        // message.
        const QByteArray message = m_rx.message;
        m_rx = Rx();
        if (m_messageSink)
            m_messageSink(message);
        return;
    }
    m_rx.sequence = quint8((m_rx.sequence + 1) & 0x0F);
    m_rx.deadline = now + m_settings.timeoutMs * UsPerMs;
    // Sequence, deadline and block count are already those of the next frame, since the sender may
    // answer this flow control from within the sink.
    if (m_rx.blockRemaining > 0 && --m_rx.blockRemaining == 0) {
        m_rx.blockRemaining = m_settings.blockSize;
        sendFlowControl(ContinueToSend, now);
    }
}

void IsoTpEndpoint::handleFlowControl(const QByteArray &frame, qint64 now)
{
    if (m_tx.state != TxWaitFlowControl || frame.size() < 3)
        return;
    switch (quint8(frame.at(0)) & 0x0F) {
    case ContinueToSend: {
        m_tx.state = TxSendConsecutive;
        // The receiver's block size applies until its next flow control, which may name another.
        m_tx.blockRemaining = quint8(frame.at(1));
        const quint8 stMin = m_settings.stMinOverride >= 0 ? quint8(m_settings.stMinOverride)
                                                           : quint8(frame.at(2));
        m_tx.stMinUs = stMinToUs(stMin);
        // Only WAITs in a row count towards the limit; a release starts the count again.
        m_tx.waits = 0;
        m_tx.deadline = -1;
        // The first frame of a block is due at once; STmin only separates the frames that follow.
        m_tx.nextFrameAt = now;
        pumpConsecutive(now);
        break;
    }
    case Wait:
        // With maxWaitFrames 10, ten WAITs are accepted, each renewing the deadline, and the
        // eleventh ends the send.
        if (++m_tx.waits > m_settings.maxWaitFrames) {
            finishSend(Result::WaitLimit);
            return;
        }
        m_tx.deadline = now + m_settings.timeoutMs * UsPerMs;
        break;
    case OverflowStatus:
        finishSend(Result::Overflow);
        break;
    default:
        finishSend(Result::InvalidFlowStatus);
        break;
    }
}

void IsoTpEndpoint::poll(qint64 now)
{
    if (m_tx.state == TxWaitFlowControl && m_tx.deadline >= 0 && now >= m_tx.deadline)
        finishSend(Result::FlowControlTimeout);
    else if (m_tx.state == TxSendConsecutive)
        pumpConsecutive(now);

    if (m_rx.active && m_rx.flowControlAt >= 0 && now >= m_rx.flowControlAt) {
        if (m_rx.waitsLeft > 0) {
            --m_rx.waitsLeft;
            sendFlowControl(Wait, now);
            m_rx.flowControlAt = now + m_settings.waitMs * UsPerMs;
        } else {
            m_rx.flowControlAt = -1;
            // The wait for consecutive frames starts only now, with the release; the time spent on
            // WAITs does not count.
            m_rx.deadline = now + m_settings.timeoutMs * UsPerMs;
            sendFlowControl(ContinueToSend, now);
        }
    }
    if (m_rx.active && m_rx.flowControlAt < 0 && now >= m_rx.deadline)
        abortReceive(Result::ConsecutiveTimeout);
}

// Must name the same times that poll tests. A time left out here would leave a caller that sleeps
// until the deadline waiting too long.
qint64 IsoTpEndpoint::nextDeadline() const
{
    qint64 next = -1;
    const auto consider = [&next](qint64 t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    if (m_tx.state == TxWaitFlowControl)
        consider(m_tx.deadline);
    else if (m_tx.state == TxSendConsecutive)
        consider(m_tx.nextFrameAt);
    if (m_rx.active)
        consider(m_rx.flowControlAt >= 0 ? m_rx.flowControlAt : m_rx.deadline);
    return next;
}
