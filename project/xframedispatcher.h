#pragma once

#include "framedata.h"
#include "frametimeline.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class IProject;
class SignalPlan;
class SimulationView;
class XBlock;

// New sender nodes of one received CAN frame, for the node editors.
struct NodeHelper
{
    int interfaceIndex = 0;
    int kind = 1;
    QStringList names;
};

// The receive side: takes the raw device frames of bus traffic in batches,
// puts each on the measurement's time line, decodes its signals with the
// channel's database and hands the record to the project for delivery.
class XFrameDispatcher : public QObject
{
    Q_OBJECT

public:
    // clock: the monotonic clock of arrivals (tests give their own).
    explicit XFrameDispatcher(IProject *project, QObject *parent = nullptr,
                              const TimeLineClock *clock = TimeLineClock::system());

    // The most frames that wait for the dispatcher. A link that brings more
    // waits until the dispatcher takes them: no frame is dropped, so
    // loggers and blocks still get every one, and the backlog's memory and
    // delay stay bounded however fast the bus is.
    static constexpr int MaxBacklog = 65536;

    // A frame waiting, with the monotonic time it arrived at: its time on
    // the line does not depend on how long it waited. A null frame marks
    // the place of a device restart.
    struct QueuedFrame
    {
        QByteArray raw;
        qint64 arrivalMs = 0;
        FrameOrigin origin = FrameOrigin::Device;
        // Not 0: no frame but the place of a handOnThen() call.
        quint32 mark = 0;
    };

    // Any thread but the dispatcher's. One lock per frame here, one per
    // batch on the other side; waits while MaxBacklog frames wait.
    void enqueueFrame(const QByteArray &raw);
    // How often a link had to wait for room since the dispatcher was made.
    qint64 linkWaits() const;
    // A frame the program made itself (the FlexRay test generator): on the
    // time line at its arrival, whatever stamp it carries. Never waits, so
    // that the window's thread can hand frames in: with the backlog full
    // the frame is left out, counted and told (sigProgramFramesLeftOut),
    // and false returned.
    bool offerProgramFrame(const QByteArray &raw);
    // How many of the program's own frames were left out so far.
    qint64 programFramesLeftOut() const;
    // The next batch starts a new time line (set when a measurement starts).
    // What the line before still holds goes on first, at once and given up:
    // no frame of the new line can settle it. A record entered from another
    // thread meanwhile waits for that, so that every log takes the line
    // before's records ahead of the new line's.
    void requestReset();
    // Any thread but the dispatcher's: the device's counter started anew
    // (the device was reopened) between the frames enqueued before this
    // call and those after it. The time line goes on; the stamps after it
    // are taken up from the time that passed meanwhile.
    void enqueueDeviceRestart();
    int resetRequested() const { return m_resetRequested.load(); }
    // Any thread: a record of no time line (a replayed frame) enters the
    // measurement now; sets its enteredTime, enteredTimeLine and
    // timeLineStartMs to this moment of the time line, as a frame the
    // program made and handed in now would have. Right after a Start it may
    // wait for the records the line before holds to go on (requestReset).
    void enterRecord(FrameData &record);
    // Frames waiting for the next batch.
    int queuedFrames() const;
    // Any thread but the dispatcher's: runs then in the dispatcher's thread
    // once every frame that arrived before this call has been handed on,
    // and before any frame that arrived after it: at once when nothing
    // waits, after the frames the time line holds when they are settled or
    // given up. So a log switched off keeps every frame that came while it
    // was on. False, and then is not run, once the dispatcher stops.
    bool handOnThen(std::function<void()> then);
    // Any thread: the time line holds frames back, as of the latest batch.
    bool isHolding() const { return m_holding.load(std::memory_order_acquire); }

    // For tests and benchmarks: the decoding of one frame without routing,
    // as if it arrived at arrivalMs of the monotonic clock. Returns the
    // database object found, or null.
    const void *decodeFrame(FrameData &record, quint64 arrivalMs,
                            FrameOrigin origin = FrameOrigin::Device);
    // For benchmarks: what doWork does with one batch, routing included.
    // A batch nobody else holds gives its frames' buffers to the records.
    void processBatch(QList<QByteArray> batch);

