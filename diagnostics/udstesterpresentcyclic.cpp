/*
 * Builds the two-byte 3E request and runs a single-shot timer whose expiry only sets an atomic due
 * mark; nothing is sent from the timeout. Code that runs a job reads the mark through isDue(), and
 * exchangeEnded() clears it and arms the timer again, so a new period begins where the last
 * exchange ended. Changes to the sub-function or the suppress bit reach the wire only through
 * buildRequest().
 */
#include "udstesterpresentcyclic.h"

#include "udsclient.h"

#include <settings/pacedtimer.h>

#include <QDebug>

const QSharedPointer<UdsTesterPresentCyclic> testerPresentCyclicInstance(
    new UdsTesterPresentCyclic(nullptr));

namespace {
const quint8 TesterPresentSid = 0x3E;
const quint8 SuppressBit = 0x80;
} // namespace

UdsTesterPresentCyclic::UdsTesterPresentCyclic(UDSClient *client, QObject *parent)
    : UdsServiceObject(client, QStringLiteral("$3E - "), QStringLiteral("TesterPresentCyclic"),
                       TesterPresentSid, parent)
    , m_timer(new PacedTimer(this))
{
    setSubFunction(0);
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_interval);
    connect(m_timer, &PacedTimer::timeout, this, &UdsTesterPresentCyclic::testerPresentTimeout);
}

void UdsTesterPresentCyclic::testerPresentTimeout()
{
    m_due.store(true);
}

bool UdsTesterPresentCyclic::restartTimer()
{
    m_due.store(false);
    // Queued, because a timer may be started only in its own thread and this can run in a job's
    // thread. The mark is cleared before that, so the coming period's timeout cannot be wiped out.
    QMetaObject::invokeMethod(m_timer, "start", Qt::QueuedConnection);
    return true;
}

void UdsTesterPresentCyclic::exchangeEnded()
{
    restartTimer();
}

void UdsTesterPresentCyclic::startTimer()
{
    m_timer->start();
}

void UdsTesterPresentCyclic::stopTimer()
{
    m_timer->stop();
}

void UdsTesterPresentCyclic::restoreDefaults()
{
    stopTimer();
    // Stopping the timer leaves the mark set, so it needs its own reset.
    m_due.store(false);
    setEnabled(false);
    setRequestId(0);
    setResponseId(0);
    setPhysicalRequest(true);
    m_suppressPosRes = false;
    m_paddingValue = 0;
    setInterval(DefaultIntervalMs);
    // Comes after the suppress flag is cleared, since it rebuilds the bytes from that flag.
    setSubFunction(0);
}

void UdsTesterPresentCyclic::setInterval(const int &interval)
{
    m_interval = interval;
    m_timer->setInterval(interval);
}

void UdsTesterPresentCyclic::setSubFunction(const quint8 &subFunction)
{
    m_subFunction = subFunction;
    buildRequest();
    qInfo().noquote() << "tester present cyclic request" << QString::fromLatin1(m_requestData.toHex(' '));
}

void UdsTesterPresentCyclic::setPaddingValue(const quint8 &value)
{
    m_paddingValue = value;
    buildRequest();
}

void UdsTesterPresentCyclic::buildRequest()
{
    m_requestData.clear();
    m_requestData.append(char(TesterPresentSid));
    m_requestData.append(char(m_subFunction | (m_suppressPosRes ? SuppressBit : 0)));
}

void UdsTesterPresentCyclic::parseRawData(const QByteArray &request)
{
    if (request.isNull() || request.size() != 2)
        return;
    // For 3E 80 the flag becomes true and the sub-function 0, and the rebuild gives 3E 80 again.
    m_suppressPosRes = (quint8(request.at(1)) & SuppressBit) != 0;
    m_subFunction = quint8(request.at(1)) & 0x7F;
    buildRequest();
}

// Never run by the program itself (it is not in the tree and has no client);
// run alone it is one exchange that sends no further tester present.
int UdsTesterPresentCyclic::sendCmd(QByteArray &response)
{
    if (!m_client)
        return UDSReply::RequestRefused;
    int status = exchangeLogged(this, m_requestData, m_suppressPosRes, response);
    logResponse(response, &status, nullptr, true);
    return status;
}
