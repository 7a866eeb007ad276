/*
 * Runs the standard service classes through one shared table: names and ids, saving and restoring,
 * odd stored bytes, and a reading of their requests by Scapy's UDS decoder. The first three tests
 * get a row index and look the row up in serviceRows(), which is built once and then shared. The
 * decoder test takes the configured and fresh jobs from the same table, adds further layouts
 * through decodeRows() and sends all requests to Python in one call. The function blocks 0xFB to
 * 0xFD have no row here.
 */
#include "scapyuds.h"
#include "testregistry.h"
#include "udsjobfields.h"

#include <QtTest>

#include <memory>

using namespace UdsJobFields;

namespace {

// Every class once: a job with fields away from the defaults, and what a
// peer's UDS decoder must read in its request (empty: nothing goes out).
struct ServiceRow
{
    // Rows are filled by position, so the order of these fields must match the append calls below.
    const char *name;
    int serviceId;
    // Starts with $ for 0xFE and 0xFF too, although the service list shows those two with @.
    const char *prefix;
    const char *displayName;
    // Makes a job with its defaults, the target for restoring.
    JobMaker fresh;
    // Must give a request that differs from the fresh job's, or savedJobComesBackWhole fails at
    // its first check.
    JobMaker configured;
    // Tokens the decoder's line must contain; it may hold more, so fields not named here are not
    // checked.
    QStringList decoded;
};

// Splits at spaces, so a single token cannot contain one.
QStringList tokens(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QVector<ServiceRow> &serviceRows()
{
    // Built on the first call and kept for the whole run, which lets the data functions and the
    // tests hold references into it.
    static const QVector<ServiceRow> rows = [] {
        QVector<ServiceRow> r;
        // The decoder reports the sub-function byte whole, suppress bit included: 0x80 | 3 = 131.
        r.append({"session", 0x10, "$10 - ", "Diagnostic Session Control", make<UdsDiagSessionCtrl>(),
                  make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) { j->setSessionType(3); j->setSuppressPosRes(true); }),
                  tokens("UDS_DSC diagnosticSessionType=131")});
        r.append({"reset", 0x11, "$11 - ", "ECUReset", make<UdsEcuReset>(),
                  make<UdsEcuReset>([](UdsEcuReset *j) { j->setResetType(1); j->setSuppressPosRes(true); }),
                  tokens("UDS_ER resetType=129")});
        r.append({"security access", 0x27, "$27 - ", "Security Access", make<UdsSecurityAccess>(),
                  make<UdsSecurityAccess>([](UdsSecurityAccess *j) {
                      j->setAccessType(3);
                      j->setSecurityAccessDataRecord(bytes("AABB"));
                  }),
                  tokens("UDS_SA securityAccessType=3 securityAccessDataRecord=aabb")});
        // Only the control type is compared, 0x80 | 3 = 131. The message flag and the network
        // number are covered by the save and restore test instead.
        r.append({"communication control", 0x28, "$28 - ", "Communication Control", make<UdsCommunicationCtrl>(),
                  make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
                      j->setControlType(3);
                      j->setNormalCommunicationMessages(true);
                      j->setNetworkNumber(2);
                      j->setSuppressPosRes(true);
                  }),
                  tokens("UDS_CC controlType=131")});
        r.append({"tester present", 0x3E, "$3E - ", "Tester Present", make<UdsTesterPresent>(),
                  make<UdsTesterPresent>([](UdsTesterPresent *j) { j->setSuppressPosRes(true); }),
                  tokens("UDS_TP subFunction=128")});
        // Identifiers appear in decimal and in the order given: 0xF190 = 61840, 0xF187 = 61831.
        r.append({"read DIDs", 0x22, "$22 - ", "Read Data By Identifier", make<UdsReadDataByIdentifier>(),
                  make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) {
                      j->setDataIdentifiers({DidEntry{0xF190, QString()}, DidEntry{0xF187, QString()}});
                  }),
                  tokens("UDS_RDBI identifiers=61840,61831")});
        // The decoder puts the byte count into the field name: memoryAddress4 is the four-byte
        // address 0x1234 = 4660, memorySize2 the two-byte size 0x0100 = 256.
        r.append({"read memory", 0x23, "$23 - ", "Read Memory By Address", make<UdsReadMemoryByAddress>(),
                  make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
                      j->setMemoryAddrLength(4);
                      j->setMemorySizeLength(2);
                      j->setMemoryAddress(bytes("00001234"));
                      j->setMemorySize(bytes("0100"));
                  }),
                  tokens("UDS_RMBA memorySizeLen=2 memoryAddressLen=4 memoryAddress4=4660 memorySize2=256")});
        r.append({"scaling", 0x24, "$24 - ", "Read Scaling Data By Identifier", make<UdsReadScalingDataByIdentifier>(),
                  make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) { j->setDataIdentifier(bytes("0100")); }),
                  tokens("UDS_RSDBI dataIdentifier=256")});
        // The decoder gives the first identifier a field of its own and the remaining bytes
        // another, as hex: 01 becomes 1, 02 stays 02.
        r.append({"periodic", 0x2A, "$2A - ", "Read Data By Periodic Identifier", make<UdsReadDataByPeriodicIdentifier>(),
                  make<UdsReadDataByPeriodicIdentifier>([](UdsReadDataByPeriodicIdentifier *j) {
                      j->setTransmissionMode(3);
                      j->setPeriodicDataIdentifiers(bytes("0102"));
                  }),
                  tokens("UDS_RDBPI transmissionMode=3 periodicDataIdentifier=1 furtherPeriodicDataIdentifier=02")});
        // The sub-function is not set here, so the 1 is the job's default. The decoder does not
        // separate the new identifier F200 from the record behind it.
        r.append({"define", 0x2C, "$2C - ", "Dynamically Define Data Identifier", make<UdsDynamicallyDefineDataIdentifier>(),
                  make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) {
                      j->setDynamicDataIdentifier(0xF200);
                      j->setDataRecords(bytes("F1860101"));
                  }),
                  tokens("UDS_DDDI subFunction=1 dataRecord=f200f1860101")});
        // The data bytes 41 42 are not among the tokens; the save and restore test compares them.
        r.append({"write DID", 0x2E, "$2E - ", "Write Data By Identifier", make<UdsWriteDataByIdentifier>(),
                  make<UdsWriteDataByIdentifier>([](UdsWriteDataByIdentifier *j) {
                      j->setDataIdentifier(0xF190);
                      j->setDataRecord(bytes("4142"));
                  }),
                  tokens("UDS_WDBI dataIdentifier=61840")});
        r.append({"clear DTCs", 0x14, "$14 - ", "Clear Diagnostic Information", make<UdsClearDiagnosticInformation>(),
                  make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) { j->setGroupOfDtc(bytes("FFFF33")); }),
                  tokens("UDS_CDTCI groupOfDTCHighByte=255 groupOfDTCMiddleByte=255 groupOfDTCLowByte=51")});
        // The three mask bytes are reported one by one, 0x17 as 23, followed by the snapshot
        // record number.
        r.append({"read DTCs", 0x19, "$19 - ", "Read DTC Information", make<UdsReadDTCInformation>(),
                  make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
                      j->setSubFunction(4);
                      j->setDtcMaskRecord(bytes("010117"));
                      j->setDtcSnapshotRecordNumber(1);
                  }),
                  tokens("UDS_RDTCI reportType=4 DTCHighByte=1 DTCMiddleByte=1 DTCLowByte=23 DTCSnapshotRecordNumber=1")});
        r.append({"control DTC setting", 0x85, "$85 - ", "Control DTC Setting", make<UdsControlDTCSetting>(),
                  make<UdsControlDTCSetting>([](UdsControlDTCSetting *j) { j->setDtcSettingType(2); j->setSuppressPosRes(true); }),
                  tokens("UDS_CDTCS DTCSettingType=130")});
        r.append({"routine", 0x31, "$31 - ", "Routine Control", make<UdsRoutineControl>(),
                  make<UdsRoutineControl>([](UdsRoutineControl *j) {
                      j->setRoutineControlType(1);
                      j->setRoutineIdentifier(0xFF00);
                      j->setRoutineControlOptionRecord(bytes("0102"));
                      j->setSuppressPosRes(true);
                  }),
                  tokens("UDS_RC routineControlType=129 routineIdentifier=65280")});
        // The decoder takes a single byte as the option record, so the state 01 02 shows up under
        // the mask's name although this job sends no mask.
        r.append({"io control", 0x2F, "$2F - ", "Input/Output Control By Identifier", make<UdsInputOutputControlByIdentifier>(),
                  make<UdsInputOutputControlByIdentifier>([](UdsInputOutputControlByIdentifier *j) {
                      j->setDataIdentifier(0xF190);
                      j->setIoControlParameterUsed(true);
                      j->setIoControlParameter(3);
                      j->setControlState(bytes("0102"));
                  }),
                  tokens("UDS_IOCBI dataIdentifier=61840 controlOptionRecord=3 controlEnableMaskRecord=0102")});
        // Format 44 stands for four address and four size bytes: 00 00 10 00 = 4096 and 00 00 01
        // 00 = 256.
        r.append({"download", 0x34, "$34 - ", "Request Download", make<UdsRequestDownload>(),
                  make<UdsRequestDownload>([](UdsRequestDownload *j) { j->setRequestParameters(bytes("00440000100000000100")); }),
                  tokens("UDS_RD dataFormatIdentifier=0 memorySizeLen=4 memoryAddressLen=4 memoryAddress4=4096 memorySize4=256")});
        r.append({"upload", 0x35, "$35 - ", "Request Upload", make<UdsRequestUpload>(),
                  make<UdsRequestUpload>([](UdsRequestUpload *j) { j->setRequestParameters(bytes("00440000100000000010")); }),
                  tokens("UDS_RU dataFormatIdentifier=0 memorySizeLen=4 memoryAddressLen=4 memoryAddress4=4096 memorySize4=16")});
        r.append({"transfer", 0x36, "$36 - ", "Transfer Data", make<UdsTransferData>(),
                  make<UdsTransferData>([](UdsTransferData *j) { j->setRequestParameters(bytes("01AABB")); }),
                  tokens("UDS_TD blockSequenceCounter=1 transferRequestParameterRecord=aabb")});
        r.append({"transfer exit", 0x37, "$37 - ", "Request Transfer Exit", make<UdsReqTransferExit>(),
                  make<UdsReqTransferExit>([](UdsReqTransferExit *j) { j->setRequestParameters(bytes("CAFE")); }),
                  tokens("UDS_RTE transferRequestParameterRecord=cafe")});
        // Format 12 means one size byte and two address bytes: address 00 10 = 16, size 02, and AA
        // BB is left as the data.
        r.append({"write memory", 0x3D, "$3D - ", "Write Memory By Address", make<UdsWriteMemoryByAddress>(),
                  make<UdsWriteMemoryByAddress>([](UdsWriteMemoryByAddress *j) { j->setRequestParameters(bytes("12001002AABB")); }),
                  tokens("UDS_WMBA memorySizeLen=1 memoryAddressLen=2 memoryAddress2=16 memorySize1=2 dataRecord=aabb")});
        r.append({"access timing", 0x83, "$83 - ", "Access Timing Parameter", make<UdsAccessTimingParameter>(),
                  make<UdsAccessTimingParameter>([](UdsAccessTimingParameter *j) { j->setRequestParameters(bytes("03")); }),
                  tokens("UDS_ATP timingParameterAccessType=3")});
        // Just the service id is compared, 0x84 = 132.
        r.append({"secured data", 0x84, "$84 - ", "Secured Data Transmission", make<UdsSecuredDataTransmission>(),
                  make<UdsSecuredDataTransmission>([](UdsSecuredDataTransmission *j) { j->setRequestParameters(bytes("0102")); }),
                  tokens("UDS_SDT service=132")});
        r.append({"response on event", 0x86, "$86 - ", "Response On Event", make<UdsResponseOnEvent>(),
                  make<UdsResponseOnEvent>([](UdsResponseOnEvent *j) { j->setRequestParameters(bytes("00")); }),
                  tokens("UDS_ROE eventType=0")});
        r.append({"link control", 0x87, "$87 - ", "Link Control", make<UdsLinkControl>(),
                  make<UdsLinkControl>([](UdsLinkControl *j) { j->setRequestParameters(bytes("0112")); }),
                  tokens("UDS_LC linkControlType=1 baudrateIdentifier=18")});
        // This job sends the bytes it was given and not its own id 0xFF, so the decoder sees an
        // ordinary read of 0xF190.
        r.append({"customized", 0xFF, "$FF - ", "Customized Service", make<UdsCustomizedService>(),
                  make<UdsCustomizedService>([](UdsCustomizedService *j) { j->parseRawData(bytes("22F190")); }),
                  tokens("UDS_RDBI identifiers=61840")});
        // A delay sends nothing to the ECU. The empty token list keeps it out of the decoder test.
        r.append({"delay", 0xFE, "$FE - ", "Delay", make<UdsDelayService>(),
                  make<UdsDelayService>([](UdsDelayService *j) { j->setDelay(250); }), QStringList()});
        return r;
    }();
    return rows;
}

