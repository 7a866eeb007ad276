/*
 * Takes the request and response ids from the active transport and stamps them on a service;
 * transportIds supplies the pair that applyTransportIds writes.
 */
#include "transportids.h"

#include "doipclient.h"
#include "iso15765.h"
#include "serviceobject.h"

namespace {

const int PlaceholderServiceId = 3;

} // namespace

TransportIds transportIds(int transport, const ISO15765Config *isoTp, const DoIPClient *doip)
{
    TransportIds ids;
    if (transport == 0 && isoTp) {
        ids.valid = true;
        ids.requestId = isoTp->txFcId;
        ids.responseId = isoTp->rxId;
    } else if (transport == 1 && doip) {
        ids.valid = true;
        ids.requestId = doip->targetAddress();
        ids.responseId = doip->sourceAddress();
    }
    // Without a matching branch, valid is still false and applyTransportIds changes nothing.
    return ids;
}

void applyTransportIds(ServiceObject *service, const TransportIds &ids)
{
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    if (!uds || !ids.valid || uds->serviceId() == 0 || uds->serviceId() == PlaceholderServiceId)
        return;
    // Set only when different, since the setters are virtual and an override may do more than
    // store.
    if (uds->requestId() != ids.requestId && !uds->isRequestIdCustomized())
        uds->setRequestId(ids.requestId);
    if (uds->responseId() != ids.responseId)
        uds->setResponseId(ids.responseId);
}
