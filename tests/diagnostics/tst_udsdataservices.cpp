/*
 * Checks the six identifier and memory requests (SIDs 22, 23, 24, 2A, 2C and 2E) in both
 * directions: setters on a job must give the expected bytes, and stored bytes must put the fields
 * back. Rows carry a maker instead of a finished job, often with a small setup function that runs
 * the setters in the order under test. The stored-bytes table starts from jobs that already hold
 * other values, so a row shows whether parsing took, emptied or kept a field. Two further tests
 * pin the suppress flag and the debug output of the memory read.
 */
#include "testregistry.h"
#include "udsjobfields.h"

#include <QtTest>

#include <memory>

using namespace UdsJobFields;

namespace {

// Gives every entry the same text, because the rows compare identifiers alone: the text turns up
// neither in the request bytes nor in the dids=[...] summary.
QList<DidEntry> didList(std::initializer_list<quint16> ids)
{
    QList<DidEntry> out;
    for (quint16 id : ids)
        out.append(DidEntry{id, QStringLiteral("kept by the window")});
    return out;
}

} // namespace

// Identifier and memory services: the bytes each builds from its fields and
// what each takes back from stored bytes.
class UdsDataServicesTest : public ServiceTablesTest
{
    Q_OBJECT

private slots:
    void requestsFollowTheFields_data();
    void storedRequestsRestoreTheFields_data();
    void suppressFlagLeavesTheBytes_data();
    void suppressFlagLeavesTheBytes();
    void memoryReadDebugLines();
};

