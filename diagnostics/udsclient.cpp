#include "udsclient.h"

#include "diagnosticslog.h"
#include "udsanswers.h"
#include "udsrun.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <memory>

UDSClient::UDSClient(UDSTPLayerBase *transport, QObject *parent)
    : QObject(parent)
    , m_responseTimer(new QTimer(this))
    , m_sendGuard(new QTimer(this))
{
    qRegisterMetaType<UdsLogFormat>("UdsLogFormat");
    m_responseTimer->setSingleShot(true);
    // A coarse timer may end a wait up to 5 % early.
    m_responseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_responseTimer, &QTimer::timeout, this, &UDSClient::processQueue);
    m_sendGuard->setSingleShot(true);
    m_sendGuard->setTimerType(Qt::PreciseTimer);
    connect(m_sendGuard, &QTimer::timeout, this, &UDSClient::checkOwedStatuses);
    setTransportLayer(transport);
}

void UDSClient::setTransportLayer(UDSTPLayerBase *transport)
{
    if (m_transport)
        disconnect(m_transport, &UDSTPLayerBase::indication, this, &UDSClient::handleResponse);
    m_transport = transport;
    if (m_transport)
        connect(m_transport, &UDSTPLayerBase::indication, this, &UDSClient::handleResponse);
    // The old transport's statuses will not be heard; the new one owes
    // none yet.
    QMutexLocker lock(&m_mutex);
    if (m_owedStatuses.isEmpty())
        return;
    m_owedStatuses.clear();
    m_sendGuard->stop();
    // A request still waiting for its status would wait for nothing.
    if (m_state == Waiting && !m_current.sent && !m_responseTimer->isActive()) {
        rememberEnded(QStringLiteral("Late answer to the timed-out request"));
        endUnsent(lock, QStringLiteral("the transport was changed before it told whether it sent the request"),
                  QByteArray());
        return;
    }
    const bool ready = m_state == Ready;
    lock.unlock();
    if (ready)
        scheduleStep(m_queueStepDelay);
}

UDSClient::State UDSClient::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

int UDSClient::queueSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.size();
}

bool UDSClient::acceptsRequest(const QByteArray &bytes) const
{
    if (bytes.isEmpty()) {
        qCWarning(lcUds) << "UDSClient: an empty request is not sent";
        return false;
    }
    const int limit = m_transport ? m_transport->maxRequestLength() : 0;
    if (bytes.size() > limit) {
        qCWarning(lcUds).noquote() << QStringLiteral(
                                          "UDSClient: a request of %1 bytes is not sent, the "
                                          "transport carries at most %2")
                                          .arg(bytes.size())
                                          .arg(limit);
        return false;
    }
    return true;
}

int UDSClient::request(int id, const QByteArray &bytes, QByteArray &response, bool suppress,
                       int timeout, QString *reason, const HandedOver &handedOver)
{
    // The caller's array holds this request's answer or nothing: never
    // what an earlier request left in it.
    response.clear();
    if (!acceptsRequest(bytes))
        return UDSReply::RequestRefused;
    // Nothing of a stopped run goes out.
    if (UdsRun::currentStopped())
        return UDSReply::RequestStopped;
    UDSReply *reply = enqueue(id, bytes, timeout, suppress, handedOver);
    qCDebug(lcUds) << "isotp sended request, waiting for response";
    {
        QEventLoop loop;
        // The reply may have ended before the waiter was set.
        if (reply->setWaiter(&loop))
            UdsRun::execUnlessStopped(loop);
        reply->setWaiter(nullptr);
    }
    // The reply lives in the client's thread and is freed there, after
    // anything the client does with it: from another thread the client may
    // be finishing it at this moment, a Stop having ended the wait in the
    // same instant.
    const std::unique_ptr<UDSReply, void (*)(UDSReply *)> release(reply, [](UDSReply *r) {
        if (r->thread() == QThread::currentThread())
            delete r;
        else
            r->deleteLater();
    });
    if (!reply->isFinished()) {
        // Stopped while waiting. The request ends in the client's thread
        // too, so its later answers are never taken by the next request
        // and the next one need not wait for them.
        qCDebug(lcUds) << "isotp request stopped while waiting for its response";
        const quint64 serial = reply->serial();
        QMetaObject::invokeMethod(this, [this, serial] { abandon(serial); }, Qt::QueuedConnection);
        return UDSReply::RequestStopped;
    }
    // Finished: its fields are written before the flag and never after.
    qCDebug(lcUds).noquote() << QStringLiteral("isotp reply error = %1, data = %2")
                                    .arg(int(reply->error()))
                                    .arg(udsHexSpaced(reply->response()));
    response = reply->response();
    const int error = reply->error();
    if (reason && error == UDSReply::NotSent)
        *reason = reply->errorString();
    return error;
}

