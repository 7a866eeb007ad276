#pragma once

#include <settings/saveconfiginterface.h>
#include <project/framedata.h>
#include <simulation/xsendworker.h>

#include <device/xframedata.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class IProject;
class ProjectStoreNode;
class QThread;
class SimulationFrame;
class SimulationView;
class TraceLogFeed;
class XFrameLogger;

// The engine-side object behind one box of a node editor. Received frames
// reach it through deliverFrame, which hands them on to its windows; root
// and real-channel blocks also record them while their box logs. A block
// owns the messages its sender thread sends, a logger for its bus and a
// node in the project store.
//
// The box's log is written in a thread of its own, as a trace window's is:
// the receive path only hands each frame on, bounded, so that a slow disk
// holds no window, no other log and no project switch. What the bound
// leaves out is counted and told when the file is finished.
//
// Locking: every change of the messages and of the frames map takes the
// block's mutex, which the sender holds for its pass over the messages. No
// signal is emitted while it is held, and nothing called under it takes it.
class XBlock : public QObject, public SaveConfigInterface
{
    Q_OBJECT

public:
    enum BlockKind {
        NodeBlock = 1,
        GeneratorBlock = 2,
        ReplayBlock = 3,
        RootBlock = 4,
        RealBlock = 5,
        PanelBlock = 7,
        ScheduleTableBlock = 8,
    };

    using FrameMap = QMap<QString, QSharedPointer<XFrameData>>;

    // The box is handed over here or later through setFrame; the block owns
    // it. A block without view has no project: it keeps no settings and its
    // sender thread is never started (there is nobody to send to).
    XBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind,
           QObject *parent = nullptr);
    XBlock(SimulationView *view, const QString &name, int kind);
    ~XBlock() override;

    // The root block is renamed once, in the GUI thread, shortly after it
    // is built. A block in a view is renamed through the view, which keeps
    // its index of names for the routing in the dispatcher's thread.
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    int kind() const { return m_kind; }
    int interfaceIndex() const { return m_interfaceIndex; }
    SimulationView *view() const { return m_view; }
    IProject *project() const { return m_project; }
    // The block's box, null for blocks without one.
    SimulationFrame *frame() const { return m_frame; }
    quint8 blockId() const { return m_blockId; }
    // The item number the view gave the block; the block's settings are
    // saved under it.
    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }
    // The block's node in the project store, null without a project. A
    // real-channel block writes nothing there: a simulated item of the same
    // name owns the node.
    ProjectStoreNode *configNode() const { return m_configNode; }
    // The logger of the block's interface, null for interfaces without one.
    XFrameLogger *logger() const { return m_logger.get(); }
    // Replaces the logger (tests); the block owns it. What the old one was
    // handed is written before it goes.
    void setLogger(XFrameLogger *logger);
    // The logger to open for a new log to fileName. A log still open ends
    // here; one whose file is still being finished behind (a slow disk) is
    // handed to the process's finisher with its logger, and a new logger
    // takes the new file: the switch never waits for the disk.
    XFrameLogger *loggerForNewLog(const QString &fileName);
    // The logger closes once every frame handed on so far went through it;
    // returns at once. The file is then told finished, with the frames the
    // bound left out of it.
    void closeLog();
    // Returns once every frame handed on so far went through the logger (a
    // close asked for included). Tests, and whoever reads the file next.
    void drainLog();
    // Frames handed to the log's writing thread and not yet written.
    quint64 logFramesBehind() const;
    // Frames of the log under way the bound left out so far.
    quint64 logLeftOut() const;
    // Told in receiver's thread why the logger stopped or what its file
    // misses (XFrameLogger::setFailureHandler); a null handler lets go.
    // Failures of a logger handed to the finisher are told there.
    using LogFailureHandler = std::function<void(const QString &text)>;
    void setLogFailureHandler(QObject *receiver, LogFailureHandler handler);
    // Whether the sender thread runs (never for root and real blocks).
    bool senderRunning() const;
    // The sender's thread; null once the block has stopped it.
    QThread *senderThread() const { return m_senderThread; }

    // The block's own messages, in the order added. The block's sender
    // walks them from its thread; whoever adds, removes or edits one holds
    // messageMutex() meanwhile.
    QList<XFrameData> *messages() { return &m_messages; }
    QMutex *messageMutex() { return &m_messageMutex; }
    // For each frame key the block holds, the process-wide shared frame
    // (the generator dialogs edit it); changed under messageMutex().
    FrameMap *frames() { return &m_frames; }
    // The shared frames of the map in key order, taken under the mutex.
    QList<QSharedPointer<XFrameData>> sharedFrames();

    // Appends the frame as the block's own message and keeps the shared
    // frame of its key.
    void addFrame(const XFrameData &frame);
    void clearMessages();
    // all false: only the cyclic messages (first period non-zero).
    void setMessagesEnabled(bool enabled, bool all);

    // Mode 0 marks the frame received, 1 sent, 2 leaves it; then the block
    // hands a copy on: at once through recvFrame, and to its windows in
    // batches through recvFrames; root and real blocks whose box logs also
    // write it to their logger. Dispatcher and replay threads; never takes
    // the block's mutex.
    void deliverFrame(FrameDataWrapper *wrapper, int mode);

