#pragma once

#include <QtGlobal>

class DoIPClient;
class ServiceObject;
class UdsServiceObject;
struct ISO15765Config;

// The request and response ids that the active transport gives every
// service: ISO 15765-2 the tester's flow-control transmit id and the
// receive id, DoIP the entity's and the tester's logical addresses.
struct TransportIds
{
    bool valid = false;
    quint32 requestId = 0;
    quint32 responseId = 0;
};

// transport: 0 ISO 15765-2, 1 DoIP; anything else, or a missing record or
// client, gives no ids.
TransportIds transportIds(int transport, const ISO15765Config *isoTp, const DoIPClient *doip);

// Stamps the ids on one service: a request id typed for the service stays,
// the response id always follows the transport. Groups, placeholders and
// non-UDS objects are left alone.
void applyTransportIds(ServiceObject *service, const TransportIds &ids);
