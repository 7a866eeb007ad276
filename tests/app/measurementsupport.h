#pragma once

#include "projecttestsupport.h"
#include "testregistry.h"

#include "../logging/loggedtraffic.h"

#include <app/mainwindow.h>
#include <logging/asclogwriter.h>
#include <project/framedata.h>
#include <project/frametimeline.h>
#include <project/iproject.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xreplayblock.h>
#include <simulation/xsimulator.h>

#include <QDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// What the measurement tests share: the demo on our engine, its root
// blocks, the generator beside it on a clock of the PC and an offline replay.

inline XBlock *root(MainWindow &window, int interfaceIndex)
{
    return window.simulationWindows().value(interfaceIndex)->view()->rootBlock();
}

// The demo project's main window, once our engine is connected; null when
// it did not connect in time.
inline std::unique_ptr<MainWindow> openConnectedDemo()
{
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
    auto window = openMainWindow(demo + QStringLiteral("/demo.pelm"));
    if (!QTest::qWaitFor([&] { return window->project()->deviceConnected() == 1; }, kTryTimeoutMs))
        return nullptr;
    return window;
}

// The PC's wall clock as the generator reads it, standing offMs off the
// device's millisecond counter: it follows the counter of the engine's
// frames as they arrive.
class DeviceFollowingClock : public TimeLineClock
{
public:
    explicit DeviceFollowingClock(qint64 offMs = 0) : m_offMs(offMs) {}
    qint64 monotonicMs() const override { return TimeLineClock::system()->monotonicMs(); }
    qint64 wallMs() const override
    {
        return m_stamp.load() + (monotonicMs() - m_seenAt.load()) + m_offMs;
    }
    // Any thread: a device frame with this stamp arrived now.
    void observe(quint16 stamp)
    {
        m_seenAt = monotonicMs();
        m_stamp = stamp;
        m_observed = true;
    }
    bool observed() const { return m_observed.load(); }

    // Observes the frames with this id the block receives, in the thread
    // that routes them, for as long as receiver lives.
    void follow(XBlock *block, quint32 id, QObject *receiver)
    {
        QObject::connect(block, &XBlock::recvFrame, receiver,
                         [this, id](FrameDataWrapper wrapper) {
                             const FrameData &r = *wrapper.data;
                             if (r.frame && r.frame->hasTimeStamp() && r.id == id)
                                 observe(quint16(r.frame->timestamp()));
                         },
                         Qt::DirectConnection);
    }

private:
    const qint64 m_offMs;
    std::atomic<qint64> m_stamp{0};
    std::atomic<qint64> m_seenAt{0};
    std::atomic<bool> m_observed{false};
};

// The generator in its own thread, as the main window runs it.
struct GeneratorThread
{
    GeneratorThread(QObject *target, const TimeLineClock *clock) : generator(new XSimulator(target))
    {
        generator->setClock(clock);
        generator->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, generator, &XSimulator::run);
        QObject::connect(&thread, &QThread::finished, generator, &QObject::deleteLater);
        thread.start(QThread::HighPriority);
        QMetaObject::invokeMethod(generator, "startTxFrFrames", Qt::BlockingQueuedConnection);
    }
    ~GeneratorThread()
    {
        thread.quit();
        thread.wait();
    }

    QThread thread;
    XSimulator *generator;
};

// An ASC log of CAN 2 frames for a replay: frame i, as frameAt gives its
// identifier and payload, at startMs + i * stepMs.
inline void writeReplayLog(const QString &path, int frames, qint64 startMs, qint64 stepMs,
                           const std::function<std::pair<quint32, QByteArray>(int)> &frameAt)
{
    CANASCLogWriter writer(path, 0, 0);
    for (int i = 0; i < frames; ++i) {
        const std::pair<quint32, QByteArray> frame = frameAt(i);
        const FrameDataPtr record = LogTest::can(
            frame.first, frame.second, QString::number(double(startMs + stepMs * i) / 1000.0, 'f', 3), false, BusCan2);
        writer.write(record.data());
    }
    writer.close();
}

// A replay item added offline on CAN 2 and started on the log at path.
// Fails the test, replay null or not, where it did not take the file.
inline void startOfflineReplay(MainWindow &window, const QString &path, XReplayBlock *&replay)
{
    replay = qobject_cast<XReplayBlock *>(
        window.simulationWindows().at(BusCan2)->view()->newItem(ReplayItem, QStringLiteral("Replay1_0001")));
    QVERIFY(replay);
    emit qobject_cast<SimulationReplayFrame *>(replay->frame())->newReplayFile(path, nullptr, 0);
    QTRY_COMPARE_WITH_TIMEOUT(replay->replayWorker()->fileName(), path, kTryTimeoutMs);
    QVERIFY(!replay->replayWorker()->isOnline());
    emit replay->sigSetReplayState(ReplayStart);
}

// Which of our readers reads the log at path, by its suffix.
inline LogRead::Kind logKindOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".blf")))
        return LogRead::Blf;
    return path.endsWith(QLatin1String(".bin")) ? LogRead::Bin : LogRead::Asc;
}
