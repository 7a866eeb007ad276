/*
 * Checks, without any bus traffic, how five session-level jobs turn their fields into request
 * bytes and how they read stored bytes back. The two data functions supply rows for test functions
 * inherited from ServiceTablesTest: one table maps a configured job to its bytes, the other maps
 * stored bytes to the rebuilt request and a text of the fields. Many rows fill fields beforehand,
 * so that a value wrongly overwritten or wrongly kept becomes visible. A last test pins down the
 * debug lines of communication control.
 */
#include "testregistry.h"
#include "udsjobfields.h"

#include <QtTest>

#include <memory>

using namespace UdsJobFields;

// Session, reset, security access, communication control and tester
// present: the bytes each builds and what each takes from stored bytes.
class UdsSessionServicesTest : public ServiceTablesTest
{
    Q_OBJECT

private slots:
    // QtTest finds a data function by the test function's name plus _data, so these names must
    // follow the inherited ones.
    void requestsFollowTheFields_data();
    void storedRequestsRestoreTheFields_data();
    void controlTypeDebugLines();
};

void UdsSessionServicesTest::requestsFollowTheFields_data()
{
    // The columns must exist before the first row is added.
    addRequestColumns();
    // Untouched jobs show the starting values, which differ: session and security access start at
    // 1, the others at 0.
    QTest::newRow("session default") << make<UdsDiagSessionCtrl>() << QByteArray("10 01");
    QTest::newRow("reset default") << make<UdsEcuReset>() << QByteArray("11 00");
    QTest::newRow("security default") << make<UdsSecurityAccess>() << QByteArray("27 01");
    QTest::newRow("communication default") << make<UdsCommunicationCtrl>() << QByteArray("28 00 00");
    QTest::newRow("tester present default") << make<UdsTesterPresent>() << QByteArray("3E 00");

    // The suppress flag is bit 7 of the sub-function byte: 0x80 | 0x03 = 0x83.
    QTest::newRow("session 3 suppressed") << make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) {
        j->setSessionType(3);
        j->setSuppressPosRes(true);
    }) << QByteArray("10 83");
    QTest::newRow("session suppress cleared again") << make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) {
        j->setSessionType(3);
        j->setSuppressPosRes(true);
        j->setSuppressPosRes(false);
    }) << QByteArray("10 03");
    // 0xC2 & 0x7F = 0x42. The top bit of the value is dropped and does not switch suppression on.
    QTest::newRow("session type keeps seven bits") << make<UdsDiagSessionCtrl>([](UdsDiagSessionCtrl *j) {
        j->setSessionType(0xC2);
    }) << QByteArray("10 42");
    // Flag first, type second: setting the type must leave the flag alone.
    QTest::newRow("reset soft, suppressed") << make<UdsEcuReset>([](UdsEcuReset *j) {
        j->setSuppressPosRes(true);
        j->setResetType(3);
    }) << QByteArray("11 83");

    // Fills record and key with different bytes, so each row shows which of the two the access
    // type selects.
    auto bothArrays = [](UdsSecurityAccess *j) {
        j->setSecurityAccessDataRecord(QByteArray::fromHex("AABB"));
        j->setSecurityKey(QByteArray::fromHex("1122"));
    };
    QTest::newRow("seed request sends the data record") << make<UdsSecurityAccess>(bothArrays) << QByteArray("27 01 AA BB");
    QTest::newRow("key sends the key") << make<UdsSecurityAccess>([bothArrays](UdsSecurityAccess *j) {
        bothArrays(j);
        j->setAccessType(2);
    }) << QByteArray("27 02 11 22");
    // The choice goes by parity alone, so 0 sends the key just as 2 does.
    QTest::newRow("access type 0 counts as even") << make<UdsSecurityAccess>([bothArrays](UdsSecurityAccess *j) {
        bothArrays(j);
        j->setAccessType(0);
    }) << QByteArray("27 00 11 22");
    // The sizes are fields of the job only and add no bytes to the request.
    QTest::newRow("seed and key sizes stay out") << make<UdsSecurityAccess>([](UdsSecurityAccess *j) {
        j->setSeedSize(4);
        j->setKeySize(4);
    }) << QByteArray("27 01");

    // The communication type byte holds the network number in its high four bits, normal messages
    // in bit 0 and network management in bit 1: 3 << 4 | 2 | 1 = 0x33.
    QTest::newRow("communication specific network") << make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setControlType(1);
        j->setNormalCommunicationMessages(true);
        j->setNetworkManagementMessages(true);
        j->setNetworkNumber(3);
    }) << QByteArray("28 01 33");
    // 15 is the largest number that fits the four bits: 15 << 4 | 1 = 0xF1.
    QTest::newRow("communication receiving network") << make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setNormalCommunicationMessages(true);
        j->setNetworkNumber(15);
    }) << QByteArray("28 00 F1");
    // The byte goes from 0x23 to 0x22: clearing one message bit leaves the other bit and the
    // network in place.
    QTest::newRow("communication bit cleared, network kept") << make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setNormalCommunicationMessages(true);
        j->setNetworkManagementMessages(true);
        j->setNetworkNumber(2);
        j->setNormalCommunicationMessages(false);
    }) << QByteArray("28 00 22");
    // The communication type is sent even when it is 0, so the request keeps its three bytes.
    QTest::newRow("communication suppressed") << make<UdsCommunicationCtrl>([](UdsCommunicationCtrl *j) {
        j->setControlType(3);
        j->setSuppressPosRes(true);
    }) << QByteArray("28 83 00");

    QTest::newRow("tester present suppressed") << make<UdsTesterPresent>([](UdsTesterPresent *j) {
        j->setSuppressPosRes(true);
    }) << QByteArray("3E 80");
}