private:
    // The log's feed and its lock (xblock.cpp).
    struct LogPort;

public:
    // A batch of the receive path, open in one thread for as long as the
    // object lives: the frames the blocks log meanwhile are handed to their
    // logs' writing threads once, at its end, rather than one by one (a
    // hand-on takes the feed's lock and may wake its thread). Outside a
    // batch each frame is handed on at once. A batch opened inside another
    // adds nothing: the outer one hands on. A block may go meanwhile.
    class LogBatch
    {
    public:
        LogBatch();
        ~LogBatch();

    private:
        Q_DISABLE_COPY(LogBatch)
        friend class XBlock;
        const bool m_open;
        // The logs handed a frame during the batch, each once.
        QVarLengthArray<std::shared_ptr<LogPort>, 8> m_ports;
    };

    // The box's logging switch: the box sets it when it opens or closes the
    // logger. Turned on, the frames delivered from now on go to the log's
    // writing thread.
    void setLogging(bool logging);
    bool isLogging() const { return m_logging.load(std::memory_order_acquire); }
    // Whether the records the receive path hands on (FrameData::timeLine
    // set) still reach the logger: those of a switch turned off while the
    // receive path held records that came before it, until it handed them
    // on. Any thread holds it, so that the block may go meanwhile.
    using ReceivedLogging = std::shared_ptr<std::atomic<quint32>>;
    // Turns the switch off for every record but those the receive path
    // hands on, which go on reaching the logger until endReceivedLogging
    // with the number returned. Window's thread.
    quint32 stopLoggingButReceived();
    ReceivedLogging receivedLogging() const { return m_receivedLogging; }
    // Any thread: the records the receive path hands on from now on are not
    // logged; false (and nothing changes) when the switch was turned on
    // again since the stop that gave session.
    static bool endReceivedLogging(const ReceivedLogging &received, quint32 session);
    // The number of the latest time the switch was turned on. Window's thread.
    quint32 logSession() const { return m_logSessions; }

    // The frames gathered for the windows, handed on now rather than at
    // the wake (a window's control takes in what reached it before
    // the click). Block's thread.
    void handGatheredToWindows();
    // Frames a thread other than the block's may gather for the windows
    // before it waits for the block's thread to take them: the windows'
    // backlog is bounded as the dispatcher's is, and a slow window slows
    // the dispatcher instead of growing the gathered batch.
    static constexpr int MaxGathered = 65536;
    // Frames not handed to the windows because the block's thread took
    // none for a long time (it waited itself for the thread that gathers).
    // Told in the program's status bar once the block's thread takes
    // frames again, and kept in the status line of its trace windows.
    qint64 framesNotHandedToWindows() const { return m_notHanded.load(); }
    // While recvFrames is emitted: the frames left out for the windows
    // since the batch before was handed on. They came while the windows
    // were as they are when they take this batch in (a control takes in
    // what was gathered before it changes anything), so a log on then
    // misses them.
    qint64 notHandedBeforeBatch() const { return m_notHandedBeforeBatch; }
    // Frames gathered and not yet handed to the windows; never above
    // MaxGathered.
    int gatheredForWindows() const { return m_pendingCount.load(std::memory_order_acquire); }
    // Frames gathered for the windows since the block was made, read in
    // any thread (held, so that the block may go meanwhile); the frames
    // handed to them so far, the batch being handed included, in the
    // block's thread. A frame's place in that stream tells a window
    // whether it was gathered before a given moment.
    using WindowStreamCount = std::shared_ptr<std::atomic<quint64>>;
    WindowStreamCount gatheredForWindowsEver() const { return m_gatheredEver; }
    quint64 handedToWindowsEver() const { return m_handedEver; }
    // Frames the receive path had held (FrameData::timeLine set) that no
    // window took since the block was made: left out for the windows, or
    // come while the block had none (a window that went before they came
    // owed them to its log). Read in any thread.
    WindowStreamCount heldNotHandedEver() const { return m_heldNotHanded; }
    // The user's words for count frames the windows did not get.
    static QString notShownText(qint64 count);
    // How long a thread other than the block's waits for room before it
    // leaves frames out for the windows (tests: no real time).
    void setStallMs(int ms) { m_stallMs = ms; }

    virtual void start();
    virtual void stop();
    virtual void restoreWindows(ProjectStoreNode *node) { Q_UNUSED(node) }
    // Called for every block when a device has been connected.
    virtual void onDevConnectedInternal() {}

    void loadConfig() override {}
    void saveConfig() override {}

