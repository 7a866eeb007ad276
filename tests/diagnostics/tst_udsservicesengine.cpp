/*
 * Runs one job of each tested service class through the bus engine against a simulated ECU and
 * checks the whole exchange. A data row pairs the name of an entry in EcuTable with a maker that
 * builds the matching job. The test first compares the job's bytes with the entry's request, then
 * plays the entry's setup steps as raw jobs, and only then sends the job itself. The link, client
 * and transport come from the fixture and are shared by the rows, so init() resets the ECU before
 * each one. What a reset does not undo depends on the order of the rows.
 */
#include "testregistry.h"
#include "udsenginefixture.h"
#include "udsjobfields.h"
#include "udstestsupport.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <ecu/ecutable.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace UdsEngineSupport;
using namespace UdsJobFields;

namespace {

// Ids are seen from the tester: frames it receives carry ResponseId, and the flow control it sends
// goes out on PhysicalRequestId. The id for requests is not set here, because each job is given
// its own through setRequestId().
ISO15765Config ecuConfig()
{
    ISO15765Config c;
    c.rxFcId = EcuTable::ResponseId;
    c.rxId = EcuTable::ResponseId;
    c.txFcId = EcuTable::PhysicalRequestId;
    c.isTxFramePadding = true;
    c.isTxFcPadding = true;
    return c;
}

// Linear search by exact name; with duplicate names the first entry would win. An unknown name
// gives nullptr, which the test turns into a failure that prints the name. The result points into
// the table, so it is good only as long as the table lives.
const EcuTable::Example *example(const QString &name)
{
    for (const EcuTable::Example &e : EcuTable::examples()) {
        if (name == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

// For services whose parameters are given as ready hex bytes, without the service id. The lambda
// keeps the pointer and not the text, and it runs only when the test calls the maker, so pass a
// string literal or something that lives as long.
template<typename Job>
JobMaker customized(const char *parameters)
{
    return make<Job>([parameters](Job *j) { j->setRequestParameters(bytes(parameters)); });
}

} // namespace

// Each service class against the simulated ECU: the job builds the request
// of an example of the ECU's table and gets the answer the table gives.
class UdsServicesEngineTest : public UdsEngineSupport::EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this before each data row, and not just once per test function; a failed check
    // in it skips the row's test body.
    void init();
    void cleanupTestCase();

    void jobsGetTheEcuTablesAnswers_data();
    void jobsGetTheEcuTablesAnswers();

private:
    void runSetup(const EcuTable::Example &example);
};

void UdsServicesEngineTest::initTestCase()
{
    startEngineLink();
    // A failed check inside startEngineLink() returns from that function only, so without this
    // test the setup would go on with no working link.
    if (QTest::currentTestFailed())
        return;
    DeviceFeatureFlags::instance().setSupportedProtocols(queryProtocols());
    // A failure here keeps QtTest from running the rows at all, so an empty protocol list shows up
    // once and not as a failure of each row.
    QVERIFY(!DeviceFeatureFlags::instance().supportedProtocols().isEmpty());
    m_transport->setParameters(ecuConfig(), true);
}

// Every row starts from an ECU after a hard reset.
void UdsServicesEngineTest::init()
{
    // The reset goes out as raw bytes, so preparing a row does not depend on UdsEcuReset, which is
    // itself under test in the hardReset row.
    UdsTestSupport::RawJob reset(m_client.get(), bytes("1101"));
    reset.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray response;
    QCOMPARE(reset.sendCmd(response), 0);
}

void UdsServicesEngineTest::cleanupTestCase()
{
    stopEngineLink();
}

// Plays the setup steps in table order and carries the latest seed from one step to a later one.
// For example, an answer 67 01 followed by SeedSize bytes stores level 1 and those bytes; a later
// step marked keyForLastSeed then gets the key computed from both appended to its request.
void UdsServicesEngineTest::runSetup(const EcuTable::Example &example)
{
    QByteArray seed;
    quint8 seedLevel = 0;
    for (const EcuTable::Step &step : example.setup) {
        // A copy, because the key is appended to it while the table entry is const.
        QByteArray request = step.request;
        if (step.keyForLastSeed)
            request += EcuTable::securityKey(seedLevel, seed);
        UdsTestSupport::RawJob job(m_client.get(), request);
        job.setRequestId(EcuTable::PhysicalRequestId);
        QByteArray response;
        // The status of a step is not checked here; the test judges only the answer to the
        // example's own request.
        job.sendCmd(response);
        // The size is compared first, so an empty or short answer never reaches at(). The exact
        // length also tells a seed from a bare two-byte 67 answer, which must not replace the
        // stored seed.
        if (response.size() == 2 + EcuTable::SeedSize && quint8(response.at(0)) == 0x67) {
            seedLevel = quint8(response.at(1));
            seed = response.mid(2);
        }
    }
}

// Names must match entries of EcuTable, since the test looks the expected answer up by them.
// Several pairs of rows build the same request and differ only in the setup steps and answer of
// their entries, as with periodicStop and periodicInDefaultSession.
void UdsServicesEngineTest::jobsGetTheEcuTablesAnswers_data()
{
    QTest::addColumn<QString>("exampleName");
    QTest::addColumn<JobMaker>("maker");
    // Uses the name twice: as the row's tag in the test output and as the key into the table.
    auto row = [](const char *name, const JobMaker &maker) { QTest::newRow(name) << QString::fromLatin1(name) << maker; };

    row("extendedSession", make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) { j->setSessionType(3); }));
    row("subFunctionNotSupported", make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) { j->setSessionType(4); }));
    row("hardReset", make<UdsEcuReset>([](UdsEcuReset *j) { j->setResetType(1); }));
    row("resetTypeNotSupported", make<UdsEcuReset>([](UdsEcuReset *j) { j->setResetType(5); }));
    row("seedOfExtendedLevel", make<UdsSecurityAccess>());
    row("invalidKey", make<UdsSecurityAccess>([](UdsSecurityAccess *j) {
        // An even access type makes the job send the security key; an odd one would send the data
        // record.
        j->setAccessType(2);
        j->setSecurityKey(bytes("00000000"));
    }));
    // Builds 28 03 01: control type 3, then a communication type with only the normal message bit
    // set and network 0.
    row("communicationControl", make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setControlType(3);
        j->setNormalCommunicationMessages(true);
    }));
    row("serviceNotSupportedInActiveSession", make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setNormalCommunicationMessages(true);
    }));
    row("testerPresent", make<UdsTesterPresent>());
    row("testerPresentSubFunctionNotSupported", make<UdsTesterPresent>([](UdsTesterPresent *j) { j->setSubFunction(5); }));

    row("readVin", make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) { j->setDataIdentifiers({DidEntry{0xF190, QString()}}); }));
    row("requestOutOfRange", make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) { j->setDataIdentifiers({DidEntry{0x1234, QString()}}); }));
    row("readMemory", make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddrLength(2);
        j->setMemoryAddress(bytes("0000"));
        j->setMemorySize(bytes("04"));
    }));
    row("readProtectedMemoryLocked", make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddrLength(2);
        j->setMemoryAddress(bytes("F000"));
        j->setMemorySize(bytes("04"));
    }));
    row("scalingOfConfiguration", make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) { j->setDataIdentifier(bytes("0100")); }));
    row("scalingOfUnscaledIdentifier", make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) { j->setDataIdentifier(bytes("F187")); }));
    row("periodicStop", make<UdsReadDataByPeriodicIdentifier>([](UdsReadDataByPeriodicIdentifier *j) { j->setTransmissionMode(4); }));
    row("periodicInDefaultSession", make<UdsReadDataByPeriodicIdentifier>([](UdsReadDataByPeriodicIdentifier *j) { j->setTransmissionMode(4); }));
    // The record reads as source identifier F186, position 1, size 1. Two rows share this maker,
    // which works because each call of it yields a job of its own.
    auto define = make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) {
        j->setDynamicDataIdentifier(0xF200);
        j->setDataRecords(bytes("F1860101"));
    });
    row("defineByIdentifier", define);
    row("defineInDefaultSession", define);
    row("writeConfiguration", make<UdsWriteDataByIdentifier>([](UdsWriteDataByIdentifier *j) {
        j->setDataIdentifier(0x0100);
        j->setDataRecord(bytes("01020304"));
    }));
    row("securityAccessDenied", make<UdsWriteDataByIdentifier>([](UdsWriteDataByIdentifier *j) {
        j->setDataIdentifier(0x0101);
        j->setDataRecord(bytes("AABB"));
    }));

    row("dtcsByStatus", make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(2);
        j->setDtcStatusMask(0x08);
    }));
    row("dtcSnapshot", make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(4);
        j->setDtcMaskRecord(bytes("010117"));
        j->setDtcSnapshotRecordNumber(1);
    }));
    // This report type takes three parameters, where report type 2 above takes the status mask
    // alone.
    row("dtcReportTypeNotSupported", make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(0x42);
        j->setFunctionalGroupIdentifier(0x33);
        j->setDtcStatusMask(0x08);
        j->setDtcSeverityMask(0x20);
    }));
    // Trouble codes outlive a reset: the clear comes after the reads.
    row("clearAllDtcs", make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) { j->setGroupOfDtc(bytes("FFFFFF")); }));
    row("clearUnknownGroup", make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) { j->setGroupOfDtc(bytes("123456")); }));
    row("controlDtcSettingOff", make<UdsControlDTCSetting>([](UdsControlDTCSetting *j) { j->setDtcSettingType(2); }));
    row("controlDtcSettingInDefaultSession", make<UdsControlDTCSetting>([](UdsControlDTCSetting *j) { j->setDtcSettingType(2); }));

    row("routineImmediate", make<UdsRoutineControl>([](UdsRoutineControl *j) {
        j->setRoutineControlType(1);
        j->setRoutineIdentifier(0x0201);
    }));
    row("unknownRoutine", make<UdsRoutineControl>([](UdsRoutineControl *j) {
        j->setRoutineControlType(1);
        j->setRoutineIdentifier(0x0999);
    }));
    auto io = make<UdsInputOutputControlByIdentifier>([](UdsInputOutputControlByIdentifier *j) {
        j->setDataIdentifier(0x4000);
        j->setIoControlParameterUsed(true);
        j->setIoControlParameter(3);
        j->setControlState(bytes("01"));
    });
    row("ioShortTermAdjustment", io);
    row("ioControlInDefaultSession", io);
    // 00 is the data format and 44 announces four address bytes and four size bytes: address
    // 00001000, size 00000100.
    row("requestDownload", customized<UdsRequestDownload>("00440000100000000100"));
    row("downloadInDefaultSession", customized<UdsRequestDownload>("00440000100000000100"));
    row("requestUpload", customized<UdsRequestUpload>("00440000100000000010"));
    row("uploadInDefaultSession", customized<UdsRequestUpload>("00440000100000000010"));
    // The first byte is the block sequence counter. The first block after a download request is
    // number 1, so the next row's 02 is out of step.
    row("transferData", customized<UdsTransferData>("01AABB"));
    row("wrongBlockSequenceCounter", customized<UdsTransferData>("02AA"));
    row("transferExit", make<UdsReqTransferExit>());
    row("transferExitWithoutTransfer", make<UdsReqTransferExit>());

    // Format byte 12 means one size byte and two address bytes: address 0010, size 02, then the
    // two data bytes AA BB.
    row("writeMemory", customized<UdsWriteMemoryByAddress>("12001002AABB"));
    row("writeMemoryInDefaultSession", customized<UdsWriteMemoryByAddress>("12001002AABB"));
    row("accessTimingRead", customized<UdsAccessTimingParameter>("03"));
    row("accessTimingInDefaultSession", customized<UdsAccessTimingParameter>("03"));
    row("securedDataEcho", customized<UdsSecuredDataTransmission>("0102"));
    row("securedDataWithoutRecord", make<UdsSecuredDataTransmission>());
    row("responseOnEventStop", customized<UdsResponseOnEvent>("00"));
    row("responseOnEventInDefaultSession", customized<UdsResponseOnEvent>("00"));
    row("linkControlVerify", customized<UdsLinkControl>("0112"));
    row("linkControlInDefaultSession", customized<UdsLinkControl>("0112"));
    // These two rows bypass the helper because their tag differs from the table name. The job
    // parses a complete request, service id included: 22, then the identifiers F189 and F186.
    QTest::newRow("customized: readTwoDids") << QStringLiteral("readTwoDids")
                                             << make<UdsCustomizedService>([](UdsCustomizedService *j) { j->parseRawData(bytes("22F189F186")); });
    QTest::newRow("customized: serviceNotSupported") << QStringLiteral("serviceNotSupported")
                                                     << make<UdsCustomizedService>([](UdsCustomizedService *j) { j->parseRawData(bytes("2901")); });
}

