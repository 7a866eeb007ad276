/*
 * Checks the services whose parameters are plain bytes, the free request and the pause, by the
 * bytes they build and restore and the log they leave. Two data functions only fill tables for
 * checks inherited from ServiceTablesTest. The other tests create their jobs with a null client,
 * so nothing is sent to an ECU.
 */
#include "testregistry.h"
#include "udsjobfields.h"
#include "udstestsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace UdsJobFields;
using UdsTestSupport::records;

// Raw-parameter services, the free request and the pause.
class UdsRawServicesTest : public ServiceTablesTest
{
    Q_OBJECT

private slots:
    void requestsFollowTheFields_data();
    void storedRequestsRestoreTheFields_data();
    void customizedRequestIsTheBytesGiven_data();
    void customizedRequestIsTheBytesGiven();
    void delayLogsItsStartAndEnd();
    void delayKeepsTheThreadsEventsTurning();
    void delayOfNothingReturnsAtOnce_data();
    void delayOfNothingReturnsAtOnce();
};

void UdsRawServicesTest::requestsFollowTheFields_data()
{
    addRequestColumns();
    // With no parameters set, these services consist of their service ID alone. The customized
    // request and the delay have no bytes at all until something is set.
    QTest::newRow("write memory default") << make<UdsWriteMemoryByAddress>() << QByteArray("3D");
    QTest::newRow("access timing default") << make<UdsAccessTimingParameter>() << QByteArray("83");
    QTest::newRow("secured data default") << make<UdsSecuredDataTransmission>() << QByteArray("84");
    QTest::newRow("response on event default") << make<UdsResponseOnEvent>() << QByteArray("86");
    QTest::newRow("link control default") << make<UdsLinkControl>() << QByteArray("87");
    QTest::newRow("customized default") << make<UdsCustomizedService>() << QByteArray("");
    QTest::newRow("delay default") << make<UdsDelayService>() << QByteArray("");

    QTest::newRow("link control parameters") << make<UdsLinkControl>([](UdsLinkControl *j) {
        j->setRequestParameters(bytes("0101"));
    }) << QByteArray("87 01 01");
    // Elsewhere in UDS this flag sets the top bit of the sub-function, which would turn 03 into
    // 83. Raw parameters must stay as given.
    QTest::newRow("suppress flag leaves the bytes") << make<UdsAccessTimingParameter>([](UdsAccessTimingParameter *j) {
        j->setRequestParameters(bytes("03"));
        j->setSuppressPosRes(true);
    }) << QByteArray("83 03");
    // The delay follows 0xFE as decimal ASCII digits, not as a binary number: 1500 becomes 31 35
    // 30 30.
    QTest::newRow("delay 1500") << make<UdsDelayService>([](UdsDelayService *j) { j->setDelay(1500); }) << QByteArray("FE 31 35 30 30");
    QTest::newRow("delay 0") << make<UdsDelayService>([](UdsDelayService *j) { j->setDelay(0); }) << QByteArray("FE 30");
    // Even setting the flag to false builds the request, so the untouched job's empty bytes become
    // a delay of 0.
    QTest::newRow("delay built by the suppress flag") << make<UdsDelayService>([](UdsDelayService *j) {
        j->setSuppressPosRes(false);
    }) << QByteArray("FE 30");
}

void UdsRawServicesTest::storedRequestsRestoreTheFields_data()
{
    addStoredRequestColumns();

    QTest::newRow("link control takes its parameter") << make<UdsLinkControl>() << QByteArray("8703") << QByteArray("87 03") << "s=0 params=[03]";
    // Stored bytes without parameters leave the earlier 01 in place instead of clearing it.
    QTest::newRow("link control SID alone") << make<UdsLinkControl>([](UdsLinkControl *j) { j->setRequestParameters(bytes("01")); })
                                            << QByteArray("87") << QByteArray("87 01") << "s=0 params=[01]";
    // The first stored byte is skipped whatever it is, and the service puts its own 3D there.
    QTest::newRow("write memory keeps its own SID") << make<UdsWriteMemoryByAddress>() << QByteArray("FF12001002AABB")
                                                    << QByteArray("3D 12 00 10 02 AA BB") << "s=0 params=[12 00 10 02 AA BB]";

    // Starting from 7 separates the two outcomes below: unreadable digits give 0, while absent
    // digits leave 7, seen as 37 in the request.
    auto delay = make<UdsDelayService>([](UdsDelayService *j) { j->setDelay(7); });
    // 32 35 30 are the characters "250".
    QTest::newRow("delay digits") << delay << QByteArray("FE323530") << QByteArray("FE 32 35 30") << "s=0 delay=250";
    QTest::newRow("delay letters read as 0") << delay << QByteArray("FE4142") << QByteArray("FE 30") << "s=0 delay=0";
    // 2D 35 is "-5". The sign makes the whole text unreadable, so the result is 0 and not 5.
    QTest::newRow("delay with a sign reads as 0") << delay << QByteArray("FE2D35") << QByteArray("FE 30") << "s=0 delay=0";
    QTest::newRow("delay beyond 32 bits reads as 0") << delay << QByteArray("FE3939393939393939393939") << QByteArray("FE 30") << "s=0 delay=0";
    QTest::newRow("delay SID alone") << delay << QByteArray("FE") << QByteArray("FE 37") << "s=0 delay=7";
    QTest::newRow("delay empty") << delay << QByteArray("") << QByteArray("FE 37") << "s=0 delay=7";
}

