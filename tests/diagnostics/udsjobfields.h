#pragma once

// What a test sees of a service job: its fields as one line of text, read
// through the getters, so tables can state the fields a parse must leave.

#include <diagnostics/udsservices.h>

#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

namespace UdsJobFields {

// Makes a job on the given client (null where nothing is sent).
using JobMaker = std::function<UdsServiceObject *(UDSClient *)>;

template<typename Job, typename Setup>
JobMaker make(Setup setup)
{
    return [setup](UDSClient *client) -> UdsServiceObject * {
        auto *job = new Job(client);
        setup(job);
        return job;
    };
}

template<typename Job>
JobMaker make()
{
    return make<Job>([](Job *) {});
}

// Bytes written as hex text, as the tables give them.
inline QByteArray bytes(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

inline QString fields(UdsServiceObject *job)
{
    QStringList out;
    out << QStringLiteral("s=%1").arg(job->suppressPosRes() ? 1 : 0);
    auto n = [&out](const char *name, qint64 value) { out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value, 0, 16); };
    auto b = [&out](const char *name, const QByteArray &value) { out << QStringLiteral("%1=[%2]").arg(QLatin1String(name), hexOf(value)); };
    if (auto *j = qobject_cast<UdsDiagSessionCtrl *>(job)) {
        n("session", j->sessionType());
    } else if (auto *j = qobject_cast<UdsEcuReset *>(job)) {
        n("reset", j->resetType());
    } else if (auto *j = qobject_cast<UdsSecurityAccess *>(job)) {
        n("type", j->accessType());
        b("record", j->securityAccessDataRecord());
        b("key", j->securityKey());
    } else if (auto *j = qobject_cast<UdsCommunicationCtrl *>(job)) {
        n("control", j->controlType());
        n("comm", j->communicationType());
    } else if (auto *j = qobject_cast<UdsTesterPresent *>(job)) {
        n("sub", j->subFunction());
    } else if (auto *j = qobject_cast<UdsReadDataByIdentifier *>(job)) {
        QStringList dids;
        for (const DidEntry &entry : j->dataIdentifiers())
            dids << QString::number(entry.did, 16);
        out << QStringLiteral("dids=[%1]").arg(dids.join(QLatin1Char(',')));
    } else if (auto *j = qobject_cast<UdsReadMemoryByAddress *>(job)) {
        n("format", j->addressAndLengthFormatIdentifier());
        n("addrLen", j->memoryAddrLength());
        n("sizeLen", j->memorySizeLength());
        b("addr", j->memoryAddress());
        b("size", j->memorySize());
    } else if (auto *j = qobject_cast<UdsReadScalingDataByIdentifier *>(job)) {
        b("did", j->dataIdentifier());
    } else if (auto *j = qobject_cast<UdsReadDataByPeriodicIdentifier *>(job)) {
        n("mode", j->transmissionMode());
        b("ids", j->periodicDataIdentifiers());
    } else if (auto *j = qobject_cast<UdsDynamicallyDefineDataIdentifier *>(job)) {
        out << QStringLiteral("type=%1").arg(j->definitionType());
        n("did", j->dynamicDataIdentifier());
        b("records", j->dataRecords());
    } else if (auto *j = qobject_cast<UdsWriteDataByIdentifier *>(job)) {
        n("did", j->dataIdentifier());
        b("record", j->dataRecord());
    } else if (auto *j = qobject_cast<UdsClearDiagnosticInformation *>(job)) {
        b("group", j->groupOfDtc());
        n("predefined", j->isPreDefinedClear());
    } else if (auto *j = qobject_cast<UdsReadDTCInformation *>(job)) {
        n("report", j->subFunction());
        n("status", j->dtcStatusMask());
        n("snapshot", j->dtcSnapshotRecordNumber());
        n("stored", j->dtcStoredDataRecordNumber());
        n("ext", j->dtcExtDataRecordNumber());
        n("severity", j->dtcSeverityMask());
        b("dtc", j->dtcMaskRecord());
        n("memory", j->memorySelection());
        n("group", j->functionalGroupIdentifier());
    } else if (auto *j = qobject_cast<UdsControlDTCSetting *>(job)) {
        n("setting", j->dtcSettingType());
    } else if (auto *j = qobject_cast<UdsRoutineControl *>(job)) {
        n("type", j->routineControlType());
        n("routine", j->routineIdentifier());
        b("options", j->routineControlOptionRecord());
    } else if (auto *j = qobject_cast<UdsInputOutputControlByIdentifier *>(job)) {
        n("did", j->dataIdentifier());
        n("used", j->isIoControlParameterUsed());
        n("param", j->ioControlParameter());
        b("state", j->controlState());
        n("masked", j->isControlMaskAdded());
        b("mask", j->controlEnableMask());
    } else if (auto *j = qobject_cast<UdsRequestDownload *>(job)) {
        n("format", j->dataFormatIdentifier());
        n("alfid", j->addressAndLengthFormatIdentifier());
        b("addr", j->memoryAddress());
        b("size", j->memorySize());
        b("params", j->requestParameters());
    } else if (auto *j = qobject_cast<UdsRequestUpload *>(job)) {
        b("params", j->requestParameters());
    } else if (auto *j = qobject_cast<UdsTransferData *>(job)) {
        n("counter", j->blockSequenceCounter());
        b("record", j->transferRequestParameterRecord());
        b("params", j->requestParameters());
    } else if (auto *j = qobject_cast<UdsReqTransferExit *>(job)) {
        b("params", j->requestParameters());
    } else if (auto *j = qobject_cast<UdsCustomizedDataService *>(job)) {
        b("params", j->requestParameters());
    } else if (auto *j = qobject_cast<UdsDelayService *>(job)) {
        out << QStringLiteral("delay=%1").arg(j->delay());
    }
    return out.join(QLatin1Char(' '));
}

} // namespace UdsJobFields

Q_DECLARE_METATYPE(UdsJobFields::JobMaker)

namespace UdsJobFields {

// The tables every service suite shares. A request table gives a job maker
// and the bytes its job must hold; a stored-request table adds the bytes a
// job is restored from and its fields afterwards.
inline void addRequestColumns()
{
    QTest::addColumn<JobMaker>("maker");
    QTest::addColumn<QByteArray>("request");
}

inline void addStoredRequestColumns()
{
    QTest::addColumn<JobMaker>("maker");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("fields");
}

// The made job's request is the row's bytes.
inline void checkRequestFollowsTheFields()
{
    QFETCH(JobMaker, maker);
    QFETCH(QByteArray, request);
    std::unique_ptr<UdsServiceObject> job(maker(nullptr));
    QCOMPARE(hexOf(job->rawData()), QString::fromLatin1(request));
}

// Restored from the stored bytes, the job holds the row's request and fields.
inline void checkStoredRequestRestoresTheFields()
{
    QFETCH(JobMaker, maker);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, request);
    QFETCH(QString, fields);
    std::unique_ptr<UdsServiceObject> job(maker(nullptr));
    job->parseRawData(QByteArray::fromHex(stored));
    QCOMPARE(hexOf(job->rawData()), QString::fromLatin1(request));
    QCOMPARE(UdsJobFields::fields(job.get()), fields);
}

// Base of a service suite: the request table and the stored-request table
// every suite fills (requestsFollowTheFields_data() and
// storedRequestsRestoreTheFields_data(), private slots of the suite) run
// the same checks.
class ServiceTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void requestsFollowTheFields() { checkRequestFollowsTheFields(); }
    void storedRequestsRestoreTheFields() { checkStoredRequestRestoresTheFields(); }
};

} // namespace UdsJobFields