UDSReply *UDSClient::enqueue(int id, const QByteArray &bytes, int timeout, bool suppress,
                             const HandedOver &handedOver)
{
    auto *reply = new UDSReply;
    // Finished and freed only in the client's thread, whichever thread
    // waits for it.
    reply->moveToThread(thread());
    Entry entry;
    entry.id = id;
    entry.sid = bytes.isEmpty() ? 0 : quint8(bytes.at(0));
    entry.bytes = bytes;
    entry.reply = reply;
    entry.timeout = timeout;
    entry.suppressed = suppress;
    entry.handedOver = handedOver;
    bool start = false;
    {
        QMutexLocker lock(&m_mutex);
        entry.serial = ++m_lastSerial;
        reply->setSerial(entry.serial);
        m_queue.append(entry);
        if (m_state == Idle) {
            m_state = Ready;
            start = true;
        }
    }
    if (start)
        scheduleStep(m_queueStepDelay);
    return reply;
}

void UDSClient::sendWithoutReply(int id, const QByteArray &bytes)
{
    if (!m_transport)
        return;
    // The transport frames it as it frames every request (an ISO-TP request
    // through the device, a diagnostic message over DoIP); no answer is
    // awaited, but a status it owes keeps its place among the others. It
    // is handed over in the client's thread, like every other request.
    const auto handOver = [this, id, bytes] {
        if (!m_transport)
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_lastSentSerial = 0;
            if (m_transport->confirmsSend()) {
                const int guard = PendingTimeoutMs + m_transport->longestSendMs(bytes.size());
                oweStatus(0, guard, guard + PendingTimeoutMs);
            }
        }
        armSendGuard();
        m_transport->send(id, bytes);
    };
    if (thread() == QThread::currentThread())
        handOver();
    else
        QMetaObject::invokeMethod(this, handOver, Qt::QueuedConnection);
}

void UDSClient::scheduleStep(int delayMs)
{
    QTimer::singleShot(delayMs, this, &UDSClient::processQueue);
}

void UDSClient::processQueue()
{
    QMutexLocker lock(&m_mutex);
    switch (m_state) {
    case Idle:
        return;
    case Ready:
        m_current = Entry();
        if (m_queue.isEmpty()) {
            m_state = Idle;
            return;
        }
        // The device may still be sending an earlier request, and would
        // refuse this one: its send status lets the queue go on.
        if (!m_owedStatuses.isEmpty())
            return;
        m_current = m_queue.takeFirst();
        if (!m_current.reply) {
            lock.unlock();
            scheduleStep(0);
            return;
        }
        m_state = Sending;
        Q_FALLTHROUGH();
    case Sending: {
        if (!m_current.reply) {
            m_state = Ready;
            lock.unlock();
            scheduleStep(m_queueStepDelay);
            return;
        }
        // A transport that does not tell when a request went out has it on
        // its way once send returns.
        const bool confirming = m_transport && m_transport->confirmsSend();
        const bool answerFromStatus = confirming && m_transport->answerWaitFromSendStatus();
        m_current.sent = !confirming;
        const Entry current = m_current;
        m_state = Waiting;
        m_lastSentSerial = current.serial;
        if (confirming) {
            // Past the time its send may take the request is told as
            // unconfirmed; its status is still awaited as long again as
            // its answer would be, so that a late one is not taken for the
            // next request's.
            const int guard = current.timeout + m_transport->longestSendMs(current.bytes.size());
            oweStatus(current.serial, guard, guard + current.timeout);
        }
        lock.unlock();
        qCDebug(lcUds).noquote() << QStringLiteral("isotp send: %1")
                                        .arg(QString::fromLatin1(current.bytes.toHex()));
        if (current.handedOver)
            current.handedOver(QDateTime::currentDateTime());
        // The waits start first: a transport may answer, or tell that the
        // request went out, before send returns. The answer wait counts
        // from the hand-over, or from the transport's word that the
        // request went out when it gives one, which a long request paced
        // by a slow receiver may take long to give.
        if (confirming)
            armSendGuard();
        if (current.suppressed ? current.sent : !answerFromStatus)
            m_responseTimer->start(current.suppressed ? m_suppressedAnswerWaitMs : current.timeout);
        else
            m_responseTimer->stop();
        if (m_transport)
            m_transport->send(current.id, current.bytes);
        return;
    }
    case Waiting: {
        QPointer<UDSReply> reply = m_current.reply;
        const Entry current = m_current;
        if (current.suppressed && current.sent)
            rememberEnded(QStringLiteral("Late answer to the request sent without waiting for its answer"));
        else
            rememberEnded(QStringLiteral("Late answer to the timed-out request"));
        m_state = Ready;
        lock.unlock();
        if (reply) {
            if (current.suppressed && current.sent) {
                // Out, and refused by no negative answer: done, nothing received.
                reply->finishWithResponse(QByteArray());
            } else if (current.suppressed) {
                reply->finishWithError(UDSReply::NotSent,
                                       QStringLiteral("the transport did not send the request within %1 ms")
                                           .arg(current.timeout));
            } else {
                reply->finishWithError(UDSReply::ResponseTimeout, QStringLiteral("Response timeout."));
            }
        }
        scheduleStep(m_queueStepDelay);
        return;
    }
    }
}