void addServiceColumns()
{
    // Stores the index and not the row, so ServiceRow needs no registration as a metatype.
    QTest::addColumn<int>("row");
    for (int i = 0; i < serviceRows().size(); ++i)
        QTest::newRow(serviceRows().at(i).name) << i;
}

// More requests of the kinds a decoder must tell apart: report types, the
// lengths in a format identifier, sub-functions with the suppress bit.
struct DecodeRow
{
    const char *name;
    JobMaker maker;
    QStringList decoded;
};

QVector<DecodeRow> decodeRows()
{
    QVector<DecodeRow> r;
    for (const ServiceRow &row : serviceRows()) {
        if (!row.decoded.isEmpty())
            r.append({row.name, row.configured, row.decoded});
        // Default requests need only be recognised by their service id. The customized service and
        // the delay are left out because their ids are not those of a UDS request.
        if (row.serviceId != 0xFF && row.serviceId != 0xFE)
            r.append({nullptr, row.fresh, {QStringLiteral("service=%1").arg(row.serviceId)}});
    }
    // Type 0x02 alone also sets the suppress bit and must read 0x82 = 130; the others must come
    // through unchanged, such as 0x0F as 15.
    const unsigned reportTypes[] = {0x01, 0x02, 0x06, 0x0A, 0x0F, 0x14, 0x15};
    for (unsigned type : reportTypes) {
        r.append({nullptr, make<UdsReadDTCInformation>([type](UdsReadDTCInformation *j) {
                      j->setSubFunction(type);
                      j->setSuppressPosRes(type == 0x02);
                  }),
                  {QStringLiteral("reportType=%1").arg(type | (type == 0x02 ? 0x80 : 0))}});
    }
    // Unequal lengths show whether the two halves of the format byte were swapped: size 1 and
    // address 3 give 0x13, and 12 34 56 reads as 1193046.
    r.append({"read memory, lengths 1 and 3", make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
                  j->setMemorySizeLength(1);
                  j->setMemoryAddrLength(3);
                  j->setMemoryAddress(bytes("123456"));
                  j->setMemorySize(bytes("10"));
              }),
              tokens("memorySizeLen=1 memoryAddressLen=3 memoryAddress3=1193046 memorySize1=16")});
    // 0x21 means two size bytes and one address byte. It is set before the address and the size
    // because those are fitted to it: 80 = 128, 02 00 = 512.
    r.append({"download, lengths 2 and 1", make<UdsRequestDownload>([](UdsRequestDownload *j) {
                  j->setDataFormatIdentifier(0x11);
                  j->setAddressAndLengthFormatIdentifier(0x21);
                  j->setMemoryAddress(bytes("80"));
                  j->setMemorySize(bytes("0200"));
              }),
              tokens("dataFormatIdentifier=17 memorySizeLen=2 memoryAddressLen=1 memoryAddress1=128 memorySize2=512")});
    r.append({"session without the suppress bit", make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) { j->setSessionType(2); }),
              tokens("UDS_DSC diagnosticSessionType=2")});
    r.append({"routine results", make<UdsRoutineControl>([](UdsRoutineControl *j) {
                  j->setRoutineControlType(3);
                  j->setRoutineIdentifier(0x0203);
              }),
              tokens("UDS_RC routineControlType=3 routineIdentifier=515")});
    return r;
}

} // namespace

