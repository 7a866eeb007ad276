#pragma once

#include "udsstandardservice.h"

// Jobs whose request is not assembled from named fields: standard services
// whose parameters are typed as raw bytes, a free request, and a pause.

class UdsCustomizedDataService : public UdsStandardService
{
    Q_OBJECT
    UDS_SERVICE_REQUEST_OVERRIDES

public:
    UdsCustomizedDataService(UDSClient *client, const QString &prefix, const QString &name, int serviceId,
                             QObject *parent = nullptr);

    // Every byte after the SID, as typed.
    QByteArray requestParameters() const { return m_requestParameters; }
    void setRequestParameters(const QByteArray &parameters) { setField(m_requestParameters, parameters); }

private:
    QByteArray m_requestParameters;
};

class UdsWriteMemoryByAddress : public UdsCustomizedDataService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsWriteMemoryByAddress)
};

class UdsAccessTimingParameter : public UdsCustomizedDataService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsAccessTimingParameter)
};

class UdsSecuredDataTransmission : public UdsCustomizedDataService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsSecuredDataTransmission)
};

class UdsResponseOnEvent : public UdsCustomizedDataService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsResponseOnEvent)
};

class UdsLinkControl : public UdsCustomizedDataService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsLinkControl)
};

// A request typed byte by byte, the first one included; its own id never
// enters the bytes.
class UdsCustomizedService : public UdsStandardService
{
    Q_OBJECT
    UDS_SERVICE_CONSTRUCTOR(UdsCustomizedService)

public:
    // Keeps the bytes as the request, whatever their length.
    void parseRawData(const QByteArray &request) override;
};

// A pause between two jobs of a sequence. Its bytes (FE and the delay in
// decimal digits) serve the log and the saved job; nothing is sent.
class UdsDelayService : public UdsStandardService
{
    Q_OBJECT
    UDS_STANDARD_SERVICE(UdsDelayService)

public:
    static const int WaitSliceMs = 100;

    int delay() const { return m_delay; }
    void setDelay(const int &delayMs) { setField(m_delay, delayMs); }

    // Waits the delay while the thread's events keep being processed, then
    // logs its end like a response. Always 0.
    int sendCmd(QByteArray &response) override;

private:
    int m_delay = 0;
};
