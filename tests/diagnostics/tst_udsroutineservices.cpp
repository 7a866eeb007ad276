/*
 * Checks what routine control, input/output control, download, upload and transfer jobs send for
 * given fields, and what they hold after a stored request is read back. Table rows carry makers,
 * not jobs, so a job is built when a test calls its maker, and the expected bytes are spaced hex
 * text. Two of the data functions feed tests this class does not declare itself; input/output
 * control also has a save and restore test of its own.
 */
#include "testregistry.h"
#include "udsjobfields.h"

#include <QtTest>

#include <memory>

using namespace UdsJobFields;

namespace {

// Fills the state and the mask whatever the flags say, so a row shows that the flags decide what
// is sent. They are captured by value because the lambda runs after this function has returned.
JobMaker io(bool used, bool masked)
{
    return make<UdsInputOutputControlByIdentifier>([used, masked](UdsInputOutputControlByIdentifier *j) {
        j->setDataIdentifier(0xF190);
        j->setIoControlParameter(3);
        j->setControlState(bytes("0102"));
        j->setControlEnableMask(bytes("FF"));
        j->setIoControlParameterUsed(used);
        j->setControlMaskAdded(masked);
    });
}

// The lambda keeps the pointer, not the text, and reads it when a job is built: pass a string
// literal or other text that outlives the maker.
JobMaker download(const char *parameters)
{
    return make<UdsRequestDownload>([parameters](UdsRequestDownload *j) { j->setRequestParameters(bytes(parameters)); });
}

} // namespace

// Routine, input/output control and transfer services.
class UdsRoutineServicesTest : public ServiceTablesTest
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot named X_data with the test X, so renaming one of these detaches its
    // rows.
    void requestsFollowTheFields_data();
    void storedRequestsRestoreTheFields_data();
    void ioControlStoredRequestComesBackAsSaved_data();
    void ioControlStoredRequestComesBackAsSaved();
};