// Rows without a setup function fix what a newly built job sends; the later ones change fields and
// show how padding, cutting and ignored input reach the bytes.
void UdsDataServicesTest::requestsFollowTheFields_data()
{
    addRequestColumns();
    QTest::newRow("read DIDs default") << make<UdsReadDataByIdentifier>() << QByteArray("22");
    // The byte after the SID packs both lengths, size in the high nibble and address in the low
    // one. 11 therefore means one byte of each, and both are sent as zero.
    QTest::newRow("read memory default") << make<UdsReadMemoryByAddress>() << QByteArray("23 11 00 00");
    QTest::newRow("scaling default") << make<UdsReadScalingDataByIdentifier>() << QByteArray("24 00 00");
    QTest::newRow("periodic default") << make<UdsReadDataByPeriodicIdentifier>() << QByteArray("2A 01");
    QTest::newRow("define default") << make<UdsDynamicallyDefineDataIdentifier>() << QByteArray("2C 01 00 00");
    QTest::newRow("write default") << make<UdsWriteDataByIdentifier>() << QByteArray("2E 00 00");

    // Each identifier takes two bytes, high byte first, in list order without sorting: F190 stays
    // ahead of F187.
    QTest::newRow("two DIDs in list order") << make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) {
        j->setDataIdentifiers(didList({0xF190, 0xF187}));
    }) << QByteArray("22 F1 90 F1 87");
    // An empty list is a real value here and replaces the old one, leaving the bare SID.
    QTest::newRow("DID list emptied again") << make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) {
        j->setDataIdentifiers(didList({0xF190}));
        j->setDataIdentifiers({});
    }) << QByteArray("22");

    // Both values are right-aligned to their lengths. With lengths 4 and 2 the format byte is 24,
    // address 1234 is padded to 00 00 12 34, and size 01 00 00 loses its leading 01 and goes out
    // as 00 00.
    QTest::newRow("memory address padded, size cut to its last bytes") << make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddrLength(4);
        j->setMemorySizeLength(2);
        j->setMemoryAddress(bytes("1234"));
        j->setMemorySize(bytes("010000"));
    }) << QByteArray("23 24 00 00 12 34 00 00");
    // The size length stays at its default of 1, hence 14. Five address bytes are cut from the
    // front to four, dropping 11.
    QTest::newRow("long memory address keeps its last bytes") << make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddrLength(4);
        j->setMemoryAddress(bytes("1122334455"));
        j->setMemorySize(bytes("10"));
    }) << QByteArray("23 14 22 33 44 55 10");
    // 0x12 becomes 2 and 0x30 becomes 0, so the format byte is 02 and no size byte follows the
    // address.
    QTest::newRow("lengths keep their low nibble") << make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddrLength(0x12);
        j->setMemorySizeLength(0x30);
        j->setMemoryAddress(bytes("AABB"));
    }) << QByteArray("23 02 AA BB");
    // The setter must keep all three bytes although the length is still 1. Cutting to CC at that
    // point would later give 00 CC instead of BB CC.
    QTest::newRow("address typed before its length is refitted") << make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddress(bytes("AABBCC"));
        j->setMemoryAddrLength(2);
    }) << QByteArray("23 12 BB CC 00");

    QTest::newRow("scaling DID of one byte") << make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) {
        j->setDataIdentifier(bytes("05"));
    }) << QByteArray("24 00 05");
    // Longer input is cut from the front, as with memory addresses: 12 34 56 leaves 34 56.
    QTest::newRow("scaling DID of three bytes keeps the last two") << make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) {
        j->setDataIdentifier(bytes("123456"));
    }) << QByteArray("24 34 56");
    // Unlike the identifier list of service 22, an empty value is ignored here, so 01 00 from the
    // first call survives.
    QTest::newRow("scaling DID of no bytes changes nothing") << make<UdsReadScalingDataByIdentifier>([](UdsReadScalingDataByIdentifier *j) {
        j->setDataIdentifier(bytes("0100"));
        j->setDataIdentifier(QByteArray());
    }) << QByteArray("24 01 00");

    // The mode comes first, then the identifiers at one byte each, unlike the two-byte ones of
    // service 22.
    QTest::newRow("periodic fast with two identifiers") << make<UdsReadDataByPeriodicIdentifier>([](UdsReadDataByPeriodicIdentifier *j) {
        j->setTransmissionMode(3);
        j->setPeriodicDataIdentifiers(bytes("0102"));
    }) << QByteArray("2A 03 01 02");

    QTest::newRow("define by identifier with records") << make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) {
        j->setDynamicDataIdentifier(0xF200);
        j->setDataRecords(bytes("AABB"));
    }) << QByteArray("2C 01 F2 00 AA BB");
    QTest::newRow("define by memory with records") << make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) {
        j->setDefinitionType(2);
        j->setDynamicDataIdentifier(0xF301);
        j->setDataRecords(bytes("14001002"));
    }) << QByteArray("2C 02 F3 01 14 00 10 02");
    // Type 3 ends the request after the identifier even though records are set; the same AABB goes
    // out under type 1 above.
    QTest::newRow("clear sends no records") << make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) {
        j->setDefinitionType(3);
        j->setDynamicDataIdentifier(0xF200);
        j->setDataRecords(bytes("AABB"));
    }) << QByteArray("2C 03 F2 00");

    QTest::newRow("write DID with record") << make<UdsWriteDataByIdentifier>([](UdsWriteDataByIdentifier *j) {
        j->setDataIdentifier(0xF190);
        j->setDataRecord(bytes("4142"));
    }) << QByteArray("2E F1 90 41 42");
}