// The maker hands over ownership of a new job, which the unique_ptr deletes at the end of the row,
// also when a check returns early.
void UdsServicesEngineTest::jobsGetTheEcuTablesAnswers()
{
    QFETCH(QString, exampleName);
    QFETCH(JobMaker, maker);
    const EcuTable::Example *e = example(exampleName);
    QVERIFY2(e, qPrintable(exampleName));
    std::unique_ptr<UdsServiceObject> job(maker(m_client.get()));
    // Checked before the setup runs, so a job that builds wrong bytes fails without anything but
    // the reset having reached the ECU.
    QCOMPARE(hexOf(job->rawData()), hexOf(e->request.request));
    runSetup(*e);

    job->setRequestId(EcuTable::PhysicalRequestId);
    job->setResponseId(EcuTable::ResponseId);
    // Created after the setup, and declared after the job so that it is destroyed before it.
    QSignalSpy log(job.get(), &UdsServiceObject::sigServiceLog);
    QByteArray response;
    const int status = job->sendCmd(response);
    if (e->nrc != 0) {
        QCOMPARE(status, int(UdsLogFormat::ProtocolError));
        // A refusal is exactly three bytes: 7F, the service id of the request, the response code.
        // Reading identifier 1234, for instance, sends 22 12 34 and expects 7F 22 31.
        QCOMPARE(hexOf(response), hexOf(QByteArray().append(char(0x7F)).append(e->request.request.at(0)).append(char(e->nrc))));
        QCOMPARE(job->state(), ServiceObject::Failed);
    } else {
        QCOMPARE(status, 0);
        // Only the start of a positive answer is compared, so bytes after the table's prefix may
        // vary.
        QVERIFY2(response.startsWith(e->positive), qPrintable(hexOf(response) + " lacks " + hexOf(e->positive)));
        QCOMPARE(job->state(), ServiceObject::Successed);
    }
    // One record for the request and one for its answer; the last must carry the same status that
    // sendCmd() returned.
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.last().first().value<UdsLogFormat>().status, status);
}

CORVANE_TEST_CLASS(UdsServicesEngineTest);

#include "tst_udsservicesengine.moc"