void UdsSessionServicesTest::storedRequestsRestoreTheFields_data()
{
    // Each row gives a maker, the stored bytes as hex, the request the job builds after reading
    // them, and its fields as text.
    addStoredRequestColumns();

    // 83 splits into the suppress flag and session 3. Session control ignores what follows the
    // second byte, while the reset and communication rows below depend on the exact length.
    QTest::newRow("session with trailing bytes") << make<UdsDiagSessionCtrl>() << QByteArray("1083FF") << QByteArray("10 83")
                                                 << "s=1 session=3";
    // Without a sub-function byte nothing is taken and the starting session 1 stays.
    QTest::newRow("session of one byte") << make<UdsDiagSessionCtrl>() << QByteArray("10") << QByteArray("10 01")
                                         << "s=0 session=1";
    QTest::newRow("session empty") << make<UdsDiagSessionCtrl>() << QByteArray("") << QByteArray("10 01") << "s=0 session=1";

    QTest::newRow("reset suppressed") << make<UdsEcuReset>() << QByteArray("1181") << QByteArray("11 81") << "s=1 reset=1";
    // Reset reads exactly two bytes. With a third one even the valid 81 is ignored: type and flag
    // both keep their starting values.
    QTest::newRow("reset of three bytes") << make<UdsEcuReset>() << QByteArray("118100") << QByteArray("11 00")
                                          << "s=0 reset=0";

    auto bothArrays = [](UdsSecurityAccess *j) {
        j->setSecurityAccessDataRecord(QByteArray::fromHex("AABB"));
        j->setSecurityKey(QByteArray::fromHex("1122"));
    };
    // An even type stores the remaining bytes as the key and leaves the record untouched; an odd
    // type, in the next row, does the reverse.
    QTest::newRow("key taken, record kept") << make<UdsSecurityAccess>(bothArrays) << QByteArray("270201020304")
                                            << QByteArray("27 02 01 02 03 04")
                                            << "s=0 type=2 record=[AA BB] key=[01 02 03 04]";
    QTest::newRow("record taken, key kept") << make<UdsSecurityAccess>(bothArrays) << QByteArray("270399")
                                            << QByteArray("27 03 99") << "s=0 type=3 record=[99] key=[11 22]";
    // An odd type replaces the record even when no bytes follow, so the old AA BB must not
    // survive.
    QTest::newRow("seed request without record empties it") << make<UdsSecurityAccess>(bothArrays) << QByteArray("2701")
                                                            << QByteArray("27 01") << "s=0 type=1 record=[] key=[11 22]";
    // Reading and building differ for type 0: 05 06 go into neither array, yet the rebuilt request
    // sends the key already present, because 0 is even.
    QTest::newRow("access type 0 takes no bytes") << make<UdsSecurityAccess>(bothArrays) << QByteArray("27000506")
                                                  << QByteArray("27 00 11 22") << "s=0 type=0 record=[AA BB] key=[11 22]";
    // Parity is judged after the suppress bit is removed: 0x82 is type 2 with the flag set, so 01
    // becomes the key.
    QTest::newRow("suppressed key request") << make<UdsSecurityAccess>() << QByteArray("278201") << QByteArray("27 82 01")
                                            << "s=1 type=2 record=[] key=[01]";
    QTest::newRow("security of one byte") << make<UdsSecurityAccess>(bothArrays) << QByteArray("27") << QByteArray("27 01 AA BB")
                                          << "s=0 type=1 record=[AA BB] key=[11 22]";

    // Network 5 makes the communication type 0x50, shown in hex as comm=50, so a row can tell a
    // kept value from a taken one.
    auto network = [](UdsCommunicationCtrl *j) { j->setNetworkNumber(5); };
    QTest::newRow("communication type kept with two bytes") << make<UdsCommunicationCtrl>(network) << QByteArray("2803")
                                                            << QByteArray("28 03 50") << "s=0 control=3 comm=50";
    QTest::newRow("communication type taken with three") << make<UdsCommunicationCtrl>(network) << QByteArray("280301")
                                                         << QByteArray("28 03 01") << "s=0 control=3 comm=1";
    // Only a request of exactly three bytes replaces the communication type. Here 83 is still
    // taken as flag and control type 3, while 01 02 are dropped.
    QTest::newRow("communication type kept with four") << make<UdsCommunicationCtrl>(network) << QByteArray("28830102")
                                                       << QByteArray("28 83 50") << "s=1 control=3 comm=50";
    QTest::newRow("communication of one byte") << make<UdsCommunicationCtrl>(network) << QByteArray("28")
                                               << QByteArray("28 00 50") << "s=0 control=0 comm=50";

    QTest::newRow("tester present suppressed") << make<UdsTesterPresent>() << QByteArray("3E80") << QByteArray("3E 80")
                                               << "s=1 sub=0";
    QTest::newRow("tester present empty") << make<UdsTesterPresent>() << QByteArray("") << QByteArray("3E 00") << "s=0 sub=0";
    QTest::newRow("tester present SID alone") << make<UdsTesterPresent>() << QByteArray("3E") << QByteArray("3E 00") << "s=0 sub=0";
    QTest::newRow("tester present of three bytes") << make<UdsTesterPresent>() << QByteArray("3E0000") << QByteArray("3E 00")
                                                   << "s=0 sub=0";
}

// The diagnostic log keeps these lines word for word.
void UdsSessionServicesTest::controlTypeDebugLines()
{
    // No client is needed, because the job only sets fields and parses bytes and is never sent.
    UdsCommunicationCtrl job(nullptr);
    // The expectation must come before the call that logs. QtTest fails the test if an announced
    // message never arrives, so a changed wording is caught.
    QTest::ignoreMessage(QtDebugMsg, "set control type: 2");
    job.setControlType(2);
    // Reading the control type logs a line too, so this one belongs to the getter in the
    // comparison below.
    QTest::ignoreMessage(QtDebugMsg, "control Type enum: 2");
    QCOMPARE(job.controlType(), 2);
    // Parsing logs the raw sub-function byte, before the suppress bit is split off: 0x81 = 129,
    // not 1.
    QTest::ignoreMessage(QtDebugMsg, "set controlType : 129");
    job.parseRawData(QByteArray::fromHex("2881"));
}

CORVANE_TEST_CLASS(UdsSessionServicesTest);

#include "tst_udssessionservices.moc"