    // The most frames held back while the time line cannot tell which of
    // two readings a period apart is theirs (FrameTimeLine::provisional),
    // and how long they are held at most, or while no frame comes: then
    // they go on at the readings taken for now, and the user is told.
    // A backlog shows within a second or so, a quiet bus in ten.
    static constexpr int MaxHeldFrames = 1 << 17;
    static constexpr qint64 MaxHoldMs = 30000;
    static constexpr qint64 HoldWithoutFramesMs = 2000;
    // A frame's time this far after the one before is noted in the
    // program's log, at most once in TimeJumpTellSpacingMs of arrival.
    static constexpr qint64 TimeJumpMs = 30;
    static constexpr qint64 TimeJumpTellSpacingMs = 1000;

    // For tests: what is routed when there is no project (each record as
    // the project would get it).
    using RecordSink = std::function<void(const FrameDataWrapper &)>;
    void setRecordSinkForTest(RecordSink sink) { m_sink = std::move(sink); }

public slots:
    // Runs in the dispatcher thread until stopWork.
    void doWork();
    void stopWork();
    void resetFirstFrameTime();

signals:
    // Emitted in the dispatcher thread when a received CAN frame names
    // exactly one sender the channel's node editor does not show yet.
    void newItem(NodeHelper *record);
    void gotFrame(int count);
    // Emitted in the link's thread when the backlog is full and the link
    // starts to wait: the program does not keep up with the bus. waits
    // counts these times.
    void sigFellBehind(qint64 waits);
    // Emitted in the offering thread at the first frame of the program's
    // own left out after one was taken: leftOut counts them all so far.
    void sigProgramFramesLeftOut(qint64 leftOut);
    // Emitted in the dispatcher thread when frames whose stamps allowed two
    // readings a period apart could be held no longer before later frames
    // told which was right: the one at atMs and those right after it may
    // stand a period of the counter off.
    void sigHeldUpPastPeriod(qint64 atMs);
    // Emitted in the dispatcher thread when a frame whose stamp reads as a
    // restart of the device's counter or as frames still draining could be
    // held no longer before the next frame told which: the one at atMs
    // stands at the restart's reading, up to half a period early.
    void sigHeldUpAtARestartOrADrain(qint64 atMs);
    // Emitted in the dispatcher thread when the device's time stamps went
    // back, or late frames kept to its pace, so that its counter was taken
    // to start again: the time line goes on at atMs from the monotonic time.
    void sigCounterRestarted(qint64 atMs);

private:
    // The database frame of a channel's identifier, looked up once per
    // database: the lookups and the plan are the same for every frame.
    struct CachedFrame
    {
        const void *database = nullptr;
        const void *object = nullptr; // message, LDF frame or FIBEX frame; null when none
        const SignalPlan *plan = nullptr;
        QString name;
        bool multiTx = false;
        bool baseCycleKnown = false;
        quint8 baseCycle = 0;
        quint8 repetition = 0;
    };

    static constexpr int MaxCachedFrames = 65536;
    CachedFrame &cachedFrame(quint64 key);
    // A decoded record waiting for the time line to settle: provisional
    // ones take the settled shift, the others keep their times and their
    // place among them.
    struct HeldRecord
    {
        FrameDataWrapper wrapper;
        const void *databaseObject;
        const SignalPlan *plan;
        bool provisional;
    };

