#include "testregistry.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>
#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <project/framedata.h>
#include <simulation/frcommander.h>
#include <simulation/txbufferindexpool.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace BusEngineTestSupport;

namespace {

const int LinkTimeout = kTryTimeoutMs;
// The slot of the buffer that counts cycles for the tests that check that
// nothing more is sent.
const quint32 WitnessSlot = 0x3E;

// A time-triggered FlexRay frame without database: slot 0x21, base cycle 0,
// repetition 1, channel A.
XFrameData bufferFrame(const QByteArray &payload)
{
    XFrameData frame;
    frame.initFromFibexNetwork(0x20, 0x21, 0, 1, 2, 1, payload, true, nullptr, BusFlexRay1);
    return frame;
}

} // namespace

// The engine's FlexRay transmit buffers: what the host writes is sent as
// transmitted frames, cycle after cycle, until it is deleted.
class BusEngineFlexRayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bufferedFrameIsSentEveryCycleUntilDeleted();
    void disabledEntryAndClearAll();
    void frameSentOnceIsSentOnce();
    void cyclesFollowBaseCycleAndRepetition();
    void heldEngineStampsEachCycleAtItsTime();
    void goodFramesShowAsGoodInTheTrace();

private:
    void openLink(BusEngine &link);
    // The Info text of the trace's row of a frame.
    static QString traceInfo(const XBusFrame &frame);
    // Sends a marker (LIN 1, protected id 0x7F) and waits for its echo: everything
    // the engine sent before it has arrived.
    void sync(BusEngine &link, QSignalSpy &frames);
    // Writes a second buffer, sent once a cycle, and waits until it went out
    // that many times: the engine has run as many cycles since.
    void waitCycles(BusEngine &link, QSignalSpy &frames, int cycles);
    // The FlexRay frames received, without those of the cycle counter.
    static QList<XBusFrame> flexRayFrames(const QSignalSpy &frames);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
};

void BusEngineFlexRayTest::init()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TxBufferIndexPool::instance()->reset();
    m_settings = std::make_unique<TestSettings>();
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY(m_engine->start({QStringLiteral("--no-demo")}));
    m_settings->pointAt(m_engine->port());
}

void BusEngineFlexRayTest::cleanup()
{
    const QString errors = m_engine->stop();
    m_engine.reset();
    m_settings.reset();
    TxBufferIndexPool::instance()->reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void BusEngineFlexRayTest::openLink(BusEngine &link)
{
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, LinkTimeout);
}

void BusEngineFlexRayTest::sync(BusEngine &link, QSignalSpy &frames)
{
    const int before = frames.size();
    link.sendRawData(QByteArray::fromHex("b27f"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = before; i < frames.size(); ++i) {
                if (frames.at(i).at(0).toByteArray().startsWith(QByteArray::fromHex("b37f")))
                    return true;
            }
            return false;
        }(),
        LinkTimeout);
}

void BusEngineFlexRayTest::waitCycles(BusEngine &link, QSignalSpy &frames, int cycles)
{
    // Not in the buffer a deleted frame just gave back: writing it would
    // hide a frame the engine failed to delete.
    const int given = TxBufferIndexPool::instance()->take();
    XFrameData witness = bufferFrame(QByteArray::fromHex("ee"));
    witness.setId(WitnessSlot);
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&witness, false, false))
        link.sendRawData(pdu);
    TxBufferIndexPool::instance()->give(given);
    const auto witnessed = [&frames] {
        int count = 0;
        for (const QList<QVariant> &args : frames) {
            const XBusFrame frame(args.at(0).toByteArray(), false);
            count += frame.isValid() && frame.busId() == BusFlexRay1 && frame.id() == WitnessSlot;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(witnessed() >= cycles, LinkTimeout);
}

QList<XBusFrame> BusEngineFlexRayTest::flexRayFrames(const QSignalSpy &frames)
{
    QList<XBusFrame> out;
    for (const QList<QVariant> &args : frames) {
        const XBusFrame frame(args.at(0).toByteArray(), false);
        if (frame.isValid() && frame.busId() == BusFlexRay1 && frame.id() != WitnessSlot)
            out.append(frame);
    }
    return out;
}

void BusEngineFlexRayTest::bufferedFrameIsSentEveryCycleUntilDeleted()
{
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    XFrameData frame = bufferFrame(QByteArray::fromHex("a1b2c3d4"));
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&frame, false, false))
        link.sendRawData(pdu);
    QTRY_VERIFY_WITH_TIMEOUT(flexRayFrames(frames).size() >= 3, LinkTimeout);
    for (const XBusFrame &sent : flexRayFrames(frames)) {
        QVERIFY(sent.isTx());
        QCOMPARE(sent.id(), quint32(0x21));
        QCOMPARE(sent.data(), QByteArray::fromHex("a1b2c3d4"));
    }

    // An edit rewrites the buffer: the new payload goes out from then on.
    frame.setData(QByteArray::fromHex("0102"));
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&frame, false, false))
        link.sendRawData(pdu);
    QTRY_VERIFY_WITH_TIMEOUT(flexRayFrames(frames).last().data() == QByteArray::fromHex("0102"),
                             LinkTimeout);

    // Deleted: nothing more after the engine has taken the command.
    QSignalSpy counter(&link, &HAL::normalFrame);
    const quint16 index = frame.txBufferIndex();
    QByteArray remove = QByteArray::fromHex("e410");
    remove.append(char(index >> 8)).append(char(index & 0xFF)).append('\0').append(char(0x10));
    FRCommander::stopFrame(&frame, nullptr);
    link.sendRawData(remove);
    sync(link, counter);
    frames.clear();
    waitCycles(link, frames, 20);
    sync(link, frames);
    QCOMPARE(flexRayFrames(frames).size(), 0);
}

