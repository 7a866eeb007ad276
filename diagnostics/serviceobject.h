#pragma once

#include "udslogformat.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

class UDSClient;

// A diagnostic job: one UDS service with its parameters, a function block
// that runs several services, or a group of jobs.
class ServiceObject : public QObject
{
    Q_OBJECT

public:
    enum ServiceState { Stopped = 0, Running = 1, Successed = 2, Failed = 3 };
    Q_ENUM(ServiceState)

    ServiceObject(const QString &name, int serviceId, QObject *parent = nullptr);

    int serviceId() const { return m_serviceId; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setName(const QString &name) { m_name = name; }
    ServiceState state() const { return ServiceState(m_state.load()); }
    void setState(ServiceState state) { m_state.store(int(state)); }
    bool hasProgress() const { return m_hasProgress; }
    int progressPercent() const { return m_progressPercent; }
    QObject *parentObject() const { return m_parentObject; }

    // The tree's state text: "FAILED" in capitals, nothing for unknown values.
    static QString stateText(int state);

    virtual void buildRequest();
    // Runs the job; the response array receives the last reply. Returns the
    // status: 0 success, 5 timeout, 6 negative response, 4 refused request.
    virtual int sendCmd(QByteArray &response) = 0;
    virtual QVariant data(int column) const;
    virtual QString name() const;
    virtual void logRequest(ServiceObject *subject = nullptr) = 0;
    virtual void logResponse(const QByteArray &response, int *status,
                             ServiceObject *subject = nullptr,
                             bool skipCyclicTesterPresent = false) = 0;
    virtual QByteArray rawData() const;
    virtual void parseRawData(const QByteArray &request);

protected:
    void setProgress(bool hasProgress, int percent)
    {
        m_hasProgress = hasProgress;
        m_progressPercent = percent;
    }

    int m_serviceId;
    QString m_name;
    bool m_enabled = false;
    QByteArray m_requestData;
    QObject *m_parentObject;
    // Written by the job's thread, read by the client's pending handler.
    std::atomic<int> m_state{Stopped};
    bool m_hasProgress = false;
    int m_progressPercent = 0;
};

// A group of jobs. The tree runs the jobs a user sees in a group; this list
// is what the group itself owns and runs through sendCmd.
class GroupServiceObject : public ServiceObject
{
    Q_OBJECT

public:
    GroupServiceObject(const QString &name, int interval, QObject *parent = nullptr);
    ~GroupServiceObject() override;

    int interval() const { return m_interval; }
    void setInterval(int interval) { m_interval = interval; }
    int size() const;
    // Takes ownership.
    void append(ServiceObject *service) { m_services.append(service); }

    int sendCmd(QByteArray &response) override;
    void logRequest(ServiceObject *subject = nullptr) override;
    void logResponse(const QByteArray &response, int *status, ServiceObject *subject = nullptr,
                     bool skipCyclicTesterPresent = false) override;

private:
    QList<ServiceObject *> m_services;
    int m_interval;
};

// Base of every UDS service and function block: ids, addressing, the
// suppress flag and the standard run of one request through the client.
class UdsServiceObject : public ServiceObject
{
    Q_OBJECT

public:
    static const int RequestTimeoutMs = 3000;
    // The status of a positive answer shorter than its service needs.
    static const int ShortAnswer = 9;

    UdsServiceObject(UDSClient *client, const QString &prefix, const QString &name, int serviceId,
                     QObject *parent = nullptr);
    ~UdsServiceObject() override;

    QString prefix() const { return m_prefix; }
    UDSClient *client() const { return m_client; }
    quint8 sid() const { return m_sid; }
    quint32 requestId() const { return quint32(m_requestId); }
    quint32 responseId() const { return quint32(m_responseId); }
    bool isPhysicalRequest() const { return m_physicalRequest; }
    void setPhysicalRequest(bool physical) { m_physicalRequest = physical; }
    bool isRequestIdCustomized() const { return m_requestIdCustomized; }
    void setRequestIdCustomized(bool customized) { m_requestIdCustomized = customized; }

    virtual void setRequestId(quint32 id);
    virtual void setResponseId(quint32 id);
    virtual void setSuppressPosRes(bool suppress);
    virtual bool suppressPosRes() const;

    int sendCmd(QByteArray &response) override;
    void logRequest(ServiceObject *subject = nullptr) override;
    void logResponse(const QByteArray &response, int *status, ServiceObject *subject = nullptr,
                     bool skipCyclicTesterPresent = false) override;

public slots:
    void handleNegativePending(QByteArray adu);

signals:
    void sigServiceLog(UdsLogFormat log);

protected:
    // The common run of one service: log the request, send it through the
    // client and wait, log the response. Returns the status.
    int sendStandardRequest(QByteArray &response);
    // The last step of a response: the process-wide tester present follows
    // it when it is enabled and due.
    void sendCyclicTesterPresent();
    // Sets this job running and sends the request of subject (this job or
    // the tester present) through this job's client. Its request record is
    // logged when the client hands it to the transport: the log shows it
    // sent when it went, in the order the requests went, however long it
    // waited behind another. A request that never went (refused, stopped)
    // is logged when that is known, ahead of the response record.
    int exchangeLogged(UdsServiceObject *subject, const QByteArray &request, bool suppress,
                       QByteArray &response);
    // A notice of this job with its request identifier: why its run was
    // refused or failed where no exchange in the trace shows it (Failed),
    // or what may keep it from being answered (Warning).
    void logNotice(const QString &reason, UdsLogFormat::Status status = UdsLogFormat::Failed);
    // A function block's inner service: its records are the block's, passed
    // on the moment they are made, in the thread that makes them, so they
    // keep their place among every other record of the window.
    void relayRecordsOf(UdsServiceObject *inner);

    QString m_prefix;
    int m_requestId = 0;
    int m_responseId = 0;
    bool m_suppressPosRes = false;
    quint8 m_sid;
    UDSClient *m_client;
    bool m_physicalRequest = true;
    bool m_requestIdCustomized = false;

private:
    UdsLogFormat requestRecord(UdsServiceObject *subject, const QDateTime &at) const;

    // The client outlives many jobs: a job that goes must take its pending
    // handler with it.
    QMetaObject::Connection m_pendingConnection;
    // Why the client could not send the request of the exchange being
    // logged; the job's own thread writes and reads it.
    QString m_notSentReason;
};