void UDSClient::abandon(quint64 serial)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).serial == serial) {
            m_queue.removeAt(i);
            return;
        }
    }
    if (m_state != Waiting || m_current.serial != serial)
        return;
    rememberEnded(QStringLiteral("Late answer to the stopped request"));
    m_state = Ready;
    lock.unlock();
    m_responseTimer->stop();
    scheduleStep(m_queueStepDelay);
}

void UDSClient::handleSendStatus(const NetworkNotification_t &notify)
{
    QMutexLocker lock(&m_mutex);
    const bool owed = !m_owedStatuses.isEmpty();
    const OwedStatus status = owed ? m_owedStatuses.takeFirst() : OwedStatus();
    // A status of a send without reply, or of a request that has ended,
    // must not end the request in flight. A transport that does not
    // confirm every send owes none, and may still tell of a failed one:
    // that is the last request's, when nothing was handed over after it.
    const bool counted = m_transport && m_transport->confirmsSend();
    const quint64 serial = counted ? status.serial : m_lastSentSerial;
    const bool forCurrent = (owed || !counted) && serial != 0 && m_state == Waiting && m_current.serial == serial;
    if (notify.result != NetworkNotification_t::Ok) {
        // The transport's own reason, else what the device's status says.
        const QString reason = !notify.note.isEmpty()
            ? notify.note
            : QStringLiteral("the device could not send the request (send status %1)")
                  .arg(notify.data.isEmpty()
                           ? QStringLiteral("unknown")
                           : QStringLiteral("0x%1").arg(uint(quint8(notify.data.at(0))), 2, 16, QLatin1Char('0')));
        if (forCurrent) {
            endUnsent(lock, reason, notify.data);
            armSendGuard();
            return;
        }
        // Its request ended before (its answer wait ran out, it was told
        // as unconfirmed, or it was stopped): the user still learns that
        // it never went out.
        const bool ready = m_state == Ready && m_owedStatuses.isEmpty();
        lock.unlock();
        armSendGuard();
        tellEndedRequestsStatus(UdsLogFormat::NotSent,
                                QStringLiteral("Not sent, told after its request had ended: %1").arg(reason),
                                notify.data);
        if (ready)
            scheduleStep(m_queueStepDelay);
        return;
    }
    if (forCurrent && !m_current.sent) {
        // On its way: a suppressed request waits for a refusal only, an
        // answered one for its answer from now on when the transport
        // times it so.
        m_current.sent = true;
        const bool suppressed = m_current.suppressed;
        const int timeout = m_current.timeout;
        const bool answerFromStatus = m_transport && m_transport->answerWaitFromSendStatus();
        lock.unlock();
        armSendGuard();
        if (suppressed)
            m_responseTimer->start(m_suppressedAnswerWaitMs);
        else if (answerFromStatus && !m_responseTimer->isActive())
            m_responseTimer->start(timeout);
        return;
    }
    const bool ready = m_state == Ready && m_owedStatuses.isEmpty();
    lock.unlock();
    armSendGuard();
    if (status.toldUnconfirmed)
        tellEndedRequestsStatus(UdsLogFormat::Warning,
                                QStringLiteral("Sent after all, told after its request had ended unconfirmed"),
                                notify.data);
    if (ready)
        scheduleStep(m_queueStepDelay);
}