    // lineEnds: a measurement started since the last batch.
    QVector<QueuedFrame> takeBatch(bool *lineEnds);
    // Tells the loggers since when the oldest frame not yet handed on waits.
    static void noteWaiting(qint64 arrivalMs);
    // Takes the frames' buffers out of the batch.
    void processQueued(QVector<QueuedFrame> &batch);
    void processFrame(QByteArray raw, qint64 arrivalMs, FrameOrigin origin);
    void route(FrameDataWrapper &wrapper, const void *databaseObject, const SignalPlan *plan);
    // Routes the held records, the provisional ones moved by shiftMs, each
    // handOnThen() call at its place among them.
    void releaseHeld(qint64 shiftMs);
    // A handOnThen() call reached in the queue: run now, or after the
    // frames held before it.
    void runWhenHandedOn(quint32 mark);
    // The line could not settle in time, or the routing ends
    // (AtEnd: nobody sees the status bar any more, so the give-up is told
    // on standard error as well): the held records go on as taken.
    enum class GiveUp { InTheRun, AtEnd };
    void giveUpHolding(GiveUp when = GiveUp::InTheRun);
    void tellGivenUpAPeriodApart(GiveUp when, qint64 firstTime);
    void tellGivenUpAtARestartOrADrain(GiveUp when, qint64 firstTime);
    // Gives up holding when it lasted too long or no frame came for a while.
    void checkHolding(qint64 nowMs);
    void routeToRoot(int interfaceIndex, FrameDataWrapper *wrapper, bool rx);
    const void *decode(FrameData &record, qint64 arrivalMs, FrameOrigin origin,
                       const SignalPlan **plan);
    // The time of a frame on the line, with the messages its stamp calls
    // for.
    qint64 lineTime(qint64 arrivalMs, const XBusFrame &frame, FrameOrigin origin);

    const CachedFrame *canFrame(const XBusFrame &frame);
    const CachedFrame *linFrame(const XBusFrame &frame, CachedFrame *scratch);
    const CachedFrame *flexRayFrame(const XBusFrame &frame);
    void routeToNodes(const SignalPlan *plan, int channel, bool isNew, bool rx,
                      FrameDataWrapper *wrapper);

    const TimeLineClock *const m_clock;
    QVector<QueuedFrame> m_queue;
    mutable QMutex m_mutex;
    QWaitCondition m_frameAvailable;
    QWaitCondition m_roomAvailable;
    // A new line started (or the reset was taken) after what was held went on.
    QWaitCondition m_lineStarted;
    int m_waitingLinks = 0;
    qint64 m_linkWaits = 0;
    qint64 m_programFramesLeftOut = 0;
    bool m_leavingProgramFramesOut = false;
    int m_stopRequested = 0;
    std::atomic<int> m_resetRequested{0};
    IProject *const m_project;
    NodeHelper m_newNodes;
    QSet<quint32> m_seenIds; // identifiers that had a database object, all channels
    // Records that enter from other threads read it as well; it takes a
    // lock of its own only when a line starts.
    FrameTimeLine m_timeLine{m_clock};
    qint64 m_previousFrameTime = 0;
    // Frame times more than TimeJumpMs after the one before: told at most
    // once every TimeJumpTellSpacingMs of arrival, with how many came
    // since the last line (a quiet bus jumps at every frame).
    void noteTimeJump(qint64 time);
    qint64 m_timeJumpToldAtMs = 0;
    bool m_timeJumpTold = false;
    quint64 m_timeJumpsUntold = 0;
    QVector<HeldRecord> m_held;
    // handOnThen() calls by their mark, until the queue reaches them; then
    // those waiting for the held records, with how many were held before.
    QHash<quint32, std::function<void()>> m_marks;
    quint32 m_lastMark = 0;
    struct AfterHeld
    {
        int heldBefore;
        std::function<void()> then;
    };
    QVector<AfterHeld> m_afterHeld;
    std::atomic<bool> m_holding{false}; // m_held is not empty
    qint64 m_heldSinceMs = 0;      // the arrival of the first held frame
    qint64 m_lastArrivalMs = 0;    // of the latest frame taken while holding
    RecordSink m_sink;
    QHash<quint64, CachedFrame> m_frames;
    // The root blocks of the interfaces, looked up once per batch.
    static constexpr int RootSlots = 16;
    XBlock *m_roots[RootSlots] = {};
    quint32 m_rootsKnown = 0;
    // The windows' node views, looked up once per batch as the roots are:
    // a frame none of them may hold a node of goes to no node. -1: not yet
    // looked up; above RootSlots: too many to keep, every frame is routed.
    const SimulationView *m_views[RootSlots] = {};
    int m_viewCount = -1;
    bool anyViewMayHold(quint64 nodeBits);
    bool m_hasPreviousFrameTime = false;
};

Q_DECLARE_TYPEINFO(XFrameDispatcher::QueuedFrame, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(NodeHelper *)
