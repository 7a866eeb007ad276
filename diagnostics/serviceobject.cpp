/*
 * Runs diagnostic jobs through a UDS client and turns each exchange into log records. A standard
 * run goes from sendStandardRequest to exchangeLogged, which sets the job running and waits in the
 * client's request, then to logResponse, which judges the answer, may rewrite the status and
 * stores the final state. A cyclic tester present that is due then borrows the same client and
 * log. Pending answers come in from the client's thread while the job waits, which is why the
 * state they check is atomic.
 */
#include "serviceobject.h"

#include "udsanswers.h"
#include "udsclient.h"
#include "udsrun.h"
#include "udstesterpresentcyclic.h"

#include <QAtomicInt>
#include <QDebug>
#include <QPointer>
#include <QSharedPointer>

namespace {

// Registered during static initialisation, so that queued connections of sigServiceLog can copy
// the record between threads.
const int logFormatTypeId = qRegisterMetaType<UdsLogFormat>("UdsLogFormat");

const quint8 NegativeResponse = 0x7F;

bool isFunctionBlock(int serviceId)
{
    return serviceId == 0xFB || serviceId == 0xFC || serviceId == 0xFD;
}

} // namespace

ServiceObject::ServiceObject(const QString &name, int serviceId, QObject *parent)
    : QObject(parent)
    , m_serviceId(serviceId)
    , m_name(name)
    , m_parentObject(parent)
{
    Q_UNUSED(logFormatTypeId)
}

QString ServiceObject::stateText(int state)
{
    switch (state) {
    case Stopped: return QStringLiteral("Stopped");
    case Running: return QStringLiteral("Running");
    case Successed: return QStringLiteral("Successed");
    case Failed: return QStringLiteral("FAILED");
    default: return QString();
    }
}

void ServiceObject::buildRequest() {}

QVariant ServiceObject::data(int column) const
{
    if (column == 0)
        return m_name;
    if (column != 1)
        return QVariant();
    switch (state()) {
    case Stopped: return QStringLiteral("Stopped");
    case Running:
        // A running job with progress shows the number instead of the word: 40 gives "40%".
        return m_hasProgress ? QStringLiteral("%1%").arg(m_progressPercent) : QStringLiteral("Running");
    case Successed: return QStringLiteral("Successed");
    case Failed: return QStringLiteral("Failed");
    }
    return QStringLiteral("unkonwn");
}

QString ServiceObject::name() const
{
    return m_name;
}

QByteArray ServiceObject::rawData() const
{
    return m_requestData;
}

void ServiceObject::parseRawData(const QByteArray &request)
{
    m_requestData = request;
}

GroupServiceObject::GroupServiceObject(const QString &name, int interval, QObject *parent)
    : ServiceObject(name, 0, parent)
    , m_interval(interval)
{
}

GroupServiceObject::~GroupServiceObject()
{
    // The group owns what append gave it, so a service may be appended only once and must not be
    // deleted elsewhere while it is listed.
    for (ServiceObject *service : qAsConst(m_services))
        delete service;
}

int GroupServiceObject::size() const
{
    qInfo() << "size";
    return m_services.size();
}

// Runs the services in list order. Each answer stays in a local array and each status is dropped,
// so a failing service does not hold up the next, and the caller gets 0 with its own array
// untouched.
int GroupServiceObject::sendCmd(QByteArray &)
{
    qInfo() << "sendCmd" << 139;
    for (ServiceObject *service : qAsConst(m_services)) {
        if (!service)
            continue;
        QByteArray response;
        service->sendCmd(response);
    }
    return 0;
}

void GroupServiceObject::logRequest(ServiceObject *) {}

void GroupServiceObject::logResponse(const QByteArray &, int *, ServiceObject *, bool) {}

UdsServiceObject::UdsServiceObject(UDSClient *client, const QString &prefix, const QString &name,
                                   int serviceId, QObject *parent)
    : ServiceObject(name, serviceId, parent)
    , m_prefix(prefix)
    , m_sid(quint8(serviceId & 0xFF))
    , m_client(client)
{
    // A function block passes on the records of its inner services, so a handler of its own could
    // log the same pending answer a second time.
    if (!client || isFunctionBlock(serviceId) || name == QLatin1String("TesterPresentCyclic"))
        return;
    // Direct: the client emits in its own thread while this job's thread
    // waits in the client's local event loop. Only the running job logs it.
    m_pendingConnection = connect(client, &UDSClient::negativePendingReceived, client,
            [this](const QByteArray &adu) {
                if (state() == Running)
                    handleNegativePending(adu);
            },
            Qt::DirectConnection);
}

UdsServiceObject::~UdsServiceObject()
{
    // The receiver of this connection is the client, not the job, so QObject would not cut it here
    // and the lambda would go on using a deleted job. For a job that never connected, the empty
    // handle makes this a no-op.
    disconnect(m_pendingConnection);
}

void UdsServiceObject::setRequestId(quint32 id)
{
    m_requestId = int(id);
}

void UdsServiceObject::setResponseId(quint32 id)
{
    m_responseId = int(id);
}

