#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TraceLogFeed;
class XFrameLogger;

// The process's trace logs whose files are still being finished by their
// writing threads (a slow disk): one switched off while the next log
// already runs, or one whose window, project or program went. Nothing
// waits for them: the window's thread hands a log over and goes on, the
// writing thread finishes the file behind, and what the user is to know of
// it (how many frames the file misses, a failure) is told here once the
// file is finished, also when its window is gone. The program waits for
// them before it ends, and may leave the rest out.
//
// GUI thread only, apart from what the writing threads post to it.
class TraceLogFinisher : public QObject
{
    Q_OBJECT

public:
    static TraceLogFinisher &instance();
    // A name for an owner of logs that no other owner had or will have
    // (an address may come back for another).
    quint64 newOwner() { return ++m_lastOwner; }
    // Waits for every log still held: the program has done so already.
    ~TraceLogFinisher() override;

    // A log of the program's to finish: its feed closes its logger once
    // every frame it was handed went through it (closeWhenWritten, whose
    // last batch is never left out). A failure is told as its logger's
    // owner says (relayFailures). tell: the user is told here
    // when the file is finished and how many frames it misses (the log was
    // on when its window went); a log whose Log off told that is told only
    // should the program's end leave more out. countToCome: the file
    // misses frames only settleLateCount can say (what the receive path
    // still held for a window that went): the log is told once its file
    // is finished and that count came. Returns the log's number.
    quint64 add(std::unique_ptr<TraceLogFeed> feed, std::unique_ptr<XFrameLogger> logger,
                const QString &fileName, bool tell, bool countToCome = false);
    // The frames the log of that number misses besides those its feed
    // counted, known once what the receive path held was handed on; once
    // per log added with countToCome.
    void settleLateCount(quint64 id, quint64 leftOut);

    // The failure handler of every logger an owner makes: told in this
    // object's thread, it goes to the owner's handler while one is set
    // (setOwnerHandler), else it is told here (sigTold). Set before the
    // logger is used: it does not wait for the logger.
    void relayFailures(XFrameLogger *logger, quint64 owner);
    // handler runs in receiver's thread, and only while receiver exists;
    // a null handler, or an owner that goes (forgetOwner), makes what its
    // loggers tell go to sigTold.
    using FailureHandler = std::function<void(const QString &text)>;
    void setOwnerHandler(quint64 owner, QObject *receiver, FailureHandler handler);
    void forgetOwner(quint64 owner);

    struct Progress
    {
        QString fileName;
        quint64 framesBehind = 0;
    };
    // The logs still being finished, in the order they were handed over.
    QVector<Progress> progress() const;
    // Also false while a finished file's count is still to come
    // (settleLateCount): the program's end waits for it to tell it.
    bool isEmpty() const { return m_logs.empty() && m_awaitedCounts.isEmpty(); }
    // Every frame not yet written is left out, counted and told; the files
    // are still closed whole, which is what is then waited for. A count
    // still to come is not waited for: its file is told with what is known.
    void leaveRestOut();
    // Returns once every log is finished (the program's end without a
    // window, tests). The logs finished are told before it returns.
    void waitForAll();
    // A log its owner finished is told as one finished here: the file is
    // finished and misses leftOut frames.
    void tellFinished(const QString &fileName, quint64 leftOut);

signals:
    // What the user is to know of a log finished behind: its final count
    // of frames left out, or why it stopped; framesMissing when the file
    // lacks frames it was handed.
    void sigTold(const QString &text, bool framesMissing);
    // A log was finished and let go.
    void sigFinished();

private:
    TraceLogFinisher() = default;
    Q_DISABLE_COPY(TraceLogFinisher)

    struct Log
    {
        // The logger goes after its feed: what the feed holds reaches it.
        std::unique_ptr<XFrameLogger> logger;
        std::unique_ptr<TraceLogFeed> feed;
        QString fileName;
        bool tell = false;
        quint64 id = 0;
        bool countToCome = false;
        quint64 lateLeftOut = 0;
    };
    // A log whose file is finished and whose count is still to come.
    struct AwaitedCount
    {
        QString fileName;
        quint64 leftOut = 0;
        bool tell = false;
    };
    struct OwnerHandler
    {
        QPointer<QObject> receiver;
        FailureHandler handler;
    };

    void finished(quint64 id);
    // The files whose counts did not come are told with what is known.
    void tellAwaitedCounts();
    void relay(quint64 owner, const QString &text);

    std::vector<Log> m_logs;
    QHash<quint64, OwnerHandler> m_handlers;
    QHash<quint64, AwaitedCount> m_awaitedCounts;
    quint64 m_nextId = 0;
    quint64 m_lastOwner = 0;
};