// Each row gives a prepared job, the stored bytes, the request expected after parsing and a
// summary of the fields. Numbers in the summary are mostly hex without leading zeros, so
// identifier 0x0100 shows as 100.
void UdsDataServicesTest::storedRequestsRestoreTheFields_data()
{
    addStoredRequestColumns();

    auto oneDid = make<UdsReadDataByIdentifier>([](UdsReadDataByIdentifier *j) { j->setDataIdentifiers(didList({0x0100})); });
    // Identifiers are read in whole pairs: F1 90 makes one, and the single F1 left over is
    // dropped.
    QTest::newRow("DIDs with a last odd byte") << oneDid << QByteArray("22F190F1") << QByteArray("22 F1 90") << "s=0 dids=[f190]";
    QTest::newRow("two DIDs") << oneDid << QByteArray("22F190F187") << QByteArray("22 F1 90 F1 87") << "s=0 dids=[f190,f187]";
    // One byte after the SID makes no pair, yet the old list is still replaced, here by an empty
    // one. Only the row with no bytes at all keeps 0100.
    QTest::newRow("half a DID empties the list") << oneDid << QByteArray("22F1") << QByteArray("22") << "s=0 dids=[]";
    QTest::newRow("SID alone empties the list") << oneDid << QByteArray("22") << QByteArray("22") << "s=0 dids=[]";
    QTest::newRow("nothing keeps the list") << oneDid << QByteArray("") << QByteArray("22 01 00") << "s=0 dids=[100]";

    // Both fields hold two bytes while the default lengths are 1, so this job sends just 02 and 04
    // but can show 01 02 and 03 04 again once a length grows.
    auto memory = make<UdsReadMemoryByAddress>([](UdsReadMemoryByAddress *j) {
        j->setMemoryAddress(bytes("0102"));
        j->setMemorySize(bytes("0304"));
    });
    // Format 12 announces two address bytes and one size byte. With SID and format byte that makes
    // five, exactly what is stored, so both fields are taken.
    QTest::newRow("memory of the announced length") << memory << QByteArray("2312AABBCC") << QByteArray("23 12 AA BB CC")
                                                    << "s=0 format=12 addrLen=2 sizeLen=1 addr=[AA BB] size=[CC]";
    // Three bytes arrive where format 12 needs five. The format is taken all the same, and the old
    // fields are refitted to it: address 01 02 now goes out whole, size 03 04 as 04.
    QTest::newRow("memory too short keeps and refits its bytes") << memory << QByteArray("2312AA") << QByteArray("23 12 01 02 04")
                                                                 << "s=0 format=12 addrLen=2 sizeLen=1 addr=[01 02] size=[03 04]";
    // Format 11 needs four bytes and six arrive. The length must match exactly, so nothing is
    // taken from the surplus data.
    QTest::newRow("memory too long keeps its bytes") << memory << QByteArray("231100112233") << QByteArray("23 11 02 04")
                                                     << "s=0 format=11 addrLen=1 sizeLen=1 addr=[01 02] size=[03 04]";
    QTest::newRow("memory of one byte") << memory << QByteArray("23") << QByteArray("23 11 02 04")
                                        << "s=0 format=11 addrLen=1 sizeLen=1 addr=[01 02] size=[03 04]";
    // Two bytes are the full announced length here, so this counts as a match and empties both
    // fields.
    QTest::newRow("memory with lengths 0") << memory << QByteArray("2300") << QByteArray("23 00")
                                           << "s=0 format=0 addrLen=0 sizeLen=0 addr=[] size=[]";
    // The largest lengths announce 32 bytes in all. Only two are stored, so the old values stay
    // and each is padded with 13 zero bytes in front.
    QTest::newRow("memory with lengths 15") << memory << QByteArray("23FF") << QByteArray("23 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 03 04")
                                            << "s=0 format=ff addrLen=f sizeLen=f addr=[01 02] size=[03 04]";

    auto scaling = make<UdsReadScalingDataByIdentifier>();
    // This request is taken at exactly three bytes; the two-byte and four-byte rows leave the
    // identifier at 00 00.
    QTest::newRow("scaling of three bytes") << scaling << QByteArray("240100") << QByteArray("24 01 00") << "s=0 did=[01 00]";
    QTest::newRow("scaling of two bytes") << scaling << QByteArray("2401") << QByteArray("24 00 00") << "s=0 did=[00 00]";
    QTest::newRow("scaling of four bytes") << scaling << QByteArray("24010203") << QByteArray("24 00 00") << "s=0 did=[00 00]";

    auto periodic = make<UdsReadDataByPeriodicIdentifier>([](UdsReadDataByPeriodicIdentifier *j) { j->setPeriodicDataIdentifiers(bytes("09")); });
    // Two bytes are enough: the mode is taken and the old identifier 09 is cleared, since nothing
    // follows. With the SID alone both mode and 09 remain.
    QTest::newRow("periodic stop without identifiers") << periodic << QByteArray("2A04") << QByteArray("2A 04") << "s=0 mode=4 ids=[]";
    QTest::newRow("periodic with identifiers") << periodic << QByteArray("2A020102") << QByteArray("2A 02 01 02") << "s=0 mode=2 ids=[01 02]";
    QTest::newRow("periodic SID alone") << periodic << QByteArray("2A") << QByteArray("2A 01 09") << "s=0 mode=1 ids=[09]";

    auto define = make<UdsDynamicallyDefineDataIdentifier>([](UdsDynamicallyDefineDataIdentifier *j) { j->setDataRecords(bytes("77")); });
    QTest::newRow("define with records") << define << QByteArray("2C01F200F1860101") << QByteArray("2C 01 F2 00 F1 86 01 01")
                                         << "s=0 type=1 did=f200 records=[F1 86 01 01]";
    // Four bytes hold type and identifier in full, so the parse goes through and the empty rest
    // replaces record 77. One byte less, as in the last define row, keeps it.
    QTest::newRow("define of four bytes empties the records") << define << QByteArray("2C03F200") << QByteArray("2C 03 F2 00")
                                                              << "s=0 type=3 did=f200 records=[]";
    // The type is read as a signed byte: 0x81 is 129, and 129 - 256 = -127. It goes out as 81
    // again, while record AA is kept in the field but not sent for this type.
    QTest::newRow("define type with bit 7 is negative") << define << QByteArray("2C81F200AA") << QByteArray("2C 81 F2 00")
                                                        << "s=0 type=-127 did=f200 records=[AA]";
    QTest::newRow("define of three bytes") << define << QByteArray("2C01F2") << QByteArray("2C 01 00 00 77")
                                           << "s=0 type=1 did=0 records=[77]";

    auto write = make<UdsWriteDataByIdentifier>([](UdsWriteDataByIdentifier *j) { j->setDataRecord(bytes("99")); });
    QTest::newRow("write with record") << write << QByteArray("2EF1904142") << QByteArray("2E F1 90 41 42") << "s=0 did=f190 record=[41 42]";
    // Three bytes are a complete identifier, so the record becomes empty. Two bytes are too few,
    // and 99 stays.
    QTest::newRow("write without record") << write << QByteArray("2E0100") << QByteArray("2E 01 00") << "s=0 did=100 record=[]";
    QTest::newRow("write of two bytes") << write << QByteArray("2E01") << QByteArray("2E 00 00 99") << "s=0 did=0 record=[99]";
}