public slots:
    void setTimerState(XSendWorker::TimerState state);

signals:
    void sigSetTimerState(XSendWorker::TimerState state);
    void stopWorker();
    void recvFrame(FrameDataWrapper wrapper);
    // The frames delivered since the last batch, in order, emitted in the
    // block's thread: one wake of that thread per batch, however many frames.
    void recvFrames(const FrameBatch &batch);

protected:
    void setFrame(SimulationFrame *frame);
    // Stops the sender and waits until it has left its loop. A subclass
    // that frees or changes what the sender reads calls it first in its
    // destructor; the base calls it again, which then does nothing.
    void stopSender();
    void wakeSender();
    // Deletes the block's frame, and with it the dialogs it owns, which may
    // read the block's lists as they go. A subclass with lists of its own
    // calls it first in its destructor; the base then finds no frame.
    void deleteFrame();
    // The wake of the block's thread: it takes the gathered frames.
    void customEvent(QEvent *event) override;
    // Keep count of the receivers, so a frame nobody takes costs nothing.
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // Renames the block while the view holds its lock.
    friend class SimulationView;

    void handToWindows(const FrameDataWrapper &wrapper);
    // Block's thread: the spare storage, taken back from a lent batch that
    // nobody else holds any more, and the frames of every such batch let go.
    void takeBackLentBatches();
    // Block's thread: keeps the storage of a batch handed on.
    void keepHandedBatch(FrameBatch &batch);
    // Dispatcher and replay threads: one frame for the log's writing thread.
    void logFrame(const FrameDataPtr &record);
    // The log's feed and logger go to the finisher, which finishes the file
    // behind; tell: it tells the user the file is finished. The block then
    // takes a new logger.
    void handOverLog(bool tell);
    void makeLogger(XFrameLogger *logger);
    // False when the frame is to be left out for the windows: the block's
    // thread took nothing for StallMs.
    bool waitForRoom();
    // Block's thread: the frames left out since the last time are told.
    void tellNotHanded();
    static constexpr int StallMs = 2000;
    void createSender();

    QList<XFrameData> m_messages;
    QMutex m_messageMutex;
    FrameMap m_frames;
    QString m_name;
    const int m_kind;
    const int m_interfaceIndex;
    QThread *m_senderThread = nullptr;
    QPointer<XSendWorker> m_worker;
    std::shared_ptr<Pacing::WakeGate> m_senderGate; // the sender's, kept beyond it
    std::unique_ptr<XFrameLogger> m_logger;
    // The log's writing thread (made when logging is first switched on) and
    // its lock: the receive path's threads hand frames on, the block's
    // thread switches the log. Shared with the receive path's batch that
    // is to hand the feed its frames, which may end after the block went.
    const std::shared_ptr<LogPort> m_logPort;
    QString m_logFileName;
    // A log was switched on that the feed has not been asked to close.
    bool m_logOpenInFeed = false;
    // Who tells the file of the latest close asked of the feed: its
    // writing thread once the file is finished, or, should the feed be
    // handed to the finisher first, the finisher, with what the program's
    // end left out besides. Whichever comes first takes it.
    enum CloseTeller { CloseTellPending, CloseToldByFeed, CloseHandedOver };
    std::shared_ptr<std::atomic<int>> m_closeTell;
    // The finisher's name for the current logger's failures: each logger
    // has its own, so that one handed over tells the finisher, not the box.
    quint64 m_logOwner = 0;
    QPointer<QObject> m_logFailureReceiver;
    LogFailureHandler m_logFailureHandler;
    SimulationView *const m_view;
    SimulationFrame *m_frame = nullptr;
    IProject *const m_project;
    quint8 m_blockId = 0;
    int m_number = 0;
    ProjectStoreNode *m_configNode = nullptr;
    std::atomic<bool> m_logging{false};
    // The number of the switch's latest turn on while the receive path's
    // records are logged, 0 when they are not.
    const ReceivedLogging m_receivedLogging = std::make_shared<std::atomic<quint32>>(0);
    quint32 m_logSessions = 0;
    std::atomic<int> m_frameReceivers{0};
    std::atomic<int> m_batchReceivers{0};
    // Held only to append one frame or to take the batch: a spin lock is
    // cheaper than a mutex for that, once per frame.
    std::atomic_flag m_pendingLock = ATOMIC_FLAG_INIT;
    FrameBatch m_pending;
    // The storage of a batch every window is done with, emptied and kept
    // for the next one: the receive path then appends without allocating,
    // and the block's thread frees no batch the receive path allocated.
    // The block's thread's; it enters m_pending under m_pendingLock.
    FrameBatch m_spareBatch;
    // Batches a receiver kept when it was handed them (a queued receiver's
    // copy): their storage becomes the spare once nobody else holds it, and
    // their frames go then. Bounded: past it, the oldest is left to whoever
    // holds it. The block's thread's.
    static constexpr int LentBatches = 4;
    FrameBatch m_lent[LentBatches];
    int m_lastBatchSize = 0;
    // A wake of the block's thread is on its way and has not taken the
    // gathered frames yet: the frames gathered meanwhile go with it, and
    // no other is posted. Cleared by the wake before it takes them.
    std::atomic<bool> m_wakePending{false};
    // Counted under m_pendingLock.
    const WindowStreamCount m_gatheredEver = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_handedEver = 0;
    // Waiting for room in m_pending (another thread than the block's).
    std::atomic<int> m_pendingCount{0};
    QMutex m_roomMutex;
    QWaitCondition m_room;
    std::atomic<bool> m_windowsStalled{false};
    std::atomic<qint64> m_notHanded{0};
    qint64 m_notHandedTold = 0; // block's thread
    qint64 m_notHandedAtBatch = 0;     // block's thread
    qint64 m_notHandedBeforeBatch = 0; // block's thread
    const WindowStreamCount m_heldNotHanded = std::make_shared<std::atomic<quint64>>(0);
    std::atomic<int> m_stallMs{StallMs};
};

