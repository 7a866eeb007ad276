#include "testregistry.h"
#include "udsenginefixture.h"
#include "udstestsupport.h"

#include <diagnostics/udstesterpresentcyclic.h>
#include <ecu/ecutable.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

using namespace UdsEngineSupport;
using namespace UdsTestSupport;

namespace {

// The engine reports the send status of 22 F1 90 3.2 s late, and never
// sends that request; that of 22 F1 8C as late, the request sent and
// answered at once. Later than the 3 s a single frame is given.
const QStringList LateStatuses{QStringLiteral("--isotp-late-status"), QStringLiteral("22f190:3200:fail"),
                               QStringLiteral("--isotp-late-status"), QStringLiteral("22f18c:3200")};

// STmin 0x7F: the device sends a consecutive frame every 127 ms.
ISO15765Config slowConfig(bool slow)
{
    ISO15765Config c;
    c.rxFcId = EcuTable::ResponseId;
    c.rxId = EcuTable::ResponseId;
    c.txFcId = EcuTable::PhysicalRequestId;
    c.isOverwriteRxFcStMin = slow;
    c.stMinValue = slow ? 0x7F : 0;
    return c;
}

// A start of the ECU's routine 0201 with an option record it ignores,
// length bytes in all.
QByteArray routineStart(const char *head, int length)
{
    QByteArray bytes = QByteArray::fromHex(head);
    for (int i = 0; bytes.size() < length; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

// Requests whose send status the device gives late, or only once a long
// request has crept onto the bus: each status and each answer wait belongs
// to its own request, and the log shows a request sent when it went.
class UdsSendStatusEngineTest : public UdsEngineSupport::EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void lateFailedStatusEndsTheFirstJobOnly();
    void lateStatusIsNotTakenForTheNextRequest();
    void slowLongRequestIsAnsweredAfterItsLastFrame();
    void testerPresentIsLoggedWhenItGoesOut();

private:
    RawJob *job(const QByteArray &request, bool suppress = false);
    void makeTesterPresentDue();
    // The tester present's request and response records among a job's.
    static QList<UdsLogFormat> testerPresentRecords(const QSignalSpy &log);

    // When each send status of the device reached the transport.
    QList<QDateTime> m_statusTimes;
    QList<RawJob *> m_jobs;
};

void UdsSendStatusEngineTest::initTestCase()
{
    startEngineLink(LateStatuses);
    QVERIFY(m_transport);
    connect(m_transport.get(), &UDSTPLayerBase::indication, this, [this](const NetworkNotification_t &notify) {
        if (notify.type == NetworkNotification_t::SendStatus)
            m_statusTimes.append(QDateTime::currentDateTime());
    });
}

void UdsSendStatusEngineTest::init()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(queryProtocols());
    QVERIFY(!DeviceFeatureFlags::instance().supportedProtocols().isEmpty());
    m_transport->setParameters(slowConfig(false), true);
    QByteArray response;
    QCOMPARE(job(QByteArray::fromHex("1101"))->sendCmd(response), 0);
    m_statusTimes.clear();
}

void UdsSendStatusEngineTest::cleanup()
{
    testerPresentCyclicInstance->restoreDefaults();
    qDeleteAll(m_jobs);
    m_jobs.clear();
    // Nothing of this test is owed to the next.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->state(), UDSClient::Idle, kTryTimeoutMs);
}

void UdsSendStatusEngineTest::cleanupTestCase()
{
    stopEngineLink();
}

RawJob *UdsSendStatusEngineTest::job(const QByteArray &request, bool suppress)
{
    auto *raw = new RawJob(m_client.get(), request, quint8(request.at(0)));
    raw->setRequestId(EcuTable::PhysicalRequestId);
    raw->setResponseId(EcuTable::ResponseId);
    raw->setSuppressPosRes(suppress);
    m_jobs.append(raw);
    return raw;
}

void UdsSendStatusEngineTest::makeTesterPresentDue()
{
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    tester->setRequestId(EcuTable::PhysicalRequestId);
    tester->setResponseId(EcuTable::ResponseId);
    tester->setEnabled(true);
    tester->testerPresentTimeout();
}

QList<UdsLogFormat> UdsSendStatusEngineTest::testerPresentRecords(const QSignalSpy &log)
{
    QList<UdsLogFormat> out;
    for (const UdsLogFormat &record : records(log)) {
        if (record.service == testerPresentCyclicInstance.data())
            out.append(record);
    }
    return out;
}

// Group [22 F1 90, 31 81 02 01 "no response"]: the device tells 3.2 s
// later that it could not send the read. The read ends not sent; the
// routine goes out after that and ends on its own status, not on the
// read's failure.
void UdsSendStatusEngineTest::lateFailedStatusEndsTheFirstJobOnly()
{
    QSignalSpy notices(m_client.get(), &UDSClient::sigUnmatchedAnswer);
    RawJob *read = job(QByteArray::fromHex("22f190"));
    RawJob *routine = job(QByteArray::fromHex("31810201"), true);
    QSignalSpy readLog(read, &UdsServiceObject::sigServiceLog);
    QSignalSpy routineLog(routine, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(read->sendCmd(response), int(UDSReply::NotSent));
    QCOMPARE(routine->sendCmd(response), 0);
    QCOMPARE(m_statusTimes.size(), 2);
    QCOMPARE(records(routineLog).last().note, QStringLiteral("No Response Message Requested"));

    // The read's failure is told once: as its own reason, or, when its
    // guard ended it first, as a notice of a request that had ended.
    int told = 0;
    for (const UdsLogFormat &record : records(readLog) + records(notices))
        told += record.note.contains(QLatin1String("(send status 0x01)"));
    QCOMPARE(told, 1);
}

// Group [22 F1 8C, a long 31 81 02 01 sent slowly]: the read is answered
// at once, its status comes 3.2 s later. The routine is done only once
// the device has told that it sent the routine.
void UdsSendStatusEngineTest::lateStatusIsNotTakenForTheNextRequest()
{
    m_transport->setParameters(slowConfig(true), true);
    RawJob *read = job(QByteArray::fromHex("22f18c"));
    RawJob *routine = job(routineStart("31810201", 154), true);
    QByteArray response;
    QCOMPARE(read->sendCmd(response), 0);
    QCOMPARE(response, QByteArray::fromHex("62f18c") + QByteArray("SIM0000001"));
    QCOMPARE(routine->sendCmd(response), 0);
    QCOMPARE(m_statusTimes.size(), 2);
}

// A routine start of 246 bytes at STmin 0x7F takes about 4.5 s on the
// bus; the ECU answers once it has the last frame. The answer wait runs
// from the device's status, so the answer is taken; the due tester
// present goes out after it and is logged sent then.
void UdsSendStatusEngineTest::slowLongRequestIsAnsweredAfterItsLastFrame()
{
    m_transport->setParameters(slowConfig(true), true);
    makeTesterPresentDue();
    RawJob *routine = job(routineStart("31010201", 246));
    QSignalSpy log(routine, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(routine->sendCmd(response), 0);
    QCOMPARE(response, QByteArray::fromHex("7101020100"));

    const QList<UdsLogFormat> tester = testerPresentRecords(log);
    QCOMPARE(tester.size(), 2);
    QCOMPARE(tester.at(0).direction, int(UdsLogFormat::Request));
    QCOMPARE(tester.at(1).data, QByteArray::fromHex("7e00"));
    QVERIFY(!m_statusTimes.isEmpty());
    QVERIFY2(tester.at(0).time >= m_statusTimes.first(),
             qPrintable(QStringLiteral("3E 00 logged sent %1 ms before the routine had gone")
                            .arg(tester.at(0).time.msecsTo(m_statusTimes.first()))));
    QVERIFY(tester.at(0).time <= tester.at(1).time);
}

// The read is answered at once, but the device tells 3.2 s later that it
// sent it: the due tester present waits for that, and is logged sent when
// it is handed over, not when it was queued.
void UdsSendStatusEngineTest::testerPresentIsLoggedWhenItGoesOut()
{
    makeTesterPresentDue();
    RawJob *read = job(QByteArray::fromHex("22f18c"));
    QSignalSpy log(read, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(read->sendCmd(response), 0);

    const QList<UdsLogFormat> tester = testerPresentRecords(log);
    QCOMPARE(tester.size(), 2);
    QCOMPARE(tester.at(1).data, QByteArray::fromHex("7e00"));
    QCOMPARE(m_statusTimes.size(), 2);
    QVERIFY2(tester.at(0).time >= m_statusTimes.first(),
             qPrintable(QStringLiteral("3E 00 logged sent %1 ms before the device had sent the read")
                            .arg(tester.at(0).time.msecsTo(m_statusTimes.first()))));
    QVERIFY(tester.at(0).time <= tester.at(1).time);
}

CORVANE_TEST_CLASS(UdsSendStatusEngineTest);

#include "tst_udssendstatusengine.moc"
