#pragma once

#include "serviceobject.h"

// Jobs whose request is not assembled from named fields: standard services
// whose parameters are typed as raw bytes, a free request, and a pause.

class UdsCustomizedDataService : public UdsServiceObject
{
    Q_OBJECT

public:
    UdsCustomizedDataService(UDSClient *client, const QString &prefix, const QString &name, int serviceId,
                             QObject *parent = nullptr);

    // Every byte after the SID, as typed.
    QByteArray requestParameters() const { return m_requestParameters; }
    void setRequestParameters(const QByteArray &parameters);

    void buildRequest() override;
    int sendCmd(QByteArray &response) override;
    void parseRawData(const QByteArray &request) override;

private:
    QByteArray m_requestParameters;
};

class UdsWriteMemoryByAddress : public UdsCustomizedDataService
{
    Q_OBJECT

public:
    explicit UdsWriteMemoryByAddress(UDSClient *client, QObject *parent = nullptr);
};

class UdsAccessTimingParameter : public UdsCustomizedDataService
{
    Q_OBJECT

public:
    explicit UdsAccessTimingParameter(UDSClient *client, QObject *parent = nullptr);
};

class UdsSecuredDataTransmission : public UdsCustomizedDataService
{
    Q_OBJECT

public:
    explicit UdsSecuredDataTransmission(UDSClient *client, QObject *parent = nullptr);
};

class UdsResponseOnEvent : public UdsCustomizedDataService
{
    Q_OBJECT

public:
    explicit UdsResponseOnEvent(UDSClient *client, QObject *parent = nullptr);
};

class UdsLinkControl : public UdsCustomizedDataService
{
    Q_OBJECT

public:
    explicit UdsLinkControl(UDSClient *client, QObject *parent = nullptr);
};

// A request typed byte by byte, the first one included; its own id never
// enters the bytes.
class UdsCustomizedService : public UdsServiceObject
{
    Q_OBJECT

public:
    explicit UdsCustomizedService(UDSClient *client, QObject *parent = nullptr);

    int sendCmd(QByteArray &response) override;
    // Keeps the bytes as the request, whatever their length.
    void parseRawData(const QByteArray &request) override;
};

// A pause between two jobs of a sequence. Its bytes (FE and the delay in
// decimal digits) serve the log and the saved job; nothing is sent.
class UdsDelayService : public UdsServiceObject
{
    Q_OBJECT

public:
    static const int WaitSliceMs = 100;

    explicit UdsDelayService(UDSClient *client, QObject *parent = nullptr);

    int delay() const { return m_delay; }
    void setDelay(const int &delayMs);

    void buildRequest() override;
    // Waits the delay while the thread's events keep being processed, then
    // logs its end like a response. Always 0.
    int sendCmd(QByteArray &response) override;
    void parseRawData(const QByteArray &request) override;

private:
    int m_delay = 0;
};
