#pragma once

#include "serviceobject.h"

// A standard service: its request is built from its own fields, a stored
// request is taken apart into them again, and it runs as one request through
// the client.
class UdsStandardService : public UdsServiceObject
{
    Q_OBJECT

public:
    using UdsServiceObject::UdsServiceObject;

    int sendCmd(QByteArray &response) override { return sendStandardRequest(response); }

protected:
    // Stores one field and rebuilds the request, so the bytes always follow
    // the fields.
    template <typename Field, typename Value>
    void setField(Field &field, const Value &value)
    {
        field = Field(value);
        buildRequest();
    }
};

// The members every standard service class declares alike; each leaves the
// class in its public part.
#define UDS_SERVICE_CONSTRUCTOR(Class) \
public:                                \
    explicit Class(UDSClient *client, QObject *parent = nullptr);

#define UDS_SERVICE_REQUEST_OVERRIDES \
public:                               \
    void buildRequest() override;     \
    void parseRawData(const QByteArray &request) override;

#define UDS_STANDARD_SERVICE(Class) \
    UDS_SERVICE_CONSTRUCTOR(Class)  \
    UDS_SERVICE_REQUEST_OVERRIDES