void UdsServiceObject::setSuppressPosRes(bool suppress)
{
    m_suppressPosRes = suppress;
    // Rebuilt at once, so that a derived service which encodes the flag in its bytes does not send
    // the old ones. The base version does nothing.
    buildRequest();
}

bool UdsServiceObject::suppressPosRes() const
{
    return m_suppressPosRes;
}

int UdsServiceObject::sendCmd(QByteArray &)
{
    return 0;
}

int UdsServiceObject::sendStandardRequest(QByteArray &response)
{
    // A run already stopped sends nothing and logs nothing; only the state and the returned status
    // tell of it.
    if (UdsRun::currentStopped()) {
        setState(Stopped);
        return UDSReply::RequestStopped;
    }
    int status = exchangeLogged(this, m_requestData, m_suppressPosRes, response);
    // The qualified call bypasses overrides in derived classes. The status goes in by pointer
    // because the judgement may change it, and the changed value is what the caller gets.
    UdsServiceObject::logResponse(response, &status, nullptr, false);
    return status;
}

int UdsServiceObject::exchangeLogged(UdsServiceObject *subject, const QByteArray &request, bool suppress,
                                     QByteArray &response)
{
    setState(Running);
    // Cleared before each exchange, so that a reason left by an earlier one cannot end up in this
    // one's record.
    m_notSentReason.clear();
    // Logged once: at the hand-over, in the client's thread, ahead of
    // anything the client tells of the request (a pending answer); else
    // here, once the request has ended without going out. The jobs live
    // in the client's thread, where they are also deleted.
    enum { Open, LoggedAtHandOver, Closed };
    // Shared with the callback, which keeps the flag alive even if it is called after this
    // function has returned.
    const auto logged = QSharedPointer<QAtomicInt>::create(Open);
    const QPointer<UdsServiceObject> job(this);
    const QPointer<UdsServiceObject> sent(subject);
    const auto logHandOver = [logged, job, sent](const QDateTime &at) {
        // Whoever moves the flag away from Open writes the record. If the hand-over comes first,
        // the test after the request fails and adds nothing; if the request ends first, the flag
        // is Closed and a late hand-over stays silent.
        if (job && sent && logged->testAndSetOrdered(Open, LoggedAtHandOver))
            emit job->sigServiceLog(job->requestRecord(sent, at));
    };
    const int status = m_client ? m_client->request(subject->m_requestId, request, response, suppress,
                                                    RequestTimeoutMs, &m_notSentReason, logHandOver)
                                : int(UDSReply::RequestRefused);
    if (logged->testAndSetOrdered(Open, Closed))
        emit sigServiceLog(requestRecord(subject, QDateTime::currentDateTime()));
    return status;
}

// Ids and data come from the subject, so a borrowed tester present appears under its own identity
// although this job emits the record.
UdsLogFormat UdsServiceObject::requestRecord(UdsServiceObject *subject, const QDateTime &at) const
{
    UdsLogFormat record;
    record.service = subject;
    record.time = at;
    record.direction = UdsLogFormat::Request;
    record.status = UdsLogFormat::Success;
    record.id = subject->m_requestId;
    record.serviceId = quint8(subject->serviceId() & 0xFF);
    record.data = subject->rawData();
    return record;
}

// Logs at once with the current time, unlike exchangeLogged, which waits for the hand-over. A null
// subject means this job; a subject that is no UDS service changes nothing. The running state is
// set on this job, not on the subject.
void UdsServiceObject::logRequest(ServiceObject *subject)
{
    auto *service = qobject_cast<UdsServiceObject *>(subject ? subject : this);
    if (!service)
        return;
    emit sigServiceLog(requestRecord(service, QDateTime::currentDateTime()));
    setState(Running);
}