void UdsRoutineServicesTest::requestsFollowTheFields_data()
{
    // Columns must exist before the first newRow, and the values streamed into a row must follow
    // their order and types.
    addRequestColumns();
    QTest::newRow("routine default") << make<UdsRoutineControl>() << QByteArray("31 00 00 00");
    QTest::newRow("io control default") << make<UdsInputOutputControlByIdentifier>() << QByteArray("2F 00 00");
    QTest::newRow("download default") << make<UdsRequestDownload>() << QByteArray("34 00 00");
    QTest::newRow("upload default") << make<UdsRequestUpload>() << QByteArray("35");
    QTest::newRow("transfer default") << make<UdsTransferData>() << QByteArray("36 00");
    QTest::newRow("transfer exit default") << make<UdsReqTransferExit>() << QByteArray("37");

    // The suppress flag travels as the top bit of the type byte: 0x80 | 0x01 = 0x81.
    QTest::newRow("routine start suppressed with options") << make<UdsRoutineControl>([](UdsRoutineControl *j) {
        j->setRoutineControlType(1);
        j->setRoutineIdentifier(0xFF00);
        j->setRoutineControlOptionRecord(bytes("0102"));
        j->setSuppressPosRes(true);
    }) << QByteArray("31 81 FF 00 01 02");

    // The mask flag is on here, yet without the parameter neither state nor mask is sent.
    QTest::newRow("io parameter off sends the DID alone") << io(false, true) << QByteArray("2F F1 90");
    QTest::newRow("io parameter and state") << io(true, false) << QByteArray("2F F1 90 03 01 02");
    QTest::newRow("io parameter, state and mask") << io(true, true) << QByteArray("2F F1 90 03 01 02 FF");
    QTest::newRow("io parameter default is FF") << make<UdsInputOutputControlByIdentifier>([](UdsInputOutputControlByIdentifier *j) {
        j->setIoControlParameterUsed(true);
    }) << QByteArray("2F 00 00 FF");

    // The second byte gives the lengths, its low digit for the address and its high digit for the
    // size: 44 makes the address 08 00 00 00 and the size 00 01 00 00.
    QTest::newRow("download parameters taken apart") << download("00440800000000010000") << QByteArray("34 00 44 08 00 00 00 00 01 00 00");
    // 44 announces eight bytes but two follow. Both go to the address, the size stays empty, and
    // nothing is padded.
    QTest::newRow("download shorter than announced") << download("00440800") << QByteArray("34 00 44 08 00");
    QTest::newRow("download bytes after the size dropped") << download("0011010203") << QByteArray("34 00 11 01 02");
    // With no address byte behind the format the whole text is ignored, the 44 included.
    QTest::newRow("download of two parameter bytes changes nothing") << download("0044") << QByteArray("34 00 00");
    // The address is fitted to the announced length when it is set, so the format goes in first.
    // The size is not set and adds no bytes.
    QTest::newRow("download address padded in front") << make<UdsRequestDownload>([](UdsRequestDownload *j) {
        j->setAddressAndLengthFormatIdentifier(0x44);
        j->setMemoryAddress(bytes("1234"));
    }) << QByteArray("34 00 44 00 00 12 34");
    // A value that is too long loses its end, here 55, while the short size 01 00 is padded to 00
    // 00 01 00.
    QTest::newRow("download long address keeps its first bytes") << make<UdsRequestDownload>([](UdsRequestDownload *j) {
        j->setAddressAndLengthFormatIdentifier(0x44);
        j->setMemoryAddress(bytes("1122334455"));
        j->setMemorySize(bytes("0100"));
    }) << QByteArray("34 00 44 11 22 33 44 00 00 01 00");
    // Changing 22 to 44 afterwards replaces the format byte but does not pad the two-byte values
    // again.
    QTest::newRow("download format change keeps address and size") << make<UdsRequestDownload>([](UdsRequestDownload *j) {
        j->setDataFormatIdentifier(0x11);
        j->setAddressAndLengthFormatIdentifier(0x22);
        j->setMemoryAddress(bytes("AABB"));
        j->setMemorySize(bytes("CCDD"));
        j->setAddressAndLengthFormatIdentifier(0x44);
    }) << QByteArray("34 11 44 AA BB CC DD");

    QTest::newRow("upload parameters as typed") << make<UdsRequestUpload>([](UdsRequestUpload *j) {
        j->setRequestParameters(bytes("00440000100000000100"));
    }) << QByteArray("35 00 44 00 00 10 00 00 00 01 00");
    QTest::newRow("transfer parameters taken apart") << make<UdsTransferData>([](UdsTransferData *j) {
        j->setRequestParameters(bytes("01AABB"));
    }) << QByteArray("36 01 AA BB");
    // A counter without a record is refused whole: 02 does not even replace the counter 01.
    QTest::newRow("transfer of one parameter byte changes nothing") << make<UdsTransferData>([](UdsTransferData *j) {
        j->setRequestParameters(bytes("01AABB"));
        j->setRequestParameters(bytes("02"));
    }) << QByteArray("36 01 AA BB");
    QTest::newRow("transfer block from the download") << make<UdsTransferData>([](UdsTransferData *j) {
        j->setBlockSequenceCounter(0x10);
        j->setTransferRequestParameterRecord(bytes("DEADBEEF"));
    }) << QByteArray("36 10 DE AD BE EF");
    QTest::newRow("transfer exit with a record") << make<UdsReqTransferExit>([](UdsReqTransferExit *j) {
        j->setRequestParameters(bytes("CAFE"));
    }) << QByteArray("37 CA FE");
}