void UdsDataServicesTest::suppressFlagLeavesTheBytes_data()
{
    QTest::addColumn<JobMaker>("maker");
    QTest::newRow("read DIDs") << make<UdsReadDataByIdentifier>();
    QTest::newRow("read memory") << make<UdsReadMemoryByAddress>();
    QTest::newRow("scaling") << make<UdsReadScalingDataByIdentifier>();
    QTest::newRow("periodic") << make<UdsReadDataByPeriodicIdentifier>();
    QTest::newRow("define") << make<UdsDynamicallyDefineDataIdentifier>();
    QTest::newRow("write") << make<UdsWriteDataByIdentifier>();
}

// No sub-function here: the flag only tells the client not to wait.
void UdsDataServicesTest::suppressFlagLeavesTheBytes()
{
    QFETCH(JobMaker, maker);
    std::unique_ptr<UdsServiceObject> job(maker(nullptr));
    const QByteArray before = job->rawData();
    // The bytes must be read before this call, or there would be nothing to compare against.
    job->setSuppressPosRes(true);
    QCOMPARE(job->rawData(), before);
    // Without this check a setter that did nothing would pass as well, since the bytes would be
    // equal anyway.
    QVERIFY(job->suppressPosRes());
}

// The diagnostic log keeps these lines word for word.
void UdsDataServicesTest::memoryReadDebugLines()
{
    UdsReadMemoryByAddress job(nullptr);
    // Qt Test needs the expected message announced before the call that prints it, and fails the
    // test if it never appears. A plain string must match the whole line.
    QTest::ignoreMessage(QtDebugMsg, "set m_memoryAddrLength: 4");
    job.setMemoryAddrLength(4);
    // The getter logs too, so reading the length needs an announcement of its own.
    QTest::ignoreMessage(QtDebugMsg, "get m_memoryAddrLength: 4");
    QCOMPARE(int(job.memoryAddrLength()), 4);
    // A pattern leaves open what is printed between the name and the digits.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^set m_memoryAddress: .*1234")));
    job.setMemoryAddress(bytes("1234"));
    // The size length was not set, so it is still 1. The line must nevertheless show 0100, the
    // value as given and not its last byte.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^set m_memorySize: .*0100")));
    job.setMemorySize(bytes("0100"));
}

CORVANE_TEST_CLASS(UdsDataServicesTest);

#include "tst_udsdataservices.moc"