void UDSClient::oweStatus(quint64 serial, int guardMs, int lostMs)
{
    OwedStatus status;
    status.serial = serial;
    status.since.start();
    status.guardMs = guardMs;
    status.lostMs = lostMs;
    m_owedStatuses.append(status);
}

void UDSClient::armSendGuard()
{
    QMutexLocker lock(&m_mutex);
    qint64 next = -1;
    for (const OwedStatus &status : qAsConst(m_owedStatuses)) {
        const qint64 due = (status.overdue ? status.lostMs : status.guardMs) - status.since.elapsed();
        if (next < 0 || due < next)
            next = qMax<qint64>(0, due);
    }
    lock.unlock();
    if (next < 0)
        m_sendGuard->stop();
    else
        m_sendGuard->start(int(next));
}

void UDSClient::tellEndedRequestsStatus(UdsLogFormat::Status status, const QString &note,
                                        const QByteArray &data)
{
    UdsLogFormat record;
    record.time = QDateTime::currentDateTime();
    record.direction = UdsLogFormat::Notice;
    record.status = status;
    record.data = data;
    record.note = note;
    qCWarning(lcUds).noquote() << record.note;
    emit sigUnmatchedAnswer(record);
}

void UDSClient::handleRefusal(const NetworkNotification_t &notify)
{
    const QString reason = notify.note.isEmpty() ? QStringLiteral("the request was refused on its way to the ECU")
                                                 : notify.note;
    QMutexLocker lock(&m_mutex);
    // A refusal that quotes a request belongs to that request only.
    if (m_state == Waiting && m_current.serial == m_lastSentSerial
        && (notify.data.isEmpty() || m_current.bytes.startsWith(notify.data))) {
        endUnsent(lock, reason, QByteArray());
        return;
    }
    lock.unlock();
    tellUnexpected(notify, QStringLiteral("Refuses no request in flight: %1").arg(reason));
}

void UDSClient::handleDropped(const NetworkNotification_t &notify)
{
    QMutexLocker lock(&m_mutex);
    if (m_owedStatuses.isEmpty())
        return;
    const quint64 owedByCurrent = m_state == Waiting && !m_current.sent ? m_current.serial : 0;
    bool currentOwed = false;
    for (const OwedStatus &status : qAsConst(m_owedStatuses))
        currentOwed = currentOwed || (owedByCurrent != 0 && status.serial == owedByCurrent);
    m_owedStatuses.clear();
    m_sendGuard->stop();
    qCWarning(lcUds).noquote() << QStringLiteral("UDSClient: no send status will come: %1").arg(notify.note);
    // A request on its way waits for its answer as it did; one still
    // waiting to be told it went out would wait for nothing.
    if (currentOwed) {
        rememberEnded(QStringLiteral("Late answer to the request the device dropped"));
        endUnsent(lock, notify.note, QByteArray());
        return;
    }
    const bool ready = m_state == Ready;
    lock.unlock();
    if (ready)
        scheduleStep(m_queueStepDelay);
}

void UDSClient::tellUnexpected(const NetworkNotification_t &notify, const QString &note)
{
    UdsLogFormat record;
    record.time = QDateTime::currentDateTime();
    record.direction = UdsLogFormat::Response;
    record.status = UdsLogFormat::Unexpected;
    record.id = int(notify.id);
    record.data = notify.data;
    record.note = note;
    qCInfo(lcUds).noquote() << record.note << udsHexSpaced(record.data);
    emit sigUnmatchedAnswer(record);
}

void UDSClient::endUnsent(QMutexLocker &lock, const QString &reason, const QByteArray &said)
{
    QPointer<UDSReply> reply = m_current.reply;
    m_current = Entry();
    m_state = Ready;
    lock.unlock();
    m_responseTimer->stop();
    qCWarning(lcUds).noquote() << QStringLiteral("UDSClient: request not sent: %1").arg(reason);
    if (reply)
        reply->finishWithError(UDSReply::NotSent, reason, said);
    scheduleStep(m_queueStepDelay);
}