void UdsRoutineServicesTest::storedRequestsRestoreTheFields_data()
{
    addStoredRequestColumns();

    // The option 99 is a marker: it must vanish when a stored request is accepted and survive when
    // one is refused.
    auto routine = make<UdsRoutineControl>([](UdsRoutineControl *j) { j->setRoutineControlOptionRecord(bytes("99")); });
    // Four bytes are a complete request without options, so the old ones are cleared, not kept.
    QTest::newRow("routine results empties the options") << routine << QByteArray("31030203") << QByteArray("31 03 02 03")
                                                         << "s=0 type=3 routine=203 options=[]";
    QTest::newRow("routine suppressed with options") << routine << QByteArray("3181FF000102") << QByteArray("31 81 FF 00 01 02")
                                                     << "s=1 type=1 routine=ff00 options=[01 02]";
    // The identifier is cut short, so nothing is taken, not even the type 01.
    QTest::newRow("routine of three bytes") << routine << QByteArray("310102") << QByteArray("31 00 00 00 99")
                                            << "s=0 type=0 routine=0 options=[99]";

    auto downloadJob = download("00440800000000010000");
    // The shortest stored download that is taken: one address byte, and a size left empty.
    QTest::newRow("download of four bytes") << make<UdsRequestDownload>() << QByteArray("34001101") << QByteArray("34 00 11 01")
                                            << "s=0 format=0 alfid=11 addr=[01] size=[] params=[00 11 01]";
    // Restored into a filled job so that the refusal shows: 11 does not replace 44.
    QTest::newRow("download of three bytes") << downloadJob << QByteArray("340011") << QByteArray("34 00 44 08 00 00 00 00 01 00 00")
                                             << "s=0 format=0 alfid=44 addr=[08 00 00 00] size=[00 01 00 00] params=[00 44 08 00 00 00 00 01 00 00]";
    QTest::newRow("download with a byte too many") << make<UdsRequestDownload>() << QByteArray("3400110102FF") << QByteArray("34 00 11 01 02")
                                                   << "s=0 format=0 alfid=11 addr=[01] size=[02] params=[00 11 01 02]";

    auto upload = make<UdsRequestUpload>([](UdsRequestUpload *j) { j->setRequestParameters(bytes("01")); });
    QTest::newRow("upload parameters") << upload << QByteArray("350044") << QByteArray("35 00 44") << "s=0 params=[00 44]";
    QTest::newRow("upload SID alone") << upload << QByteArray("35") << QByteArray("35 01") << "s=0 params=[01]";

    auto transfer = make<UdsTransferData>();
    QTest::newRow("transfer of three bytes") << transfer << QByteArray("3601AA") << QByteArray("36 01 AA")
                                             << "s=0 counter=1 record=[AA] params=[01 AA]";
    QTest::newRow("transfer of two bytes") << transfer << QByteArray("3601") << QByteArray("36 00") << "s=0 counter=0 record=[] params=[]";

    auto exitJob = make<UdsReqTransferExit>([](UdsReqTransferExit *j) { j->setRequestParameters(bytes("01")); });
    QTest::newRow("transfer exit record") << exitJob << QByteArray("37CAFE") << QByteArray("37 CA FE") << "s=0 params=[CA FE]";
    QTest::newRow("transfer exit SID alone") << exitJob << QByteArray("37") << QByteArray("37 01") << "s=0 params=[01]";

    // Half an identifier is refused, and the job keeps its flags and data.
    QTest::newRow("io control of two bytes") << io(true, true) << QByteArray("2FF1") << QByteArray("2F F1 90 03 01 02 FF")
                                             << "s=0 did=f190 used=1 param=3 state=[01 02] masked=1 mask=[FF]";
}

void UdsRoutineServicesTest::ioControlStoredRequestComesBackAsSaved_data()
{
    QTest::addColumn<JobMaker>("saved");
    QTest::addColumn<JobMaker>("restoredInto");
    QTest::newRow("flags off into a fresh job") << io(false, false) << make<UdsInputOutputControlByIdentifier>();
    QTest::newRow("flags off into a job with both on") << io(false, false) << io(true, true);
    // Saved as 2F F1 90, the same bytes as with both flags off.
    QTest::newRow("mask flag alone into a job with both on") << io(false, true) << io(true, true);
    QTest::newRow("parameter only into a fresh job") << io(true, false) << make<UdsInputOutputControlByIdentifier>();
    QTest::newRow("parameter only into a job with both on") << io(true, false) << io(true, true);
    QTest::newRow("both on into a fresh job") << io(true, true) << make<UdsInputOutputControlByIdentifier>();
    QTest::newRow("both on into a job with both on") << io(true, true) << io(true, true);
    // Saved as 2F 00 00 00. The target's state 01 02 and mask FF must both disappear from the
    // request.
    QTest::newRow("parameter without state") << make<UdsInputOutputControlByIdentifier>([](UdsInputOutputControlByIdentifier *j) {
        j->setIoControlParameterUsed(true);
        j->setIoControlParameter(0);
    }) << io(true, true);
}

// The state and the mask travel without lengths: whatever flags a saved job
// had and whatever the job it is restored into holds, the request that
// comes back is the one that was saved.
void UdsRoutineServicesTest::ioControlStoredRequestComesBackAsSaved()
{
    QFETCH(JobMaker, saved);
    QFETCH(JobMaker, restoredInto);
    std::unique_ptr<UdsServiceObject> original(saved(nullptr));
    std::unique_ptr<UdsServiceObject> restored(restoredInto(nullptr));
    restored->parseRawData(original->rawData());
    // Compares requests, not fields, so the bytes behind the parameter may be divided between
    // state and mask in another way.
    QCOMPARE(hexOf(restored->rawData()), hexOf(original->rawData()));
    // And it stays so when saved and restored once more.
    restored->parseRawData(restored->rawData());
    QCOMPARE(hexOf(restored->rawData()), hexOf(original->rawData()));
}

CORVANE_TEST_CLASS(UdsRoutineServicesTest);

#include "tst_udsroutineservices.moc"
