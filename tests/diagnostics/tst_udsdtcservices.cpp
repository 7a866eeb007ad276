/*
 * Checks the trouble-code requests (SIDs 14, 19 and 85) in both directions, from fields to bytes
 * and from stored bytes back to fields. Most of the work concerns service 19, where the report
 * type decides which parameters follow and how many bytes a stored request needs. Its table rows
 * mostly start from one job with all parameters set to different values, so a parameter that is
 * wrongly sent, swapped or overwritten shows up in the bytes or in the field summary.
 */
#include "testregistry.h"
#include "udsjobfields.h"

#include <QtTest>

#include <memory>

using namespace UdsJobFields;

namespace {

// A read job whose every parameter differs, so a request shows which of
// them its report type carries.
void everyParameter(UdsReadDTCInformation *j)
{
    j->setDtcStatusMask(0x09);
    j->setDtcSnapshotRecordNumber(0x5A);
    j->setDtcStoredDataRecordNumber(0x5B);
    j->setDtcExtDataRecordNumber(0x5C);
    j->setDtcSeverityMask(0x20);
    j->setDtcMaskRecord(bytes("123456"));
    j->setMemorySelection(0x77);
    j->setFunctionalGroupIdentifier(0x33);
}

JobMaker report(unsigned type, bool suppress = false)
{
    // Both arguments are captured by value because the maker runs after report() has returned;
    // references to them would dangle by then.
    return make<UdsReadDTCInformation>([type, suppress](UdsReadDTCInformation *j) {
        everyParameter(j);
        j->setSubFunction(type);
        j->setSuppressPosRes(suppress);
    });
}

} // namespace

// The trouble-code services: the parameters each report type carries, the
// length each needs to be taken back from stored bytes.
class UdsDtcServicesTest : public ServiceTablesTest
{
    Q_OBJECT

private slots:
    void requestsFollowTheFields_data();
    void storedRequestsRestoreTheFields_data();
};

// Covers defaults first, then the group of service 14, the parameters of each listed report type,
// and the suppress bit in services 19 and 85.
void UdsDtcServicesTest::requestsFollowTheFields_data()
{
    addRequestColumns();
    QTest::newRow("clear default") << make<UdsClearDiagnosticInformation>() << QByteArray("14 00 00 00");
    QTest::newRow("read default") << make<UdsReadDTCInformation>() << QByteArray("19 00");
    QTest::newRow("control default") << make<UdsControlDTCSetting>() << QByteArray("85 00");

    QTest::newRow("clear all") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setGroupOfDtc(bytes("FFFFFF"));
    }) << QByteArray("14 FF FF FF");
    // Shorter groups are right-aligned to three bytes: 12 34 becomes 00 12 34, and 07 becomes 00
    // 00 07.
    QTest::newRow("clear group of two bytes") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setGroupOfDtc(bytes("1234"));
    }) << QByteArray("14 00 12 34");
    QTest::newRow("clear group of one byte") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setGroupOfDtc(bytes("07"));
    }) << QByteArray("14 00 00 07");
    // A group that is too long is ignored instead of cut, so FF FF FF from the first call remains.
    QTest::newRow("clear group of four bytes changes nothing") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setGroupOfDtc(bytes("FFFFFF"));
        j->setGroupOfDtc(bytes("01020304"));
    }) << QByteArray("14 FF FF FF");
    QTest::newRow("clear group of no bytes changes nothing") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setGroupOfDtc(bytes("FFFFFF"));
        j->setGroupOfDtc(QByteArray());
    }) << QByteArray("14 FF FF FF");
    // The flag is a field of the job alone; the request has no byte for it.
    QTest::newRow("pre-defined flag stays out") << make<UdsClearDiagnosticInformation>([](UdsClearDiagnosticInformation *j) {
        j->setPreDefinedClear(true);
    }) << QByteArray("14 00 00 00");

    struct Row { unsigned type; const char *request; };
    // Every row starts from the same full set of parameters, so the bytes after the type show both
    // choice and order. Type 18 sends DTC 12 34 56, snapshot 5A and memory 77. Order differs
    // between types: 07 and 08 put severity 20 before status 09, while 42 sends group 33, then
    // status, then severity.
    const Row rows[] = {
        {0x01, "19 01 09"}, {0x02, "19 02 09"}, {0x03, "19 03"}, {0x04, "19 04 12 34 56 5A"},
        {0x05, "19 05 5B"}, {0x06, "19 06 12 34 56 5C"}, {0x07, "19 07 20 09"}, {0x08, "19 08 20 09"},
        {0x09, "19 09 12 34 56"}, {0x0A, "19 0A"}, {0x0B, "19 0B"}, {0x0E, "19 0E"},
        {0x0F, "19 0F 09"}, {0x10, "19 10 12 34 56 5C"}, {0x11, "19 11 09"}, {0x12, "19 12 09"},
        {0x13, "19 13 09"}, {0x14, "19 14"}, {0x15, "19 15"}, {0x16, "19 16 5C"},
        {0x17, "19 17 09 77"}, {0x18, "19 18 12 34 56 5A 77"}, {0x19, "19 19 12 34 56 5C 77"},
        {0x1A, "19 1A"}, {0x42, "19 42 33 09 20"}, {0x55, "19 55 33"}, {0x7F, "19 7F"},
    };
    for (const Row &row : rows) {
        QTest::addRow("report %02X", row.type) << report(row.type) << QByteArray(row.request);
    }
    // Suppression sets bit 7 of the report type, 02 | 80 = 82. The status mask still follows, so
    // parameters are chosen by the type without that bit.
    QTest::newRow("report 02 suppressed") << make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(2);
        j->setDtcStatusMask(0x09);
        j->setSuppressPosRes(true);
    }) << QByteArray("19 82 09");
    QTest::newRow("snapshot of one DTC") << make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(4);
        j->setDtcMaskRecord(bytes("123456"));
        j->setDtcSnapshotRecordNumber(0xFF);
    }) << QByteArray("19 04 12 34 56 FF");
    QTest::newRow("WWH-OBD by mask record") << make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(0x42);
        j->setFunctionalGroupIdentifier(0x33);
        j->setDtcStatusMask(0x08);
        j->setDtcSeverityMask(0x20);
    }) << QByteArray("19 42 33 08 20");
    // The mask record is neither padded nor cut, unlike the group of service 14: two bytes in, two
    // bytes out.
    QTest::newRow("mask record of another length goes out whole") << make<UdsReadDTCInformation>([](UdsReadDTCInformation *j) {
        j->setSubFunction(9);
        j->setDtcMaskRecord(bytes("1234"));
    }) << QByteArray("19 09 12 34");
    // 0x84 loses its top bit and is sent as 04, so the parameters are those of type 04. The bit
    // does not turn into suppression either, or the byte would be 84.
    QTest::newRow("report type above seven bits chooses by what is sent") << report(0x84) << QByteArray("19 04 12 34 56 5A");

    QTest::newRow("control off") << make<UdsControlDTCSetting>([](UdsControlDTCSetting *j) {
        j->setDtcSettingType(2);
    }) << QByteArray("85 02");
    QTest::newRow("control off suppressed") << make<UdsControlDTCSetting>([](UdsControlDTCSetting *j) {
        j->setDtcSettingType(2);
        j->setSuppressPosRes(true);
    }) << QByteArray("85 82");
}