// What every standard service class shares: its name and id, the way its
// saved request comes back, and what a peer's decoder reads in its bytes.
class UdsServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void namesAndIds_data() { addServiceColumns(); }
    void namesAndIds();
    void savedJobComesBackWhole_data() { addServiceColumns(); }
    void savedJobComesBackWhole();
    void anyStoredBytesAreHandled_data() { addServiceColumns(); }
    void anyStoredBytesAreHandled();
    void scapyReadsWhatTheJobsHold();
};

void UdsServicesTest::namesAndIds()
{
    QFETCH(int, row);
    const ServiceRow &r = serviceRows().at(row);
    std::unique_ptr<UdsServiceObject> job(r.fresh(nullptr));
    QCOMPARE(job->name(), QString::fromLatin1(r.displayName));
    QCOMPARE(job->prefix(), QString::fromLatin1(r.prefix));
    QCOMPARE(job->serviceId(), r.serviceId);
    // sid() must agree with serviceId() even for the ids that are not sent, 0xFE and 0xFF.
    QCOMPARE(int(job->sid()), r.serviceId);
    QCOMPARE(job->state(), ServiceObject::Stopped);
}

// A job saved and restored into a fresh one gives the same bytes and the
// same fields, and restoring once more changes nothing.
void UdsServicesTest::savedJobComesBackWhole()
{
    QFETCH(int, row);
    const ServiceRow &r = serviceRows().at(row);
    std::unique_ptr<UdsServiceObject> original(r.configured(nullptr));
    std::unique_ptr<UdsServiceObject> fresh(r.fresh(nullptr));
    // Without a difference to begin with, a parseRawData that did nothing would pass the
    // comparisons below.
    QVERIFY(original->rawData() != fresh->rawData());
    fresh->parseRawData(original->rawData());
    QCOMPARE(hexOf(fresh->rawData()), hexOf(original->rawData()));
    // Equal bytes are not enough: fields that do not show in the request, or show ambiguously, are
    // compared here.
    QCOMPARE(fields(fresh.get()), fields(original.get()));
    // Reads the job's own request into a job that is already filled, which shows up lists that are
    // appended to instead of replaced.
    original->parseRawData(original->rawData());
    QCOMPARE(hexOf(original->rawData()), hexOf(fresh->rawData()));
    QCOMPARE(fields(original.get()), fields(fresh.get()));
}