// The subject supplies ids, data and addressing, while this job emits the record and takes the
// resulting state. The status is both input and output: a negative or short answer turns success
// into an error, and a functional timeout becomes NoError.
void UdsServiceObject::logResponse(const QByteArray &response, int *status, ServiceObject *subject,
                                   bool skipCyclicTesterPresent)
{
    auto *service = qobject_cast<UdsServiceObject *>(subject ? subject : this);
    if (!service || !status)
        return;
    UdsLogFormat record;
    record.service = service;
    record.time = QDateTime::currentDateTime();
    record.direction = UdsLogFormat::Response;
    record.status = *status;
    record.id = service->m_responseId;
    record.serviceId = quint8(service->serviceId() & 0xFF);
    record.data = response;
    record.suppressPosRes = service->suppressPosRes();
    if (*status == UDSReply::RequestStopped) {
        // The wait ended at Stop: nothing was received, and no tester
        // present follows for a run that is over.
        record.status = UdsLogFormat::Stopped;
        emit sigServiceLog(record);
        setState(Stopped);
        return;
    }
    if (*status == UDSReply::NotSent) {
        // Recorded as the request's own outcome: it never reached the bus
        // whole, whatever the addressing, and no answer can follow.
        record.direction = UdsLogFormat::Request;
        record.id = service->m_requestId;
        record.status = UdsLogFormat::NotSent;
        record.data = service->rawData();
        // The client's reason comes first. Without one, the first response byte is shown as the
        // send status: 0x0A reads "0x0a", an empty array "unknown".
        if (!m_notSentReason.isEmpty())
            record.note = QStringLiteral("Not sent: ") + m_notSentReason;
        else
            record.note = QStringLiteral("Not sent: the device could not send the request (send status %1)")
                              .arg(response.isEmpty() ? QStringLiteral("unknown")
                                                      : QStringLiteral("0x%1").arg(uint(quint8(response.at(0))), 2, 16, QLatin1Char('0')));
        m_notSentReason.clear();
        emit sigServiceLog(record);
        setState(Failed);
    } else if (*status == UDSReply::ResponseTimeout) {
        // Judged by the addressing of the exchange's own service: a
        // functionally addressed ECU need not answer.
        if (service->m_physicalRequest) {
            emit sigServiceLog(record);
            setState(Failed);
        } else {
            *status = UDSReply::NoError;
            // No row is logged for this silence, and the caller sees a success.
            setState(Successed);
        }
    } else if (*status == 0 && response.isEmpty() && service->suppressPosRes()) {
        // Out, and no answer came: a request sent without asking for one
        // has no response row, only the note that none was asked for.
        record.direction = UdsLogFormat::Notice;
        record.id = service->m_requestId;
        record.note = QStringLiteral("No Response Message Requested");
        emit sigServiceLog(record);
        setState(Successed);
    } else {
        // A negative answer has three bytes: 7F 22 31 rejects service 0x22 with code 0x31. The
        // exchange itself succeeded, so the status has to be turned into an error here.
        if (*status == 0 && response.size() > 2 && quint8(response.at(0)) == NegativeResponse) {
            *status = UdsLogFormat::ProtocolError;
            record.status = UdsLogFormat::ProtocolError;
        }
        // For request 22 F1 90 the answer 62 F1 90 has 3 bytes but needs 4: the id, two echoed
        // bytes and at least one of data. An exchange that already failed needs 0 and so never
        // counts as short.
        const int needed = *status == 0 ? UdsAnswers::shortestPositiveAnswer(service->rawData(), response) : 0;
        if (needed > response.size()) {
            *status = ShortAnswer;
            record.status = UdsLogFormat::Failed;
            record.note = QStringLiteral("Answer too short: %1 byte(s), the service needs at least %2")
                              .arg(response.size())
                              .arg(needed);
        }
        // 67 01 00 00 is such an answer. It remains a success and only gains the note; the renewed
        // status check keeps the note of a short answer from being overwritten.
        if (*status == 0 && UdsAnswers::isZeroSeed(response))
            record.note = QStringLiteral("Zero seed: the level is already unlocked, no key needed");
        // The client refuses an empty request and one its transport cannot
        // carry; the trace tells the two apart.
        if (*status == UDSReply::RequestRefused && service->m_client && !service->rawData().isEmpty())
            record.status = UdsLogFormat::RefusedTooLong;
        emit sigServiceLog(record);
        setState(*status == 0 ? Successed : Failed);
    }
    // The tester present's own response arrives with the flag set; otherwise each one could
    // trigger another from inside itself.
    if (!skipCyclicTesterPresent)
        sendCyclicTesterPresent();
}

void UdsServiceObject::sendCyclicTesterPresent()
{
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    if (!tester || tester == this || !tester->isEnabled() || !tester->isDue())
        return;
    tester->restartTimer();
    if (!m_client)
        return;
    // The job's result stays that of its own exchange: the tester present
    // only borrows its client and its log.
    const ServiceState own = state();
    QByteArray response;
    int status = exchangeLogged(tester, tester->rawData(), tester->suppressPosRes(), response);
    tester->exchangeEnded();
    logResponse(response, &status, tester, true);
    // Both calls above set this job's state, so without this a failed tester present would show a
    // successful job as failed.
    setState(own);
}

void UdsServiceObject::logNotice(const QString &reason, UdsLogFormat::Status status)
{
    UdsLogFormat record;
    record.service = this;
    record.time = QDateTime::currentDateTime();
    record.direction = UdsLogFormat::Notice;
    record.status = status;
    record.id = m_requestId;
    record.serviceId = m_sid;
    record.note = reason;
    emit sigServiceLog(record);
}

void UdsServiceObject::relayRecordsOf(UdsServiceObject *inner)
{
    // Each call adds a connection, so calling this twice for one inner service would log its
    // records twice.
    connect(inner, &UdsServiceObject::sigServiceLog, this, &UdsServiceObject::sigServiceLog, Qt::DirectConnection);
}

// Leaves the state at Running, because a pending answer such as 7F 22 78 only announces that the
// final one will follow.
void UdsServiceObject::handleNegativePending(QByteArray adu)
{
    UdsLogFormat record;
    record.service = this;
    record.time = QDateTime::currentDateTime();
    record.direction = UdsLogFormat::Response;
    record.status = UdsLogFormat::Pending;
    record.id = m_responseId;
    record.serviceId = m_sid;
    record.data = adu;
    record.suppressPosRes = suppressPosRes();
    emit sigServiceLog(record);
}