void BusEngineFlexRayTest::disabledEntryAndClearAll()
{
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    XFrameData disabled = bufferFrame(QByteArray::fromHex("1111"));
    disabled.setEnabled(false);
    XFrameData enabled = bufferFrame(QByteArray::fromHex("2222"));
    enabled.setId(0x22);
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&disabled, false, false))
        link.sendRawData(pdu);
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&enabled, false, false))
        link.sendRawData(pdu);
    QTRY_VERIFY_WITH_TIMEOUT(flexRayFrames(frames).size() >= 3, LinkTimeout);
    for (const XBusFrame &sent : flexRayFrames(frames))
        QCOMPARE(sent.id(), quint32(0x22));

    // Clear all: [E4][10][01 00][00][30].
    link.sendRawData(QByteArray::fromHex("e41001000030"));
    sync(link, frames);
    frames.clear();
    waitCycles(link, frames, 20);
    sync(link, frames);
    QCOMPARE(flexRayFrames(frames).size(), 0);
}

void BusEngineFlexRayTest::frameSentOnceIsSentOnce()
{
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    XFrameData frame = bufferFrame(QByteArray::fromHex("5a5a"));
    frame.setTriggering(0);
    link.sendRawData(buildFlexRayPdu(frame.frameWord(), quint16(frame.id()), frame.baseCycle(),
                                     frame.repetition(), frame.channelBits(), frame.triggering(),
                                     frame.data()));
    sync(link, frames);
    waitCycles(link, frames, 20);
    sync(link, frames);
    const QList<XBusFrame> sent = flexRayFrames(frames);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().data(), QByteArray::fromHex("5a5a"));
}

// The cycle a frame carries is one its base cycle and repetition allow, and
// the frame goes out once in each such cycle, one after the other: the
// program picks the FIBEX frame of a multiplexed slot by that number.
void BusEngineFlexRayTest::cyclesFollowBaseCycleAndRepetition()
{
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    struct Timing
    {
        quint16 slot;
        quint8 base;
        quint8 repetition;
    };
    const Timing timings[] = {{0x21, 3, 4}, {0x22, 1, 2}, {0x23, 0, 1}, {0x24, 7, 8}};
    for (const Timing &timing : timings) {
        XFrameData frame;
        frame.initFromFibexNetwork(0x20, timing.slot, timing.base, timing.repetition, 2, 1,
                                   QByteArray::fromHex("c0de"), true, nullptr, BusFlexRay1);
        for (const QByteArray &pdu : FRCommander::buildBufferPdus(&frame, false, false))
            link.sendRawData(pdu);
    }
    const auto sentOf = [&frames](quint16 slot) {
        QList<int> cycles;
        for (const XBusFrame &sent : flexRayFrames(frames)) {
            if (sent.id() == slot)
                cycles.append(sent.cycleCount());
        }
        return cycles;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentOf(0x24).size() >= 3, LinkTimeout);

    for (const Timing &timing : timings) {
        const QList<int> cycles = sentOf(timing.slot);
        QVERIFY(cycles.size() >= 3);
        for (int i = 0; i < cycles.size(); ++i) {
            const QByteArray where = QStringLiteral("slot %1, send %2: cycle %3")
                                         .arg(timing.slot).arg(i).arg(cycles.at(i)).toLatin1();
            QVERIFY2(cycles.at(i) < 64, where.constData());
            QVERIFY2(cycles.at(i) % timing.repetition == timing.base, where.constData());
            // Never twice in a cycle, and no allowed cycle left out.
            if (i > 0)
                QVERIFY2(cycles.at(i) == (cycles.at(i - 1) + timing.repetition) % 64, where.constData());
        }
    }

    // A frame sent at once, not buffered, also waits for a cycle it may use.
    XFrameData once;
    once.initFromFibexNetwork(0x20, 0x25, 3, 4, 2, 0, QByteArray::fromHex("0e"), true, nullptr,
                              BusFlexRay1);
    link.sendRawData(buildFlexRayPdu(once.frameWord(), quint16(once.id()), once.baseCycle(),
                                     once.repetition(), once.channelBits(), once.triggering(),
                                     once.data()));
    QTRY_VERIFY_WITH_TIMEOUT(!sentOf(0x25).isEmpty(), LinkTimeout);
    QCOMPARE(sentOf(0x25).first() % 4, 3);
}

