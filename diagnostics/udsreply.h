#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

class QEventLoop;

// One UDS response as the client reads it from a transport's notification.
struct UDSResponse
{
    explicit UDSResponse(const QByteArray &bytes);

    QByteArray response;
    bool valid = false;
    bool negative = false;
    quint8 nrc = 0;
    quint8 sid = 0;
};

// The outcome of one request, carried from the client back to the caller
// that waits for it. The caller owns it; the client only observes it. It
// lives in the client's thread and is finished and freed there only.
class UDSReply : public QObject
{
    Q_OBJECT

public:
    enum Error {
        NoError = 0,
        // Refused before anything was sent: an empty request, or one longer
        // than the transport can carry.
        RequestRefused = 4,
        ResponseTimeout = 5,
        // The run the request belongs to was stopped: not sent, or its wait
        // for the reply ended at the Stop.
        RequestStopped = 7,
        // The transport reported that it could not send the request (a
        // device's failed send status); the response holds that status.
        NotSent = 13,
    };
    Q_ENUM(Error)

    UDSReply() = default;

    QByteArray response() const { return m_response; }
    bool isFinished() const { return m_finished.loadAcquire() != 0; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The client's number of the request; set once when it is queued.
    quint64 serial() const { return m_serial; }
    void setSerial(quint64 serial) { m_serial = serial; }

    // The loop a caller in another thread waits in: the reply's end quits
    // it by a posted event, without a connection that two threads would
    // tear down. False when the reply has ended already. The caller sets
    // it back to null before the loop goes.
    bool setWaiter(QEventLoop *loop);

    // Called by the client in its own thread; the result fields are written
    // before the finished flag, which is set before finished() is emitted.
    void finishWithResponse(const QByteArray &response);
    // The response may carry what the transport said (NotSent: its status).
    void finishWithError(Error error, const QString &text, const QByteArray &response = QByteArray());

signals:
    void finished();
    void errorOccurred(UDSReply::Error error);

private:
    // Sets the flag and wakes the waiter.
    void markFinished();

    QMutex m_waiterMutex; // guards m_waiter against the loop going
    QEventLoop *m_waiter = nullptr;
    QByteArray m_response;
    QAtomicInt m_finished;
    Error m_error = NoError;
    QString m_errorString;
    quint64 m_serial = 0;
};
