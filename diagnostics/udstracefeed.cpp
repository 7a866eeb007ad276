#include "udstracefeed.h"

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
    service->setDataValues(readDidValues(log.data, service->dataIdentifiers()));
    emit readDidValuesChanged(service);
}
