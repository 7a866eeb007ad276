/*
 * Passes each logged record to the trace model, then, for a response of service 0x22, splits its
 * bytes into DID values for the service named in the record, and last asks the follower for a
 * scroll.
 */
#include "udstracefeed.h"

#include "cdddata.h"
#include "readdidvalues.h"
#include "udsdataservices.h"
#include "udstracemodel.h"

namespace {

const int ReadDataByIdentifierId = 0x22;

} // namespace

UdsTraceFeed::UdsTraceFeed(UdsTraceModel *model, QAbstractItemView *view, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_follower(view)
{
}

void UdsTraceFeed::handleRecord(const UdsLogFormat &log)
{
    m_model->handleUdsLogInfo(log);
    if (log.direction == UdsLogFormat::Response && log.serviceId == ReadDataByIdentifierId)
        updateReadDidValues(log);
    m_follower.follow();
}

void UdsTraceFeed::updateReadDidValues(const UdsLogFormat &log)
{
    auto *service = qobject_cast<UdsReadDataByIdentifier *>(log.service);
    if (!service)
        return;
    QHash<quint16, int> lengths;
    if (m_cdd && m_cdd->isLoaded()) {
        for (const CddDid &did : m_cdd->dids()) {
            // An id beyond 16 bits is left out, since the cast would turn 0x1F190 into 0xF190 and
            // give that DID a foreign length.
            if (did.byteLength > 0 && did.id >= 0 && did.id <= 0xFFFF)
                lengths.insert(quint16(did.id), did.byteLength);
        }
    }
    service->setDataValues(readDidValues(log.data, service->dataIdentifiers(), lengths));
    emit readDidValuesChanged(service);
}