void UDSClient::checkOwedStatuses()
{
    QMutexLocker lock(&m_mutex);
    int unconfirmedAfter = -1;
    for (auto it = m_owedStatuses.begin(); it != m_owedStatuses.end();) {
        const qint64 elapsed = it->since.elapsed();
        // The guard first, also when the check comes late: a request
        // waiting for its status is never left waiting for nothing.
        if (!it->overdue && elapsed >= it->guardMs) {
            it->overdue = true;
            qCWarning(lcUds).noquote()
                << QStringLiteral("UDSClient: no send status from the transport within %1 ms").arg(it->guardMs);
            // An answer wait that runs (a pending reply came, or the
            // transport times it from the hand-over) ends the request.
            if (m_state == Waiting && m_current.serial == it->serial && !m_current.sent
                && !m_responseTimer->isActive()) {
                it->toldUnconfirmed = true;
                unconfirmedAfter = it->guardMs;
            }
        }
        if (elapsed >= it->lostMs) {
            qCWarning(lcUds).noquote()
                << QStringLiteral("UDSClient: no send status within %1 ms, taken as lost").arg(it->lostMs);
            it = m_owedStatuses.erase(it);
            continue;
        }
        ++it;
    }
    if (unconfirmedAfter >= 0) {
        rememberEnded(QStringLiteral("Late answer to the timed-out request"));
        endUnsent(lock, QStringLiteral("the transport did not send the request within %1 ms").arg(unconfirmedAfter),
                  QByteArray());
        armSendGuard();
        return;
    }
    const bool ready = m_state == Ready && m_owedStatuses.isEmpty();
    lock.unlock();
    armSendGuard();
    if (ready)
        scheduleStep(m_queueStepDelay);
}

void UDSClient::rememberEnded(const QString &how)
{
    m_ended = m_current;
    m_ended.reply.clear();
    m_endedHow = how;
}

void UDSClient::handleResponse(NetworkNotification_t notify)
{
    qCDebug(lcUds).noquote() << QStringLiteral("UDSClient::handleResponse I(0x%1) T(%2), R(%3) D(%4)")
                                    .arg(notify.id, 4, 16, QLatin1Char('0'))
                                    .arg(notify.type)
                                    .arg(notify.result)
                                    .arg(udsHexSpaced(notify.data));
    if (notify.type == NetworkNotification_t::SendStatus) {
        handleSendStatus(notify);
        return;
    }
    if (notify.type == NetworkNotification_t::Refused) {
        handleRefusal(notify);
        return;
    }
    if (notify.type == NetworkNotification_t::Dropped) {
        handleDropped(notify);
        return;
    }
    if (notify.type == NetworkNotification_t::Unexpected) {
        tellUnexpected(notify, notify.note);
        return;
    }
    const UDSResponse response(notify.data);
    if (!response.valid) {
        qCDebug(lcUds) << "Response is not valid";
        return;
    }
    const bool pending = response.negative && response.nrc == 0x78;
    QMutexLocker lock(&m_mutex);
    if (m_state != Waiting || !UdsAnswers::answers(m_current.bytes, response.response)) {
        UdsLogFormat record;
        record.time = QDateTime::currentDateTime();
        record.direction = UdsLogFormat::Response;
        record.id = int(notify.id);
        record.serviceId = response.sid;
        record.data = response.response;
        if (UdsAnswers::answers(m_ended.bytes, response.response)) {
            record.status = UdsLogFormat::LateAnswer;
            record.note = m_endedHow;
            // Its final answer closes the request for good.
            if (!pending)
                m_ended = Entry();
        } else {
            record.status = UdsLogFormat::Unexpected;
            record.note = QStringLiteral("Answers no request in flight: not taken");
        }
        lock.unlock();
        qCInfo(lcUds).noquote() << record.note << udsHexSpaced(record.data);
        emit sigUnmatchedAnswer(record);
        return;
    }
    if (pending) {
        // The ECU works on it: its final answer comes whatever the suppress
        // bit asked, and its absence is a timeout.
        m_current.suppressed = false;
        m_current.sent = true;
        lock.unlock();
        m_responseTimer->start(PendingTimeoutMs);
        qCInfo(lcUds).noquote() << QStringLiteral("Negative pending got, change interval to %1")
                                       .arg(m_responseTimer->interval());
        emit negativePendingReceived(notify.data);
        return;
    }
    m_responseTimer->stop();
    QPointer<UDSReply> reply = m_current.reply;
    m_state = Ready;
    lock.unlock();
    if (reply)
        reply->finishWithResponse(response.response);
    scheduleStep(m_queueStepDelay);
}
