#pragma once

#include "logframequeue.h"
#include "replayfilter.h"

#include <project/framedata.h>

#include <pacing/wakegate.h>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class IProject;
class LogParser;
class QThread;
class XBlock;
class XFrameData;

namespace Pacing {
class TickSource;
}

// What the replay box asks of its worker. 2 is not used: pause is 3.
enum ReplayState {
    ReplayStop = 0,
    ReplayStart = 1,
    ReplayPause = 3,
};
Q_DECLARE_METATYPE(ReplayState)
// Crosses to the replay thread as a bare pointer: the dialog owns it.
Q_DECLARE_METATYPE(ReplayFilter *)

// Plays a log back on its replay box's interface. A reader in a thread of
// its own fills a frame list; on every tick of a 1 ms clock (stopped or
// paused, the worker sleeps instead until woken) the worker takes
// the frames whose time stamp the replay clock has reached and sends them on
// the bus (online) or hands them, decoded, to the interface's root block as
// if they had been received (offline). At the end of the log it stops and
// rewinds the reader for the next start.
//
// The worker lives in the box's replay thread; every slot runs there, let
// in by the tick loop.
class XReplayWorker : public QObject
{
    Q_OBJECT

public:
    // Where an offline record goes instead of the project's routing (tests
    // and benchmarks): (interface index, record).
    using RecordSink = std::function<void(int, FrameDataWrapper *)>;

    // Both borrowed; the block gives the interface whose views an offline
    // replay feeds. Either may be null.
    XReplayWorker(IProject *project, XBlock *block);
    ~XReplayWorker() override;

    // Replaces the 1 ms timer, before run().
    void setTickSource(std::unique_ptr<Pacing::TickSource> ticks);
    // Where a stopped or paused worker sleeps: whoever makes a queued call
    // to it wakes it there (any thread), and it takes the call in at once.
    std::shared_ptr<Pacing::WakeGate> wakeGate() const { return m_wakeGate; }
    void setRealtimeWanted(bool wanted) { m_realtimeWanted = wanted; }
    void setRecordSink(RecordSink sink) { m_sink = std::move(sink); }
    void setInterfaceIndex(int index) { m_interfaceIndex = index; }
    int interfaceIndex() const { return m_interfaceIndex; }
    // Remote frames of the log that no bus can carry, not sent since the
    // last report (the end of the log tells the user and starts again).
    int remoteFramesLeftOut() const { return m_remoteFramesLeftOut.load(); }

    // Called directly by the box from the GUI thread.
    void setReplayCycles(int cycles) { m_cycles.store(cycles); }
    int replayCycles() const { return m_cycles.load(); }

    // One step of the replay clock by period ms (× the radix): every frame
    // now due leaves. Does nothing without a reader. Returns the frames
    // handed on.
    int replayStep(int period);

    // Read from any thread (tests, box).
    ReplayState state() const { return m_state.load(); }
    quint64 clock() const { return m_clock.load(); }
    int radix() const { return m_radix; }
    bool isOnline() const { return m_online; }
    QString fileName() const { return m_fileName; }
    LogParser *parser() const { return m_parser; }
    QThread *parserThread() const { return m_parserThread; }
    // The frames read ahead, under the reader's list mutex.
    LogFrameQueue *frames() const { return m_frames; }

    static constexpr int tickPeriodMs() { return 1; }
    // Wakes between two passes over the thread's events.
    static constexpr int eventRhythm() { return 500; }

public slots:
    void run();
    void handleStopWork();
    void setReplayState(ReplayState s);
    void loadFramesFromFile(QString fileName, ReplayFilter *filter, int multiple);
    void replayModeChanged(bool online);
    void setReplayRadix(int value);

signals:
    void resetLogFileHead();
    void stopParse();
    void replayFail();
    void resetFileCompleted();
    // The reader could not read the log; the box shows why.
    void replayLogFailed(const QString &title, const QString &text);
    // Declared for the box's wiring; nothing emits them.
    void finished();
    void sigReplayFinished();
    void sigReplayAutoStart();
    void sigFrameEnabled(bool enabled);
    void startParseLog();
    void notifyReplayStop();

private:
    void stopReader();
    void waitForRewind();
    void sendDue();
    void reportRemoteFramesLeftOut();
    void routeDue();
    // Under the list lock: drops the list's first entry and notes the next.
    void popFirstLocked();

    std::atomic<ReplayState> m_state{ReplayStop};
    std::atomic<bool> m_working{true};
    int m_tickMs = tickPeriodMs();
    bool m_listEmpty = true;
    bool m_readerAtEnd = false;
    std::atomic<int> m_cycles{0};
    std::atomic<int> m_remoteFramesLeftOut{0};
    std::atomic<int> m_radix { 1 };
    bool m_restartClock = true;
    QString m_fileName;
    IProject *m_project;
    XBlock *m_block;
    int m_interfaceIndex = 0;
    LogFrameQueue *m_frames;
    quint64 m_nextTimestamp = 0;
    LogParser *m_parser = nullptr;
    std::atomic<quint64> m_clock{0};
    quint64 m_startTimestamp = 0;
    std::atomic<bool> m_online { false };
    QThread *m_parserThread = nullptr;
    std::unique_ptr<Pacing::TickSource> m_ticks;
    const std::shared_ptr<Pacing::WakeGate> m_wakeGate = std::make_shared<Pacing::WakeGate>();
    bool m_realtimeWanted = true;
    RecordSink m_sink;
};