void UdsRawServicesTest::customizedRequestIsTheBytesGiven_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::newRow("a read of the VIN") << bytes("22F190");
    QTest::newRow("empty empties the request") << QByteArray();
    QTest::newRow("one byte") << bytes("3E");
    // Classic ISO-TP carries at most 4095 bytes. The job must keep all 5000 and leave the limit to
    // the transport.
    QTest::newRow("more than a transport carries") << QByteArray(5000, char(0xAA));
}

void UdsRawServicesTest::customizedRequestIsTheBytesGiven()
{
    QFETCH(QByteArray, given);
    UdsCustomizedService job(nullptr);
    // Loaded first so that the empty row proves something: empty input must wipe these bytes,
    // whereas the delay service keeps its value.
    job.parseRawData(bytes("1001"));
    job.parseRawData(given);
    QCOMPARE(job.rawData(), given);
    job.setSuppressPosRes(true);
    QCOMPARE(job.rawData(), given);
    // Stays 0xFF whatever the bytes say, so 22F190 is not reported as service 0x22.
    QCOMPARE(job.serviceId(), 0xFF);
}

void UdsRawServicesTest::delayLogsItsStartAndEnd()
{
    UdsDelayService job(nullptr);
    job.setDelay(2000);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    QElapsedTimer clock;
    clock.start();
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    const qint64 elapsed = clock.elapsed();
    // Only the lower bound is checked, since a busy machine may take longer.
    QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));
    const QList<UdsLogFormat> entries = records(log);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).direction, int(UdsLogFormat::Request));
    QCOMPARE(entries.at(0).serviceId, quint8(0xFE));
    // 0xFE followed by the characters "2000".
    QCOMPARE(entries.at(0).data, bytes("FE32303030"));
    QCOMPARE(entries.at(1).direction, int(UdsLogFormat::Response));
    QCOMPARE(entries.at(1).status, 0);
    QVERIFY(entries.at(1).data.isEmpty());
    // The log times are taken inside sendCmd, so 100 ms of slack is left against the 2000 ms wait.
    QVERIFY(entries.at(0).time.msecsTo(entries.at(1).time) >= 1900);
    QCOMPARE(job.state(), ServiceObject::Successed);
}

void UdsRawServicesTest::delayKeepsTheThreadsEventsTurning()
{
    UdsDelayService job(nullptr);
    job.setDelay(300);
    bool fired = false;
    // The timer can fire only if this thread's event loop turns during sendCmd. Nothing processes
    // events between its return and the check, so a plain sleep would leave fired false.
    QTimer::singleShot(20, this, [&fired] { fired = true; });
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    QVERIFY(fired);
}

void UdsRawServicesTest::delayOfNothingReturnsAtOnce_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("zero") << 0;
    // Must count as no wait, not as an error or a huge unsigned time.
    QTest::newRow("negative") << -5000;
}

void UdsRawServicesTest::delayOfNothingReturnsAtOnce()
{
    QFETCH(int, delayMs);
    UdsDelayService job(nullptr);
    job.setDelay(delayMs);
    QSignalSpy log(&job, &UdsServiceObject::sigServiceLog);
    QElapsedTimer clock;
    clock.start();
    QByteArray response;
    QCOMPARE(job.sendCmd(response), 0);
    // Generous: at once means no wait, not a time that a slow machine meets.
    QVERIFY(clock.elapsed() < 1000);
    // The start and end records are still written when there is nothing to wait for.
    QCOMPARE(log.count(), 2);
}

CORVANE_TEST_CLASS(UdsRawServicesTest);

#include "tst_udsrawservices.moc"
