#include "udsreply.h"

#include "diagnosticslog.h"

UDSResponse::UDSResponse(const QByteArray &bytes)
    : response(bytes)
{
    if (bytes.isEmpty())
        return;
    const quint8 first = quint8(bytes.at(0));
    if (first != 0x7F) {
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

void UDSReply::finishWithResponse(const QByteArray &response)
{
    m_response = response;
    m_error = NoError;
    m_finished.storeRelease(1);
    emit finished();
}

void UDSReply::finishWithError(Error error, const QString &text, const QByteArray &response)
{
    m_response = response;
    m_error = error;
    m_errorString = text;
    emit errorOccurred(error);
    m_finished.storeRelease(1);
    emit finished();
}