// Base of the simulated blocks: saves and restores its messages under its
// store node.
class XVirBlock : public XBlock
{
    Q_OBJECT

public:
    XVirBlock(SimulationView *view, const QString &name, SimulationFrame *box, int kind);

    // Messages written by the last save, or message nodes found by the
    // last load.
    int savedCount() const { return m_savedCount; }

    void loadConfig() override;
    void saveConfig() override;

    // "IGB1_0003_msg0003": prefix, interface + 1, block number, position.
    static QString messageNodeName(const QString &prefix, int interfaceIndex, int number,
                                   int position);
    // What a message node's name says: the interface and block number it
    // was written for; false for a name that is not one.
    static bool parseMessageNodeName(const QString &name, int *interfaceIndex, int *number);
    // The block number the messages saved under node were written with; -1
    // when none was written for that interface or they disagree.
    static int savedBlockNumber(const ProjectStoreNode *node, int interfaceIndex);
    // One message as saved under node, linked to the interface's database
    // when it was saved linked. A missing key reads as 0, false or empty;
    // a number out of its range (a bus that is none, an identifier, a
    // length, a cycle) makes `problem` say which, and the message is then
    // not to be taken. `databaseMissing`: saved linked, but the
    // interface's database is not loaded.
    struct SavedMessage
    {
        XFrameData message;
        QString problem;
        bool databaseMissing = false;
    };
    static SavedMessage savedMessage(ProjectStoreNode *node, int interfaceIndex);

protected:
    void loadMessages();
    // The names of the saved message nodes this block restores. Items of
    // one name on two interfaces share one file section; a message written
    // for the other interface is not this block's.
    QStringList savedMessageNames() const;
    void setSavedCount(int count) { m_savedCount = count; }
    // Whether a saved message read by savedMessage is to be added: one out
    // of range is left out and noted in the project store for the user.
    // One saved linked to a database that did not load makes the block
    // keep its saved entries: the save then writes nothing of its own.
    bool takeSavedMessage(const SavedMessage &saved, const QString &nodeName);
    bool keepsSavedEntries() const { return m_keepsSavedEntries; }
    void setKeepsSavedEntries() { m_keepsSavedEntries = true; }
    // Notes in the project store that the block's saved settings were
    // written back unchanged, for the user to be told at the save.
    void noteKeptSavedEntries();
    // What the save writes: copies of the block's own messages, in order.
    virtual QList<XFrameData> messagesToSave();

private:
    int m_savedCount = 0;
    bool m_keepsSavedEntries = false;
};

// The root of an interface ("Network"): every frame of the interface
// reaches it.
class XRootBlock : public XBlock
{
    Q_OBJECT

public:
    XRootBlock(SimulationView *view, const QString &name);

    void loadConfig() override;
    void saveConfig() override;
    // Opens the data and graphic windows of this interface saved under node.
    void restoreWindows(ProjectStoreNode *node) override;

private:
    void restoreSavedWindows();
};

// A real ECU seen on the bus, or, named "Unknown", several nodes first seen
// together. It keeps no settings of its own.
class XRealBlock : public XBlock
{
    Q_OBJECT

public:
    // mode 1: split off a several-node item.
    XRealBlock(SimulationView *view, const QString &name, int mode = 0);
    XRealBlock(SimulationView *view, const QStringList &nodeNames);

    QStringList nodeNames() const { return m_nodeNames; }

private:
    const QStringList m_nodeNames;
};
