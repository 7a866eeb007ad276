#pragma once

#include "udslogformat.h"
#include "udstracefollower.h"

#include <QObject>

class CddData;
class QAbstractItemView;
class UdsReadDataByIdentifier;
class UdsTraceModel;

// The road of one logged request or response into the diagnostic window:
// a trace row, the values of a read-DID response into its service, and the
// table kept at its last row (one scroll per event-loop turn).
class UdsTraceFeed : public QObject
{
    Q_OBJECT

public:
    UdsTraceFeed(UdsTraceModel *model, QAbstractItemView *view, QObject *parent = nullptr);

    // The description whose DID lengths split read-DID responses; without
    // one (or for a DID it does not know) the DIDs are searched for.
    void setDescription(const CddData *cdd) { m_cdd = cdd; }

    void handleRecord(const UdsLogFormat &log);
    // The DID values of a read-DID response, taken into its service.
    void updateReadDidValues(const UdsLogFormat &log);

    UdsTraceFollower *follower() { return &m_follower; }

signals:
    // A read-DID service got new values; a page showing it refills.
    void readDidValuesChanged(UdsReadDataByIdentifier *service);

private:
    UdsTraceModel *m_model;
    UdsTraceFollower m_follower;
    const CddData *m_cdd = nullptr;
};
