#include "testregistry.h"
#include "busenginetestsupport.h"
#include "sendertestrig.h"

#include <device/busengine.h>
#include <device/busenginemessage.h>

#include <pacing/periodictimer.h>
#include <pacing/wakegate.h>

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace BusEngineTestSupport;
using namespace SenderTest;

namespace {

// A sender on the real 1 ms timer, wired the way a block wires it.
class TimedSender
{
public:
    TimedSender(XBlock *block, IProject *project, bool realtime,
                std::unique_ptr<Pacing::TickSource> ticks = nullptr)
    {
        m_worker = new XSendWorker(block->messages(), project, block);
        m_gate = m_worker->wakeGate();
        if (ticks)
            m_worker->setTickSource(std::move(ticks));
        m_worker->setRealtimeWanted(realtime);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, m_worker, &XSendWorker::run);
        QObject::connect(m_worker, &XSendWorker::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
    }
    ~TimedSender() { stop(); }
    bool stop()
    {
        if (m_thread.isFinished())
            return true;
        QMetaObject::invokeMethod(m_worker, "stopThread", Qt::QueuedConnection);
        // As a block does: a sleeping sender takes the call in at once.
        m_gate->wake();
        m_thread.quit();
        return m_thread.wait(WaitMs);
    }

private:
    QThread m_thread;
    QPointer<XSendWorker> m_worker;
    std::shared_ptr<Pacing::WakeGate> m_gate;
};

// The real timer, whose sleeps only a wake ends: a sender that is not
// woken sleeps far beyond any wait of the test.
class WakeOnlyTicks : public Pacing::TickSource
{
public:
    explicit WakeOnlyTicks(std::atomic<bool> *asleep) : m_asleep(asleep) {}
    bool start() override { return m_timer.start(); }
    std::uint64_t wait(int timeoutMs) override { return m_timer.wait(timeoutMs); }
    void stop() override { m_timer.stop(); }
    std::uint64_t countedIdleWait(int, Pacing::WakeGate &gate) override
    {
        m_asleep->store(true);
        const std::uint64_t periods = m_timer.countedIdleWait(WaitMs * 3, gate);
        m_asleep->store(false);
        return periods;
    }

private:
    Pacing::PeriodicTimer m_timer{long(XSendWorker::tickPeriodMs()) * 1000000};
    std::atomic<bool> *const m_asleep;
};

int countOf(const QList<QPair<quint32, qint64>> &seen, quint32 id)
{
    int count = 0;
    for (const auto &entry : seen)
        count += entry.first == id;
    return count;
}

} // namespace

// The sender on the real timer: no durations are asserted, only what holds
// however loaded the machine is.
class XSendWorkerPacingTest : public QObject
{
    Q_OBJECT

private slots:
    void editsUnderTheMutexWhileSending();
    void framesReachTheBusEngine();
    void startOfTheMeasurementWakesASleepingSender();
};

// The GUI side adds and removes rows under the block's mutex while the
// sender walks them from its thread.
void XSendWorkerPacingTest::editsUnderTheMutexWhileSending()
{
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    RecordingProject project;
    project.setRunState(IProject::Running);
    block.messages()->append(cyclicFrame(0x10, {1}));
    TimedSender sender(&block, &project, false);

    QElapsedTimer clock;
    clock.start();
    int edits = 0;
    while (project.handOvers().size() < 200 && clock.elapsed() < WaitMs) {
        {
            QMutexLocker locker(block.messageMutex());
            block.messages()->append(cyclicFrame(0x20 + quint32(edits % 8), {0}, 0, 1));
            if (block.messages()->size() > 6)
                block.messages()->removeAt(1);
            block.messages()->first().setData(QByteArray(8, char(edits)));
        }
        ++edits;
        QThread::yieldCurrentThread();
    }
    QVERIFY(sender.stop());
    QVERIFY(project.handOvers().size() >= 200);
    for (const HandOver &handOver : project.handOvers())
        QVERIFY(handOver.id == 0x10 || (handOver.id >= 0x20 && handOver.id < 0x28));
}

