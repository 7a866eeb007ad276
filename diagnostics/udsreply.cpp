/*
 * Reads a response's leading bytes into service id and negative code, and ends a reply by storing
 * its result, then waking the loop a caller waits in.
 */
#include "udsreply.h"

#include "diagnosticslog.h"

#include <QEventLoop>

UDSResponse::UDSResponse(const QByteArray &bytes)
    : response(bytes)
{
    if (bytes.isEmpty())
        return;
    const quint8 first = quint8(bytes.at(0));
    if (first != 0x7F) {
        // A positive answer carries the service id plus 0x40: 0x67 gives 0x27.
        sid = quint8(first - 0x40);
        valid = true;
        return;
    }
    if (bytes.size() < 3) {
        qCDebug(lcUds) << "Negative repsponse but response code missing";
        return;
    }
    negative = true;
    sid = quint8(bytes.at(1));
    nrc = quint8(bytes.at(2));
    valid = true;
}

bool UDSReply::setWaiter(QEventLoop *loop)
{
    // One mutex covers storing the loop and raising the flag, so either this returns false or the
    // end posts a quit to the loop.
    QMutexLocker lock(&m_waiterMutex);
    m_waiter = loop;
    return !isFinished();
}

void UDSReply::markFinished()
{
    QMutexLocker lock(&m_waiterMutex);
    m_finished.storeRelease(1);
    if (m_waiter)
        QMetaObject::invokeMethod(m_waiter, &QEventLoop::quit, Qt::QueuedConnection);
}

void UDSReply::finishWithResponse(const QByteArray &response)
{
    m_response = response;
    m_error = NoError;
    markFinished();
    emit finished();
}

void UDSReply::finishWithError(Error error, const QString &text, const QByteArray &response)
{
    m_response = response;
    m_error = error;
    m_errorString = text;
    emit errorOccurred(error);
    markFinished();
    emit finished();
}