// Saved requests come from project files: every length up to well past
// what any class takes, and every byte value in the places that choose a
// layout, must leave a job whose request is well formed.
void UdsServicesTest::anyStoredBytesAreHandled()
{
    QFETCH(int, row);
    const ServiceRow &r = serviceRows().at(row);
    // One job goes through all lengths and values, so each parse starts from whatever the one
    // before left behind.
    std::unique_ptr<UdsServiceObject> job(r.configured(nullptr));
    for (int length = 0; length <= 40; ++length) {
        // The values reach sub-function and format bytes alike: 0x80 is the suppress bit alone,
        // 0x7F everything but that bit, and 0xFF as a download format announces 15 address and 15
        // size bytes, more than the short inputs hold.
        for (int value : {0x00, 0x01, 0x04, 0x7F, 0x80, 0xFF}) {
            QByteArray stored(length, char(value));
            // The first byte is the row's own service id, so length 1 is the id alone. Length 0
            // has no byte to write to.
            if (length > 0)
                stored[0] = char(r.serviceId);
            job->parseRawData(stored);
            // The customized service is exempt because its request is the stored bytes themselves,
            // which may be empty.
            if (r.serviceId != 0xFF)
                QVERIFY(!job->rawData().isEmpty());
            // What a job writes must also be readable by that job, even after odd input.
            job->parseRawData(job->rawData());
        }
    }
    // A default-constructed array is null, not merely empty. Nothing is compared afterwards; the
    // call just has to return.
    job->parseRawData(QByteArray());
}

