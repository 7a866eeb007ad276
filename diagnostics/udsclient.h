#pragma once

#include "udslogformat.h"
#include "udsreply.h"
#include "udstplayerbase.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;

// The request queue between the diagnostic jobs and a transport: one request
// at a time, in arrival order; each caller blocks in a local event loop until
// its response or its timeout. The client lives in the GUI thread; callers
// usually run in the send thread.
//
// An answer is taken only by the request it answers (UdsAnswers): a copy of
// an earlier answer or the answer of a request that has ended is reported
// through sigUnmatchedAnswer and never ends the request in flight.
//
// A transport that confirms its sends owes one send status per request
// handed over, and gives them in order: each status answers the oldest
// request still owed one, never a later one. A peer reset or lost owes
// none any more: the transport says so (Dropped), and nothing waits for
// them.
class UDSClient : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Ready = 1, Sending = 2, Waiting = 3 };
    Q_ENUM(State)

    static const int PendingTimeoutMs = 3000;
    // How long a request sent without waiting for its positive answer still
    // listens for a negative one once it is on its way: the ECU refuses such
    // a request like any other.
    static const int SuppressedAnswerWaitMs = 500;

    explicit UDSClient(UDSTPLayerBase *transport, QObject *parent = nullptr);

    UDSTPLayerBase *transportLayer() const { return m_transport; }
    void setTransportLayer(UDSTPLayerBase *transport);
    State state() const;
    int queueSize() const;

    // Sends the request and waits for its reply; returns the UDSReply error.
    // The response holds the answer that came, and is empty when none did.
    // With suppress set, no positive answer is awaited: the request takes
    // its turn in the queue like any other, and returns once the transport
    // has it on its way and the wait for a negative answer has passed (an
    // answer that comes ends it at once). A request the transport reports
    // it could not send, or that the peer refused to pass on, ends with
    // NotSent, its status in the response and the transport's reason, when
    // it gives one, in *reason. On a transport that confirms its sends the
    // next request is handed over only once the last one has gone out.
    // handedOver, when given, is called with the moment the request is
    // handed to the transport, in the client's thread, before anything the
    // transport tells of it: what the log shows as sent, in the order the
    // requests went out. It may come after request returned (a request
    // stopped while queued), so it must own what it uses.
    using HandedOver = std::function<void(const QDateTime &)>;
    int request(int id, const QByteArray &bytes, QByteArray &response, bool suppress, int timeout,
                QString *reason = nullptr, const HandedOver &handedOver = nullptr);
    // The reply is owned by the caller; the queue only observes it. It
    // lives in the client's thread, where the client finishes it: a caller
    // in another thread frees it with deleteLater, never at once.
    UDSReply *enqueue(int id, const QByteArray &bytes, int timeout, bool suppress = false,
                      const HandedOver &handedOver = nullptr);
    // Hands the bytes to the transport at once, outside the queue; nothing
    // is awaited and nothing tells whether they went out.
    void sendWithoutReply(int id, const QByteArray &bytes);

    int suppressedAnswerWait() const { return m_suppressedAnswerWaitMs; }
    void setSuppressedAnswerWait(int ms) { m_suppressedAnswerWaitMs = ms; }

    // Empty requests and requests the transport cannot carry never enter the
    // queue: they would be misread (the queue takes the SID from byte 0) or
    // cut by the transport.
    bool acceptsRequest(const QByteArray &bytes) const;

public slots:
    void handleResponse(NetworkNotification_t notify);
    void processQueue();

signals:
    void negativePendingReceived(QByteArray adu);
    // An answer no request took: late (its request was stopped or timed out)
    // or unexpected, or a message the transport refused (its note says
    // why). The record names no service.
    void sigUnmatchedAnswer(UdsLogFormat record);

private:
    struct Entry
    {
        quint64 serial = 0;
        int id = 0;
        quint8 sid = 0;
        QByteArray bytes;
        QPointer<UDSReply> reply;
        int timeout = 0;
        // No positive answer awaited; once the transport has it on its way
        // (sent), only the short wait for a negative answer remains.
        bool suppressed = false;
        HandedOver handedOver;
        // Known on its way: the transport said so, or does not say, or the
        // ECU already works on it.
        bool sent = false;
    };

    // A send status the transport still owes; the device reports in order.
    struct OwedStatus
    {
        quint64 serial = 0; // 0: a send without reply
        QElapsedTimer since; // from the hand-over
        // Past it, the request is told as unconfirmed; past lostMs the
        // status is taken as lost and the next request goes out.
        int guardMs = 0;
        int lostMs = 0;
        bool overdue = false;
        bool toldUnconfirmed = false;
    };

    void scheduleStep(int delayMs);
    // The caller stopped waiting: a request still queued never goes out, the
    // one in flight ends at once and the next one goes out. Client's thread.
    void abandon(quint64 serial);
    // Keeps the request that ended without its answer, so that answer is
    // shown as late when it comes. Called with the mutex held.
    void rememberEnded(const QString &how);
    // The transport told how its oldest send still owed a status ended: a
    // failed one ends that request as not sent, or is shown when its
    // request has ended; a request on its way starts its answer wait (a
    // suppressed one its short wait for a negative answer); the queue may
    // go on. Client's thread.
    void handleSendStatus(const NetworkNotification_t &notify);
    // Owes a status for the request handed over now. Mutex held.
    void oweStatus(quint64 serial, int guardMs, int lostMs);
    // Starts m_sendGuard for the next guard or loss among the owed statuses.
    void armSendGuard();
    // A notice of a send status whose request has ended.
    void tellEndedRequestsStatus(UdsLogFormat::Status status, const QString &note, const QByteArray &data);
    // The transport's peer will tell nothing more of what it was handed:
    // every send status still owed is forgotten, the request waiting for
    // its own ends as not sent for the reason given, and the queue goes
    // on. Client's thread.
    void handleDropped(const NetworkNotification_t &notify);
    // The peer refused to pass the request on: it ends as not sent, unless
    // the refusal quotes another request. Client's thread.
    void handleRefusal(const NetworkNotification_t &notify);
    void tellUnexpected(const NetworkNotification_t &notify, const QString &note);
    // The request in flight ends as not sent, for the reason given; the
    // response carries what the transport said. Called with the mutex
    // held, which it releases.
    void endUnsent(QMutexLocker &lock, const QString &reason, const QByteArray &said);
    // Owed statuses past their guard: a request still waiting for its
    // status, with no answer wait running, ends as not sent (unconfirmed);
    // statuses past their loss are forgotten, and the queue goes on.
    void checkOwedStatuses();

    mutable QMutex m_mutex; // guards m_state, m_queue, m_current, m_ended and m_owedStatuses
    State m_state = Idle;
    UDSTPLayerBase *m_transport = nullptr;
    QList<Entry> m_queue;
    Entry m_current;
    Entry m_ended;          // the last request that ended without its final answer
    QString m_endedHow;     // how it ended, for the trace
    quint64 m_lastSerial = 0;
    // The request handed to the transport last; 0 after a send without a
    // reply. A refusal belongs to it.
    quint64 m_lastSentSerial = 0;
    // Oldest first. While any is owed the device may still be sending, and
    // would refuse the next request: that waits.
    QList<OwedStatus> m_owedStatuses;
    QTimer *m_responseTimer;
    QTimer *m_sendGuard;
    int m_queueStepDelay = 2;
    int m_suppressedAnswerWaitMs = SuppressedAnswerWaitMs;
};