// Each stored request is parsed into a prepared job, then both the rebuilt request and the fields
// are compared. The rows stay close to the length limits, which differ between report types.
void UdsDtcServicesTest::storedRequestsRestoreTheFields_data()
{
    addStoredRequestColumns();

    auto clear = make<UdsClearDiagnosticInformation>();
    // The group is taken at exactly four bytes; with three or five the default 00 00 00 stays.
    QTest::newRow("clear of four bytes") << clear << QByteArray("14FFFF33") << QByteArray("14 FF FF 33") << "s=0 group=[FF FF 33] predefined=0";
    QTest::newRow("clear of three bytes") << clear << QByteArray("14FFFF") << QByteArray("14 00 00 00") << "s=0 group=[00 00 00] predefined=0";
    QTest::newRow("clear of five bytes") << clear << QByteArray("14FFFFFF00") << QByteArray("14 00 00 00") << "s=0 group=[00 00 00] predefined=0";

    // Every parameter set beforehand, so a row shows what the parse kept.
    const QString kept = QStringLiteral("status=9 snapshot=5a stored=5b ext=5c severity=20 dtc=[12 34 56] memory=77 group=33");
    // Type 0A carries no parameters and is not the type stored in most rows, so the report value
    // in the summary shows that the new type was taken.
    auto before = report(0x0A);
    auto row = [&](const char *name, const char *stored, const char *request, const QString &fields) {
        QTest::newRow(name) << before << QByteArray(stored) << QByteArray(request) << fields;
    };
    // replace() edits a string in place, so each row works on a copy of the kept text and changes
    // just the fields its bytes should overwrite.
    row("status mask taken", "190205", "19 02 05", "s=0 report=2 " + QString(kept).replace("status=9", "status=5"));
    // The type is taken even when its parameter is missing. The old mask 09 stays and is sent with
    // the new type.
    row("status mask missing", "1902", "19 02 09", "s=0 report=2 " + kept);
    // Extra bytes after the mask do no harm: 05 is taken, and the trailing 01 is not sent again.
    row("status mask with a byte more", "19120501", "19 12 05", "s=0 report=12 " + QString(kept).replace("status=9", "status=5"));
    // Six bytes are the minimum here, not an exact length. DTC 01 01 17 and record 01 are read,
    // and EE is dropped.
    row("snapshot at least six", "190401011701EE", "19 04 01 01 17 01",
        "s=0 report=4 " + QString(kept).replace("snapshot=5a", "snapshot=1").replace("dtc=[12 34 56]", "dtc=[01 01 17]"));
    // The DTC is complete but the record number is missing, so neither is taken. Half an update
    // would pair a new DTC with the old record 5A.
    row("snapshot of five keeps both", "1904010117", "19 04 12 34 56 5A", "s=0 report=4 " + kept);
    row("stored data taken", "190507", "19 05 07", "s=0 report=5 " + QString(kept).replace("stored=5b", "stored=7"));
    // A missing record number becomes 0 here, whereas a missing status mask keeps its old value.
    row("stored data of two bytes is 0", "1905", "19 05 00", "s=0 report=5 " + QString(kept).replace("stored=5b", "stored=0"));
    row("extended data of five keeps both", "1906123456", "19 06 12 34 56 5C", "s=0 report=6 " + kept);
    // Types 06 and 10 need exactly six bytes: five and seven both keep the old DTC and record
    // number, while a snapshot request accepts the longer form.
    row("extended data of six takes both", "1906AABBCCFF", "19 06 AA BB CC FF",
        "s=0 report=6 " + QString(kept).replace("ext=5c", "ext=ff").replace("dtc=[12 34 56]", "dtc=[AA BB CC]"));
    row("extended data of seven keeps both", "1910AABBCCFF00", "19 10 12 34 56 5C", "s=0 report=10 " + kept);
    // Severity comes first in the bytes, so 01 is the severity and 02 the status.
    row("severity of four", "19080102", "19 08 01 02",
        "s=0 report=8 " + QString(kept).replace("severity=20", "severity=1").replace("status=9", "status=2"));
    row("severity of three keeps both", "190701", "19 07 20 09", "s=0 report=7 " + kept);
    row("severity information of five", "1909AABBCC", "19 09 AA BB CC", "s=0 report=9 " + QString(kept).replace("dtc=[12 34 56]", "dtc=[AA BB CC]"));
    row("extended by record number", "191603", "19 16 03", "s=0 report=16 " + QString(kept).replace("ext=5c", "ext=3"));
    // As with type 05, an absent record number is stored as 0 and does not keep 5C.
    row("extended by record number of two bytes is 0", "1916", "19 16 00", "s=0 report=16 " + QString(kept).replace("ext=5c", "ext=0"));
    // The two bytes after the type are status 01 and memory 02, in that order.
    row("user memory by status of four", "19170102", "19 17 01 02",
        "s=0 report=17 " + QString(kept).replace("status=9", "status=1").replace("memory=77", "memory=2"));
    // Three DTC bytes, a record number and a memory selection make seven bytes with SID and type.
    // At six the memory byte is missing, and all three old values stay.
    row("user memory snapshot of seven", "1918AABBCC0102", "19 18 AA BB CC 01 02",
        "s=0 report=18 " + QString(kept).replace("dtc=[12 34 56]", "dtc=[AA BB CC]").replace("snapshot=5a", "snapshot=1").replace("memory=77", "memory=2"));
    row("user memory snapshot of six keeps all", "1918AABBCC01", "19 18 12 34 56 5A 77", "s=0 report=18 " + kept);
    row("user memory extended of seven", "1919AABBCC0102", "19 19 AA BB CC 01 02",
        "s=0 report=19 " + QString(kept).replace("dtc=[12 34 56]", "dtc=[AA BB CC]").replace("ext=5c", "ext=1").replace("memory=77", "memory=2"));
    // The bytes 01 02 03 are group, status and severity, the same order in which type 42 sends
    // them.
    row("WWH-OBD of five", "1942010203", "19 42 01 02 03",
        "s=0 report=42 " + QString(kept).replace("group=33", "group=1").replace("status=9", "status=2").replace("severity=20", "severity=3"));
    row("WWH-OBD of four keeps all", "19420102", "19 42 33 09 20", "s=0 report=42 " + kept);
    row("permanent WWH-OBD takes its group", "195544", "19 55 44", "s=0 report=55 " + QString(kept).replace("group=33", "group=44"));
    // 8A splits into the suppress bit and type 0A, which the summary shows as s=1 and report=a;
    // the rebuilt request joins them again.
    row("no parameters, suppressed", "198A", "19 8A", "s=1 report=a " + kept);
    // Without a second byte there is no type to read, so 0A stays along with every parameter.
    row("one byte changes nothing", "19", "19 0A", "s=0 report=a " + kept);

    auto control = make<UdsControlDTCSetting>();
    // 82 is taken apart as in service 19: the top bit gives s=1, the rest setting 2.
    QTest::newRow("control suppressed") << control << QByteArray("8582") << QByteArray("85 82") << "s=1 setting=2";
    // Only the setting is read. The option byte FF has no field in the summary and is absent from
    // the rebuilt request.
    QTest::newRow("control with an option record") << control << QByteArray("8501FF") << QByteArray("85 01") << "s=0 setting=1";
    QTest::newRow("control of one byte") << control << QByteArray("85") << QByteArray("85 00") << "s=0 setting=0";
}

CORVANE_TEST_CLASS(UdsDtcServicesTest);

#include "tst_udsdtcservices.moc"