void UdsServicesTest::scapyReadsWhatTheJobsHold()
{
    QString missing;
    const QString python = ScapyUds::python(&missing);
    // A machine without a usable Python skips the test with the reason given, so a skip says
    // nothing about the requests.
    if (python.isEmpty())
        QSKIP(qPrintable(missing));

    const QVector<DecodeRow> rows = decodeRows();
    QList<QByteArray> requests;
    for (const DecodeRow &row : rows) {
        // The job lives for this one pass; its bytes are copied into the list and outlast it.
        std::unique_ptr<UdsServiceObject> job(row.maker(nullptr));
        requests.append(job->rawData());
    }
    QList<QByteArray> lines;
    ScapyUds::decode(python, requests, lines);
    // A failed check inside a helper returns from that helper alone, so the failure has to be
    // asked for here before the lines are used.
    if (QTest::currentTestFailed())
        return;
    // Lines and rows are matched by index, so a missing line would shift every later comparison or
    // run past the end.
    QCOMPARE(lines.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // Whole tokens are compared, not substrings: resetType=1 would otherwise be found inside
        // resetType=129.
        const QStringList seen = QString::fromLatin1(lines.at(i)).split(QLatin1Char(' '));
        for (const QString &token : rows.at(i).decoded) {
            QVERIFY2(seen.contains(token), qPrintable(QStringLiteral("%1: %2 lacks %3")
                                                          .arg(QString::fromLatin1(requests.at(i).toHex(' ')),
                                                               QString::fromLatin1(lines.at(i)), token)));
        }
    }
}

CORVANE_TEST_CLASS(UdsServicesTest);

#include "tst_udsservices.moc"