// An engine the system held (stopped, as a busy machine may) plays the
// cycles it missed when it runs again, each at the time it ran: the frames
// of one slot stand a whole number of cycles apart, never closer than their
// cycle numbers say.
void BusEngineFlexRayTest::heldEngineStampsEachCycleAtItsTime()
{
    constexpr int CycleMs = 5;
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    XFrameData frame = bufferFrame(QByteArray::fromHex("a1b2"));
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&frame, false, false))
        link.sendRawData(pdu);
    QTRY_VERIFY_WITH_TIMEOUT(flexRayFrames(frames).size() >= 3, LinkTimeout);

    const pid_t engine = pid_t(m_engine->pid());
    auto resume = qScopeGuard([engine] { ::kill(engine, SIGCONT); });
    // From a few cycles to more than the engine catches up at once.
    const int holdsMs[] = {12, 23, 37, 120};
    for (int holdMs : holdsMs) {
        QCOMPARE(::kill(engine, SIGSTOP), 0);
        QThread::msleep(holdMs); // at least that long
        QCOMPARE(::kill(engine, SIGCONT), 0);
        const int before = flexRayFrames(frames).size();
        QTRY_VERIFY_WITH_TIMEOUT(flexRayFrames(frames).size() >= before + 10, LinkTimeout);
    }

    const QList<XBusFrame> sent = flexRayFrames(frames);
    for (int i = 1; i < sent.size(); ++i) {
        const int cycles = (sent.at(i).cycleCount() - sent.at(i - 1).cycleCount() + 64) % 64;
        const int gapMs = int((sent.at(i).timestamp() - sent.at(i - 1).timestamp()) & 0xFFFF);
        const QByteArray where = QStringLiteral("frame %1 of %2: cycle %3 at %4 ms after cycle %5 at %6 ms")
                                     .arg(i).arg(sent.size())
                                     .arg(sent.at(i).cycleCount()).arg(sent.at(i).timestamp())
                                     .arg(sent.at(i - 1).cycleCount()).arg(sent.at(i - 1).timestamp())
                                     .toLatin1();
        QVERIFY2(cycles == 1, where.constData()); // every cycle, in order
        QVERIFY2(gapMs % CycleMs == 0 && gapMs >= cycles * CycleMs, where.constData());
    }
}

QString BusEngineFlexRayTest::traceInfo(const XBusFrame &frame)
{
    FrameData record{QByteArray()};
    record.frame = QSharedPointer<XBusFrame>::create(frame);
    record.markDecoded();
    return record.infoText();
}

// With the demo's traffic, the FlexRay frames received and those the
// engine sends for us are good frames: their rows say so and carry no error
// mark. A frame the device reports with an error still shows that error.
void BusEngineFlexRayTest::goodFramesShowAsGoodInTheTrace()
{
    QVERIFY(m_engine->stop().isEmpty());
    m_engine = std::make_unique<EngineProcess>();
    QVERIFY(m_engine->start({}));
    m_settings->pointAt(m_engine->port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    openLink(link);
    QSignalSpy frames(&link, &HAL::normalFrame);
    XFrameData frame = bufferFrame(QByteArray::fromHex("a1b2"));
    for (const QByteArray &pdu : FRCommander::buildBufferPdus(&frame, false, false))
        link.sendRawData(pdu);
    const auto seen = [&frames](bool tx) {
        QList<XBusFrame> out;
        for (const XBusFrame &f : flexRayFrames(frames)) {
            if (f.isTx() == tx)
                out.append(f);
        }
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(true).size() >= 2 && seen(false).size() >= 2, LinkTimeout);
    for (const XBusFrame &good : flexRayFrames(frames)) {
        const QString info = traceInfo(good);
        QCOMPARE(info, QStringLiteral("Success"));
        QVERIFY(!isErrorText(info));
    }

    // A received frame of slot 0x21 whose status is a buffer overrun.
    const XBusFrame bad(QByteArray::fromHex("e12021020300a1b2200102"), false);
    QVERIFY(bad.isValid());
    QCOMPARE(traceInfo(bad), QStringLiteral("BufferOverrun"));
    QVERIFY(isErrorText(traceInfo(bad)));
}

CORVANE_TEST_CLASS(BusEngineFlexRayTest);

#include "tst_busengine_flexray.moc"