// Through the project and the device link to our bus engine, which confirms
// every frame it puts on CAN 1.
void XSendWorkerPacingTest::framesReachTheBusEngine()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    settings.pointAt(engine.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, WaitMs);

    QElapsedTimer clock;
    QList<QPair<quint32, qint64>> confirmed; // id, ms after the sender started
    bool markerBack = false;
    QObject::connect(&link, &HAL::normalFrame, &link, [&](const QByteArray &pdu) {
        if (quint8(pdu.at(0)) == 0x53)
            confirmed.append({XBusFrame(pdu, false).id(), clock.elapsed()});
        else if (pdu.startsWith(QByteArray::fromHex("b37f")))
            markerBack = true;
    });

    IProject project(nullptr, QString());
    project.setRunState(IProject::Running);
    QObject::connect(&project, &Project::sigSendFrame, &link, &HAL::sendBusFrame);
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    block.messages()->append(cyclicFrame(0x101, {10}, 0, 3));
    block.messages()->append(cyclicFrame(0x102, {20}, 0, 2));

    clock.start();
    TimedSender sender(&block, &project, true);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(confirmed, 0x101) == 3 && countOf(confirmed, 0x102) == 2, WaitMs);
    // Once a frame sent after everything is back, nothing more is on the way.
    link.sendRawData(QByteArray::fromHex("b27f"));
    QTRY_VERIFY_WITH_TIMEOUT(markerBack, WaitMs);
    QCOMPARE(confirmed.size(), 5);
    QCOMPARE(confirmed.first().first, quint32(0x101));

    // Never early: the k-th frame of a 10 ms message needs k periods.
    int counts[2] = {0, 0};
    for (const auto &[id, at] : qAsConst(confirmed)) {
        const int index = id == 0x101 ? 0 : 1;
        const int cycle = index == 0 ? 10 : 20;
        ++counts[index];
        QVERIFY2(at >= qint64(counts[index]) * cycle,
                 qPrintable(QStringLiteral("0x%1 #%2 after %3 ms").arg(id, 0, 16).arg(counts[index]).arg(at)));
    }
    QVERIFY(sender.stop());
    QCOMPARE(block.messages()->at(0).sendCount(), quint32(3));
    QCOMPARE(block.messages()->at(1).sendCount(), quint32(2));
    QCOMPARE(engine.stop(), QString());
}

// A sender sleeps while the measurement is stopped; starting the
// measurement wakes it, and it passes its message on at its period.
void XSendWorkerPacingTest::startOfTheMeasurementWakesASleepingSender()
{
    XBlock block(nullptr, QStringLiteral("Generator"), XBlock::GeneratorBlock);
    RecordingProject project;
    project.setRunState(IProject::Stopped);
    block.messages()->append(cyclicFrame(0x30, {10}));
    std::atomic<bool> asleep{false};
    TimedSender sender(&block, &project, false, std::make_unique<WakeOnlyTicks>(&asleep));
    QTRY_VERIFY_WITH_TIMEOUT(asleep.load(), WaitMs);
    QCOMPARE(project.passedOn(), 0);

    QElapsedTimer clock;
    clock.start();
    project.setRunState(IProject::Running);
    QTRY_VERIFY_WITH_TIMEOUT(project.passedOn() >= 3, WaitMs);
    QVERIFY(sender.stop());
    // Never faster than the period: beyond one frame per period since the
    // start, only the one the stopped time made due and one to catch up.
    const int passedOn = project.passedOn();
    QVERIFY2(passedOn <= clock.elapsed() / 10 + 3,
             qPrintable(QStringLiteral("%1 frames in %2 ms").arg(passedOn).arg(clock.elapsed())));
}

CORVANE_TEST_CLASS(XSendWorkerPacingTest);

#include "tst_xsendworker_pacing.moc"
